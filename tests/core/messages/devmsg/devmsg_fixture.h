// The device message tests: the device world's intercom library on this
// binary's loopback range, clean queues, sequence and settings, and fakes of
// what the handlers hand over to.
#pragma once
#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>

#include "support/device_world.h"
#include "support/locked_list.h"

namespace rx::test {

constexpr int kDevMsgNet = 63;  // this binary's loopback range: 127.63.<test>.<host>

// Records what the handlers hand to the device registry.
class FakeRegistry : public ITriageDeviceRegistry {
 public:
  struct Call {
    std::string what;  // method name
    int type = 0;      // register type, or online flag
    int group = 0;
    std::string account;
    std::string extra;
    std::string first;
    std::time_t when = 0;
    std::string from;  // the sender handed over, "" for none
  };

  int OnReceive_AddressInfo(int register_type, const char* account) override {
    return add("AddressInfo", register_type, 0, account);
  }
  void ReCheckInAllScreens() override { add("ReCheckInAllScreens"); }
  void QueryAllAudioState() override { add("QueryAllAudioState"); }
  int OnReceive_ScreenReg(const char* extra_window, const char* first_register, int register_type,
                          int group, const char* account, const char* from_ip = nullptr) override {
    return add("ScreenReg", register_type, group, account, extra_window, first_register, 0,
               from_ip);
  }
  int OnReceive_AudioReg(const char* account, const char* from_ip = nullptr) override {
    return add("AudioReg", 0, 0, account, "", "", 0, from_ip);
  }
  int SetScreenOnline(const char* account, int online, std::time_t when) override {
    return add("SetScreenOnline", online, 0, account, "", "", when);
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<Call> calls(const std::string& what) const {
    std::vector<Call> out;
    for (const Call& c : calls())
      if (c.what == what) out.push_back(c);
    return out;
  }
  size_t size() const {
    std::lock_guard lock(mu_);
    return calls_.size();
  }

 private:
  int add(const char* what, int type = 0, int group = 0, const char* account = "",
          const char* extra = "", const char* first = "", std::time_t when = 0,
          const char* from = nullptr) {
    Call c{what, type, group, account, extra, first, when, from ? from : ""};
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(c));
    return 1;
  }
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

// Records the caller handset messages handed over, by action and sender.
class FakeCallerSide : public ITriageCallerCommands, public ITriageCallerLogin {
 public:
  int OnPD_CallerCMD(const zv_netio_msg* m, const zv_netio_peer* p) override {
    return add("CallerCMD", m, p);
  }
  int OnPD_PatientRequest(const zv_netio_msg* m, const zv_netio_peer* p) override {
    return add("PatientRequest", m, p);
  }
  int OnAutoSignIn(const zv_netio_msg* m, const zv_netio_peer* p) override {
    return add("AutoSignIn", m, p);
  }
  int OnPD_Login(const zv_netio_msg* m, const zv_netio_peer* p) override {
    return add("Login", m, p);
  }
  int OnLoginCancel(const zv_netio_msg* m, const zv_netio_peer* p) override {
    return add("LoginCancel", m, p);
  }

  std::vector<std::string> seen() const { return seen_.items(); }

 private:
  int add(const char* what, const zv_netio_msg* m, const zv_netio_peer* p) {
    seen_.push(std::string(what) + " " + dll_zv_netio_msg_action(m) + " " + p->ip);
    return 1;
  }
  LockedList<std::string> seen_;
};

class DevMsgTest : public DeviceWorld {
 protected:
  DevMsgTest() : DeviceWorld(kDevMsgNet) {}

  void TearDown() override {
    zv_action_uninit();
    host_.reset();  // stops the library: no handler runs after this
    SetTriageCallerCommands(nullptr);
    SetCallApplier(nullptr);
    DeviceWorld::TearDown();
  }

  static std::string ip(int host) { return test_ip(kDevMsgNet, host); }

  // The host's library on ip(1):5020.
  void StartHost(int master = 1) { StartLibrary(master); }
  // The host with the device message handlers installed.
  void StartHandlers(int master = 1) {
    StartHost(master);
    ASSERT_EQ(zv_action_init(), 0);
  }

  // Waits until the host has handled `n` more messages than `before`.
  static bool WaitHandled(long long before, long long n = 1) {
    return wait_until([&] { return TriageCallHandledCount() >= before + n; });
  }
};

}  // namespace rx::test
