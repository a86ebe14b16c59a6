#include "ZV_TriageDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "ss_db.h"
#include "ss_log.h"
#include "support/fake_clock.h"
#include "support/his_test_util.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace {

using Db = std::unique_ptr<ZV_TriageDB, decltype(&ZV_TriageDB_free)>;
using rx::test::Rows;
using Names = std::vector<std::string>;

const char kFile[] = "talkmesh/database/zv_triagequeue.db";

const std::set<std::string> kSharedTables = {"zv_room_caller",
                                             "zvinsp_item",
                                             "zvinsp_device",
                                             "zvinsp_device_caller",
                                             "zvinsp_device_and_item",
                                             "zvinsp_room",
                                             "zvinsp_device_in_room",
                                             "zvinsp_patient",
                                             "zv_room",
                                             "zv_audio",
                                             "zv_area",
                                             "zv_inpatient",
                                             "zvqy_dispensary",
                                             "zvqy_doctor",
                                             "zvqy_patient",
                                             "zv_dashboard_data",
                                             "zv_dashboard_message",
                                             "zv_inpatient_key"};

std::set<std::string> with_shared(std::initializer_list<std::string> own) {
  std::set<std::string> all = kSharedTables;
  all.insert(own);
  return all;
}

const std::set<std::string> kFullTables =
    with_shared({"zv_department", "zv_type", "zv_doctor", "zv_doctor_department", "zv_patient"});
const std::set<std::string> kShortTables = with_shared(
    {"zv_version", "zv_department", "zv_type", "zv_doctor", "zv_nurse", "zv_patient", "zv_debug"});

Rows rows(ZV_TriageDB* db, const std::string& sql, std::vector<ss_db_param> params = {}) {
  SS_DB_RESULT* r = nullptr;
  int n = db->query_params(db, sql.c_str(), params.data(), static_cast<int>(params.size()), &r);
  EXPECT_GE(n, 0) << sql;
  return rx::test::rows_of(r);
}

std::set<std::string> tables(ZV_TriageDB* db) {
  std::set<std::string> out;
  for (auto& row : rows(db, "select name from sqlite_master where type='table';"))
    out.insert(row[0]);
  return out;
}

Names columns(ZV_TriageDB* db, const std::string& table) {
  Names out;
  for (auto& row : rows(db, "select name from pragma_table_info(?);", {ss_db_text(table.c_str())}))
    out.push_back(row[0]);
  return out;
}

// Puts one row into `table`, with a value for every column.
void fill_row(ZV_TriageDB* db, const std::string& table) {
  SS_DB_RESULT* r = nullptr;
  ASSERT_GT(db->query_params(db, "select name, type from pragma_table_info(?);",
                             std::vector<ss_db_param>{ss_db_text(table.c_str())}.data(), 1, &r),
            0);
  std::string names, marks;
  std::vector<ss_db_param> values;
  for (int i = 0; i < r->nrows; ++i) {
    const char* name = ss_db_result_cell(r, i, 0)->value;
    SS_DB_VALUE* type = ss_db_result_cell(r, i, 1);
    std::string declared = type && type->value ? type->value : "";
    for (char& ch : declared) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool numeric = declared.find("int") != std::string::npos;
    names += (i ? "," : "") + std::string("\"") + name + "\"";
    marks += i ? ",?" : "?";
    values.push_back(numeric ? ss_db_int(1) : ss_db_text("x"));
  }
  ss_db_result_free(r);
  std::string sql = "insert into " + table + "(" + names + ") values(" + marks + ");";
  ASSERT_EQ(db->execute_params(db, sql.c_str(), values.data(), static_cast<int>(values.size())), 1)
      << sql;
}

// Runs statements on the file directly, as an older program version left it.
void prepare_file(const std::string& path, const std::vector<std::string>& statements) {
  ASSERT_EQ(rx::make_parent_dirs(path), 0);
  ss_db* raw = ss_db_new_with_charset(("sqlite://" + path).c_str(), 0);
  ASSERT_NE(raw, nullptr);
  for (const auto& sql : statements)
    EXPECT_GE(ss_db_execute(raw, sql.c_str(), nullptr, 0), 0) << sql;
  ss_db_free(raw);
}

class TriageDB : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_EQ(ss_log_init(path("log/test.log").c_str()), 0);
    ss_log_set_level(SS_LOG_LEVEL_DEBUG);
  }
  void TearDown() override {
    ss_log_close();
    TempHome::TearDown();
  }
  std::string log() { return read_file(path("log/test.log")); }

  Db open(int layout) { return Db(ZV_TriageDB_new(layout), &ZV_TriageDB_free); }
};

// ---- opening and the schema ------------------------------------------------

struct LayoutCase {
  int layout;
  const std::set<std::string>* expected;
};

class TriageDBLayout : public TriageDB, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(TriageDBLayout, NewFileInProgramFolderHasEveryTableOfItsLayout) {
  ASSERT_FALSE(rx::file_exists(path(kFile)));
  Db db = open(GetParam().layout);
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(rx::file_exists(path(kFile)));
  EXPECT_EQ(tables(db.get()), *GetParam().expected);
  EXPECT_EQ(log().find("|ERROR"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Layouts, TriageDBLayout,
                         ::testing::Values(LayoutCase{ZV_TRIAGEDB_LAYOUT_FULL, &kFullTables},
                                           LayoutCase{ZV_TRIAGEDB_LAYOUT_SHORT, &kShortTables},
                                           LayoutCase{7, &kFullTables}));

TEST_F(TriageDB, InpatientKeyKeepsItsDeclaredColumnType) {
  Db db = open(ZV_TRIAGEDB_LAYOUT_FULL);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(rows(db.get(),
                 "select lower(type) from pragma_table_info('zv_inpatient_key') where "
                 "name='number';"),
            Rows{{"ingeger"}});
  EXPECT_EQ(db->execute(db.get(), "insert into zv_inpatient_key values(3,'a');"), 1);
}

TEST_F(TriageDB, ReopeningKeepsRowsAndShortLayoutEmptiesDebugMessages) {
  {
    Db db = open(ZV_TRIAGEDB_LAYOUT_SHORT);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->execute(db.get(), "insert into zv_department values('01','A');"), 1);
    ASSERT_EQ(db->execute(db.get(), "insert into zv_debug values('n','m');"), 1);
  }
  Db db = open(ZV_TRIAGEDB_LAYOUT_SHORT);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(rows(db.get(), "select * from zv_department;"), (Rows{{"01", "A"}}));
  EXPECT_EQ(db->count(db.get(), "zv_debug"), 0);
}

// A table as an older version made it, its rows, and the columns the
// current version adds.
struct OldTable {
  std::string name;
  std::string create;
  std::vector<std::string> inserts;
  Names added;
};

std::vector<OldTable> old_full_tables() {
  Names extras;
  for (int i = 1; i <= 20; ++i) extras.push_back("v" + std::to_string(i));
  return {
      {"zv_doctor_department",
       "create table zv_doctor_department('id' integer PRIMARY KEY NOT NULL,'doctor_id' "
       "integer,'department_id' integer);",
       {"insert into zv_doctor_department values(1,5,6);",
        "insert into zv_doctor_department values(2,7,8);"},
       {"type_id"}},
      {"zvinsp_patient",
       "create table zvinsp_patient('id' integer PRIMARY KEY NOT NULL,'charge_code' varchar(20) "
       "NOT NULL,'code' varchar(20) NOT NULL,`name` varchar(20) NOT NULL,`last_modify` datetime "
       "NOT NULL,`ticket_number` varchar(20),`queue_ahead` integer default 0);",
       {"insert into zvinsp_patient values(1,'c1','p1','Li','2026-03-01 08:00:00','3',2);"},
       {"pass_count", "queue_state", "queue_time"}},
      {"zv_doctor",
       "create table zv_doctor(`id` integer PRIMARY KEY NOT NULL,`code` varchar(20) NOT "
       "NULL,`name` varchar(20) NOT NULL,`abbr` varchar(10) NOT NULL,`username` varchar(20) NOT "
       "NULL,`password` varchar(20) NOT NULL,`login_state` integer NOT NULL default 0);",
       {"insert into zv_doctor values(1,'d1','Wang','w','wang','3591',0);",
        "insert into zv_doctor values(2,'d2','Zhao','z','zhao','3591',1);"},
       {"sex", "title", "department_code"}},
      {"zv_patient",
       "create table zv_patient(`id` integer PRIMARY KEY NOT NULL,`sn` varchar(20) NOT "
       "NULL,`name` varchar(20),`register_time` datetime NOT NULL);",
       {"insert into zv_patient values(1,'s1','Li','2026-03-01 08:00:00');"},
       {"type_name", "queue_time", "type_code"}},
      {"zvqy_dispensary",
       "create table zvqy_dispensary('code' varchar(20),'name' varchar(20));",
       {"insert into zvqy_dispensary values('01','West');"},
       {"group_number"}},
      {"zv_type",
       "create table zv_type(`id` integer PRIMARY KEY NOT NULL,`name` varchar(32) NOT NULL);",
       {"insert into zv_type values(4,'Expert');"},
       {"code"}},
      {"zv_inpatient",
       "create table zv_inpatient(`id` integer PRIMARY KEY NOT NULL,`code` varchar(20) UNIQUE NOT "
       "NULL,`last_modify` datetime NOT NULL);",
       {"insert into zv_inpatient values(9,'i9','2026-03-01 08:00:00');"},
       extras},
      {"zvqy_patient",
       "create table zvqy_patient('sn' varchar(20) PRIMARY KEY NOT NULL,'code' varchar(20) not "
       "null,'id' integer NOT NULL);",
       {"insert into zvqy_patient values('0301','p1',1);",
        "insert into zvqy_patient values('0302','p2',2);"},
       {"act"}},
  };
}

TEST_F(TriageDB, OlderFileGainsOnlyMissingColumnsAndKeepsEveryRow) {
  std::vector<OldTable> old = old_full_tables();
  std::vector<std::string> setup;
  for (const auto& t : old) {
    setup.push_back(t.create);
    setup.insert(setup.end(), t.inserts.begin(), t.inserts.end());
  }
  prepare_file(path(kFile), setup);

  // Columns and rows as the older version left them.
  std::vector<Names> before_columns;
  std::vector<Rows> before_rows;
  {
    Db raw(ZV_TriageDB_new_at(path("scratch.db").c_str(), 1), &ZV_TriageDB_free);
    ASSERT_NE(raw, nullptr);
    const std::string file = path(kFile);
    ss_db_param where = ss_db_text(file.c_str());
    ASSERT_EQ(raw->execute_params(raw.get(), "attach ? as old;", &where, 1), 0);
    for (const auto& t : old) {
      Names cols;
      for (auto& row : rows(raw.get(), "select name from pragma_table_info(?,'old');",
                            {ss_db_text(t.name.c_str())}))
        cols.push_back(row[0]);
      before_columns.push_back(cols);
      before_rows.push_back(rows(raw.get(), "select * from old." + t.name + " order by rowid;"));
    }
    ASSERT_EQ(raw->execute(raw.get(), "detach old;"), 0);
  }

  for (int pass = 0; pass < 2; ++pass) {  // a second open changes nothing more
    Db db = open(ZV_TRIAGEDB_LAYOUT_FULL);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(tables(db.get()), kFullTables);
    for (size_t i = 0; i < old.size(); ++i) {
      const OldTable& t = old[i];
      Names expected = before_columns[i];
      expected.insert(expected.end(), t.added.begin(), t.added.end());
      EXPECT_EQ(columns(db.get(), t.name), expected) << t.name;
      std::string list;
      for (const auto& c : before_columns[i]) list += (list.empty() ? "" : ",") + ("\"" + c + "\"");
      EXPECT_EQ(rows(db.get(), "select " + list + " from " + t.name + " order by rowid;"),
                before_rows[i])
          << t.name;
      EXPECT_EQ(before_rows[i].size(), t.inserts.size()) << t.name;
    }
  }
  // Values of the old rows are intact.
  Db db = open(ZV_TRIAGEDB_LAYOUT_FULL);
  EXPECT_EQ(rows(db.get(), "select id,doctor_id,department_id,type_id from zv_doctor_department;"),
            (Rows{{"1", "5", "6", "0"}, {"2", "7", "8", "0"}}));
  EXPECT_EQ(rows(db.get(), "select code,name,login_state,sex from zv_doctor order by id;"),
            (Rows{{"d1", "Wang", "0", "NULL"}, {"d2", "Zhao", "1", "NULL"}}));
  EXPECT_EQ(rows(db.get(), "select queue_ahead,pass_count from zvinsp_patient;"),
            (Rows{{"2", "0"}}));
  EXPECT_EQ(rows(db.get(), "select sn,act from zvqy_patient order by sn;"),
            (Rows{{"0301", "0"}, {"0302", "0"}}));
}

TEST_F(TriageDB, ShortLayoutLeavesDoctorDepartmentTableAlone) {
  prepare_file(path(kFile),
               {"create table zv_doctor_department('id' integer PRIMARY KEY NOT NULL,'doctor_id' "
                "integer);",
                "create table zv_doctor(`code` varchar(20),`name` varchar(20));",
                "insert into zv_doctor values('d1','Wang');"});
  Db db = open(ZV_TRIAGEDB_LAYOUT_SHORT);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(columns(db.get(), "zv_doctor_department"), (Names{"id", "doctor_id"}));
  EXPECT_EQ(columns(db.get(), "zv_doctor"),
            (Names{"code", "name", "sex", "title", "department_code"}));
  EXPECT_EQ(rows(db.get(), "select code,name from zv_doctor;"), (Rows{{"d1", "Wang"}}));
}

TEST_F(TriageDB, OpenFailuresGiveNullWithTheirTexts) {
  EXPECT_EQ(ZV_TriageDB_new_at(nullptr, 1), nullptr);
  EXPECT_EQ(ZV_TriageDB_new_at("", 0), nullptr);
  EXPECT_NE(log().find("Invalid local DB name!"), std::string::npos);

  // The database folder cannot be made: "talkmesh" is a file.
  write_file(path("talkmesh"), "x");
  EXPECT_EQ(open(ZV_TRIAGEDB_LAYOUT_FULL), nullptr);
  EXPECT_NE(log().find("Can not open local Sqlite3 database[zv_triagequeue.db]"),
            std::string::npos);

  // A file that is no database.
  const std::string junk = path("junk/zv_triagequeue.db");
  write_file(junk, std::string(4096, 'j'));
  ss_log_close();
  ASSERT_EQ(ss_log_init(path("log/second.log").c_str()), 0);
  EXPECT_EQ(ZV_TriageDB_new_at(junk.c_str(), 1), nullptr);
  EXPECT_NE(read_file(path("log/second.log"))
                .find("Can not open local Sqlite3 database[zv_triagequeue.db]"),
            std::string::npos);
  EXPECT_EQ(read_file(junk), std::string(4096, 'j'));
}

TEST_F(TriageDB, CutOrEmptyFileIsAClearErrorAndACutFileIsLeftAsItIs) {
  const std::string file = path("cut/zv_triagequeue.db");
  {
    ZV_TriageDB* db = ZV_TriageDB_new_at(file.c_str(), 1);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->begin(db), 0);
    const std::string name(200, 'x');
    for (int i = 1; i <= 2000; ++i) {
      ss_db_param p[] = {ss_db_int(i), ss_db_text(name.c_str())};
      ASSERT_EQ(db->execute_params(db,
                                   "insert into zvqy_patient(id,sn,code,name,abbr,dispensary_name,"
                                   "register_time) values(?1,?1,'c',?2,'a','d','2026-03-03')",
                                   p, 2),
                1);
    }
    ASSERT_EQ(db->commit(db), 0);
    ZV_TriageDB_free(db);
  }
  std::string bytes = read_file(file);
  ASSERT_GT(bytes.size(), 100000u);
  bytes.resize(bytes.size() / 2);
  write_file(file, bytes);
  EXPECT_EQ(ZV_TriageDB_new_at(file.c_str(), 1), nullptr);
  EXPECT_NE(log().find("is damaged"), std::string::npos) << log();
  EXPECT_NE(std::string(ZV_TriageDB_open_error()).find("is damaged"), std::string::npos);
  EXPECT_EQ(read_file(file), bytes);

  const std::string empty = path("empty/zv_triagequeue.db");
  write_file(empty, "");
  ZV_TriageDB* db = ZV_TriageDB_new_at(empty.c_str(), 1);
  ASSERT_NE(db, nullptr);
  EXPECT_NE(log().find("was an empty file"), std::string::npos);
  EXPECT_STREQ(ZV_TriageDB_open_error(), "");
  ZV_TriageDB_free(db);
}

// ---- statements ------------------------------------------------------------

class TriageDBOpen : public TriageDB {
 protected:
  void SetUp() override {
    TriageDB::SetUp();
    db_ = Db(ZV_TriageDB_new(ZV_TRIAGEDB_LAYOUT_FULL), &ZV_TriageDB_free);
    ASSERT_NE(db_, nullptr);
    db = db_.get();
  }
  void TearDown() override {
    db_.reset();
    TriageDB::TearDown();
  }
  Db db_{nullptr, &ZV_TriageDB_free};
  ZV_TriageDB* db = nullptr;
};

TEST_F(TriageDBOpen, EmptySqlReturnsMinusOneWithoutTouchingTheDatabase) {
  ASSERT_EQ(db->execute(db, "select * from no_such_table;"), -1);
  const std::string error = ss_db_error(db->database);
  ASSERT_NE(error.find("no_such_table"), std::string::npos);

  // Another thread holds the database; the empty texts do not wait for it.
  std::promise<void> held, release;
  std::thread holder([&] {
    db->lock(db);
    held.set_value();
    release.get_future().wait();
    db->unlock(db);
  });
  held.get_future().wait();
  auto attempts = std::async(std::launch::async, [&] {
    SS_DB_RESULT* out = reinterpret_cast<SS_DB_RESULT*>(1);
    int q = db->query(db, "", &out);
    return std::vector<long>{db->execute(db, ""), db->execute(db, nullptr), db->execute(db, " \n"),
                             q, reinterpret_cast<long>(out)};
  });
  bool returned = attempts.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.set_value();
  holder.join();
  ASSERT_TRUE(returned);
  EXPECT_EQ(attempts.get(), (std::vector<long>{-1, -1, -1, -1, 0}));
  EXPECT_EQ(ss_db_error(db->database), error);
}

TEST_F(TriageDBOpen, OperationsWithoutDatabaseOrWithBadNamesFail) {
  EXPECT_EQ(db->next_id(db, "zv_room; drop table zv_area"), -1);
  EXPECT_EQ(db->count(db, "zv_area where 1=1"), -1);
  EXPECT_EQ(db->id_by_field(db, "zv_room", "name or 1=1 --", "x"), -1);
  EXPECT_EQ(db->next_ticket_number(db, "", "x"), -1);
  EXPECT_EQ(db->count(db, nullptr), -1);
  EXPECT_EQ(db->count(db, "no_such_table"), -1);
  EXPECT_EQ(db->next_id(db, "no_such_table"), -1);
  EXPECT_TRUE(tables(db).count("zv_area"));

  ZV_TriageDB none = *db;
  none.database = nullptr;
  SS_DB_RESULT* out = nullptr;
  EXPECT_EQ(none.execute(&none, "select 1;"), -1);
  EXPECT_EQ(none.query(&none, "select 1;", &out), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(none.begin(&none), -1);
  EXPECT_EQ(none.count(&none, "zv_room"), -1);
  EXPECT_EQ(none.clear_triage(&none), -1);
}

TEST_F(TriageDBOpen, NextIdIsOneForAnEmptyTableThenFollowsTheHighest) {
  EXPECT_EQ(db->next_id(db, "zv_room"), 1);
  ASSERT_EQ(db->execute(db, "insert into zv_room(id,name) values(7,'a');"), 1);
  EXPECT_EQ(db->next_id(db, "zv_room"), 8);
  ss_db_param name = ss_db_text("b");
  EXPECT_EQ(db->execute_with_next_id(db, "zv_room", "insert into zv_room(id,name) values(?,?);",
                                     &name, 1),
            8);
  EXPECT_EQ(rows(db, "select id,name from zv_room order by id;"), (Rows{{"7", "a"}, {"8", "b"}}));
  // A statement that fails uses no id.
  EXPECT_EQ(db->execute_with_next_id(db, "zv_room", "insert into zv_room(id,nope) values(?,?);",
                                     &name, 1),
            -1);
  EXPECT_EQ(db->count(db, "zv_room"), 2);
}

TEST_F(TriageDBOpen, IdByFieldAndCountBindTheirValues) {
  for (const char* code : {"01", "O'Brien", "x' or '1'='1"}) {
    ss_db_param p = ss_db_text(code);
    ASSERT_GT(db->execute_with_next_id(
                  db, "zv_department",
                  "insert into zv_department(id,code,name,abbr) values(?,?,'n','a');", &p, 1),
              0);
  }
  struct Case {
    const char* value;
    int id;
  } cases[] = {{"01", 1}, {"O'Brien", 2}, {"x' or '1'='1", 3}, {"02", 0}, {"' or ''='", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(db->id_by_field(db, "zv_department", "code", c.value), c.id) << c.value;
  EXPECT_EQ(db->id_by_field(db, "zv_department", "code", nullptr), 0);
  EXPECT_EQ(db->count(db, "zv_department"), 3);
  EXPECT_EQ(db->count(db, "zv_patient"), 0);
}

TEST_F(TriageDBOpen, TransactionsCommitOrRollBack) {
  ASSERT_EQ(db->begin(db), 0);
  db->execute(db, "insert into zv_area values(1);");
  ASSERT_EQ(db->rollback(db), 0);
  EXPECT_EQ(db->count(db, "zv_area"), 0);
  ASSERT_EQ(db->begin(db), 0);
  db->execute(db, "insert into zv_area values(2);");
  ASSERT_EQ(db->commit(db), 0);
  EXPECT_EQ(db->count(db, "zv_area"), 1);
  EXPECT_EQ(db->commit(db), -1);  // no transaction open
}

// ---- ticket numbers --------------------------------------------------------

class TriageDBTicket : public TriageDBOpen {
 protected:
  // A patient of the inspection queue with its ticket, changed at `when`.
  void add(const char* code, const char* ticket, const char* when) {
    std::vector<ss_db_param> p = {ss_db_text(code), ss_db_text(ticket), ss_db_text(when)};
    ASSERT_EQ(db->execute_params(db,
                                 "insert into zvinsp_patient(charge_code,code,name,ticket_number,"
                                 "last_modify) values('c',?,'n',?,?);",
                                 p.data(), 3),
              1);
  }
  int next(const char* code) { return db->next_ticket_number(db, "zvinsp_patient", code); }
  rx::test::FakeClock clock{2026, 3, 3, 0, 30, 0};
};

TEST_F(TriageDBTicket, NewDayStartsAtOne) {
  EXPECT_EQ(next("p1"), 1);
  add("p1", "5", "2026-03-02 23:59:59");
  add("p2", "6", "2026-03-02 10:00:00");
  EXPECT_EQ(next("p1"), 1);
  EXPECT_EQ(next("p3"), 1);
}

TEST_F(TriageDBTicket, NumbersRunPastNineAsNumbers) {
  add("p9", "9", "2026-03-03 00:10:00");
  add("p2", "2", "2026-03-03 00:05:00");
  EXPECT_EQ(next("new"), 10);
  add("p10", "10", "2026-03-03 00:20:00");
  EXPECT_EQ(next("new"), 11);
  add("p11", "11", "2026-03-03 00:21:00");
  EXPECT_EQ(next("new"), 12);
}

TEST_F(TriageDBTicket, CodeKeepsItsTicketOfTheDay) {
  add("O'Brien", "4", "2026-03-03 00:10:00");
  add("p7", "7", "2026-03-03 00:11:00");
  add("old", "2", "2026-03-01 00:11:00");
  EXPECT_EQ(next("O'Brien"), 4);
  EXPECT_EQ(next("' or '1'='1"), 8);
  EXPECT_EQ(next("old"), 8);
  clock.set_local(2026, 3, 4, 0, 0, 1);
  EXPECT_EQ(next("O'Brien"), 1);
}

TEST_F(TriageDBTicket, AllocationAndInsertGoTogether) {
  add("a", "1", "2026-03-03 00:08:00");
  EXPECT_EQ(
      db->execute_with_next_ticket(db, "zvinsp_patient", "a",
                                   "update zvinsp_patient set state=? where code='a';", nullptr, 0),
      1);
  EXPECT_EQ(rows(db, "select state from zvinsp_patient where code='a';"), (Rows{{"1"}}));
}

// ---- clears ----------------------------------------------------------------

struct ClearCase {
  const char* name;
  int (*ZV_TriageDB::*op)(ZV_TriageDB*);
  std::set<std::string> emptied;
};

const std::vector<ClearCase>& clear_cases() {
  static const std::vector<ClearCase> cases = {
      {"triage",
       &ZV_TriageDB::clear_triage,
       {"zv_room", "zv_patient", "zv_doctor", "zv_nurse", "zv_type", "zv_department", "zv_area",
        "zv_audio", "zv_debug", "zv_room_caller"}},
      {"inspection",
       &ZV_TriageDB::clear_inspection,
       {"zvinsp_item", "zvinsp_device", "zvinsp_room", "zvinsp_patient"}},
      {"inpatients", &ZV_TriageDB::clear_inpatients, {"zv_inpatient", "zv_inpatient_key"}},
      {"dispensaries", &ZV_TriageDB::clear_dispensaries, {"zvqy_dispensary"}},
      {"dispensary staff", &ZV_TriageDB::clear_dispensary_staff, {"zvqy_doctor"}},
      {"dispensary patients", &ZV_TriageDB::clear_dispensary_patients, {"zvqy_patient"}},
      {"dashboard", &ZV_TriageDB::clear_dashboard, {"zv_dashboard_data", "zv_dashboard_message"}},
  };
  return cases;
}

TEST_F(TriageDB, ClearsEmptyExactlyTheirTables) {
  for (int layout : {ZV_TRIAGEDB_LAYOUT_FULL, ZV_TRIAGEDB_LAYOUT_SHORT}) {
    Db db(ZV_TriageDB_new_at(path("clear" + std::to_string(layout) + ".db").c_str(), layout),
          &ZV_TriageDB_free);
    ASSERT_NE(db, nullptr);
    for (const ClearCase& c : clear_cases()) {
      std::set<std::string> all = tables(db.get());
      for (const auto& t : all)
        if (db->count(db.get(), t.c_str()) == 0) fill_row(db.get(), t);
      ASSERT_EQ((db.get()->*c.op)(db.get()), 0) << c.name;
      for (const auto& t : all)
        EXPECT_EQ(db->count(db.get(), t.c_str()), c.emptied.count(t) ? 0 : 1)
            << c.name << " layout " << layout << " " << t;
    }
  }
  EXPECT_EQ(log().find("|ERROR"), std::string::npos) << log();
}

TEST_F(TriageDBOpen, ClearIsOneTransaction) {
  for (const auto& t : {"zv_room", "zv_patient", "zv_area", "zv_room_caller"}) fill_row(db, t);
  ASSERT_EQ(db->execute(db,
                        "create trigger keep_area before delete on zv_area begin select "
                        "raise(abort,'kept'); end;"),
            0);
  EXPECT_EQ(db->clear_triage(db), -1);
  for (const auto& t : {"zv_room", "zv_patient", "zv_area", "zv_room_caller"})
    EXPECT_EQ(db->count(db, t), 1) << t;
  // The failed clear left no transaction open.
  EXPECT_EQ(db->begin(db), 0);
  EXPECT_EQ(db->commit(db), 0);
}

// ---- threads ---------------------------------------------------------------

TEST_F(TriageDBOpen, ThreadsExecutingAtOnceStayConsistent) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::vector<std::vector<int>> ids(kThreads);
  std::vector<std::vector<int>> tickets(kThreads);
  std::atomic<int> failures{0};
  std::atomic<bool> writing{true};
  rx::test::FakeClock clock;  // 2026-03-03, the day the rows are stamped
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string code = std::to_string(t) + "-" + std::to_string(i);
        ss_db_param p = ss_db_text(code.c_str());
        ids[t].push_back(db->execute_with_next_id(
            db, "zvinsp_item", "insert into zvinsp_item(id,code,name) values(?,?,'n');", &p, 1));
        if (i % 5 == 0) {
          std::vector<ss_db_param> q = {p, p};
          tickets[t].push_back(db->execute_with_next_ticket(
              db, "zvinsp_patient", code.c_str(),
              "insert into zvinsp_patient(ticket_number,charge_code,code,name,last_modify) "
              "values(?,?,?,'n','2026-03-03 09:00:00');",
              q.data(), 2));
        }
      }
    });
  }
  std::thread reader([&] {
    while (writing) {
      int n = db->count(db, "zvinsp_item");
      if (n < 0 || n > kThreads * kEach) ++failures;
      SS_DB_RESULT* r = nullptr;
      if (db->query(db, "select max(id), count(*) from zvinsp_item;", &r) != 1) ++failures;
      ss_db_result_free(r);
    }
  });
  for (auto& th : threads) th.join();
  writing = false;
  reader.join();

  std::vector<int> all_ids, all_tickets;
  for (int t = 0; t < kThreads; ++t) {
    all_ids.insert(all_ids.end(), ids[t].begin(), ids[t].end());
    all_tickets.insert(all_tickets.end(), tickets[t].begin(), tickets[t].end());
  }
  std::sort(all_ids.begin(), all_ids.end());
  std::sort(all_tickets.begin(), all_tickets.end());
  std::vector<int> expect_ids(kThreads * kEach), expect_tickets(kThreads * kEach / 5);
  for (size_t i = 0; i < expect_ids.size(); ++i) expect_ids[i] = static_cast<int>(i) + 1;
  for (size_t i = 0; i < expect_tickets.size(); ++i) expect_tickets[i] = static_cast<int>(i) + 1;
  EXPECT_EQ(all_ids, expect_ids);
  EXPECT_EQ(all_tickets, expect_tickets);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(db->count(db, "zvinsp_item"), kThreads * kEach);
}

// ---- module slots ----------------------------------------------------------

int fake_import(int, ZV_TriageDB*, const char* const*, int count, int) { return count; }
int fake_load(ZV_TriageDB*, void** records) {
  *records = nullptr;
  return 0;
}
void fake_free(void*, int) {}

TEST_F(TriageDB, NewObjectsCarryTheRegisteredModules) {
  static const ZV_TriageDB_table_ops departments = {fake_load, fake_free};
  ZV_TriageDB_modules m{};
  m.department_ops = &departments;
  m.imports.import_zv_department = fake_import;
  ZV_TriageDB_set_modules(&m);
  Db with = open(ZV_TRIAGEDB_LAYOUT_FULL);
  ZV_TriageDB_set_modules(nullptr);
  Db without(ZV_TriageDB_new_at(path("b.db").c_str(), 1), &ZV_TriageDB_free);
  ASSERT_NE(with, nullptr);
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(with->department_ops, &departments);
  EXPECT_EQ(with->imports.import_zv_department, fake_import);
  EXPECT_EQ(with->imports.import_zv_doctor, nullptr);
  EXPECT_EQ(without->department_ops, nullptr);
  EXPECT_EQ(without->imports.import_zv_department, nullptr);
  ZV_TriageDB_free(nullptr);
}

}  // namespace
