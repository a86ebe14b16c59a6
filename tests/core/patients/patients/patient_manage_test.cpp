// The patient manager: the state lists, finds, called counts, state changes,
// loads and merges from zvqy_patient, and the messages to its views.
#include <gtest/gtest.h>

#include <cstring>
#include <list>

#include "PatientManage.h"
#include "RestartFlag.h"
#include "queue_fixture.h"
#include "support/recording_view.h"

namespace rx::test {
namespace {

class PatientManager : public QueueTest {
 protected:
  void TearDown() override {
    // Members are destroyed in reverse order, view_ before manager_. Resetting here ends the
    // manager while its registered view and the base fixture are still there.
    manager_.reset();
    QueueTest::TearDown();
  }

  void SetUp() override {
    QueueTest::SetUp();
    add_dispensary("西药房", 1);
    add_dispensary("中药房", 0);  // not managed here
    ASSERT_EQ(data_->LoadDispensaries(), 1);
    manager_ = std::make_unique<CPatientManage>();  // today is the fake clock's day
    manager_->RegisterView(&view_);
    manager_->RegisterView(&view_);  // once only
  }

  // The SNs of one list in list order, so a comparison checks the order as well as the members.
  std::vector<std::string> sns(int state) {
    std::vector<std::string> out;
    for (auto& p : manager_->GetPatients(state)) out.emplace_back(p->sn());
    return out;
  }

  std::unique_ptr<CPatientManage> manager_;
  RecordingView view_;
};

using Sns = std::vector<std::string>;

TEST_F(PatientManager, ListsExistForStatesZeroToFourOnly) {
  for (int s = 0; s < 5; ++s) {
    // ASSERT and not EXPECT, because the next line reads through the pointer.
    ASSERT_NE(manager_->GetListByState(s), nullptr);
    EXPECT_EQ(manager_->GetListByState(s)->state, s);
  }
  EXPECT_EQ(manager_->GetListByState(5), nullptr);
  EXPECT_EQ(manager_->GetListByState(-1), nullptr);
  // Before any load, the time to load from is midnight of the fake clock's day.
  EXPECT_EQ(manager_->GetLastLoadTime(), "2026-03-03 00:00:00");
}

// Runs 4000 random changes on the manager and on a simple model of five lists, then compares the
// two. The model searches every list each time, so it is slow but has no index that could fall out
// of step.
TEST_F(PatientManager, ListsAndSnFindsStayInStepThroughMovesRemovalsAndReplacements) {
  // The same changes on plain lists: a record put into a list leaves the one
  // it was in and drops any other record of its SN.
  std::vector<std::list<CPatientPtr>> model(5);
  // With same_sn it also drops other records of the same SN, as an insert must. Without it, only
  // the record itself goes, as in a removal.
  auto model_take_out = [&](const CPatientPtr& p, bool same_sn) {
    for (auto& l : model)
      l.remove_if([&](const CPatientPtr& q) {
        return q == p || (same_sn && std::strcmp(q->sn(), p->sn()) == 0);
      });
  };
  std::vector<CPatientPtr> made;
  // The fixed seed gives the same changes in every run, so a failing round can be repeated.
  unsigned seed = 12345;
  auto next = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a few steps, so the upper ones are used.
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 4000; ++round) {
    // 0 to 2 adds a record, 3 to 7 moves one and 8 or 9 removes one. As long as nothing has been
    // made, every value adds.
    unsigned what = next(10);
    if (what < 3 || made.empty()) {  // a new record, now and then of an SN already held
      // With 400 possible SNs and about 1200 new records over the run, many inserts meet an SN
      // that is already held.
      std::string sn = "P" + std::to_string(next(400));
      auto p = patient(sn.c_str(), static_cast<int>(next(5)), 0);
      made.push_back(p);
      model_take_out(p, true);
      model[p->state].push_back(p);
      ASSERT_EQ(manager_->InsertPatient(p), 1);
    } else if (what < 8) {  // a move (or a move to the end of its own list)
      const CPatientPtr& p = made[next(static_cast<unsigned>(made.size()))];
      // The state changes before the manager hears of it, so the manager can't use p->state to
      // find the list the record is leaving.
      p->state = static_cast<int>(next(5));
      // p may have been removed or replaced long ago. Putting it back then drops the record that
      // has held its SN since, hence same_sn is true here too.
      model_take_out(p, true);
      model[p->state].push_back(p);
      manager_->InsertPatient(p);
    } else {
      const CPatientPtr& p = made[next(static_cast<unsigned>(made.size()))];
      model_take_out(p, false);
      // p may be in no list, or another record may hold its SN. In both cases nothing else may be
      // removed.
      manager_->RemoveFromList(p);
    }
    // Compares in rounds 499, 999 and so on up to 3999, eight times in all, as a full comparison
    // in each round would be slow.
    if (round % 500 != 499) continue;
    size_t held = 0;
    for (int s = 0; s < 5; ++s) {
      std::vector<CPatientPtr> want(model[s].begin(), model[s].end());
      ASSERT_EQ(manager_->GetPatients(s), want) << "list " << s << " round " << round;
      EXPECT_EQ(manager_->GetListByState(s)->patients.size(), want.size());
      held += want.size();
      for (const CPatientPtr& p : want) {
        EXPECT_EQ(manager_->FindPatientBySn(p->sn(), 7), p);
        EXPECT_EQ(manager_->FindPatientBySn(p->sn(), s), p);
        // A find limited to another list must miss, even though the SN is held. The modulo takes
        // list 4 round to list 0.
        EXPECT_EQ(manager_->FindPatientBySn(p->sn(), (s + 1) % 5), nullptr);
      }
    }
    // Asks for every SN that can occur. As many hits as records held means that no find still
    // returns a record that was removed or replaced.
    size_t found = 0;
    for (int i = 0; i < 400; ++i)
      found += manager_->FindPatientBySn(("P" + std::to_string(i)).c_str(), 7) != nullptr;
    EXPECT_EQ(found, held);
  }
}

// A was inserted first and belongs to window 3, yet B, who has no window, is taken before it.
// Window 4 finds nothing once B is gone, since A is bound to window 3.
TEST_F(PatientManager, NextWaitingPrefersPatientsWithoutAWindow) {
  manager_->InsertPatient(patient("A", 0, 3));
  manager_->InsertPatient(patient("B", 0, 0));
  EXPECT_STREQ(manager_->FindNextWaiting(3)->sn(), "B");
  manager_->RemoveFromList(manager_->FindPatientBySn("B", 0));
  EXPECT_STREQ(manager_->FindNextWaiting(3)->sn(), "A");
  EXPECT_EQ(manager_->FindNextWaiting(4), nullptr);
}

TEST_F(PatientManager, FindsSearchOneListOrAllListsWaitingFirst) {
  auto waiting = patient("W", 0);
  auto done = patient("D", 2);
  waiting->PutText(PatientText::kCode, "K");
  done->PutText(PatientText::kCode, "K");
  // The finished patient goes in first, so the hit for code "K" over all lists depends on the
  // order of the lists and not on the order of insertion.
  manager_->InsertPatient(done);
  manager_->InsertPatient(waiting);
  EXPECT_EQ(manager_->FindPatientBySn("D", 7), done);
  EXPECT_EQ(manager_->FindPatientBySn("D", 0), nullptr);
  // SNs are compared with regard to case.
  EXPECT_EQ(manager_->FindPatientBySn("d", 7), nullptr);
  EXPECT_EQ(manager_->FindPatientByCode("K", 7), waiting);
  EXPECT_EQ(manager_->FindPatientByCode("K", 2), done);
  EXPECT_EQ(manager_->FindPatientBySn(nullptr, 7), nullptr);
}

TEST_F(PatientManager, FindByNameListsEveryListInOrder) {
  auto a = patient("A", 1);
  auto b = patient("B", 0);
  auto c = patient("C", 0);
  a->PutText(PatientText::kName, "张三丰");
  b->PutText(PatientText::kName, "李三");
  c->PutText(PatientText::kName, "王五");
  manager_->InsertPatient(a);
  manager_->InsertPatient(b);
  manager_->InsertPatient(c);
  std::vector<std::string> found;
  manager_->FindPatientsByName("三", found);
  // "三" matches at the end of a name as well as in the middle. B comes before A, though inserted
  // later, because the waiting list is searched before the called one.
  EXPECT_EQ(found, (Sns{"B", "A"}));
}

TEST_F(PatientManager, InsertingADuplicateSerialFreesTheOtherRecord) {
  auto first = patient("S", 0);
  // The weak pointer does not keep the record alive. With first reset, the manager is the only
  // owner, so expiry shows that it let go of every reference, including any used for finds.
  std::weak_ptr<CPatient> watch = first;
  manager_->InsertPatient(first);
  first.reset();
  // The same SN but another state: the duplicate has to be found across all lists, not just in the
  // one being filled.
  auto second = patient("S", 1);
  EXPECT_EQ(manager_->InsertPatient(second), 1);
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(sns(0).empty());
  EXPECT_EQ(sns(1), (Sns{"S"}));
  EXPECT_EQ(manager_->InsertPatient(nullptr), 0);
  EXPECT_EQ(manager_->InsertPatient(patient("Z", 5)), 0);
}

TEST_F(PatientManager, CalledCountNeverGoesBelowZeroKeepsItsWindowAndAddsNoAbsentOne) {
  // A decrement for a window that was never counted must neither go below zero nor create an
  // entry, or window 4 would appear in the collected windows below.
  manager_->DecrementCalledCount(4);
  EXPECT_EQ(manager_->GetCalledCount(4), 0);
  manager_->IncrementCalledCount(2);
  manager_->IncrementCalledCount(2);
  manager_->DecrementCalledCount(2);
  EXPECT_EQ(manager_->GetCalledCount(2), 1);
  EXPECT_EQ(manager_->GetCalledCount(9), 0);
  std::list<int> windows;
  manager_->CollectCalledWindows(windows);
  EXPECT_EQ(windows, (std::list<int>{2}));  // 4 was never counted
  // The count goes from 1 to 0 and the second decrement leaves it there. The window stays in the
  // collected list even with a count of 0.
  manager_->DecrementCalledCount(2);
  manager_->DecrementCalledCount(2);
  windows.clear();
  manager_->CollectCalledWindows(windows);
  EXPECT_EQ(windows, (std::list<int>{2}));
  EXPECT_EQ(manager_->GetCalledCount(2), 0);
}

TEST_F(PatientManager, SetStateStampsTheTimeMovesTheRecordAndTellsTheViews) {
  auto p = patient("P", 3, 2);
  p->PutText(PatientText::kRegisterTime, "2026-03-03 07:00:00");
  manager_->InsertPatient(p);
  // A caller may take the record out before changing its state. SetState then puts it into the new
  // list without needing to find it in an old one.
  manager_->RemoveFromList(p);
  EXPECT_EQ(manager_->SetState(p, 0), 1);
  // Going back to waiting stamps a new register time, so 07:00:00 is replaced by the clock's
  // 09:05:07. The call a minute later leaves it as it is and stamps only the call time.
  EXPECT_STREQ(p->register_time(), "2026-03-03 09:05:07");  // passed -> waiting again
  EXPECT_EQ(sns(0), (Sns{"P"}));
  EXPECT_TRUE(sns(3).empty());

  clock_->advance(std::chrono::seconds(60));
  EXPECT_EQ(manager_->SetState(p, 1), 1);
  EXPECT_STREQ(p->call_time(), "2026-03-03 09:06:07");
  EXPECT_STREQ(p->register_time(), "2026-03-03 09:05:07");
  EXPECT_EQ(sns(1), (Sns{"P"}));
  EXPECT_TRUE(sns(0).empty());  // never in two lists
  EXPECT_EQ(manager_->SetState(p, 2), 1);
  EXPECT_STREQ(p->end_time(), "2026-03-03 09:06:07");

  auto msgs = view_.messages();
  ASSERT_EQ(msgs.size(), 3u);
  for (auto& m : msgs) {
    EXPECT_EQ(m.msg, WM_RX_PATIENT_STATE);
    // The message carries the bare address of the record and no share in its ownership, so a view
    // has to rely on someone else keeping the record alive.
    EXPECT_EQ(m.wparam, reinterpret_cast<WPARAM>(p.get()));
    EXPECT_EQ(m.lparam, 0);
  }
}

TEST_F(PatientManager, SetStateRefusesWhatHasNoList) {
  EXPECT_EQ(manager_->SetState(nullptr, 0), 0);
  EXPECT_EQ(manager_->SetState(patient("P"), 5), 0);
  // A record without an SN is refused even for a valid state. Like the other refusals, it sends no
  // message.
  auto unnamed = std::make_shared<CPatient>();
  EXPECT_EQ(manager_->SetState(unnamed, 0), 0);
  EXPECT_EQ(view_.messages().size(), 0u);
}

TEST_F(PatientManager, RestartFlagStopsTheStateMessages) {
  SetRestartFlag(1);
  EXPECT_EQ(manager_->SetState(patient("P"), 0), 1);
  // The flag is set by a free function and not held by the manager, so it is put back here before
  // it can silence the messages of later tests.
  SetRestartFlag(0);
  EXPECT_EQ(view_.count(WM_RX_PATIENT_STATE), 0u);
  // The flag holds back only the message: the patient has still been moved into its list.
  EXPECT_EQ(sns(0), (Sns{"P"}));
}

// B and C were called in the same second and C stands later in the list, so C wins. D was called
// later still, but at window 3, and must not count for window 2.
TEST_F(PatientManager, LastCalledIsTheLatestCallOfThatWindowLaterOnATie) {
  auto a = patient("A", 1, 2);
  auto b = patient("B", 1, 2);
  auto c = patient("C", 1, 2);
  auto d = patient("D", 1, 3);
  a->PutText(PatientText::kCallTime, "2026-03-03 09:00:00");
  b->PutText(PatientText::kCallTime, "2026-03-03 09:10:00");
  c->PutText(PatientText::kCallTime, "2026-03-03 09:10:00");
  d->PutText(PatientText::kCallTime, "2026-03-03 09:20:00");
  for (auto& p : {a, b, c, d}) manager_->InsertPatient(p);
  EXPECT_EQ(manager_->FindLastCalled(2), c);
  EXPECT_EQ(manager_->FindLastCalled(7), nullptr);
}

TEST_F(PatientManager, WaitingCountsAndCallerCheck) {
  manager_->InsertPatient(patient("A", 0, 0));
  manager_->InsertPatient(patient("B", 0, 2));
  manager_->InsertPatient(patient("C", 0, 3));
  manager_->InsertPatient(patient("D", 1, 2));
  manager_->InsertPatient(patient("E", 1, 0));
  EXPECT_EQ(manager_->CountWaitingAtWindow(0), 1);
  EXPECT_EQ(manager_->CountWaitingAtWindow(2), 1);
  // The arguments are the window, the waiting count and the called count. Patients without a
  // window count for every window: window 2 has A and B waiting and D and E called, window 3 has A
  // and C waiting and only E called.
  EXPECT_EQ(manager_->CheckCallerCounts(2, 2, 2), 1);
  EXPECT_EQ(manager_->CheckCallerCounts(2, 3, 2), 0);
  EXPECT_EQ(manager_->CheckCallerCounts(3, 2, 1), 1);
}

// Window changes are made on the record itself, without a call to the manager, and still have to
// show in the manager's answers at once.
TEST_F(PatientManager, WindowCountsFollowWindowChangesMovesAndRemovals) {
  auto a = patient("A", 0, 2);
  auto b = patient("B", 1, 2);
  auto c = patient("C", 1, 2);
  b->PutText(PatientText::kCallTime, "2026-03-03 09:10:00");
  c->PutText(PatientText::kCallTime, "2026-03-03 09:10:00");
  for (auto& p : {a, b, c}) manager_->InsertPatient(p);
  auto loose = patient("L", 0, 2);  // not held: changes count nowhere
  loose->SetWindow(5);
  EXPECT_EQ(manager_->FindLastCalled(2), c);
  a->SetWindow(5);
  EXPECT_EQ(manager_->CountWaitingAtWindow(2), 0);
  EXPECT_EQ(manager_->CountWaitingAtWindow(5), 1);
  c->SetWindow(5);
  // With C gone to window 5, B is the last one called at window 2, although nothing about B has
  // changed.
  EXPECT_EQ(manager_->FindLastCalled(2), b);
  EXPECT_EQ(manager_->FindLastCalled(5), c);
  EXPECT_EQ(manager_->CheckCallerCounts(5, 1, 1), 1);
  c->SetWindow(2);
  // Inserting a record that is already held moves it to the end of its list. B and C have the same
  // call time, so this alone turns the tie in favour of B.
  manager_->InsertPatient(b);  // to the end of its list: now the later one
  EXPECT_EQ(manager_->FindLastCalled(2), b);
  // The same order as in the random test: state first, then insert. The waiting count of window 5
  // must fall and its called count rise, though the window itself stays the same.
  a->state = PATIENT_CALLED;
  manager_->InsertPatient(a);
  EXPECT_EQ(manager_->CountWaitingAtWindow(5), 0);
  EXPECT_EQ(manager_->CheckCallerCounts(5, 0, 1), 1);
  manager_->RemoveFromList(a);
  EXPECT_EQ(manager_->FindLastCalled(5), nullptr);
  // Another manager holding the same record counts it too.
  CPatientManage other;
  other.InsertPatient(b);
  b->SetWindow(4);
  EXPECT_EQ(other.FindLastCalled(4), b);
  EXPECT_EQ(manager_->FindLastCalled(4), b);
  // B has left window 2, so C, which came back there above, is now the last one called.
  EXPECT_EQ(manager_->FindLastCalled(2), c);
}

// A full load reaches a little back before midnight: 23:55 is taken, 23:40 is not. HERB is in a
// dispensary with group 0, GONE in an unknown one and ODD has a state without a list, so all three
// are left out.
TEST_F(PatientManager, FullLoadTakesTodaysPatientsOfManagedDispensaries) {
  add_row({.sn = "OLD", .register_time = "2026-03-02 23:40:00", .id = 1});
  add_row({.sn = "LATE", .register_time = "2026-03-02 23:55:00", .ticket = "9", .id = 2});
  add_row({.sn = "W", .register_time = "2026-03-03 08:00:00", .id = 3});
  add_row({.sn = "C", .register_time = "2026-03-03 08:01:00", .ticket = "2", .window = 4,
           .state = 1, .call_time = "2026-03-03 08:30:00", .id = 4});
  add_row({.sn = "HERB", .dispensary = "中药房", .register_time = "2026-03-03 08:02:00", .id = 5});
  add_row({.sn = "GONE", .dispensary = "无此药房", .register_time = "2026-03-03 08:03:00", .id = 6});
  add_row({.sn = "ODD", .register_time = "2026-03-03 08:04:00", .state = 7, .id = 7});
  // Has no row in the table, so its absence from the lists below shows that a full load replaces
  // them and does not add to them.
  manager_->InsertPatient(patient("MEMORY", 0));

  EXPECT_EQ(manager_->LoadPatientFromDB(1), 1);
  EXPECT_EQ(sns(0), (Sns{"LATE", "W"}));
  EXPECT_EQ(sns(1), (Sns{"C"}));
  EXPECT_EQ(manager_->GetCalledCount(4), 1);
  // This is the time of ODD, which went into no list. Rows that are skipped still move the load
  // time forward.
  EXPECT_EQ(manager_->GetLastLoadTime(), "2026-03-03 08:04:00");  // the newest row read

  auto w = manager_->FindPatientBySn("W", 0);
  ASSERT_NE(w, nullptr);
  // The "9" of LATE belongs to the day before and does not count. The highest ticket of today is
  // 2, so W gets 3.
  EXPECT_STREQ(w->ticket_number(), "3");  // after today's "2", and saved
  EXPECT_EQ(w->group, 1);
  EXPECT_EQ(value("select ticket_number from zvqy_patient where sn = 'W'"), "3");
  auto c = manager_->FindPatientBySn("C", 1);
  EXPECT_STREQ(c->call_time(), "2026-03-03 08:30:00");
  EXPECT_EQ(c->id, 4);

  auto msgs = view_.messages();
  // One message for the whole load, not one for each patient.
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].msg, WM_RX_LISTS_RELOADED);
  EXPECT_EQ(msgs[0].wparam, 0u);
  EXPECT_EQ(msgs[0].lparam, -1);
}

// The only row is too old, so the read succeeds with nothing in it. It returns 1 as usual, but the
// lists and called counts must not be emptied.
TEST_F(PatientManager, FullLoadWithNoRowsKeepsTheListsAndSendsNothing) {
  add_row({.sn = "OLD", .register_time = "2026-03-01 10:00:00"});
  manager_->InsertPatient(patient("KEEP", 0));
  manager_->IncrementCalledCount(3);
  EXPECT_EQ(manager_->LoadPatientFromDB(1), 1);
  EXPECT_EQ(sns(0), (Sns{"KEEP"}));
  EXPECT_EQ(manager_->GetCalledCount(3), 1);
  EXPECT_TRUE(view_.messages().empty());
}

// The called counts are worked out anew by each full load. Adding to the old ones would give 2
// here.
TEST_F(PatientManager, SecondFullLoadCountsCalledPatientsOnce) {
  add_row({.sn = "C", .window = 4, .state = 1, .call_time = "2026-03-03 08:30:00"});
  manager_->LoadPatientFromDB(1);
  manager_->LoadPatientFromDB(1);
  EXPECT_EQ(manager_->GetCalledCount(4), 1);
}

TEST_F(PatientManager, MergeUpdatesAKnownPatientButLeavesItInItsList) {
  add_row({.sn = "P", .register_time = "2026-03-03 08:00:00", .ticket = "3"});
  manager_->LoadPatientFromDB(1);
  view_.clear();
  auto before = manager_->FindPatientBySn("P", 0);
  ASSERT_EQ(exec("update zvqy_patient set state = 2, name = '李四', window = 5, act = 2 "
                 "where sn = 'P'"),
            1);
  EXPECT_EQ(manager_->LoadPatientFromDB(0), 1);
  EXPECT_EQ(sns(0), (Sns{"P"}));
  EXPECT_TRUE(sns(2).empty());
  // The same pointer: the merge writes the new values into the record already held, so whoever
  // holds it sees them.
  EXPECT_EQ(manager_->FindPatientBySn("P", 7), before);
  EXPECT_EQ(before->state, 2);
  EXPECT_STREQ(before->name(), "李四");
  EXPECT_EQ(before->window(), 5);
  EXPECT_EQ(before->act, 2);
  EXPECT_TRUE(view_.messages().empty());
  // It can still be taken out of the list it sits in.
  manager_->RemoveFromList(before);
  EXPECT_TRUE(sns(0).empty());
}

// No operation has been set, so the merge itself puts the new patient into list 2 and tells the
// views with a state message, not with the reload message of a full load.
TEST_F(PatientManager, MergeOfAnUnknownSerialPutsItIntoTheListOfItsState) {
  add_row({.sn = "N", .register_time = "2026-03-03 09:00:00", .ticket = "4", .state = 2});
  EXPECT_EQ(manager_->LoadPatientFromDB(0), 1);
  EXPECT_EQ(sns(2), (Sns{"N"}));
  EXPECT_EQ(view_.count(WM_RX_PATIENT_STATE), 1u);
  EXPECT_EQ(view_.count(WM_RX_LISTS_RELOADED), 0u);
}

TEST_F(PatientManager, MergeHandsNewPatientsAndRepeatedHisCallsToTheOperation) {
  struct Call {
    std::string sn;
    int op, window, announce;
  };
  std::vector<Call> calls;
  manager_->SetOperation([&](const CPatientPtr& p, int op, int window, int announce) {
    calls.push_back({p->sn(), op, window, announce});
    // With an operation set, inserting the new patient is up to that operation. Without this line
    // the next merge would take H for unknown again and report it once more.
    if (op == 20) manager_->InsertPatient(p);
    return 1;
  });
  add_row({.sn = "H", .register_time = "2026-03-03 08:00:00", .ticket = "1", .window = 2,
           .state = 1, .call_time = "2026-03-03 08:10:00", .act = 1});
  manager_->LoadPatientFromDB(0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, 20);
  EXPECT_EQ(calls[0].window, 2);
  EXPECT_EQ(calls[0].announce, 1);

  // Same register time: no repeat.
  manager_->LoadPatientFromDB(0);
  // The row still has its call flag, so the flag alone must not cause a call on every merge.
  EXPECT_EQ(calls.size(), 1u);
  // The HIS stamps the row again with its call flag: call once more.
  ASSERT_EQ(exec("update zvqy_patient set register_time = '2026-03-03 08:20:00' where sn = 'H'"),
            1);
  manager_->LoadPatientFromDB(0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].sn, "H");
  // The later register time, 08:20 after 08:00, together with the call flag makes it a repeat, and
  // it comes with another operation number than the first call.
  EXPECT_EQ(calls[1].op, 3);
  EXPECT_EQ(calls[1].window, 2);
}

// The newest row is from 08:20, so the merge reads from 08:10: EARLY at 08:09 is missed and NEAR
// at 08:11 is taken. The next merge starts at 08:20 and so still finds LATE at 08:21.
TEST_F(PatientManager, MergeStartsTenMinutesBeforeTheNewestRowAlreadyTaken) {
  add_row({.sn = "A", .register_time = "2026-03-03 08:00:00", .id = 1});
  add_row({.sn = "B", .register_time = "2026-03-03 08:20:00", .id = 2});
  manager_->LoadPatientFromDB(1);
  EXPECT_EQ(manager_->GetLastLoadTime(), "2026-03-03 08:20:00");
  add_row({.sn = "EARLY", .register_time = "2026-03-03 08:09:00", .id = 3});
  add_row({.sn = "NEAR", .register_time = "2026-03-03 08:11:00", .id = 4});
  add_row({.sn = "NEW", .register_time = "2026-03-03 08:30:00", .id = 5});
  manager_->LoadPatientFromDB(0);
  EXPECT_EQ(sns(0), (Sns{"A", "B", "NEAR", "NEW"}));
  EXPECT_EQ(manager_->GetLastLoadTime(), "2026-03-03 08:30:00");
  // A row older than the newest merged one still falls in the overlap.
  add_row({.sn = "LATE", .register_time = "2026-03-03 08:21:00", .id = 6});
  manager_->LoadPatientFromDB(0);
  EXPECT_EQ(sns(0), (Sns{"A", "B", "NEAR", "NEW", "LATE"}));
  // LATE is older than the newest row already taken, and the load time must not go back because of
  // it.
  EXPECT_EQ(manager_->GetLastLoadTime(), "2026-03-03 08:30:00");
}

TEST_F(PatientManager, MergeTellsEachWindowsWaitCountOnceAndOnlyWhenItChanged) {
  std::vector<std::pair<int, int>> sent;
  manager_->SetWaitCountSender([&](int w, int n) { sent.emplace_back(w, n); });
  add_row({.sn = "A", .register_time = "2026-03-03 08:00:00", .window = 2, .id = 1});
  add_row({.sn = "B", .register_time = "2026-03-03 08:01:00", .window = 2, .id = 2});
  add_row({.sn = "C", .register_time = "2026-03-03 08:02:00", .window = 3, .id = 3});
  manager_->LoadPatientFromDB(0);
  // Window 2 gains A and B in the same merge but is told only once, with its final count of 2.
  EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{2, 2}, {3, 1}}));
  sent.clear();
  manager_->LoadPatientFromDB(0);  // the same rows again: nothing changed
  EXPECT_TRUE(sent.empty());
  add_row({.sn = "D", .register_time = "2026-03-03 08:03:00", .window = 3, .id = 4});
  manager_->LoadPatientFromDB(0);
  // D changes window 3 alone, so window 2 hears nothing.
  EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{3, 2}}));
}

// The two rows lie one second apart on either side of midnight: 23:59:59 goes and 00:00:00 stays.
TEST_F(PatientManager, DeleteBeforeTodayKeepsTodaysRows) {
  add_row({.sn = "Y", .register_time = "2026-03-02 23:59:59", .id = 1});
  add_row({.sn = "T", .register_time = "2026-03-03 00:00:00", .id = 2});
  manager_->DeleteBeforeToday();
  EXPECT_EQ(value("select group_concat(sn) from zvqy_patient"), "T");
}

TEST_F(PatientManager, HisEventsReloadDispensariesAndMergePatients) {
  RecordingView dispensary_view;
  data_->RegisterDispensaryView(&dispensary_view);
  add_dispensary("输液室", 2);
  add_row({.sn = "N", .dispensary = "输液室", .register_time = "2026-03-03 09:00:00"});
  // The event counts as handled and returns 1 even though the merge had to leave the row out.
  EXPECT_EQ(HandleQueueHisEvent(9, data_.get(), manager_.get()), 1);
  EXPECT_TRUE(sns(0).empty());  // its dispensary is not known yet
  // Event 7 only reloads the dispensaries. The patient comes in with the next event 9, which reads
  // the same row again.
  EXPECT_EQ(HandleQueueHisEvent(7, data_.get(), manager_.get()), 1);
  EXPECT_EQ(dispensary_view.count(WM_RX_DISPENSARIES_CHANGED), 1u);
  SetPatientManage(manager_.get());
  EXPECT_EQ(HandleQueueHisEvent(9), 1);  // the program's managers
  // Taken back because the fixture destroys this manager. The last check then also covers the case
  // of no manager being set, which returns 0.
  SetPatientManage(nullptr);
  EXPECT_EQ(sns(0), (Sns{"N"}));
  // A number without a meaning for the queue returns 0, even with both managers given.
  EXPECT_EQ(HandleQueueHisEvent(3, data_.get(), manager_.get()), 0);
  EXPECT_EQ(HandleQueueHisEvent(9), 0);  // no patient manager
}

TEST_F(PatientManager, NotifyListsReloadedReachesEveryView) {
  RecordingView second;
  manager_->RegisterView(&second);
  manager_->NotifyListsReloaded();
  EXPECT_EQ(view_.count(WM_RX_LISTS_RELOADED), 1u);
  EXPECT_EQ(second.count(WM_RX_LISTS_RELOADED), 1u);
}

TEST_F(PatientManager, AnUnregisteredViewHearsNothingMore) {
  manager_->NotifyListsReloaded();
  // Shows first that the view does get messages. Without this, the unchanged count at the end
  // would prove nothing.
  EXPECT_EQ(view_.count(WM_RX_LISTS_RELOADED), 1u);
  manager_->UnregisterView(&view_);
  manager_->UnregisterView(&view_);  // twice is harmless
  manager_->NotifyListsReloaded();
  EXPECT_EQ(view_.count(WM_RX_LISTS_RELOADED), 1u);
}

}  // namespace
}  // namespace rx::test
