// Shared set-up of the caller login tests: a fresh program folder with the
// local queue database file and the log, the configuration store, the
// dispensary manager with three doctors, a doctor page, the device manager
// and the intercom library on this binary's loopback range serving the
// device messages.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DataManage.h"
#include "DeviceManage.h"
#include "LocalDb.h"
#include "SysCfg.h"
#include "TriageCall.h"
#include "TriageCallQueue.h"
#include "View.h"
#include "ZV_TriageDB.h"
#include "ss_ini_config.h"
#include "ss_log.h"
#include "support/sim/device_sim.h"
#include "support/talkmesh_host.h"
#include "support/temp_home.h"
#include "support/test_net.h"
#include "support/wait.h"
#include "talkmesh_win32_lib.h"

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
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    std::thread([read = read_, done] {
      read();
      done->set_value();
    }).detach();
    bool ok = f.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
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

class LoginTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_EQ(ss_log_init(path("log/zv_dispensary.log").c_str()), 0);
    MemorySettings::instance().reset();
    SetMaster(1);
    zv_action_set_sequence(1);
    zv_action_free_send_queue();
    zv_action_free_call_queues();
    db_ = ZV_TriageDB_new_at(path("talkmesh/database/zv_triagequeue.db").c_str(),
                             ZV_TRIAGEDB_LAYOUT_FULL);
    ASSERT_NE(db_, nullptr);
    local_ = std::make_unique<CTriageLocalDb>(db_);
    SetLocalDb(local_.get());
    store_ = ini_config_new_withreboot(0, nullptr);
    CSysCfg::Attach(store_);
    data_ = std::make_unique<CDataManage>();
    SetDataManage(data_.get());
    ASSERT_EQ(data_->SaveDoctor("D1", "zhang", "张三", "pw1"), 1);
    ASSERT_EQ(data_->SaveDoctor("D2", "li", "李四", "pw2"), 1);
    ASSERT_EQ(data_->SaveDoctor("D3", "wang", "王五", "pw3"), 1);
    data_->RegisterDoctorView(&page_);
    devices_ = std::make_unique<CDeviceManage>(db_);
    devices_->LoadCallers();
  }

  void TearDown() override {
    zv_action_uninit();
    host_.reset();  // stops the library: no handler runs after this
    SetTriageDeviceRegistry(nullptr);
    SetTriageCallerLogin(nullptr);
    devices_.reset();
    SetDataManage(nullptr);
    data_.reset();
    SetLocalDb(nullptr);
    local_.reset();
    CSysCfg::Attach(nullptr);
    ini_config_free(store_);
    ZV_TriageDB_free(db_);
    zv_action_free_call_queues();
    zv_action_free_send_queue();
    SetTriageCallConfig({});
    ss_log_close();
    TempHome::TearDown();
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

  // The library on ip(1):5020 with the manager serving the device messages.
  void StartHost() {
    host_ = std::make_unique<TalkmeshHost>(ip(1), 5020, 1);
    ASSERT_EQ(host_->start_result(), 0);
    ASSERT_EQ(dll_zv_err_code_get() & TM_ERR_BIND, 0);
    SetTriageDeviceRegistry(devices_.get());
    SetTriageCallerLogin(devices_.get());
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
  static bool GotNo(DeviceSim& dev, const std::string& action) {
    return Settle(dev) && dev.count(action) == 0;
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

  std::shared_ptr<std::atomic<int>> master_ = std::make_shared<std::atomic<int>>(1);
  ZV_TriageDB* db_ = nullptr;
  std::unique_ptr<CTriageLocalDb> local_;
  ini_config* store_ = nullptr;
  std::unique_ptr<CDataManage> data_;
  std::unique_ptr<CDeviceManage> devices_;
  std::unique_ptr<TalkmeshHost> host_;
  DoctorPage page_{[this] {
    data_->GetDoctors();
    devices_->GetCallerList();
  }};
};

}  // namespace rx::test
