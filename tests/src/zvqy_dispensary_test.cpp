// The dispensary import: HIS statements by database type, the merge rules of
// the local tables, and whole loads from the demo SQLite HIS and from
// MariaDB (MySQL back end and ODBC).
#include "zvqy_dispensary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZV_TriageDB.h"
#include "ss_db.h"
#include "ss_log.h"
#include "support/debug_log.h"
#include "support/fake_clock.h"
#include "support/mariadb.h"
#include "support/odbc.h"
#include "support/his_test_util.h"
#include "support/temp_home.h"

namespace {

using rx::test::Rows;
using rx::test::rows_of;
using rx::test::take;

using Local = std::unique_ptr<ZV_TriageDB, decltype(&ZV_TriageDB_free)>;

Rows query(ZV_TriageDB* db, const std::string& sql, std::vector<ss_db_param> params = {}) {
  SS_DB_RESULT* r = nullptr;
  EXPECT_GE(db->query_params(db, sql.c_str(), params.data(), static_cast<int>(params.size()), &r),
            0)
      << sql;
  return rows_of(r);
}

// ---------------------------------------------------------------------------
// Statements

struct StatementCase {
  int type, mode, kind, max_rows;
  const char* sql;
};

const char kCols[] =
    " code,name,sequence,dispensary_name,register_time,ticket_no,window_no,state from ";

TEST(ZvqyStatements, PatientStatementFollowsTheHisDatabaseType) {
  const std::string cols = kCols;
  const StatementCase cases[] = {
      {0, 1, 0, 3000, "select top 3000 "}, {1, 1, 0, 3000, "select "}, {2, 1, 0, 3000, "select "},
      {3, 1, 0, 3000, "select "},          {3, 1, 1, 3000, "select "}, {3, 1, 2, 3000, "select "},
      {4, 1, 0, 3000, "select "},
  };
  const char* conditions[] = {
      "zvqy_patient where register_time BETWEEN convert(datetime,?) AND convert(datetime,?) "
      "order by register_time ;",
      "zvqy_patient where register_time >= ? AND  register_time <= ? order by register_time ",
      "zvqy_patient where UNIX_TIMESTAMP(register_time) BETWEEN UNIX_TIMESTAMP(?) AND "
      "UNIX_TIMESTAMP(?) order by register_time LIMIT 3000;",
      "zvqy_patient where register_time BETWEEN TO_DATE(?, 'yyyy-MM-dd hh24:mi:ss') AND "
      "TO_DATE(?, 'yyyy-MM-dd hh24:mi:ss') order by register_time ",
      "zvqy_patient where register_time BETWEEN TO_DATE(?, 'yyyyMMddhh24:mi:ss') AND "
      "TO_DATE(?, 'yyyyMMddhh24:mi:ss') order by register_time ",
      "zvqy_patient where register_time BETWEEN TO_DATE(?, 'yyyyMMddhh24miss') AND "
      "TO_DATE(?, 'yyyyMMddhh24miss') order by register_time ",
      "zvqy_patient where register_time >= ? AND  register_time <= ? order by register_time ;",
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const StatementCase& c = cases[i];
    EXPECT_EQ(take(zvqy_patient_sql(c.type, c.mode, c.kind, c.max_rows)),
              std::string(c.sql) + cols + conditions[i])
        << "type " << c.type << " kind " << c.kind;
  }
}

TEST(ZvqyStatements, NextPageGoesOnAfterTheLastRowInTheSameTimeForm) {
  struct {
    int type, kind;
    const char* after;
    const char* end;
  } const cases[] = {
      {0, 0, "AND (register_time > convert(datetime,?) OR (register_time = convert(datetime,?) "
             "AND sequence > ?)) ", ";"},
      {1, 0, "AND (register_time > ? OR (register_time = ? AND sequence > ?)) ", ""},
      {2, 0, "AND (UNIX_TIMESTAMP(register_time) > UNIX_TIMESTAMP(?) OR "
             "(UNIX_TIMESTAMP(register_time) = UNIX_TIMESTAMP(?) AND sequence > ?)) ", "LIMIT 3000;"},
      {3, 2, "AND (register_time > TO_DATE(?, 'yyyyMMddhh24miss') OR (register_time = "
             "TO_DATE(?, 'yyyyMMddhh24miss') AND sequence > ?)) ", ""},
      {4, 0, "AND (register_time > ? OR (register_time = ? AND sequence > ?)) ", ";"},
  };
  for (const auto& c : cases) {
    const std::string page = take(zvqy_patient_page_sql(c.type, 1, c.kind, 3000));
    const std::string first = take(zvqy_patient_sql(c.type, 1, c.kind, 3000));
    const std::string head = first.substr(0, first.find("order by"));
    EXPECT_EQ(page, head + c.after + "order by register_time,sequence " + c.end) << c.type;
  }
  EXPECT_EQ(zvqy_patient_page_sql(3, 1, 5, 3000), nullptr);
}

TEST(ZvqyStatements, SybaseStatementsHaveNoTerminator) {
  EXPECT_EQ(take(zvqy_dispensary_sql(1, 1)),
            "select code,ltrim(rtrim(name)) from zvqy_dispensary order by code");
  EXPECT_EQ(take(zvqy_doctor_sql(1, 1)),
            "select code,name,username,password from zvqy_doctor order by code");
  for (int type : {0, 2, 3, 4}) {
    EXPECT_EQ(take(zvqy_dispensary_sql(type, 1)),
              "select code,name from zvqy_dispensary order by code;");
    EXPECT_EQ(take(zvqy_doctor_sql(type, 1)),
              "select code,name,username,password from zvqy_doctor order by code;");
  }
  const std::string patient = take(zvqy_patient_sql(1, 1, 0, 3000));
  EXPECT_EQ(patient.back(), ' ');
  EXPECT_EQ(patient.find(';'), std::string::npos);
}

TEST(ZvqyStatements, ModePicksTheSourceTables) {
  struct {
    int mode;
    const char* prefix;
  } const cases[] = {{1, "zvqy_"}, {2, "zvcx_"}, {3, "zvsy_"}, {7, "zvqy_"}, {-1, "zvqy_"}};
  for (const auto& c : cases) {
    const std::string p = c.prefix;
    EXPECT_EQ(take(zvqy_dispensary_sql(4, c.mode)),
              "select code,name from " + p + "dispensary order by code;");
    EXPECT_EQ(take(zvqy_doctor_sql(1, c.mode)),
              "select code,name,username,password from " + p + "doctor order by code");
    EXPECT_NE(take(zvqy_patient_sql(2, c.mode, 0, 10)).find(" from " + p + "patient where "),
              std::string::npos);
  }
  EXPECT_EQ(take(zvqy_patient_sql(4, 3, 0, 3000)),
            std::string("select ") + kCols +
                "zvsy_patient where register_time >= ? AND  register_time <= ? order by "
                "register_time ;");
}

TEST(ZvqyStatements, NoStatementWithoutModeOrWithAnUnknownTypeOrTimeKind) {
  EXPECT_EQ(zvqy_dispensary_sql(0, 0), nullptr);
  EXPECT_EQ(zvqy_doctor_sql(0, 0), nullptr);
  EXPECT_EQ(zvqy_patient_sql(0, 0, 0, 3000), nullptr);
  EXPECT_EQ(zvqy_patient_sql(5, 1, 0, 3000), nullptr);
  EXPECT_EQ(zvqy_patient_sql(-1, 1, 0, 3000), nullptr);
  EXPECT_EQ(zvqy_patient_sql(3, 1, 3, 3000), nullptr);
  EXPECT_EQ(zvqy_patient_sql(3, 1, -1, 3000), nullptr);
}

TEST(ZvqyStatements, RowLimitFollowsTheOptionAndZeroMeansNone) {
  EXPECT_EQ(take(zvqy_patient_sql(0, 1, 0, 25)).rfind("select top 25  code,", 0), 0u);
  EXPECT_NE(take(zvqy_patient_sql(2, 1, 0, 25)).find("order by register_time LIMIT 25;"),
            std::string::npos);
  const std::string server = take(zvqy_patient_sql(0, 1, 0, 0));
  EXPECT_EQ(server.rfind("select  code,", 0), 0u);
  const std::string mysql = take(zvqy_patient_sql(2, 1, 0, 0));
  EXPECT_EQ(mysql.substr(mysql.size() - 24), "order by register_time ;");
}

// ---------------------------------------------------------------------------
// Local merge rules

class ZvqyImport : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_TRUE(rx::test::OpenDebugLog(path("log/zvqy.log")));
    db_.reset(ZV_TriageDB_new_at(path("local.db").c_str(), ZV_TRIAGEDB_LAYOUT_SHORT));
    ASSERT_NE(db_, nullptr);
  }
  void TearDown() override {
    db_.reset();
    ss_log_close();
    TempHome::TearDown();
  }
  std::string log() { return read_file(path("log/zvqy.log")); }
  ZV_TriageDB* db() { return db_.get(); }
  Rows patients() {
    return query(db(),
                 "select id,sn,code,name,abbr,dispensary_name,register_time,ticket_number,window,"
                 "act,state from zvqy_patient order by id;");
  }
  int import(const char* sn, const char* name, const char* time, const char* ticket = "7",
             int window = 2, int act = 0, const char* disp = "西药房", const char* code = "C1",
             int sign_state = 0) {
    return zvqy_patient_import(disp, time, db(), sign_state, code, name, sn, ticket, window, act);
  }

  rx::test::FakeClock clock_{2026, 3, 3, 12, 0, 0};
  Local db_{nullptr, &ZV_TriageDB_free};
};

TEST_F(ZvqyImport, DispensaryImportRefusesMissingArgumentsAndKeepsPresentRows) {
  struct {
    const char* name;
    bool with_db;
    const char* code;
  } const bad[] = {{nullptr, true, "01"},
                   {"", true, "01"},
                   {"药房", true, nullptr},
                   {"药房", true, ""},
                   {"药房", false, "01"}};
  for (const auto& b : bad)
    EXPECT_EQ(_import_zvqy_dispensary(b.name, b.with_db ? db() : nullptr, b.code), -1);
  EXPECT_NE(log().find("Invalid NULL argument in _his_update_zvqy_dispensary"), std::string::npos);

  ASSERT_EQ(db()->execute(db(), "insert into zvqy_dispensary values('01','本地','bd',3);"), 1);
  EXPECT_EQ(_import_zvqy_dispensary("中药房", db(), "01"), 0);
  EXPECT_EQ(_import_zvqy_dispensary("欧'阳药房", db(), "02"), 0);
  EXPECT_EQ(_import_zvqy_dispensary("again", db(), "02"), 0);
  EXPECT_EQ(query(db(), "select code,name,abbr,group_number from zvqy_dispensary order by code;"),
            (Rows{{"01", "本地", "bd", "3"}, {"02", "欧'阳药房", "o'yyf", "0"}}));
}

TEST_F(ZvqyImport, DoctorImportNeedsCodeNameAndUsernameAndKeepsPresentRows) {
  EXPECT_EQ(zvqy_doctor_import(nullptr, "d1", db(), "王医生", "pw"), -1);
  EXPECT_EQ(zvqy_doctor_import("wang", "", db(), "王医生", "pw"), -1);
  EXPECT_EQ(zvqy_doctor_import("wang", "d1", db(), nullptr, "pw"), -1);
  EXPECT_EQ(zvqy_doctor_import("wang", "d1", nullptr, "王医生", "pw"), -1);
  EXPECT_EQ(db()->count(db(), "zvqy_doctor"), 0);

  ASSERT_EQ(db()->execute(db(), "insert into zvqy_doctor values('d1','本地','loc','1',1);"), 1);
  EXPECT_EQ(zvqy_doctor_import("wang", "d1", db(), "王医生", "pw"), 0);
  EXPECT_EQ(zvqy_doctor_import("o'neil", "d2", db(), "欧'尼尔", nullptr), 0);
  EXPECT_EQ(query(db(), "select code,name,username,password,state from zvqy_doctor order by code;"),
            (Rows{{"d1", "本地", "loc", "1", "1"}, {"d2", "欧'尼尔", "o'neil", "NULL", "0"}}));
}

TEST_F(ZvqyImport, PatientImportRefusesMissingFields) {
  const char* t = "2026-03-03 10:00:00";
  EXPECT_EQ(zvqy_patient_import("药房", t, nullptr, 0, "C", "N", "S", "1", 0, 0), -1);
  EXPECT_EQ(zvqy_patient_import(nullptr, t, db(), 0, "C", "N", "S", "1", 0, 0), -1);
  EXPECT_EQ(zvqy_patient_import("药房", "", db(), 0, "C", "N", "S", "1", 0, 0), -1);
  EXPECT_EQ(zvqy_patient_import("药房", t, db(), 0, "", "N", "S", "1", 0, 0), -1);
  EXPECT_EQ(zvqy_patient_import("药房", t, db(), 0, "C", nullptr, "S", "1", 0, 0), -1);
  EXPECT_EQ(zvqy_patient_import("药房", t, db(), 0, "C", "N", nullptr, "1", 0, 0), -1);
  EXPECT_EQ(db()->count(db(), "zvqy_patient"), 0);
}

TEST_F(ZvqyImport, NewPatientGetsTheNextIdInitialsAndSignState) {
  EXPECT_EQ(zvqy_patient_next_id(db()), 1);
  EXPECT_EQ(import("S1", "张三", "2026-03-03 10:00:00", "", 0, 1, "西药房", "C1", 4), 0);
  EXPECT_EQ(import("S2", "O'Brien", "2026-03-03 10:00:05", "12", 3, 0), 0);
  EXPECT_EQ(zvqy_patient_next_id(db()), 3);
  EXPECT_EQ(
      patients(),
      (Rows{{"1", "S1", "C1", "张三", "zs", "西药房", "2026-03-03 10:00:00", "NULL", "0", "1", "4"},
            {"2", "S2", "C1", "O'Brien", "O'Brien", "西药房", "2026-03-03 10:00:05", "12", "3", "0",
             "0"}}));
  EXPECT_EQ(zvqy_patient_next_id(nullptr), 1);
}

TEST_F(ZvqyImport, UnchangedOrOlderHisRowIsNotUpdated) {
  ASSERT_EQ(import("S1", "张三", "2026-03-03 10:00:00"), 0);
  ASSERT_EQ(db()->execute(db(), "update zvqy_patient set state=2,window=5;"), 1);
  const Rows before = patients();
  EXPECT_EQ(import("S1", "李四", "2026-03-03 10:00:00"), -1);
  EXPECT_EQ(import("S1", "李四", "2026-03-03 09:59:59"), -1);
  EXPECT_EQ(patients(), before);
}

TEST_F(ZvqyImport, NewerHisRowUpdatesChangedFieldsButNeverTheQueueState) {
  ASSERT_EQ(import("S1", "张三", "2026-03-03 10:00:00", "7", 2, 0), 0);
  ASSERT_EQ(db()->execute(db(),
                          "update zvqy_patient set state=1,call_time='2026-03-03 10:05:00',"
                          "doctor_code='d9';"),
            1);
  // A newer row without a ticket number keeps the local one.
  EXPECT_EQ(import("S1", "李'四", "2026-03-03 10:06:00", "", 4, 2, "中药房", "C2"), 0);
  EXPECT_EQ(query(db(),
                  "select code,name,abbr,dispensary_name,register_time,ticket_number,window,act,"
                  "state,call_time,doctor_code from zvqy_patient;"),
            (Rows{{"C2", "李'四", "l's", "中药房", "2026-03-03 10:06:00", "7", "4", "2", "1",
                   "2026-03-03 10:05:00", "d9"}}));
  EXPECT_EQ(import("S1", "李'四", "2026-03-03 10:07:00", "9", 4, 2, "中药房", "C2"), 0);
  EXPECT_EQ(query(db(), "select ticket_number,state from zvqy_patient;"), (Rows{{"9", "1"}}));
}

TEST_F(ZvqyImport, StartTimeComesOnlyFromHisRowsOfToday) {
  char start[32];
  EXPECT_EQ(zvqy_patient_start_time(db(), start, sizeof start), 0);
  EXPECT_STREQ(start, "2026-03-03 00:00:00");
  // Yesterday's patient does not count; a patient registered at the host
  // (no HIS time) neither.
  ASSERT_EQ(import("Y1", "昨天", "2026-03-02 23:59:00"), 0);
  ASSERT_EQ(db()->execute(db(),
                          "insert into zvqy_patient(sn,code,name,abbr,dispensary_name,"
                          "register_time,id) values('0303115900000','C','本机','bj','西药房',"
                          "'2026-03-03 11:59:00',9);"),
            1);
  EXPECT_EQ(zvqy_patient_start_time(db(), start, sizeof start), 0);
  EXPECT_STREQ(start, "2026-03-03 00:00:00");
  // Near midnight the overlap stops at the day's start.
  ASSERT_EQ(import("T1", "今天", "2026-03-03 00:04:00"), 0);
  EXPECT_EQ(zvqy_patient_start_time(db(), start, sizeof start), 0);
  EXPECT_STREQ(start, "2026-03-03 00:00:00");
  ASSERT_EQ(import("T2", "今天", "2026-03-03 10:30:00"), 0);
  EXPECT_EQ(zvqy_patient_start_time(db(), start, sizeof start), 0);
  EXPECT_STREQ(start, "2026-03-03 10:20:00");
  // The day's bounds are whole: a HIS patient of 23:59:30 counts.
  clock_.set_local(2026, 3, 3, 23, 59, 50);
  ASSERT_EQ(import("T3", "深夜", "2026-03-03 23:59:30"), 0);
  EXPECT_EQ(zvqy_patient_start_time(db(), start, sizeof start), 0);
  EXPECT_STREQ(start, "2026-03-03 23:49:30");
  EXPECT_EQ(zvqy_patient_start_time(nullptr, start, sizeof start), -1);
  EXPECT_STREQ(start, "2026-03-03 00:00:00");
  clock_.set_local(2026, 3, 3, 12, 0, 0);
}

TEST_F(ZvqyImport, RowsOfAnOlderVersionGainTheirHisTimeWhenSeenAgain) {
  ASSERT_EQ(db()->execute(db(),
                          "insert into zvqy_patient(sn,code,name,abbr,dispensary_name,"
                          "register_time,id) values('S1','C1','张三','zs','西药房',"
                          "'2026-03-03 10:00:00',1);"),
            1);
  char start[32];
  zvqy_patient_start_time(db(), start, sizeof start);
  EXPECT_STREQ(start, "2026-03-03 00:00:00");
  EXPECT_EQ(import("S1", "张三", "2026-03-03 10:00:00"), -1);  // not counted
  zvqy_patient_start_time(db(), start, sizeof start);
  EXPECT_STREQ(start, "2026-03-03 09:50:00");
}

// ---------------------------------------------------------------------------
// Whole loads against a real HIS

enum class Backend { Demo, SybaseOnSqlite, MySql, Odbc };

struct HisCase {
  const char* name;
  Backend backend;
  int db_type;
};

void PrintTo(const HisCase& c, std::ostream* os) { *os << c.name; }

struct HisPatient {
  std::string code, name, sequence, dispensary, time, ticket;
  int window = 0, state = 0;
};

class ZvqyLoad : public rx::test::TempHome, public ::testing::WithParamInterface<HisCase> {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_TRUE(rx::test::OpenDebugLog(path("log/zvqy.log")));
    local_.reset(ZV_TriageDB_new_at(path("talkmesh/database/zv_triagequeue.db").c_str(),
                                    ZV_TRIAGEDB_LAYOUT_SHORT));
    ASSERT_NE(local_, nullptr);
    std::string url;
    int charset = SS_DB_CHARSET_GBK;
    switch (GetParam().backend) {
      case Backend::Demo:
      case Backend::SybaseOnSqlite:
        url = "sqlite://" + path("talkmesh/database/_HIS_DEMO_");
        charset = SS_DB_CHARSET_DEFAULT;
        break;
      case Backend::MySql:
      case Backend::Odbc:
        RX_SCRATCH_GBK_URL(url, scratch_, GetParam().backend == Backend::Odbc);
        server_ = rx::test::mariadb_from_env();
        break;
    }
    his_db_ = ss_db_new_with_charset(url.c_str(), charset);
    ASSERT_NE(his_db_, nullptr) << url;
    his_db_->conf->max_rows = 3000;  // as the HIS source sets it
    for (const char* prefix : {"zvqy_", "zvcx_", "zvsy_"}) {
      const std::string p = prefix;
      his_exec("create table " + p +
               "patient(code varchar(20), name varchar(20), sequence varchar(20), "
               "dispensary_name varchar(20), register_time datetime, ticket_no varchar(20), "
               "window_no int, state int)");
      his_exec("create table " + p + "dispensary(code varchar(20), name varchar(20))");
      his_exec("create table " + p +
               "doctor(code varchar(20), name varchar(20), username varchar(20), password "
               "varchar(20))");
    }
    his_.db = his_db_;
    his_.db_type = GetParam().db_type;
    his_.mode = 1;
    his_.time_format_kind = 0;
    his_.time_format = "%Y-%m-%d %H:%M:%S";
    his_.max_rows = 3000;
    his_.sign_state = 0;
  }
  void TearDown() override {
    ss_db_free(his_db_);
    scratch_.reset();
    local_.reset();
    ss_log_close();
    TempHome::TearDown();
  }

  void his_exec(const std::string& sql, std::vector<ss_db_param> params = {}) {
    ASSERT_GE(ss_db_execute(his_db_, sql.c_str(), params.data(), static_cast<int>(params.size())),
              0)
        << sql << ": " << ss_db_error(his_db_);
  }

  void his_add(const std::vector<HisPatient>& rows, const std::string& table = "zvqy_patient") {
    constexpr size_t kBatch = 200;
    const bool sqlite = his_db_->conf->schema == SS_DB_SCHEMA_SQLITE;
    if (sqlite) his_exec("begin");
    for (size_t at = 0; at < rows.size(); at += kBatch) {
      std::string sql = "insert into " + table +
                        " (code,name,sequence,dispensary_name,register_time,ticket_no,"
                        "window_no,state) values ";
      std::vector<ss_db_param> params;
      for (size_t i = at; i < rows.size() && i < at + kBatch; ++i) {
        const HisPatient& r = rows[i];
        sql += i == at ? "(?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?)";
        for (const std::string* s : {&r.code, &r.name, &r.sequence, &r.dispensary, &r.time})
          params.push_back(ss_db_text(s->c_str()));
        params.push_back(ss_db_text(r.ticket.empty() ? nullptr : r.ticket.c_str()));
        params.push_back(ss_db_int(r.window));
        params.push_back(ss_db_int(r.state));
      }
      his_exec(sql, params);
    }
    if (sqlite) his_exec("commit");
  }

  // `count` patients from `first` on, one every `step` seconds.
  static std::vector<HisPatient> spaced(int count, int first_hour, int step,
                                        const std::string& prefix = "H") {
    std::vector<HisPatient> out;
    for (int i = 0; i < count; ++i) {
      const int t = first_hour * 3600 + i * step;
      char time[32];
      std::snprintf(time, sizeof time, "2026-03-03 %02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
      out.push_back({"C" + std::to_string(i), "病人" + std::to_string(i),
                     prefix + std::to_string(i), "西药房", time, std::to_string(i + 1), i % 4, 0});
    }
    return out;
  }

  int load() { return zvqy_load_patients(&his_, local()); }
  ZV_TriageDB* local() { return local_.get(); }
  int local_count() { return local()->count(local(), "zvqy_patient"); }
  std::string log() { return read_file(path("log/zvqy.log")); }
  // The statement of the last patient load as logged.
  std::string last_statement() {
    const std::string text = log();
    const std::string key = "SQL zvqy_patient =";
    size_t at = text.rfind(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return text.substr(at, text.find('\n', at) - at);
  }

  rx::test::FakeClock clock_{2026, 3, 3, 12, 0, 0};
  Local local_{nullptr, &ZV_TriageDB_free};
  std::optional<rx::test::MariaDbServer> server_;
  std::optional<rx::test::ScratchDatabase> scratch_;
  ss_db* his_db_ = nullptr;
  zvqy_his his_{};
};

TEST_P(ZvqyLoad, ImportsTodaysPatientsWithGbkNamesAndQuotes) {
  his_add({{"C1", "张三", "S1", "西药房", "2026-03-03 08:00:00", "1", 1, 0},
           {"C2", "欧'阳锋", "S2", "中药房", "2026-03-03 08:00:10", "", 0, 1},
           {"C3", "  李四 ", "S3", "西药房", "2026-03-03 11:59:59", "3", 2, 0},
           {"C4", "昨天", "S4", "西药房", "2026-03-02 23:59:59", "4", 0, 0},
           {"C5", "未来", "S5", "西药房", "2026-03-03 12:00:01", "5", 0, 0},
           {"C6", "王五", "S6", "西药房", "2026-03-03 11:00:00.000", "6", 0, 0}});
  his_.sign_state = 4;
  EXPECT_EQ(load(), 4);
  EXPECT_EQ(
      query(local(),
            "select id,sn,code,name,abbr,dispensary_name,register_time,ticket_number,"
            "window,act,state from zvqy_patient order by id;"),
      (Rows{{"1", "S1", "C1", "张三", "zs", "西药房", "2026-03-03 08:00:00", "1", "1", "0", "4"},
            {"2", "S2", "C2", "欧'阳锋", "o'yf", "中药房", "2026-03-03 08:00:10", "NULL", "0", "1",
             "4"},
            {"3", "S6", "C6", "王五", "ww", "西药房", "2026-03-03 11:00:00", "6", "0", "0", "4"},
            {"4", "S3", "C3", "李四", "ls", "西药房", "2026-03-03 11:59:59", "3", "2", "0", "4"}}));
  if (server_) {  // the server holds the names as characters, not as raw bytes
    std::string out;
    ASSERT_TRUE(rx::test::mariadb_run(*server_, "select name from zvqy_patient order by sequence",
                                      &out, scratch_->name()));
    EXPECT_EQ(out, reinterpret_cast<const char*>(u8"张三\n欧'阳锋\n  李四 \n昨天\n未来\n王五\n"));
  }
  // An empty local day reads from the day's start.
  EXPECT_NE(last_statement().find("'2026-03-03 00:00:00'"), std::string::npos) << last_statement();
  EXPECT_NE(last_statement().find("'2026-03-03 12:00:00'"), std::string::npos);
  EXPECT_NE(log().find("SQL zvqy_patient count=4"), std::string::npos);
  // The load committed its own transaction: none is left open and the rows
  // are in the file.
  EXPECT_EQ(local()->commit(local()), -1);
  Local again(ZV_TriageDB_new_at(path("talkmesh/database/zv_triagequeue.db").c_str(), 0),
              &ZV_TriageDB_free);
  EXPECT_EQ(again->count(again.get(), "zvqy_patient"), 4);
}

TEST_P(ZvqyLoad, UnchangedHisIsNotCountedAndNewerRowsUpdateOnlyWhatChanged) {
  his_add({{"C1", "张三", "S1", "西药房", "2026-03-03 08:00:00", "1", 1, 0},
           {"C2", "李四", "S2", "西药房", "2026-03-03 11:55:00", "2", 1, 0}});
  ASSERT_EQ(load(), 2);
  ASSERT_EQ(local()->execute(local(), "update zvqy_patient set state=2 where sn='S2';"), 1);
  const Rows before = query(local(), "select * from zvqy_patient order by id;");
  clock_.advance(std::chrono::seconds(10));
  EXPECT_EQ(load(), 0);  // no event for an unchanged HIS
  EXPECT_EQ(query(local(), "select * from zvqy_patient order by id;"), before);

  // The HIS moves S2 on: newer time, other window and action.
  his_exec(
      "update zvqy_patient set register_time=?, window_no=3, state=2, name=? where "
      "sequence='S2'",
      {ss_db_text("2026-03-03 11:58:00"), ss_db_text("李'四")});
  EXPECT_EQ(load(), 1);
  EXPECT_EQ(query(local(),
                  "select sn,name,abbr,register_time,ticket_number,window,act,state from "
                  "zvqy_patient order by id;"),
            (Rows{{"S1", "张三", "zs", "2026-03-03 08:00:00", "1", "1", "0", "0"},
                  {"S2", "李'四", "l's", "2026-03-03 11:58:00", "2", "3", "2", "2"}}));
}

TEST_P(ZvqyLoad, MoreRowsThanTheLimitArriveOverCyclesWithoutDuplicates) {
  // 3500 patients, one every 4 s from 08:00 (the last at 11:53:16).
  his_add(spaced(3500, 8, 4));
  EXPECT_EQ(load(), 3000);
  EXPECT_EQ(local_count(), 3000);
  // The next query starts 600 s before the newest HIS row (08:00 + 2999*4 s
  // = 11:19:56) and reads those rows again without doubling them.
  EXPECT_EQ(load(), 500);
  EXPECT_NE(last_statement().find("'2026-03-03 11:09:56'"), std::string::npos) << last_statement();
  EXPECT_EQ(local_count(), 3500);
  EXPECT_EQ(query(local(), "select count(distinct sn),min(id),max(id) from zvqy_patient;"),
            (Rows{{"3500", "1", "3500"}}));
  EXPECT_EQ(load(), 0);
  EXPECT_NE(last_statement().find("'2026-03-03 11:43:16'"), std::string::npos) << last_statement();
}

TEST_P(ZvqyLoad, HostRegisteredPatientDoesNotHideLateHisRows) {
  his_add({{"C1", "张三", "S1", "西药房", "2026-03-03 10:00:00", "1", 0, 0}});
  ASSERT_EQ(load(), 1);
  // A patient registered here at 11:59, with the host's own serial number.
  ASSERT_EQ(local()->execute(local(),
                             "insert into zvqy_patient(sn,code,name,abbr,dispensary_name,"
                             "register_time,ticket_number,id) values('0303115900000','C9',"
                             "'本机','bj','西药房','2026-03-03 11:59:00','2',2);"),
            1);
  // The HIS delivers a prescription of 10:30 only now.
  his_add({{"C2", "李四", "S2", "西药房", "2026-03-03 10:30:00", "3", 0, 0}});
  EXPECT_EQ(load(), 1);
  EXPECT_NE(last_statement().find("'2026-03-03 09:50:00'"), std::string::npos) << last_statement();
  EXPECT_EQ(query(local(), "select sn from zvqy_patient order by id;"),
            (Rows{{"S1"}, {"0303115900000"}, {"S2"}}));
}

TEST_P(ZvqyLoad, ModeThreeReadsTheInfusionTable) {
  his_add({{"C1", "张三", "Q1", "西药房", "2026-03-03 10:00:00", "1", 0, 0}});
  his_add({{"C2", "输液", "Y1", "输液室", "2026-03-03 10:00:00", "1", 0, 0}}, "zvsy_patient");
  his_add({{"C3", "抽血", "X1", "抽血室", "2026-03-03 10:00:00", "1", 0, 0}}, "zvcx_patient");
  his_.mode = 3;
  EXPECT_EQ(load(), 1);
  EXPECT_EQ(query(local(), "select sn,name from zvqy_patient;"), (Rows{{"Y1", "输液"}}));
  his_.mode = 2;
  EXPECT_EQ(load(), 1);
  his_.mode = 0;
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(query(local(), "select sn from zvqy_patient order by id;"), (Rows{{"Y1"}, {"X1"}}));
}

TEST_P(ZvqyLoad, StoppingQueueEndsTheLoopAndReportsNothing) {
  his_add(spaced(10, 9, 60));
  struct Budget {
    int rows;
  } budget{4};
  his_.running = [](void* arg) { return static_cast<Budget*>(arg)->rows-- > 0 ? 1 : 0; };
  his_.running_arg = &budget;
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(local_count(), 4);  // what was merged stays
  EXPECT_EQ(local()->commit(local()), -1);
}

TEST_P(ZvqyLoad, FailedHisQueryIsLoggedAndCountsNothing) {
  his_exec("drop table zvqy_patient");
  EXPECT_EQ(load(), 0);
  EXPECT_NE(log().find("Can not get zvqy_patient info from HIS database using db connection!"),
            std::string::npos);
  EXPECT_EQ(zvqy_load_dispensaries(&his_, local()), 0);  // empty table: no rows
  his_exec("drop table zvqy_dispensary");
  his_exec("drop table zvqy_doctor");
  EXPECT_EQ(zvqy_load_dispensaries(&his_, local()), -1);
  EXPECT_EQ(zvqy_load_doctors(&his_, local()), -1);
  EXPECT_EQ(zvqy_load_base_from(&his_, local()), -1);
  const std::string text = log();
  EXPECT_NE(text.find("Can not get dispensary info from HIS database using db connection!"),
            std::string::npos);
  EXPECT_NE(text.find("Can not get zvqy_doctor info from HIS database using db connection!"),
            std::string::npos);
  EXPECT_EQ(local()->commit(local()), -1);
}

TEST_P(ZvqyLoad, BaseLoadAddsNewDispensariesAndStaffAndKeepsPresentOnes) {
  ASSERT_EQ(local()->execute(local(), "insert into zvqy_dispensary values('01','本地','bd',2);"),
            1);
  ASSERT_EQ(local()->execute(local(), "insert into zvqy_doctor values('d1','本地','loc','9',1);"),
            1);
  his_exec("insert into zvqy_dispensary values(?,?),(?,?)",
           {ss_db_text("01"), ss_db_text("西药房"), ss_db_text("02"), ss_db_text(" 中'药房 ")});
  his_exec("insert into zvqy_doctor values(?,?,?,?),(?,?,?,?),(?,?,?,?)",
           {ss_db_text("d1"), ss_db_text("王医生"), ss_db_text("wang"), ss_db_text("1"),
            ss_db_text("d2"), ss_db_text("欧'阳"), ss_db_text("oy"), ss_db_null(), ss_db_text("d3"),
            ss_db_text("无账号"), ss_db_null(), ss_db_text("x")});
  EXPECT_EQ(zvqy_load_base_from(&his_, local()), 5);
  EXPECT_EQ(
      query(local(), "select code,name,abbr,group_number from zvqy_dispensary order by code;"),
      (Rows{{"01", "本地", "bd", "2"}, {"02", "中'药房", "z'yf", "0"}}));
  EXPECT_EQ(query(local(),
                  "select code,name,username,password,state from zvqy_doctor order by "
                  "code;"),
            (Rows{{"d1", "本地", "loc", "9", "1"}, {"d2", "欧'阳", "oy", "NULL", "0"}}));
  EXPECT_EQ(local()->commit(local()), -1);
  his_.mode = 0;
  EXPECT_EQ(zvqy_load_base_from(&his_, local()), 0);
}

TEST_P(ZvqyLoad, FailedBaseReadIsAFailureEvenWhenTheOtherTableWasRead) {
  his_exec("insert into zvqy_doctor values(?,?,?,?)",
           {ss_db_text("d1"), ss_db_text("王医生"), ss_db_text("wang"), ss_db_text("1")});
  his_exec("drop table zvqy_dispensary");
  EXPECT_EQ(zvqy_load_base_from(&his_, local()), -1);  // not -1 plus the staff
  EXPECT_EQ(query(local(), "select code from zvqy_doctor;"), (Rows{{"d1"}}));
  his_exec("create table zvqy_dispensary(code varchar(20), name varchar(20))");
  his_exec("insert into zvqy_dispensary values('01','西药房')");
  his_exec("drop table zvqy_doctor");
  EXPECT_EQ(zvqy_load_base_from(&his_, local()), -1);
  EXPECT_EQ(query(local(), "select code from zvqy_dispensary;"), (Rows{{"01"}}));
  EXPECT_EQ(local()->commit(local()), -1);  // nothing left open
}

TEST_P(ZvqyLoad, MoreRowsThanTheLimitInOneSecondArePagedThroughWithinAFewLoads) {
  zvqy_patient_page_reset();
  // 3500 patients in the same second, then 10 later ones.
  his_add(spaced(3500, 8, 0));
  his_add(spaced(10, 9, 1, "L"));
  int loads = 0;
  while (local_count() < 3510 && loads < 6) {
    load();
    ++loads;
  }
  EXPECT_EQ(local_count(), 3510);
  EXPECT_LE(loads, 4);
  EXPECT_EQ(query(local(), "select count(distinct sn) from zvqy_patient;"), (Rows{{"3510"}}));
  zvqy_patient_page_reset();
}

const HisCase kHisCases[] = {
    {"DemoSqlite", Backend::Demo, 4},
    {"SybaseFormOnSqlite", Backend::SybaseOnSqlite, 1},
    {"MySql", Backend::MySql, 2},
    {"OdbcMariaDb", Backend::Odbc, 2},
};

INSTANTIATE_TEST_SUITE_P(His, ZvqyLoad, ::testing::ValuesIn(kHisCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
