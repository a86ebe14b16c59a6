// The device fan-out tests: the queue fixture's device world (local queue
// database, configuration store, dispensary manager, fake clock, log), four
// doctors, the patient manager handing its applied operations to the device
// manager, and the intercom library on this binary's loopback range with
// the event thread sending the queued messages to simulated handsets, voice
// boxes and screens.
#pragma once
#include <gtest/gtest.h>

#include <atomic>

#include "CustomerScreen.h"
#include "comm.h"
#include "core/patients/patients/queue_fixture.h"

namespace rx::test {

constexpr int kFanOutNet = 72;  // this binary's loopback range: 127.72.<test>.<host>

class FanOutTest : public QueueTest {
 protected:
  FanOutTest() : QueueTest(kFanOutNet) {}

  void SetUp() override {
    QueueTest::SetUp();
    OpenLog();
    TriageCallConfig c;
    c.master_num = [] { return 1; };
    SetTriageCallConfig(c);
    const char* doctors[][2] = {{"D1", "u1"}, {"D2", "u2"}, {"D3", "u3"}, {"D4", "u4"}};
    for (auto& d : doctors) ASSERT_EQ(data_->SaveDoctor(d[0], d[1], d[0], "pw"), 1);
    MakeDevices();
    MakePatients();
    devices_->SetPatientSource(patients_.get());
    patients_->SetFanOut(devices_.get());
    StartLibrary();
    ASSERT_EQ(zv_action_init(), 0);
  }

  void TearDown() override {
    zv_action_uninit();
    host_.reset();  // stops the library: no handler runs after this
    SetCustomerScreen(nullptr);
    customers_.reset();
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
      const std::string account =
          BoxAccount("AU" + std::to_string(i), boxes[i].group, boxes[i].sim->ip());
      ASSERT_EQ(devices_->OnReceive_AudioReg(account.c_str()), 1);
    }
  }

  // A screen's check-in, on line with action state 1.
  void AddScreen(const DeviceSim& sim, int tmpl, int window, int group = 1,
                 const std::string& extra = "", int mask = 1 | 2 | 256) {
    RegisterScreen("SC" + sim.ip(), sim.ip(), tmpl, window, group, extra, mask);
  }

  // A handset logged in by a doctor (D1..D4, one handset each).
  void AddHandset(const DeviceSim& sim, int doctor, int caller_type, int group, int window) {
    LogInHandset(sim.ip(), "CA" + sim.ip(), "u" + std::to_string(doctor), "pw", caller_type, group,
                 window);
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

  using Pat = DayPatient;
  CPatientPtr AddPatient(const Pat& p) { return AddDayPatient(p); }

  // The notice of a change of a patient made up by hand.
  static PatientNotice Notice(int op, int group, int old_window, int new_window, int old_state,
                              int new_state) {
    PatientNotice n{.group = group,
                    .op = op,
                    .sn = "P1",
                    .old_window = old_window,
                    .new_window = new_window,
                    .old_state = old_state,
                    .new_state = new_state,
                    .ticket_number = "A012",
                    .code = "C1",
                    .name = "令狐冲",
                    .dispensary_name = "西药房",
                    .state_time = "2026-03-03 09:05:07",
                    .id = 7,
                    .state_text = "已呼叫"};
    return n;
  }

  // ---- waiting for the wire

  // Everything has arrived: the acknowledged messages and the ones sent once.
  static bool Quiet(const std::vector<DeviceSim*>& sims) {
    if (!AllAcked()) return false;
    for (DeviceSim* s : sims)
      if (!Settle(*s)) return false;
    return true;
  }

  std::unique_ptr<CCustomerScreen> customers_;
};

// The golden call of 令狐冲, ticket A012, at window 2 of 西药房 with the
// default voice settings.
inline const std::string kGoldenSpeech =
    "[d][v3][s5][y1][n1]请A012号[r1]令[=ling2]狐冲[n2]到西药房[d][v3][s5][y1][n2]2号窗口取药"
    "[p300]";

}  // namespace rx::test
