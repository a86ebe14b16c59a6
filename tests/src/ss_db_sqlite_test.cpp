// What only the SQLite back end does: several statements in one execute,
// its error texts and log lines.
#include <gtest/gtest.h>

#include <string>

#include "ss_db.h"
#include "ss_log.h"
#include "support/db_test.h"
#include "support/temp_home.h"

namespace {

// Checks the SQLite back end by calling its ops slots directly on an open connection. Each test
// starts with a handle on q.db, whose connection and slot table are kept in conn_ and ops_; both
// are borrowed from db_ and would go stale after a reconnect or a free, which no test here does.
// The execute slot returns changed rows summed over its statements, the query slot returns rows,
// and -1 leaves a text for the error slot.
class DbSqlite : public rx::test::DbTestOn<rx::test::TempHome> {
 protected:
  // The base fixture is set up before the file is opened in its folder. If the open fails, the
  // ASSERT leaves SetUp before db_ is dereferenced, and GoogleTest skips the test body.
  void SetUp() override {
    DbTestOn::SetUp();
    db_ = ss_db_new_with_charset(("sqlite://" + path("q.db")).c_str(), 0);
    ASSERT_NE(db_, nullptr);
    conn_ = db_->conn;
    ops_ = db_->ops;
  }
  void* conn_ = nullptr;
  const ss_db_ops* ops_ = nullptr;
};

TEST_F(DbSqlite, ExecuteRunsEveryStatementAndCountsTheirChanges) {
  // The inserts add 1 each and the update changes both rows, so the sum is 4. The transaction
  // statements and create table add nothing, and the trailing comment is not an error.
  EXPECT_EQ(ops_->execute(conn_, "begin transaction; create table t(x);"
                                 "insert into t values(1); insert into t values(2);"
                                 "update t set x = x + 1; commit transaction; -- done"),
            4);
  // A trigger's rows are not the statement's own.
  ASSERT_EQ(ops_->execute(conn_, "create table log(x); create trigger tr after delete on t "
                                 "begin insert into log values(old.x); end;"),
            0);
  // The update left 2 and 3 in t, so one row matches; counting the trigger's insert as well would
  // give 2.
  EXPECT_EQ(ops_->execute(conn_, "delete from t where x = 2"), 1);
  // SQLite's change counter keeps the last value across statements that change no rows, so reading
  // it after begin would repeat the 1 from the delete. The transaction stays open on the
  // connection until the next call rolls it back.
  EXPECT_EQ(ops_->execute(conn_, "begin transaction;"), 0);
  EXPECT_EQ(ops_->execute(conn_, "rollback transaction;"), 0);
}

TEST_F(DbSqlite, QueryColumnsCarrySqliteNames) {
  SS_DB_RESULT* r = nullptr;
  ASSERT_EQ(ops_->query(conn_, "select 1 as one, 'b' || 'c', null", &r), 1);
  EXPECT_STREQ(r->cols[0].name, "one");
  // Without an alias the column name is the text of the expression.
  EXPECT_STREQ(r->cols[1].name, "'b' || 'c'");
  EXPECT_EQ(r->cols[2].type, SS_DB_STRING);
  EXPECT_STREQ(ss_db_result_cell(r, 0, 1)->value, "bc");
  // An SQL NULL has no cell at all, unlike an empty text, which has a cell whose value is null.
  EXPECT_EQ(ss_db_result_cell(r, 0, 2), nullptr);
  ss_db_result_free(r);
}

TEST_F(DbSqlite, ManyRowsAndTextsLongerThanAStorageBlockComeBackWhole) {
  ASSERT_EQ(ops_->execute(conn_, "create table t(n integer, s text)"), 0);
  // The recursive select generates the numbers 1 to 5000, so one statement inserts all the rows.
  ASSERT_EQ(ops_->execute(conn_, "insert into t with recursive c(n) as (select 1 union all "
                                 "select n + 1 from c where n < 5000) "
                                 "select n, printf('row %d', n) from c"),
            5000);
  const std::string big(200000, 'x');
  ss_db_param p[] = {ss_db_int(0), ss_db_text(big.c_str())};
  ASSERT_EQ(ops_->execute_params(conn_, "insert into t values(?, ?)", p, 2), 1);
  ASSERT_EQ(ops_->execute(conn_, "insert into t values(-1, '')"), 1);
  SS_DB_RESULT* r = nullptr;
  // 5000 generated rows plus the big one and the empty one. Ordered by n, they start with -1 and
  // 0.
  ASSERT_EQ(ops_->query(conn_, "select n, s from t order by n", &r), 5002);
  EXPECT_EQ(ss_db_result_cell(r, 0, 0)->as_int(ss_db_result_cell(r, 0, 0)), -1);
  EXPECT_EQ(ss_db_result_cell(r, 0, 1)->value, nullptr);  // an empty text has none
  EXPECT_EQ(ss_db_result_cell(r, 1, 1)->value, big);
  // Row 2 holds n = 1, so each remaining row holds its index minus one.
  for (int row = 2; row < r->nrows; ++row) {
    ASSERT_EQ(ss_db_value_as_int(ss_db_result_cell(r, row, 0)), row - 1);
    ASSERT_EQ(std::string(ss_db_value_as_string(ss_db_result_cell(r, row, 1))),
              "row " + std::to_string(row - 1));
  }
  ss_db_result_free(r);
}

TEST_F(DbSqlite, ErrorsKeepTheirCodeAndTextAndAreLogged) {
  EXPECT_EQ(ops_->execute(conn_, "insert into missing values(1)"), -1);
  EXPECT_STREQ(ops_->error(conn_), "no such table: missing");
  EXPECT_EQ(ops_->query(conn_, "select * from gone", nullptr), -1);
  // An empty or null statement is refused with -1 rather than treated as a success with no
  // changes.
  EXPECT_EQ(ops_->execute(conn_, ""), -1);
  EXPECT_EQ(ops_->execute(conn_, nullptr), -1);
  std::string text = log();
  EXPECT_NE(text.find("| SQLLITE Error[1][no such table: missing]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("| SQL[insert into missing values(1)]\n"), std::string::npos);
  EXPECT_NE(text.find("| SQLLITE Error[1][no such table: gone]\n"), std::string::npos);
  EXPECT_EQ(text.find("SQL[select * from gone]"), std::string::npos);  // execute only
  EXPECT_NE(text.find("| Invalid SQL statements[]\n"), std::string::npos);
  // A success clears the error.
  EXPECT_EQ(ops_->query(conn_, "select 1", nullptr), 1);
  EXPECT_STREQ(ops_->error(conn_), "");
}

TEST_F(DbSqlite, FailingStatementsAreLoggedWithoutPasswords) {
  // The table does not exist, so the statement fails and its text goes to the log, where the
  // password value must be masked.
  EXPECT_EQ(ops_->execute(conn_, "update zvqy_doctor set password='s3cret' where code='1'"), -1);
  EXPECT_EQ(log().find("s3cret"), std::string::npos);
  EXPECT_NE(log().find("password='***'"), std::string::npos);
}

TEST_F(DbSqlite, ParametersBindToOneStatementOnly) {
  ASSERT_EQ(ops_->execute(conn_, "create table t(x)"), 0);
  const ss_db_param one[] = {ss_db_int(1)};
  // With bound values the whole text is refused when it holds a second statement, and the count of
  // 0 below shows that the first insert did not run either.
  EXPECT_EQ(ops_->execute_params(conn_, "insert into t values(?); insert into t values(2)", one, 1),
            -1);
  // SQLite treats an unbound mark as NULL and would insert a row, so the back end has to refuse it
  // itself.
  EXPECT_EQ(ops_->execute(conn_, "insert into t values(?)"), -1);  // a mark needs its value
  SS_DB_RESULT* r = nullptr;
  EXPECT_EQ(ops_->query(conn_, "select count(*) from t", &r), 1);
  EXPECT_STREQ(ss_db_result_cell(r, 0, 0)->value, "0");
  ss_db_result_free(r);
}

TEST_F(DbSqlite, HasNoStoredProcedures) {
  ss_db_call_param p[] = {{SS_DB_PARAM_IN, SS_DB_INT, "1", nullptr}};
  // The slot exists but always has to fail here, and it leaves an error text that says why.
  EXPECT_EQ(ops_->call(conn_, "proc", p, 1), -1);
  EXPECT_NE(std::string(ops_->error(conn_)).find("stored procedures"), std::string::npos);
}

}  // namespace
