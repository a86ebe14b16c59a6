// The server database connection against the private MariaDB of the tests.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "SysCfg.h"
#include "ss_log.h"
#include "ss_opinion_db.h"
#include "support/config_store.h"
#include "support/mariadb.h"
#include "support/wait.h"

namespace {

class ServerDb : public rx::test::MariaDbTest {
 protected:
  void SetUpOnServer() override { ASSERT_EQ(ss_log_init(path("log/test.log").c_str()), 0); }
  void TearDown() override {
    zv_db_release();
    ss_log_close();
    MariaDbTest::TearDown();
  }

  std::string log() { return read_file(path("log/test.log")); }
  bool logged(const std::string& text) { return log().find(text) != std::string::npos; }

  // mysql://user:password@host:port/<fresh database>
  std::string url_for(const std::string& user, const std::string& password) const {
    return "mysql://" + user + ":" + password + "@" + server().host + ":" +
           std::to_string(server().port) + "/" + db();
  }

  // The connection's id on the server, or -1.
  static long long connection_id() {
    SS_DB_RESULT* res = nullptr;
    int rc = zv_db_query("SELECT CONNECTION_ID()", &res);
    long long id = rc == 1 ? ss_db_value_as_int64(ss_db_result_cell(res, 0, 0)) : -1;
    ss_db_result_free(res);
    return id;
  }

  bool connection_alive(long long id) const {
    std::string out;
    return sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                   std::to_string(id),
               &out) &&
           out.rfind("1", 0) == 0;
  }
};

TEST_F(ServerDb, InitConnectsAndLogsTheUrlWithoutThePassword) {
  ASSERT_EQ(zv_db_init(url().c_str()), 1);
  EXPECT_TRUE(zv_db_ready());
  EXPECT_GT(connection_id(), 0);
  std::string text = log();
  EXPECT_NE(text.find("connect success!"), std::string::npos) << text;
  EXPECT_NE(text.find("***"), std::string::npos) << text;
  EXPECT_EQ(text.find(server().password), std::string::npos) << text;
  // A second init keeps the open connection.
  long long id = connection_id();
  ASSERT_EQ(zv_db_init(url().c_str()), 1);
  EXPECT_EQ(connection_id(), id);
}

TEST_F(ServerDb, InitWithAWrongPasswordFailsAndLeavesNoHandle) {
  EXPECT_EQ(zv_db_init(url_for(server().user, "not-the-password").c_str()), 0);
  EXPECT_FALSE(zv_db_ready());
  EXPECT_EQ(zv_db_query("SELECT 1", nullptr), -1);
  std::string text = log();
  EXPECT_NE(text.find("connect failed!"), std::string::npos) << text;
  EXPECT_EQ(text.find("not-the-password"), std::string::npos) << text;
}

TEST_F(ServerDb, InitRefusesABadUrl) {
  EXPECT_EQ(zv_db_init("kestor on the server"), 0);
  EXPECT_EQ(zv_db_init(nullptr), 0);
  EXPECT_FALSE(zv_db_ready());
  EXPECT_TRUE(logged("new db(kestor on the server) error"));
}

TEST_F(ServerDb, AQueryFailureDropsTheConnectionAndTheNextQueryReconnects) {
  ASSERT_EQ(zv_db_init(url().c_str()), 1);
  long long first = connection_id();
  ASSERT_GT(first, 0);

  EXPECT_EQ(zv_db_query("SELECT * FROM no_such_table", nullptr), -1);
  EXPECT_TRUE(logged("close given connection and ready to reconnect"));
  EXPECT_TRUE(rx::test::wait_until([&] { return !connection_alive(first); }))
      << "the failed connection stays open on the server";

  long long second = connection_id();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
}

TEST_F(ServerDb, AReconnectThatFailsIsReportedAndTriedAgainLater) {
  const std::string user = "zvq" + std::to_string(getpid());
  ASSERT_TRUE(sql("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'pw1';" + "GRANT ALL ON `" +
                  db() + "`.* TO '" + user + "'@'%';"));
  ASSERT_EQ(zv_db_init(url_for(user, "pw1").c_str()), 1);
  ASSERT_EQ(zv_db_query("SELECT * FROM no_such_table", nullptr), -1);

  ASSERT_TRUE(sql("ALTER USER '" + user + "'@'%' IDENTIFIED BY 'pw2';"));
  EXPECT_EQ(zv_db_query("SELECT 1", nullptr), -1);
  EXPECT_TRUE(logged("open db connect error!"));

  ASSERT_TRUE(sql("ALTER USER '" + user + "'@'%' IDENTIFIED BY 'pw1';"));
  EXPECT_EQ(zv_db_query("SELECT 1", nullptr), 1);
  sql("DROP USER '" + user + "'@'%';");
}

TEST_F(ServerDb, ValuesGoInAsBoundParameters) {
  ASSERT_TRUE(sql("CREATE TABLE zvqy_patient (code VARCHAR(32), name VARCHAR(32)) "
                  "CHARACTER SET utf8mb4;"
                  "INSERT INTO zvqy_patient VALUES ('A1', 'x'), ('B2', 'y');"));
  ASSERT_EQ(zv_db_init(url().c_str()), 1);

  // A quote in the value is data, not SQL.
  ss_db_param trick[] = {ss_db_text("A1' OR '1'='1")};
  SS_DB_RESULT* res = nullptr;
  EXPECT_EQ(zv_db_query("SELECT code FROM zvqy_patient WHERE code = ?", trick, 1, &res), 0);
  ss_db_result_free(res);

  // GBK text travels both ways on the GBK connection.
  ss_db_param row[] = {ss_db_text("C3"), ss_db_text("张三")};
  ASSERT_EQ(zv_db_query("INSERT INTO zvqy_patient VALUES (?, ?)", row, 2, nullptr), 0);
  ss_db_param key[] = {ss_db_text("C3")};
  ASSERT_EQ(zv_db_query("SELECT name FROM zvqy_patient WHERE code = ?", key, 1, &res), 1);
  EXPECT_STREQ(ss_db_value_as_string(ss_db_result_cell(res, 0, 0)), "张三");
  ss_db_result_free(res);
}

TEST_F(ServerDb, QueriesNeedSqlAndAHandle) {
  EXPECT_EQ(zv_db_query("SELECT 1", nullptr), -1);  // no handle yet
  ASSERT_EQ(zv_db_init(url().c_str()), 1);
  SS_DB_RESULT* res = reinterpret_cast<SS_DB_RESULT*>(1);
  EXPECT_EQ(zv_db_query(nullptr, &res), -1);
  EXPECT_EQ(res, nullptr);
  zv_db_release();
  EXPECT_FALSE(zv_db_ready());
  EXPECT_EQ(zv_db_query("SELECT 1", nullptr), -1);
  zv_db_release();  // twice is harmless
}

// The URL of the address server's database, built from the settings.
class ServerDbUrl : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    store_ = rx::test::AttachNewStore();
  }
  void TearDown() override {
    rx::test::DetachStore(store_);
    TempHome::TearDown();
  }
  ini_config* store_ = nullptr;
};

TEST_F(ServerDbUrl, TakesTheAccountFromTheSettings) {
  EXPECT_EQ(zv_db_server_url("10.1.2.3"), "mysql://kq_wynd:kq_wynd@10.1.2.3:3306/kestor");
  CSysCfg::SetServerDbUser("queue");
  CSysCfg::SetServerDbPassword("s3cret");
  EXPECT_EQ(zv_db_server_url("10.1.2.3"), "mysql://queue:s3cret@10.1.2.3:3306/kestor");
  EXPECT_EQ(zv_db_server_url(""), "");
  EXPECT_EQ(zv_db_server_url(nullptr), "");
}

}  // namespace
