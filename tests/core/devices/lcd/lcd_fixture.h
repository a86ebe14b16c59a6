// The screen content tests: the device world with the local queue database,
// a configuration store in memory, a fake clock (2026-03-03 09:05:07, China
// time), the device and patient managers with the check-in redraw served,
// and, for the tests over UDP, the intercom library on this binary's
// loopback range talking to simulated screens.
#pragma once
#include <gtest/gtest.h>

#include <atomic>

#include "TriageScreen.h"
#include "support/device_world.h"
#include "support/fake_clock.h"

namespace rx::test {

constexpr int kLcdNet = 69;  // this binary's loopback range: 127.69.<test>.<host>

// The device manager as the device messages reach it, counting the
// check-ins it has finished with (answer, registry, redraw): other messages
// in flight (acknowledgements) never make a check-in look handled early.
class CountingRegistry : public ITriageDeviceRegistry {
 public:
  explicit CountingRegistry(CDeviceManage* devices) : devices_(devices) {}
  int OnReceive_AddressInfo(int type, const char* account) override {
    return devices_->OnReceive_AddressInfo(type, account);
  }
  void ReCheckInAllScreens() override { devices_->ReCheckInAllScreens(); }
  void QueryAllAudioState() override { devices_->QueryAllAudioState(); }
  int OnReceive_ScreenReg(const char* extra, const char* first, int type, int group,
                          const char* account, const char* from_ip = nullptr) override {
    int r = devices_->OnReceive_ScreenReg(extra, first, type, group, account, from_ip);
    ++check_ins_;
    return r;
  }
  int OnReceive_AudioReg(const char* account, const char* from_ip = nullptr) override {
    return devices_->OnReceive_AudioReg(account, from_ip);
  }
  int SetScreenOnline(const char* account, int online, std::time_t when) override {
    return devices_->SetScreenOnline(account, online, when);
  }
  int check_ins() const { return check_ins_.load(); }

 private:
  CDeviceManage* devices_;
  std::atomic<int> check_ins_{0};
};

class LcdTest : public DeviceWorld {
 protected:
  LcdTest() : DeviceWorld(kLcdNet) {}

  void SetUp() override {
    DeviceWorld::SetUp();
    StartTestDay(china_, clock_);
    OpenLog();
    OpenStore();
    OpenLocalDb("talkmesh/database/zv_triagequeue.db", false);
    MakeDevices();
    patients_ = std::make_unique<CPatientManage>();  // reached through the redraws only
    patients_->ServeScreenRedraws(*devices_);
    registry_ = std::make_unique<CountingRegistry>(devices_.get());
  }

  void TearDown() override {
    zv_action_uninit();
    host_.reset();  // stops the library: no handler runs after this
    SetTriageDeviceRegistry(nullptr);
    devices_->SetScreenRefresher({});
    registry_.reset();
    DeviceWorld::TearDown();
    clock_.reset();
    china_.reset();
  }

  static std::string ip(int host) { return test_ip(kLcdNet, host); }

  // The library on ip(1):5020 with the device manager serving the device
  // messages and the event thread sending the queued ones.
  void StartHost(int master = 1) {
    StartLibrary(master);
    SetTriageDeviceRegistry(registry_.get());
    ASSERT_EQ(zv_action_init(), 0);
  }
  // The host started, and a simulated screen at ip(host) in `screen`.
  void StartWithScreen(std::unique_ptr<DeviceSim>& screen, int host) {
    ASSERT_NO_FATAL_FAILURE(StartHost());
    screen = std::make_unique<DeviceSim>(DeviceKind::LcdScreen, ip(host));
    ASSERT_TRUE(screen->ok());
  }

  // Sends a check-in from the device and waits until the host has dealt
  // with it: whatever its redraw sends is queued by then.
  void DeliverCheckIn(DeviceSim& dev, const std::string& text) {
    int before = registry_->check_ins();
    ASSERT_TRUE(dev.send(text, ip(1), 5020));
    ASSERT_TRUE(wait_until([&] { return registry_->check_ins() >= before + 1; }));
  }

  // A patient put straight into the lists.
  struct Pat {
    const char* sn;
    int state = PATIENT_WAITING;
    int window = 0;
    int group = 1;
    const char* ticket = "";
    const char* name = "";
    int id = 0;
    const char* time = "2026-03-03 09:00:00";  // register and call time
    const char* dispensary = "西药房";
  };
  CPatientPtr Add(const Pat& p) {
    return AddDayPatient(
        {p.sn, p.state, p.window, p.group, p.ticket, p.name, p.id, "", p.dispensary, p.time},
        false);
  }

  // A screen record on line at the address of a simulator.
  static CTriageScreen Screen(int tmpl, int mask, const std::string& at, int window = 0,
                              int group = 1) {
    CTriageScreen s;
    s.template_num = tmpl;
    s.field_mask = mask;
    s.window = window;
    s.group = group;
    s.SetSN("SC" + std::to_string(tmpl));
    s.SetIP(at);
    s.online = 1;
    return s;
  }

  // A screen in zvqy_screen (its only row), loaded off line as at start-up.
  void LoadScreen(const std::string& sn, int group, int window, const std::string& at) {
    ASSERT_GE(db_->execute(db_,
                           "create table if not exists zvqy_screen (SerialNum varchar(32) not "
                           "null PRIMARY KEY, DevType interger, GroupNum interger, DeviceNum "
                           "interger, IP varchar(32), ActState interger default 1)"),
              0);
    ASSERT_GE(db_->execute(db_, "delete from zvqy_screen"), 0);
    const std::string insert = "insert into zvqy_screen values ('" + sn + "', 1, " +
                               std::to_string(group) + ", " + std::to_string(window) + ", '" + at +
                               "', 1)";
    ASSERT_EQ(db_->execute(db_, insert.c_str()), 1);
    devices_->LoadScreens();
  }

  // "Lcd_CheckIn" of a screen of host 1.
  static std::string CheckIn(const std::string& sn, int tmpl, int mask, int window,
                             const std::string& at, int group, const std::string& extra = "") {
    return DeviceWorld::CheckIn(ScreenAccount(sn, tmpl, mask, window, at), group, 1, extra);
  }

  std::unique_ptr<FakeClock> clock_;
  std::unique_ptr<CountingRegistry> registry_;

 private:
  std::unique_ptr<ChinaTime> china_;
};

}  // namespace rx::test
