// What only the MySQL back end does, against the test MariaDB server:
// character sets, connection failures, ping and reconnect, field types,
// prepared statements and stored procedures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gbk.h"
#include "ss_db.h"
#include "ss_log.h"
#include "support/db_test.h"
#include "support/mariadb.h"

namespace {

class DbMysql : public rx::test::DbTestOn<rx::test::MariaDbTest> {
 protected:
  // Frees the previous handle first, so a test can call this repeatedly, as the character set loop
  // does. On the first call db_ may be null, which ss_db_free accepts.
  ss_db* open(int charset = SS_DB_CHARSET_GBK) {
    ss_db_free(db_);
    db_ = ss_db_new_with_charset(url().c_str(), charset);
    return db_;
  }
  std::string one_text(ss_db* db, const std::string& sql) {
    SS_DB_RESULT* r = nullptr;
    std::string v = "<none>";
    if (ss_db_query(db, sql.c_str(), nullptr, 0, &r) == 1 && ss_db_result_cell(r, 0, 0))
      v = ss_db_result_cell(r, 0, 0)->value ? ss_db_result_cell(r, 0, 0)->value : "";
    ss_db_result_free(r);
    return v;
  }
};

TEST_F(DbMysql, CharsetSetsTheConnectionCharacterSet) {
  // Indexed by the charset number; slot 0 is a filler because the loop starts at 1.
  const char* names[] = {nullptr, "gbk", "gb2312", "utf8mb3"};
  for (int cs = 1; cs <= 3; ++cs) {
    ASSERT_NE(open(cs), nullptr);
    EXPECT_EQ(one_text(db_, "select @@character_set_client"), names[cs]) << cs;
    EXPECT_EQ(one_text(db_, "select @@character_set_results"), names[cs]) << cs;
  }
  ASSERT_NE(open(SS_DB_CHARSET_DEFAULT), nullptr);
  // The default leaves the choice to the server and client, so the test can only rule out gbk and
  // not expect a particular name.
  EXPECT_NE(one_text(db_, "select @@character_set_client"), "gbk");
}

TEST_F(DbMysql, Utf8CharsetStoresUtf8Text) {
  ASSERT_NE(open(SS_DB_CHARSET_UTF8), nullptr);
  ASSERT_EQ(ss_db_execute(db_, "create table t(v varchar(20)) default charset=utf8mb4", nullptr, 0),
            0);
  // The literal is converted first, so the bound bytes are UTF-8. The read-back must equal them
  // plus the newline that ends the output row.
  const std::string text = rx::gbk_to_utf8("王五乗");
  const ss_db_param p[] = {ss_db_text(text.c_str())};
  ASSERT_EQ(ss_db_execute(db_, "insert into t values(?)", p, 1), 1);
  std::string out;
  ASSERT_TRUE(sql("select v from t", &out));
  EXPECT_EQ(out, text + "\n");
}

TEST_F(DbMysql, FailedConnectGivesNoHandleAndLogsNoPassword) {
  // A copy, so the wrong password does not touch the fixture's own server data.
  rx::test::MariaDbServer bad = server();
  bad.password = "Wr0ngPass";
  EXPECT_EQ(ss_db_new_with_charset(bad.url(db()).c_str(), 1), nullptr);
  std::string text = log();
  EXPECT_NE(text.find("| MYSQL: can not connect to database!!\n\t"), std::string::npos) << text;
  EXPECT_EQ(text.find("Wr0ngPass"), std::string::npos);
}

TEST_F(DbMysql, CredentialsHoldingAtColonAndSlashConnect) {
  // The user and password contain the characters that separate the parts of a URL, so the connect
  // succeeds only if ss_db_url_build and the URL parser agree on how to escape them. The process
  // id keeps parallel runs from sharing an account.
  const std::string user = "rx@u/" + std::to_string(::getpid());
  const std::string password = "p@ss:w/rd";
  // Accounts belong to the server and not to the test database, so one left by an earlier run is
  // dropped first and this one is dropped again at the end.
  ASSERT_TRUE(sql("DROP USER IF EXISTS '" + user + "'@'%'; CREATE USER '" + user +
                  "'@'%' IDENTIFIED BY '" + password + "'; GRANT ALL ON `" + db() + "`.* TO '" +
                  user + "'@'%';"));
  const std::string address = server().host + ":" + std::to_string(server().port);
  char* url = ss_db_url_build("mysql", user.c_str(), password.c_str(), address.c_str(),
                              db().c_str());
  ASSERT_NE(url, nullptr);
  db_ = ss_db_new_with_charset(url, 1);
  // The built URL is the caller's to release, with free and not delete.
  std::free(url);
  ASSERT_NE(db_, nullptr);
  // current_user() names the account the server matched, so its host part is the % from CREATE
  // USER and not the client's address.
  EXPECT_EQ(one_text(db_, "select current_user()"), user + "@%");
  sql("DROP USER IF EXISTS '" + user + "'@'%';");
}

TEST_F(DbMysql, BadStatementLogsTheServerErrorAndTheStatement) {
  ASSERT_NE(open(), nullptr);
  // Goes straight to the slot, so the error text and log lines are the back end's own.
  EXPECT_EQ(db_->ops->execute(db_->conn, "selec 1"), -1);
  EXPECT_NE(std::string(db_->ops->error(db_->conn)).find("SQL syntax"), std::string::npos);
  std::string text = log();
  EXPECT_NE(text.find("| 执行SQL语句出错,You have an error in your SQL syntax"), std::string::npos)
      << text;
  EXPECT_NE(text.find("| SQL[selec 1]\n"), std::string::npos);
  EXPECT_EQ(db_->ops->check(db_->conn), 0);  // still usable
}

TEST_F(DbMysql, FieldTypesMapToValueTypesAlikeWithAndWithoutParameters) {
  ASSERT_NE(open(), nullptr);
  ASSERT_EQ(ss_db_execute(db_,
                          "create table t(a tinyint, b int unsigned, c bigint, d bigint unsigned,"
                          " e float, f double, g decimal(10,2), h date, i datetime, j varchar(9),"
                          " k text, l time) default charset=utf8mb4",
                          nullptr, 0),
            0);
  // The values need the full width of their types: 4000000000 does not fit a signed int,
  // -9000000000 needs 64 bits, and 18446744073709551615 is the largest unsigned 64-bit number.
  ASSERT_EQ(ss_db_execute(db_,
                          "insert into t values(-3, 4000000000, -9000000000, 18446744073709551615,"
                          " 1.5, 2.25, 1234.50, '2026-03-03', '2026-03-03 09:05:07', '张', 'x',"
                          " '09:05:07')",
                          nullptr, 0),
            1);
  // In column order. The decimal column maps to double, and date, datetime and time all share
  // SS_DB_DATETIME.
  const int types[] = {SS_DB_INT,    SS_DB_UINT,   SS_DB_LONGLONG, SS_DB_ULONGLONG,
                       SS_DB_FLOAT,  SS_DB_DOUBLE, SS_DB_DOUBLE,   SS_DB_DATETIME,
                       SS_DB_DATETIME, SS_DB_STRING, SS_DB_STRING,  SS_DB_DATETIME};
  SS_DB_RESULT* text = nullptr;
  SS_DB_RESULT* prepared = nullptr;
  ASSERT_EQ(ss_db_query(db_, "select * from t", nullptr, 0, &text), 1);
  // Binding a value sends the same select through a prepared statement, which must yield the same
  // column types and the same cell texts as the plain query.
  const ss_db_param p[] = {ss_db_int(-3)};
  ASSERT_EQ(ss_db_query(db_, "select * from t where a = ?", p, 1, &prepared), 1);
  ASSERT_EQ(text->ncols, 12);
  ASSERT_EQ(prepared->ncols, 12);
  for (int c = 0; c < 12; ++c) {
    EXPECT_EQ(text->cols[c].type, types[c]) << text->cols[c].name;
    EXPECT_EQ(prepared->cols[c].type, types[c]) << prepared->cols[c].name;
    EXPECT_STREQ(ss_db_result_cell(prepared, 0, c)->value, ss_db_result_cell(text, 0, c)->value)
        << text->cols[c].name;
  }
  EXPECT_EQ(ss_db_value_as_uint64(ss_db_result_cell(text, 0, 3)), 18446744073709551615ULL);
  EXPECT_EQ(ss_db_value_as_int64(ss_db_result_cell(text, 0, 2)), -9000000000LL);
  EXPECT_STREQ(ss_db_result_cell(text, 0, 9)->value, "张");
  EXPECT_EQ(text->cols[9].nullable, 1);
  ss_db_result_free(text);
  ss_db_result_free(prepared);
}

TEST_F(DbMysql, PingFailsWhileTheServerIsDownAndANewHandleWorksAfter) {
  // The test stops its server, so it needs one of its own; stopping the shared one would break the
  // other tests.
  rx::test::PrivateMariaDb own;
  std::string why;
  RX_NEED_SERVICE(own.start(&why), why);
  const std::string own_url = own.server().url();
  ss_db* db = ss_db_new_with_charset(own_url.c_str(), 1);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->ops->check(db->conn), 0);

  ASSERT_TRUE(own.stop());
  EXPECT_EQ(db->ops->check(db->conn), -1);
  EXPECT_EQ(ss_db_new_with_charset(own_url.c_str(), 1), nullptr);
  // A failed reconnect returns -1 but must leave the handle usable, since the same handle is
  // revived further down.
  EXPECT_EQ(ss_db_keep_alive_pass(db), -1);  // no server to reconnect to
  EXPECT_NE(log().find("| MYSQL: database check failed!\n\t"), std::string::npos) << log();

  ASSERT_TRUE(own.resume());
  // A new handle is tried first to show that the server is back, so a failure of the old handle
  // afterwards can only be its own.
  ss_db* fresh = ss_db_new_with_charset(own_url.c_str(), 1);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->ops->check(fresh->conn), 0);
  EXPECT_EQ(one_text(fresh, "select 1"), "1");
  // The old handle comes back through the keep-alive.
  EXPECT_EQ(ss_db_keep_alive_pass(db), 1);
  EXPECT_EQ(db->ops->check(db->conn), 0);
  // Neither handle is stored in db_, so the test frees both itself.
  ss_db_free(fresh);
  ss_db_free(db);
}

TEST_F(DbMysql, KeepAliveReplacesAKilledConnection) {
  ASSERT_NE(open(), nullptr);
  const std::string id = one_text(db_, "select connection_id()");
  // Ends the session on the server side while the client still holds its connection, so only a
  // check can find the loss.
  ASSERT_TRUE(sql("KILL " + id));
  EXPECT_EQ(ss_db_keep_alive_pass(db_), 1);
  const std::string now = one_text(db_, "select connection_id()");
  EXPECT_NE(now, id);
  EXPECT_NE(now, "<none>");
  EXPECT_EQ(ss_db_keep_alive_pass(db_), 0);
}

// A stored procedure through the call slot, on the MySQL back end and on
// ODBC with the MariaDB driver.
class DbCall : public DbMysql, public ::testing::WithParamInterface<bool> {
 protected:
  // false takes the native back end with open()'s GBK default; true takes ODBC, where the
  // character set comes from the connection string instead of the argument. Both therefore
  // exchange GBK text.
  ss_db* open_backend() {
    if (!GetParam()) return open();
    db_ = ss_db_new_with_charset(("odbc://" + odbc("CHARSET=gbk")).c_str(), 0);
    return db_;
  }
};

TEST_P(DbCall, RunsAProcedureWithBoundValues) {
  {
    // The procedures are created through a separate native handle in both runs, so only the call
    // itself depends on the back end under test.
    ss_db* maker = ss_db_new_with_charset(url().c_str(), 1);
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(ss_db_execute(maker,
                            "CREATE PROCEDURE greet(IN n INT, IN who VARCHAR(40) CHARSET gbk,"
                            " OUT said VARCHAR(80) CHARSET gbk, INOUT total INT) BEGIN"
                            " SET said = CONCAT(who, '#', n); SET total = total + n; END",
                            nullptr, 0),
              0);
    EXPECT_EQ(ss_db_execute(maker, "CREATE PROCEDURE nothing() BEGIN END", nullptr, 0), 0);
    ss_db_free(maker);
  }
  ASSERT_NE(open_backend(), nullptr);
  ss_log_set_level(SS_LOG_LEVEL_DEBUG);
  // The quote and the backslash would break a statement built by pasting the text in, so they come
  // back intact only if the value is bound. The OUT entry has no input text.
  ss_db_call_param p[] = {{SS_DB_PARAM_IN, SS_DB_INT, "5", nullptr},
                          {SS_DB_PARAM_IN, SS_DB_STRING, "O'B\\张", nullptr},
                          {SS_DB_PARAM_OUT, SS_DB_STRING, nullptr, nullptr},
                          {SS_DB_PARAM_INOUT, SS_DB_LONG, "10", nullptr}};
  ASSERT_EQ(db_->ops->call(db_->conn, "greet", p, 4), 0) << db_->ops->error(db_->conn);
  // The call allocates a value for each OUT and INOUT entry, and the caller frees it.
  ASSERT_NE(p[2].out, nullptr);
  EXPECT_STREQ(p[2].out->value, "O'B\\张#5");
  // The INOUT value starts at 10 and the procedure adds n, which is 5.
  EXPECT_EQ(p[3].out->as_int(p[3].out), 15);
  EXPECT_EQ(p[0].out, nullptr);  // IN only
  ss_db_value_free(p[2].out);
  ss_db_value_free(p[3].out);
  EXPECT_EQ(db_->ops->call(db_->conn, "nothing", nullptr, 0), 0);
  std::string text = log();
  // Variables are numbered by parameter position. The OUT parameter at position 2 has no input, so
  // @v_tmp2 is missing from the set but present in the call and in the select that reads the
  // values back.
  EXPECT_NE(text.find("| Pre SQL[set @v_tmp0=?, @v_tmp1=?, @v_tmp3=?]\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("| Call SQL[call greet(@v_tmp0,@v_tmp1,@v_tmp2,@v_tmp3);]\n"),
            std::string::npos);
  EXPECT_NE(text.find("| Post SQL[select @v_tmp0,@v_tmp1,@v_tmp2,@v_tmp3;]\n"), std::string::npos);
  EXPECT_NE(text.find("| Call SQL[call nothing();]\n"), std::string::npos);
}

TEST_P(DbCall, RefusesUnknownTypesAndOddNames) {
  ASSERT_NE(open_backend(), nullptr);
  // Type codes end at 9, so 12 has no conversion and the call is refused.
  ss_db_call_param p[] = {{SS_DB_PARAM_IN, 12, "5", nullptr}};
  EXPECT_EQ(db_->ops->call(db_->conn, "greet", p, 1), -1);
  EXPECT_NE(log().find(" ERROR: Unknow type[12]\t"), std::string::npos);
  // The name becomes part of the statement text, so one that brings its own parentheses and
  // semicolons must be refused.
  EXPECT_EQ(db_->ops->call(db_->conn, "greet(); drop table x; call x", nullptr, 0), -1);
  // This name is well formed, but no such procedure exists, so the call still fails.
  EXPECT_EQ(db_->ops->call(db_->conn, "no_such_proc", nullptr, 0), -1);
}

// The name generator labels the runs Mysql and Odbc; GoogleTest would otherwise number them 0 and
// 1.
INSTANTIATE_TEST_SUITE_P(Backends, DbCall, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Odbc" : "Mysql"; });

}  // namespace

namespace {

// The prepared-statement slots also take statements without any "?".
TEST_F(DbMysql, PreparedSlotsTakeStatementsWithoutValues) {
  ASSERT_NE(open(), nullptr);
  SS_DB_RESULT* r = nullptr;
  // A null array with count 0 is a valid way to say that there is nothing to bind.
  EXPECT_EQ(db_->ops->query_params(db_->conn, "select 41+1", nullptr, 0, &r), 1);
  ASSERT_NE(ss_db_result_cell(r, 0, 0), nullptr);
  EXPECT_STREQ(ss_db_result_cell(r, 0, 0)->value, "42");
  ss_db_result_free(r);
  EXPECT_EQ(db_->ops->execute_params(db_->conn, "create table t0 (a int)", nullptr, 0), 0);
}

}  // namespace
