// The handset messages the host sends on its own: the patient after an
// operation, the waiting count, the dispensary list, and what follows a
// doctor's login. Texts as the handsets read them.
#include <gtest/gtest.h>

#include "cmd_fixture.h"
#include "platform/format.h"

namespace rx::test {
namespace {

// Tests start the host's work either by calling a sender directly or by delivering a login, then
// read what arrives at a simulated handset. Two doctors with separate accounts are saved up front,
// so that two handsets can be logged in at the same time.
class HandsetPushes : public CallerCmdTest {
 protected:
  void SetUp() override {
    CallerCmdTest::SetUp();
    // A fatal assertion in the base SetUp leaves just that function, so without this check the
    // doctors would be saved into a half-built fixture.
    if (HasFatalFailure()) return;
    ASSERT_EQ(data_->SaveDoctor("D1", "zhang", "张医生", "pw1"), 1);
    ASSERT_EQ(data_->SaveDoctor("D2", "li", "李医生", "pw2"), 1);
  }

  // Logs a doctor in at a handset and waits for the answer.
  void LogIn(DeviceSim& dev, const char* sn, const char* user, const char* password, int window,
             int caller_type) {
    // The Ip comes from the sending device, so a second handset logs in under its own address.
    // `window` goes out as DeviceNum, and `caller_type` decides what follows: 3 brings a waiting
    // count, 2 the dispensary list and the patient pages.
    Deliver(dev, make_message("PD_Login",
                              {{"LoginCode", user},
                               {"PassWord", password},
                               {"CallerType", std::to_string(caller_type)},
                               {"Ip", dev.ip()},
                               {"GroupNum", "1"},
                               {"MstNum", "1"},
                               {"DeviceNum", std::to_string(window)},
                               {"SN", sn}},
                              LineForm::Blank));
    // A failed assertion here ends the helper and not the calling test, which then fails at its
    // own wait for the message after the login.
    ASSERT_TRUE(dev.wait_for("PD_LoginOK"));
  }
};

// The `key` of the first `action` the device gets; nothing when none comes.
std::optional<std::string> ValueOf(DeviceSim& d, std::string_view action, std::string_view key) {
  // An absent message and a message without the key give the same nullopt, and comparing that with
  // an expected text fails in both cases.
  auto m = d.wait_for(action);
  return m ? m->value(key) : std::nullopt;
}

TEST_F(HandsetPushes, PatientAfterAnOperationIsAcknowledgedByTheHandset) {
  PatientNotice n;
  // The op comes out as CmdValue, new_window as DeviceNum and new_state as the last part of
  // CurrentPatient.
  n.op = 3;
  n.new_window = 3;
  n.new_state = 1;
  std::strcpy(n.sn, "2603030905001");
  std::strcpy(n.ticket_number, "12");
  std::strcpy(n.code, "C7");
  std::strcpy(n.name, "王五");
  std::strcpy(n.state_time, "2026-03-03 09:05:07");
  std::strcpy(n.dispensary_name, "西药房");
  // The sequence is advanced before it is used: set to 40, it gives this message Id 41.
  zv_action_set_sequence(40);
  ASSERT_EQ(zv_action_Send_PD_SendPatient(handset_->ip().c_str(), n, 4), 1);
  // The message is counted for resending before the handset has seen it, and stays counted until
  // the handset acknowledges it.
  ASSERT_EQ(ResendCount(), 1u);
  EventThreadPass();
  auto m = handset_->wait_for("PD_SendPatient");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text,
            "Action: PD_SendPatient\r\nCmdValue: 3\r\nDeviceNum: 3\r\n"
            "CurrentPatient: 2603030905001,12,C7,王五,2026-03-03 09:05:07,西药房,1\r\n"
            "WaitCount: 4\r\nId: 41\r\n");
  // The acknowledgement comes back on its own time, so the empty resend list is polled for and not
  // checked at once.
  EXPECT_TRUE(wait_until([] { return ResendCount() == 0; }));
  EXPECT_TRUE(Logged("dbg_log Send To Caller: 41    "));
}

TEST_F(HandsetPushes, PatientTextsStayWithinTheirLine) {
  PatientNotice n;
  std::strcpy(n.sn, "S1");
  // Sent as it is, this name would end its line and add a second Id line to the message. Carriage
  // return and line feed each become one blank, hence the two blanks in the expected text.
  std::strcpy(n.name, "Li\r\nId: 1");
  ASSERT_EQ(zv_action_Send_PD_SendPatient(handset_->ip().c_str(), n, 0), 1);
  // This sender gets a Msg that is already put together, so its commas must survive and just the
  // line feed turns into a blank.
  ASSERT_EQ(zv_action_Send_PD_PatientUpdate(handset_->ip().c_str(), 0, 1, 2, "S1,1,C,A\nB,t,d,0"),
            1);
  EventThreadPass();
  auto patient = handset_->wait_for("PD_SendPatient");
  ASSERT_TRUE(patient);
  // Unset texts stay as empty places between the commas, which keeps the later parts at their
  // positions.
  EXPECT_EQ(patient->value("CurrentPatient"), "S1,,,Li  Id: 1,,,0");
  EXPECT_EQ(ValueOf(*handset_, "PD_PatientUpdate", "Msg"), "S1,1,C,A B,t,d,0");
}

// The handsets split their lists at "," ";" and "|" with no escape: those
// inside a patient's texts become blanks, and a double-byte character
// whose second byte is "|" stays whole.
TEST_F(HandsetPushes, ListSeparatorsInPatientTextsBecomeBlanks) {
  // 0x7C is also the code of "|". Replacing byte by byte would blank the second half of this
  // character and leave 0x81 standing alone.
  const std::string gbk_bar = "\x81\x7C";  // a GBK character ending in 0x7C
  PatientNotice n;
  std::strcpy(n.sn, "S1");
  std::strcpy(n.ticket_number, "1,2");
  std::strcpy(n.name, ("A,B;C|D" + gbk_bar).c_str());
  std::strcpy(n.dispensary_name, "X;Y");
  ASSERT_EQ(zv_action_Send_PD_SendPatient(handset_->ip().c_str(), n, 0), 1);
  EventThreadPass();
  EXPECT_EQ(ValueOf(*handset_, "PD_SendPatient", "CurrentPatient"),
            "S1,1 2,,A B C D" + gbk_bar + ",,X Y,0");

  // The same rule is checked on the other route, where the Msg is built from a held patient and
  // not from a notice. Code, ticket and name each carry one separator, and each comes out as one
  // blank.
  auto p = held("S2", PATIENT_WAITING, 0, "C|1", "西药房", "7;8");
  p->SetName("Li,Si");
  CTriageCaller c;
  c.window = 3;
  c.SetIP(handset_->ip());
  patients_->OnSend_PD_PatientUpdate(c);
  EXPECT_EQ(ValueOf(*handset_, "PD_PatientUpdate", "Msg"),
            "S2,7 8,C 1,Li Si,2026-03-03 08:01:00,西药房,0");
}

TEST_F(HandsetPushes, WaitCountAndDispensaryTextsTakeAFreshMsgId) {
  // Starting from 7, the waiting count takes 8 and the dispensary list 9. The command answer sent
  // after them has no MsgId line at all.
  zv_action_set_sequence(7);
  ASSERT_EQ(zv_action_Send_PD_SendWaitCount(handset_->ip().c_str(), 3, 5), 1);
  ASSERT_EQ(zv_action_Send_PD_DispensaryUpdate(handset_->ip().c_str(), "西药房,1;中药房,2"), 1);
  // The arguments after the address appear in the answer as CmdValue 0, CallerPatientNum S1,
  // IntervalTime 16 and ReturnCode 0.
  ASSERT_EQ(zv_action_Send_PD_CallerCMDOK(handset_->ip().c_str(), 0, "S1", 16, 0), 1);
  auto wait = handset_->wait_for("PD_SendWaitCount");
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->text, "Action: PD_SendWaitCount\r\nDeviceNum: 3\r\nWaitCount: 5\r\nMsgId: 8\r\n");
  auto list = handset_->wait_for("PD_DispensaryUpdate");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->text,
            "Action: PD_DispensaryUpdate\r\nDispensary: 西药房,1;中药房,2\r\nMsgId: 9\r\n");
  auto ok = handset_->wait_for("PD_CallerCMDOK");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->text,
            "Action: PD_CallerCMDOK\r\nCmdValue: 0\r\nCallerPatientNum: S1\r\nIntervalTime: "
            "16\r\nReturnCode: 0\r\n");
  EXPECT_TRUE(Logged("dbg_log : Action: PD_CallerCMDOK"));
  EXPECT_EQ(ResendCount(), 0u);  // sent once, not acknowledged
}

TEST_F(HandsetPushes, PatientPagesAreSentTenToAPage) {
  // 23 patients make pages of 10, 10 and 3.
  for (int i = 0; i < 23; ++i) held(rx::format("S%02d", i).c_str(), PATIENT_WAITING, 0);
  CTriageCaller c;
  c.window = 3;
  c.SetIP(handset_->ip());
  patients_->OnSend_PD_PatientUpdate(c);
  // The pages are indexed below, so the three of them must have arrived first.
  ASSERT_TRUE(handset_->wait_count("PD_PatientUpdate", 3));
  auto pages = handset_->received("PD_PatientUpdate");
  // Num reads page/pages/update. Cutting the four characters of "0/3/" leaves the update part,
  // which the loop expects to be the same on each page.
  std::string update = pages[0].value("Num").value_or("").substr(4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pages[i].value("Num"), rx::format("%d/3/%s", i, update.c_str()));
    std::string msg = pages[i].value("Msg").value_or("");
    // Semicolons stand between patients and not after the last, so ten patients have 9 and three
    // have 2.
    EXPECT_EQ(std::count(msg.begin(), msg.end(), ';'), i < 2 ? 9 : 2);
  }
  // The pages share their update part, yet the first two carry different MsgIds.
  EXPECT_NE(pages[0].value("MsgId"), pages[1].value("MsgId"));
}

TEST_F(HandsetPushes, LoginOfAWindowHandsetIsFollowedByItsWaitingCount) {
  held("W1", PATIENT_WAITING, 3);
  held("W2", PATIENT_WAITING, 3);
  // A patient without a window is left out of a window's count: W1 and W2 give 2, not 3.
  held("W0", PATIENT_WAITING, 0);
  LogIn(*handset_, "SN1", "zhang", "pw1", 3, 3);
  auto wait = handset_->wait_for("PD_SendWaitCount");
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->int_value("DeviceNum"), 3);
  EXPECT_EQ(wait->int_value("WaitCount"), 2);
  EXPECT_TRUE(GotNo(*handset_, "PD_DispensaryUpdate"));
  EXPECT_EQ(handset_->count("PD_PatientUpdate"), 0u);
}

TEST_F(HandsetPushes, LoginOfADoctorsHandsetIsFollowedByTheDispensariesAndItsPatients) {
  // W1 has no window, and the doctor's handset at window 3 is still sent it.
  held("W1", PATIENT_WAITING, 0, "C1", "西药房", "7");
  LogIn(*handset_, "SN1", "zhang", "pw1", 3, 2);
  EXPECT_EQ(ValueOf(*handset_, "PD_DispensaryUpdate", "Dispensary"), "西药房,1;中药房,2");
  // The parts are serial number, ticket, code, name, time, dispensary and state.
  EXPECT_EQ(ValueOf(*handset_, "PD_PatientUpdate", "Msg"), "W1,7,C1,张三,2026-03-03 08:01:00,西药房,0");
  EXPECT_EQ(handset_->count("PD_SendWaitCount"), 0u);
}

TEST_F(HandsetPushes, DispensaryChangeReachesOnlyHandsetsADoctorIsLoggedInAt) {
  DeviceSim other(DeviceKind::CallerHandset, ip(3));
  ASSERT_TRUE(other.ok());
  LogIn(*handset_, "SN1", "zhang", "pw1", 3, 2);
  LogIn(other, "SN2", "li", "pw2", 4, 2);
  // Waiting here uses up the lists sent after the logins, so the next wait on the first handset
  // gets the one caused by the change.
  ASSERT_TRUE(handset_->wait_for("PD_DispensaryUpdate"));
  ASSERT_TRUE(other.wait_for("PD_DispensaryUpdate"));
  // D2 leaves while the handset itself stays reachable, so its silence later on comes from the
  // logout and not from a lost device.
  Deliver(other, make_message("LoginCancel",
                              {{"MstNum", "1"},
                               {"GroupNum", "1"},
                               {"DeviceNum", "4"},
                               {"SN", "SN2"},
                               {"DoctorId", "D2"}},
                              LineForm::Blank));
  add_dispensary("草药房", 3);
  // Loading the dispensaries again is what sends the changed list; no handset asks for it.
  ASSERT_EQ(data_->LoadDispensaries(), 1);
  EXPECT_EQ(ValueOf(*handset_, "PD_DispensaryUpdate", "Dispensary"), "西药房,1;中药房,2;草药房,3");
  // Counting at once would also pass while a second list was still on its way, so the device is
  // settled first.
  ASSERT_TRUE(Settle(other));
  EXPECT_EQ(other.count("PD_DispensaryUpdate"), 1u);  // only the one after its login
}

TEST_F(HandsetPushes, MergedPatientsWindowTellsItsWindowHandsetTheWaitingCount) {
  LogIn(*handset_, "SN1", "zhang", "pw1", 3, 3);
  // This uses up the count sent after the login; otherwise the wait after the load would return
  // that one.
  ASSERT_TRUE(handset_->wait_for("PD_SendWaitCount"));
  // One new patient for the logged-in window and one for window 4, where no handset is logged in:
  // the count sent is 1, not 2.
  add_row({.sn = "M1", .register_time = "2026-03-03 09:00:00", .window = 3, .id = 31});
  add_row({.sn = "M2", .register_time = "2026-03-03 09:01:00", .window = 4, .id = 32});
  ASSERT_EQ(patients_->LoadPatientFromDB(0), 1);
  auto wait = handset_->wait_for("PD_SendWaitCount");
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->int_value("DeviceNum"), 3);
  EXPECT_EQ(wait->int_value("WaitCount"), 1);
  ASSERT_TRUE(Settle(*handset_));
  EXPECT_EQ(handset_->count("PD_SendWaitCount"), 2u);  // none for window 4
}

}  // namespace
}  // namespace rx::test

namespace rx::test {
namespace {

TEST_F(HandsetPushes, DispensaryListWaitsForTheIntercomLibrary) {
  // With the host gone the sender returns 0 instead of 1 and logs the reason.
  host_.reset();
  EXPECT_EQ(zv_action_Send_PD_DispensaryUpdate(handset_->ip().c_str(), "西药房,1"), 0);
  EXPECT_TRUE(Logged("the intercom library has not started"));
}

}  // namespace
}  // namespace rx::test
