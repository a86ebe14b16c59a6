// The real program on the offscreen platform in a fresh program folder:
// started, stopped by SIGTERM, and a second instance beside a running one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

#include "app_fixture.h"
#include "platform/instance_lock.h"
#include "platform/process.h"

namespace rx::test {
namespace {

class RealProgram : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    messages_ = path("messages.txt");
    setenv("RXQUEUE_MESSAGE_LOG", messages_.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    unsetenv("RXQUEUE_MESSAGE_LOG");
    AppTest::TearDown();
  }

  void Start() {
    pid_ = spawn_detached(RXQUEUE_EXE);
    ASSERT_GT(pid_, 0);
  }
  // The exit status once the program has ended within the time, else -1.
  int WaitExit(std::chrono::seconds timeout) {
    int status = 0;
    bool ended = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
    if (!ended) return -1;
    pid_ = -1;
    return status;
  }

  // Waits a minute at most for the text in the program's log.
  void WaitLogged(const std::string& text) {
    ASSERT_TRUE(wait_until([&] { return log().find(text) != std::string::npos; },
                           std::chrono::seconds(60)))
        << log();
  }
  // The program ends within a minute with status 0.
  void ExpectCleanExit() {
    const int status = WaitExit(std::chrono::seconds(60));
    ASSERT_NE(status, -1) << "still running";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  std::string messages_;
  pid_t pid_ = -1;
};

TEST_F(RealProgram, StartsAndShutsDownInOrderOnSigterm) {
  // The login dialog logs in by itself with the account out of the box.
  PutConfig({{"SystemConfig", "AutoLogin", "1"}, {"SystemConfig", "RememberPassword", "1"}});
  Start();
  ASSERT_NO_FATAL_FAILURE(WaitLogged("main window started"));
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectCleanExit());
  const std::string text = log();
  EXPECT_NE(text.find("main window closed"), std::string::npos) << text;
  EXPECT_NE(text.find("netio stopped"), std::string::npos) << text;
  EXPECT_NE(read_file(messages_).find(U8(u8"初始化USB声卡出错！")), std::string::npos);
  InstanceLock mutex;
  EXPECT_EQ(mutex.Acquire(CrxqueueApp::kInstanceMutex), InstanceLock::Acquired);
}

TEST_F(RealProgram, AGarbageLocalDatabaseIsToldAndTheProgramRunsOnWithItsWindow) {
  PutConfig({{"SystemConfig", "AutoLogin", "1"}, {"SystemConfig", "RememberPassword", "1"}});
  write_file(CrxqueueApp::LocalDatabasePath(), std::string(4096, 'x'));
  Start();
  ASSERT_NO_FATAL_FAILURE(WaitLogged("main window started"));
  EXPECT_NE(read_file(messages_).find(U8(u8"本地数据库无法打开：")), std::string::npos)
      << read_file(messages_);
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectCleanExit());
}

TEST_F(RealProgram, SigtermDuringTheLoginEndsTheLoginAndTheProgram) {
  Start();
  ASSERT_NO_FATAL_FAILURE(WaitLogged("GetAddressInfo"));
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectCleanExit());
  const std::string text = log();
  EXPECT_EQ(text.find("main window started"), std::string::npos);
  EXPECT_NE(text.find("main window closed"), std::string::npos) << text;
}

TEST_F(RealProgram, ASecondInstanceSaysSoAndEnds) {
  InstanceLock first;
  ASSERT_EQ(first.Acquire(CrxqueueApp::kInstanceMutex), InstanceLock::Acquired);
  Start();
  ASSERT_NO_FATAL_FAILURE(ExpectCleanExit());
  EXPECT_NE(read_file(messages_).find(U8(u8"程序已存在！")), std::string::npos);
  EXPECT_FALSE(file_exists(CrxqueueApp::LogPath()));
}

}  // namespace
}  // namespace rx::test
