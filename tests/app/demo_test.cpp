// The demo site run headless, as a newcomer starts it: the HIS rows reach
// the local database, the managed dispensaries' patients the calling page's
// waiting list; a simulated handset's "call next" reaches the simulated
// screen and voice box, and the state report the address server.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "app_fixture.h"
#include "support/test_net.h"

namespace rx::test {
namespace {

constexpr int kDemoNet = 82;  // this binary's second loopback range: 127.82.<test>.<host>

class DemoSite : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    site_ = path("demo");
    std::string host = test_ip(kDemoNet, 1);
    setenv("RXQUEUE_DEMO_DIR", site_.c_str(), 1);
    setenv("RXQUEUE_DEMO_NET", host.substr(0, host.rfind('.')).c_str(), 1);
    setenv("RXQUEUE_EXE", RXQUEUE_EXE, 1);
    setenv("DEVSIM_EXE", DEVSIM_EXE, 1);
    setenv("RXQUEUE_MESSAGE_LOG", path("messages.txt").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      WaitExit(std::chrono::seconds(60));
    }
    for (const char* name : {"RXQUEUE_DEMO_DIR", "RXQUEUE_DEMO_NET", "RXQUEUE_EXE", "DEVSIM_EXE",
                             "RXQUEUE_MESSAGE_LOG"})
      unsetenv(name);
    AppTest::TearDown();
  }

  std::string Site(const std::string& file) const { return read_file(site_ + "/" + file); }
  bool SiteHas(const std::string& file, const std::string& text,
               std::chrono::seconds timeout = std::chrono::seconds(60)) const {
    return wait_until([&] { return Site(file).find(text) != std::string::npos; }, timeout);
  }
  int WaitExit(std::chrono::seconds timeout) {
    int status = 0;
    if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) return -1;
    pid_ = -1;
    return status;
  }

  // The script as a shell starts it: no signal blocked (this process may
  // block the stop signals it reads from a descriptor).
  static pid_t StartDemo() {
    pid_t pid = fork();
    if (pid == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
      execl("/bin/bash", "bash", RXQUEUE_SOURCE_DIR "/scripts/demo", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  std::string site_;
  pid_t pid_ = -1;
};

TEST_F(DemoSite, HisPatientsReachTheCallingPageAndAHandsetsCallReachesTheScreenVoiceBoxAndServer) {
  pid_ = StartDemo();
  ASSERT_GT(pid_, 0);
  // Five prescriptions of today for two managed dispensaries.
  ASSERT_TRUE(SiteHas("log/zv_dispensary.log", "calling page waiting rows 5"))
      << Site("log/zv_dispensary.log");
  // The devices checked in from their own addresses.
  ASSERT_TRUE(SiteHas("sim/screen.log", "Lcd_CheckInOk")) << Site("sim/screen.log");
  ASSERT_TRUE(SiteHas("sim/voice.log", "Audio_reg_OK")) << Site("sim/voice.log");

  ASSERT_EQ(std::system(RXQUEUE_SOURCE_DIR "/scripts/demo call-next 1"), 0);
  ASSERT_TRUE(SiteHas("sim/caller1.log", "ReturnCode: 0")) << Site("sim/caller1.log");
  ASSERT_TRUE(SiteHas("sim/screen.log", "Action:ZVINFO")) << Site("sim/screen.log");
  EXPECT_NE(Site("sim/screen.log").find(U8(u8"2:张三")), std::string::npos);
  ASSERT_TRUE(SiteHas("sim/voice.log", "Audio_spk")) << Site("sim/voice.log");
  EXPECT_NE(Site("sim/voice.log").find(U8(u8"请1号张三到1号窗口取药")), std::string::npos);
  ASSERT_TRUE(SiteHas("sim/server.log", "Action:HospitalData")) << Site("sim/server.log");
  EXPECT_NE(Site("sim/server.log").find(U8(u8"PatientName:张三")), std::string::npos);
  EXPECT_TRUE(SiteHas("log/zv_dispensary.log", "called 1")) << Site("log/zv_dispensary.log");

  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  const int status = WaitExit(std::chrono::seconds(60));
  ASSERT_NE(status, -1) << "still running";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(Site("log/zv_dispensary.log").find("main window closed"), std::string::npos);
}

TEST_F(DemoSite, ACallWithoutARunningDemoIsRefused) {
  EXPECT_NE(std::system(RXQUEUE_SOURCE_DIR "/scripts/demo call-next 1 2>/dev/null"), 0);
  EXPECT_NE(std::system(RXQUEUE_SOURCE_DIR "/scripts/demo call-next 3 2>/dev/null"), 0);
}

}  // namespace
}  // namespace rx::test
