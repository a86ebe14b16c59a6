// Registering, calling, loading and reading at once, from several threads,
// as the UI thread, the intercom handler threads and the HIS update thread
// do. Run under the sanitizers: no record may be read after it was freed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "PatientManage.h"
#include "queue_fixture.h"
#include "support/patient_recorders.h"

namespace rx::test {
namespace {

using Concurrency = QueueTest;

// Two registrars, two callers, one loader and one reader share one manager. The order of their
// steps differs from run to run, so the checks wait until all threads have joined and hold for any
// interleaving.
TEST_F(Concurrency, CallingLoadingAndReadingAtOnceStayConsistent) {
  add_dispensary("西药房", 1);
  data_->LoadDispensaries();
  ASSERT_EQ(data_->SaveDoctor("D1", "wang", "王", "pw"), 1);
  CPatientManage manager;
  ReadingView view{WM_RX_PATIENT_STATE};
  manager.RegisterView(&view);

  constexpr int kPerRegistrar = 120;
  std::atomic<int> registrars_left{2};
  std::atomic<int> called{0};
  std::vector<std::thread> threads;

  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kPerRegistrar; ++i) {
        auto p = std::make_shared<CPatient>();
        p->SetSn(nullptr);
        p->SetName("张三");
        p->SetDispensary("西药房");
        p->SetRegisterTimeNow();
        p->SetNewTicketNum();
        // The row is saved before the record goes into a list, so a load running at the same
        // moment can meet the row first.
        p->SaveToDatabase();
        manager.SetState(p, PATIENT_WAITING);
      }
      // Counted down only after the last SetState, so a thread that reads zero knows that every
      // registered patient has already been handed to the manager.
      --registrars_left;
    });

  // w is captured by value: the loop changes it and then ends its life while the threads still
  // run.
  for (int w = 1; w <= 2; ++w)
    threads.emplace_back([&, w] {
      // The second condition drains the queue. Without it, patients still waiting when the last
      // registrar ends would never be called.
      while (registrars_left > 0 || manager.FindNextWaiting(w)) {
        CPatientPtr p = manager.FindNextWaiting(w);
        // The other caller may have taken the patient since the loop condition found one, so this
        // second find can come back empty.
        if (!p) continue;
        manager.RemoveFromList(p);
        {
          auto lock = manager.Lock();
          p->SetWindow(w);
        }
        manager.SetState(p, PATIENT_CALLED);
        manager.IncrementCalledCount(w);
        p->SaveToDatabase();
        ++called;
        // called is read a second time here and the other caller may have raised it meanwhile, so
        // which window loses a count varies between runs. No check may rest on the exact called
        // counts.
        if (called % 7 == 0) manager.DecrementCalledCount(w);
      }
    });

  threads.emplace_back([&] {
    for (int i = 0; registrars_left > 0; ++i) {
      // Round 0 does a full load and both reloads, round 1 only a merge, round 3 a merge and a
      // dispensary load, round 4 a merge and a doctor load.
      manager.LoadPatientFromDB(i % 5 == 0 ? 1 : 0);
      if (i % 3 == 0) data_->LoadDispensaries();
      if (i % 4 == 0) data_->LoadDoctors();
    }
  });

  threads.emplace_back([&] {
    long total = 0;
    while (registrars_left > 0) {
      for (int s = 0; s < 5; ++s)
        for (auto& p : manager.GetPatients(s)) {
          // The lock is taken anew for each record, so the other threads can change the lists
          // between two records of the same pass.
          auto lock = manager.Lock();
          total += std::strlen(p->ticket_number()) + p->window();
        }
      std::vector<std::string> sns;
      manager.FindPatientsByName("张", sns);
      if (!sns.empty()) {
        auto p = manager.FindPatientBySn(sns.front().c_str(), 7);
        // The patient may have left the lists between the find by name and the find by SN.
        if (p) total += p->GetStateTime().size() + std::strlen(p->GetStateText());
      }
      total += manager.GetCalledCount(1) + manager.CountWaitingAtWindow(0);
      // The parity of total moves the doctor in and out of window 1, so the find below meets both
      // a hit and a null.
      data_->SetDoctorLoginWindow("D1", total % 2 ? 1 : -1);
      if (auto d = data_->FindDoctorByLoginWindow(1)) {
        auto lock = data_->Lock();
        total += std::strlen(d->name);
      }
    }
    (void)total;
  });

  for (auto& t : threads) t.join();

  EXPECT_EQ(value("select count(*) from zvqy_patient"), std::to_string(2 * kPerRegistrar));
  // The difference is zero only if all 240 rows have a ticket number and no two share one:
  // count(distinct) skips NULL as well as repeats.
  EXPECT_EQ(value("select count(*) - count(distinct ticket_number) from zvqy_patient"), "0");
  EXPECT_EQ(value("select count(*) - count(distinct id) from zvqy_patient"), "0");
  // A patient a full load brought back as waiting may be called twice.
  EXPECT_LE(std::stoi(value("select count(*) from zvqy_patient where state = 1")), called.load());
  EXPECT_GT(view.seen_, 0);
}

// The dispensary and doctor pages and the handset threads read records
// without the manager's lock while logins and managed flags change.
TEST_F(Concurrency, RecordsHandedOutStayAsTheyWereWhileTheListsChange) {
  // Starts at group 0, so that the first change below, to -1, is a real one. Setting a group that
  // is already in place returns 0.
  add_dispensary("西药房", 0);
  data_->LoadDispensaries();
  ASSERT_EQ(data_->SaveDoctor("D1", "wang", "王", "pw"), 1);
  // Both pointers are held through all the changes. The checks at the end show that a change puts
  // a new record in place and leaves the old one alone.
  const DispensaryPtr dispensary_before = data_->FindDispensaryByName("西药房");
  const DoctorPtr doctor_before = data_->FindDoctorByCode("D1");

  std::atomic<bool> stop{false};
  std::atomic<long> seen{0};
  std::thread reader([&] {
    while (!stop.load()) {
      long sum = 0;
      for (const DispensaryPtr& d : data_->GetDispensaries()) sum += d->group_number + d->name[0];
      for (const DoctorPtr& d : data_->GetDoctors()) sum += d->login_window + d->name[0];
      if (DoctorPtr d = data_->FindDoctorByCode("D1")) sum += d->login_window;
      // Adding to an atomic gives the reads a visible result, so the compiler can't drop them.
      seen += sum != 0;
    }
  });
  constexpr int kChanges = 60;
  for (int i = 1; i <= kChanges; ++i) {
    EXPECT_EQ(data_->SetDispensaryGroup("西药房", i % 2 ? -1 : 0), 1);
    EXPECT_TRUE(data_->SetDoctorLoginWindow("D1", i % 5));
    // Runs at 20, 40 and 60, each time just after the login window was set to 0. The last save is
    // followed by no further login change, so the final check also shows that saving keeps the
    // login.
    if (i % 20 == 0) {
      EXPECT_EQ(data_->SaveDoctor("D1", "wang", "王", "pw"), 1);
    }
  }
  stop = true;
  reader.join();

  EXPECT_EQ(dispensary_before->group_number, 0);
  EXPECT_EQ(doctor_before->login_window, -1);
  // Record, list and row agree at the end.
  const int group = kChanges % 2 ? -1 : 0;
  EXPECT_EQ(data_->FindDispensaryByName("西药房")->group_number, group);
  EXPECT_EQ(data_->GetDispensaries().at(0)->group_number, group);
  EXPECT_EQ(value("select group_number from zvqy_dispensary where name = '西药房'"),
            std::to_string(group));
  // 60 % 5 is 0, and window 0 is a real login: the find by window has to return the same record as
  // the find by code.
  EXPECT_EQ(data_->FindDoctorByCode("D1")->login_window, kChanges % 5);
  EXPECT_EQ(data_->FindDoctorByLoginWindow(kChanges % 5), data_->FindDoctorByCode("D1"));
  EXPECT_EQ(data_->GetDoctors().size(), 1u);
}

}  // namespace
}  // namespace rx::test
