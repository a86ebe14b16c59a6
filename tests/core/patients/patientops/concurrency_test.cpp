// Operations from several threads at once, as the UI thread, the intercom
// handler threads and the HIS update thread run them, with the event thread
// applying the calls and views reading each patient they are told about.
// Run under the sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "TriageCaller.h"
#include "ops_fixture.h"
#include "support/patient_recorders.h"
#include "support/wait.h"

namespace rx::test {
namespace {

using OperationThreads = PatientOpsTest;

TEST_F(OperationThreads, CallersHostAndHisOperatingAtOnceKeepEveryPatientInOneList) {
  UseUnspacedCalls(kServerIp);  // calls of a group need no spacing here
  manager_->SetHisIpSource([] { return std::string(kServerIp); });
  ReadingView reader;
  manager_->RegisterView(&reader);

  constexpr int kPatients = 60;
  for (int i = 0; i < kPatients; ++i) {
    std::string sn = rx::format("P%d", i);
    add_row({.sn = sn, .ticket = std::to_string(i + 1), .window = i % 3, .id = i + 1});
  }
  manager_->LoadPatientFromDB(1);

  std::thread event_thread = StartEventThread();

  // Free for a new operation, as the handsets and the calling page check.
  auto idle = [](const CPatientPtr& p) {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    return p->pending_window == -1;
  };
  std::vector<std::thread> threads;
  // Three caller handsets: call the next, then finish or pass it.
  for (int w = 1; w <= 3; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < 40; ++i) {
        CPatientPtr next = manager_->FindNextWaiting(w);
        if (next && idle(next)) manager_->OperatePatient(next, 3, w, 1);
        CPatientPtr last = manager_->FindLastCalled(w);
        if (last && idle(last)) manager_->OperatePatient(last, i % 2 ? 19 : 4, w, 1);
      }
    });
  // The host: signs passed patients in again and moves windows.
  threads.emplace_back([&] {
    for (int i = 0; i < 80; ++i) {
      for (auto& p : manager_->GetPatients(PATIENT_PASSED))
        if (idle(p)) {
          manager_->OperatePatient(p, 23, 0, 1);
          break;
        }
      for (auto& p : manager_->GetPatients(PATIENT_WAITING))
        if (idle(p)) {
          manager_->OperatePatient(p, 22, 1 + i % 3, 1);
          break;
        }
    }
  });
  // The HIS update thread merges, asking for repeat calls.
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) {
      exec("update zvqy_patient set act = 1, register_time = '2026-03-03 08:" +
           std::to_string(10 + i) + ":00' where state = 1");
      manager_->LoadPatientFromDB(0);
    }
  });
  // A caller handset asking for its pages.
  threads.emplace_back([&] {
    CTriageCaller caller;
    caller.window = 2;
    for (int i = 0; i < 200; ++i) manager_->OnSend_PD_PatientUpdate(caller);
  });

  for (auto& t : threads) t.join();
  // The rest of the queued calls, by passes beside the thread.
  EXPECT_TRUE(DrainCalls(1));
  StopEventThread(event_thread);

  // Every patient sits in one list, none is left under way, and each has
  // its row. (A merge may leave a record in the list it had, so the state
  // is not compared with the list here.)
  int total = 0;
  std::set<std::string> sns;
  for (int s = 0; s < 5; ++s)
    for (auto& p : manager_->GetPatients(s)) {
      ++total;
      sns.insert(p->sn());
      EXPECT_EQ(p->pending_window, -1) << p->sn();
      EXPECT_NE(row(p->sn()), "") << p->sn();
    }
  EXPECT_EQ(sns.size(), static_cast<size_t>(kPatients));
  EXPECT_EQ(total, kPatients);
  EXPECT_GT(reader.seen_, 0);
  EXPECT_FALSE(reporter_.tasks().empty());
  EXPECT_FALSE(fan_.pages().empty());
}

}  // namespace
}  // namespace rx::test
