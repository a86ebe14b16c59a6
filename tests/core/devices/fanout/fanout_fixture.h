// Shared set-up of the device fan-out tests: the queue fixture (local
// queue database, configuration store, dispensary manager, fake clock),
// the log, four doctors, the patient manager handing its applied
// operations to the device manager, and the intercom library on this
// binary's loopback range with the event thread sending the queued
// messages to simulated handsets, voice boxes and screens.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "CustomerScreen.h"
#include "DataManage.h"
#include "DeviceManage.h"
#include "ParamIni.h"
#include "PatientManage.h"
#include "SysCfg.h"
#include "TriageCall.h"
#include "TriageCallQueue.h"
#include "comm.h"
#include "core/patients/patients/queue_fixture.h"
#include "platform/gbk.h"
#include "ss_log.h"
#include "support/sim/device_sim.h"
#include "support/talkmesh_host.h"
#include "support/test_net.h"
#include "support/wait.h"
#include "talkmesh_win32_lib.h"

namespace rx::test {

constexpr int kFanOutNet = 72;  // this binary's loopback range: 127.72.<test>.<host>

class FanOutTest : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    ASSERT_EQ(ss_log_init(path("log/zv_dispensary.log").c_str()), 0);
    MemorySettings::instance().reset();
    TriageCallConfig c;
    c.master_num = [] { return 1; };
    SetTriageCallConfig(c);
    GetParamIni() = ParamIniSettings{};
    zv_action_set_sequence(1);
    zv_action_free_send_queue();
    zv_action_free_call_queues();
    const char* doctors[][2] = {{"D1", "u1"}, {"D2", "u2"}, {"D3", "u3"}, {"D4", "u4"}};
    for (auto& d : doctors) ASSERT_EQ(data_->SaveDoctor(d[0], d[1], d[0], "pw"), 1);
    patients_ = std::make_unique<CPatientManage>();
    SetPatientManage(patients_.get());
    devices_ = std::make_unique<CDeviceManage>(db_);
    devices_->SetPatientSource(patients_.get());
    patients_->SetFanOut(devices_.get());
    host_ = std::make_unique<TalkmeshHost>(ip(1), 5020, 1);
    ASSERT_EQ(host_->start_result(), 0);
    ASSERT_EQ(dll_zv_err_code_get() & TM_ERR_BIND, 0);
    ASSERT_EQ(zv_action_init(), 0);
  }

  void TearDown() override {
    zv_action_uninit();
    host_.reset();  // stops the library: no handler runs after this
    SetCustomerScreen(nullptr);
    customers_.reset();
    patients_->SetFanOut(nullptr);
    devices_.reset();
    SetPatientManage(nullptr);
    patients_.reset();
    zv_action_free_call_queues();
    zv_action_free_send_queue();
    SetTriageCallConfig({});
    GetParamIni() = ParamIniSettings{};
    ss_log_close();
    QueueTest::TearDown();
  }

  static std::string ip(int host) { return test_ip(kFanOutNet, host); }

  // ---- devices

  // Voice boxes as at start-up: rows of zvqy_audio (with their action
  // states) loaded, then each registered and on line unless `offline`.
  struct Box {
    const DeviceSim* sim;
    int group;
    int act_state = 1;
    bool offline = false;
  };
  void AddBoxes(const std::vector<Box>& boxes) {
    devices_->LoadAudios();  // makes the table
    for (size_t i = 0; i < boxes.size(); ++i)
      ASSERT_EQ(exec("insert into zvqy_audio values ('AU" + std::to_string(i) + "', " +
                     std::to_string(boxes[i].group) + ", '" + boxes[i].sim->ip() + "', " +
                     std::to_string(boxes[i].act_state) + ")"),
                1);
    ASSERT_EQ(devices_->LoadAudios(), static_cast<int>(boxes.size()));
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].offline) continue;
      const std::string account = "AU" + std::to_string(i) + ",1," +
                                  std::to_string(boxes[i].group) + ",0," + boxes[i].sim->ip() +
                                  ",0";
      ASSERT_EQ(devices_->OnReceive_AudioReg(account.c_str()), 1);
    }
  }

  // A screen's check-in, on line with action state 1.
  void AddScreen(const DeviceSim& sim, int tmpl, int window, int group = 1,
                 const std::string& extra = "", int mask = 1 | 2 | 256) {
    const std::string account = "SC" + sim.ip() + ",1,0,0," + std::to_string(tmpl) + "," +
                                std::to_string(mask) + ",0," + std::to_string(window) + "," +
                                sim.ip() + ",0";
    ASSERT_EQ(devices_->OnReceive_ScreenReg(extra.c_str(), "", 1, group, account.c_str()), 1);
  }

  // A handset logged in by a doctor (D1..D4, one handset each).
  void AddHandset(const DeviceSim& sim, int doctor, int caller_type, int group, int window) {
    CallerLoginRequest r;
    rx::gbk_copy(r.login_code, sizeof r.login_code, "u" + std::to_string(doctor));
    rx::gbk_copy(r.password, sizeof r.password, "pw");
    rx::gbk_copy(r.ip, sizeof r.ip, sim.ip());
    rx::gbk_copy(r.sn, sizeof r.sn, "CA" + sim.ip());
    r.caller_type = caller_type;
    r.group = group;
    r.master_num = 1;
    r.window = window;
    ASSERT_EQ(devices_->OnReceive_Login(&r), 1);
  }

  // Customer screens at the simulators' addresses (as 32-bit numbers).
  void MakeCustomerScreens(const std::vector<const DeviceSim*>& sims, int port) {
    std::string ips, ports;
    for (const DeviceSim* s : sims) {
      uint32_t n = 0;
      ASSERT_EQ(IpTextToNumber(s->ip().c_str(), &n), 1);
      ips += (ips.empty() ? "" : ",") + std::to_string(n);
      ports += (ports.empty() ? "" : ",") + std::to_string(port);
    }
    ASSERT_EQ(CSysCfg::SetEnableCustomerScreen(1), 0);
    ASSERT_EQ(CSysCfg::SetCustomerScreenIP(ips.c_str()), 0);
    ASSERT_EQ(CSysCfg::SetCustomerScreenPort(ports.c_str()), 0);
    customers_ = CCustomerScreen::FromConfig();
    SetCustomerScreen(customers_.get());
  }

  // ---- patients

  struct Pat {
    const char* sn;
    int state = PATIENT_WAITING;
    int window = 0;
    int group = 1;
    const char* ticket = "A012";
    const char* name = "令狐冲";
    int id = 7;
  };
  CPatientPtr AddPatient(const Pat& p) {
    auto r = std::make_shared<CPatient>();
    r->SetSn(p.sn);
    r->state = p.state;
    r->window = p.window;
    r->group = p.group;
    r->id = p.id;
    r->SetTicketNumber(p.ticket);
    r->SetName(p.name);
    r->SetCode("C1");
    rx::gbk_copy(r->dispensary_name, sizeof r->dispensary_name, "西药房");
    r->SetRegisterTimeNow();
    if (p.state == PATIENT_CALLED || p.state == PATIENT_PASSED) r->SetCallTime(nullptr);
    EXPECT_EQ(r->SaveToDatabase(), 1);
    EXPECT_EQ(patients_->InsertPatient(r), 1);
    return r;
  }

  // The notice of a change of a patient made up by hand.
  static PatientNotice Notice(int op, int group, int old_window, int new_window, int old_state,
                              int new_state) {
    PatientNotice n;
    n.op = op;
    n.group = group;
    n.old_window = old_window;
    n.new_window = new_window;
    n.old_state = old_state;
    n.new_state = new_state;
    rx::gbk_copy(n.sn, sizeof n.sn, "P1");
    rx::gbk_copy(n.ticket_number, sizeof n.ticket_number, "A012");
    rx::gbk_copy(n.code, sizeof n.code, "C1");
    rx::gbk_copy(n.name, sizeof n.name, "令狐冲");
    rx::gbk_copy(n.dispensary_name, sizeof n.dispensary_name, "西药房");
    rx::gbk_copy(n.state_time, sizeof n.state_time, "2026-03-03 09:05:07");
    rx::gbk_copy(n.state_text, sizeof n.state_text, "已呼叫");
    n.id = 7;
    return n;
  }

  // ---- waiting for the wire

  // Every queued message has been acknowledged, so each one has arrived.
  static bool AllAcked() {
    return wait_until([] { return ResendCount() == 0; });
  }
  // The device has everything the host sent so far: a marker sent now
  // arrives after it.
  static bool Settle(DeviceSim& dev) {
    static const std::string marker = "Action:Marker\r\n";
    if (dll_zv_netio_msg_sendto3(marker.c_str(), static_cast<int>(marker.size()),
                                 dev.ip().c_str(), dev.port()) != 0)
      return false;
    return dev.wait_for("Marker").has_value();
  }
  // Everything has arrived: the acknowledged messages and the ones sent once.
  static bool Quiet(const std::vector<DeviceSim*>& sims) {
    if (!AllAcked()) return false;
    for (DeviceSim* s : sims)
      if (!Settle(*s)) return false;
    return true;
  }

  std::string LogText() { return read_file(path("log/zv_dispensary.log")); }

  std::unique_ptr<CPatientManage> patients_;
  std::unique_ptr<CDeviceManage> devices_;
  std::unique_ptr<CCustomerScreen> customers_;
  std::unique_ptr<TalkmeshHost> host_;
};

// The golden call of 令狐冲, ticket A012, at window 2 of 西药房 with the
// default voice settings.
inline const std::string kGoldenSpeech =
    "[d][v3][s5][y1][n1]请A012号[r1]令[=ling2]狐冲[n2]到西药房[d][v3][s5][y1][n2]2号窗口取药"
    "[p300]";

}  // namespace rx::test
