// Cells and their conversions, result sets and their dump, and the handle's
// life: open, keep-alive, reconnect and free (on SQLite files).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "ss_db.h"
#include "ss_log.h"
#include "support/db_test.h"
#include "support/fake_clock.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace {

// Exercises cells, result sets and the database handle on SQLite files. The conversion table
// pushes each text through the free converter functions and then through the function slots in the
// value itself, which must agree. The handle tests keep their handle in db_ and read results as
// counts: rows for a query, changed rows for an execute, -1 for a failure. Tests that break the
// connection on purpose do so under the handle's mutex, because the keep-alive thread and other
// users share the same conn field.
struct Conversion {
  const char* text;  // nullptr: no cell
  unsigned int as_uint;
  int as_int;
  long long as_int64;
  unsigned long long as_uint64;
  double as_double;
  const char* as_string;
};

// GoogleTest finds this by argument-dependent lookup when it prints a failing parameter. The null
// case needs its own text because streaming a null char pointer is undefined.
void PrintTo(const Conversion& c, std::ostream* os) { *os << (c.text ? c.text : "(no cell)"); }

class DbValue : public ::testing::TestWithParam<Conversion> {};

// The row without a text leaves v null, so every free converter must accept a null cell and give
// zero or a null string.
TEST_P(DbValue, ConvertsItsText) {
  const Conversion& c = GetParam();
  SS_DB_VALUE* v = c.text ? ss_db_value_new(c.text, std::strlen(c.text)) : nullptr;
  EXPECT_EQ(ss_db_value_as_uint(v), c.as_uint);
  EXPECT_EQ(ss_db_value_as_int(v), c.as_int);
  // as_long shares its expected number with as_int64, so the LLONG_MAX rows pass only where its
  // result holds 64 bits.
  EXPECT_EQ(ss_db_value_as_long(v), c.as_int64);
  EXPECT_EQ(ss_db_value_as_int64(v), c.as_int64);
  EXPECT_EQ(ss_db_value_as_uint64(v), c.as_uint64);
  EXPECT_DOUBLE_EQ(ss_db_value_as_double(v), c.as_double);
  EXPECT_FLOAT_EQ(ss_db_value_as_float(v), static_cast<float>(c.as_double));
  if (c.as_string)
    EXPECT_STREQ(ss_db_value_as_string(v), c.as_string);
  else
    EXPECT_EQ(ss_db_value_as_string(v), nullptr);
  if (v) {  // the slots are the same conversions
    EXPECT_EQ(v->as_int(v), c.as_int);
    EXPECT_EQ(v->as_uint64(v), c.as_uint64);
    EXPECT_EQ(v->as_ulong(v), ss_db_value_as_ulong(v));
    // This compares the two pointers, not the characters: the slot and the function must hand out
    // the same address, or both null.
    EXPECT_EQ(v->as_string(v), ss_db_value_as_string(v));
  }
  // The row without a cell arrives here with a null pointer, so the free must accept it too.
  ss_db_value_free(v);
}

// The edge rows fix the rules. "-7" wraps to 4294967289 as unsigned int but becomes 0 as uint64,
// and "3.75" is cut to 3. 9223372036854775807 saturates unsigned int, while int keeps its low 32
// bits, all ones, hence -1. 99999999999999999999 is above both 64-bit ranges, so each stops at its
// own maximum. "NULL" and the empty text have no string, but "abc" keeps its string although its
// numbers are 0.
INSTANTIATE_TEST_SUITE_P(
    Table, DbValue,
    ::testing::Values(Conversion{"42", 42, 42, 42, 42, 42.0, "42"},
                      Conversion{"-7", static_cast<unsigned>(-7), -7, -7, 0, -7.0, "-7"},
                      Conversion{"3.75", 3, 3, 3, 3, 3.75, "3.75"},
                      Conversion{"NULL", 0, 0, 0, 0, 0.0, nullptr},
                      Conversion{"", 0, 0, 0, 0, 0.0, nullptr},
                      Conversion{nullptr, 0, 0, 0, 0, 0.0, nullptr},
                      Conversion{"abc", 0, 0, 0, 0, 0.0, "abc"},
                      Conversion{"9223372036854775807", UINT_MAX, -1, LLONG_MAX,
                                 9223372036854775807ULL, 9223372036854775807.0,
                                 "9223372036854775807"},
                      Conversion{"99999999999999999999", UINT_MAX, -1, LLONG_MAX, ULLONG_MAX,
                                 1e20, "99999999999999999999"}));

TEST(DbValueTime, ReadsLocalTimeTexts) {
  const long long expected = rx::test::local_seconds(2026, 3, 3, 9, 5, 7);
  // A fraction after the seconds is accepted, and a zero one leaves the result unchanged.
  for (const char* text : {"2026-03-03 09:05:07", "2026-03-03 09:05:07.000"}) {
    SS_DB_VALUE* v = ss_db_value_new(text, std::strlen(text));
    EXPECT_EQ(v->as_time(v), expected) << text;
    ss_db_value_free(v);
  }
  // A date without a time of day counts as unreadable and gives 0, just like "NULL" or a plain
  // word.
  for (const char* text : {"2026-03-03", "NULL", "later"}) {
    SS_DB_VALUE* v = ss_db_value_new(text, std::strlen(text));
    EXPECT_EQ(v->as_time(v), 0) << text;
    ss_db_value_free(v);
  }
  EXPECT_EQ(ss_db_value_as_time(nullptr), 0);
}

TEST(DbValueType, NamesEveryType) {
  // The array index is the type code, so the order here pins the codes 0 to 9. The codes 10 and -1
  // lie just outside either end.
  const char* names[] = {"SS_DB_INT",      "SS_DB_UINT",      "SS_DB_LONG",  "SS_DB_ULONG",
                         "SS_DB_LONGLONG", "SS_DB_ULONGLONG", "SS_DB_FLOAT", "SS_DB_DOUBLE",
                         "SS_DB_STRING",   "SS_DB_DATETIME"};
  for (int t = 0; t < 10; ++t) EXPECT_STREQ(ss_db_type_name(t), names[t]);
  EXPECT_STREQ(ss_db_type_name(10), "SS_DB_UNKNOWN");
  EXPECT_STREQ(ss_db_type_name(-1), "SS_DB_UNKNOWN");
}

class DbHandle : public rx::test::DbTestOn<rx::test::TempHome> {
 protected:
  // Only returns the handle; the caller must store it in db_.
  ss_db* open_file(const std::string& name = "t.db") {
    return ss_db_new_with_charset(("sqlite://" + path(name)).c_str(), 0);
  }
};

TEST_F(DbHandle, OpensSqliteFilesWithTheirBackEnd) {
  // The level is raised before the open because the log is searched for the open message as well
  // as the close message.
  ss_log_set_level(SS_LOG_LEVEL_DEBUG);
  db_ = ss_db_new_with_charset(("sqlite://" + path("new.db")).c_str(), 1);
  ASSERT_NE(db_, nullptr);
  EXPECT_EQ(db_->ops, &ss_db_sqlite_ops);
  EXPECT_EQ(db_->conf->schema, SS_DB_SCHEMA_SQLITE);
  EXPECT_EQ(db_->conf->charset, 1);
  EXPECT_NE(db_->conn, nullptr);
  EXPECT_EQ(db_->keep_alive_running, 0);
  EXPECT_EQ(db_->keep_alive_thread, nullptr);
  EXPECT_EQ(db_->ops->check(db_->conn), 0);
  EXPECT_EQ(db_->ops->check(nullptr), -1);
  EXPECT_NE(log().find("SQLLITE database[" + path("new.db") + "] open OK.\n"), std::string::npos);
  // Freed inside the test so that the close message can be looked up, then nulled so that db_ does
  // not keep a dangling pointer.
  ss_db_free(db_);
  db_ = nullptr;
  EXPECT_NE(log().find("Calling sqlite_close_conn()......\n"), std::string::npos);
  ss_db_free(nullptr);
}

TEST_F(DbHandle, FailedSqliteOpenGivesNoHandle) {
  EXPECT_EQ(ss_db_new_with_charset(("sqlite://" + path("no/such/folder/x.db")).c_str(), 0),
            nullptr);
  // Writing a file inside it makes dir a directory, which SQLite cannot open as a database.
  rx::test::TempHome::write_file(path("dir/keep"), "");
  EXPECT_EQ(ss_db_new_with_charset(("sqlite://" + path("dir")).c_str(), 0), nullptr);
  EXPECT_NE(log().find("Error opening SQLLITE database[" + path("no/such/folder/x.db") + "].\n"),
            std::string::npos);
}

TEST_F(DbHandle, DumpLogsTheResultAsATable) {
  db_ = open_file();
  ASSERT_NE(db_, nullptr);
  // The count is the sum over all statements: create table adds nothing and the two inserts add
  // one each.
  ASSERT_EQ(ss_db_execute(db_, "create table t(a, b); insert into t values('x', NULL);"
                               "insert into t values('', 2);", nullptr, 0),
            2);
  SS_DB_RESULT* r = nullptr;
  ASSERT_EQ(ss_db_query(db_, "select a, b from t", nullptr, 0, &r), 2);
  ss_db_result_dump(r);  // below the threshold: nothing
  EXPECT_EQ(log().find("SS_DB_RESULT DUMP"), std::string::npos);
  ss_log_set_level(SS_LOG_LEVEL_DEBUG);
  ss_db_result_dump(r);
  ss_db_result_dump(nullptr);
  ss_db_result_free(r);
  ss_db_result_free(nullptr);
  const std::string rule(79, '=');
  // Each header and cell is followed by a tab, the last one included. A NULL cell prints as NULL
  // while an empty text prints nothing, so the second row starts directly with its tab.
  const std::string table = "| \n>>>>>>>>>>>>SS_DB_RESULT DUMP>>>>>>>>>>>>\n" + rule +
                            "\nThere are [2] rows and [2] columns\n" + rule +
                            "\na[SS_DB_STRING]\tb[SS_DB_STRING]\t\nx\tNULL\t\n\t2\t\n" + rule +
                            "\n";
  EXPECT_NE(log().find(table), std::string::npos) << log();
}

TEST_F(DbHandle, CellsOutsideTheResultAreNone) {
  db_ = open_file();
  SS_DB_RESULT* r = nullptr;
  // The result has one row and two columns, so row 1 and column 2 are the first indexes past the
  // end.
  ASSERT_EQ(ss_db_query(db_, "select 1, 2", nullptr, 0, &r), 1);
  EXPECT_STREQ(ss_db_result_cell(r, 0, 1)->value, "2");
  EXPECT_EQ(ss_db_result_cell(r, 1, 0), nullptr);
  EXPECT_EQ(ss_db_result_cell(r, 0, 2), nullptr);
  EXPECT_EQ(ss_db_result_cell(r, -1, 0), nullptr);
  EXPECT_EQ(ss_db_result_cell(nullptr, 0, 0), nullptr);
  ss_db_result_free(r);
}

TEST_F(DbHandle, ReconnectOpensANewConnectionOnTheSameFile) {
  db_ = open_file();
  ASSERT_EQ(ss_db_execute(db_, "create table t(x); insert into t values(1);", nullptr, 0), 1);
  EXPECT_EQ(db_->reconnect(db_), 0);
  SS_DB_RESULT* r = nullptr;
  // Finding the row shows that the same file was reopened; any other path would have no table t.
  EXPECT_EQ(ss_db_query(db_, "select x from t", nullptr, 0, &r), 1);
  ss_db_result_free(r);
  EXPECT_EQ(ss_db_keep_alive_pass(db_), 0);  // alive: nothing to do
}

TEST_F(DbHandle, KeepAlivePassReconnectsALostConnection) {
  db_ = open_file();
  // The connection is closed and nulled in one locked step, so no other user of the mutex can see
  // the closed pointer.
  ss_mutex_lock(&db_->mutex);
  db_->ops->close(db_->conn);
  db_->conn = nullptr;
  ss_mutex_unlock(&db_->mutex);
  // Without a connection the calls fail softly: -1 for query and execute, 0 for the insert id, and
  // an empty error text instead of a null one.
  EXPECT_EQ(ss_db_query(db_, "select 1", nullptr, 0, nullptr), -1);
  EXPECT_EQ(ss_db_execute(db_, "select 1", nullptr, 0), -1);
  EXPECT_EQ(ss_db_insert_id(db_), 0);
  EXPECT_STREQ(ss_db_error(db_), "");
  // The pass returns 1 when it had to reconnect and 0 when the connection was alive.
  EXPECT_EQ(ss_db_keep_alive_pass(db_), 1);
  EXPECT_EQ(ss_db_query(db_, "select 1", nullptr, 0, nullptr), 1);
}

TEST_F(DbHandle, KeepAliveThreadRunsEveryMinuteAndStopsAtOnce) {
  rx::test::FakeClock clock;
  db_ = open_file();
  ASSERT_EQ(db_->start_keep_alive(db_), 0);
  ASSERT_EQ(db_->start_keep_alive(db_), 0);  // one thread only
  EXPECT_EQ(db_->keep_alive_running, 1);
  // Lose the connection; the thread finds out at the next minute.
  ss_mutex_lock(&db_->mutex);
  db_->ops->close(db_->conn);
  db_->conn = nullptr;
  ss_mutex_unlock(&db_->mutex);
  // One second more than the interval, so the thread's next pass falls due without a real minute
  // of waiting.
  clock.advance(std::chrono::seconds(61));
  // The reconnect happens on the other thread, so this polls; the query returns -1 until the
  // connection is back.
  EXPECT_TRUE(rx::test::wait_until([&] {
    return ss_db_query(db_, "select 1", nullptr, 0, nullptr) == 1;
  }));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(db_->stop_keep_alive(db_), 0);
  // Stopping must take far less than the one-minute interval, so it cannot wait for the next pass.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));
  EXPECT_EQ(db_->keep_alive_running, 0);
  EXPECT_EQ(db_->keep_alive_thread, nullptr);
  ASSERT_EQ(db_->start_keep_alive(db_), 0);  // ss_db_free stops a running one
}

TEST_F(DbHandle, ReconnectNeverLeavesAUserOnAClosedConnection) {
  db_ = open_file();
  ASSERT_EQ(ss_db_execute(db_, "create table t(x); insert into t values(1);", nullptr, 0), 1);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, done{0};
  std::thread user([&] {
    const ss_db_param one[] = {ss_db_int(1)};
    while (!stop) {
      SS_DB_RESULT* r = nullptr;
      // Exactly one row matches, so any other count is a failure. After a failed query r may still
      // be null, which the free below accepts.
      if (ss_db_query(db_, "select x from t where x = ?", one, 1, &r) != 1)
        ++failures;
      ss_db_result_free(r);
      ++done;
    }
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(db_->reconnect(db_), 0);
  stop = true;
  // The join comes before the counters are read, so no query is still running when they are
  // judged.
  user.join();
  // Without at least one finished query, zero failures would prove nothing.
  EXPECT_GT(done.load(), 0);
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
