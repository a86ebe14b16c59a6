// A patient operation applied for real reaches the devices over UDP.
#include "fanout_fixture.h"

namespace rx::test {
namespace {

using Kind = DeviceKind;

TEST_F(FanOutTest, ACallReachesTheGroupsHandsetsVoiceBoxScreensOfItsWindowAndCustomerScreens) {
  DeviceSim any_window(Kind::CallerHandset, ip(10)), at_window(Kind::CallerHandset, ip(11)),
      other_group_handset(Kind::CallerHandset, ip(12));
  DeviceSim box(Kind::VoiceBox, ip(20)), other_group_box(Kind::VoiceBox, ip(21));
  DeviceSim main_screen(Kind::LcdScreen, ip(30)), window2(Kind::LcdScreen, ip(31)),
      window3(Kind::LcdScreen, ip(32)), other_group_screen(Kind::LcdScreen, ip(33));
  DeviceSim customer(Kind::LcdScreen, ip(40), {6100});
  std::vector<DeviceSim*> all = {&any_window, &at_window, &other_group_handset, &box,
                                 &other_group_box, &main_screen, &window2, &window3,
                                 &other_group_screen, &customer};
  for (DeviceSim* s : all) ASSERT_TRUE(s->ok()) << s->ip();

  AddHandset(any_window, 1, 1, 1, 5);
  AddHandset(at_window, 2, 3, 1, 2);
  AddHandset(other_group_handset, 3, 1, 2, 2);
  AddBoxes({{&box, 1}, {&other_group_box, 2}});
  AddScreen(main_screen, 5, 0);
  AddScreen(window2, 6, 2);
  AddScreen(window3, 6, 3);
  AddScreen(other_group_screen, 5, 0, 2);
  MakeCustomerScreens({&customer}, 6100);
  AddPatient({"P1"});
  AddPatient({"P2", PATIENT_WAITING, 2, 1, "A013", "李四", 8});

  ASSERT_EQ(patients_->OperatePatient(patients_->FindPatientBySn("P1", 5), PATIENT_OP_CALL, 2, 1),
            1);

  // The voice box of the group: its LED lines, then the golden speech.
  auto spk = box.wait_for("Audio_spk");
  ASSERT_TRUE(spk);
  EXPECT_EQ(spk->value("Msg"), kGoldenSpeech);
  auto led = box.wait_for("Audio_led");
  ASSERT_TRUE(led);
  EXPECT_EQ(led->value("Lednum"), "2");
  EXPECT_EQ(led->value("Msg"), "A012号 令狐冲");
  EXPECT_EQ(led->value("MainMsg"), "请A012号令狐冲到2号窗口取药");
  std::vector<std::string> order;
  for (const SimMessage& m : box.received())
    if (m.action.rfind("Audio_", 0) == 0) order.push_back(m.action);
  EXPECT_EQ(order, (std::vector<std::string>{"Audio_reg_OK", "Audio_led", "Audio_spk"}));

  // The handsets of the group: one that takes every window, the window's own.
  for (DeviceSim* h : {&any_window, &at_window}) {
    auto sp = h->wait_for("PD_SendPatient");
    ASSERT_TRUE(sp) << h->ip();
    EXPECT_EQ(sp->value("CmdValue"), "3");
    EXPECT_EQ(sp->value("DeviceNum"), "2");
    EXPECT_EQ(sp->value("CurrentPatient"), "P1,A012,C1,令狐冲,2026-03-03 09:05:07,西药房,1");
    EXPECT_EQ(sp->value("WaitCount"), "1");  // P2 waits at window 2
    EXPECT_NE(sp->text.find("CmdValue: 3\r\n"), std::string::npos);
  }

  // The screens that show window 2.
  for (DeviceSim* s : {&main_screen, &window2}) {
    auto z = s->wait_for("ZVINFO");
    ASSERT_TRUE(z) << s->ip();
    EXPECT_EQ(z->value("ID"), "7");
    EXPECT_EQ(z->value("DataType"), "2");
    EXPECT_NE(z->text.find("1:A012\r\n2:令狐冲\r\n256:2\r\n"), std::string::npos) << z->text;
  }

  // The customer screen at its own port.
  auto c = customer.wait_for("ZVINFO");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->local_port, 6100);
  EXPECT_EQ(c->value("Template"), std::to_string(kCustomerScreenFields));
  EXPECT_NE(c->text.find("1:A012\r\n2:令狐冲\r\n128:西药房\r\n256:2\r\n512:请取药\r\n"),
            std::string::npos)
      << c->text;

  ASSERT_TRUE(Quiet(all));
  EXPECT_EQ(other_group_handset.count("PD_SendPatient"), 0u);
  EXPECT_EQ(other_group_box.count("Audio_spk") + other_group_box.count("Audio_led"), 0u);
  EXPECT_EQ(window3.count("ZVINFO"), 0u);
  EXPECT_EQ(other_group_screen.count("ZVINFO"), 0u);
  EXPECT_EQ(box.count("Audio_spk"), 1u);
  EXPECT_EQ(main_screen.count("ZVINFO"), 1u);
}

TEST_F(FanOutTest, FinishingACalledPatientErasesItFromTheMainAndCustomerScreensWithoutAnnouncing) {
  DeviceSim box(Kind::VoiceBox, ip(20)), main_screen(Kind::LcdScreen, ip(30));
  DeviceSim customer(Kind::LcdScreen, ip(40), {6100});
  AddBoxes({{&box, 1}});
  AddScreen(main_screen, 5, 0);
  MakeCustomerScreens({&customer}, 6100);
  CPatientPtr p = AddPatient({"P1", PATIENT_CALLED, 2});

  ASSERT_EQ(patients_->OperatePatient(p, PATIENT_OP_DONE, 2, 0), 1);

  for (DeviceSim* s : {&main_screen, &customer}) {
    auto e = s->wait_for("ZVINFO_ERASE");
    ASSERT_TRUE(e) << s->ip();
    EXPECT_EQ(e->value("ID"), "7");
  }
  ASSERT_TRUE(Quiet({&box, &main_screen, &customer}));
  EXPECT_EQ(box.count("Audio_spk"), 0u);
  EXPECT_EQ(main_screen.count("ZVINFO"), 0u);
  EXPECT_EQ(customer.count("ZVINFO"), 0u);
}

TEST_F(FanOutTest, AHandsetsPatientPagesGoOutAsPatientUpdates) {
  DeviceSim handset(Kind::CallerHandset, ip(10));
  AddPatient({"P1", PATIENT_WAITING, 2});
  AddPatient({"P2", PATIENT_CALLED, 0, 1, "A013", "李四", 8});
  CTriageCaller caller;
  caller.window = 2;
  caller.SetIP(handset.ip());

  patients_->OnSend_PD_PatientUpdate(caller);
  auto page = handset.wait_for("PD_PatientUpdate");
  ASSERT_TRUE(page);
  const std::string num = page->value("Num").value_or("");
  EXPECT_EQ(num.rfind("0/1/", 0), 0u) << num;
  EXPECT_EQ(page->value("Msg"),
            "P1,A012,C1,令狐冲,2026-03-03 09:05:07,西药房,0;"
            "P2,A013,C1,李四,2026-03-03 09:05:07,西药房,1");
  EXPECT_TRUE(page->value("MsgId").has_value());
  EXPECT_NE(page->text.find("\r\nMsg: "), std::string::npos);
}

TEST_F(FanOutTest, LineBreaksInAPatientsTextsStayInsideTheHandsetsLine) {
  DeviceSim handset(Kind::CallerHandset, ip(10));
  AddHandset(handset, 1, 1, 1, 5);
  PatientNotice n = Notice(3, 1, 0, 2, 0, 1);
  rx::gbk_copy(n.name, sizeof n.name, "王\r\nId: 1");
  ASSERT_EQ(devices_->OnSend_Caller_PatientInfo(n), 1);
  auto sp = handset.wait_for("PD_SendPatient");
  ASSERT_TRUE(sp);
  EXPECT_EQ(sp->value("CurrentPatient"), "P1,A012,C1,王  Id: 1,2026-03-03 09:05:07,西药房,1");
  EXPECT_EQ(sp->text.find("\r\nId: "), sp->text.rfind("\r\nId: "));
  ASSERT_TRUE(AllAcked());  // acknowledged by its own Id
}

}  // namespace
}  // namespace rx::test
