// The HIS connection manager over a real configuration store, the local
// queue database, the demo SQLite HIS and the test MariaDB.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "DataManage.h"
#include "HisManage.h"
#include "LocalDb.h"
#include "PatientManage.h"
#include "SysCfg.h"
#include "ZV_HISDB.h"
#include "ZV_HisLoaders.h"
#include "ZV_HisOption.h"
#include "ZV_TriageQueue.h"
#include "platform/paths.h"
#include "ss_ini_config.h"
#include "ss_log.h"
#include "support/debug_log.h"
#include "support/config_store.h"
#include "support/fake_clock.h"
#include "support/his_test_util.h"
#include "support/mariadb.h"
#include "support/odbc_ini.h"
#include "support/recording_view.h"
#include "support/temp_home.h"
#include "support/wait.h"
#include "zvqy_dispensary.h"

namespace {

using rx::test::RecordingView;

using rx::test::count_rows;

// Holds the HIS query lock on a thread of its own until Release (or the end
// of the scope).
class QueryLockHolder {
 public:
  // Taking and giving back the lock both happen on this thread, so the test's own thread meets a
  // lock held by somebody else.
  QueryLockHolder()
      : thread_([this] {
          // A failed lock is recorded so that Held can return false at once instead of waiting for
          // a flag that never comes.
          if (!CHisManage::LockQuery()) {
            failed_ = true;
            return;
          }
          held_ = true;
          while (!release_) std::this_thread::yield();
          CHisManage::UnlockQuery();
        }) {}
  // Joins before the members go: destroying a std::thread that is still joinable ends the program.
  ~QueryLockHolder() { Release(); }
  // True once the thread holds the lock.
  bool Held() {
    // Either flag ends the wait; the second test of held_ turns a failed lock or a wait that ran
    // out into false.
    return rx::test::wait_until([&] { return held_.load() || failed_.load(); }) && held_;
  }
  void Release() {
    release_ = true;
    // The joinable test lets the destructor run after an explicit Release without joining twice.
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> held_{false}, failed_{false}, release_{false};
  std::thread thread_;  // last: it starts once the flags are made
};

// Loaders as the dispensary import fills them.
int his_dispensaries(ZV_TriageQueue* q, int) {
  // Only counts the HIS rows and writes nothing to the local tables. Without a HIS connection the
  // count is 0.
  ss_db* db = ZV_HISDB_db(q->his);
  return db ? count_rows(db, "select code,name from zvqy_dispensary;") : 0;
}
int his_patients(ZV_TriageQueue* q) {
  ss_db* db = ZV_HISDB_db(q->his);
  return db ? count_rows(db, "select code,name from zvqy_patient;") : 0;
}
// Never needs to return rows: the default loader test only compares its address.
int his_departments(ZV_TriageQueue*) { return 0; }

// One dispensary and two patients; the import test below expects just these counts in the
// program's managers.
const char* kHisTables =
    "create table zvqy_dispensary(code varchar(20), name varchar(20));"
    "create table zvqy_patient(code varchar(20), name varchar(20));"
    "insert into zvqy_dispensary values('01','west');"
    "insert into zvqy_patient values('p1','a'),('p2','b');";

// Runs the manager's fixtures need on either home.
class Harness {
 protected:
  // Log, store, loaders and handler are all in place before a test makes its manager, which reads
  // its settings from the store when it is made.
  void start(const std::string& root) {
    root_ = root;
    ASSERT_TRUE(rx::test::OpenDebugLog(root + "log/his.log"));
    ASSERT_NE(store_ = rx::test::AttachNewStore(), nullptr);
    zv_triage_reset_spacing();
    ZV_TriageLoaders l{};
    l.load_dispensary_base = his_dispensaries;
    l.load_dispensary_patient = his_patients;
    zv_triage_set_loaders(&l);
    // Counts event 7 as a dispensary reload and event 9 as a patient reload. The handler captures
    // this harness, so stop() has to remove it before the harness goes.
    CHisManage::SetQueueEventHandler([this](int event) {
      if (event == 7) ++dispensary_reloads_;
      if (event == 9) ++patient_reloads_;
      return 0;
    });
  }
  void stop() {
    // The manager goes first, while the handler, loaders and store it uses still exist. The test
    // of his_ covers tests that have already destroyed the manager themselves.
    if (his_) his_->UnregisterView(&view_);
    his_.reset();
    CHisManage::SetQueueEventHandler({});
    zv_triage_set_loaders(nullptr);
    zv_triage_reset_spacing();
    rx::test::DetachStore(store_);
    ss_log_close();
  }
  // Writes to the store only. A manager already made keeps the connection settings it has read, so
  // DBServer keys are put before make().
  void put(const char* section, const char* key, const std::string& value) {
    ASSERT_EQ(ini_config_set_string(store_, section, key, value.c_str()), 0);
  }
  // Several keys of one section, in order.
  void put(const char* section,
           std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [key, value] : values) put(section, key, value);
  }
  // Reads the whole file again on each call, so a test sees what was logged up to that moment.
  std::string log() const {
    std::ifstream in(root_ + "log/his.log", std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // emplace destroys an earlier manager before it builds the next, so two never exist at once.
  // view_ stays the same, and its messages add up over several calls.
  CHisManage& make() {
    his_.emplace();
    his_->RegisterView(&view_);
    return *his_;
  }
  // Creates the SQLite file that the demo type connects to. It can run once per home, because the
  // create table statements fail when the tables exist.
  void demo_his() {
    ASSERT_EQ(rx::make_dirs(root_ + "talkmesh/database"), 0);
    ss_db* db =
        ss_db_new_with_charset(("sqlite://" + root_ + "talkmesh/database/_HIS_DEMO_").c_str(), 0);
    ASSERT_NE(db, nullptr);
    ASSERT_GE(ss_db_execute(db, kHisTables, nullptr, 0), 0);
    ss_db_free(db);
  }
  // The HIS state messages the view got, in order: 's' sent, 'p' posted.
  std::string state_messages() const {
    std::string out;
    for (const auto& m : view_.messages())
      if (m.msg == WM_RX_HIS_STATE) out += m.posted ? 'p' : 's';
    return out;
  }
  // ReconnectPass only starts the connection; the connected state comes later with an event, so
  // tests wait here instead of reading the state once.
  bool connected() {
    return rx::test::wait_until([&] { return his_->GetState() == CHisManage::kConnected; });
  }

  rx::test::FakeClock clock_;
  std::string root_;
  ini_config* store_ = nullptr;
  std::optional<CHisManage> his_;
  // Declared after his_ and therefore destroyed before it, which is why stop() unregisters the
  // view and ends the manager explicitly.
  RecordingView view_;
  std::atomic<int> dispensary_reloads_{0}, patient_reloads_{0};
};

// The harness in Base's home (a temporary folder, or one beside a MariaDB
// database) with a private ODBC driver list.
template <class Base>
class HisHome : public Base, public Harness {
 protected:
  void SetUp() override {
    Base::SetUp();
    // A skipped or failed base has no usable home. gtest still calls TearDown then, so stop() must
    // also cope with a harness that was never started.
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    start(this->root());
    RX_PRIVATE_ODBC_INI(odbc_);
  }
  void TearDown() override {
    // The manager is gone before the driver list and the home folder it may be using are taken
    // away.
    stop();
    odbc_.reset();
    Base::TearDown();
  }
  std::optional<rx::test::PrivateOdbcIni> odbc_;
};

class HisManage : public HisHome<rx::test::TempHome> {
 protected:
  // DBType 4 is the demo SQLite HIS, so these tests connect without a server or an ODBC driver.
  void demo_settings() {
    put("DBServer", {{"DBConnect", "1"}, {"DBType", "4"}, {"UpdateInterval", "10"}});
    demo_his();
  }
};

// --------------------------------------------------------------- settings

TEST_F(HisManage, StartsDisconnectedOnTheLocalQueueWithTheDefaultSettings) {
  CHisManage& m = make();
  EXPECT_EQ(CHisManage::Instance(), &m);
  CHisManage::Settings s = m.GetSettings();
  EXPECT_EQ(s.DBConnect, 0);
  // -1 stands for a type that was never configured, since 0 is a real database type.
  EXPECT_EQ(s.DBType, -1);
  EXPECT_EQ(s.DBVersion, -1);
  EXPECT_EQ(s.Port, 5000);
  EXPECT_EQ(s.UpdateInterval, 120);
  EXPECT_EQ(s.HisIP, "");
  EXPECT_EQ(s.Password, "");
  EXPECT_EQ(m.GetState(), CHisManage::kDisconnected);
  EXPECT_TRUE(m.IsIdle());
  EXPECT_FALSE(m.HasHisSource());
  ZV_TriageQueue* q = zv_triage_current();
  ASSERT_NE(q, nullptr);
  // A null his is what marks the queue as purely local.
  EXPECT_EQ(q->his, nullptr);
  EXPECT_EQ(CHisManage::qy_exec("insert into zvqy_dispensary(code,name) values('01','west')"), 1);
  SS_DB_RESULT* r = nullptr;
  EXPECT_EQ(CHisManage::qy_query("select name from zvqy_dispensary", &r), 1);
  ss_db_result_free(r);
  // Nothing to do while DBConnect is 0.
  EXPECT_EQ(m.ReconnectPass(), 0);
  EXPECT_EQ(m.AttemptCount(), 0);
  // Destroying the manager also takes away the current queue, so nothing may keep the pointer q
  // after this.
  his_.reset();
  EXPECT_EQ(CHisManage::Instance(), nullptr);
  EXPECT_EQ(zv_triage_current(), nullptr);
}

TEST_F(HisManage, SettingsAreReadFromAndSavedToDBServer) {
  put("DBServer", {{"DBConnect", "1"}, {"DBType", "2"}, {"DBVersion", "0"}, {"Port", "3307"},
                   {"UpdateInterval", "30"}, {"HisIP", "10.64.0.5"}, {"HisServer", "ORCL"},
                   {"DBName", "his"}, {"UserName", "sa"}, {"Password", "s3cret"}});
  CHisManage& m = make();
  CHisManage::Settings s = m.GetSettings();
  EXPECT_EQ(s.DBConnect, 1);
  EXPECT_EQ(s.DBType, 2);
  EXPECT_EQ(s.DBVersion, 0);
  EXPECT_EQ(s.Port, 3307);
  EXPECT_EQ(s.UpdateInterval, 30);
  EXPECT_EQ(s.HisIP, "10.64.0.5");
  EXPECT_EQ(s.HisServer, "ORCL");
  EXPECT_EQ(s.DBName, "his");
  EXPECT_EQ(s.UserName, "sa");
  EXPECT_EQ(s.Password, "s3cret");

  // Text settings keep at most 31 bytes, so 40 letters come back as 31.
  s.DBName = std::string(40, 'd');
  // The last character takes 3 bytes in UTF-8, 33 in all. A plain cut at 31 would leave one byte
  // of it, so the whole character is dropped and 30 remain.
  s.UserName = std::string(30, 'u') + "张";  // would be split at byte 31
  s.DBConnect = 0;
  m.SetSettings(s);
  m.SetHisIP("10.64.0.6");
  s = m.GetSettings();
  EXPECT_EQ(s.DBName, std::string(31, 'd'));
  EXPECT_EQ(s.UserName, std::string(30, 'u'));
  EXPECT_EQ(s.HisIP, "10.64.0.6");
  // SetSettings and SetHisIP change the manager in memory; the file is checked only after this
  // call has written it.
  EXPECT_EQ(m.SaveConfig(), 0);
  std::string file = read_file(path("talkmesh/config/ZV_CONFIG"));
  EXPECT_NE(file.find("DBName=" + std::string(31, 'd')), std::string::npos) << file;
  EXPECT_NE(file.find("HisIP=10.64.0.6"), std::string::npos) << file;
  EXPECT_NE(file.find("DBConnect=0"), std::string::npos) << file;
  EXPECT_NE(file.find("Port=3307"), std::string::npos) << file;
  EXPECT_EQ(log().find("s3cret"), std::string::npos);
}

// ------------------------------------------------------------- qy_query

TEST_F(HisManage, QueryTellsNoRowsFailureAndTimeOutApart) {
  make();
  // Starts as a non-null value so that the check below proves that the call itself sets the result
  // to null when there are no rows.
  SS_DB_RESULT* r = reinterpret_cast<SS_DB_RESULT*>(1);
  EXPECT_EQ(CHisManage::qy_query("select sn from zvqy_patient", &r), 0);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(CHisManage::qy_query("select nothing from nowhere", &r), -1);
  EXPECT_EQ(r, nullptr);
  ss_db_param p = ss_db_int(1);
  // The bound 1 makes the expression 2, which shows that parameters reach the statement. The
  // caller frees a result that has rows.
  EXPECT_EQ(CHisManage::qy_query("select ? + 1", &r, &p, 1), 1);
  EXPECT_STREQ(ss_db_result_cell(r, 0, 0)->value, "2");
  ss_db_result_free(r);

  // From here the lock belongs to another thread, so each call below waits for its full time and
  // then gives up without running its statement.
  QueryLockHolder holder;
  ASSERT_TRUE(holder.Held());
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(CHisManage::qy_query("select sn from zvqy_patient", &r), CHisManage::kQueryTimeout);
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r, nullptr);
  // The lower bound proves that the call really waited for the lock; the upper one leaves room for
  // a slow machine.
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  EXPECT_EQ(CHisManage::qy_exec("delete from zvqy_patient"), CHisManage::kQueryTimeout);
  holder.Release();
  std::string text = log();
  EXPECT_NE(text.find("|WARN  |"), std::string::npos);
  EXPECT_NE(text.find("| Local database busy: waited 1000 ms for the query lock, not run [select "
                      "sn from zvqy_patient]\n"),
            std::string::npos)
      << text;
  // Giving up leaves nothing behind: once the lock is free the same query answers again.
  EXPECT_EQ(CHisManage::qy_query("select sn from zvqy_patient", &r), 0);
}

// ------------------------------------------------------------------ ODBC

TEST_F(HisManage, DriverIsTheInstalledOneOfTheDatabaseType) {
  odbc_->set_drivers({"FreeTDS", "ODBC Driver 17 for SQL Server", "MariaDB Unicode",
                      "Oracle 19 ODBC driver", "SQLite3"});
  // FreeTDS stands first in the list, yet type 0 gets the other driver and type 1 gets FreeTDS, so
  // the choice does not simply follow the list's order.
  EXPECT_EQ(CHisManage::GetDriver(0, 4), "ODBC Driver 17 for SQL Server");
  EXPECT_EQ(CHisManage::GetDriver(1, 0), "FreeTDS");
  EXPECT_EQ(CHisManage::GetDriver(2, 0), "MariaDB Unicode");
  EXPECT_EQ(CHisManage::GetDriver(3, 2), "Oracle 19 ODBC driver");
  // The demo type and an unset type get no driver, although SQLite3 is installed.
  EXPECT_EQ(CHisManage::GetDriver(4, 0), "");
  EXPECT_EQ(CHisManage::GetDriver(-1, -1), "");
  odbc_->set_drivers({"SQLite3"});
  for (int type = 0; type < 4; ++type) EXPECT_EQ(CHisManage::GetDriver(type, 0), "") << type;
  put("DBServer", "DBType", "2");
  odbc_->set_drivers({"MySQL ODBC 8.0 Unicode Driver", "MariaDB Unicode"});
  // Without arguments the type comes from the manager's settings, here 2. The MySQL driver is
  // taken when both are installed; the MariaDB one alone also served type 2 above.
  EXPECT_EQ(make().GetDriver(), "MySQL ODBC 8.0 Unicode Driver");
}

// ------------------------------------------------------------ connecting

TEST_F(HisManage, ConnectBuildsTheOptionFromTheSettingsAndFollowsTheEvents) {
  demo_settings();
  // UseMode 1 becomes the infusion mode and NeedSign 1 becomes sign state 4 in the option checked
  // below; without NeedSign the sign state is 0.
  put("SystemConfig", "UseMode", "1");
  put("SystemConfig", "NeedSign", "1");
  CHisManage& m = make();
  // 1 means that an attempt was made, not that it succeeded: an attempt that fails on bad
  // parameters returns 1 as well.
  EXPECT_EQ(m.ReconnectPass(), 1);
  EXPECT_TRUE(m.HasHisSource());
  ASSERT_TRUE(connected()) << log();
  EXPECT_TRUE(m.IsIdle());
  const ZV_HisOption* o = zv_triage_option(zv_triage_current());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->update_interval, 10);
  EXPECT_EQ(o->dispensary, ZV_HIS_INFUSION);
  EXPECT_EQ(o->sign_state, 4);
  EXPECT_EQ(ZV_HisOption_dbType(o), ZV_HIS_DB_DEMO);
  // The first cycle's events all reached the manager.
  EXPECT_TRUE(rx::test::wait_until([&] { return patient_reloads_ == 1; }));
  // Needs no wait of its own, because the dispensary event of a cycle comes before the patient
  // event awaited above.
  EXPECT_EQ(dispensary_reloads_, 1);
  // connecting (sent), connected (posted just after the state changed)
  EXPECT_TRUE(rx::test::wait_until([&] { return state_messages() == "sp"; })) << state_messages();
  EXPECT_EQ(zv_triage_current()->event_callback, &CHisManage::zv_fn_event);
}

TEST_F(HisManage, HisTimeOutsComeFromDBServerWithSaneDefaults) {
  demo_settings();
  {
    CHisManage& m = make();
    EXPECT_EQ(m.GetSettings().ConnectTimeout, 5);
    EXPECT_EQ(m.GetSettings().QueryTimeout, 30);
    EXPECT_EQ(m.ReconnectPass(), 1);
    const ZV_HisOption* o = zv_triage_option(zv_triage_current());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->connect_timeout, 5);
    EXPECT_EQ(o->query_timeout, 30);
  }
  put("DBServer", "HisConnectTimeout", "3");
  put("DBServer", "HisQueryTimeout", "12");
  // Making a new manager is what picks up the changed time-outs. The inner scope above ends the
  // reference to the old one first.
  CHisManage& m = make();
  EXPECT_EQ(m.ReconnectPass(), 1);
  const ZV_HisOption* o = zv_triage_option(zv_triage_current());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->connect_timeout, 3);
  EXPECT_EQ(o->query_timeout, 12);
  EXPECT_EQ(m.SaveConfig(), 0);
  const std::string file = read_file(path("talkmesh/config/ZV_CONFIG"));
  EXPECT_NE(file.find("HisQueryTimeout=12"), std::string::npos) << file;
}

TEST_F(HisManage, DamagedLocalDatabaseIsAFailureTheWindowCanShow) {
  ASSERT_EQ(rx::make_dirs(path("talkmesh/database")), 0);
  // Begins with the text of an SQLite header but has no valid database behind it, so the file is
  // found and then fails to open properly.
  const std::string junk = "SQLite format 3" + std::string(5000, '\x07');
  write_file(path("talkmesh/database/zv_triagequeue.db"), junk);
  CHisManage& m = make();
  EXPECT_NE(m.GetLocalDbError().find("is damaged"), std::string::npos) << m.GetLocalDbError();
  // The damaged file has to stay byte for byte as it was, not be replaced by an empty database, so
  // that its data can still be rescued.
  EXPECT_EQ(read_file(path("talkmesh/database/zv_triagequeue.db")), junk);
}

// One UseMode setting and the dispensary mode the option must get from it. The value 7 covers an
// unknown setting, which falls back to the dispensary mode.
struct ModeCase {
  const char* use_mode;
  int dispensary;
};

TEST_F(HisManage, DispensaryModeFollowsTheUseMode) {
  demo_settings();
  CHisManage& m = make();
  const ModeCase cases[] = {{"0", ZV_HIS_DISPENSARY},
                            {"1", ZV_HIS_INFUSION},
                            {"2", ZV_HIS_BLOOD_COLLECTION},
                            {"7", ZV_HIS_DISPENSARY}};
  for (const auto& c : cases) {
    // The mode is read from the store at each attempt, so one manager serves all the cases.
    put("SystemConfig", "UseMode", c.use_mode);
    // After the first case a source is already running; the request makes the next pass connect
    // again and build a new option.
    m.RequestConnect();
    EXPECT_EQ(m.ReconnectPass(), 1);
    const ZV_HisOption* o = zv_triage_option(zv_triage_current());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->dispensary, c.dispensary) << c.use_mode;
    EXPECT_EQ(o->sign_state, 0);
  }
}

TEST_F(HisManage, BadParametersFailTheConnectionAndKeepTheLocalQueue) {
  put("DBServer", {{"DBConnect", "1"}, {"DBType", "0"}, {"HisIP", "10.64.0.5"}, {"DBName", "his"},
                   {"UserName", "sa"}, {"Password", "s3cret"}});
  odbc_->set_drivers({"SQLite3"});  // no SQL Server driver
  CHisManage& m = make();
  EXPECT_EQ(m.ReconnectPass(), 1);
  EXPECT_EQ(m.GetState(), CHisManage::kFailed);
  EXPECT_EQ(m.GetStatusText(), "HIS数据库连接参数错误");
  EXPECT_FALSE(m.HasHisSource());
  // Connecting and failed are both sent within the pass itself, while a state that comes from an
  // event is posted.
  EXPECT_EQ(state_messages(), "ss");
  SS_DB_RESULT* r = nullptr;
  // 0 is an answer without rows, not a failure: the local queue still works after the failed
  // connection.
  EXPECT_EQ(CHisManage::qy_query("select sn from zvqy_patient", &r), 0);
  // DBConnect 1 without a source: every pass tries again.
  EXPECT_EQ(m.ReconnectPass(), 1);
  EXPECT_EQ(m.AttemptCount(), 2);
  EXPECT_EQ(state_messages(), "ssss");
  std::string text = log();
  EXPECT_NE(text.find("| Invalid database connect parameters\n"), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

TEST_F(HisManage, EventsSetTheStateAndRunTheManagersReloads) {
  CHisManage& m = make();
  // The events are fed in by hand, without any connection. The static callback acts on the manager
  // that is alive, and events 3 and 6 need no data.
  EXPECT_EQ(CHisManage::zv_fn_event(3, nullptr), 0);
  EXPECT_EQ(m.GetState(), CHisManage::kFailed);
  EXPECT_EQ(m.GetStatusText(), "HIS数据库连接失败");
  EXPECT_EQ(CHisManage::zv_fn_event(3, nullptr), 0);  // no change: no message
  EXPECT_EQ(state_messages(), "p");
  EXPECT_EQ(CHisManage::zv_fn_event(6, nullptr), 0);
  EXPECT_EQ(m.GetState(), CHisManage::kConnected);
  EXPECT_EQ(state_messages(), "pp");
  int n = 3;
  EXPECT_EQ(CHisManage::zv_fn_event(7, &n), 0);
  EXPECT_EQ(CHisManage::zv_fn_event(9, &n), 0);
  // Event 1 moves neither reload counter and leaves the state alone.
  EXPECT_EQ(CHisManage::zv_fn_event(1, &n), 0);
  EXPECT_EQ(dispensary_reloads_, 1);
  EXPECT_EQ(patient_reloads_, 1);
  // Without a handler of its own the program's managers get them (none
  // here: nothing happens).
  CHisManage::SetQueueEventHandler({});
  EXPECT_EQ(CHisManage::zv_fn_event(9, &n), 0);
  EXPECT_EQ(CHisManage::zv_fn_event(7, &n), 0);
  EXPECT_EQ(patient_reloads_, 1);
  EXPECT_EQ(m.GetState(), CHisManage::kConnected);
}

TEST_F(HisManage, ClosingGoesBackToTheLocalQueue) {
  demo_settings();
  CHisManage& m = make();
  ASSERT_EQ(m.ReconnectPass(), 1);
  ASSERT_TRUE(connected());
  // Closing drops the source but leaves DBConnect at 1, so the next pass connects again without a
  // request.
  m.OnCloseConnect();
  EXPECT_EQ(m.GetState(), CHisManage::kDisconnected);
  EXPECT_FALSE(m.HasHisSource());
  EXPECT_EQ(ZV_HisOption_current(), nullptr);
  ZV_TriageQueue* q = zv_triage_current();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->his, nullptr);
  // DBConnect 0 with a source running: the pass closes it.
  ASSERT_EQ(m.ReconnectPass(), 1);
  ASSERT_TRUE(m.HasHisSource());
  CHisManage::Settings s = m.GetSettings();
  s.DBConnect = 0;
  m.SetSettings(s);
  // 0 here means that no attempt was made; the pass only closed the running source.
  EXPECT_EQ(m.ReconnectPass(), 0);
  EXPECT_FALSE(m.HasHisSource());
}

TEST_F(HisManage, QueriesGoOnWhileReconnectsReplaceTheQueue) {
  demo_settings();
  CHisManage& m = make();
  std::atomic<bool> done{false};
  std::atomic<int> failures{0}, answered{0};
  std::thread reader([&] {
    while (!done) {
      SS_DB_RESULT* r = nullptr;
      // count(*) gives one row even for an empty table, so any result other than 1 is a failure or
      // a time-out caused by the exchange of queues.
      if (CHisManage::qy_query("select count(*) from zvqy_patient", &r) == 1)
        ++answered;
      else
        ++failures;
      ss_db_result_free(r);
    }
  });
  for (int i = 0; i < 5; ++i) {
    m.RequestConnect();
    // EXPECT rather than ASSERT: an early return would destroy the reader thread while it is still
    // joinable and end the program.
    EXPECT_EQ(m.ReconnectPass(), 1);
  }
  m.OnCloseConnect();
  // Set only after the close, so the reader also runs across the step back to the local queue.
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_GT(answered, 0);
}

TEST_F(HisManage, ReconnectThreadConnectsWhenWokenAndRetriesEveryFiveSeconds) {
  put("DBServer", "DBConnect", "1");
  put("DBServer", "DBType", "0");  // fails: no parameters
  CHisManage& m = make();
  ASSERT_EQ(m.InitThread(), 0);
  // A second call while the thread runs is accepted and starts no further attempt.
  EXPECT_EQ(m.InitThread(), 0);
  ASSERT_TRUE(rx::test::wait_until([&] { return m.AttemptCount() == 1; }));
  // The fake clock passes the retry period without a real wait. The first attempt is awaited
  // before this, so that the thread's next wait is the one that runs out.
  clock_.advance(std::chrono::milliseconds(CHisManage::kReconnectPeriodMs));
  ASSERT_TRUE(rx::test::wait_until([&] { return m.AttemptCount() == 2; }));
  // New settings and a wake connect at once.
  demo_his();
  CHisManage::Settings s = m.GetSettings();
  s.DBType = ZV_HIS_DB_DEMO;
  m.SetSettings(s);
  // The clock is not moved this time, so the third attempt can come only from the wake.
  m.RequestConnect();
  ASSERT_TRUE(rx::test::wait_until([&] { return m.AttemptCount() == 3; }));
  ASSERT_TRUE(connected());
  auto t0 = std::chrono::steady_clock::now();
  m.StopThread();
  // Measured on the real clock. The fake one stands still, so stopping has to wake the thread
  // instead of waiting for its period to end.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
}

// Loaders that import as the dispensary import will: HIS rows into the
// local tables, the dispensaries managed here.
int import_dispensaries(ZV_TriageQueue* q, int) {
  // Without a HIS connection n is 0. A failed query gives a negative n, which skips the loop and
  // is returned as it is.
  ss_db* his = ZV_HISDB_db(q->his);
  SS_DB_RESULT* r = nullptr;
  int n = his ? ss_db_query(his, "select code,name from zvqy_dispensary;", nullptr, 0, &r) : 0;
  for (int i = 0; i < n; ++i) {
    ss_db_param p[] = {ss_db_text(ss_db_result_cell(r, i, 0)->value),
                       ss_db_text(ss_db_result_cell(r, i, 1)->value)};
    q->db->execute_params(
        q->db, "insert into zvqy_dispensary(code,name,abbr,group_number) values(?,?,'',1)", p, 2);
  }
  ss_db_result_free(r);
  return n;
}
int import_patients(ZV_TriageQueue* q) {
  ss_db* his = ZV_HISDB_db(q->his);
  SS_DB_RESULT* r = nullptr;
  int n = his ? ss_db_query(his, "select code,name from zvqy_patient;", nullptr, 0, &r) : 0;
  for (int i = 0; i < n; ++i) {
    // The HIS code serves as both sn and code, and the row number makes the id: p1 gets id 1 and
    // p2 gets id 2. All are put in 'west', the one dispensary of the demo tables.
    ss_db_param p[] = {ss_db_text(ss_db_result_cell(r, i, 0)->value),
                       ss_db_text(ss_db_result_cell(r, i, 0)->value),
                       ss_db_text(ss_db_result_cell(r, i, 1)->value), ss_db_int(i + 1)};
    q->db->execute_params(q->db,
                          "insert into zvqy_patient(sn,code,name,abbr,dispensary_name,"
                          "register_time,id,state) values(?,?,?,'','west','2026-03-03 08:00:00',"
                          "?,0)",
                          p, 4);
  }
  ss_db_result_free(r);
  return n;
}

TEST_F(HisManage, ImportedRowsReachTheProgramsManagers) {
  demo_settings();
  ZV_TriageLoaders l{};
  l.load_dispensary_base = import_dispensaries;
  l.load_dispensary_patient = import_patients;
  zv_triage_set_loaders(&l);
  // With the harness's own handler removed, the reload events go to the data and patient managers
  // set below.
  CHisManage::SetQueueEventHandler({});
  CHisManage& m = make();
  // Both managers are set before the pass, so that they are there when its first reload events
  // arrive.
  CDataManage data;
  SetDataManage(&data);
  CPatientManage patients;
  SetPatientManage(&patients);
  ASSERT_EQ(m.ReconnectPass(), 1);
  // Patients are loaded last in a cycle, so once both are there the dispensaries can be checked
  // without waiting.
  EXPECT_TRUE(rx::test::wait_until([&] { return patients.GetPatients(0).size() == 2; })) << log();
  ASSERT_EQ(data.GetDispensaries().size(), 1u);
  EXPECT_STREQ(data.GetDispensaries()[0]->name, "west");
  // The managers' statements went through the manager's query path.
  EXPECT_NE(GetLocalDb(), nullptr);
  // The HIS manager ends first, so none of its events can reach the two local managers while they
  // are being withdrawn.
  his_.reset();
  EXPECT_EQ(GetLocalDb(), nullptr);
  SetPatientManage(nullptr);
  SetDataManage(nullptr);
}

TEST_F(HisManage, DispensaryAndHisImportsAreTheDefaultLoaders) {
  // Clears the harness's loaders; the manager fills in the defaults only when it finds none
  // installed.
  zv_triage_set_loaders(nullptr);
  make();
  ZV_TriageLoaders l = zv_triage_get_loaders();
  EXPECT_EQ(l.load_dispensary_base, &zvqy_load_base);
  EXPECT_EQ(l.load_dispensary_patient, &load_zvqy_patient);
  EXPECT_EQ(l.load_department, &_load_his_department);
  EXPECT_EQ(l.load_patient, &_load_his_patient);
  EXPECT_EQ(l.reload_insp_items, &zv_triage_reload_insp_items);
  // Loaders installed before the manager stay.
  his_.reset();
  ZV_TriageLoaders own{};
  own.load_dispensary_base = his_dispensaries;
  own.load_department = his_departments;
  zv_triage_set_loaders(&own);
  make();
  EXPECT_EQ(zv_triage_get_loaders().load_dispensary_base, &his_dispensaries);
  EXPECT_EQ(zv_triage_get_loaders().load_department, &his_departments);
  // A set of one's own is kept whole: an entry left null stays null and is not filled with the
  // default import.
  EXPECT_EQ(zv_triage_get_loaders().load_patient, nullptr);
}

TEST_F(HisManage, LocalDatabaseDoorRunsTransactionsUnderTheQueryLock) {
  make();
  // This access to the local database exists only while a manager does.
  ILocalDb* db = GetLocalDb();
  ASSERT_NE(db, nullptr);
  // The function's result decides: true commits and false rolls back, and Transaction returns the
  // same answer.
  EXPECT_TRUE(db->Transaction([&] {
    return db->Execute("insert into zvqy_dispensary(code,name) values('01','west')", nullptr,
                       0) == 1;
  }));
  EXPECT_FALSE(db->Transaction([&] {
    db->Execute("insert into zvqy_dispensary(code,name) values('02','east')", nullptr, 0);
    return false;  // rolled back
  }));
  SS_DB_RESULT* r = nullptr;
  // One row proves both halves at once: '01' was kept and '02' was undone.
  EXPECT_EQ(db->Query("select code from zvqy_dispensary", nullptr, 0, &r), 1);
  ss_db_result_free(r);

  QueryLockHolder holder;
  ASSERT_TRUE(holder.Held());
  // A lock that could not be had is reported as -1 here, like any other failure, where qy_query
  // has a value of its own for it.
  EXPECT_EQ(db->Query("select code from zvqy_dispensary", nullptr, 0, &r), -1);
  EXPECT_EQ(r, nullptr);
  // The function would have agreed to commit, so false can only mean that the transaction never
  // got the lock.
  EXPECT_FALSE(db->Transaction([] { return true; }));
  holder.Release();
}

// ------------------------------------------------------------ on MariaDB

using HisManageMaria = HisHome<rx::test::MariaDbTest>;

TEST_F(HisManageMaria, MysqlHisIsReachedOnTheConfiguredPort) {
  ASSERT_TRUE(sql(kHisTables));
  // Host, port and login come from the running test server, so the port in the URL below proves
  // that the setting was used and not the default 5000.
  put("DBServer", {{"DBConnect", "1"}, {"DBType", "2"}, {"DBVersion", "0"},
                   {"HisIP", server().host}, {"Port", std::to_string(server().port)},
                   {"DBName", db()}, {"UserName", server().user}, {"Password", server().password},
                   {"UpdateInterval", "10"}});
  put("SystemConfig", "UseMode", "2");
  CHisManage& m = make();
  ASSERT_EQ(m.ReconnectPass(), 1);
  ASSERT_TRUE(connected()) << log();
  EXPECT_STREQ(ZV_HisOption_url(ZV_HisOption_current()),
               ("mysql://" + server().user + ":" + server().password + "@" + server().host + ":" +
                std::to_string(server().port) + "/" + db())
                   .c_str());
  EXPECT_EQ(zv_triage_option(zv_triage_current())->dispensary, ZV_HIS_BLOOD_COLLECTION);
  EXPECT_TRUE(rx::test::wait_until([&] { return patient_reloads_ == 1; }));
  EXPECT_EQ(dispensary_reloads_, 1);
  // The connection URL carries the password in plain text, so this guards against the URL being
  // logged.
  EXPECT_EQ(log().find(server().password), std::string::npos) << log();
}

}  // namespace
