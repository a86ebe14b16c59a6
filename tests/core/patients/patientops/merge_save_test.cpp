// What the host did stays done: a merge that read its rows before an
// operation does not undo it, a row that cannot be written is reported and
// never taken for success, and a queued call whose patient is gone gives
// its called count back.
#include <gtest/gtest.h>

#include <functional>

#include "ops_fixture.h"
#include "ss_log.h"
#include "support/wait.h"

namespace rx::test {
namespace {

// Runs a hook on each message, on the sender's thread, as a window handler
// that starts an operation of its own would.
class HookView : public CView {
 public:
  LRESULT SendMessage(UINT msg, WPARAM, LPARAM) override {
    if (hook) hook(msg);
    return 0;
  }
  void PostMessage(UINT, WPARAM, LPARAM) override {}
  std::function<void(UINT)> hook;
};

// The tip window: notes each text it is told to show.
class TipView : public CView {
 public:
  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM) override {
    if (msg == WM_RX_TIP && wparam) tips.emplace_back(reinterpret_cast<const char16_t*>(wparam));
    return 0;
  }
  void PostMessage(UINT, WPARAM, LPARAM) override {}
  std::vector<std::u16string> tips;
};

using MergeAndSave = PatientOpsTest;

TEST_F(MergeAndSave, OperationLandingWhileAMergeRunsIsNotUndoneByIt) {
  add_row({.sn = "X", .register_time = "2026-03-03 08:01:00", .window = 2, .id = 1});
  ASSERT_EQ(manager_->LoadPatientFromDB(1), 1);
  CPatientPtr x = manager_->FindPatientBySn("X", 0);
  ASSERT_NE(x, nullptr);
  // A new HIS patient ahead of X in the merge: while the merge takes it in,
  // the host passes X, after the merge has read X's row as waiting.
  add_row({.sn = "NEW", .register_time = "2026-03-03 08:00:00", .id = 2});
  HookView hook;
  bool passed = false;
  hook.hook = [&](UINT msg) {
    if (msg == WM_RX_PATIENT_OPERATION && !passed) {
      passed = true;
      manager_->OperatePatient(x, PATIENT_OP_PASS, 2, 0);
    }
  };
  manager_->RegisterView(&hook);
  ASSERT_EQ(manager_->LoadPatientFromDB(0), 1);
  ASSERT_TRUE(passed);
  EXPECT_EQ(x->state, PATIENT_PASSED);
  EXPECT_EQ(lists_of("X"), (std::vector<int>{PATIENT_PASSED}));
  EXPECT_EQ(row("X"), "3,2,1");  // its ticket came with the full load
  EXPECT_EQ(lists_of("NEW"), (std::vector<int>{PATIENT_WAITING}));

  // The next merge reads the host's row, and brings in what the HIS changed.
  hook.hook = nullptr;
  exec("update zvqy_patient set name = '李四' where sn = 'X'");
  ASSERT_EQ(manager_->LoadPatientFromDB(0), 1);
  EXPECT_STREQ(x->name(), "李四");
  EXPECT_EQ(x->state, PATIENT_PASSED);
}

TEST_F(MergeAndSave, MergeLeavesAPatientWithAQueuedCallToTheCall) {
  CPatientPtr p = held("Q", PATIENT_WAITING, 0);
  ASSERT_EQ(p->SaveToDatabase(), 1);
  manager_->OperatePatient(p, PATIENT_OP_CALL, 3, 1);  // queued, not applied
  exec("update zvqy_patient set window = 5");           // as read before the call
  ASSERT_EQ(manager_->LoadPatientFromDB(0), 1);
  EXPECT_EQ(p->window(), 0);  // not the row's 5: the call is under way
  EventThreadPass();
  EXPECT_EQ(p->state, PATIENT_CALLED);
  EXPECT_EQ(p->window(), 3);
  EXPECT_EQ(row("Q"), "1,3,5");
}

TEST_F(MergeAndSave, RowThatCannotBeWrittenIsLoggedShownAndNeverReportedAsSaved) {
  ASSERT_EQ(ss_log_init(path("log/ops.log").c_str()), 0);
  TipView tip;
  SetWellKnownWindow(WindowRole::Tip, &tip);
  ASSERT_EQ(CSysCfg::SetPrintOnSign(1), 0);
  CPatientPtr p = held("F", PATIENT_PASSED, 2);
  ASSERT_EQ(p->SaveToDatabase(), 1);
  // A full disk, as the database reports it.
  exec("create trigger full_disk before update on zvqy_patient begin "
       "select raise(abort, 'database or disk is full'); end;");

  EXPECT_EQ(p->SaveToDatabase(), 0);
  EXPECT_EQ(manager_->OperatePatient(p, PATIENT_OP_SIGN_IN, 2, 1), 0);
  SetWellKnownWindow(WindowRole::Tip, nullptr);
  ss_log_close();

  // Memory, views and devices follow the operation; the row and the
  // printer do not.
  EXPECT_EQ(p->state, PATIENT_WAITING);
  EXPECT_EQ(lists_of("F"), (std::vector<int>{PATIENT_WAITING}));
  EXPECT_EQ(view_.codes().back(), WM_RX_PATIENT_STATE);
  ASSERT_FALSE(fan_.infos().empty());
  EXPECT_EQ(fan_.infos().back().notice.new_state, PATIENT_WAITING);
  EXPECT_EQ(row("F"), "3,2,5");
  EXPECT_TRUE(printer_.printed().empty());
  ASSERT_EQ(tip.tips.size(), 1u);
  EXPECT_EQ(tip.tips[0], u"病人信息保存失败，请检查本地数据库！");
  std::string log = read_file(path("log/ops.log"));
  EXPECT_NE(log.find("ERROR"), std::string::npos);
  EXPECT_NE(log.find("save patient F (state 0) to the local database failed"), std::string::npos);
  EXPECT_NE(log.find("operation 23 of patient F applied in memory only"), std::string::npos);
}

TEST_F(MergeAndSave, QueuedCallWhosePatientLeftGivesItsCalledCountBack) {
  CPatientPtr p = held("G", PATIENT_WAITING, 0);
  manager_->OperatePatient(p, PATIENT_OP_CALL, 4, 1);
  EXPECT_EQ(manager_->GetCalledCount(4), 1);
  manager_->RemoveFromList(p);
  EventThreadPass();
  EXPECT_EQ(GroupCallCount(1), 0);
  EXPECT_EQ(manager_->GetCalledCount(4), 0);
  // A call applied as queued keeps its count.
  CPatientPtr q = held("H", PATIENT_WAITING, 0);
  manager_->OperatePatient(q, PATIENT_OP_CALL, 4, 1);
  clock_->advance(std::chrono::seconds(8));  // the group's call spacing
  EventThreadPass();
  EXPECT_EQ(q->state, PATIENT_CALLED);
  EXPECT_EQ(manager_->GetCalledCount(4), 1);
}

}  // namespace
}  // namespace rx::test
