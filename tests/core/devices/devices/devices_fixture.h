// The device registry tests: the device world with the local queue database
// file, a fake clock, the two settings pages, and, for the tests over UDP,
// the intercom library on this binary's loopback range with the manager
// serving the device messages.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "View.h"
#include "support/device_world.h"
#include "support/fake_clock.h"
#include "support/locked_list.h"

namespace rx::test {

constexpr int kDevicesNet = 66;  // this binary's loopback range: 127.66.<test>.<host>

// A settings page: counts what it gets and, when asked, reads the manager
// from another thread while it handles a message, as the UI thread does
// while a worker waits in SendMessage.
class SettingsPage : public CView {
 public:
  LRESULT SendMessage(UINT msg, WPARAM, LPARAM) override {
    std::function<void()> read;
    {
      std::lock_guard lock(mu_);
      msgs_.push_back(msg);
      read = read_;
    }
    if (read) {
      bool ok = finishes_within(read, std::chrono::seconds(5));
      std::lock_guard lock(mu_);
      (ok ? reads_done_ : reads_stuck_)++;
    }
    return 0;
  }
  void PostMessage(UINT msg, WPARAM, LPARAM) override {
    std::lock_guard lock(mu_);
    msgs_.push_back(msg);
  }
  size_t count(UINT msg) const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (UINT m : msgs_) n += m == msg;
    return n;
  }
  void ReadWhileHandling(std::function<void()> read) {
    std::lock_guard lock(mu_);
    read_ = std::move(read);
  }
  int reads_done() const {
    std::lock_guard lock(mu_);
    return reads_done_;
  }
  int reads_stuck() const {
    std::lock_guard lock(mu_);
    return reads_stuck_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<UINT> msgs_;
  std::function<void()> read_;
  int reads_done_ = 0;
  int reads_stuck_ = 0;
};

// The redraws the manager asks for: (extra window, SN, window).
class RedrawLog {
 public:
  CDeviceManage::ScreenRefresher refresher() {
    return [this](const char* extra, const char* sn, int window) {
      calls_.push(std::string(extra) + "|" + sn + "|" + std::to_string(window));
    };
  }
  std::vector<std::string> calls() const { return calls_.items(); }

 private:
  rx::test::LockedList<std::string> calls_;
};

class DevicesTest : public DeviceWorld {
 protected:
  DevicesTest() : DeviceWorld(kDevicesNet) {}

  // Delivers the voice box's registration as `sn` of `group` at its own
  // address; true once the box is answered.
  bool Registered(DeviceSim& box, const std::string& sn, int group) {
    Deliver(box, AudioReg(BoxAccount(sn, group, box.ip())));
    return box.wait_for("Audio_reg_OK").has_value();
  }

  void SetUp() override {
    DeviceWorld::SetUp();
    OpenLog();
    OpenLocalDb("talkmesh/database/zv_triagequeue.db", false);
    SetWellKnownWindow(WindowRole::VoiceSettings, &voice_page_);
    SetWellKnownWindow(WindowRole::ScreenSettings, &screen_page_);
  }

  void TearDown() override {
    zv_action_uninit();
    host_.reset();  // stops the library: no handler runs after this
    SetTriageDeviceRegistry(nullptr);
    devices_.reset();
    SetWellKnownWindow(WindowRole::VoiceSettings, nullptr);
    SetWellKnownWindow(WindowRole::ScreenSettings, nullptr);
    DeviceWorld::TearDown();
  }

  static std::string ip(int host) { return test_ip(kDevicesNet, host); }

  // The manager under test, made on first use, redraws recorded.
  CDeviceManage& devices() {
    if (!devices_) {
      MakeDevices();
      devices_->SetScreenRefresher(redraws_.refresher());
    }
    return *devices_;
  }
  // A new run of the program on the same database file.
  CDeviceManage& Restart() {
    devices_.reset();
    return devices();
  }

  // The library on ip(1):5020 with the manager serving the device messages.
  void StartHost(int master = 1) {
    devices();
    DeviceWorld::StartHost(master, false);
  }

  FakeClock clock_;
  SettingsPage voice_page_;
  SettingsPage screen_page_;
  RedrawLog redraws_;
};

// The device registry as at start-up: the manager made, its tables loaded.
class LoadedDevicesTest : public DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    devices().LoadAudios();
    devices().LoadScreens();
    devices().LoadCallers();
  }
};

}  // namespace rx::test
