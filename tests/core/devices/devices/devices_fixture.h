// Shared set-up of the device registry tests: a fresh program folder with
// the local queue database file and the log, a fake clock, the two settings
// pages, and, for the tests over UDP, the intercom library on this binary's
// loopback range with the manager serving the device messages.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceManage.h"
#include "ParamIni.h"
#include "TriageCall.h"
#include "TriageCallQueue.h"
#include "View.h"
#include "ZV_TriageDB.h"
#include "ss_log.h"
#include "support/fake_clock.h"
#include "support/sim/device_sim.h"
#include "support/talkmesh_host.h"
#include "support/temp_home.h"
#include "support/test_net.h"
#include "support/wait.h"
#include "talkmesh_win32_lib.h"

namespace rx::test {

constexpr int kDevicesNet = 66;  // this binary's loopback range: 127.66.<test>.<host>

// Runs `read` on another thread and waits for it at most 5 s: false when it
// got stuck (the thread is then left behind).
inline bool ReadsWithin(const std::function<void()>& read) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  std::thread([read, done] {
    read();
    done->set_value();
  }).detach();
  return f.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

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
      bool ok = ReadsWithin(read);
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
      std::lock_guard lock(mu_);
      calls_.push_back(std::string(extra) + "|" + sn + "|" + std::to_string(window));
    };
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

class DevicesTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_EQ(ss_log_init(path("log/zv_dispensary.log").c_str()), 0);
    MemorySettings::instance().reset();
    SetTriageCallConfig({});
    GetParamIni() = ParamIniSettings{};
    zv_action_set_sequence(1);
    zv_action_free_send_queue();
    zv_action_free_call_queues();
    db_ = ZV_TriageDB_new_at(path("talkmesh/database/zv_triagequeue.db").c_str(),
                             ZV_TRIAGEDB_LAYOUT_FULL);
    ASSERT_NE(db_, nullptr);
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
    ZV_TriageDB_free(db_);
    zv_action_free_call_queues();
    zv_action_free_send_queue();
    SetTriageCallConfig({});
    GetParamIni() = ParamIniSettings{};
    ss_log_close();
    TempHome::TearDown();
  }

  static std::string ip(int host) { return test_ip(kDevicesNet, host); }

  // The manager under test, made on first use, redraws recorded.
  CDeviceManage& devices() {
    if (!devices_) {
      devices_ = std::make_unique<CDeviceManage>(db_);
      devices_->SetScreenRefresher(redraws_.refresher());
    }
    return *devices_;
  }
  // A new run of the program on the same database file.
  CDeviceManage& Restart() {
    devices_.reset();
    return devices();
  }

  // Without the library: the host's master number for the record checks.
  static void UseMasterNumber(int master) {
    TriageCallConfig c;
    c.master_num = [master] { return master; };
    SetTriageCallConfig(c);
  }

  // The library on ip(1):5020 with the manager serving the device messages.
  void StartHost(int master = 1) {
    host_ = std::make_unique<TalkmeshHost>(ip(1), 5020, master);
    ASSERT_EQ(host_->start_result(), 0);
    ASSERT_EQ(dll_zv_err_code_get() & TM_ERR_BIND, 0);
    SetTriageDeviceRegistry(&devices());
    ASSERT_EQ(zv_action_init(), 0);
  }

  // Sends from the device and waits until the host has dealt with it.
  void Deliver(DeviceSim& dev, const std::string& text) {
    long long before = TriageCallHandledCount();
    ASSERT_TRUE(dev.send(text, ip(1), 5020));
    ASSERT_TRUE(wait_until([&] { return TriageCallHandledCount() >= before + 1; }));
  }

  // Waits until the device has everything the host sent so far: a marker
  // sent now arrives after it.
  static bool Settle(DeviceSim& dev) {
    static const std::string marker = "Action:Marker\r\n";
    if (dll_zv_netio_msg_sendto3(marker.c_str(), static_cast<int>(marker.size()), dev.ip().c_str(),
                                 dev.port()) != 0)
      return false;
    return dev.wait_for("Marker").has_value();
  }
  // True when the device got nothing with this action from the host so far.
  static bool GotNo(DeviceSim& dev, const std::string& action) {
    return Settle(dev) && dev.count(action) == 0;
  }

  static std::string AudioReg(const std::string& account) {
    return make_message("Audio_reg", {{"Account", account}});
  }
  static std::string CheckIn(const std::string& account, int group, int register_type,
                             const std::string& extra = "", const std::string& first = "") {
    Fields f = {{"Account", account},
                {"Area", "0"},
                {"GroupNum", std::to_string(group)},
                {"RegisterType", std::to_string(register_type)}};
    if (!extra.empty()) f.emplace_back("ExtraWindow", extra);
    if (!first.empty()) f.emplace_back("FirstRegister", first);
    return make_message("Lcd_CheckIn", f);
  }
  // "SN,master,group,0,IP,0"
  static std::string BoxAccount(const std::string& sn, int group, const std::string& box_ip,
                                int master = 1) {
    return sn + "," + std::to_string(master) + "," + std::to_string(group) + ",0," + box_ip + ",0";
  }
  // "SN,master,0,0,template,mask,0,window,IP,0"
  static std::string ScreenAccount(const std::string& sn, int tmpl, int mask, int window,
                                   const std::string& screen_ip, int master = 1) {
    return sn + "," + std::to_string(master) + ",0,0," + std::to_string(tmpl) + "," +
           std::to_string(mask) + ",0," + std::to_string(window) + "," + screen_ip + ",0";
  }
  // "master,device,IP,0,SN,x,y"
  static std::string Entry(int master, int device, const std::string& dev_ip,
                           const std::string& sn) {
    return std::to_string(master) + "," + std::to_string(device) + "," + dev_ip + ",0," + sn +
           ",x,y";
  }

  // Every cell of a query's rows, as text ("" for NULL).
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    SS_DB_RESULT* res = nullptr;
    int n = db_->query(db_, sql.c_str(), &res);
    std::vector<std::vector<std::string>> out;
    for (int r = 0; r < n && res; ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < res->ncols; ++c) {
        const char* s = ss_db_value_as_string(res->rows[r][c]);
        row.emplace_back(s ? s : "");
      }
      out.push_back(std::move(row));
    }
    ss_db_result_free(res);
    return out;
  }
  void Exec(const std::string& sql) { ASSERT_GE(db_->execute(db_, sql.c_str()), 0) << sql; }

  std::string LogText() { return read_file(path("log/zv_dispensary.log")); }

  FakeClock clock_;
  ZV_TriageDB* db_ = nullptr;
  SettingsPage voice_page_;
  SettingsPage screen_page_;
  RedrawLog redraws_;
  std::unique_ptr<CDeviceManage> devices_;
  std::unique_ptr<TalkmeshHost> host_;
};

}  // namespace rx::test
