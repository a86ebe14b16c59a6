// The world's patient manager on a fresh queue database, with a view that
// notes each message and the patient's SN as it arrives, and recording
// stand-ins for the device fan-out, the state reports and the ticket printer.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "PatientManage.h"
#include "TriageCall.h"
#include "TriageCallQueue.h"
#include "core/patients/patients/queue_fixture.h"
#include "platform/format.h"
#include "support/patient_recorders.h"

namespace rx::test {

class PatientOpsTest : public QueueTest {
 protected:
  // The address server that the HIS server is compared with (a text only:
  // these tests open no socket).
  static constexpr const char* kServerIp = "127.67.1.9";

  void SetUp() override {
    QueueTest::SetUp();
    add_dispensary("西药房", 1);
    add_dispensary("输液室", 2);
    ASSERT_EQ(data_->LoadDispensaries(), 1);
    TriageCallConfig cfg = ConfigWithServer();
    cfg.time1 = [] { return 8; };
    cfg.voice_times = [] { return 1; };
    SetTriageCallConfig(cfg);
    MakePatients();
    manager_->RegisterView(&view_);
    manager_->SetFanOut(&fan_);
    manager_->SetStateReporter(&reporter_);
    manager_->SetTicketPrinter(&printer_);
  }

  // Calls of a group without spacing, one voice repeat, and `server_ip` as
  // the address server ("" for none).
  void UseUnspacedCalls(const std::string& server_ip) {
    set_server_ip(server_ip);
    TriageCallConfig cfg = ConfigWithServer();
    cfg.time1 = [] { return 0; };
    cfg.voice_times = [] { return 1; };
    SetTriageCallConfig(cfg);
  }

  // A patient of 西药房 (group 1) in the lists, as loaded.
  CPatientPtr held(const char* sn, int state, int window, const char* ticket = "5") {
    auto p = std::make_shared<CPatient>();
    p->SetSn(sn);
    p->SetDispensary("西药房");
    p->SetCode("C1");
    p->SetName("张三");
    p->SetTicketNumber(ticket);
    p->PutText(PatientText::kRegisterTime, "2026-03-03 08:00:00");
    if (state == PATIENT_CALLED || state == PATIENT_PASSED)
      p->PutText(PatientText::kCallTime, "2026-03-03 08:10:00");
    if (state == PATIENT_DONE) p->PutText(PatientText::kEndTime, "2026-03-03 08:20:00");
    p->id = 7;
    p->state = state;
    p->SetWindow(window);
    manager_->InsertPatient(p);
    return p;
  }

  // Where the SN sits: the states of the lists that hold it.
  std::vector<int> lists_of(const char* sn) {
    std::vector<int> out;
    for (int s = 0; s < 5; ++s)
      for (auto& p : manager_->GetPatients(s))
        if (std::strcmp(p->sn(), sn) == 0) out.push_back(s);
    return out;
  }

  std::string row(const char* sn) {
    return value(std::string("select state || ',' || window || ',' || ifnull(ticket_number, '') "
                             "from zvqy_patient where sn = '") +
                 sn + "'");
  }

  static constexpr const char* kNow = "2026-03-03 09:05:07";

  // The world's patient manager, by these tests' name for it.
  std::unique_ptr<CPatientManage>& manager_ = patients_;
  SnView view_;
  RecordingFanOut fan_;
  RecordingReporter reporter_;
  RecordingPrinter printer_;
};

}  // namespace rx::test
