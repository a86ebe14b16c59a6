// The HIS source over the demo SQLite file, the test MariaDB (native and
// through ODBC) and the web service.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "ZV_HISDB.h"
#include "ZV_HisOption.h"
#include "platform/paths.h"
#include "ss_log.h"
#include "support/mariadb.h"
#include "support/odbc_ini.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace {

void expect_mutex_free(ss_mutex* m) {
  std::atomic<bool> got{false};
  std::thread t([&] {
    ss_mutex_lock(m);
    got = true;
    ss_mutex_unlock(m);
  });
  EXPECT_TRUE(rx::test::wait_until([&] { return got.load(); }));
  t.join();
}

class HisDbDemo : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_EQ(ss_log_init(path("log/his.log").c_str()), 0);
  }
  void TearDown() override {
    ZV_HISDB_free(his_);
    ZV_HisOption_free(opt_);
    ss_log_close();
    TempHome::TearDown();
  }
  std::string log() { return read_file(path("log/his.log")); }
  ZV_HisOption* opt_ = nullptr;
  ZV_HISDB* his_ = nullptr;
};

TEST_F(HisDbDemo, DemoFileStaysOpenAcrossCycles) {
  opt_ = ZV_HisOption_newDBOption(nullptr, nullptr, ZV_HIS_DB_DEMO, nullptr, nullptr, nullptr);
  ASSERT_NE(opt_, nullptr);
  ASSERT_EQ(ZV_HisOption_setInt(opt_, ZV_HIS_SET_MAX_RECORDS, 2), 0);
  his_ = ZV_HISDB_new(opt_);
  ASSERT_NE(his_, nullptr);
  EXPECT_TRUE(rx::file_exists(path("talkmesh/database/_HIS_DEMO_")));
  EXPECT_EQ(ZV_HISDB_kind(his_), ZV_HIS_SOURCE_DB);
  EXPECT_EQ(ZV_HISDB_dbType(his_), ZV_HIS_DB_DEMO);
  EXPECT_EQ(his_->connected, 0);
  EXPECT_EQ(ZV_HISDB_db(his_), nullptr);

  ASSERT_EQ(his_->connect(his_), 0);
  EXPECT_EQ(his_->connected, 1);
  ss_db* db = ZV_HISDB_db(his_);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->conf->max_rows, 2);
  ASSERT_EQ(ss_db_execute(db, "create table t(v integer); insert into t values(1),(2),(3);",
                          nullptr, 0),
            3);
  SS_DB_RESULT* r = nullptr;
  EXPECT_EQ(ss_db_query(db, "select v from t", nullptr, 0, &r), 2);
  ss_db_result_free(r);
  EXPECT_EQ(his_->disconnect(his_), 0);
  EXPECT_EQ(his_->connected, 0);
  EXPECT_EQ(ZV_HISDB_db(his_), nullptr);
  EXPECT_EQ(his_->disconnect(his_), 0);

  // The same connection, with its table, on the next cycle.
  ASSERT_EQ(his_->connect(his_), 0);
  EXPECT_EQ(ZV_HISDB_db(his_), db);
  EXPECT_EQ(his_->disconnect(his_), 0);
}

TEST_F(HisDbDemo, SourceMutexIsHeldFromConnectToDisconnect) {
  opt_ = ZV_HisOption_newDBOption(nullptr, nullptr, ZV_HIS_DB_DEMO, nullptr, nullptr, nullptr);
  his_ = ZV_HISDB_new(opt_);
  ASSERT_NE(his_, nullptr);
  auto* src = static_cast<ZV_HisDBSource*>(his_->source);
  ASSERT_EQ(his_->connect(his_), 0);
  std::atomic<bool> released{false}, got{false}, in_order{false};
  std::thread t([&] {
    ss_mutex_lock(&src->mutex);
    in_order = released.load();
    got = true;
    ss_mutex_unlock(&src->mutex);
  });
  // The cycle's own thread may take it again (recursive).
  ss_mutex_lock(&src->mutex);
  ss_mutex_unlock(&src->mutex);
  released = true;
  EXPECT_EQ(his_->disconnect(his_), 0);
  EXPECT_TRUE(rx::test::wait_until([&] { return got.load(); }));
  t.join();
  EXPECT_TRUE(in_order);
}

TEST_F(HisDbDemo, WebServiceSourceConnectsWithoutTheClientAndStopsIt) {
  opt_ = ZV_HisOption_newWSOption("127.64.0.1", 8080);
  his_ = ZV_HISDB_new(opt_);
  ASSERT_NE(his_, nullptr);
  ZV_WebServiceClient* c = ZV_HISDB_client(his_);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->host, "127.64.0.1");
  EXPECT_EQ(c->port, 8080);
  EXPECT_EQ(ZV_WebServiceClient_call(c, "getDepartmentInfo"), -1);
  EXPECT_EQ(his_->connect(his_), 0);
  EXPECT_EQ(his_->connected, 1);
  EXPECT_EQ(ZV_HISDB_db(his_), nullptr);
  EXPECT_EQ(ZV_HISDB_dbType(his_), -1);
  ASSERT_EQ(ZV_WebServiceClient_start(c), 0);
  EXPECT_EQ(c->started, 1);
  EXPECT_EQ(his_->disconnect(his_), 0);
  EXPECT_EQ(c->started, 0);
  EXPECT_EQ(his_->connected, 0);
  EXPECT_EQ(ZV_WebServiceClient_call(c, "getDepartmentInfo"), -1);
}

TEST_F(HisDbDemo, WebServiceClientNeedsHostAndHighPort) {
  EXPECT_EQ(ZV_WebServiceClient_new("", 8080), nullptr);
  EXPECT_EQ(ZV_WebServiceClient_new(nullptr, 8080), nullptr);
  EXPECT_EQ(ZV_WebServiceClient_new("127.64.0.1", 1024), nullptr);
  opt_ = ZV_HisOption_newWSOption("127.64.0.1", 8080);
  static_cast<ZV_HisWSParam*>(opt_->source_param)->port = 80;
  EXPECT_EQ(ZV_HISDB_new(opt_), nullptr);
  EXPECT_NE(log().find("| Can not connect to HIS database using webservice [127.64.0.1:80]\n"),
            std::string::npos)
      << log();
}

TEST_F(HisDbDemo, UnknownKindOrNoOptionGivesNoSource) {
  EXPECT_EQ(ZV_HISDB_new(nullptr), nullptr);
  opt_ = ZV_HisOption_new();
  opt_->source_kind = 2;
  EXPECT_EQ(ZV_HISDB_new(opt_), nullptr);
  ZV_HISDB_free(nullptr);
}

class HisDbMaria : public rx::test::MariaDbTest {
 protected:
  void SetUpOnServer() override {
    ASSERT_EQ(ss_log_init(path("log/his.log").c_str()), 0);
    RX_PRIVATE_ODBC_INI(odbc_);
  }
  void TearDown() override {
    ZV_HISDB_free(his_);
    ZV_HisOption_free(opt_);
    ss_log_close();
    odbc_.reset();
    MariaDbTest::TearDown();
  }
  std::string log() { return read_file(path("log/his.log")); }
  std::string hostport() const { return server().host + ":" + std::to_string(server().port); }
  ZV_HisOption* option(int type, const std::string& user, const std::string& password) {
    return ZV_HisOption_newDBOption("MariaDB Unicode", hostport().c_str(), type, user.c_str(),
                                    password.c_str(), db().c_str());
  }
  int connections() {
    std::string out;
    if (!rx::test::mariadb_run(server(),
                               "select count(*) from information_schema.processlist where db='" +
                                   db() + "'",
                               &out))
      return -1;
    return std::atoi(out.c_str());
  }

  std::optional<rx::test::PrivateOdbcIni> odbc_;
  ZV_HisOption* opt_ = nullptr;
  ZV_HISDB* his_ = nullptr;
};

TEST_F(HisDbMaria, ConnectTwiceOpensOneConnection) {
  for (int type : {ZV_HIS_DB_MYSQL, ZV_HIS_DB_SQLSERVER}) {
    opt_ = option(type, server().user, server().password);
    ASSERT_NE(opt_, nullptr) << log();
    his_ = ZV_HISDB_new(opt_);
    ASSERT_NE(his_, nullptr) << log();
    EXPECT_TRUE(rx::test::wait_until([&] { return connections() == 0; }))
        << "the test connection is closed at once";
    ASSERT_EQ(his_->connect(his_), 0) << log();
    ASSERT_EQ(his_->connect(his_), 0);
    EXPECT_EQ(connections(), 1) << type;
    ss_db* db = ZV_HISDB_db(his_);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->conf->max_rows, 3000);
    EXPECT_EQ(his_->disconnect(his_), 0);
    EXPECT_TRUE(rx::test::wait_until([&] { return connections() == 0; })) << type;
    ZV_HISDB_free(his_);
    his_ = nullptr;
    ZV_HisOption_free(opt_);
    opt_ = nullptr;
  }
  EXPECT_EQ(log().find(server().password), std::string::npos);
}

TEST_F(HisDbMaria, PasswordWithSeparatorReachesTheDriverBraced) {
  std::string user = "rxhis" + std::to_string(getpid());
  std::string pw = "pa;ss{w=1";
  ASSERT_TRUE(rx::test::mariadb_run(server(), "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" +
                                                  pw + "'; GRANT ALL ON `" + db() + "`.* TO '" +
                                                  user + "'@'%';"));
  opt_ = option(ZV_HIS_DB_SQLSERVER, user, pw);
  ASSERT_NE(opt_, nullptr);
  his_ = ZV_HISDB_new(opt_);
  EXPECT_NE(his_, nullptr) << log();
  if (his_) {
    EXPECT_EQ(his_->connect(his_), 0);
    EXPECT_EQ(his_->disconnect(his_), 0);
  }
  rx::test::mariadb_run(server(), "DROP USER '" + user + "'@'%';");
  EXPECT_EQ(log().find("ss{w"), std::string::npos) << log();
}

TEST_F(HisDbMaria, UnreachableServerGivesNoSourceAndNoPasswordInTheLog) {
  opt_ = ZV_HisOption_newDBOption("MariaDB Unicode", "127.0.0.1:1", ZV_HIS_DB_MYSQL, "his",
                                  "s3cret-pw", "hisdata");
  ASSERT_NE(opt_, nullptr);
  EXPECT_EQ(ZV_HISDB_new(opt_), nullptr);
  std::string text = log();
  EXPECT_NE(text.find("| Can not connect to HIS database using url [mysql://his:***@127.0.0.1:1/"
                      "hisdata]\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("s3cret-pw"), std::string::npos) << text;
}

TEST_F(HisDbMaria, FailedConnectLeavesTheSourceDisconnectedAndItsMutexFree) {
  opt_ = option(ZV_HIS_DB_MYSQL, server().user, server().password);
  ASSERT_NE(opt_, nullptr);
  his_ = ZV_HISDB_new(opt_);
  ASSERT_NE(his_, nullptr);
  ASSERT_TRUE(rx::test::mariadb_run(server(), "DROP DATABASE `" + db() + "`;"));
  EXPECT_EQ(his_->connect(his_), -1);
  EXPECT_EQ(his_->connected, 0);
  EXPECT_EQ(ZV_HISDB_db(his_), nullptr);
  auto* src = static_cast<ZV_HisDBSource*>(his_->source);
  EXPECT_EQ(src->connected, 0);
  expect_mutex_free(&src->mutex);
  EXPECT_EQ(his_->disconnect(his_), 0);
}

}  // namespace
