// The dispensary loaders in the triage queue's update thread: the demo
// SQLite HIS and MariaDB through the HIS option, events 7 and 9, and the
// loaders' refusals without a connected database source. The thread runs
// on the fake clock; a test moves the clock and wakes it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ZV_HISDB.h"
#include "ZV_HisOption.h"
#include "ZV_TriageQueue.h"
#include "ss_log.h"
#include "support/fake_clock.h"
#include "support/mariadb.h"
#include "support/odbc_ini.h"
#include "support/temp_home.h"
#include "support/his_queue.h"
#include "support/wait.h"
#include "zvqy_dispensary.h"

namespace {

using rx::test::Events;
using rx::test::Rows;
using rx::test::take_events;

// The HIS tables of all three modes, with today's patients of mode 1 and 3.
const char* const kHisTables[] = {
    "create table zvqy_dispensary(code varchar(20), name varchar(20))",
    "create table zvqy_doctor(code varchar(20), name varchar(20), username varchar(20), "
    "password varchar(20))",
    "create table zvqy_patient(code varchar(20), name varchar(20), sequence varchar(20), "
    "dispensary_name varchar(20), register_time datetime, ticket_no varchar(20), window_no int, "
    "state int)",
    "create table zvsy_dispensary(code varchar(20), name varchar(20))",
    "create table zvsy_doctor(code varchar(20), name varchar(20), username varchar(20), "
    "password varchar(20))",
    "create table zvsy_patient(code varchar(20), name varchar(20), sequence varchar(20), "
    "dispensary_name varchar(20), register_time datetime, ticket_no varchar(20), window_no int, "
    "state int)",
    "insert into zvqy_dispensary values('01','西药房'),('02','中''药房')",
    "insert into zvqy_doctor values('d1','王医生','wang','1')",
    "insert into zvqy_patient values('C1','张三','S1','西药房','2026-03-03 08:00:00','1',0,0),"
    "('C2','欧''阳锋','S2','中''药房','2026-03-03 08:30:00',NULL,2,1),"
    "('C3','李四','S3','西药房','2026-03-03 09:00:00','3',0,0)",
    "insert into zvsy_dispensary values('11','输液室')",
    "insert into zvsy_patient values('C9','赵六','Y1','输液室','2026-03-03 09:01:00','1',0,0)",
};

class ZvqyQueue : public rx::test::TriageQueueHome {
 protected:
  ZvqyQueue() : TriageQueueHome(zvqy_dispensary_register_loaders) {}
  void his_run(ss_db* db) {
    for (const char* sql : kHisTables) ASSERT_GE(ss_db_execute(db, sql, nullptr, 0), 0) << sql;
  }
  void demo_his() {
    ss_db* db = rx::test::OpenDemoHis(root(), opt_);
    ASSERT_NE(opt_, nullptr);
    ASSERT_NE(db, nullptr);
    his_run(db);
    ss_db_free(db);
  }
  // On the demo HIS, sets the option up as the application does, starts the
  // queue and waits for its first cycle; null where any step failed.
  ZV_TriageQueue* start(int mode, int sign_state) {
    demo_his();
    if (HasFatalFailure()) return nullptr;
    EXPECT_EQ(ZV_HisOption_setInt(opt_, ZV_HIS_SET_DISPENSARY, mode), 0);
    EXPECT_EQ(ZV_HisOption_setInt(opt_, ZV_HIS_SET_SIGN_STATE, sign_state), 0);
    return start_queue();
  }
};

TEST_F(ZvqyQueue, CycleImportsBaseDataAndPatientsAndRaisesSevenAndNine) {
  ZV_TriageQueue* q = start(1, 4);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(take_events(), (Events{{6, -1}, {7, 3}, {9, 3}}));
  EXPECT_EQ(local("select code,name,abbr from zvqy_dispensary order by code;"),
            (Rows{{"01", "西药房", "xyf"}, {"02", "中'药房", "z'yf"}}));
  EXPECT_EQ(local("select code,name,username,password from zvqy_doctor;"),
            (Rows{{"d1", "王医生", "wang", "1"}}));
  EXPECT_EQ(local("select id,sn,name,abbr,ticket_number,window,act,state from zvqy_patient "
                  "order by id;"),
            (Rows{{"1", "S1", "张三", "zs", "1", "0", "0", "4"},
                  {"2", "S2", "欧'阳锋", "o'yf", "NULL", "2", "1", "4"},
                  {"3", "S3", "李四", "ls", "3", "0", "0", "4"}}));

  // An unchanged HIS raises nothing more.
  next_cycle(q);
  EXPECT_EQ(take_events(), (Events{{6, -1}}));

  // A new prescription and a changed one: event 9 counts both.
  ss_db* his = ss_db_new_with_charset(
      ("sqlite://" + path("talkmesh/database/" ZV_HIS_DEMO_FILE)).c_str(), 0);
  ASSERT_NE(his, nullptr);
  ASSERT_EQ(ss_db_execute(his,
                          "insert into zvqy_patient values('C4','周七','S4','西药房',"
                          "'2026-03-03 09:05:10','4',0,0);",
                          nullptr, 0),
            1);
  ASSERT_EQ(ss_db_execute(his,
                          "update zvqy_patient set register_time='2026-03-03 09:05:12',state=2 "
                          "where sequence='S1';",
                          nullptr, 0),
            1);
  ss_db_free(his);
  next_cycle(q);
  EXPECT_EQ(take_events(), (Events{{6, -1}, {9, 2}}));
  EXPECT_EQ(local("select sn,act,state from zvqy_patient where sn in ('S1','S4') order by id;"),
            (Rows{{"S1", "2", "4"}, {"S4", "0", "4"}}));
}

TEST_F(ZvqyQueue, InfusionModeReadsItsOwnTables) {
  ZV_TriageQueue* q = start(3, 0);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(take_events(), (Events{{6, -1}, {7, 1}, {9, 1}}));
  EXPECT_EQ(local("select sn,name,dispensary_name,state from zvqy_patient;"),
            (Rows{{"Y1", "赵六", "输液室", "0"}}));
  EXPECT_EQ(local("select code,name from zvqy_dispensary;"), (Rows{{"11", "输液室"}}));
}

TEST_F(ZvqyQueue, LoadersNeedAConnectedDatabaseSource) {
  EXPECT_EQ(_load_zvqy_dispensary(nullptr), -1);
  EXPECT_EQ(_load_zvqy_doctor(nullptr), -1);
  EXPECT_EQ(zvqy_load_base(nullptr, 0), 0);
  EXPECT_EQ(load_zvqy_patient(nullptr), 0);

  // A local-only queue has no HIS source.
  ASSERT_EQ(zv_triage_start(nullptr), 0);
  ZV_TriageQueue* local_only = zv_triage_current();
  ASSERT_NE(local_only, nullptr);
  EXPECT_EQ(_load_zvqy_dispensary(local_only), -1);
  EXPECT_EQ(zvqy_load_base(local_only, 0), 0);
  EXPECT_EQ(load_zvqy_patient(local_only), 0);

  // Between cycles the source is disconnected.
  ZV_TriageQueue* q = start(1, 0);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->his->connected, 0);
  EXPECT_EQ(_load_zvqy_dispensary(q), -1);
  EXPECT_EQ(_load_zvqy_doctor(q), -1);
  EXPECT_EQ(zvqy_load_base(q, 0), 0);
  EXPECT_EQ(load_zvqy_patient(q), 0);
}

class ZvqyQueueMaria : public rx::test::MariaDbTest {
 protected:
  void SetUpOnServer() override {
    ASSERT_EQ(ss_log_init(path("log/queue.log").c_str()), 0);
    // The option registers its ODBC data source even for MySQL.
    RX_PRIVATE_ODBC_INI(odbc_);
    rx::test::PrepareTriageQueue(zvqy_dispensary_register_loaders);
  }
  void TearDown() override {
    rx::test::FinishTriageQueue();
    ZV_HisOption_free(opt_);
    odbc_.reset();
    ss_log_close();
    MariaDbTest::TearDown();
  }

  rx::test::FakeClock clock_;
  std::optional<rx::test::PrivateOdbcIni> odbc_;
  ZV_HisOption* opt_ = nullptr;
};

TEST_F(ZvqyQueueMaria, MysqlSourceFillsTheLocalTablesWithGbkTexts) {
  ss_db* his = ss_db_new_with_charset(url().c_str(), SS_DB_CHARSET_GBK);
  ASSERT_NE(his, nullptr);
  for (const char* sql : kHisTables) ASSERT_GE(ss_db_execute(his, sql, nullptr, 0), 0) << sql;
  ss_db_free(his);
  const std::string address = server().host + ":" + std::to_string(server().port);
  opt_ = ZV_HisOption_newDBOption("MariaDB Unicode", address.c_str(), ZV_HIS_DB_MYSQL,
                                  server().user.c_str(), server().password.c_str(), db().c_str());
  ASSERT_NE(opt_, nullptr);
  ASSERT_EQ(ZV_HisOption_setInt(opt_, ZV_HIS_SET_DISPENSARY, 1), 0);
  ASSERT_EQ(zv_triage_start(opt_), 0);
  ZV_TriageQueue* q = zv_triage_current();
  ASSERT_NE(q, nullptr);
  ASSERT_TRUE(rx::test::wait_until([&] { return zv_triage_cycle_count(q) == 1; }));
  EXPECT_EQ(take_events(), (Events{{6, -1}, {7, 3}, {9, 3}}));
  SS_DB_RESULT* r = nullptr;
  ASSERT_EQ(zv_triage_query("select name,abbr from zvqy_patient where sn='S2';", nullptr, 0, &r),
            1);
  EXPECT_STREQ(ss_db_value_as_string(ss_db_result_cell(r, 0, 0)), "欧'阳锋");
  EXPECT_STREQ(ss_db_value_as_string(ss_db_result_cell(r, 0, 1)), "o'yf");
  ss_db_result_free(r);
}

}  // namespace
