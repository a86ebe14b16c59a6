// Database URLs: parsing, building and masking of passwords.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ss_db.h"
#include "ss_log.h"
#include "support/temp_home.h"

namespace {

struct UrlCase {
  const char* url;
  bool ok;
  int schema;
  const char* user;
  const char* password;
  const char* host;
  int port;
  const char* database;
};

UrlCase bad(const char* url) { return {url, false, 0, "", "", "", 0, ""}; }

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

const std::string k31(31, 'u');
const std::string k32(32, 'u');
const std::string k1023(1023, 'd');
const std::string k1024(1024, 'd');

class DbUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(DbUrl, ParsesIntoItsFields) {
  const UrlCase& c = GetParam();
  std::unique_ptr<ss_db_conf, decltype(&ss_db_conf_free)> conf(ss_db_conf_new(c.url),
                                                               ss_db_conf_free);
  if (!c.ok) {
    EXPECT_EQ(conf, nullptr);
    return;
  }
  ASSERT_NE(conf, nullptr);
  EXPECT_EQ(conf->schema, c.schema);
  EXPECT_STREQ(conf->user, c.user);
  EXPECT_STREQ(conf->password, c.password);
  EXPECT_STREQ(conf->host, c.host);
  EXPECT_EQ(conf->port, c.port);
  EXPECT_STREQ(conf->database, c.database);
  EXPECT_EQ(conf->charset, 0);
  EXPECT_EQ(conf->max_rows, 0);
}

const std::string kLongUser = "mysql://" + k32 + ":p@h/d";
const std::string kUser31 = "mysql://" + k31 + ":p@h/d";
const std::string kLongPassword = "mysql://u:" + k32 + "@h/d";
const std::string kLongHost = "mysql://u:p@" + k32 + "/d";
const std::string kLongDb = "mysql://h/" + k1024;
const std::string kDb1023 = "mysql://h/" + k1023;
const std::string kLongOdbc = "odbc://DSN=x;" + k1024;
const std::string kLongPath = "sqlite:///" + k1024;

INSTANTIATE_TEST_SUITE_P(
    Table, DbUrl,
    ::testing::Values(
        UrlCase{"mysql://root:secret@10.0.0.5:3307/his", true, 0, "root", "secret", "10.0.0.5",
                3307, "his"},
        UrlCase{"mysql://dbhost/his", true, 0, "", "", "dbhost", 0, "his"},
        UrlCase{"mysql://sa@dbhost/his", true, 0, "sa", "", "dbhost", 0, "his"},
        UrlCase{"oracle://u:p@ora:1521/orcl", true, 2, "u", "p", "ora", 1521, "orcl"},
        UrlCase{"berkeley://h/d", true, 1, "", "", "h", 0, "d"},
        UrlCase{"db2://h/d", true, 3, "", "", "h", 0, "d"},
        UrlCase{"mssql://h/d", true, 4, "", "", "h", 0, "d"},
        UrlCase{"odbc://h/short", true, 5, "", "", "h", 0, "short"},
        UrlCase{"odbc://DSN=ZVHISdsn;UID=sa;PWD=pw", true, 5, "", "", "", 0,
                "DSN=ZVHISdsn;UID=sa;PWD=pw"},
        UrlCase{"odbc://DSN=0123456789abc", true, 5, "", "", "", 0, "DSN=0123456789abc"},
        bad("odbc://DSN=0123456789ab"),  // 16 characters: the host form, no "/"
        UrlCase{"sqlite:///var/db/zv_triagequeue.db", true, 6, "", "", "", 0,
                "/var/db/zv_triagequeue.db"},
        UrlCase{"sqlite://rel.db", true, 6, "", "", "", 0, "rel.db"},
        bad("sqlite://"),
        bad("mysql:"), bad("mysql"), bad(""),
        bad("mysql:/h/d"), bad("mysql:h//d"),
        bad("mysql://dbhost"), bad("mysql://u:p@dbhost:3306"),
        bad("foo://h/d"), bad("MYSQL://h/d"),
        // Credentials may hold '@', ':' and '/'; the address and database
        // hold no '@' before their '/'.
        UrlCase{"mysql://us@r:p@ss:w/rd@host:1/db", true, 0, "us@r", "p@ss:w/rd", "host", 1, "db"},
        UrlCase{"mysql://u:a/b@h/d", true, 0, "u", "a/b", "h", 0, "d"},
        UrlCase{"mysql://u:p@h/d@x", true, 0, "u", "p", "h", 0, "d@x"},
        UrlCase{"mysql://u::@h/d", true, 0, "u", ":", "h", 0, "d"},
        // Fields wider than the record are refused, not cut.
        UrlCase{kUser31.c_str(), true, 0, k31.c_str(), "p", "h", 0, "d"},
        bad(kLongUser.c_str()), bad(kLongPassword.c_str()),
        bad(kLongHost.c_str()), UrlCase{kDb1023.c_str(), true, 0, "", "", "h", 0,
                                                   k1023.c_str()},
        bad(kLongDb.c_str()), bad(kLongOdbc.c_str()),
        bad(kLongPath.c_str()),
        UrlCase{"mysql://h:65535/d", true, 0, "", "", "h", 65535, "d"},
        bad("mysql://h:65536/d"), bad("mysql://h:33o6/d"),
        bad("mysql://h:/d")));

TEST(DbUrl, NoUrlIsRefused) { EXPECT_EQ(ss_db_conf_new(nullptr), nullptr); }

struct MaskCase {
  const char* in;
  const char* out;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.in; }

class DbMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(DbMask, HidesEveryPassword) {
  char* masked = ss_db_mask_secrets(GetParam().in);
  EXPECT_STREQ(masked, GetParam().out);
  std::free(masked);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DbMask,
    ::testing::Values(
        MaskCase{"mysql://u:secret@h:1/d", "mysql://u:***@h:1/d"},
        MaskCase{"mysql://us@r:p@ss:w/rd@host/db", "mysql://us@r:***@host/db"},
        MaskCase{"mysql://u@h/d", "mysql://u@h/d"}, MaskCase{"mysql://h/d", "mysql://h/d"},
        // The whole password field, whatever it holds, also inside a log line.
        MaskCase{"db(mysql://u:pa ss@h/d) connect success!", "db(mysql://u:***@h/d) connect success!"},
        MaskCase{"mysql://u:a b@c/d e@h:3306/kestor", "mysql://u:***@h:3306/kestor"},
        // Two in one line: the first field may run on into the second; both hidden.
        MaskCase{"x mysql://u:p w@h/d and mysql://v:q r@i/e", "x mysql://u:***@i/e"},
        MaskCase{"odbc://DSN=x;UID=sa;PWD=secret;database=his",
                 "odbc://DSN=x;UID=sa;PWD=***;database=his"},
        MaskCase{"DRIVER={MariaDB Unicode};pwd={a;b}}c};PORT=1",
                 "DRIVER={MariaDB Unicode};pwd={***};PORT=1"},
        MaskCase{"Server=x;Password=hunter2", "Server=x;Password=***"},
        MaskCase{"update d set `password`='a''b' where id=1",
                 "update d set `password`='***' where id=1"},
        MaskCase{"CREATE USER 'x'@'%' IDENTIFIED BY 'pw'", "CREATE USER 'x'@'%' IDENTIFIED BY '***'"},
        MaskCase{"select * from zvqy_doctor where password = ?",
                 "select * from zvqy_doctor where password = ?"},
        MaskCase{"create table d(`password` varchar(20), passwords int)",
                 "create table d(`password` varchar(20), passwords int)"},
        MaskCase{"", ""}));

TEST(DbUrlBuild, BuildsUrlsThatParseBack) {
  char* url = ss_db_url_build("mysql", "us@r", "p@ss:w/rd", "host:3306", "his");
  ASSERT_NE(url, nullptr);
  ss_db_conf* conf = ss_db_conf_new(url);
  ASSERT_NE(conf, nullptr);
  EXPECT_STREQ(conf->user, "us@r");
  EXPECT_STREQ(conf->password, "p@ss:w/rd");
  EXPECT_STREQ(conf->host, "host");
  EXPECT_EQ(conf->port, 3306);
  EXPECT_STREQ(conf->database, "his");
  ss_db_conf_free(conf);
  std::free(url);

  url = ss_db_url_build("mysql", "", "", "h", "d");
  EXPECT_STREQ(url, "mysql://h/d");
  std::free(url);
}

TEST(DbUrlBuild, RefusesFieldsItCannotTellApart) {
  EXPECT_EQ(ss_db_url_build("mysql", "a:b", "p", "h", "d"), nullptr);
  EXPECT_EQ(ss_db_url_build("mysql", "u", "p", "h/x", "d"), nullptr);
  EXPECT_EQ(ss_db_url_build("mysql", "u", "p", "h", "d@e/f"), nullptr);
  EXPECT_EQ(ss_db_url_build("mysql", k32.c_str(), "p", "h", "d"), nullptr);
  EXPECT_EQ(ss_db_url_build("nosuch", "u", "p", "h", "d"), nullptr);
}

class DbUrlLog : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_EQ(ss_log_init(path("log/db.log").c_str()), 0);
  }
  void TearDown() override {
    ss_log_close();
    TempHome::TearDown();
  }
  std::string log() { return read_file(path("log/db.log")); }
};

TEST_F(DbUrlLog, SchemesWithoutBackEndFailWithTheUrlMasked) {
  for (const char* url : {"oracle://scott:tiger@ora:1521/orcl", "mssql://sa:tiger@sql/his",
                          "db2://u:tiger@d/x", "berkeley://u:tiger@b/x"}) {
    EXPECT_EQ(ss_db_new_with_charset(url, 1), nullptr) << url;
  }
  std::string text = log();
  EXPECT_NE(text.find("| Not support yet for URL [oracle://scott:***@ora:1521/orcl]\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("tiger"), std::string::npos);
}

TEST_F(DbUrlLog, BadUrlsAreLoggedWithoutTheirPassword) {
  EXPECT_EQ(ss_db_conf_new("foo://u:tiger@h/d"), nullptr);
  EXPECT_EQ(ss_db_conf_new((kLongUser.substr(0, kLongUser.size() - 6) + ":tiger@h/d").c_str()),
            nullptr);
  EXPECT_EQ(ss_db_conf_new("mysql://u:tiger@h:99999/d"), nullptr);
  EXPECT_EQ(ss_db_conf_new("mysql://u:tiger@host"), nullptr);
  std::string text = log();
  EXPECT_NE(text.find("| Unknow Schema[foo]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("user longer than 31 characters"), std::string::npos) << text;
  EXPECT_NE(text.find("port must be a number from 0 to 65535"), std::string::npos) << text;
  EXPECT_NE(text.find("\"/\" missing before the database name"), std::string::npos) << text;
  EXPECT_EQ(text.find("tiger"), std::string::npos) << text;
}

}  // namespace
