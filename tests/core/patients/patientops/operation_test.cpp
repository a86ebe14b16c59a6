// The central patient operation applied at once: each code's state, times,
// list, saved row and messages to the views, in their order.
#include <gtest/gtest.h>

#include <cstring>

#include "ops_fixture.h"

namespace rx::test {
namespace {

using PatientOperations = PatientOpsTest;
using Codes = std::vector<UINT>;

constexpr UINT k501 = WM_RX_PATIENT_STATE, k502 = WM_RX_PATIENT_CHANGING,
               k504 = WM_RX_PATIENT_OPERATION, k508 = WM_RX_PATIENT_UPDATED;

// One operation and its expected outcome. The patient starts in `state` at `window`, `op` is
// applied with `target`, and the patient must end in `new_state` at window `target`. The messages
// in `msgs` are compared in order, so a right set in the wrong order fails.
struct Case {
  const char* what;
  int op, state, window, target;
  int new_state;
  Codes msgs;
  // Times after the operation ("" = empty).
  const char* register_time;
  // Empty where the case starts in state 0, 2 or 4, because held() fills in a call time just for
  // states 1 and 3.
  const char* call_time;
  const char* end_time;
};

TEST_F(PatientOperations, EachCodeMovesThePatientSetsItsTimeSavesTheRowAndTellsTheViews) {
  // These two texts must match the times held() writes, since an unchanged time is recognised by
  // comparing with them.
  const char* reg = "2026-03-03 08:00:00";
  const char* call = "2026-03-03 08:10:00";
  // A move from window 0 to 3 adds k508 between k504 and k502, while a move from 2 to 3 does not.
  // Code 22 stops after k504 and k508 and leaves the state alone. Codes 0, 1, 2 and 7 keep the
  // state too, yet send the full sequence. Keeping state 2 still rewrites the end time, from
  // 08:20:00 to kNow.
  const Case cases[] = {
      {"done", 19, 1, 2, 2, 2, {k504, k502, k501}, reg, call, kNow},
      {"pass", 4, 1, 2, 2, 3, {k504, k502, k501}, reg, call, ""},
      {"sign in", 23, 4, 2, 2, 0, {k504, k502, k501}, kNow, "", ""},
      {"card sign in of a passed patient", 24, 3, 2, 2, 0, {k504, k502, k501}, kNow, call, ""},
      {"sign in of a waiting patient keeps its time", 23, 0, 2, 2, 0, {k504, k502, k501}, reg,
       "", ""},
      {"keep state 0", 0, 2, 2, 2, 2, {k504, k502, k501}, reg, "", kNow},
      {"keep state 1", 1, 3, 2, 2, 3, {k504, k502, k501}, reg, call, ""},
      {"keep state 2", 2, 0, 2, 2, 0, {k504, k502, k501}, reg, "", ""},
      {"first window", 4, 0, 0, 3, 3, {k504, k508, k502, k501}, reg, "", ""},
      {"another window", 4, 0, 2, 3, 3, {k504, k502, k501}, reg, "", ""},
      {"update", 22, 0, 0, 3, 0, {k504, k508}, reg, "", ""},
      {"unknown code", 7, 0, 2, 2, 0, {k504, k502, k501}, reg, "", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh SN per case (P0, P1 and so on) keeps the list and row lookups from finding a patient
    // of an earlier case.
    std::string sn = rx::format("P%d", n++);
    auto p = held(sn.c_str(), c.state, c.window);
    // The recorders accumulate over the loop. Without clearing them after the insert, the exact
    // comparison of codes and the count of one notice would include earlier cases.
    view_.clear();
    fan_.clear();
    EXPECT_EQ(manager_->OperatePatient(p, c.op, c.target, 1), 1);
    EXPECT_EQ(view_.codes(), c.msgs);
    for (const auto& m : view_.messages()) EXPECT_EQ(m.sn, sn);
    EXPECT_EQ(p->state, c.new_state);
    EXPECT_EQ(p->window(), c.target);
    EXPECT_EQ(p->pending_window, -1);
    EXPECT_STREQ(p->register_time(), c.register_time);
    EXPECT_STREQ(p->call_time(), c.call_time);
    EXPECT_STREQ(p->end_time(), c.end_time);
    // Comparing the whole vector also catches a patient left behind in its old list: 1 to 2
    // without removal would give {1, 2}.
    EXPECT_EQ(lists_of(sn.c_str()), std::vector<int>{c.new_state});
    // The row reads state, window, ticket; the 5 is held()'s default ticket. "first window" gives
    // "3,3,5".
    EXPECT_EQ(row(sn.c_str()), rx::format("%d,%d,5", c.new_state, c.target));
    ASSERT_EQ(fan_.infos().size(), 1u);
    EXPECT_EQ(fan_.infos()[0].notice.op, c.op);
  }
}

TEST_F(PatientOperations, UpdateWithANewWindowSendsOnlyTheUpdateAndKeepsTheListOrder) {
  held("A", 0, 0);
  auto b = held("B", 0, 0);
  held("C", 0, 0);
  view_.clear();
  // B sits between A and C, so taking it out and appending it again would show up as A, C, B.
  manager_->OperatePatient(b, 22, 4, 1);
  ASSERT_EQ(view_.codes(), (Codes{k504, k508}));
  std::vector<std::string> order;
  for (auto& p : manager_->GetPatients(0)) order.emplace_back(p->sn());
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(row("B"), "0,4,5");
  EXPECT_TRUE(reporter_.tasks().empty());
}

TEST_F(PatientOperations, DoneAtWindowTwoTakesOneFromItsCalledCount) {
  auto p = held("D", 1, 2);
  // held() puts a patient in the called list without counting the call, so the count is raised by
  // hand. Two calls less the finished one leaves 1.
  manager_->IncrementCalledCount(2);
  manager_->IncrementCalledCount(2);
  manager_->OperatePatient(p, 19, 2, 1);
  EXPECT_EQ(manager_->GetCalledCount(2), 1);
  EXPECT_EQ(lists_of("D"), std::vector<int>{2});
  EXPECT_STREQ(p->end_time(), kNow);
}

TEST_F(PatientOperations, CalledCountsFollowTheTargetAndTheOldWindow) {
  // Leaving the called state takes one from the window it was called at.
  auto moved = held("M", 1, 2);
  // The count drops from 1 to 0 at window 2, where the patient was called, and window 5 gains
  // nothing because passing is not a call.
  manager_->IncrementCalledCount(2);
  manager_->OperatePatient(moved, 4, 5, 1);
  EXPECT_EQ(manager_->GetCalledCount(2), 0);
  EXPECT_EQ(manager_->GetCalledCount(5), 0);
  // Never below zero; no count for target window 0.
  auto again = held("G", 1, 2);
  // The count of window 2 is already 0 here, which makes this the lower bound case.
  manager_->OperatePatient(again, 19, 2, 1);
  EXPECT_EQ(manager_->GetCalledCount(2), 0);
  auto anywhere = held("W", 1, 3);
  manager_->IncrementCalledCount(3);
  // The patient leaves the called state at window 3, but with target 0 the count there stays 1.
  manager_->OperatePatient(anywhere, 19, 0, 1);
  EXPECT_EQ(manager_->GetCalledCount(3), 1);
}

TEST_F(PatientOperations, SignInGivesATicketToAPatientWithoutOneAndPrintsWhenAsked) {
  ASSERT_EQ(CSysCfg::SetPrintOnSign(1), 0);
  // This row is not loaded into the manager, so the 13 given below has to follow from the ticket
  // saved in the database.
  add_row({.sn = "OLD", .ticket = "12", .id = 1});
  // The empty ticket replaces held()'s default of 5; a patient who already has a ticket keeps it,
  // as the sign-in cases in the table show.
  auto p = held("S", 4, 2, "");
  manager_->OperatePatient(p, 23, 2, 1);
  EXPECT_STREQ(p->ticket_number(), "13");
  EXPECT_EQ(row("S"), "0,2,13");
  EXPECT_EQ(printer_.printed(), (std::vector<std::string>{"S"}));
  // A card sign-in prints nothing; without the setting nothing is printed.
  manager_->OperatePatient(held("K", 4, 2, ""), 24, 2, 1);
  // Switched off after the card sign-in, so that K is tested with printing on and N with it off.
  // The printed list is cumulative and must still hold just S.
  ASSERT_EQ(CSysCfg::SetPrintOnSign(0), 0);
  manager_->OperatePatient(held("N", 4, 2, ""), 23, 2, 1);
  EXPECT_EQ(printer_.printed(), (std::vector<std::string>{"S"}));
}

TEST_F(PatientOperations, NewPatientEntersTheListOfItsStateWithATicket) {
  // Built by hand instead of with held(), because the operation itself has to put the patient in a
  // list.
  auto p = std::make_shared<CPatient>();
  p->SetSn("NEW");
  p->SetDispensary("西药房");
  p->SetRegisterTimeNow();
  p->SetWindow(0);
  EXPECT_EQ(manager_->OperatePatient(p, 20, 0, 1), 1);
  EXPECT_EQ(view_.codes(), (Codes{k504, k502, k501}));
  EXPECT_EQ(lists_of("NEW"), std::vector<int>{0});
  EXPECT_STREQ(p->ticket_number(), "1");
  EXPECT_EQ(row("NEW"), "0,0,1");
  // A typed-in patient with a window gets no first-window message.
  auto q = std::make_shared<CPatient>();
  q->SetSn("NEW2");
  q->SetDispensary("西药房");
  view_.clear();
  // The target is 6, yet k508 is absent, unlike the first-window case of code 4. The ticket is 2
  // because NEW took 1.
  manager_->OperatePatient(q, 20, 6, 1);
  EXPECT_EQ(view_.codes(), (Codes{k504, k502, k501}));
  EXPECT_EQ(row("NEW2"), "0,6,2");
}

TEST_F(PatientOperations, NoticeCarriesTheOperationAndThePatientAfterTheChange) {
  auto p = held("N1", 0, 0);
  // Window and state both go from 0 to 3, so the notice must take its old values before the change
  // and its new ones after it. The last argument comes back as the notice's flag.
  manager_->OperatePatient(p, 4, 3, 0);
  // A local copy, so the references bound below stay valid while further operations add notices.
  auto infos = fan_.infos();
  ASSERT_EQ(infos.size(), 1u);
  const auto& [n, announce] = infos[0];
  EXPECT_EQ(announce, 0);
  EXPECT_EQ(n.group, 1);
  EXPECT_EQ(n.op, 4);
  EXPECT_STREQ(n.sn, "N1");
  EXPECT_EQ(n.old_window, 0);
  EXPECT_EQ(n.new_window, 3);
  EXPECT_EQ(n.old_state, 0);
  EXPECT_EQ(n.new_state, 3);
  EXPECT_STREQ(n.ticket_number, "5");
  EXPECT_STREQ(n.code, "C1");
  EXPECT_STREQ(n.name, "张三");
  EXPECT_STREQ(n.dispensary_name, "西药房");
  EXPECT_STREQ(n.state_time, "");  // a passed patient's time is its call time
  EXPECT_EQ(n.id, 7);
  EXPECT_STREQ(n.state_text, "已过号");
  // The wording follows the use mode.
  ASSERT_EQ(CSysCfg::SetUseMode(1), 0);
  // For a finished patient the state time is the end time, which this operation has just set to
  // kNow.
  manager_->OperatePatient(held("N2", 1, 2), 19, 2, 1);
  EXPECT_STREQ(fan_.infos().back().notice.state_text, "已受理");
  EXPECT_STREQ(fan_.infos().back().notice.state_time, kNow);
  EXPECT_EQ(fan_.infos().back().flag, 1);
}

TEST_F(PatientOperations, RecordWithoutSerialIsNeitherListedNorSaved) {
  auto p = std::make_shared<CPatient>();
  p->SetDispensary("西药房");
  // With no SN there is no key to list or save under, so the state messages k502 and k501 are left
  // out as well.
  manager_->OperatePatient(p, 19, 2, 1);
  EXPECT_EQ(view_.codes(), (Codes{k504, k508}));  // it still got its first window
  EXPECT_EQ(value("select count(*) from zvqy_patient"), "0");
  EXPECT_EQ(manager_->GetPatients(2).size(), 0u);
  EXPECT_EQ(p->pending_window, -1);
  // A null patient is refused with 0, where an applied operation returns 1.
  EXPECT_EQ(manager_->OperatePatient(nullptr, 19, 2, 1), 0);
}

TEST_F(PatientOperations, WithoutFanOutReporterOrPrinterTheOperationStillApplies) {
  manager_->SetFanOut(nullptr);
  manager_->SetStateReporter(nullptr);
  manager_->SetTicketPrinter(nullptr);
  // Printing is on and code 23 is used below, so the sign-in reaches the printing step with no
  // printer set.
  ASSERT_EQ(CSysCfg::SetPrintOnSign(1), 0);
  set_server_ip(kServerIp);
  manager_->SetHisIpSource([] { return std::string(kServerIp); });
  auto p = held("Q", 4, 2);
  manager_->OperatePatient(p, 23, 2, 1);
  EXPECT_EQ(lists_of("Q"), std::vector<int>{0});
  EXPECT_EQ(row("Q"), "0,2,5");
  // The recorders still exist in the fixture but are detached from the manager, so anything in
  // them would mean an old pointer was used.
  EXPECT_TRUE(fan_.infos().empty());
  EXPECT_TRUE(reporter_.tasks().empty());
  EXPECT_TRUE(printer_.printed().empty());
}

}  // namespace
}  // namespace rx::test
