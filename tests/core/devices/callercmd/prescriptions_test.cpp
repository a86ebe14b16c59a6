// Other caller types: a command names one or more prescriptions (SNs joined
// by ","). Every SN must be known; each free prescription is taken, and one
// patient with several prescriptions is announced once.
#include <gtest/gtest.h>

#include "SysCfg.h"
#include "cmd_fixture.h"

namespace rx::test {
namespace {

using Prescriptions = CallerCmdTest;

// Keeps only the call notices the fan-out recorded, in their recorded order, each as its SN with
// the flag it was sent with.
std::vector<std::pair<std::string, int>> announced(const RecordingFanOut& fan) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& s : fan.infos())
    if (s.notice.op == PATIENT_OP_CALL) out.emplace_back(s.notice.sn, s.flag);
  return out;
}

// A and B share code and dispensary, so only A carries flag 1 and B follows with 0. C has the same
// code but another dispensary, and gets a flag 1 of its own.
TEST_F(Prescriptions, OnePatientsPrescriptionsAreCalledTogetherAndAnnouncedOnce) {
  auto a = held("A", PATIENT_WAITING, 0, "C1", "西药房");
  auto b = held("B", PATIENT_WAITING, 0, "C1", "西药房");
  auto c = held("C", PATIENT_WAITING, 0, "C1", "中药房");  // another dispensary: its own call
  Deliver(*handset_, Cmd(CmdFields(2, "A,B,C", 3, 1)));
  ASSERT_TRUE(handset_->wait_count("PD_CallerCMDOK", 3));
  auto answers = handset_->received("PD_CallerCMDOK");
  // The answers tell the spacing of the group's calls: 8 for the first, 8 + 8 = 16 for the second.
  EXPECT_EQ(answers[0].int_value("IntervalTime"), 8);
  EXPECT_EQ(answers[1].int_value("IntervalTime"), 16);
  for (const auto& m : answers) EXPECT_EQ(m.int_value("ReturnCode"), 0);
  EventThreadPass();
  // One pass may not apply all the queued calls, since calls of a group are spaced. Each round
  // moves the injected clock on by 8 s, so no real time is spent waiting.
  for (int i = 0; i < 3; ++i) {
    clock_->advance(std::chrono::seconds(8));
    EventThreadPass();
  }
  EXPECT_EQ(state_of(a), PATIENT_CALLED);
  EXPECT_EQ(state_of(b), PATIENT_CALLED);
  EXPECT_EQ(state_of(c), PATIENT_CALLED);
  using Calls = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(announced(fan_), (Calls{{"A", 1}, {"B", 0}, {"C", 1}}));
}

// A is free and named first, yet the unknown SN after it refuses the whole command: A's pending
// window stays -1 and no call is counted for the group. An empty list gets the same code 2.
TEST_F(Prescriptions, AnyUnknownPrescriptionAnswersNoPatientAndChangesNothing) {
  auto a = held("A", PATIENT_WAITING, 0);
  auto ok = Command(3, "A,NOSUCH", 3, 1);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->int_value("ReturnCode"), 2);
  EXPECT_EQ(a->pending_window, -1);
  EXPECT_EQ(GroupCallCount(1), 0);
  EXPECT_EQ(Command(3, "", 3, 1)->int_value("ReturnCode"), 2);
  ASSERT_TRUE(Settle(*handset_));
  EXPECT_EQ(handset_->count("PD_CallerCMDOK"), 2u);  // one answer each
}

// A and B belong to windows 4 and 5, so window 3 can't take them. Both together give a single
// answer 1, then C gives 0: two answers for three SNs. Settling before the count lets a surplus
// answer show up.
TEST_F(Prescriptions, BusyPrescriptionsAreToldOnceAndTheFreeOnesTaken) {
  auto a = held("A", PATIENT_WAITING, 4);  // another window's
  auto b = held("B", PATIENT_WAITING, 5);
  auto c = held("C", PATIENT_WAITING, 0);
  Deliver(*handset_, Cmd(CmdFields(2, "A,B,C", 3, 1)));
  ASSERT_TRUE(handset_->wait_count("PD_CallerCMDOK", 2));
  ASSERT_TRUE(Settle(*handset_));
  auto answers = handset_->received("PD_CallerCMDOK");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].int_value("ReturnCode"), 1);
  EXPECT_EQ(answers[1].int_value("ReturnCode"), 0);
  EventThreadPass();
  EXPECT_EQ(state_of(c), PATIENT_CALLED);
  EXPECT_EQ(state_of(a), PATIENT_WAITING);
  EXPECT_EQ(state_of(b), PATIENT_WAITING);
}

// No event thread pass is run here: these operations have changed the state by the time they are
// answered, unlike a call, which waits for a pass.
TEST_F(Prescriptions, CommandValuesNameTheirOperations) {
  const struct {
    int cmd;
    const char* sn;
    int state;  // after the command
  } ops[] = {{6, "P", PATIENT_PASSED}, {4, "Q", PATIENT_PASSED}, {19, "R", PATIENT_DONE}};
  std::vector<CPatientPtr> called;
  for (const auto& o : ops) called.push_back(held(o.sn, PATIENT_CALLED, 3));
  for (const auto& o : ops)
    ASSERT_EQ(Command(o.cmd, o.sn, 3, 1)->int_value("ReturnCode"), 0) << o.cmd;
  for (size_t i = 0; i < std::size(ops); ++i)
    EXPECT_EQ(state_of(called[i]), ops[i].state) << ops[i].cmd;
}

// The first command finishes L before its answer, while W becomes called only in the pass. By the
// second command nobody is left waiting, hence code 2.
TEST_F(Prescriptions, NextFinishesTheLastCalledAndCallsTheNextWaiting) {
  auto last = held("L", PATIENT_CALLED, 3);
  auto next = held("W", PATIENT_WAITING, 3);
  ASSERT_EQ(Command(0, "", 3, 3)->int_value("ReturnCode"), 0);
  EXPECT_EQ(state_of(last), PATIENT_DONE);
  EventThreadPass();
  EXPECT_EQ(state_of(next), PATIENT_CALLED);
  EXPECT_EQ(Command(0, "", 3, 3)->int_value("ReturnCode"), 2);
}

// O is passed because it was called at window 3 under another code. E stays called as it belongs
// to window 4, and A because it shares code C1 with the prescription B being called.
TEST_F(Prescriptions, PrePassPassesThePatientsCalledHereBeforeButNotThisPatientsOwn) {
  ASSERT_EQ(CSysCfg::SetPrePass(1), 0);
  auto before = held("O", PATIENT_CALLED, 3, "C9");
  auto elsewhere = held("E", PATIENT_CALLED, 4, "C8");
  // One prescription of this patient is called already (its call applied
  // while the handset was sending the rest).
  auto first = held("A", PATIENT_CALLED, 3, "C1");
  auto second = held("B", PATIENT_WAITING, 0, "C1");
  Deliver(*handset_, Cmd(CmdFields(2, "A,B", 3, 1)));
  ASSERT_TRUE(handset_->wait_count("PD_CallerCMDOK", 2));
  EXPECT_EQ(state_of(before), PATIENT_PASSED);
  EXPECT_EQ(state_of(elsewhere), PATIENT_CALLED);
  EventThreadPass();
  clock_->advance(std::chrono::seconds(8));
  EventThreadPass();
  EXPECT_EQ(state_of(first), PATIENT_CALLED);
  EXPECT_EQ(state_of(second), PATIENT_CALLED);
}

TEST_F(Prescriptions, WithoutPrePassEarlierCallsStayCalled) {
  auto before = held("O", PATIENT_CALLED, 3, "C9");
  held("A", PATIENT_WAITING, 0);
  ASSERT_EQ(Command(3, "A", 3, 1)->int_value("ReturnCode"), 0);
  EventThreadPass();
  EXPECT_EQ(state_of(before), PATIENT_CALLED);
}

// The order of these two matters: held gives each patient a later call time, 08:01:30 for O1 and
// 08:02:30 for O2. So O2 is the last called and is finished, and the pre-pass is left with O1.
TEST_F(Prescriptions, PrePassAlsoFollowsNext) {
  ASSERT_EQ(CSysCfg::SetPrePass(1), 0);
  auto older = held("O1", PATIENT_CALLED, 3, "C8");
  auto last = held("O2", PATIENT_CALLED, 3, "C9");
  auto next = held("W", PATIENT_WAITING, 0);
  ASSERT_EQ(Command(0, "", 3, 1)->int_value("ReturnCode"), 0);
  EXPECT_EQ(state_of(last), PATIENT_DONE);
  EXPECT_EQ(state_of(older), PATIENT_PASSED);
  EventThreadPass();
  EXPECT_EQ(state_of(next), PATIENT_CALLED);
}

}  // namespace
}  // namespace rx::test
