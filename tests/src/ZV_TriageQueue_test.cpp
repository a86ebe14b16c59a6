// The triage queue and its update thread, on the demo SQLite HIS and the
// test MariaDB, with loaders in the hooks that read the HIS as the import
// modules do. The thread runs on the fake clock: a test moves the clock and
// wakes the thread instead of sleeping.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZV_HISDB.h"
#include "ZV_HisOption.h"
#include "ZV_TriageQueue.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "ss_log.h"
#include "support/fake_clock.h"
#include "support/his_test_util.h"
#include "support/mariadb.h"
#include "support/odbc_ini.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace {

using rx::test::Events;
using rx::test::record_event;

// What the loaders saw, from the update thread; the handler's events are
// the shared recorder's.
struct Recorder {
  std::mutex m;
  std::vector<std::string> steps;
  int base_rows = 0;

  void step(const std::string& s) {
    std::lock_guard<std::mutex> l(m);
    steps.push_back(s);
  }
  Events take_events() { return rx::test::take_events(); }
  std::vector<std::string> take_steps() {
    std::lock_guard<std::mutex> l(m);
    return std::exchange(steps, {});
  }
};

Recorder* g_rec = nullptr;

using rx::test::count_rows;

// Loaders as the dispensary import will fill them: rows read from the HIS
// on the cycle's connection, nothing without one.
int test_dispensary_base(ZV_TriageQueue* q, int) {
  ss_db* db = ZV_HISDB_db(q->his);
  g_rec->step(db ? "base" : "base:not connected");
  return db ? count_rows(db, "select code,name from zvqy_dispensary order by code;") : 0;
}

int test_dispensary_patients(ZV_TriageQueue* q) {
  ss_db* db = ZV_HISDB_db(q->his);
  g_rec->step(db ? "patients" : "patients:not connected");
  return db ? count_rows(db, "select code,name,sequence from zvqy_patient;") : 0;
}

int test_department(ZV_TriageQueue*) {
  g_rec->step("department");
  return g_rec->base_rows;
}

int test_doctor(ZV_TriageQueue*) {
  g_rec->step("doctor");
  return 0;
}

int test_type(ZV_TriageQueue*) {
  g_rec->step("type");
  return -1;  // a failed loader adds nothing
}

int test_nurse(ZV_TriageQueue*) {
  g_rec->step("nurse");
  return 1;
}

int test_patient(ZV_TriageQueue*) {
  g_rec->step("outpatients");
  return 2;
}

int test_failing(ZV_TriageQueue*) {
  g_rec->step("failing");
  return -1;
}

const char* kHisTables =
    "create table zvqy_dispensary(code varchar(20), name varchar(20));"
    "create table zvqy_patient(code varchar(20), name varchar(20), sequence varchar(20));"
    "insert into zvqy_dispensary values('01','west'),('02','east');"
    "insert into zvqy_patient values('p1','a','s1'),('p2','b','s2'),('p3','c','s3');";

// The parts the fixtures share: clock, log, recorder and loaders.
class QueueHarness {
 protected:
  void start_harness(const std::string& log_path) {
    ASSERT_EQ(ss_log_init(log_path.c_str()), 0);
    ss_log_set_level(SS_LOG_LEVEL_DEBUG);
    log_path_ = log_path;
    g_rec = &rec_;
    rx::test::take_events();
    zv_triage_reset_spacing();
    zv_triage_set_default_event_callback(record_event);
    ZV_TriageLoaders l{};
    l.load_dispensary_base = test_dispensary_base;
    l.load_dispensary_patient = test_dispensary_patients;
    zv_triage_set_loaders(&l);
  }
  void stop_harness() {
    ZV_TriageQueue_destroy();
    zv_triage_set_loaders(nullptr);
    zv_triage_set_default_event_callback(nullptr);
    zv_triage_reset_spacing();
    ZV_HisOption_free(opt_);
    opt_ = nullptr;
    g_rec = nullptr;
    ss_log_close();
  }
  std::string log() const {
    std::ifstream in(log_path_, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Each line stands in the log.
  void ExpectLogged(std::initializer_list<const char*> lines) const {
    const std::string text = log();
    for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  // Starts a queue on the option and waits for its first cycle.
  ZV_TriageQueue* start_and_wait_first_cycle() {
    EXPECT_EQ(zv_triage_start(opt_), 0) << log();
    ZV_TriageQueue* q = zv_triage_current();
    EXPECT_NE(q, nullptr);
    if (!q) return nullptr;
    EXPECT_TRUE(rx::test::wait_until([&] { return zv_triage_cycle_count(q) == 1; })) << log();
    return q;
  }
  // Moves the clock by `seconds` and waits until the thread has looked.
  void advance_and_let_look(ZV_TriageQueue* q, int seconds) {
    int seen = zv_triage_idle_checks(q);
    clock_.advance(std::chrono::seconds(seconds));
    zv_triage_wake(q);
    EXPECT_TRUE(rx::test::wait_until([&] { return zv_triage_idle_checks(q) >= seen + 2; }));
  }
  // Moves the clock by one interval and waits for the next cycle.
  void next_cycle(ZV_TriageQueue* q, int interval = 10) {
    int done = zv_triage_cycle_count(q);
    clock_.advance(std::chrono::seconds(interval));
    zv_triage_wake(q);
    EXPECT_TRUE(rx::test::wait_until([&] { return zv_triage_cycle_count(q) == done + 1; }))
        << log();
  }
  void dispensary_only() { ASSERT_EQ(ZV_HisOption_setInt(opt_, ZV_HIS_SET_DISPENSARY, 1), 0); }

  rx::test::FakeClock clock_;
  Recorder rec_;
  ZV_HisOption* opt_ = nullptr;
  std::string log_path_;
};

class TriageQueue : public rx::test::TempHome, public QueueHarness {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    start_harness(path("log/queue.log"));
  }
  void TearDown() override {
    stop_harness();
    TempHome::TearDown();
  }
  // The demo HIS with its tables.
  void demo_option() {
    ss_db* db = rx::test::OpenDemoHis(root(), opt_);
    ASSERT_NE(opt_, nullptr);
    ASSERT_NE(db, nullptr);
    ASSERT_GE(ss_db_execute(db, kHisTables, nullptr, 0), 0);
    ss_db_free(db);
  }
  std::string file(const char* name) { return path(std::string("talkmesh/temp/") + name); }
};

// ------------------------------------------------------------------ cycles

TEST_F(TriageQueue, DispensaryOnlyOptionRunsConnectBaseLoadPatientLoadAndDisconnectEachInterval) {
  demo_option();
  dispensary_only();
  ZV_TriageQueue* q = start_and_wait_first_cycle();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(rec_.take_events(), (Events{{6, -1}, {7, 2}, {9, 3}}));
  EXPECT_EQ(rec_.take_steps(), (std::vector<std::string>{"base", "patients"}));
  EXPECT_EQ(q->his->connected, 0);
  EXPECT_EQ(ZV_HISDB_db(q->his), nullptr);

  // Not before the interval has passed since the disconnect.
  advance_and_let_look(q, 9);
  EXPECT_EQ(zv_triage_cycle_count(q), 1);
  next_cycle(q, 1);
  // Base data waits 24 hours; the patients come every cycle.
  EXPECT_EQ(rec_.take_events(), (Events{{6, -1}, {9, 3}}));
  EXPECT_EQ(rec_.take_steps(), (std::vector<std::string>{"patients"}));
  EXPECT_EQ(q->his->connected, 0);
  ExpectLogged({"| load_his_baseinfo start\n", "| HIS IS CONNECT !\n"});
}

TEST_F(TriageQueue, LongerIntervalIsWaitedInFull) {
  demo_option();
  dispensary_only();
  ASSERT_EQ(ZV_HisOption_setInt(opt_, ZV_HIS_SET_UPDATE_INTERVAL, 120), 0);
  ZV_TriageQueue* q = start_and_wait_first_cycle();
  ASSERT_NE(q, nullptr);
  advance_and_let_look(q, 119);
  EXPECT_EQ(zv_triage_cycle_count(q), 1);
  next_cycle(q, 1);
}

TEST_F(TriageQueue, FirstCycleEventsReachTheHandlerRegisteredBeforeStart) {
  demo_option();
  dispensary_only();
  // No handler given by the application yet: the process default holds,
  // and the first cycle's events all reach it.
  ZV_TriageQueue* q = start_and_wait_first_cycle();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->event_callback, record_event);
  EXPECT_EQ(rec_.take_events().size(), 3u);
  // The application's own registration replaces it for later cycles.
  EXPECT_EQ(zv_triage_set_event_callback(nullptr), 0);
  EXPECT_EQ(q->event_callback, _default_event_callback);
  next_cycle(q);
  EXPECT_TRUE(rec_.take_events().empty());
  EXPECT_NE(log().find("| GOT UI EVENT---Loaded [3] new zvqy_patient\n"), std::string::npos);
}

TEST_F(TriageQueue, DestroyReturnsAtOnceWhileTheThreadSleeps) {
  demo_option();
  dispensary_only();
  ASSERT_NE(start_and_wait_first_cycle(), nullptr);
  auto t0 = std::chrono::steady_clock::now();
  ZV_TriageQueue_destroy();
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::milliseconds(500));
  EXPECT_EQ(zv_triage_current(), nullptr);
  ExpectLogged(
      {"| Calling ZV_TriageQueue_destroy\n", "| Kestor triage Queue service stoped!\n"});
  ZV_TriageQueue_destroy();  // none left: nothing to do
}

TEST_F(TriageQueue, BaseDataComesOncePerDayUnlessRequested) {
  demo_option();
  dispensary_only();
  ZV_TriageQueue* q = start_and_wait_first_cycle();
  ASSERT_NE(q, nullptr);
  rec_.take_steps();
  // The thread now waits for the fake clock to move; passes run here.
  ASSERT_EQ(zv_triage_update_pass(q), 0);
  EXPECT_EQ(rec_.take_steps(), (std::vector<std::string>{"patients"}));
  ASSERT_EQ(zv_triage_set_ready(), 0);
  EXPECT_EQ(q->base_reload, 1);
  ASSERT_EQ(zv_triage_update_pass(q), 0);
  EXPECT_EQ(rec_.take_steps(), (std::vector<std::string>{"base", "patients"}));
  EXPECT_EQ(q->base_reload, 0);
  clock_.set_local(2026, 3, 4, 9, 5, 6);  // not yet 24 hours
  ASSERT_EQ(zv_triage_update_pass(q), 0);
  EXPECT_EQ(rec_.take_steps(), (std::vector<std::string>{"patients"}));
  clock_.set_local(2026, 3, 4, 9, 5, 8);
  ASSERT_EQ(zv_triage_update_pass(q), 0);
  EXPECT_EQ(rec_.take_steps(), (std::vector<std::string>{"base", "patients"}));
  clock_.set_local(2026, 3, 1, 9, 0, 0);  // set back: runs again
  ASSERT_EQ(zv_triage_update_pass(q), 0);
  EXPECT_EQ(rec_.take_steps(), (std::vector<std::string>{"base", "patients"}));
}

TEST_F(TriageQueue, BaseLoadOfOutAndInpatientsRaisesEventOneOnlyWhenSomethingChanged) {
  demo_option();
  ZV_TriageLoaders l{};
  l.load_department = test_department;
  l.load_doctor = test_doctor;
  l.load_type = test_type;
  l.load_nurse = test_nurse;
  zv_triage_set_loaders(&l);
  ASSERT_EQ(ZV_HisOption_setInt(opt_, ZV_HIS_SET_OUTPATIENT, 1), 0);
  ASSERT_EQ(ZV_HisOption_setInt(opt_, ZV_HIS_SET_INPATIENT, 1), 0);
  rec_.base_rows = 4;
  ZV_TriageQueue* q = start_and_wait_first_cycle();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(rec_.take_steps(),
            (std::vector<std::string>{"department", "doctor", "type", "nurse"}));
  EXPECT_EQ(rec_.take_events(), (Events{{6, -1}}));  // rows read, nothing changed

  zv_triage_set_base_changed();
  ASSERT_EQ(zv_triage_set_ready(), 0);
  ASSERT_EQ(zv_triage_update_pass(q), 0);
  EXPECT_EQ(rec_.take_events(), (Events{{6, -1}, {1, 5}}));  // 4 + 0 + (failed) + 1
  rec_.take_steps();
  // An empty HIS is asked again every cycle.
  rec_.base_rows = 0;
  zv_triage_reset_spacing();
  l.load_nurse = nullptr;
  zv_triage_set_loaders(&l);
  ASSERT_EQ(zv_triage_update_pass(q), 0);
  ASSERT_EQ(zv_triage_update_pass(q), 0);
  auto steps = rec_.take_steps();
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "department"), 2);
}

TEST_F(TriageQueue, LoadsRaiseTheirEventsOnlyForRowsRead) {
  demo_option();
  ZV_TriageLoaders l{};
  l.load_patient = test_patient;
  l.load_inpatient = test_failing;
  l.load_insp_patient = nullptr;  // not there yet: loads nothing
  l.load_dashboard = test_patient;
  zv_triage_set_loaders(&l);
  for (int slot : {ZV_HIS_SET_OUTPATIENT, ZV_HIS_SET_INPATIENT, ZV_HIS_SET_INSPECTION,
                   ZV_HIS_SET_DASHBOARD})
    ASSERT_EQ(ZV_HisOption_setInt(opt_, slot, 1), 0);
  ZV_TriageQueue* q = start_and_wait_first_cycle();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(rec_.take_events(), (Events{{6, -1}, {2, 2}, {10, 2}}));
  EXPECT_EQ(rec_.take_steps(), (std::vector<std::string>{"outpatients", "failing", "outpatients"}));
}

TEST_F(TriageQueue, OutpatientsOlderThanTenDaysArePurgedEveryTenDays) {
  demo_option();
  ASSERT_EQ(ZV_HisOption_setInt(opt_, ZV_HIS_SET_OUTPATIENT, 1), 0);
  // The short layout's table, with one old and one recent row, before the
  // first cycle.
  ss_db* local = ss_db_new_with_charset(
      ("sqlite://" + path("talkmesh/database/zv_triagequeue.db")).c_str(), 0);
  ASSERT_NE(local, nullptr);
  ASSERT_GE(ss_db_execute(local,
                          "CREATE TABLE zv_patient('sn' varchar(20) ,`register_time` datetime);"
                          "insert into zv_patient values('old','2026-02-21 09:05:06'),"
                          "('recent','2026-02-21 09:05:08');",
                          nullptr, 0),
            0);
  ss_db_free(local);
  ZV_TriageQueue* q = start_and_wait_first_cycle();
  ASSERT_NE(q, nullptr);
  auto count = [] {
    SS_DB_RESULT* r = nullptr;
    int n = zv_triage_query("select sn from zv_patient", nullptr, 0, &r);
    ss_db_result_free(r);
    return n;
  };
  EXPECT_EQ(count(), 1);
  ASSERT_EQ(zv_triage_exec_sql(
                "insert into zv_patient(sn,register_time) values('old2','2026-01-01 00:00:00');"), 1);
  clock_.set_local(2026, 3, 13, 9, 5, 7);  // 10 days exactly: not yet
  ASSERT_EQ(zv_triage_update_pass(q), 0);
  EXPECT_EQ(count(), 2);
  clock_.set_local(2026, 3, 13, 9, 5, 8);
  ASSERT_EQ(zv_triage_update_pass(q), 0);
  EXPECT_EQ(count(), 0);
}

// --------------------------------------------------------- queue lifetime

TEST_F(TriageQueue, LocalOnlyQueueHasNoThreadAndIsReadyAtOnce) {
  EXPECT_EQ(zv_triage_is_ready(), 0);
  EXPECT_EQ(zv_triage_exec_sql("select 1;"), -1);
  EXPECT_EQ(zv_triage_set_event_callback(record_event), -1);
  EXPECT_EQ(zv_triage_reload_departments(), -1);
  ASSERT_EQ(zv_triage_start(nullptr), 0);
  ZV_TriageQueue* q = zv_triage_current();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->his, nullptr);
  EXPECT_EQ(q->update_thread, nullptr);
  EXPECT_EQ(q->db->layout, ZV_TRIAGEDB_LAYOUT_FULL);
  EXPECT_EQ(zv_triage_is_ready(), 1);
  EXPECT_EQ(zv_triage_update_pass(q), -1);
  EXPECT_EQ(zv_triage_exec_sql("insert into zvqy_dispensary(code,name) values('01','west');"), 1);
  ss_db_param p = ss_db_text("01");
  SS_DB_RESULT* r = nullptr;
  EXPECT_EQ(zv_triage_query("select name from zvqy_dispensary where code=?", &p, 1, &r), 1);
  ss_db_result_free(r);
  EXPECT_EQ(zv_triage_set_event_callback(record_event), 0);
  EXPECT_EQ(zv_triage_reload_departments(), -1);  // no department module yet
  ExpectLogged({"| No HIS connection enabled!\n", "| No HIS database connected!\n"});
}

TEST_F(TriageQueue, DatabaseSourceQueueUsesTheShortLayout) {
  demo_option();
  dispensary_only();
  ZV_TriageQueue* q = start_and_wait_first_cycle();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->db->layout, ZV_TRIAGEDB_LAYOUT_SHORT);
  // The queue keeps its own copy of the option.
  EXPECT_NE(zv_triage_option(q), opt_);
  ZV_HisOption_free(opt_);
  opt_ = nullptr;
  next_cycle(q);
}

TEST_F(TriageQueue, ReplacingTheQueueWaitsForItsUsers) {
  ASSERT_EQ(zv_triage_start(nullptr), 0);
  ZV_TriageQueue* old = zv_triage_current();
  std::atomic<bool> inside{false}, go{false}, started{false};
  struct Ctx {
    std::atomic<bool>* inside;
    std::atomic<bool>* go;
  } ctx{&inside, &go};
  std::thread user([&] {
    zv_triage_with_db(
        [](ZV_TriageDB* db, void* arg) {
          auto* c = static_cast<Ctx*>(arg);
          *c->inside = true;
          while (!*c->go) std::this_thread::yield();
          // Still the old queue's database, still open.
          return db->execute(db, "insert into zvqy_dispensary(code,name) values('09','late');");
        },
        &ctx);
  });
  ASSERT_TRUE(rx::test::wait_until([&] { return inside.load(); }));
  std::thread replacer([&] {
    EXPECT_EQ(zv_triage_start(nullptr), 0);
    started = true;
  });
  // The new queue takes the old one's place at once; the old one is freed
  // only after its user is done.
  ASSERT_TRUE(rx::test::wait_until([&] { return zv_triage_current() != old; }));
  EXPECT_FALSE(started.load());
  go = true;
  user.join();
  replacer.join();
  EXPECT_TRUE(started.load());
  EXPECT_EQ(zv_triage_exec_sql("delete from zvqy_dispensary where code='09';"), 1);
}

int g_nested_rc = 0;
int start_from_handler(int event, int*) {
  if (event == ZV_TRIAGE_EVENT_HIS_CONNECT_OK) g_nested_rc = zv_triage_start(nullptr);
  return 0;
}

TEST_F(TriageQueue, QueueIsNotReplacedFromItsOwnUpdateThread) {
  demo_option();
  dispensary_only();
  g_nested_rc = 0;
  zv_triage_set_default_event_callback(start_from_handler);
  ZV_TriageQueue* q = start_and_wait_first_cycle();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(g_nested_rc, -1);
  EXPECT_EQ(zv_triage_current(), q);
  EXPECT_NE(log().find("| zv_triage_start can not run on the update thread or while the queue is "
                       "held\n"),
            std::string::npos);
}

TEST_F(TriageQueue, FailingHisSourceKeepsTheCurrentQueue) {
  ASSERT_EQ(zv_triage_start(nullptr), 0);
  ZV_TriageQueue* q = zv_triage_current();
  opt_ = ZV_HisOption_newWSOption("127.64.0.1", 8080);
  static_cast<ZV_HisWSParam*>(opt_->source_param)->port = 80;
  EXPECT_EQ(zv_triage_start(opt_), -1);
  EXPECT_EQ(zv_triage_current(), q);
}

TEST_F(TriageQueue, UnopenableLocalDatabaseLeavesNoQueue) {
  ASSERT_EQ(zv_triage_start(nullptr), 0);
  // The file gives way to a folder while the first queue has it open.
  ASSERT_EQ(std::remove(path("talkmesh/database/zv_triagequeue.db").c_str()), 0);
  ASSERT_EQ(rx::make_dirs(path("talkmesh/database/zv_triagequeue.db")), 0);
  EXPECT_EQ(zv_triage_start(nullptr), -1);
  EXPECT_EQ(zv_triage_current(), nullptr);
  std::string text = log();
  EXPECT_NE(text.find("| Can not open local database[zv_triagequeue.db]!\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("| Start Kestor Triage Queue service failed!\n"), std::string::npos);
}

TEST_F(TriageQueue, WebServiceSourceRaisesNoConnectEvents) {
  opt_ = ZV_HisOption_newWSOption("127.64.0.1", 8080);
  ASSERT_EQ(ZV_HisOption_setInt(opt_, ZV_HIS_SET_DISPENSARY, 1), 0);
  ZV_TriageQueue* q = start_and_wait_first_cycle();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->db->layout, ZV_TRIAGEDB_LAYOUT_FULL);
  EXPECT_EQ(rec_.take_events(), Events{});
  // The loaders find no database connection on this source.
  EXPECT_EQ(rec_.take_steps(),
            (std::vector<std::string>{"base:not connected", "patients:not connected"}));
}

struct Department {
  int id;
};
int g_department_loads = 0;
int load_departments(ZV_TriageDB*, void** records) {
  ++g_department_loads;
  auto* d = static_cast<Department*>(std::calloc(2, sizeof(Department)));
  d[0].id = 1;
  d[1].id = 2;
  *records = d;
  return 2;
}
void free_departments(void* records, int) { std::free(records); }
const ZV_TriageDB_table_ops kDepartmentOps = {load_departments, free_departments};

TEST_F(TriageQueue, DepartmentCacheIsRefilledThroughTheDepartmentModule) {
  ZV_TriageDB_modules modules{};
  modules.department_ops = &kDepartmentOps;
  ZV_TriageDB_set_modules(&modules);
  g_department_loads = 0;
  ASSERT_EQ(zv_triage_start(nullptr), 0);
  ZV_TriageQueue* q = zv_triage_current();
  EXPECT_EQ(zv_triage_reload_departments(), 2);
  EXPECT_EQ(zv_triage_reload_departments(), 2);  // the first array is freed
  EXPECT_EQ(q->department_count, 2);
  ASSERT_NE(q->departments, nullptr);
  EXPECT_EQ(static_cast<Department*>(q->departments)[1].id, 2);
  EXPECT_EQ(g_department_loads, 2);
  ZV_TriageQueue_destroy();
  ZV_TriageDB_set_modules(nullptr);
}

int g_insp_reloads = 0;
int reload_insp(ZV_TriageQueue* q) {
  ++g_insp_reloads;
  q->insp_items = strdup("'I1'");
  q->insp_item_count = 1;
  return 1;
}

TEST_F(TriageQueue, StartReloadsTheActiveInspectionItemsWhenThereAreAny) {
  demo_option();
  ASSERT_EQ(ZV_HisOption_setInt(opt_, ZV_HIS_SET_INSPECTION, 1), 0);
  ZV_TriageLoaders l = zv_triage_get_loaders();
  l.reload_insp_items = reload_insp;
  zv_triage_set_loaders(&l);
  g_insp_reloads = 0;
  ASSERT_EQ(zv_triage_start(opt_), 0);
  EXPECT_EQ(g_insp_reloads, 0);  // no items yet
  ASSERT_EQ(zv_triage_exec_sql("insert into zvinsp_item(id,code,name) values(1,'I1','blood');"), 1);
  ASSERT_EQ(zv_triage_start(opt_), 0);
  EXPECT_EQ(g_insp_reloads, 1);
  EXPECT_STREQ(zv_triage_current()->insp_items, "'I1'");
}

// -------------------------------------------------------------- handlers

TEST_F(TriageQueue, DefaultHandlerWritesOneLinePerEvent) {
  ASSERT_EQ(zv_triage_start(nullptr), 0);
  ZV_TriageQueue* q = zv_triage_current();
  std::strcpy(q->last_query_time, "2026-03-03 08:00:00");
  std::strcpy(q->inpatient_last_query_time, "2026-03-03 07:00:00");
  std::strcpy(q->insp_last_query_time, "2026-03-03 06:00:00");
  int v = 5;
  for (int e = 0; e <= 11; ++e) EXPECT_EQ(_default_event_callback(e, &v), 0);
  EXPECT_EQ(_default_event_callback(3, nullptr), 0);
  std::string text = log();
  for (const char* line : {"GOT UI EVENT---Loaded [5] baseinfo\n",
                           "GOT UI EVENT---Loaded [5] new patient,last_modify=2026-03-03 08:00:00\n",
                           "GOT UI EVENT---His connect failed!\n",
                           "GOT UI EVENT---Loaded [5] new inpatient,last_modify=2026-03-03 07:00:00\n",
                           "GOT UI EVENT---Loaded [5] new zvinsp_patient,last_modify=2026-03-03 "
                           "06:00:00\n",
                           "GOT UI EVENT---Loaded [5] new zvqy_dispensary_base\n",
                           "GOT UI EVENT---Loaded [5] new zvqy_patient\n",
                           "GOT UI EVENT---zv_dashboard updated\n", "Got unknow eventid[0]\n",
                           "Got unknow eventid[11]\n"}) {
    EXPECT_NE(text.find(std::string("|DEBUG |")), std::string::npos);
    EXPECT_NE(text.find(std::string("| ") + line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("eventid[8]"), std::string::npos);
}

// ------------------------------------------------------- last-query times

class LastQueryTime : public TriageQueue {
 protected:
  void SetUp() override {
    TriageQueue::SetUp();
    opt_ = ZV_HisOption_new();
    ASSERT_EQ(zv_triage_last_query_path(ZV_TRIAGE_LAST_QUERY_FILE, file_, sizeof file_), 0);
  }
  std::string get(const char* given = nullptr) {
    char buf[ZV_TRIAGE_TIME_SIZE];
    EXPECT_EQ(zv_triage_last_query_time(file_, opt_, buf, sizeof buf, given), 0);
    return buf;
  }
  char file_[260];
};

TEST_F(LastQueryTime, FileLiesInTheTempFolder) {
  EXPECT_EQ(std::string(file_), path("talkmesh/temp/_ZV_TRIAGE_LAST_QUERY_"));
  char tiny[8];
  EXPECT_EQ(zv_triage_last_query_path(ZV_TRIAGE_LAST_QUERY_FILE, tiny, sizeof tiny), -1);
  EXPECT_STREQ(tiny, "");
}

TEST_F(LastQueryTime, NoFileGivesTodaysMidnight) {
  EXPECT_EQ(get(), "2026-03-03 00:00:00");
  EXPECT_FALSE(rx::file_exists(file_));
}

TEST_F(LastQueryTime, FileOfYesterdayGivesTodaysMidnightAndStaysAsItWas) {
  write_file(file_, "2026-03-02 23:59:59");
  EXPECT_EQ(get(), "2026-03-03 00:00:00");
  EXPECT_EQ(read_file(file_), "2026-03-02 23:59:59");
}

TEST_F(LastQueryTime, FileOfTodayGivesItsText) {
  write_file(file_, "2026-03-03 08:30:00");
  EXPECT_EQ(get(), "2026-03-03 08:30:00");
  write_file(file_, "2026-03-03 08:3");  // cut short: not a time
  EXPECT_EQ(get(), "2026-03-03 00:00:00");
}

TEST_F(LastQueryTime, GivenTimeOverwritesTheFileWithBareBytes) {
  write_file(file_, "2026-03-03 08:30:00");
  EXPECT_EQ(get("2026-03-03 09:00:01"), "2026-03-03 09:00:01");
  EXPECT_EQ(read_file(file_), "2026-03-03 09:00:01");
  EXPECT_EQ(get("2026-03-03 09:00:02.000"), "2026-03-03 09:00:02");
  EXPECT_EQ(read_file(file_), "2026-03-03 09:00:02");
  EXPECT_EQ(get(), "2026-03-03 09:00:02");
}

TEST_F(LastQueryTime, CompactFormatsGetMidnightInTheirOwnForm) {
  struct Case {
    int kind;
    const char* fmt;
    int len, date;
    const char* midnight;
  } cases[] = {{1, "%Y%m%d%H:%M:%S", 16, 8, "2026030300:00:00"},
               {2, "%Y%m%d%H%M%S", 14, 8, "20260303000000"},
               {3, "%Y%m%d%H%M%S", 14, 8, "20260303090507"}};
  for (const auto& c : cases) {
    opt_->time_format_kind = c.kind;
    std::strcpy(opt_->time_format, c.fmt);
    opt_->time_text_length = c.len;
    opt_->date_length = c.date;
    EXPECT_EQ(get(), c.midnight) << c.kind;
  }
}

TEST_F(LastQueryTime, MissingArgumentsAreRefused) {
  char buf[ZV_TRIAGE_TIME_SIZE];
  EXPECT_EQ(zv_triage_last_query_time(nullptr, opt_, buf, sizeof buf, nullptr), -1);
  EXPECT_EQ(zv_triage_last_query_time(file_, nullptr, buf, sizeof buf, nullptr), -1);
  EXPECT_EQ(zv_triage_last_query_time(file_, opt_, nullptr, 20, nullptr), -1);
  EXPECT_EQ(zv_triage_last_query_time(file_, opt_, buf, 19, nullptr), -1);
}

TEST_F(TriageQueue, QueueSetsUpTheLastQueryTimesOfItsLoadsFromTheStartTime) {
  demo_option();
  ASSERT_EQ(ZV_HisOption_setInt(opt_, ZV_HIS_SET_OUTPATIENT, 1), 0);
  ASSERT_EQ(ZV_HisOption_setInt(opt_, ZV_HIS_SET_INSPECTION, 1), 0);
  ASSERT_EQ(opt_->set[ZV_HIS_SET_START_TIME](opt_, "2026-03-03 07:00:00"), 0);
  ASSERT_EQ(zv_triage_start(opt_), 0);
  ZV_TriageQueue* q = zv_triage_current();
  EXPECT_STREQ(q->last_query_time, "2026-03-03 07:00:00");
  EXPECT_EQ(std::string(q->last_query_file), file(ZV_TRIAGE_LAST_QUERY_FILE));
  EXPECT_EQ(read_file(file(ZV_TRIAGE_LAST_QUERY_FILE)), "2026-03-03 07:00:00");
  EXPECT_STREQ(q->insp_last_query_time, "2026-03-03 07:00:00");
  EXPECT_EQ(read_file(file(ZV_TRIAGE_LAST_QUERY_INSP_PATIENT_FILE)), "2026-03-03 07:00:00");
  EXPECT_STREQ(q->inpatient_last_query_time, "");
  EXPECT_FALSE(rx::file_exists(file(ZV_TRIAGE_LAST_QUERY_INPATIENT_FILE)));
}

// --------------------------------------------------------- on MariaDB

class TriageQueueMaria : public rx::test::MariaDbTest, public QueueHarness {
 protected:
  void SetUpOnServer() override {
    start_harness(path("log/queue.log"));
    RX_PRIVATE_ODBC_INI(odbc_);
  }
  void TearDown() override {
    stop_harness();
    odbc_.reset();
    MariaDbTest::TearDown();
  }
  void his_option(const rx::test::MariaDbServer& s, const std::string& db, int type) {
    std::string server = s.host + ":" + std::to_string(s.port);
    opt_ = ZV_HisOption_newDBOption("MariaDB Unicode", server.c_str(), type, s.user.c_str(),
                                    s.password.c_str(), db.c_str());
    ASSERT_NE(opt_, nullptr) << log();
  }
  int connections(const rx::test::MariaDbServer& s, const std::string& db) {
    std::string out;
    if (!rx::test::mariadb_run(
            s, "select count(*) from information_schema.processlist where db='" + db + "'", &out))
      return -1;
    return std::atoi(out.c_str());
  }
  std::optional<rx::test::PrivateOdbcIni> odbc_;
};

TEST_F(TriageQueueMaria, DispensaryOnlyOptionCyclesThroughMysqlAndOdbc) {
  ASSERT_TRUE(sql(kHisTables));
  for (int type : {ZV_HIS_DB_MYSQL, ZV_HIS_DB_SQLSERVER}) {
    zv_triage_reset_spacing();
    his_option(server(), db(), type);
    dispensary_only();
    ZV_TriageQueue* q = start_and_wait_first_cycle();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(rec_.take_events(), (Events{{6, -1}, {7, 2}, {9, 3}})) << type;
    EXPECT_EQ(rec_.take_steps(), (std::vector<std::string>{"base", "patients"})) << type;
    EXPECT_TRUE(rx::test::wait_until([&] { return connections(server(), db()) == 0; }))
        << "disconnected after the cycle";
    next_cycle(q);
    EXPECT_EQ(rec_.take_events(), (Events{{6, -1}, {9, 3}})) << type;
    EXPECT_EQ(rec_.take_steps(), (std::vector<std::string>{"patients"})) << type;
    EXPECT_TRUE(rx::test::wait_until([&] { return connections(server(), db()) == 0; }));
    ZV_TriageQueue_destroy();
    ZV_HisOption_free(opt_);
    opt_ = nullptr;
  }
  EXPECT_EQ(log().find(server().password), std::string::npos);
}

TEST_F(TriageQueueMaria, StoppedServerRaisesThreeAndTheCycleAfterItReturnsRaisesSix) {
  rx::test::PrivateMariaDb own;
  std::string why;
  RX_NEED_SERVICE(own.start(&why), why);
  ASSERT_TRUE(rx::test::mariadb_run(own.server(), std::string("CREATE DATABASE his;")));
  ASSERT_TRUE(rx::test::mariadb_run(own.server(), kHisTables, nullptr, "his"));
  his_option(own.server(), "his", ZV_HIS_DB_MYSQL);
  dispensary_only();
  ZV_TriageQueue* q = start_and_wait_first_cycle();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(rec_.take_events(), (Events{{6, -1}, {7, 2}, {9, 3}}));
  rec_.take_steps();

  ASSERT_TRUE(own.stop());
  next_cycle(q);
  EXPECT_EQ(rec_.take_events(), (Events{{3, -1}}));
  EXPECT_EQ(rec_.take_steps(), (std::vector<std::string>{"patients:not connected"}));

  ASSERT_TRUE(own.resume());
  next_cycle(q);
  EXPECT_EQ(rec_.take_events(), (Events{{6, -1}, {9, 3}}));
}

}  // namespace
