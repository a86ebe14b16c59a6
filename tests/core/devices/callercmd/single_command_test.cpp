// Caller type 2: one patient per command. "Next" takes the first waiting
// patient without a window, else the window's own, after finishing the
// patient last called there; a given patient is called, passed or finished
// when it is free and at no other window.
#include <gtest/gtest.h>

#include "cmd_fixture.h"

namespace rx::test {
namespace {

using SingleCommand = CallerCmdTest;

// The window's own patient is added first, so the choice of B shows that having no window counts
// for more than the place in the list.
TEST_F(SingleCommand, NextTakesTheWaitingPatientWithoutAWindowBeforeTheWindowsOwn) {
  auto own = held("A", PATIENT_WAITING, 3);
  auto free = held("B", PATIENT_WAITING, 0);
  auto ok = Command(0, "");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->int_value("ReturnCode"), 0);
  // One call in the group makes 8; a command that calls nobody gives 0.
  EXPECT_EQ(ok->int_value("IntervalTime"), 8);
  EXPECT_EQ(free->pending_window, 3);  // under way until the event thread applies it
  EventThreadPass();
  EXPECT_EQ(state_of(free), PATIENT_CALLED);
  EXPECT_EQ(window_of(free), 3);
  EXPECT_EQ(state_of(own), PATIENT_WAITING);
  // Nobody had been called at the window before, so the call is not preceded by a notice of a
  // finished patient.
  ASSERT_EQ(fan_.infos().size(), 1u);
  EXPECT_EQ(fan_.infos()[0].notice.op, PATIENT_OP_CALL);
  EXPECT_EQ(fan_.infos()[0].flag, 1);
}

TEST_F(SingleCommand, NextTakesTheWindowsOwnPatientWhenNoneIsUnassigned) {
  // X stands first in the list but belongs to window 4, so "next" at window 3 must skip it.
  held("X", PATIENT_WAITING, 4);
  auto own = held("A", PATIENT_WAITING, 3);
  ASSERT_EQ(Command(0, "")->int_value("ReturnCode"), 0);
  EventThreadPass();
  EXPECT_EQ(state_of(own), PATIENT_CALLED);
}

TEST_F(SingleCommand, NextWithNobodyWaitingAnswersNoPatientAndFinishesNobody) {
  // A patient is finished just when there is a next one to call. With no candidate for window 3, L
  // stays called and the answer is code 2.
  auto called = held("L", PATIENT_CALLED, 3);
  held("X", PATIENT_WAITING, 4);  // another window's
  auto ok = Command(0, "");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->int_value("ReturnCode"), 2);
  EXPECT_EQ(ok->int_value("IntervalTime"), 0);
  EXPECT_EQ(state_of(called), PATIENT_CALLED);
  EXPECT_TRUE(fan_.infos().empty());
}

TEST_F(SingleCommand, NextFinishesThePatientCalledLastAtTheWindowFirst) {
  // Two patients are called at window 3, and one "next" finishes the later one, L2, alone.
  auto earlier = held("L1", PATIENT_CALLED, 3);
  auto last = held("L2", PATIENT_CALLED, 3);
  auto elsewhere = held("L3", PATIENT_CALLED, 4);
  auto next = held("W", PATIENT_WAITING, 0);
  ASSERT_EQ(Command(0, "")->int_value("ReturnCode"), 0);
  // Done at once; the call waits for the event thread.
  EXPECT_EQ(state_of(last), PATIENT_DONE);
  EXPECT_EQ(state_of(earlier), PATIENT_CALLED);
  EXPECT_EQ(state_of(elsewhere), PATIENT_CALLED);
  EXPECT_EQ(state_of(next), PATIENT_WAITING);
  EventThreadPass();
  EXPECT_EQ(state_of(next), PATIENT_CALLED);
  // The order matters to whoever receives the notices: L2 is reported done before W is reported
  // called.
  auto sent = fan_.infos();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_STREQ(sent[0].notice.sn, "L2");
  EXPECT_EQ(sent[0].notice.op, PATIENT_OP_DONE);
  EXPECT_STREQ(sent[1].notice.sn, "W");
  EXPECT_EQ(sent[1].notice.op, PATIENT_OP_CALL);
}

// A given patient: the command, where it is, and what the handset hears.
struct GivenCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  int cmd;
  int state;        // the patient's state before
  int window;       // its window before
  int answer;       // ReturnCode
  int state_after;  // after the event thread's pass
};

// Runs one command against one patient for each case; the command comes from window 3, so a case's
// window of 4 or 5 means another window.
class GivenPatient : public CallerCmdTest, public ::testing::WithParamInterface<GivenCase> {};

TEST_P(GivenPatient, IsTakenOnlyWhenFreeAndAtNoOtherWindow) {
  const GivenCase& c = GetParam();
  auto p = held("P", c.state, c.window);
  auto ok = Command(c.cmd, "P");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->int_value("ReturnCode"), c.answer);
  EXPECT_EQ(ok->int_value("CmdValue"), c.cmd);
  EXPECT_EQ(ok->value("CallerPatientNum"), "P");
  // An accepted command answers 8 even when it passes or finishes the patient; a refused one
  // answers 0.
  EXPECT_EQ(ok->int_value("IntervalTime"), c.answer == 0 ? 8 : 0);
  EventThreadPass();
  EXPECT_EQ(state_of(p), c.state_after);
  // A refusal must leave no trace beyond its answer.
  if (c.answer != 0) {
    EXPECT_TRUE(fan_.infos().empty());
  }
}

// Codes 2 and 3 both call, 4 and 6 both pass, and 19 finishes. The recall case leaves the state as
// it was, so its answer of 0 is what shows that it was taken.
INSTANTIATE_TEST_SUITE_P(
    Commands, GivenPatient,
    ::testing::Values(GivenCase{"CallOfAWaitingPatient", 2, PATIENT_WAITING, 0, 0, PATIENT_CALLED},
                      GivenCase{"RecallAtTheSameWindow", 2, PATIENT_CALLED, 3, 0, PATIENT_CALLED},
                      GivenCase{"CallCode3", 3, PATIENT_WAITING, 3, 0, PATIENT_CALLED},
                      GivenCase{"PassBySix", 6, PATIENT_CALLED, 3, 0, PATIENT_PASSED},
                      GivenCase{"PassByFour", 4, PATIENT_CALLED, 3, 0, PATIENT_PASSED},
                      GivenCase{"Done", 19, PATIENT_CALLED, 3, 0, PATIENT_DONE},
                      GivenCase{"AtAnotherWindow", 2, PATIENT_WAITING, 4, 1, PATIENT_WAITING},
                      GivenCase{"CalledElsewhere", 19, PATIENT_CALLED, 5, 1, PATIENT_CALLED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleCommand, UnknownPatientAnswersNoPatient) {
  // Somebody is waiting, so code 2 is due to the unknown serial number and not to an empty list.
  held("P", PATIENT_WAITING, 0);
  auto ok = Command(2, "NOSUCH");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->int_value("ReturnCode"), 2);
  EXPECT_EQ(ok->int_value("IntervalTime"), 0);
}

TEST_F(SingleCommand, PatientUnderWayAnswersBusyUntilItsCallIsApplied) {
  auto p = held("P", PATIENT_WAITING, 0);
  ASSERT_EQ(Command(2, "P")->int_value("ReturnCode"), 0);
  // A second handset's command before the call was applied.
  EXPECT_EQ(Command(2, "P", 3)->int_value("ReturnCode"), 1);
  EXPECT_EQ(GroupCallCount(1), 1);
  // The pending call already counts as called at window 3, although the patient's state has not
  // changed yet.
  EXPECT_EQ(patients_->GetCalledCount(3), 1);
  EventThreadPass();
  EXPECT_EQ(state_of(p), PATIENT_CALLED);
  EXPECT_EQ(Command(2, "P", 3)->int_value("ReturnCode"), 0);  // a recall
}

TEST_F(SingleCommand, IntervalCountsTheCallsQueuedInTheGroup) {
  held("A", PATIENT_WAITING, 1);
  held("B", PATIENT_WAITING, 2);
  // Queues one call for window 1 and one for window 2, both in group 1, with no event thread pass
  // to work them off.
  patients_->OperatePatient(patients_->FindPatientBySn("A", 5), 3, 1, 1);
  patients_->OperatePatient(patients_->FindPatientBySn("B", 5), 3, 2, 1);
  held("C", PATIENT_WAITING, 0);
  // C's call is the third in the group, and 3 times 8 gives 24.
  EXPECT_EQ(Command(2, "C")->int_value("IntervalTime"), 24);
}

TEST_F(SingleCommand, CallIsMadeInTheHandsetsGroupOrThePatientsOwnWhenTheHandsetSendsNone) {
  held("A", PATIENT_WAITING, 0);  // 西药房, group 1
  // A's own group is 1 but the handset names group 2, and the handset's choice wins.
  ASSERT_EQ(Command(2, "A", 3, 2, 2)->int_value("ReturnCode"), 0);
  EXPECT_EQ(GroupCallCount(2), 1);
  EventThreadPass();
  // at() throws when no notice was sent, so the test fails instead of reading past the end.
  EXPECT_EQ(fan_.infos().at(0).notice.group, 2);

  held("B", PATIENT_WAITING, 0);
  // With no group from the handset, the call falls back to group 1, that of B's dispensary.
  ASSERT_EQ(Command(2, "B", 3, 2, 0)->int_value("ReturnCode"), 0);  // GroupNum 0: none
  EXPECT_EQ(GroupCallCount(1), 1);
  // The clock moves on by the 8 seconds of one call before B's call is applied.
  clock_->advance(std::chrono::seconds(8));
  EventThreadPass();
  EXPECT_EQ(fan_.infos().at(1).notice.group, 1);
}

TEST_F(SingleCommand, CommandIsDroppedUnansweredWhenAKeyIsMissingOrItsIpIsNotTheSenders) {
  auto p = held("P", PATIENT_WAITING, 0);
  // One key is left out at a time while the others stay valid. GroupNum is not among them, since a
  // command without it is taken.
  for (const char* key : {"CallerType", "DeviceNum", "Ip", "CmdValue", "Id"}) {
    Fields f = CmdFields(2, "P");
    std::erase_if(f, [&](const auto& kv) { return kv.first == key; });
    Deliver(*handset_, Cmd(f));
  }
  Fields other = CmdFields(2, "P");
  for (auto& kv : other)
    if (kv.first == "Ip") kv.second = ip(9);
  Deliver(*handset_, Cmd(other));
  EXPECT_TRUE(GotNo(*handset_, "PD_CallerCMDOK"));
  // Checked without an event thread pass: a command that was taken would show at once as a pending
  // window and a queued call.
  EXPECT_EQ(p->pending_window, -1);
  EXPECT_EQ(GroupCallCount(1), 0);
  EXPECT_TRUE(Logged("not from its Ip"));
}

TEST_F(SingleCommand, MissingGroupStillTakesTheCommand) {
  held("P", PATIENT_WAITING, 0);
  Fields f = CmdFields(2, "P");
  // Removes GroupNum, which stands first in CmdFields.
  f.erase(f.begin());
  Deliver(*handset_, Cmd(f));
  auto ok = handset_->wait_for("PD_CallerCMDOK");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->int_value("ReturnCode"), 0);
  // The call is queued in the patient's own group, as it is for GroupNum 0.
  EXPECT_EQ(GroupCallCount(1), 1);
}

}  // namespace
}  // namespace rx::test
