// A patient manager on a fresh queue database, with a view that notes each
// message and the patient's SN as it arrives, and recording stand-ins for
// the device fan-out, the state reports and the ticket printer.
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

namespace rx::test {

// Notes (message, SN) at the time of the call: a record named by a message
// may be gone by the time the test looks.
class SnView : public CView {
 public:
  struct Msg {
    UINT msg;
    std::string sn;
  };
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

  std::vector<UINT> codes() const {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<UINT> out;
    for (const auto& m : msgs_) out.push_back(m.msg);
    return out;
  }
  std::vector<Msg> messages() const {
    std::lock_guard<std::mutex> g(mu_);
    return msgs_;
  }
  void clear() {
    std::lock_guard<std::mutex> g(mu_);
    msgs_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<Msg> msgs_;
};

class RecordingFanOut : public IPatientFanOut {
 public:
  struct Sent {
    PatientNotice notice;
    int flag;
  };
  struct Page {
    std::string ip;
    int page, pages, update;
    std::string text;
  };
  void OnSend_PatientInfo(const PatientNotice& n, int announce) override {
    std::lock_guard<std::mutex> g(mu_);
    infos_.push_back({n, announce});
  }
  void Send_PD_PatientUpdate(const char* ip, int page, int pages, int update,
                             const std::string& text) override {
    std::lock_guard<std::mutex> g(mu_);
    pages_.push_back({ip, page, pages, update, text});
  }

  std::vector<Sent> infos() const {
    std::lock_guard<std::mutex> g(mu_);
    return infos_;
  }
  std::vector<Page> pages() const {
    std::lock_guard<std::mutex> g(mu_);
    return pages_;
  }
  void clear() {
    std::lock_guard<std::mutex> g(mu_);
    infos_.clear();
    pages_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<Sent> infos_;
  std::vector<Page> pages_;
};

class RecordingReporter : public IStateReporter {
 public:
  struct Task {
    std::string text, sn;
    int op, old_state, new_state;
  };
  bool AddPostTask(const std::string& text, const char* sn, int op, int old_state,
                   int new_state) override {
    std::lock_guard<std::mutex> g(mu_);
    tasks_.push_back({text, sn, op, old_state, new_state});
    return true;
  }
  std::vector<Task> tasks() const {
    std::lock_guard<std::mutex> g(mu_);
    return tasks_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Task> tasks_;
};

class RecordingPrinter : public ITicketPrinter {
 public:
  void PrintTicket(const CPatientPtr& p) override {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    printed.push_back(p->sn);
  }
  std::vector<std::string> printed;
};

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
    zv_action_free_call_queues();
    TriageCallConfig cfg;
    cfg.time1 = [] { return 8; };
    cfg.voice_times = [] { return 1; };
    cfg.address_server_ip = [this](std::string& ip) {
      std::lock_guard<std::mutex> g(server_mu_);
      ip = server_ip_;
      return !ip.empty();
    };
    SetTriageCallConfig(cfg);
    manager_ = std::make_unique<CPatientManage>();
    manager_->RegisterView(&view_);
    manager_->SetFanOut(&fan_);
    manager_->SetStateReporter(&reporter_);
    manager_->SetTicketPrinter(&printer_);
    SetPatientManage(manager_.get());
  }

  void TearDown() override {
    SetPatientManage(nullptr);
    zv_action_free_call_queues();
    SetTriageCallConfig({});
    manager_.reset();
    QueueTest::TearDown();
  }

  void set_server_ip(const std::string& ip) {
    std::lock_guard<std::mutex> g(server_mu_);
    server_ip_ = ip;
  }

  // A patient of 西药房 (group 1) in the lists, as loaded.
  CPatientPtr held(const char* sn, int state, int window, const char* ticket = "5") {
    auto p = std::make_shared<CPatient>();
    p->SetSn(sn);
    p->SetDispensary("西药房");
    p->SetCode("C1");
    p->SetName("张三");
    p->SetTicketNumber(ticket);
    std::strcpy(p->register_time, "2026-03-03 08:00:00");
    if (state == PATIENT_CALLED || state == PATIENT_PASSED)
      std::strcpy(p->call_time, "2026-03-03 08:10:00");
    if (state == PATIENT_DONE) std::strcpy(p->end_time, "2026-03-03 08:20:00");
    p->id = 7;
    p->state = state;
    p->window = window;
    manager_->InsertPatient(p);
    return p;
  }

  // Where the SN sits: the states of the lists that hold it.
  std::vector<int> lists_of(const char* sn) {
    std::vector<int> out;
    for (int s = 0; s < 5; ++s)
      for (auto& p : manager_->GetPatients(s))
        if (std::strcmp(p->sn, sn) == 0) out.push_back(s);
    return out;
  }

  std::string row(const char* sn) {
    return value(std::string("select state || ',' || window || ',' || ifnull(ticket_number, '') "
                             "from zvqy_patient where sn = '") +
                 sn + "'");
  }

  static constexpr const char* kNow = "2026-03-03 09:05:07";

  std::unique_ptr<CPatientManage> manager_;
  SnView view_;
  RecordingFanOut fan_;
  RecordingReporter reporter_;
  RecordingPrinter printer_;

 private:
  std::mutex server_mu_;
  std::string server_ip_;
};

}  // namespace rx::test
