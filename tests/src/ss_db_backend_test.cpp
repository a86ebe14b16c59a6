// The same behaviours on every back end, against the real thing: SQLite
// files, the test MariaDB server, and unixODBC with the SQLite3 and MariaDB
// drivers.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/gbk.h"
#include "ss_db.h"
#include "support/fake_clock.h"
#include "support/mariadb.h"
#include "support/odbc.h"
#include "support/temp_home.h"

namespace {

// The value picks the URL form in SetUp and, through on_mysql, the SQL dialect. The two ODBC kinds
// pair one client path with either a SQLite file or the MariaDB server.
enum class Kind { kSqlite, kMysql, kOdbcSqlite, kOdbcMariaDb };

// One test parameter. The entries of types stand in the column order of the select quoted below,
// and QueryGivesTypedColumnsAndTextCells compares them by index, so a changed column list needs
// both changed.
struct Backend {
  Kind kind;
  const char* name;
  std::vector<int> types;  // of "select id, name, qty, price, made from t"
};

// Plain SQLite is expected to report one and the same type number for all five columns, while the
// same kind of file read through ODBC gives a type per column.
const Backend kBackends[] = {
    {Kind::kSqlite, "Sqlite", {8, 8, 8, 8, 8}},
    {Kind::kMysql, "Mysql", {SS_DB_INT, SS_DB_STRING, SS_DB_INT, SS_DB_DOUBLE, SS_DB_DATETIME}},
    {Kind::kOdbcSqlite,
     "OdbcSqlite",
     {SS_DB_INT, SS_DB_STRING, SS_DB_INT, SS_DB_DOUBLE, SS_DB_DATETIME}},
    {Kind::kOdbcMariaDb,
     "OdbcMariaDb",
     {SS_DB_INT, SS_DB_STRING, SS_DB_INT, SS_DB_DOUBLE, SS_DB_DATETIME}},
};

// googletest finds this by argument-dependent lookup and prints the name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

// Groups by the server that parses the SQL, not by the client library, so MariaDB behind ODBC
// counts as MySQL too.
bool on_mysql(Kind k) { return k == Kind::kMysql || k == Kind::kOdbcMariaDb; }

// Each test gets a new, empty table t on its back end, so ids start at 1. The helpers mostly call
// db_->ops directly on db_->conn, which puts the back end's own functions under test.
class DbBackend : public rx::test::TempHome, public ::testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    const Kind k = GetParam().kind;
    if (on_mysql(k)) {
      auto s = rx::test::mariadb_from_env();
      RX_NEED_SERVICE(s.has_value(), "no MariaDB server: RX_MYSQL_* are not set (run scripts/test)");
      server_ = *s;
      // Built only for the server kinds, after server_ is filled in. The URLs further down need
      // the name of this database.
      scratch_.emplace(server_);
      ASSERT_TRUE(scratch_->ok());
    }
    if (k == Kind::kOdbcSqlite || k == Kind::kOdbcMariaDb) {
      std::string why = rx::test::ensure_odbc_drivers();
      RX_NEED_SERVICE(why.empty(), why);
    }
    switch (k) {
      case Kind::kSqlite:
        url_ = "sqlite://" + path("t.db");
        break;
      case Kind::kMysql:
        url_ = server_.url(scratch_->name());
        break;
      case Kind::kOdbcSqlite:
        url_ = "odbc://" + rx::test::odbc_sqlite(path("t.db"));
        break;
      case Kind::kOdbcMariaDb:
        url_ = "odbc://" + server_.odbc(scratch_->name(), "CHARSET=gbk");
        break;
    }
    // Texts go in and come out as GBK bytes on all back ends, which is what the literals in the
    // tests are compared with.
    db_ = ss_db_new_with_charset(url_.c_str(), SS_DB_CHARSET_GBK);
    ASSERT_NE(db_, nullptr) << url_;
    // The dialects spell the id column differently. On MariaDB the table is utf8mb4 while the
    // client side speaks GBK, so the text tests there depend on a real conversion. Creating a
    // table changes no rows, hence the expected 0.
    ASSERT_EQ(exec(std::string("create table t(id integer primary key ") +
                   (mysql() ? "auto_increment" : "autoincrement") +
                   ", name varchar(40), qty integer, price double, made datetime)" +
                   (mysql() ? " default charset=utf8mb4" : "")),
              0)
        << ss_db_error(db_);
  }
  // googletest runs this even when SetUp stopped early, so db_ may still be null and scratch_
  // empty. The handle goes first, before the database or directory it works on.
  void TearDown() override {
    ss_db_free(db_);
    scratch_.reset();
    TempHome::TearDown();
  }

  bool mysql() const { return on_mysql(GetParam().kind); }
  int exec(const std::string& sql) { return db_->ops->execute(db_->conn, sql.c_str()); }
  // The list is taken by value, so a braced list at the call becomes a vector whose storage lasts
  // until the statement has run.
  int exec(const std::string& sql, std::vector<ss_db_param> p) {
    return db_->ops->execute_params(db_->conn, sql.c_str(), p.data(), static_cast<int>(p.size()));
  }
  int query(const std::string& sql, SS_DB_RESULT** out) {
    return db_->ops->query(db_->conn, sql.c_str(), out);
  }
  int query(const std::string& sql, std::vector<ss_db_param> p, SS_DB_RESULT** out) {
    return db_->ops->query_params(db_->conn, sql.c_str(), p.data(), static_cast<int>(p.size()),
                                  out);
  }
  // Price and time are fixed, and other tests rely on them: 2.5 and 2026-03-03 09:05:07. The
  // result is the row count, 1 when the insert worked.
  int add(const char* name, int qty) {
    return exec("insert into t(name, qty, price, made) values(?, ?, ?, ?)",
                {ss_db_text(name), ss_db_int(qty), ss_db_double(2.5),
                 ss_db_text("2026-03-03 09:05:07")});
  }
  // The single text cell a query gives.
  std::optional<std::string> one_text(const std::string& sql, std::vector<ss_db_param> p = {}) {
    SS_DB_RESULT* r = nullptr;
    // Without values the text goes through the plain query function, with values through the
    // parameter one, so callers choose which path they test.
    int n = p.empty() ? query(sql, &r) : query(sql, std::move(p), &r);
    std::optional<std::string> v;
    SS_DB_VALUE* cell = ss_db_result_cell(r, 0, 0);
    // Anything but exactly one row, or an SQL NULL, leaves nullopt. An empty text arrives as a
    // cell whose value pointer is null and is turned into "", which keeps it apart from NULL.
    if (n == 1 && cell) v = cell->value ? cell->value : "";
    ss_db_result_free(r);
    return v;
  }

  rx::test::MariaDbServer server_;
  std::optional<rx::test::ScratchDatabase> scratch_;
  std::string url_;
  ss_db* db_ = nullptr;
};

// SQLite's own change counter keeps its last value across statements such as create table, so a
// back end that passed it on unchecked would give 3 for the table created after the update.
TEST_P(DbBackend, ExecuteCountsTheRowsThatStatementChanged) {
  EXPECT_EQ(add("a", 1), 1);
  EXPECT_EQ(add("b", 2), 1);
  EXPECT_EQ(add("c", 3), 1);
  EXPECT_EQ(exec("update t set qty = qty + 1"), 3);
  // Statements that change no rows give 0, not the count of the update.
  EXPECT_EQ(exec("create table other(x integer)"), 0);
  EXPECT_EQ(exec("delete from t where id < 0"), 0);
  EXPECT_EQ(exec("update t set qty = 0 where name = ?", {ss_db_text("b")}), 1);
  // The commit follows a delete of one row and must still give 0, not that 1.
  if (GetParam().kind == Kind::kSqlite || GetParam().kind == Kind::kMysql) {
    EXPECT_EQ(exec(mysql() ? "begin" : "begin transaction;"), 0);
    EXPECT_EQ(exec("delete from t where name = 'a'"), 1);
    EXPECT_EQ(exec(mysql() ? "commit" : "commit transaction;"), 0);
  }
}

TEST_P(DbBackend, QueryGivesTypedColumnsAndTextCells) {
  ASSERT_EQ(add("first", 7), 1);
  SS_DB_RESULT* r = nullptr;
  ASSERT_EQ(query("select id, name, qty, price, made from t", &r), 1) << ss_db_error(db_);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->nrows, 1);
  ASSERT_EQ(r->ncols, 5);
  const char* names[] = {"id", "name", "qty", "price", "made"};
  for (int c = 0; c < 5; ++c) {
    EXPECT_STREQ(r->cols[c].name, names[c]);
    EXPECT_EQ(r->cols[c].type, GetParam().types[c]) << names[c];
  }
  EXPECT_STREQ(ss_db_result_cell(r, 0, 1)->value, "first");
  EXPECT_EQ(ss_db_value_as_int(ss_db_result_cell(r, 0, 2)), 7);
  EXPECT_DOUBLE_EQ(ss_db_value_as_double(ss_db_result_cell(r, 0, 3)), 2.5);
  // The stored text carries no zone and is read as local time.
  EXPECT_EQ(ss_db_value_as_time(ss_db_result_cell(r, 0, 4)),
            rx::test::local_seconds(2026, 3, 3, 9, 5, 7));
  ss_db_result_free(r);

  r = nullptr;
  // The row passes with 7 > 6 and 2.5 < 3.0. The last value, 1LL << 40, does not fit in 32 bits:
  // cut down to them it would be 0, no id would be below it, and the count would be 0 instead of
  // 1.
  ASSERT_EQ(query("select name from t where qty > ? and price < ? and id < ?",
                  {ss_db_int(6), ss_db_double(3.0), ss_db_int64(1LL << 40)}, &r),
            1);
  EXPECT_STREQ(ss_db_result_cell(r, 0, 0)->value, "first");
  ss_db_result_free(r);
}

TEST_P(DbBackend, NoRowsGivesZeroAndNoResult) {
  // A non-null start value shows that the query itself clears the pointer. Left at null, the check
  // would pass even if nothing were written.
  SS_DB_RESULT* r = reinterpret_cast<SS_DB_RESULT*>(0x1);
  EXPECT_EQ(query("select * from t", &r), 0);
  EXPECT_EQ(r, nullptr);
  r = reinterpret_cast<SS_DB_RESULT*>(0x1);
  EXPECT_EQ(query("select * from t where name = ?", {ss_db_text("x")}, &r), 0);
  EXPECT_EQ(r, nullptr);
}

TEST_P(DbBackend, QueryKeepsAtMostTheMaximumRows) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(add("r", i), 1);
  // The limit is changed on the open handle and must apply to the next query. Of the quantities 0
  // to 4 the rows 0 and 1 stay, so the second cell reads "1", and the return value is the number
  // kept, not the number matched.
  db_->conf->max_rows = 2;
  SS_DB_RESULT* r = nullptr;
  EXPECT_EQ(query("select qty from t order by qty", &r), 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nrows, 2);
  EXPECT_STREQ(ss_db_result_cell(r, 1, 0)->value, "1");
  ss_db_result_free(r);
  r = nullptr;
  EXPECT_EQ(query("select qty from t where qty >= ?", {ss_db_int(0)}, &r), 2);
  ss_db_result_free(r);
  // Zero lifts the limit, and a null result pointer still gives the count, here all 5 rows.
  db_->conf->max_rows = 0;
  EXPECT_EQ(query("select qty from t", nullptr), 5);
}

// The id is read once after an insert with bound values and once after plain SQL, the second time
// through the public wrapper. The select in between adds no row, so the next id is one higher.
TEST_P(DbBackend, InsertIdIsTheNewRow) {
  ASSERT_EQ(add("a", 1), 1);
  ASSERT_EQ(add("b", 2), 1);
  long long id = db_->ops->insert_id(db_->conn);
  EXPECT_GT(id, 0);
  EXPECT_EQ(one_text("select name from t where id = ?", {ss_db_int64(id)}), "b");
  ASSERT_EQ(exec("insert into t(name) values('c')"), 1);
  EXPECT_EQ(ss_db_insert_id(db_), id + 1);
}

// Three cases that are easily mixed up: SQL NULL has no cell, the four letters NULL have a cell
// that converts to 0 or a null string, and an empty text has a cell with a null value. No insert
// sets price, so it is NULL as well.
TEST_P(DbBackend, SqlNullIsNoCellAndTextNullConvertsToNothing) {
  ASSERT_EQ(exec("insert into t(name, qty) values(?, ?)", {ss_db_null(), ss_db_null()}), 1);
  ASSERT_EQ(exec("insert into t(name) values(?)", {ss_db_text("NULL")}), 1);
  ASSERT_EQ(exec("insert into t(name) values('')"), 1);
  SS_DB_RESULT* r = nullptr;
  ASSERT_EQ(query("select name, price from t order by id", &r), 3);
  EXPECT_EQ(ss_db_result_cell(r, 0, 0), nullptr);  // SQL NULL
  EXPECT_EQ(ss_db_result_cell(r, 0, 1), nullptr);
  SS_DB_VALUE* text_null = ss_db_result_cell(r, 1, 0);
  ASSERT_NE(text_null, nullptr);
  EXPECT_STREQ(text_null->value, "NULL");
  EXPECT_EQ(text_null->as_int(text_null), 0);
  EXPECT_EQ(text_null->as_string(text_null), nullptr);
  SS_DB_VALUE* empty = ss_db_result_cell(r, 2, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->value, nullptr);
  ss_db_result_free(r);
}

TEST_P(DbBackend, BoundTextIsStoredUnchanged) {
  // The samples hold what breaks pasted-in SQL: quotes, a backslash, a GBK character whose second
  // byte equals a backslash, and a "?" that must not be taken for a placeholder. The final count
  // of 6 shows that the table survived and no text added extra rows.
  const std::vector<std::string> values = {
      "O'Brien", "back\\slash", "\"double\"", "乗\\'", "'); drop table t; --", "%_*?"};
  for (const auto& v : values) {
    ASSERT_EQ(exec("insert into t(name) values(?)", {ss_db_text(v.c_str())}), 1) << v;
    EXPECT_EQ(one_text("select name from t where id = ?",
                       {ss_db_int64(db_->ops->insert_id(db_->conn))}),
              v);
    EXPECT_EQ(one_text("select count(*) from t where name = ?", {ss_db_text(v.c_str())}), "1");
  }
  EXPECT_EQ(one_text("select count(*) from t"), std::to_string(values.size()));
}

TEST_P(DbBackend, GbkTextRoundTrips) {
  const std::string name = "张三乗";  // GBK bytes; 乗 ends in 0x5C
  ASSERT_EQ(exec("insert into t(name) values(?)", {ss_db_text(name.c_str())}), 1);
  ASSERT_EQ(exec("insert into t(name) values('李四')"), 1);
  EXPECT_EQ(one_text("select name from t where id = ?", {ss_db_int(1)}), name);
  EXPECT_EQ(one_text("select name from t where name = '李四'"), "李四");
  if (mysql()) {
    // The server holds the characters, not the bytes.
    std::string out;
    // Read back by a separate route that gives UTF-8, one line per row, so a wrong conversion that
    // cancels itself out on the way in and out would show here.
    ASSERT_TRUE(rx::test::mariadb_run(server_, "select name from t order by id", &out,
                                      scratch_->name()));
    EXPECT_EQ(out, rx::gbk_to_utf8("张三乗\n李四\n"));
  }
}

TEST_P(DbBackend, LongTextIsReadWhole) {
  // MariaDB's text type ends at 65,535 bytes, less than the 100,000 used here, so the column has
  // to be longtext.
  ASSERT_EQ(exec(std::string("create table big(v ") + (mysql() ? "longtext" : "text") + ")"), 0);
  std::string text;
  // The running number makes each piece different, so a lost, repeated or swapped block changes
  // the text and not just its length.
  for (int i = 0; text.size() < 100000; ++i) text += "行" + std::to_string(i) + ";";
  ASSERT_EQ(exec("insert into big(v) values(?)", {ss_db_text(text.c_str())}), 1);
  EXPECT_EQ(one_text("select v from big"), text);
  EXPECT_EQ(one_text("select v from big where v <> ?", {ss_db_text("x")}), text);
}

// Bad SQL, empty or blank SQL and a wrong number of values each give -1. The insert and the check
// at the end prove that none of them left the connection unusable.
TEST_P(DbBackend, StatementErrorsFailAndLeaveTheHandleUsable) {
  EXPECT_EQ(exec("insert into missing values(1)"), -1);
  EXPECT_STRNE(ss_db_error(db_), "");
  EXPECT_EQ(query("selec 1", nullptr), -1);
  EXPECT_EQ(exec(""), -1);
  EXPECT_EQ(query("   ", nullptr), -1);
  // Every "?" needs its value, and no more.
  EXPECT_EQ(exec("insert into t(name, qty) values(?, ?)", {ss_db_text("x")}), -1);
  EXPECT_EQ(query("select * from t where qty = ?", {ss_db_int(1), ss_db_int(2)}, nullptr), -1);
  EXPECT_EQ(add("still", 1), 1);
  EXPECT_EQ(db_->ops->check(db_->conn), 0);
}

// Many rows, as a HIS import reads them: more than one fetch block, NULLs
// and empty texts among them, GBK texts of the column's whole width and,
// where the file keeps them (SQLite), texts longer than the declared width.
// The text table and the result set give the same bytes.
TEST_P(DbBackend, ManyRowsReadTheSameAsTextsAndAsAResultSet) {
  // True for SQLite through ODBC as well. SQLite does not enforce varchar(40), whereas the server
  // would not keep the 5,000-byte text whole.
  const bool sqlite_file = !mysql();
  std::string wide;
  while (wide.size() < 80) wide += "乗张";  // 40 GBK characters
  std::string too_long;
  while (too_long.size() < 5000) too_long += "药房" + std::to_string(too_long.size()) + ' ';
  // The expected content of a row, used both to fill the table and to check what comes back.
  struct Row {
    std::optional<std::string> name;  // nullopt: SQL NULL
    std::optional<int> qty;
  };
  std::vector<Row> rows;
  for (int i = 0; i < 700; ++i) {
    Row r{"病人" + std::to_string(i), i};
    // Names are NULL at 5, 102, 199 and so on, quantities at 7, 138, 269, and names are empty at
    // 9, 122, 235. Below 700 the NULL and empty names never meet, so no case overwrites another.
    // The wide and the overlong name sit in neighbouring rows, 300 and 301.
    if (i % 97 == 5) r.name.reset();
    if (i % 131 == 7) r.qty.reset();
    if (i % 113 == 9) r.name = "";
    if (i == 300) r.name = wide;
    if (i == 301 && sqlite_file) r.name = too_long;
    rows.push_back(r);
  }
  // One transaction around the 700 inserts spares a commit for each of them.
  ASSERT_EQ(exec(mysql() ? "begin" : "begin transaction;"), 0);
  for (const Row& r : rows) {
    ASSERT_EQ(exec("insert into t(name, qty, price, made) values(?, ?, ?, ?)",
                   {r.name ? ss_db_text(r.name->c_str()) : ss_db_null(),
                    r.qty ? ss_db_int(*r.qty) : ss_db_null(), ss_db_double(-0.25),
                    ss_db_text("2026-03-03 09:05:07")}),
              1)
        << ss_db_error(db_);
  }
  ASSERT_EQ(exec(mysql() ? "commit" : "commit transaction;"), 0);
  // Ordering by id makes row i of both results match rows[i].
  const std::string sql = "select id, name, qty, price, made from t where id > ? order by id";
  const int n = static_cast<int>(rows.size());
  SS_DB_TEXTS* texts = nullptr;
  // The temporary vector lives until the end of the full expression, so its data stays valid
  // during the call.
  ASSERT_EQ(ss_db_query_texts(db_, sql.c_str(), std::vector{ss_db_int(0)}.data(), 1, &texts), n)
      << ss_db_error(db_);
  SS_DB_RESULT* r = nullptr;
  ASSERT_EQ(query(sql, {ss_db_int(0)}, &r), n);
  ASSERT_EQ(ss_db_texts_cols(texts), 5);
  ASSERT_EQ(ss_db_texts_rows(texts), n);
  for (int i = 0; i < n; ++i) {
    // Starting at 99 shows that a NULL cell sets the length to 0 and does not leave it untouched.
    size_t len = 99;
    const char* name = ss_db_texts_cell(texts, i, 1, &len);
    ASSERT_EQ(name != nullptr, rows[i].name.has_value()) << "row " << i;
    if (name) {
      EXPECT_EQ(std::string(name, len), *rows[i].name) << "row " << i;
    } else {
      EXPECT_EQ(len, 0u);
    }
    const char* qty = ss_db_texts_cell(texts, i, 2, nullptr);
    // Comparing optionals keeps NULL apart from the text "0", which row 0 really holds.
    EXPECT_EQ(qty ? std::optional<std::string>(qty) : std::nullopt,
              rows[i].qty ? std::optional(std::to_string(*rows[i].qty)) : std::nullopt)
        << "row " << i;
    EXPECT_DOUBLE_EQ(std::atof(ss_db_texts_cell(texts, i, 3, nullptr)), -0.25);
    EXPECT_EQ(ss_db_value_as_time(ss_db_result_cell(r, i, 4)),
              rx::test::local_seconds(2026, 3, 3, 9, 5, 7));
    // Both readers must agree on which cells are NULL. An empty text differs in form, a null value
    // in the result set but a non-null pointer with length 0 in the text table, so the null value
    // is mapped to "" first.
    for (int c = 0; c < 5; ++c) {
      SS_DB_VALUE* cell = ss_db_result_cell(r, i, c);
      const char* text = ss_db_texts_cell(texts, i, c, &len);
      ASSERT_EQ(cell != nullptr, text != nullptr) << "row " << i << " col " << c;
      if (cell) {
        EXPECT_EQ(std::string(cell->value ? cell->value : ""), std::string(text, len));
      }
    }
  }
  // One past the last row and one past the last column both give null.
  EXPECT_EQ(ss_db_texts_cell(texts, n, 0, nullptr), nullptr);
  EXPECT_EQ(ss_db_texts_cell(texts, 0, 5, nullptr), nullptr);
  ss_db_result_free(r);
  ss_db_texts_free(texts);

  // The row limit holds for texts too; no row gives no table.
  db_->conf->max_rows = 300;
  texts = nullptr;
  EXPECT_EQ(ss_db_query_texts(db_, "select name from t order by id", nullptr, 0, &texts), 300);
  EXPECT_EQ(ss_db_texts_rows(texts), 300);
  ss_db_texts_free(texts);
  db_->conf->max_rows = 0;
  // The same non-null start value as above: both an empty result and a failed query must clear the
  // pointer, and only the return value, 0 or -1, tells them apart.
  texts = reinterpret_cast<SS_DB_TEXTS*>(0x1);
  EXPECT_EQ(ss_db_query_texts(db_, "select name from t where id < 0", nullptr, 0, &texts), 0);
  EXPECT_EQ(texts, nullptr);
  texts = reinterpret_cast<SS_DB_TEXTS*>(0x1);
  EXPECT_EQ(ss_db_query_texts(db_, "select nothing from missing", nullptr, 0, &texts), -1);
  EXPECT_EQ(texts, nullptr);
  EXPECT_STRNE(ss_db_error(db_), "");
}

// The back end's name becomes the end of the test name. googletest accepts only letters, digits
// and underscores there and needs each name to be unique, which binds new entries in kBackends.
INSTANTIATE_TEST_SUITE_P(All, DbBackend, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
