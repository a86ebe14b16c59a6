// The HIS loaders against a real HIS: the demo SQLite file, MariaDB through
// the MySQL back end and through ODBC. Each test reads through a queue's
// connected source and checks what reached the local tables; the queue is
// never made current, so its update thread stays idle.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ZV_HISDB.h"
#include "ZV_HisLoaders.h"
#include "ZV_HisOption.h"
#include "ZV_HisUpdate.h"
#include "ZV_TriageDB.h"
#include "ZV_TriageQueue.h"
#include "platform/paths.h"
#include "ss_db.h"
#include "ss_log.h"
#include "support/fake_clock.h"
#include "support/mariadb.h"
#include "support/odbc.h"
#include "support/his_test_util.h"
#include "support/temp_home.h"

namespace {

using rx::test::Rows;
using rx::test::rows_of;
using rx::test::take;


// ---------------------------------------------------------------------------
// Statements

TEST(HisStatements, IncrementalStatementsFollowTheDatabaseType) {
  // The exact text matters, down to the leading blank that leaves two blanks after select. The
  // literal null at the end keeps the statement at twelve columns.
  const std::string out =
      " sn,code,sscard,name,department_code,type_name,doctor_code,register_time,ticket_number,"
      "ticket_order,state,null from zv_patient where ";
  // The type picks the SQL form and the kind the time format, which matters for type 3 alone in
  // these cases. The limit of 3000 shows up as top in type 0 and as LIMIT in type 2; the texts of
  // types 1, 3 and 4 carry none.
  struct {
    int type, kind;
    const char* text;
  } const cases[] = {
      {0, 0,
       "select top 3000 {}register_time BETWEEN convert(datetime,?) AND convert(datetime,?) "
       "order by register_time ;"},
      {1, 0, "select {}register_time >= ? AND  register_time <= ? order by register_time "},
      {2, 0,
       "select {}UNIX_TIMESTAMP(register_time) BETWEEN UNIX_TIMESTAMP(?) AND UNIX_TIMESTAMP(?) "
       "order by register_time LIMIT 3000;"},
      {3, 0,
       "select {}register_time BETWEEN TO_DATE(?, 'yyyy-MM-dd hh24:mi:ss') AND TO_DATE(?, "
       "'yyyy-MM-dd hh24:mi:ss') order by register_time "},
      {3, 1,
       "select {}register_time BETWEEN TO_DATE(?, 'yyyyMMddhh24:mi:ss') AND TO_DATE(?, "
       "'yyyyMMddhh24:mi:ss') order by register_time "},
      {3, 2,
       "select {}register_time BETWEEN TO_DATE(?, 'yyyyMMddhh24miss') AND TO_DATE(?, "
       "'yyyyMMddhh24miss') order by register_time "},
      {4, 0, "select {}register_time >= ? AND  register_time <= ? order by register_time ;"},
  };
  for (const auto& c : cases) {
    std::string expected = c.text;
    // Each text holds one {} mark. Without it find would return npos and replace would throw.
    expected.replace(expected.find("{}"), 2, out);
    EXPECT_EQ(take(zv_his_incremental_sql(ZV_HIS_LOAD_PATIENT, c.type, 0, c.kind, 3000, 0)),
              expected)
        << c.type << "/" << c.kind;
  }
}

// Both loads go by last_modify where the outpatients go by register_time. Inpatients are further
// narrowed to those without a checkout date.
TEST(HisStatements, InpatientsAndInspectionPatientsReadTheirOwnColumns) {
  EXPECT_EQ(take(zv_his_incremental_sql(ZV_HIS_LOAD_INPATIENT, 4, 0, 0, 3000, 0)),
            "select code,name,abbr,sex,birthday,checkin_date,checkout_date,zone_number,"
            "room_number,bed_number,doctor,care_level,condition,note,last_modify from "
            "zv_inpatient where last_modify >= ? AND  last_modify <= ? AND checkout_date is null "
            "order by last_modify ;");
  EXPECT_EQ(take(zv_his_incremental_sql(ZV_HIS_LOAD_INPATIENT, 0, 0, 0, 50, 0)),
            "select top 50 code,name,abbr,sex,birthday,checkin_date,checkout_date,zone_number,"
            "room_number,bed_number,doctor,care_level,condition,note,last_modify from "
            "zv_inpatient where last_modify BETWEEN convert(datetime,?) AND convert(datetime,?) "
            "AND checkout_date is null order by last_modify ;");
  // MySQL reserves the word.
  EXPECT_NE(take(zv_his_incremental_sql(ZV_HIS_LOAD_INPATIENT, 2, 0, 0, 50, 0))
                .find("care_level,`condition`,note"),
            std::string::npos);
  // The last argument is the number of items asked for: 0 gives no item condition, 1 gives
  // item_code=?, and 3 gives a list with three marks. The item marks stand before the two time
  // marks, so the item codes have to be bound first.
  const std::string insp =
      "select  charge_code,code,name,abbr,item_code,device_code,last_modify from zvinsp_patient "
      "where ";
  EXPECT_EQ(take(zv_his_incremental_sql(ZV_HIS_LOAD_INSP_PATIENT, 1, 0, 0, 3000, 0)),
            insp + "last_modify >= ? AND  last_modify <= ? order by last_modify ");
  EXPECT_EQ(take(zv_his_incremental_sql(ZV_HIS_LOAD_INSP_PATIENT, 1, 0, 0, 3000, 1)),
            insp + "item_code=? AND last_modify >= ? AND  last_modify <= ? order by last_modify ");
  EXPECT_EQ(take(zv_his_incremental_sql(ZV_HIS_LOAD_INSP_PATIENT, 1, 0, 0, 3000, 3)),
            insp +
                "item_code in ( ?,?,? ) AND last_modify >= ? AND  last_modify <= ? order by "
                "last_modify ");
  // The other HIS variant reads patients by code, the type name from zv_type.
  const std::string v1 = take(zv_his_incremental_sql(ZV_HIS_LOAD_PATIENT, 4, 1, 0, 3000, 0));
  // rfind with position 0 matches at the start of the text alone, so this is a test for the
  // prefix.
  EXPECT_EQ(v1.rfind("select  zv_patient.code as sn,", 0), 0u) << v1;
  EXPECT_NE(v1.find("left join zv_type on zv_type.code=zv_patient.type_code where "
                    "zv_patient.register_time >= ?"),
            std::string::npos)
      << v1;
  // No row limit: no LIMIT either.
  const std::string unlimited = take(zv_his_incremental_sql(ZV_HIS_LOAD_PATIENT, 2, 0, 0, 0, 0));
  // The compared ending is 24 characters long. With a limit of 3000 the same MySQL statement would
  // end in LIMIT 3000; instead.
  EXPECT_EQ(unlimited.substr(unlimited.size() - 24), "order by register_time ;");
}

TEST(HisStatements, NoStatementForAnUnknownLoadTypeOrOracleTimeKind) {
  // The other arguments are valid in each of these calls, so a single value out of range is enough
  // for null: load type 3, database types 5 and -1, time kind 3 and an item count of -1.
  EXPECT_EQ(zv_his_incremental_sql(3, 0, 0, 0, 3000, 0), nullptr);
  EXPECT_EQ(zv_his_incremental_sql(ZV_HIS_LOAD_PATIENT, 5, 0, 0, 3000, 0), nullptr);
  EXPECT_EQ(zv_his_incremental_sql(ZV_HIS_LOAD_PATIENT, -1, 0, 0, 3000, 0), nullptr);
  EXPECT_EQ(zv_his_incremental_sql(ZV_HIS_LOAD_INPATIENT, 3, 0, 3, 3000, 0), nullptr);
  EXPECT_EQ(zv_his_incremental_sql(ZV_HIS_LOAD_INSP_PATIENT, 0, 0, 0, 3000, -1), nullptr);
  // Areas run from 1 to 7 and forms from 0 to 4; the values just outside give null.
  EXPECT_EQ(zv_his_dashboard_sql(0, 0), nullptr);
  EXPECT_EQ(zv_his_dashboard_sql(8, 0), nullptr);
  EXPECT_EQ(zv_his_dashboard_sql(1, 5), nullptr);
}

// A column that a HIS variant lacks is selected as a literal null, so the column positions stay
// the same for the loader that reads the rows. Variant 1 has type codes; variant 0 alone has
// doctors' titles and sexes.
TEST(HisStatements, BaseStatementsFollowTheHisVariant) {
  EXPECT_STREQ(zv_his_department_sql(), "select code,name from zv_department order by code;");
  EXPECT_STREQ(zv_his_type_sql(1), "select name,department_code,code from zv_type ;");
  EXPECT_STREQ(zv_his_type_sql(0), "select name,department_code,null from zv_type ;");
  EXPECT_STREQ(zv_his_type_sql(2), "select name,department_code,null from zv_type ;");
  EXPECT_STREQ(zv_his_doctor_sql(0), "select code,name,title,sex,department_code from zv_doctor ;");
  for (int variant : {1, 2})
    EXPECT_STREQ(zv_his_doctor_sql(variant),
                 "select code,name,null,null,department_code from zv_doctor ;");
  EXPECT_STREQ(zv_his_nurse_sql(), "select code,name,title,sex, department_code from zv_nurse ;");
  EXPECT_STREQ(zv_his_insp_item_sql(), "select code,name from zvinsp_item order by code;");
  EXPECT_STREQ(zv_his_insp_device_sql(), "select code,name from zvinsp_device order by code;");
  EXPECT_STREQ(zv_his_dashboard_message_sql(), "select title,message from zv_dashboard_message;");
}

TEST(HisStatements, DashboardAreasReadOneRowInEachDatabasesForm) {
  // Area 1 is the one without a title column and has three pairs of key and value.
  EXPECT_EQ(take(zv_his_dashboard_sql(1, 0)),
            "select top 1 k1,v1,k2,v2,k3,v3 from zv_dashboard_area1 ;");
  for (int area : {2, 3, 4})
    EXPECT_EQ(
        take(zv_his_dashboard_sql(area, 0)),
        "select top 1 title,k1,v1,k2,v2 from zv_dashboard_area" + std::to_string(area) + " ;");
  // The form decides how a single row is asked for: top 1 for 0 and 1, limit 1 for 2 and 4, and
  // rownum for 3, whose text has no closing semicolon. Areas 6 and 7 have values without keys.
  const struct {
    int area, form;
    const char* sql;
  } cases[] = {
      {5, 0, "select top 1 title,k1,v1,k2,v2,k3,v3,k4,v4 from zv_dashboard_area5 ;"},
      {7, 0, "select top 1 title,v1,v2,v3,v4 from zv_dashboard_area7 ;"},
      {6, 1, "select top 1 title,v1,v2,v3,v4 from zv_dashboard_area6 ;"},
      {6, 2, "select title,v1,v2,v3,v4 from zv_dashboard_area6 limit 1;"},
      {6, 4, "select title,v1,v2,v3,v4 from zv_dashboard_area6 limit 1;"},
      {6, 3, "select title,v1,v2,v3,v4 from zv_dashboard_area6 where rownum<=1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(take(zv_his_dashboard_sql(c.area, c.form)), c.sql) << c.area << "/" << c.form;
}

// ---------------------------------------------------------------------------
// Refusals without a usable source

// A temporary home with the loaders' debug log and no loaders set.
class LoaderHome : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // The tests read messages and statements back from this file, so it is opened before a loader
    // runs.
    ASSERT_EQ(ss_log_init(path("log/loaders.log").c_str()), 0);
    ss_log_set_level(SS_LOG_LEVEL_DEBUG);
    // The loader table is shared by the whole process; clearing it keeps an earlier test's
    // registration out of this one.
    zv_triage_set_loaders(nullptr);
  }
  // Returns the log from the start of the test, so a message found in it may come from an earlier
  // load of the same test.
  std::string log() { return read_file(path("log/loaders.log")); }
};

class HisLoaderRefusal : public LoaderHome {
 protected:
  // The queue goes first because its HIS source was made from opt_. Destroying reaches just the
  // current queue, so a test that builds one itself has to make it current.
  void TearDown() override {
    ZV_TriageQueue_destroy();
    ZV_HisOption_free(opt_);
    ss_log_close();
    TempHome::TearDown();
  }
  // -1 from every loader but the inspection base load (0).
  void expect_refused(ZV_TriageQueue* q) {
    for (auto fn : {_load_his_department, _load_his_type, _load_his_doctor, _load_his_nurse,
                    _load_insp_item, _load_insp_device, _load_his_patient, _load_his_inpatient,
                    _load_insp_patient, _load_zv_dashboard})
      EXPECT_EQ(fn(q), -1);
    // This load reports its items and devices together, and two failed loads add up to 0 rather
    // than -1.
    EXPECT_EQ(_load_insp_baseinfo(q), 0);
  }
  ZV_HisOption* opt_ = nullptr;
  rx::test::FakeClock clock_{2026, 3, 3, 12, 0, 0};
};

// Goes through three kinds of unusable queue: none at all, one without a HIS, and one whose HIS
// has been set up but not connected.
TEST_F(HisLoaderRefusal, LoadersNeedAQueueWithAConnectedSource) {
  expect_refused(nullptr);
  EXPECT_EQ(zv_triage_reload_insp_items(nullptr), -1);
  ASSERT_EQ(zv_triage_start(nullptr), 0);
  expect_refused(zv_triage_current());  // local only
  ZV_TriageQueue_destroy();

  opt_ = ZV_HisOption_newDBOption(nullptr, nullptr, ZV_HIS_DB_DEMO, nullptr, nullptr, nullptr);
  ASSERT_NE(opt_, nullptr);
  ZV_HISDB* his = ZV_HISDB_new(opt_);
  ASSERT_NE(his, nullptr);
  ZV_TriageQueue* q = ZV_TriageQueue_new(ZV_TRIAGEDB_LAYOUT_SHORT, his, nullptr);
  ASSERT_NE(q, nullptr);
  expect_refused(q);  // not connected between cycles
  // Made current at the end so that TearDown can destroy it.
  zv_triage_set_current(q);
}

TEST_F(HisLoaderRefusal, WebServiceSourceFailsEveryCallAndSaysSo) {
  opt_ = ZV_HisOption_newWSOption("127.0.0.1", 8080);
  ASSERT_NE(opt_, nullptr);
  ZV_HISDB* his = ZV_HISDB_new(opt_);
  ASSERT_NE(his, nullptr);
  ZV_TriageQueue* q = ZV_TriageQueue_new(ZV_TRIAGEDB_LAYOUT_FULL, his, nullptr);
  ASSERT_NE(q, nullptr);
  zv_triage_set_current(q);
  // The connect succeeds, so the failures below come from the kind of source and not from a lost
  // connection.
  ASSERT_EQ(his->connect(his), 0);
  for (auto fn :
       {_load_his_department, _load_his_type, _load_his_doctor, _load_insp_item, _load_insp_device,
        _load_his_patient, _load_his_inpatient, _load_insp_patient, _load_zv_dashboard})
    EXPECT_EQ(fn(q), -1);
  EXPECT_EQ(_load_his_nurse(q), 0);  // nurses come from a database only
  EXPECT_EQ(_load_insp_baseinfo(q), 0);
  const std::string text = log();
  // These are the words the loaders put into their messages, not table names throughout; the
  // search minds upper and lower case, as in zvINSP_patient.
  for (const char* word : {"department", "zv_type", "zv_doctor", "item", "zvinsp_device",
                           "zv_patient", "zv_inpatient", "zvINSP_patient", "zv_dashboard_data"})
    EXPECT_NE(
        text.find(std::string("Can not get ") + word + " info from HIS database using webservice!"),
        std::string::npos)
        << word;
  his->disconnect(his);
}

// ---------------------------------------------------------------------------
// Loads from a real HIS

enum class Backend { Demo, MySql, Odbc };

// One HIS to run the HisLoad tests against; the name becomes the last part of the test's name.
struct HisCase {
  const char* name;
  Backend backend;
};

// gtest finds this by argument lookup, so it has to stay in the namespace of HisCase. Without it a
// failure would show the parameter as raw bytes.
void PrintTo(const HisCase& c, std::ostream* os) { *os << c.name; }

// One set of statements serves both SQLite and MariaDB. The backquotes around condition are needed
// for MariaDB, where the word is reserved, and SQLite accepts them too.
const char* const kHisTables[] = {
    "create table zv_inpatient(code varchar(20), name varchar(20), abbr varchar(10), sex int, "
    "birthday datetime, checkin_date datetime, checkout_date datetime, zone_number int, "
    "room_number varchar(20), bed_number varchar(20), doctor varchar(20), care_level int, "
    "`condition` varchar(20), note varchar(50), last_modify datetime)",
    "create table zv_inpatient_ext(code varchar(20), v1 varchar(64), v2 varchar(64), v3 "
    "varchar(64), v4 varchar(64), v5 varchar(64), v6 varchar(64), v7 varchar(64), v8 "
    "varchar(64), v9 varchar(64), v10 varchar(64), v11 varchar(64), v12 varchar(64), v13 "
    "varchar(64), v14 varchar(64), v15 varchar(64), v16 varchar(64), v17 varchar(64), v18 "
    "varchar(64), v19 varchar(64), v20 varchar(64))",
    "create table zvinsp_item(code varchar(20), name varchar(64))",
    "create table zvinsp_device(code varchar(20), name varchar(20))",
    "create table zvinsp_patient(charge_code varchar(20), code varchar(20), name varchar(20), "
    "abbr varchar(10), item_code varchar(20), device_code varchar(20), last_modify datetime)",
    "create table zv_dashboard_area1(k1 varchar(16), v1 varchar(16), k2 varchar(16), v2 "
    "varchar(16), k3 varchar(16), v3 varchar(16))",
    "create table zv_dashboard_area2(title varchar(16), k1 varchar(16), v1 varchar(16), k2 "
    "varchar(16), v2 varchar(16))",
    "create table zv_dashboard_area3(title varchar(16), k1 varchar(16), v1 varchar(16), k2 "
    "varchar(16), v2 varchar(16))",
    "create table zv_dashboard_area4(title varchar(16), k1 varchar(16), v1 varchar(16), k2 "
    "varchar(16), v2 varchar(16))",
    "create table zv_dashboard_area5(title varchar(16), k1 varchar(16), v1 varchar(16), k2 "
    "varchar(16), v2 varchar(16), k3 varchar(16), v3 varchar(16), k4 varchar(16), v4 "
    "varchar(16))",
    "create table zv_dashboard_area6(title varchar(16), v1 varchar(16), v2 varchar(16), v3 "
    "varchar(16), v4 varchar(16))",
    "create table zv_dashboard_area7(title varchar(16), v1 varchar(16), v2 varchar(16), v3 "
    "varchar(16), v4 varchar(16))",
    "create table zv_dashboard_message(title varchar(16), message varchar(1024))",
};

// Fills the HIS through his_db_ and lets the loaders read it through the queue's own source,
// q_->his. The rows they store are then checked through q_->db.
class HisLoad : public LoaderHome, public ::testing::WithParamInterface<HisCase> {
 protected:
  void SetUp() override {
    LoaderHome::SetUp();
    // A failed ASSERT in the base SetUp leaves that function alone, so this one has to stop by
    // itself.
    if (HasFatalFailure()) return;
    zv_triage_reset_spacing();
    // The import table is set up before the queue and its local database are made. It is shared by
    // the process, so TearDown clears it again.
    ZV_HisUpdate_register_imports();
    std::string url;
    // These values hold for both server cases, as the ODBC case also talks to MariaDB and needs
    // MySQL statements. The demo case replaces them.
    int type = ZV_HIS_DB_MYSQL;
    int charset = SS_DB_CHARSET_GBK;
    switch (GetParam().backend) {
      case Backend::Demo:
        // No option function makes the folder here, because the option is put together by hand
        // below.
        ASSERT_EQ(rx::make_dirs(path("talkmesh/database")), 0);
        url = "sqlite://" + path("talkmesh/database/" ZV_HIS_DEMO_FILE);
        type = ZV_HIS_DB_DEMO;
        charset = SS_DB_CHARSET_DEFAULT;
        break;
      case Backend::MySql:
      case Backend::Odbc:
        // Fills url and scratch_; the last argument chooses between ODBC and the MySQL back end.
        RX_SCRATCH_GBK_URL(url, scratch_, GetParam().backend == Backend::Odbc);
        break;
    }
    his_db_ = ss_db_new_with_charset(url.c_str(), charset);
    ASSERT_NE(his_db_, nullptr) << url;
    opt_ = ZV_HisOption_new();
    ASSERT_NE(opt_, nullptr);
    // calloc leaves the fields that are not set here at zero. The block and the copied url pass to
    // opt_, and the fixture releases nothing but opt_.
    auto* p = static_cast<ZV_HisDBParam*>(std::calloc(1, sizeof(ZV_HisDBParam)));
    p->type = type;
    p->url = strdup(url.c_str());
    opt_->source_kind = ZV_HIS_SOURCE_DB;
    opt_->source_param = p;
    opt_->charset = charset;
    opt_->outpatient = opt_->inpatient = opt_->inspection = 1;
    ZV_HISDB* his = ZV_HISDB_new(opt_);
    ASSERT_NE(his, nullptr) << log();
    q_ = ZV_TriageQueue_new(ZV_TRIAGEDB_LAYOUT_SHORT, his, nullptr);
    ASSERT_NE(q_, nullptr);
    // Connected by hand, since no update thread does it for a queue that is not current. A loader
    // called without a connection returns -1.
    ASSERT_EQ(his->connect(his), 0) << log();
  }
  void TearDown() override {
    // SetUp may have stopped before the queue existed.
    if (q_) {
      q_->his->disconnect(q_->his);
      // Destroying works on the current queue, so q_ becomes current just for its end.
      zv_triage_set_current(q_);
      ZV_TriageQueue_destroy();
    }
    // The queue's source was built from the option, so the option outlives it. In the same way the
    // connection is closed before the scratch database goes.
    ZV_HisOption_free(opt_);
    ss_db_free(his_db_);
    scratch_.reset();
    ZV_TriageDB_set_modules(nullptr);
    zv_triage_reset_spacing();
    ss_log_close();
    TempHome::TearDown();
  }

  // Not part of SetUp, because one test needs a HIS without tables. The wrapper stops at the first
  // statement that fails; a plain call would carry on, as an ASSERT leaves his() alone.
  void create_his() {
    for (const char* sql : rx::test::kHisOutpatientTables) ASSERT_NO_FATAL_FAILURE(his(sql));
    for (const char* sql : kHisTables) ASSERT_NO_FATAL_FAILURE(his(sql));
  }
  void his(const std::string& sql, std::vector<ss_db_param> params = {}) {
    ASSERT_GE(ss_db_execute(his_db_, sql.c_str(), params.data(), static_cast<int>(params.size())),
              0)
        << sql << ": " << ss_db_error(his_db_);
  }
  // Inserts one row of texts (nullptr: NULL) into a HIS table.
  void his_row(const std::string& table, const std::vector<const char*>& values) {
    std::string marks;
    std::vector<ss_db_param> params;
    // Builds one mark for each value, so three values give ?,?,? and quotes in the texts need no
    // escaping. Numbers and times are bound as text too and left to the database to convert.
    for (const char* v : values) {
      marks += marks.empty() ? "?" : ",?";
      params.push_back(ss_db_text(v));
    }
    his("insert into " + table + " values(" + marks + ")", params);
  }
  // Department, type and doctor stay the same for each patient, so tests differ in sn, name, time
  // and ticket number alone.
  void outpatient(const char* sn, const char* name, const char* time, const char* ticket = "1") {
    his_row("zv_patient", {sn, "C", "SS", name, "D1", "专家号", "d1", time, ticket, "1", "0", ""});
  }
  // Reads through the queue's own local connection; a NULL comes back as the text NULL.
  Rows local(const std::string& sql) {
    SS_DB_RESULT* r = nullptr;
    EXPECT_GE(q_->db->query(q_->db, sql.c_str(), &r), 0) << sql;
    return rows_of(r);
  }
  // Returns what follows the last "SQL word =" up to the end of its line, or an empty text if no
  // such line was logged. Searching from the end matters because the log also holds the statements
  // of earlier loads. The marks appear there with their values filled in.
  std::string last_statement(const std::string& word) {
    const std::string text = log();
    const std::string key = "SQL " + word + " =";
    size_t at = text.rfind(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return text.substr(at, text.find('\n', at) - at);
  }
  bool server_side() const { return GetParam().backend != Backend::Demo; }

  rx::test::FakeClock clock_{2026, 3, 3, 12, 0, 0};
  // Stays empty for the demo file, which lies in the temporary home.
  std::optional<rx::test::ScratchDatabase> scratch_;
  ss_db* his_db_ = nullptr;
  ZV_HisOption* opt_ = nullptr;
  ZV_TriageQueue* q_ = nullptr;
};

TEST_P(HisLoad, BaseLoadersStoreTrimmedTextsAndCountEveryHisRow) {
  ASSERT_NO_FATAL_FAILURE(create_his());
  his_row("zv_department", {"D1", "  内科 "});
  his_row("zv_department", {"D2", "儿'科"});
  his_row("zv_department", {"D3", ""});     // no name: left out
  his_row("zv_department", {" ", "外科"});  // no code: left out
  // The count is of rows read, 4, although D3 and the row without a code are not stored.
  EXPECT_EQ(_load_his_department(q_), 4);
  EXPECT_EQ(local("select code,name from zv_department order by code;"),
            (Rows{{"D1", "内科"}, {"D2", "儿'科"}}));
  his("update zv_department set name=? where code='D1'", {ss_db_text("心内科")});
  // A renamed department gives 4 again: base loads count what they read, while patient loads count
  // new or changed rows.
  EXPECT_EQ(_load_his_department(q_), 4);
  EXPECT_EQ(local("select code,name from zv_department order by code;"),
            (Rows{{"D1", "心内科"}, {"D2", "儿'科"}}));

  his_row("zv_type", {"专家号", "D1", "T1"});
  his_row("zv_type", {" 普通号", nullptr, "T2"});
  EXPECT_EQ(_load_his_type(q_), 2);
  // 普通号 comes before 专家号 in the order of GBK bytes; in UTF-8 it would be the other way round. The
  // type code is NULL because variant 0 selects a literal null for it.
  EXPECT_EQ(local("select name,department_code,code from zv_type order by name;"),
            (Rows{{"普通号", "NULL", "NULL"}, {"专家号", "D1", "NULL"}}));
  // Changed on the live option: the loader looks at the variant on each load, so the next one
  // already reads the codes.
  opt_->his_variant = 1;
  EXPECT_EQ(_load_his_type(q_), 2);
  EXPECT_EQ(local("select name,department_code,code from zv_type order by name;"),
            (Rows{{"普通号", "NULL", "T2"}, {"专家号", "D1", "T1"}}));

  his_row("zv_doctor", {"d1", "王医生", "主任", "男", "D1"});
  his_row("zv_nurse", {"n1", " 欧'阳 ", "护士长", "", "D2"});
  opt_->his_variant = 0;
  EXPECT_EQ(_load_his_doctor(q_), 1);
  EXPECT_EQ(_load_his_nurse(q_), 1);
  EXPECT_EQ(local("select code,name,title,sex,department_code from zv_doctor;"),
            (Rows{{"d1", "王医生", "主任", "男", "D1"}}));
  // The blanks around the nurse's name are gone, the quote is kept, and the empty sex has become
  // NULL.
  EXPECT_EQ(local("select code,name,title,sex,department_code from zv_nurse;"),
            (Rows{{"n1", "欧'阳", "护士长", "NULL", "D2"}}));
  // A HIS without titles and sexes clears them.
  opt_->his_variant = 2;
  EXPECT_EQ(_load_his_doctor(q_), 1);
  EXPECT_EQ(local("select code,name,title,sex from zv_doctor;"),
            (Rows{{"d1", "王医生", "NULL", "NULL"}}));
  if (server_side()) {  // the server holds the names as characters
    std::string out;
    // Asks the server directly, past the connections under test, so a wrong charset on them can't
    // cancel itself out between writing and reading.
    ASSERT_TRUE(rx::test::mariadb_run(*rx::test::mariadb_from_env(),
                                      "select name from zv_department order by code", &out,
                                      scratch_->name()));
    // Ordered by code, the row with the blank code comes first, and the empty line at the end is
    // the empty name of D3. The expected text is UTF-8, as the client prints it.
    EXPECT_EQ(out, reinterpret_cast<const char*>(u8"外科\n心内科\n儿'科\n\n"));
  }
}

TEST_P(HisLoad, InspectionBaseLoadStoresItemsAndDevicesInOneTransaction) {
  ASSERT_NO_FATAL_FAILURE(create_his());
  his_row("zvinsp_item", {"I1", "血常规"});
  his_row("zvinsp_item", {"I2", " 尿'常规"});
  his_row("zvinsp_device", {"E1", "采血台"});
  // Two items and one device.
  EXPECT_EQ(_load_insp_baseinfo(q_), 3);
  // A newly loaded item starts out inactive.
  EXPECT_EQ(local("select code,name,is_actived from zvinsp_item order by code;"),
            (Rows{{"I1", "血常规", "0"}, {"I2", "尿'常规", "0"}}));
  EXPECT_EQ(local("select code,name,user_name,password from zvinsp_device;"),
            (Rows{{"E1", "采血台", "E1", "3591"}}));
  // Commit returns -1 when no transaction is open, which shows that the load has closed its own.
  EXPECT_EQ(q_->db->commit(q_->db), -1);  // nothing left open
  EXPECT_EQ(_load_insp_item(q_), 2);
  EXPECT_EQ(_load_insp_device(q_), 1);
}

TEST_P(HisLoad, OutpatientLoadReadsFromTheLastQueryTimeAndCountsNewOrChangedRows) {
  ASSERT_NO_FATAL_FAILURE(create_his());
  // One second before the day starts, while S9 below lies one second after the clock; both fall
  // outside the range of the first load.
  outpatient("S0", "昨天", "2026-03-02 23:59:59");
  outpatient("S1", "张三", "2026-03-03 08:00:00");
  outpatient("S2", "  欧'阳锋 ", "2026-03-03 09:30:00", "");
  outpatient("S9", "未来", "2026-03-03 12:00:01");
  EXPECT_EQ(_load_his_patient(q_), 2);
  EXPECT_EQ(local("select sn,name,register_time,ticket_number,ticket_order,state,type_code from "
                  "zv_patient order by sn;"),
            (Rows{{"S1", "张三", "2026-03-03 08:00:00", "1", "1", "0", "NULL"},
                  {"S2", "欧'阳锋", "2026-03-03 09:30:00", "NULL", "1", "0", "NULL"}}));
  // The first range runs from the start of the clock's day up to the clock.
  const std::string first = last_statement("zv_patient");
  EXPECT_NE(first.find("'2026-03-03 00:00:00'"), std::string::npos) << first;
  EXPECT_NE(first.find("'2026-03-03 12:00:00'"), std::string::npos) << first;
  // The next range starts at the newest stored register_time, not at noon, so a row that reaches
  // the HIS late with a time in between is still found.
  EXPECT_STREQ(q_->last_query_time, "2026-03-03 09:30:00");
  EXPECT_EQ(read_file(path("talkmesh/temp/" ZV_TRIAGE_LAST_QUERY_FILE)), "2026-03-03 09:30:00");

  // The newest row is read again and found unchanged.
  EXPECT_EQ(_load_his_patient(q_), 0);
  EXPECT_NE(last_statement("zv_patient").find("'2026-03-03 09:30:00'"), std::string::npos);
  // S2 lies exactly on the lower bound, which is inclusive, so its change is noticed. Together
  // with the new S3 that makes 2.
  his("update zv_patient set ticket_number='5' where sn='S2'");
  outpatient("S3", "李四", "2026-03-03 11:00:00");
  EXPECT_EQ(_load_his_patient(q_), 2);
  EXPECT_EQ(local("select sn,ticket_number from zv_patient where sn in ('S2','S3') order by sn;"),
            (Rows{{"S2", "5"}, {"S3", "1"}}));
  // Moves the upper bound to 12:00:05, which brings in S9 from 12:00:01. S3, on the lower bound,
  // is read again without being counted.
  clock_.advance(std::chrono::seconds(5));
  EXPECT_EQ(_load_his_patient(q_), 1);
  // Equal counts show that rows read more than once were stored once.
  EXPECT_EQ(local("select count(*),count(distinct sn) from zv_patient;"), (Rows{{"4", "4"}}));
}

TEST_P(HisLoad, RowLimitSpreadsTheRowsOverLoadsWithoutLosingTiesOrDoublingRows) {
  ASSERT_NO_FATAL_FAILURE(create_his());
  // Three rows share 08:04:00, and the limit of five cuts through them: four earlier rows and one
  // of the three fill the first load.
  const char* times[] = {"08:00:00", "08:01:00", "08:02:00", "08:03:00",
                         "08:04:00", "08:04:00", "08:04:00", "08:05:00"};
  for (size_t i = 0; i < std::size(times); ++i)
    outpatient(("S" + std::to_string(i)).c_str(), "病人",
               (std::string("2026-03-03 ") + times[i]).c_str());
  opt_->max_records = 5;
  // The demo database's statement carries no limit of its own, so the connection has to cap the
  // rows.
  ZV_HISDB_db(q_->his)->conf->max_rows = 5;  // the demo file's limit
  EXPECT_EQ(_load_his_patient(q_), 5);
  EXPECT_STREQ(q_->last_query_time, "2026-03-03 08:04:00");
  // Reading starts again at 08:04:00 and finds four rows. One of them is already stored, which
  // leaves the two other ties and the row of 08:05:00.
  EXPECT_EQ(_load_his_patient(q_), 3);
  EXPECT_EQ(local("select count(*),count(distinct sn) from zv_patient;"), (Rows{{"8", "8"}}));
  EXPECT_EQ(_load_his_patient(q_), 0);
}

TEST_P(HisLoad, InpatientLoadAddsTheExtraValuesAndLeavesCheckedOutPatientsOut) {
  ASSERT_NO_FATAL_FAILURE(create_his());
  his_row("zv_inpatient",
          {"Z1", "张三", nullptr, "1", "1970-01-02 00:00:00", "2026-03-01 09:00:00", nullptr, "3",
           "301", "12", "王医生", "2", "稳定", "无", "2026-03-03 09:00:00"});
  his_row("zv_inpatient", {"Z2", "出院", "cy", "0", "1980-05-06 00:00:00", "2026-02-01 09:00:00",
                           "2026-03-03 08:00:00", "3", "302", "1", "李医生", "1", nullptr, nullptr,
                           "2026-03-03 08:00:00"});
  his_row("zv_inpatient",
          {"Z3", "李'四", "LS", "0", "1990-05-06 00:00:00", "2026-03-02 10:00:00", nullptr, "4",
           "401", "2", "李医生", "1", nullptr, nullptr, "2026-03-03 10:00:00"});
  // The table has a code and twenty values, so the row is padded with NULL to 21 columns.
  std::vector<const char*> ext{"Z1", "甲", " 乙'"};
  ext.resize(21, nullptr);
  his_row("zv_inpatient_ext", ext);
  // Z2 has a checkout date and is held back by the statement's own condition.
  EXPECT_EQ(_load_his_inpatient(q_), 2);
  // Z1 has no abbr in the HIS and gets zs from its name, while the given LS of Z3 is kept. Z3 has
  // no row in the extra table, yet it is loaded, with NULL in the extra values.
  EXPECT_EQ(
      local("select code,name,abbr,sex,birthday,checkin_date,zone_number,room_number,"
            "doctor,care_level,condition,note,last_modify,v1,v2,v3,v20 from zv_inpatient "
            "order by code;"),
      (Rows{
          {"Z1", "张三", "zs", "1", "1970-01-02 00:00:00", "2026-03-01 09:00:00", "3", "301",
           "王医生", "2", "稳定", "无", "2026-03-03 09:00:00", "甲", "乙'", "NULL", "NULL"},
          {"Z3", "李'四", "LS", "0", "1990-05-06 00:00:00", "2026-03-02 10:00:00", "4", "401",
           "李医生", "1", "NULL", "NULL", "2026-03-03 10:00:00", "NULL", "NULL", "NULL", "NULL"}}));
  // Inpatients have a time of their own, taken from last_modify, so this load does not move the
  // outpatients' range.
  EXPECT_STREQ(q_->inpatient_last_query_time, "2026-03-03 10:00:00");
  EXPECT_EQ(_load_his_inpatient(q_), 0);
}

// The active items are marked in the local table, gathered into q_->insp_items by the reload, and
// turned into the item condition of the next load. A change of is_actived therefore needs a reload
// before a load.
TEST_P(HisLoad, InspectionPatientLoadAsksOnlyForTheActiveItems) {
  ASSERT_NO_FATAL_FAILURE(create_his());
  his_row("zvinsp_item", {"I1", "血常规"});
  his_row("zvinsp_item", {"I2", "尿常规"});
  // The quote in the code has to survive both the joined list and the HIS query.
  his_row("zvinsp_item", {"I'3", "便常规"});
  his_row("zvinsp_device", {"E1", "采血台"});
  ASSERT_EQ(_load_insp_baseinfo(q_), 4);
  his_row("zvinsp_patient", {"CH1", "C1", "张三", nullptr, "I1", "E1", "2026-03-03 08:00:00"});
  his_row("zvinsp_patient", {"CH3", "C3", "欧'阳", "oy", "I'3", "", "2026-03-03 08:10:00"});
  // Item I9 is not in the item table; device E9 in the next row is not in the device table.
  his_row("zvinsp_patient", {"CH4", "C4", "未知", nullptr, "I9", "E1", "2026-03-03 08:20:00"});
  his_row("zvinsp_patient", {"CH2", "C2", "李四", nullptr, "I2", "E9", "2026-03-03 08:30:00"});

  ASSERT_EQ(q_->db->execute(q_->db, "update zvinsp_item set is_actived=1 where code<>'I2';"), 2);
  EXPECT_EQ(zv_triage_reload_insp_items(q_), 2);
  // Codes are joined in order, and the quote sorts before the digit 1.
  EXPECT_STREQ(q_->insp_items, "I'3,I1");
  EXPECT_EQ(_load_insp_patient(q_), 2);
  EXPECT_NE(last_statement("zvINSP_patient").find("item_code in ( 'I''3','I1' ) AND"),
            std::string::npos)
      << last_statement("zvINSP_patient");
  // The local ids follow the order in which the items were loaded, by code: I'3 has 1 and I1 has
  // 2. The empty device code of CH3 becomes NULL.
  EXPECT_EQ(local("select charge_code,name,abbr,item_id,device_id,last_modify from "
                  "zvinsp_patient order by charge_code;"),
            (Rows{{"CH1", "张三", "zs", "2", "1", "2026-03-03 08:00:00"},
                  {"CH3", "欧'阳", "oy", "1", "NULL", "2026-03-03 08:10:00"}}));
  // The time comes from the rows asked for, so CH2 at 08:30 does not move it and can still be
  // loaded later.
  EXPECT_STREQ(q_->insp_last_query_time, "2026-03-03 08:10:00");

  // The comparison yields 1 for I2 and 0 for the others, so one statement switches the active item
  // and touches three rows.
  ASSERT_EQ(q_->db->execute(q_->db, "update zvinsp_item set is_actived=(code='I2');"), 3);
  EXPECT_EQ(zv_triage_reload_insp_items(q_), 1);
  // CH2 is stored although its device E9 is unknown.
  EXPECT_EQ(_load_insp_patient(q_), 1);
  EXPECT_NE(last_statement("zvINSP_patient").find("item_code='I2' AND"), std::string::npos);
  // Without active items every item is asked for; the unknown one is left
  // out and the stored ones are not counted again.
  ASSERT_EQ(q_->db->execute(q_->db, "update zvinsp_item set is_actived=0;"), 3);
  EXPECT_EQ(zv_triage_reload_insp_items(q_), 0);
  EXPECT_EQ(q_->insp_items, nullptr);
  EXPECT_EQ(_load_insp_patient(q_), 0);
  // CH1, CH2 and CH3; CH4 with its unknown item is not among them.
  EXPECT_EQ(local("select count(*) from zvinsp_patient;"), (Rows{{"3"}}));
}

TEST_P(HisLoad, DashboardLoadStoresTheAreasAndMessagesThatChanged) {
  ASSERT_NO_FATAL_FAILURE(create_his());
  // One area that can't be read must not stop the others: the load logs it and goes on.
  his("drop table zv_dashboard_area3");
  his_row("zv_dashboard_area1", {"候诊", "12", "就诊", "3", "过号", "1"});
  his_row("zv_dashboard_area2", {"内科", "医生", "5", "护士", "7"});
  his_row("zv_dashboard_area5", {"检验", "a", "1", "b", "2", "c", "3", "d", "4"});
  his_row("zv_dashboard_area6", {"天气", "晴", "12'C", nullptr, "北风"});
  his_row("zv_dashboard_message", {"通知", "今天'休息"});
  his_row("zv_dashboard_message", {"提示", "请排队"});
  // Four areas with a row, 1, 2, 5 and 6, and two messages. Areas 4 and 7 are empty and count
  // nothing.
  EXPECT_EQ(_load_zv_dashboard(q_), 6);
  EXPECT_NE(log().find("Can not get zv_dashboard_area3 info from HIS database using db "
                       "connection!"),
            std::string::npos);
  // Area 6 has no keys, so its k columns are NULL. The NULL in its third value stays in place and
  // does not shift 北风 forward.
  EXPECT_EQ(local("select area,title,k1,v1,k2,v2,k3,v3,k4,v4 from zv_dashboard_data order by "
                  "area;"),
            (Rows{{"1", "NULL", "候诊", "12", "就诊", "3", "过号", "1", "NULL", "NULL"},
                  {"2", "内科", "医生", "5", "护士", "7", "NULL", "NULL", "NULL", "NULL"},
                  {"5", "检验", "a", "1", "b", "2", "c", "3", "d", "4"},
                  {"6", "天气", "NULL", "晴", "NULL", "12'C", "NULL", "NULL", "NULL", "北风"}}));
  EXPECT_EQ(local("select title,message from zv_dashboard_message order by title;"),
            (Rows{{"提示", "请排队"}, {"通知", "今天'休息"}}));
  EXPECT_EQ(_load_zv_dashboard(q_), 0);
  his("update zv_dashboard_message set message=? where message=?",
      {ss_db_text("明天上班"), ss_db_text("今天'休息")});
  EXPECT_EQ(_load_zv_dashboard(q_), 1);
  EXPECT_EQ(q_->db->commit(q_->db), -1);
}

// create_his is left out, so each query fails for want of its table although the connection is up.
TEST_P(HisLoad, FailedHisQueriesAreLoggedWithTheirTableWords) {
  for (auto fn : {_load_his_department, _load_his_type, _load_his_doctor, _load_his_nurse,
                  _load_insp_item, _load_insp_device, _load_his_patient, _load_his_inpatient,
                  _load_insp_patient, _load_zv_dashboard})
    EXPECT_EQ(fn(q_), -1);
  EXPECT_EQ(_load_insp_baseinfo(q_), 0);
  const std::string text = log();
  // Areas 1 and 7 both appear, which shows that the dashboard load goes on after a failed area. It
  // returns -1 here because nothing could be read.
  for (const char* word : {"department", "zv_type", "zv_doctor", "zv_nurse", "item",
                           "zvinsp_device", "zv_patient", "zv_inpatient", "zvINSP_patient",
                           "zv_dashboard_area1", "zv_dashboard_area7", "zv_dashboard_message"})
    EXPECT_NE(text.find(std::string("Can not get ") + word +
                        " info from HIS database using db connection!"),
              std::string::npos)
        << word;
  EXPECT_EQ(q_->db->commit(q_->db), -1);
  // Still the start of the day, as no row has moved it.
  EXPECT_STREQ(q_->last_query_time, "2026-03-03 00:00:00");
}

TEST_P(HisLoad, FailedLocalCommitKeepsTheLastQueryTimeSoTheRowsComeAgain) {
  ASSERT_NO_FATAL_FAILURE(create_his());
  outpatient("S1", "张三", "2026-03-03 08:00:00");
  outpatient("S2", "李四", "2026-03-03 09:00:00");
  // With no waiting time the blocked commit fails at once instead of waiting for the reader.
  ASSERT_GE(q_->db->execute(q_->db, "PRAGMA busy_timeout = 0;"), 0);
  // Another reader of the local file keeps the commit from its lock (a
  // reader holds off a commit only with the rollback journal).
  ASSERT_GE(q_->db->execute(q_->db, "PRAGMA journal_mode = DELETE;"), 0);
  ss_db* reader = ss_db_new_with_charset(
      ("sqlite://" + path("talkmesh/database/" ZV_TRIAGEDB_FILE_NAME)).c_str(), 0);
  ASSERT_NE(reader, nullptr);
  // A plain begin takes no lock yet. The select below takes the shared lock, and the open
  // transaction keeps it after the result is freed.
  ASSERT_GE(ss_db_execute(reader, "begin", nullptr, 0), 0);
  SS_DB_RESULT* r = nullptr;
  ASSERT_GE(ss_db_query(reader, "select count(*) from zv_patient", nullptr, 0, &r), 0);
  ss_db_result_free(r);
  // Both rows were imported, but nothing counts as loaded until the commit succeeds.
  EXPECT_EQ(_load_his_patient(q_), 0);
  EXPECT_NE(log().find("Can not commit the zv_patient import"), std::string::npos);
  // Had the time moved to 09:00:00, the next range would begin there and S1 from 08:00:00 would be
  // lost.
  EXPECT_STREQ(q_->last_query_time, "2026-03-03 00:00:00");
  ASSERT_GE(ss_db_execute(reader, "commit", nullptr, 0), 0);
  ss_db_free(reader);
  // The import was rolled back as a whole, so the next load finds both rows new.
  EXPECT_EQ(local("select count(*) from zv_patient;"), (Rows{{"0"}}));
  EXPECT_EQ(_load_his_patient(q_), 2);
  EXPECT_STREQ(q_->last_query_time, "2026-03-03 09:00:00");
}

// An import in the local database's table: records what it is handed and,
// for the stop test, clears the queue's running flag after some rows.
struct Seen {
  // For each row the layout, the value count and the update flag, followed by the values, with
  // NULL written for a null pointer.
  std::vector<std::vector<std::string>> rows;
  // The real import that each row is passed on to; it has to be set before a load runs.
  ZV_TriageDB_import_fn next = nullptr;
  // Null for plain recording. A global holds all this because an import is a bare function pointer
  // with no room for context.
  ZV_TriageQueue* stop_after_two = nullptr;
} g_seen;

int seeing_import(int layout, ZV_TriageDB* db, const char* const* values, int count, int update) {
  std::vector<std::string> row{std::to_string(layout), std::to_string(count),
                               std::to_string(update)};
  for (int i = 0; i < count; ++i) row.push_back(values[i] ? values[i] : "NULL");
  g_seen.rows.push_back(row);
  // Cleared while the second row is being handed over, which is then still stored, so the load has
  // to notice the flag before the third. The store is atomic because the flag is shared with the
  // update thread.
  if (g_seen.stop_after_two && g_seen.rows.size() == 2)
    __atomic_store_n(&g_seen.stop_after_two->running, 0, __ATOMIC_RELEASE);
  return g_seen.next(layout, db, values, count, update);
}

TEST_P(HisLoad, LoadersHandTrimmedRowsToTheDatabasesImportTable) {
  ASSERT_NO_FATAL_FAILURE(create_his());
  his_row("zv_department", {" D1 ", "\t内科  "});
  his_row("zv_department", {"D2", "   "});
  g_seen = {};
  g_seen.next = _import_zv_department;
  // Replaces the entry in this queue's database alone; the shared module table stays as it is.
  q_->db->imports.import_zv_department = seeing_import;
  EXPECT_EQ(_load_his_department(q_), 2);
  ASSERT_EQ(g_seen.rows.size(), 2u);
  // Layout 0, two values, update 1, then the trimmed code and name.
  EXPECT_EQ(g_seen.rows[0], (std::vector<std::string>{"0", "2", "1", "D1", "内科"}));
  // A name of blanks reaches the import as null. The row is still handed over, so leaving it out,
  // as the next check shows, is the import's decision.
  EXPECT_EQ(g_seen.rows[1], (std::vector<std::string>{"0", "2", "1", "D2", "NULL"}));
  EXPECT_EQ(local("select code,name from zv_department;"), (Rows{{"D1", "内科"}}));
}

TEST_P(HisLoad, StoppingQueueEndsTheLoadAndKeepsWhatWasStored) {
  ASSERT_NO_FATAL_FAILURE(create_his());
  outpatient("S1", "张三", "2026-03-03 08:00:00");
  outpatient("S2", "李四", "2026-03-03 09:00:00");
  outpatient("S3", "王五", "2026-03-03 10:00:00");
  g_seen = {};
  g_seen.next = _import_zv_patient;
  g_seen.stop_after_two = q_;
  q_->db->imports.import_zv_patient = seeing_import;
  // A stopped load reports 0 even though two rows were stored; the row count and the time below
  // show what was kept.
  EXPECT_EQ(_load_his_patient(q_), 0);
  EXPECT_EQ(g_seen.rows.size(), 2u);
  EXPECT_EQ(local("select sn from zv_patient order by sn;"), (Rows{{"S1"}, {"S2"}}));
  // The time moves to S2, the last row stored, so S3 would come with the next load.
  EXPECT_STREQ(q_->last_query_time, "2026-03-03 09:00:00");
  EXPECT_EQ(q_->db->commit(q_->db), -1);
  EXPECT_EQ(_load_his_patient(q_), 0);  // a stopped queue loads nothing
  EXPECT_EQ(g_seen.rows.size(), 2u);
  // Running again for the queue's own stop.
  __atomic_store_n(&q_->running, 1, __ATOMIC_RELEASE);
  // Drops the pointer to q_ before TearDown destroys the queue.
  g_seen = {};
}

// Fails the rows whose sn is "BAD".
int failing_import(int layout, ZV_TriageDB* db, const char* const* values, int count,
                   int update) {
  // Other rows go on to the real import, so one bad row sits among good ones.
  if (count > 0 && values[0] && std::string(values[0]) == "BAD") return ZV_HIS_IMPORT_FAILED;
  return _import_zv_patient(layout, db, values, count, update);
}

TEST_P(HisLoad, LastQueryTimeMovesOnlyPastRowsThatWereStored) {
  ASSERT_NO_FATAL_FAILURE(create_his());
  outpatient("S1", "张三", "2026-03-03 08:00:00");
  outpatient("BAD", "李四", "2026-03-03 09:00:00");
  outpatient("S3", "王五", "2026-03-03 10:00:00");
  q_->db->imports.import_zv_patient = failing_import;
  EXPECT_EQ(_load_his_patient(q_), 2);  // the rows after it are stored as well
  // S3 from 10:00:00 is stored, but the time stops at S1, the last row before the failure.
  // Otherwise BAD from 09:00:00 would fall out of the next range.
  EXPECT_STREQ(q_->last_query_time, "2026-03-03 08:00:00");
  EXPECT_NE(log().find("A zv_patient row was not stored"), std::string::npos);
  // Once it can be stored, the next load reads it again and moves on.
  q_->db->imports.import_zv_patient = _import_zv_patient;
  // The three rows are read again from 08:00:00; S1 and S3 are unchanged, so just BAD counts.
  EXPECT_EQ(_load_his_patient(q_), 1);
  EXPECT_STREQ(q_->last_query_time, "2026-03-03 10:00:00");
  EXPECT_EQ(local("select sn from zv_patient order by sn;"), (Rows{{"BAD"}, {"S1"}, {"S3"}}));
}

TEST_P(HisLoad, BaseLoadReadsTheHisWithoutTheLocalLockAndStoresInOneStep) {
  ASSERT_NO_FATAL_FAILURE(create_his());
  his_row("zv_department", {"D1", "内科"});
  his_row("zv_doctor", {"d1", "王医生", "主任", "男", "D1"});
  // Registration writes to the shared loader table. The test copies the filled table for its batch
  // functions and puts the former one back at once.
  const ZV_TriageLoaders before = zv_triage_get_loaders();
  zv_his_register_loaders();
  const ZV_TriageLoaders l = zv_triage_get_loaders();
  zv_triage_set_loaders(&before);
  ASSERT_NE(l.base_batch_begin, nullptr);
  // Another thread holds the local database while the HIS is read.
  std::mutex m;
  std::condition_variable cv;
  bool held = false, release = false;
  // The holder keeps the local database locked from before the first load until release is set,
  // and release is set after the loads. A load that wanted the lock would therefore hang the test
  // rather than fail it.
  std::thread holder([&] {
    q_->db->lock(q_->db);
    {
      std::unique_lock<std::mutex> lock(m);
      held = true;
      cv.notify_all();
      // The condition also covers wakeups without a notify.
      cv.wait(lock, [&] { return release; });
    }
    q_->db->unlock(q_->db);
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return held; });
  }
  // From here on the base loaders keep the rows they read instead of storing them, until
  // base_batch_store.
  l.base_batch_begin();
  EXPECT_EQ(_load_his_department(q_), 1);  // would wait for the lock if it stored now
  EXPECT_EQ(_load_his_doctor(q_), 1);
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  // After the join the lock is free again, so the check below can read the local database.
  holder.join();
  // Both loads have already returned their counts, yet nothing is in the table before the store.
  EXPECT_EQ(local("select count(*) from zv_department;"), (Rows{{"0"}}));
  // The caller holds the lock across the whole store, so departments and doctors go in without
  // another thread's work in between.
  q_->db->lock(q_->db);
  l.base_batch_store(q_);
  q_->db->unlock(q_->db);
  EXPECT_EQ(local("select code,name from zv_department;"), (Rows{{"D1", "内科"}}));
  EXPECT_EQ(local("select code,name from zv_doctor;"), (Rows{{"d1", "王医生"}}));
}

const HisCase kHisCases[] = {
    {"DemoSqlite", Backend::Demo},
    {"MySql", Backend::MySql},
    {"OdbcMariaDb", Backend::Odbc},
};

// gtest builds the test names from these, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(His, HisLoad, ::testing::ValuesIn(kHisCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
