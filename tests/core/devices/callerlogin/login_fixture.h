// The caller login tests: the device world with the local queue database
// file, the configuration store, the dispensary manager with three doctors,
// a doctor page, the device manager and the intercom library on this
// binary's loopback range serving the device messages.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "View.h"
#include "support/device_world.h"

namespace rx::test {

constexpr int kLoginNet = 68;  // this binary's loopback range: 127.68.<test>.<host>

// The doctor page: counts WM_USER+506 and, while it handles one, reads both
// managers from another thread, as the UI thread would while a handler
// thread waits in SendMessage. A read that cannot finish means a lock was
// held across the message.
class DoctorPage : public CView {
 public:
  explicit DoctorPage(std::function<void()> read) : read_(std::move(read)) {}
  LRESULT SendMessage(UINT msg, WPARAM, LPARAM) override {
    if (msg != WM_RX_DOCTORS_CHANGED) return 0;
    bool ok = finishes_within(read_, std::chrono::seconds(5));
    (ok ? got_ : stuck_)++;
    return 0;
  }
  void PostMessage(UINT, WPARAM, LPARAM) override {}
  int got() const { return got_; }
  int stuck() const { return stuck_; }

 private:
  std::function<void()> read_;
  std::atomic<int> got_{0};
  std::atomic<int> stuck_{0};
};

class LoginTest : public DeviceWorld {
 protected:
  LoginTest() : DeviceWorld(kLoginNet) {}

  void SetUp() override {
    DeviceWorld::SetUp();
    OpenLog();
    SetMaster(1);
    OpenLocalDb();
    OpenStore();
    MakeDataManage();
    ASSERT_EQ(data_->SaveDoctor("D1", "zhang", "张三", "pw1"), 1);
    ASSERT_EQ(data_->SaveDoctor("D2", "li", "李四", "pw2"), 1);
    ASSERT_EQ(data_->SaveDoctor("D3", "wang", "王五", "pw3"), 1);
    data_->RegisterDoctorView(&page_);
    MakeDevices();
    devices_->LoadCallers();
  }

  static std::string ip(int host) { return test_ip(kLoginNet, host); }

  // The host's master number as the login reads it; the room word of the
  // answer is the dispensary mode's.
  void SetMaster(int master) {
    master_->store(master);
    TriageCallConfig c;
    c.master_num = [m = master_] { return m->load(); };
    c.use_mode_term = [](int row) { return row == 10 ? std::string("药房") : std::string(); };
    SetTriageCallConfig(c);
  }

  // "PD_Login" of a handset at its own address, in the handsets' form.
  static Fields LoginFields(const std::string& from_ip, const std::string& sn,
                            const std::string& user, const std::string& password, int group,
                            int window, int caller_type = 2, int master = 1) {
    return {{"LoginCode", user},
            {"PassWord", password},
            {"CallerType", std::to_string(caller_type)},
            {"Ip", from_ip},
            {"GroupNum", std::to_string(group)},
            {"MstNum", std::to_string(master)},
            {"DeviceNum", std::to_string(window)},
            {"SN", sn}};
  }
  static std::string Login(const Fields& f) { return make_message("PD_Login", f, LineForm::Blank); }
  static std::string Cancel(const std::string& sn, const std::string& doctor, int group, int window,
                            int master = 1, const std::string& code_key = "DoctorId") {
    return make_message("LoginCancel",
                        {{"MstNum", std::to_string(master)},
                         {"GroupNum", std::to_string(group)},
                         {"DeviceNum", std::to_string(window)},
                         {"SN", sn},
                         {code_key, doctor}},
                        LineForm::Blank);
  }

  // Logs the handset in and returns the answer's text ("" when none came).
  std::string LogIn(DeviceSim& dev, const std::string& sn, const std::string& user,
                    const std::string& password, int group, int window, int caller_type = 2) {
    Deliver(dev, Login(LoginFields(dev.ip(), sn, user, password, group, window, caller_type)));
    auto ok = dev.wait_for("PD_LoginOK");
    return ok ? ok->text : std::string();
  }

  int DoctorWindow(const char* code) {
    DoctorPtr d = data_->FindDoctorByCode(code);
    if (!d) return -100;
    auto lock = data_->Lock();
    return d->login_window;
  }

  std::shared_ptr<std::atomic<int>> master_ = std::make_shared<std::atomic<int>>(1);
  DoctorPage page_{[this] {
    data_->GetDoctors();
    devices_->GetCallerList();
  }};
};

}  // namespace rx::test
