// What only the ODBC back end does: diagnostics in the error text, connect
// failures, type mapping, through unixODBC with the real drivers.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "ss_db.h"
#include "ss_log.h"
#include "support/db_test.h"
#include "support/mariadb.h"
#include "support/odbc.h"
#include "support/temp_home.h"

namespace {

// On the SQLite3 driver.
class DbOdbc : public rx::test::DbTestOn<rx::test::TempHome, true> {
 protected:
  ss_db* open_sqlite() {
    db_ = ss_db_new_with_charset(("odbc://" + rx::test::odbc_sqlite(path("o.db"))).c_str(), 0);
    return db_;
  }
};

// Matches one diagnostic on its own indented line: a five-character SQLSTATE, a 1, the native
// error number, which may be negative, and the message up to the line end. "42000:1:1064:"
// followed by a message has this form.
const std::regex kDiagnostic(R"(\n\t[0-9A-Z]{5}:1:-?[0-9]+:[^\n]+\n)");

TEST_F(DbOdbc, BadStatementPutsTheDriversDiagnosticsInTheErrorText) {
  ASSERT_NE(open_sqlite(), nullptr);
  EXPECT_EQ(db_->ops->execute(db_->conn, "selec 1"), -1);
  // Copied into a string because the slot's text changes with the next statement.
  std::string err = db_->ops->error(db_->conn);
  EXPECT_TRUE(std::regex_search(err, kDiagnostic)) << err;
  EXPECT_NE(err.find("syntax error"), std::string::npos) << err;
  EXPECT_EQ(db_->ops->query(db_->conn, "select * from missing", nullptr), -1);
  EXPECT_NE(std::string(db_->ops->error(db_->conn)).find("no such table"), std::string::npos);
  std::string text = log();
  // err ends with a newline. Cutting it off and adding "\n2" demands that the log go on with a 2
  // right after that newline, with no blank line between.
  EXPECT_NE(text.find(err.substr(0, err.size() - 1) + "\n2"), std::string::npos) << text;
  EXPECT_NE(text.find("| SQL[selec 1]\n"), std::string::npos);
  // A null result pointer is allowed: the query still counts its rows. The success also empties
  // the error text.
  EXPECT_EQ(db_->ops->query(db_->conn, "select 1", nullptr), 1);
  EXPECT_STREQ(db_->ops->error(db_->conn), "");
}

TEST_F(DbOdbc, UnknownDriverGivesNoHandle) {
  EXPECT_EQ(ss_db_new_with_charset("odbc://DRIVER={No Such Driver};PWD=tiger;", 0), nullptr);
  std::string text = log();
  // Only the password value is replaced in the logged connection string; the driver name stays
  // readable.
  EXPECT_NE(text.find("ODBC: can not connect to database [DRIVER={No Such Driver};PWD=***;]"),
            std::string::npos)
      << text;
  // The diagnostics must be collected even though no connection was ever made.
  EXPECT_TRUE(std::regex_search(text, kDiagnostic)) << text;
  EXPECT_EQ(text.find("tiger"), std::string::npos);
}

TEST_F(DbOdbc, CloseIsLogged) {
  ASSERT_NE(open_sqlite(), nullptr);
  ss_log_set_level(SS_LOG_LEVEL_DEBUG);
  // The handle is freed here because the message is written during the close; db_ is nulled so
  // that it does not keep a dangling pointer.
  ss_db_free(db_);
  db_ = nullptr;
  EXPECT_NE(log().find("| Calling odbc_close_conn()......\n"), std::string::npos);
}

// On the MariaDB driver.
using DbOdbcMariaDb = rx::test::DbTestOn<rx::test::MariaDbTest, true>;

TEST_F(DbOdbcMariaDb, BadStatementPutsTheServersDiagnosticsInTheErrorText) {
  db_ = ss_db_new_with_charset(("odbc://" + odbc("CHARSET=gbk")).c_str(), 0);
  ASSERT_NE(db_, nullptr);
  EXPECT_EQ(db_->ops->execute(db_->conn, "selec 1"), -1);
  std::string err = db_->ops->error(db_->conn);
  // Stricter than kDiagnostic: SQLSTATE 42000 with the server's own number 1064, its code for a
  // syntax error, must pass through the driver unchanged.
  EXPECT_TRUE(std::regex_search(err, std::regex(R"(\n\t42000:1:1064:[^\n]*SQL syntax[^\n]*\n)")))
      << err;
  // The whole text, line breaks included, must appear in the log as one piece.
  EXPECT_NE(log().find(err), std::string::npos);
}

TEST_F(DbOdbcMariaDb, FailedConnectLogsTheConnectionStringWithoutItsPassword) {
  rx::test::MariaDbServer bad = server();
  bad.password = "Wr0ngPass";
  EXPECT_EQ(ss_db_new_with_charset(("odbc://" + bad.odbc(db())).c_str(), 0), nullptr);
  std::string text = log();
  EXPECT_NE(text.find(";PWD=***;"), std::string::npos) << text;
  // 28000 is the SQLSTATE for a refused login and 1045 the server's access-denied number, so the
  // connect failed on the password and not on the address or the driver.
  EXPECT_NE(text.find("\n\t28000:1:1045:"), std::string::npos) << text;
  EXPECT_EQ(text.find("Wr0ngPass"), std::string::npos);
}

TEST_F(DbOdbcMariaDb, ColumnTypesMapByTheirSqlType) {
  db_ = ss_db_new_with_charset(("odbc://" + odbc("CHARSET=gbk")).c_str(), 0);
  ASSERT_NE(db_, nullptr);
  ASSERT_EQ(db_->ops->execute(db_->conn,
                              "create table t(a smallint, b bigint, c float, d decimal(8,2),"
                              " e date, f time, g char(3), h text, i varbinary(4))"),
            0);
  ASSERT_EQ(db_->ops->execute(db_->conn, "insert into t values(1, 2, 1.5, 3.25, '2026-03-03',"
                                         " '09:05:07', 'abc', 'long', 'xy')"),
            1);
  SS_DB_RESULT* r = nullptr;
  ASSERT_EQ(db_->ops->query(db_->conn, "select * from t", &r), 1);
  // In column order. The decimal becomes a double, and date and time both become SS_DB_DATETIME
  // although their cells keep the plain text. The varbinary column has no mapping of its own and
  // falls back to string.
  const int types[] = {SS_DB_INT,      SS_DB_LONGLONG, SS_DB_FLOAT,  SS_DB_DOUBLE, SS_DB_DATETIME,
                       SS_DB_DATETIME, SS_DB_STRING,   SS_DB_STRING, SS_DB_STRING};
  ASSERT_EQ(r->ncols, 9);
  for (int c = 0; c < 9; ++c) EXPECT_EQ(r->cols[c].type, types[c]) << r->cols[c].name;
  EXPECT_STREQ(ss_db_result_cell(r, 0, 3)->value, "3.25");
  EXPECT_STREQ(ss_db_result_cell(r, 0, 4)->value, "2026-03-03");
  EXPECT_STREQ(ss_db_result_cell(r, 0, 8)->value, "xy");
  // -3 is ODBC's code for varbinary. An unmapped type is only logged: the query still succeeds and
  // the cell still holds "xy".
  EXPECT_NE(log().find("| Unsupport sql type: -3\n"), std::string::npos) << log();
  ss_db_result_free(r);
}

}  // namespace
