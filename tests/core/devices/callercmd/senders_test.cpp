// Who may command: handset commands and card sign-ins are taken only from
// devices the host knows; a handset's resent command runs once.
#include <gtest/gtest.h>

#include "cmd_fixture.h"

namespace rx::test {
namespace {

using Senders = CallerCmdTest;

// A "PD_CallerCMD" from the device's own address.
std::string CmdFrom(const DeviceSim& dev, int cmd, const std::string& sns, int group, int id) {
  // The Ip is the sender's own, so a refusal of such a command cannot come from an Ip that differs
  // from the sending address. The id matters too, as the host uses it to recognise a command sent
  // twice.
  return make_message("PD_CallerCMD",
                      {{"GroupNum", std::to_string(group)},
                       {"CallerType", "2"},
                       {"DeviceNum", "3"},
                       {"Ip", dev.ip()},
                       {"CmdValue", std::to_string(cmd)},
                       {"Id", std::to_string(id)},
                       {"CallerPatientNum", sns}},
                      LineForm::Blank);
}

TEST_F(Senders, CommandsFromAnAddressNoHandsetIsKnownAtChangeNothingAndAreNotAnswered) {
  auto waiting = held("W", PATIENT_WAITING, 0);
  auto given = held("G", PATIENT_WAITING, 0);
  DeviceSim stranger(DeviceKind::CallerHandset, ip(7));
  ASSERT_TRUE(stranger.ok());
  // Group 0 means that the handset names none and the patient's own group is used. Both forms are
  // tried, so the refusal does not hang on the group.
  for (int group : {0, 1}) {
    // The Ids 10, 11, 20, 21, 30 and 31 all differ, so none of these commands can be dropped as a
    // repeat of another.
    Deliver(stranger, CmdFrom(stranger, 0, "", group, 10 + group));    // next
    Deliver(stranger, CmdFrom(stranger, 2, "G", group, 20 + group));   // call a given one
    Deliver(stranger, CmdFrom(stranger, 19, "G", group, 30 + group));  // finish it
  }
  // An accepted call changes the patient's state in the event thread's pass. Without this pass the
  // checks below would hold even for a command that was taken.
  EventThreadPass();
  EXPECT_TRUE(GotNo(stranger, "PD_CallerCMDOK"));
  EXPECT_EQ(state_of(waiting), PATIENT_WAITING);
  EXPECT_EQ(state_of(given), PATIENT_WAITING);
  // -1 means that no window has a call under way for this patient.
  EXPECT_EQ(waiting->pending_window, -1);
  EXPECT_EQ(GroupCallCount(1), 0);
  EXPECT_TRUE(fan_.infos().empty());

  // The handset the address server listed is served as before.
  auto ok = Command(2, "G");
  // The same kind of command for the same patient now works, so the earlier silence was due to the
  // sender's address.
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->int_value("ReturnCode"), 0);
  EventThreadPass();
  EXPECT_EQ(state_of(given), PATIENT_CALLED);
}

TEST_F(Senders, AHandsetKnownElsewhereCannotCommandFromAnotherAddress) {
  auto given = held("G", PATIENT_WAITING, 0);
  DeviceSim stranger(DeviceKind::CallerHandset, ip(7));
  // Naming the known handset's Ip from another address.
  Fields f = CmdFields(2, "G");
  Deliver(stranger, Cmd(f));
  EXPECT_TRUE(GotNo(stranger, "PD_CallerCMDOK"));
  // The answer must not go to the named handset either, since it sent nothing.
  EXPECT_TRUE(GotNo(*handset_, "PD_CallerCMDOK"));
  EXPECT_EQ(state_of(given), PATIENT_WAITING);
}

TEST_F(Senders, ACommandResentWithTheSameIdGetsTheSameAnswerAndRunsOnce) {
  // The three patients make a second run visible: "next" finishes the last one called at the
  // window and calls a waiting one, so running it twice would finish A and call B.
  auto last = held("L", PATIENT_CALLED, 3);
  auto first = held("A", PATIENT_WAITING, 0);
  auto second = held("B", PATIENT_WAITING, 0);
  const std::string next = CmdFrom(*handset_, 0, "", 1, 77);
  Deliver(*handset_, next);
  auto ok = handset_->wait_for("PD_CallerCMDOK");
  ASSERT_TRUE(ok);
  // The first command is applied completely before it is repeated, so A is already the patient
  // called last at window 3.
  EventThreadPass();
  ASSERT_EQ(state_of(last), PATIENT_DONE);
  ASSERT_EQ(state_of(first), PATIENT_CALLED);
  // Kept to show that the repeat sends no further notices.
  const size_t notices = fan_.infos().size();

  // The handset missed the answer and sends the same command again.
  Deliver(*handset_, next);
  auto again = handset_->wait_for("PD_CallerCMDOK");
  ASSERT_TRUE(again);
  EventThreadPass();
  // The whole text is compared, so interval, patient and code are those of the first answer and
  // are not worked out again.
  EXPECT_EQ(again->text, ok->text);
  EXPECT_EQ(state_of(first), PATIENT_CALLED);  // not finished
  EXPECT_EQ(state_of(second), PATIENT_WAITING);  // not called
  EXPECT_EQ(fan_.infos().size(), notices);
  EXPECT_EQ(GroupCallCount(1), 0);

  // A new Id is a new command.
  ASSERT_TRUE(Answered(CmdFrom(*handset_, 0, "", 1, 78)));
  // A's call was made in the same group shortly before, so B's call needs the group's spacing to
  // pass before it is applied.
  PassAfterGroupSpacing();
  EXPECT_EQ(state_of(first), PATIENT_DONE);
  EXPECT_EQ(state_of(second), PATIENT_CALLED);
}

TEST_F(Senders, TheSameIdLongAfterIsANewCommand) {
  auto a = held("A", PATIENT_WAITING, 0);
  auto b = held("B", PATIENT_WAITING, 0);
  const std::string next = CmdFrom(*handset_, 0, "", 1, 5);
  ASSERT_TRUE(Applied(next));
  ASSERT_EQ(state_of(a), PATIENT_CALLED);
  // Moves the test's clock one second beyond the repeat time. The same text with the same Id then
  // runs as a new "next", finishing A and calling B.
  clock_->advance(std::chrono::milliseconds(CTriageCallerCommands::kCommandRepeatMs + 1000));
  ASSERT_TRUE(Applied(next));
  EXPECT_EQ(state_of(a), PATIENT_DONE);
  EXPECT_EQ(state_of(b), PATIENT_CALLED);
}

TEST_F(Senders, OnlyTheSameCommandCountsAsARepeat) {
  auto a = held("A", PATIENT_WAITING, 0);
  auto b = held("B", PATIENT_WAITING, 0);
  // This is answered but not yet applied, so A's call is still under way when the second command
  // with Id 90 arrives.
  ASSERT_TRUE(Answered(CmdFrom(*handset_, 2, "A", 1, 90)));
  // Same Id, another patient: a handset that began its ids anew.
  ASSERT_TRUE(Applied(CmdFrom(*handset_, 2, "B", 1, 90)));
  // Two calls now stand in one group, and the second needs the spacing to pass. If the Id alone
  // decided, B would still be waiting here.
  PassAfterGroupSpacing();
  EXPECT_EQ(state_of(a), PATIENT_CALLED);
  EXPECT_EQ(state_of(b), PATIENT_CALLED);
}

TEST_F(Senders, PatientRequestFromAnAddressNoHandsetIsKnownAtGetsNoAnswerAndNoPages) {
  held("W1", PATIENT_WAITING, 0);
  DeviceSim stranger(DeviceKind::CallerHandset, ip(7));
  ASSERT_TRUE(stranger.ok());
  // The address is filled in from the device passed in, so the stranger's request names its true
  // address and is refused for being unknown there.
  const auto request = [](const DeviceSim& dev) {
    return make_message("PD_PatientRequest",
                        {{"CallerType", "2"},
                         {"DeviceNum", "3"},
                         {"Ip", dev.ip()},
                         {"MsgId", "77"},
                         {"UncallCount", "1"},
                         {"CalledCount", "0"},
                         {"GroupNum", "1"}},
                        LineForm::Blank);
  };
  Deliver(stranger, request(stranger));
  EXPECT_TRUE(GotNo(stranger, "PD_PatientRequestOK"));
  EXPECT_TRUE(GotNo(stranger, "PD_PatientUpdate"));
  EXPECT_TRUE(Logged("PD_PatientRequest from " + ip(7) + " refused"));

  // The listed handset gets its answer and its pages.
  Deliver(*handset_, request(*handset_));
  ASSERT_TRUE(handset_->wait_for("PD_PatientRequestOK"));
  EXPECT_TRUE(handset_->wait_for("PD_PatientUpdate"));
}

TEST_F(Senders, CardSignInFromAnAddressNoDeviceIsKnownAtIsNotAnsweredAndSignsNobodyIn) {
  // Without an address server even a listed device gets no answer, which would hide the reason
  // tested here.
  set_server_ip(ip(9));
  auto n = held("N", PATIENT_NOT_SIGNED, 0, "C1");
  DeviceSim stranger(DeviceKind::Plain, ip(7));
  ASSERT_TRUE(stranger.ok());
  Deliver(stranger, make_message("ZV_AUTO_SIGN_IN", {{"CardNO", "C1"}, {"MsgId", "5"}}));
  EXPECT_TRUE(GotNo(stranger, "ZV_DISPENSARY_AUTO_SIGN_IN_OK"));
  EXPECT_EQ(state_of(n), PATIENT_NOT_SIGNED);
  EXPECT_TRUE(fan_.infos().empty());
  EXPECT_TRUE(Logged("ZV_AUTO_SIGN_IN from " + ip(7) + " refused"));

  // The listed device is answered and the card signs the patient in.
  Deliver(*handset_, make_message("ZV_AUTO_SIGN_IN", {{"CardNO", "C1"}, {"MsgId", "5"}}));
  auto reply = handset_->wait_for("ZV_DISPENSARY_AUTO_SIGN_IN_OK");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->int_value("BillCount"), 1);
  EXPECT_EQ(state_of(n), PATIENT_WAITING);
}

}  // namespace
}  // namespace rx::test
