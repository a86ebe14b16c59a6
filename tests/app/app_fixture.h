// A fresh program folder per test with the host's named settings pointing
// the intercom library at this test's loopback address, message boxes
// answered by the test, and helpers to look at what the program left.
#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QThreadPool>

#include <array>
#include <cstdio>
#include <chrono>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostSettings.h"
#include "MessageBox.h"
#include "platform/paths.h"
#include "RestartFlag.h"
#include "SysCfg.h"
#include "rxqueue.h"
#include "ss_ini_config.h"
#include "ss_log.h"
#include "support/qt_wait.h"
#include "support/temp_home.h"
#include "support/test_net.h"
#include "support/wait.h"
#include "talkmesh_win32_lib.h"

namespace rx::test {

constexpr int kAppNet = 76;  // this binary's loopback range: 127.76.<test>.<host>

// Names of this process's threads, Qt's idle pool threads left out (they
// are Qt's, made for picture scaling, and end on their own). A thread made
// and joined before the first count starts what a runtime starts with the
// process's first thread (ThreadSanitizer's own), so a difference of two
// counts is the program's threads alone.
inline std::vector<std::string> ThreadNames() {
  static std::once_flag runtime_started;
  std::call_once(runtime_started, [] { std::thread([] {}).join(); });
  QThreadPool::globalInstance()->waitForDone();
  std::vector<std::string> names;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char buf[64] = {};
      if (FILE* f = fopen((std::string("/proc/self/task/") + e->d_name + "/comm").c_str(), "r")) {
        if (!fgets(buf, sizeof buf, f)) buf[0] = '\0';
        fclose(f);
      }
      std::string name(buf);
      if (!name.empty() && name.back() == '\n') name.pop_back();
      if (name != "Thread (pooled)") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

inline int ThreadCount() { return static_cast<int>(ThreadNames().size()); }

// Message boxes shown so far; each answered with `answer` when the box
// offers it, else with OK or No.
class MessageBoxes final : public IMessageBoxes {
 public:
  struct Box {
    QString text, caption;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
  };
  MessageBoxes() { SetMessageBoxes(this); }
  ~MessageBoxes() override { SetMessageBoxes(nullptr); }
  QMessageBox::StandardButton Show(QWidget*, const QString& text, const QString& title,
                                   QMessageBox::Icon icon,
                                   QMessageBox::StandardButtons buttons) override {
    std::lock_guard lock(mu_);
    boxes_.push_back({text, title, icon, buttons});
    if (buttons & answer_) return answer_;
    return buttons & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::No;
  }
  void answer(QMessageBox::StandardButton b) {
    std::lock_guard lock(mu_);
    answer_ = b;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    boxes_.clear();
  }
  std::vector<Box> boxes() const {
    std::lock_guard lock(mu_);
    return boxes_;
  }
  std::vector<QString> texts() const {
    std::vector<QString> out;
    for (const Box& b : boxes()) out.push_back(b.text);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Box> boxes_;
  QMessageBox::StandardButton answer_ = QMessageBox::Ok;
};

// A UTF-8 text (the program's message log and the simulators' logs) from a
// literal; plain literals of the tests are GBK.
inline std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

class AppTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    SetRestartFlag(0);
    CHostSettings::Reload();
    ip_ = test_ip(kAppNet, 1);
    SetHostSetting(TM_SETTING_ACTIVE_IP, ip_);
    SetHostSetting(TM_SETTING_PORT, "5020");
    SetHostSetting(TM_SETTING_MASTER_NUMBER, "1");
    ASSERT_EQ(CHostSettings::Save(), 0);
  }

  void TearDown() override {
    SetRestartFlag(0);
    ss_log_close();
    CHostSettings::Reload();
    TempHome::TearDown();
  }

  static void SetHostSetting(const std::string& name, const std::string& value) {
    ASSERT_EQ(CHostSettings::Set(name.c_str(), value.c_str()), 0);
  }

  // Writes values into the configuration store file before the program
  // opens it.
  static void PutConfig(const std::vector<std::array<const char*, 3>>& values) {
    ini_config* store = ini_config_new_withreboot(0, nullptr);
    ASSERT_NE(store, nullptr);
    for (const auto& v : values) ASSERT_EQ(ini_config_set_string(store, v[0], v[1], v[2]), 0);
    ASSERT_EQ(ini_config_sync_withregcheck(store, 0), 0);
    ini_config_free(store);
  }

  std::string log() const { return read_file(CrxqueueApp::LogPath()); }

  MessageBoxes boxes_;
  std::string ip_;
};

}  // namespace rx::test
