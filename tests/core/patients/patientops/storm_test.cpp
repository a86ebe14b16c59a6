// Many hands on the same patients at once: handsets and the calling page
// calling, passing, finishing, calling again, signing in and editing, the
// HIS update thread importing and merging, and the event thread applying
// the queued calls. Afterwards every view of each patient agrees: the
// record, the list that holds it and its row.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "ops_fixture.h"
#include "support/wait.h"

namespace rx::test {
namespace {

using PatientStorm = PatientOpsTest;

TEST_F(PatientStorm, RecordListAndRowAgreeAfterOperationsMergesAndQueuedCalls) {
  UseUnspacedCalls("");  // queued calls are applied on the next pass

  constexpr int kPatients = 300;
  constexpr int kWorkers = 4;
  constexpr int kOpsPerWorker = 400;
  constexpr int kImports = 60;
  std::vector<std::string> sns;
  exec("begin");
  for (int i = 0; i < kPatients; ++i) {
    std::string sn = rx::format("S%04d", i);
    sns.push_back(sn);
    int sec = i % 3600;
    add_row({.sn = sn,
             .register_time = rx::format("2026-03-03 08:%02d:%02d", sec / 60, sec % 60),
             .ticket = std::to_string(i + 1),
             .window = i % 4,
             .state = i % 5,
             .call_time = i % 5 == 1 || i % 5 == 3 ? "2026-03-03 08:59:00" : "",
             .id = i + 1});
  }
  exec("commit");
  ASSERT_EQ(manager_->LoadPatientFromDB(1), 1);

  std::thread event_thread = StartEventThread();

  const std::vector<std::string> initial = sns;
  std::mutex sns_mu;  // the SNs the workers may pick, imports included
  auto pick = [&](std::mt19937& rng) {
    std::lock_guard<std::mutex> g(sns_mu);
    return sns[rng() % sns.size()];
  };

  // Looks at the lists as the calling page does, between operations: a
  // patient is always held once, in the list of its state.
  std::atomic<long> looks{0}, missing{0}, twice{0}, misplaced{0};
  auto look = [&] {
    auto lock = manager_->Lock();
    std::set<std::string> seen;
    for (int s = 0; s < 5; ++s)
      for (const CPatientPtr& p : manager_->GetListByState(s)->patients) {
        if (!seen.insert(p->sn()).second) ++twice;
        if (p->state != s) ++misplaced;
      }
    for (const std::string& sn : initial) missing += seen.count(sn) == 0;
    ++looks;
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kWorkers; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 rng(1234 + t);
      for (int i = 0; i < kOpsPerWorker; ++i) {
        std::string sn = pick(rng);
        CPatientPtr p = manager_->FindPatientBySn(sn.c_str(), 7);
        if (!p) continue;
        int window = 1 + static_cast<int>(rng() % 4);
        // Calls twice as often (call, or call again); the last draw is the
        // edit dialog.
        static constexpr int kOps[] = {PATIENT_OP_CALL,    PATIENT_OP_CALL,     PATIENT_OP_PASS,
                                       PATIENT_OP_DONE,    PATIENT_OP_SIGN_IN,  PATIENT_OP_AUTO_SIGN,
                                       PATIENT_OP_UPDATE};
        const int op = kOps[rng() % std::size(kOps)];
        if (op == PATIENT_OP_UPDATE)
          p->SetName(rx::format("编辑%d", i).c_str());
        manager_->OperatePatient(p, op, window, 1);
        if (CPatientPtr next = manager_->FindNextWaiting(window))
          if (i % 5 == 0) manager_->OperatePatient(next, PATIENT_OP_CALL, window, 1);
        if (i % 3 == 0) look();
      }
    });
  // The HIS update thread: imports a few rows, then merges.
  std::atomic<bool> workers_done{false};
  threads.emplace_back([&] {
    for (int i = 0; i < kImports || !workers_done; ++i) {
      if (i < kImports) {
        std::string sn = rx::format("H%04d", i);
        add_row({.sn = sn,
                 .register_time = rx::format("2026-03-03 09:%02d:%02d", i / 60, i % 60),
                 .id = 10000 + i});
        std::lock_guard<std::mutex> g(sns_mu);
        sns.push_back(sn);
      }
      manager_->LoadPatientFromDB(0);
      look();
    }
  });
  for (int t = 0; t < kWorkers; ++t) threads[t].join();
  workers_done = true;
  threads.back().join();
  EXPECT_GT(looks, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(misplaced, 0);

  EXPECT_TRUE(DrainCalls(1));
  StopEventThread(event_thread);
  manager_->LoadPatientFromDB(0);  // nothing changed since: a merge keeps it all

  std::map<std::string, std::string> rows;  // sn -> "state,window,name"
  {
    SS_DB_RESULT* r = nullptr;
    int n = db_->query(db_, "select sn, state || ',' || window || ',' || name from zvqy_patient",
                       &r);
    ASSERT_EQ(n, kPatients + kImports);
    for (int i = 0; i < n; ++i)
      rows[ss_db_value_as_string(ss_db_result_cell(r, i, 0))] =
          ss_db_value_as_string(ss_db_result_cell(r, i, 1));
    ss_db_result_free(r);
  }
  std::set<std::string> held;
  size_t total = 0;
  for (int s = 0; s < 5; ++s)
    for (const CPatientPtr& p : manager_->GetPatients(s)) {
      ++total;
      held.insert(p->sn());
      EXPECT_EQ(p->state, s) << p->sn();
      EXPECT_EQ(rows[p->sn()], rx::format("%d,%d,%s", p->state, p->window(), p->name())) << p->sn();
      EXPECT_EQ(p->pending_window, -1) << p->sn();
      EXPECT_EQ(manager_->FindPatientBySn(p->sn(), 7), p) << p->sn();
    }
  EXPECT_EQ(total, held.size());  // no SN twice
  EXPECT_EQ(held.size(), rows.size());
  // The window counts and the last called of each window are those of the
  // lists.
  for (int w = 0; w <= 5; ++w) {
    int waiting = 0, seen_waiting = 0, seen_called = 0;
    CPatientPtr last;
    for (const CPatientPtr& p : manager_->GetPatients(PATIENT_WAITING)) {
      waiting += p->window() == w;
      seen_waiting += p->window() == 0 || p->window() == w;
    }
    for (const CPatientPtr& p : manager_->GetPatients(PATIENT_CALLED)) {
      seen_called += p->window() == 0 || p->window() == w;
      if (p->window() == w && (!last || std::strcmp(p->call_time(), last->call_time()) >= 0))
        last = p;
    }
    EXPECT_EQ(manager_->CountWaitingAtWindow(w), waiting) << w;
    EXPECT_EQ(manager_->FindLastCalled(w), last) << w;
    EXPECT_EQ(manager_->CheckCallerCounts(w, seen_waiting, seen_called), 1) << w;
  }
  EXPECT_GT(fan_.infos().size(), static_cast<size_t>(kWorkers * kOpsPerWorker / 4));
}

}  // namespace
}  // namespace rx::test
