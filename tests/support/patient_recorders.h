// Recording stand-ins for what the patient manager hands its applied
// operations to: a patient view that notes the SN with each message, the
// device fan-out, the state reports and the ticket printer.
#pragma once
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "PatientManage.h"
#include "TriageCall.h"
#include "TriageCallCommands.h"
#include "TriageCallQueue.h"
#include "View.h"
#include "support/locked_list.h"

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
      sn = reinterpret_cast<const CPatient*>(wparam)->sn();
    }
    msgs_.push({msg, sn});
    return 0;
  }
  void PostMessage(UINT, WPARAM, LPARAM) override {}

  std::vector<UINT> codes() const {
    std::vector<UINT> out;
    for (const auto& m : msgs_.items()) out.push_back(m.msg);
    return out;
  }
  std::vector<Msg> messages() const { return msgs_.items(); }
  // How many times the message came for that SN.
  int count(UINT msg, const std::string& sn) const {
    return static_cast<int>(
        msgs_.count_if([&](const Msg& m) { return m.msg == msg && m.sn == sn; }));
  }
  void clear() { msgs_.clear(); }

 private:
  LockedList<Msg> msgs_;
};

// Reads the patient of the messages it is sent (only of `only` unless 0),
// as a list window does, counting them.
class ReadingView : public CView {
 public:
  explicit ReadingView(UINT only = 0) : only_(only) {}
  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM) override {
    if (only_ && (msg != only_ || !wparam)) return 0;
    if (wparam) {
      std::lock_guard<std::recursive_mutex> g(PatientLock());
      auto* p = reinterpret_cast<const CPatient*>(wparam);
      bytes_ += std::strlen(p->sn()) + std::strlen(p->name()) + std::strlen(p->ticket_number()) +
                p->window() + p->state;
    }
    ++seen_;
    return 0;
  }
  void PostMessage(UINT, WPARAM, LPARAM) override {}
  std::atomic<long> seen_{0};

 private:
  const UINT only_;
  std::atomic<long> bytes_{0};
};

// Notes each applied operation's notice with its announce flag, and each
// handset page; with `send_pages` the pages also go out as real messages.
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
  explicit RecordingFanOut(bool send_pages = false) : send_pages_(send_pages) {}

  void OnSend_PatientInfo(const PatientNotice& n, int announce) override {
    std::lock_guard<std::mutex> g(mu_);
    infos_.push_back({n, announce});
  }
  void Send_PD_PatientUpdate(const char* ip, int page, int pages, int update,
                             const std::string& text) override {
    {
      std::lock_guard<std::mutex> g(mu_);
      pages_.push_back({ip, page, pages, update, text});
    }
    if (send_pages_) zv_action_Send_PD_PatientUpdate(ip, page, pages, update, text.c_str());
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
  const bool send_pages_;
  mutable std::mutex mu_;
  std::vector<Sent> infos_;
  std::vector<Page> pages_;
};

// Takes every state report and keeps it.
class RecordingReporter : public IStateReporter {
 public:
  struct Task {
    std::string text, sn;
    int op, old_state, new_state;
  };
  bool AddPostTask(const std::string& text, const char* sn, int op, int old_state,
                   int new_state) override {
    tasks_.push({text, sn, op, old_state, new_state});
    return true;
  }
  std::vector<Task> tasks() const { return tasks_.items(); }

 private:
  LockedList<Task> tasks_;
};

// Keeps the SN of each printed ticket.
class RecordingPrinter : public ITicketPrinter {
 public:
  void PrintTicket(const CPatientPtr& p) override {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    printed_.push_back(p->sn());
  }
  std::vector<std::string> printed() const {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    return printed_;
  }

 private:
  std::vector<std::string> printed_;
};

}  // namespace rx::test
