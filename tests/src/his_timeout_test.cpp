// A HIS that takes the connection and never answers, a HIS query that runs
// too long, and a queue stopped while a HIS call hangs.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "ZV_HISDB.h"
#include "ZV_HisOption.h"
#include "ZV_TriageQueue.h"
#include "ss_db.h"
#include "ss_log.h"
#include "support/mariadb.h"
#include "support/odbc.h"
#include "support/odbc_ini.h"
#include "support/temp_home.h"
#include "support/test_net.h"
#include "support/wait.h"

namespace {

constexpr int kNet = 79;

// A TCP listener whose connections the kernel completes and nobody ever
// answers.
class SilentListener {
 public:
  explicit SilentListener(const std::string& ip) : ip_(ip) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd_, 16) != 0)
      return;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  const std::string& ip() const { return ip_; }

 private:
  std::string ip_;
  int fd_ = -1;
  int port_ = 0;
};

// Runs `open` on its own thread; true when it came back (with a NULL
// handle) before the generous limit. A call that never returns is left
// behind, so the test fails instead of hanging.
bool opens_nothing_in_time(std::function<ss_db*()> open) {
  auto done = std::make_shared<std::atomic<int>>(0);  // 1 NULL, 2 a handle
  std::thread([done, open] {
    ss_db* db = open();
    *done = db ? 2 : 1;
    ss_db_free(db);
  }).detach();
  return rx::test::wait_until([&] { return done->load() != 0; }, std::chrono::seconds(30)) &&
         done->load() == 1;
}

class HisTimeout : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_EQ(ss_log_init(path("log/his.log").c_str()), 0);
    ss_log_set_level(SS_LOG_LEVEL_DEBUG);
  }
  void TearDown() override {
    ss_log_close();
    TempHome::TearDown();
  }
};

TEST_F(HisTimeout, ConnectToAServerThatNeverAnswersGivesUpOnBothBackEnds) {
  SilentListener silent(rx::test::test_ip(kNet, 1));
  ASSERT_GT(silent.port(), 0);
  const std::string address = silent.ip() + ":" + std::to_string(silent.port());
  EXPECT_TRUE(opens_nothing_in_time([&] {
    return ss_db_new_with_timeouts(("mysql://u:p@" + address + "/his").c_str(), 1, 1, 20);
  })) << "MySQL";  // the connect time-out alone bounds the greeting wait

  std::string why = rx::test::ensure_odbc_drivers();
  if (!why.empty()) GTEST_SKIP() << why;
  rx::test::PrivateOdbcIni odbc;
  EXPECT_TRUE(opens_nothing_in_time([&] {
    const std::string url = "odbc://DRIVER={MariaDB Unicode};SERVER=" + silent.ip() +
                            ";PORT=" + std::to_string(silent.port()) +
                            ";DATABASE=his;UID=u;PWD=p;";
    return ss_db_new_with_timeouts(url.c_str(), 1, 1, 20);
  })) << "ODBC";
}

TEST_F(HisTimeout, UrlsCarryTheDefaultTimeOutsAndTheHisOptionPassesItsOwn) {
  ss_db_conf* conf = ss_db_conf_new("mysql://u:p@h/d");
  ASSERT_NE(conf, nullptr);
  EXPECT_EQ(conf->connect_timeout, SS_DB_CONNECT_TIMEOUT_DEFAULT);
  EXPECT_EQ(conf->query_timeout, SS_DB_QUERY_TIMEOUT_DEFAULT);
  ss_db_conf_free(conf);
  ZV_HisOption* o = ZV_HisOption_new();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->connect_timeout, SS_DB_CONNECT_TIMEOUT_DEFAULT);
  EXPECT_EQ(o->query_timeout, SS_DB_QUERY_TIMEOUT_DEFAULT);
  ZV_HisOption* copy = ZV_HisOption_clone(o);
  EXPECT_EQ(copy->query_timeout, SS_DB_QUERY_TIMEOUT_DEFAULT);
  ZV_HisOption_free(copy);
  ZV_HisOption_free(o);
}

class HisTimeoutMaria : public rx::test::MariaDbTest {};

TEST_F(HisTimeoutMaria, QueryLongerThanTheQueryTimeOutFailsOnBothBackEnds) {
  ss_db* mysql = ss_db_new_with_timeouts(url().c_str(), 1, 2, 1);
  ASSERT_NE(mysql, nullptr);
  SS_DB_RESULT* r = nullptr;
  EXPECT_EQ(ss_db_query(mysql, "select sleep(20)", nullptr, 0, &r), -1) << "MySQL";
  ss_db_result_free(r);
  ss_db_free(mysql);

  std::string why = rx::test::ensure_odbc_drivers();
  if (!why.empty()) GTEST_SKIP() << why;
  rx::test::PrivateOdbcIni odbc_ini;
  ss_db* db = ss_db_new_with_timeouts(("odbc://" + odbc()).c_str(), 1, 2, 1);
  ASSERT_NE(db, nullptr);
  r = nullptr;
  // The driver either ends the statement or reports the interrupted sleep
  // as a row of 1; both come back long before the statement would end.
  int n = ss_db_query(db, "select sleep(20)", nullptr, 0, &r);
  EXPECT_TRUE(n == -1 || (n == 1 && ss_db_value_as_int(ss_db_result_cell(r, 0, 0)) == 1))
      << "ODBC " << n;
  ss_db_result_free(r);
  ss_db_free(db);
}

// ----------------------------------------------------- stopping the queue

struct Hang {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
  std::atomic<int> events{0};
};
Hang* g_hang = nullptr;

int hanging_patients(ZV_TriageQueue*) {
  std::unique_lock<std::mutex> lock(g_hang->m);
  g_hang->entered = true;
  g_hang->cv.notify_all();
  g_hang->cv.wait(lock, [] { return g_hang->released; });
  return 5;  // rows "read" after the stop: they must raise nothing
}

int count_event(int event, int*) {
  if (event == ZVQY_EVENT_PATIENT_NEW) ++g_hang->events;
  return 0;
}

TEST_F(HisTimeout, StoppingWhileAHisCallHangsReturnsAndTheThreadFreesTheQueueLater) {
  Hang hang;
  g_hang = &hang;
  ZV_TriageLoaders l{};
  l.load_dispensary_patient = hanging_patients;
  zv_triage_set_loaders(&l);
  zv_triage_set_default_event_callback(count_event);
  zv_triage_set_stop_wait(100);
  ZV_HisOption* opt =
      ZV_HisOption_newDBOption(nullptr, nullptr, ZV_HIS_DB_DEMO, nullptr, nullptr, nullptr);
  ASSERT_NE(opt, nullptr);
  ASSERT_EQ(ZV_HisOption_setInt(opt, ZV_HIS_SET_DISPENSARY, 1), 0);
  ASSERT_EQ(zv_triage_start(opt), 0);
  {
    std::unique_lock<std::mutex> lock(hang.m);
    ASSERT_TRUE(hang.cv.wait_for(lock, std::chrono::seconds(10), [&] { return hang.entered; }));
  }

  ZV_TriageQueue_destroy();  // returns although the load still hangs
  EXPECT_EQ(zv_triage_current(), nullptr);
  {
    std::lock_guard<std::mutex> lock(hang.m);
    EXPECT_FALSE(hang.released);
    hang.released = true;
  }
  hang.cv.notify_all();
  auto log = [&] {
    std::ifstream in(path("log/his.log"), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  EXPECT_TRUE(rx::test::wait_until(
      [&] { return log().find("Kestor triage Queue service stoped!") != std::string::npos; }));
  EXPECT_NE(log().find("did not stop within 100 ms"), std::string::npos);
  EXPECT_EQ(hang.events.load(), 0);

  // A queue started afterwards runs as usual.
  zv_triage_set_loaders(nullptr);
  ASSERT_EQ(zv_triage_start(nullptr), 0);
  ZV_TriageQueue_destroy();
  zv_triage_set_stop_wait(0);
  zv_triage_set_default_event_callback(nullptr);
  ZV_HisOption_free(opt);
  g_hang = nullptr;
}

}  // namespace
