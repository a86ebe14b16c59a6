// A host serving the caller handset commands over real UDP: a fresh queue
// database file, the configuration store, two dispensaries (西药房 group 1,
// 中药房 group 2), the patient manager, the device manager, the intercom
// library on this binary's loopback range and a simulated handset. Calls are
// applied by passes of the event thread that the test runs itself.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceManage.h"
#include "PatientManage.h"
#include "TriageCall.h"
#include "TriageCallCommands.h"
#include "TriageCallQueue.h"
#include "core/patients/patients/queue_fixture.h"
#include "ss_log.h"
#include "support/sim/device_sim.h"
#include "support/talkmesh_host.h"
#include "support/test_net.h"
#include "support/wait.h"
#include "talkmesh_win32_lib.h"

namespace rx::test {

constexpr int kCmdNet = 73;  // this binary's loopback range: 127.73.<test>.<host>

// Notes each applied operation's notice and announce flag; the handset
// pages go out as real messages.
class NoticeFanOut : public IPatientFanOut {
 public:
  struct Sent {
    PatientNotice notice;
    int announce;
  };
  void OnSend_PatientInfo(const PatientNotice& n, int announce) override {
    std::lock_guard<std::mutex> g(mu_);
    sent_.push_back({n, announce});
  }
  void Send_PD_PatientUpdate(const char* ip, int page, int pages, int update,
                             const std::string& text) override {
    zv_action_Send_PD_PatientUpdate(ip, page, pages, update, text.c_str());
  }
  std::vector<Sent> sent() const {
    std::lock_guard<std::mutex> g(mu_);
    return sent_;
  }
  void clear() {
    std::lock_guard<std::mutex> g(mu_);
    sent_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<Sent> sent_;
};

// Notes the messages the patient views get, with the patient's SN.
class SnLog : public CView {
 public:
  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM) override {
    std::string sn;
    if (wparam) {
      std::lock_guard<std::recursive_mutex> g(PatientLock());
      sn = reinterpret_cast<const CPatient*>(wparam)->sn;
    }
    std::lock_guard<std::mutex> g(mu_);
    msgs_.push_back({msg, sn});
    return 0;
  }
  void PostMessage(UINT, WPARAM, LPARAM) override {}
  int count(UINT msg, const std::string& sn) const {
    std::lock_guard<std::mutex> g(mu_);
    int n = 0;
    for (const auto& m : msgs_) n += m.first == msg && m.second == sn;
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<UINT, std::string>> msgs_;
};

class CallerCmdTest : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    ASSERT_EQ(ss_log_init(path("log/zv_dispensary.log").c_str()), 0);
    MemorySettings::instance().reset();
    zv_action_set_sequence(1);
    zv_action_free_send_queue();
    zv_action_free_call_queues();
    add_dispensary("西药房", 1);
    add_dispensary("中药房", 2);
    ASSERT_EQ(data_->LoadDispensaries(), 1);
    TriageCallConfig cfg;
    cfg.time1 = [] { return 8; };
    cfg.voice_times = [] { return 1; };
    cfg.master_num = [] { return 1; };
    cfg.address_server_ip = [s = server_](std::string& ip) {
      std::lock_guard<std::mutex> g(s->mu);
      ip = s->ip;
      return !ip.empty();
    };
    SetTriageCallConfig(cfg);

    patients_ = std::make_unique<CPatientManage>();
    patients_->RegisterView(&view_);
    patients_->SetFanOut(&fan_);
    patients_->SetStateReporter(nullptr);
    SetPatientManage(patients_.get());
    devices_ = std::make_unique<CDeviceManage>(db_);
    commands_ = std::make_unique<CTriageCallerCommands>(patients_.get(), devices_.get(), data_.get());
    commands_->Serve();

    host_ = std::make_unique<TalkmeshHost>(ip(1), 5020, 1);
    ASSERT_EQ(host_->start_result(), 0);
    ASSERT_EQ(dll_zv_err_code_get() & TM_ERR_BIND, 0);
    SetTriageCallerLogin(devices_.get());
    SetTriageDeviceRegistry(devices_.get());
    // The handlers stay registered; the test runs the event thread's passes.
    ASSERT_EQ(zv_action_init(), 0);
    zv_action_uninit();
    handset_ = std::make_unique<DeviceSim>(DeviceKind::CallerHandset, ip(2));
    ASSERT_TRUE(handset_->ok());
    ListHandset(*handset_, "HS2", 2);
  }

  // The address server lists the handset, as at a site: the host takes its
  // commands from then on.
  void ListHandset(const DeviceSim& dev, const std::string& sn, int device_num) {
    ASSERT_EQ(devices_->OnReceive_AddressInfo(
                  0, ("1," + std::to_string(device_num) + "," + dev.ip() + ",0," + sn + ",x,y")
                         .c_str()),
              1);
  }

  void TearDown() override {
    host_.reset();  // no handler runs after this
    handset_.reset();
    SetTriageCallerLogin(nullptr);
    SetTriageDeviceRegistry(nullptr);
    commands_.reset();
    devices_.reset();
    SetPatientManage(nullptr);
    patients_.reset();
    zv_action_free_call_queues();
    zv_action_free_send_queue();
    SetTriageCallConfig({});
    ss_log_close();
    QueueTest::TearDown();
  }

  static std::string ip(int host) { return test_ip(kCmdNet, host); }

  void set_server_ip(const std::string& value) {
    std::lock_guard<std::mutex> g(server_->mu);
    server_->ip = value;
  }

  // A patient in the lists: 西药房 unless told, registered in arrival order.
  CPatientPtr held(const char* sn, int state, int window, const char* code = "C1",
                   const char* dispensary = "西药房", const char* ticket = "5") {
    auto p = std::make_shared<CPatient>();
    p->SetSn(sn);
    p->SetDispensary(dispensary);
    p->SetCode(code);
    p->SetName("张三");
    p->SetTicketNumber(ticket);
    const unsigned minute = static_cast<unsigned>(++arrivals_) % 60u;
    std::snprintf(p->register_time, sizeof p->register_time, "2026-03-03 08:%02u:00", minute);
    if (state == PATIENT_CALLED || state == PATIENT_PASSED)
      std::snprintf(p->call_time, sizeof p->call_time, "2026-03-03 08:%02u:30", minute);
    if (state == PATIENT_DONE) std::strcpy(p->end_time, "2026-03-03 08:59:00");
    p->state = state;
    p->window = window;
    patients_->InsertPatient(p);
    p->SaveToDatabase();
    return p;
  }

  int state_of(const CPatientPtr& p) {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    return p->state;
  }
  int window_of(const CPatientPtr& p) {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    return p->window;
  }

  // Sends from the device and waits until the host has dealt with it.
  void Deliver(DeviceSim& dev, const std::string& text) {
    long long before = TriageCallHandledCount();
    ASSERT_TRUE(dev.send(text, ip(1), 5020));
    ASSERT_TRUE(wait_until([&] { return TriageCallHandledCount() >= before + 1; }));
  }

  // Waits until the device has everything the host sent so far.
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

  // "PD_CallerCMD" of the handset, in the handsets' form.
  Fields CmdFields(int cmd, const std::string& sns, int window = 3, int caller_type = 2,
                   int group = 1) const {
    return {{"GroupNum", std::to_string(group)},
            {"CallerType", std::to_string(caller_type)},
            {"DeviceNum", std::to_string(window)},
            {"Ip", handset_->ip()},
            {"CmdValue", std::to_string(cmd)},
            {"Id", std::to_string(next_id_++)},  // each command its own, as a handset does
            {"CallerPatientNum", sns}};
  }
  static std::string Cmd(const Fields& f) {
    return make_message("PD_CallerCMD", f, LineForm::Blank);
  }
  // Sends the command and returns its first answer.
  std::optional<SimMessage> Command(int cmd, const std::string& sns, int window = 3,
                                    int caller_type = 2, int group = 1) {
    Deliver(*handset_, Cmd(CmdFields(cmd, sns, window, caller_type, group)));
    return handset_->wait_for("PD_CallerCMDOK");
  }

  std::string LogText() { return read_file(path("log/zv_dispensary.log")); }
  bool Logged(const std::string& text) { return LogText().find(text) != std::string::npos; }

  struct ServerIp {
    std::mutex mu;
    std::string ip;
  };
  std::shared_ptr<ServerIp> server_ = std::make_shared<ServerIp>();
  std::unique_ptr<CPatientManage> patients_;
  std::unique_ptr<CDeviceManage> devices_;
  std::unique_ptr<CTriageCallerCommands> commands_;
  std::unique_ptr<TalkmeshHost> host_;
  std::unique_ptr<DeviceSim> handset_;
  mutable std::atomic<int> next_id_{41};
  NoticeFanOut fan_;
  SnLog view_;
  int arrivals_ = 0;
};

}  // namespace rx::test
