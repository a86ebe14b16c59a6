// A host serving the caller handset commands over real UDP: a fresh queue
// database file, the configuration store, two dispensaries (西药房 group 1,
// 中药房 group 2), the patient manager, the device manager, the intercom
// library on this binary's loopback range and a simulated handset. Calls are
// applied by passes of the event thread that the test runs itself.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "core/patients/patients/queue_fixture.h"
#include "support/patient_recorders.h"

namespace rx::test {

constexpr int kCmdNet = 73;  // this binary's loopback range: 127.73.<test>.<host>

class CallerCmdTest : public QueueTest {
 protected:
  CallerCmdTest() : QueueTest(kCmdNet) {}

  void SetUp() override {
    QueueTest::SetUp();
    OpenLog();
    add_dispensary("西药房", 1);
    add_dispensary("中药房", 2);
    ASSERT_EQ(data_->LoadDispensaries(), 1);
    SetTriageCallConfig(HandsetCallConfig());

    ServeHandsets(&view_, &fan_);
    // The handlers stay registered; the test runs the event thread's passes.
    StartHost();
    zv_action_uninit();
    handset_ = std::make_unique<DeviceSim>(DeviceKind::CallerHandset, ip(2));
    ASSERT_TRUE(handset_->ok());
    ListHandset(*handset_, "HS2", 2);
  }

  void ListHandset(const DeviceSim& dev, const std::string& sn, int device_num) {
    ListDevice(dev.ip(), sn, device_num);
  }

  void TearDown() override {
    host_.reset();  // no handler runs after this
    handset_.reset();
    QueueTest::TearDown();
  }

  static std::string ip(int host) { return test_ip(kCmdNet, host); }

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
    char time[CPatient::kTimeSize];
    std::snprintf(time, sizeof time, "2026-03-03 08:%02u:00", minute);
    p->PutText(PatientText::kRegisterTime, time);
    if (state == PATIENT_CALLED || state == PATIENT_PASSED) {
      std::snprintf(time, sizeof time, "2026-03-03 08:%02u:30", minute);
      p->PutText(PatientText::kCallTime, time);
    }
    if (state == PATIENT_DONE) p->PutText(PatientText::kEndTime, "2026-03-03 08:59:00");
    p->state = state;
    p->SetWindow(window);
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
    return p->window();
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

  // The handset sends `text`; true once it is answered.
  bool Answered(const std::string& text) {
    Deliver(*handset_, text);
    return handset_->wait_for("PD_CallerCMDOK").has_value();
  }
  // The same, then the event thread's pass applies what the command queued.
  bool Applied(const std::string& text) {
    if (!Answered(text)) return false;
    EventThreadPass();
    return true;
  }

  // The event thread's pass once the group's calls may follow again (they
  // are 8 s apart).
  void PassAfterGroupSpacing() {
    clock_->advance(std::chrono::seconds(9));
    EventThreadPass();
  }

  bool Logged(const std::string& text) { return LogText().find(text) != std::string::npos; }

  std::unique_ptr<DeviceSim> handset_;
  mutable std::atomic<int> next_id_{41};
  RecordingFanOut fan_{true};  // the handset pages go out as real messages
  SnView view_;
  int arrivals_ = 0;
};

}  // namespace rx::test
