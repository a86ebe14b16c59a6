// The call speech texts of screens and voice boxes.
#include "TriageAudio.h"
#include "fanout_fixture.h"

namespace rx::test {
namespace {

// The opening marks under the default settings: [v3] follows the volume and [s5] the speed, as the
// case with volume 7 and speed 2 shows. The window part of a speech opens with the same marks
// again.
const std::string kHead = "[d][v3][s5][y1]";

TEST_F(FanOutTest, CallSpeechFollowsTheVoiceSettings) {
  struct Case {
    const char* what;
    std::function<void()> set;
    std::string text;
  };
  // VOICE_FIELD is a bit mask: 2 is the ticket, 4 the name, 8 the dispensary and 16 the window.
  // Only the low byte is used, so 256 + 2 = 258 gives the same text as 2. The word 到 is spoken
  // when either the dispensary or the window is.
  const Case cases[] = {
      {"defaults", [] {}, kGoldenSpeech},
      {"twice", [] { CSysCfg::SetVoiceTimes(2); }, kGoldenSpeech + kGoldenSpeech},
      {"no announcement", [] { CSysCfg::SetVoiceTimes(0); }, ""},
      {"ticket as a number", [] { CSysCfg::SetTicketAsNum(1); },
       "[d][v3][s5][y1][n2]请A012号[r1]令[=ling2]狐冲[n2]到西药房[d][v3][s5][y1][n2]2号窗口取药"
       "[p300]"},
      {"volume, speed and action word",
       [] {
         CSysCfg::SetVolume(7);
         CSysCfg::SetSpeakSpeed(2);
         CSysCfg::SetAction("输液");
       },
       "[d][v7][s2][y1][n1]请A012号[r1]令[=ling2]狐冲[n2]到西药房[d][v7][s2][y1][n2]2号窗口输液"
       "[p300]"},
      {"ticket only", [] { zv_cfg_setIntValue("VOICE_FIELD", 2); },
       kHead + "[n1]请A012号取药[p300]"},
      {"name only", [] { zv_cfg_setIntValue("VOICE_FIELD", 4); },
       kHead + "[n1]请[r1]令[=ling2]狐冲取药[p300]"},
      {"dispensary only", [] { zv_cfg_setIntValue("VOICE_FIELD", 8); },
       kHead + "[n1]请[n2]到西药房取药[p300]"},
      {"window only", [] { zv_cfg_setIntValue("VOICE_FIELD", 16); },
       kHead + "[n1]请[n2]到" + kHead + "[n2]2号窗口取药[p300]"},
      {"only the low byte counts", [] { zv_cfg_setIntValue("VOICE_FIELD", 256 + 2); },
       kHead + "[n1]请A012号取药[p300]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The settings outlive a case, so each one starts from the defaults again. Otherwise the
    // action word 输液 would still be spoken in the cases after it.
    ASSERT_EQ(zv_cfg_setIntValue("VOICE_FIELD", 31), 0);
    ASSERT_EQ(CSysCfg::SetVoiceTimes(1), 0);
    CSysCfg::SetTicketAsNum(0);
    CSysCfg::SetVolume(3);
    CSysCfg::SetSpeakSpeed(5);
    CSysCfg::SetAction("取药");
    c.set();
    EXPECT_EQ(CDeviceManage::MakeCallSpeech(Notice(3, 1, 0, 2, 0, 1)), c.text);
  }
}

TEST_F(FanOutTest, EmptyTextsAreLeftOutOfTheSpeech) {
  PatientNotice n = Notice(3, 1, 0, 2, 0, 1);
  // With all fields switched on, the empty texts give the same speech as the window-only setting:
  // their marks go with them, and 到 stays because the window is still spoken.
  n.ticket_number[0] = n.name[0] = n.dispensary_name[0] = '\0';
  EXPECT_EQ(CDeviceManage::MakeCallSpeech(n),
            kHead + "[n1]请[n2]到" + kHead + "[n2]2号窗口取药[p300]");
}

TEST_F(FanOutTest, VoiceBoxesMarkSpecialCharactersAndAppendCantonese) {
  PatientNotice n = Notice(3, 1, 0, 2, 0, 1);
  rx::gbk_copy(n.name, sizeof n.name, "张覃");
  const std::string screen = CDeviceManage::MakeCallSpeech(n);
  // The screens' speech leaves 覃 unmarked, although it does mark 令 in the golden call; the voice
  // boxes add the reading [=qin2].
  EXPECT_NE(screen.find("[r1]张覃[n2]"), std::string::npos) << screen;
  const std::string box = CTriageAudio::MakeSpeech(n);
  EXPECT_NE(box.find("[r1]张覃[=qin2][n2]"), std::string::npos) << box;

  ASSERT_EQ(CSysCfg::SetAppendYueYu(1), 0);
  EXPECT_EQ(CTriageAudio::MakeSpeech(n), box + "[m15]" + box);
  // The screens' speech is Mandarin only.
  EXPECT_EQ(CDeviceManage::MakeCallSpeech(n), screen);
}

TEST_F(FanOutTest, ASpeechTextKeepsOnlyTheWholeAnnouncementsThatFitItsMessage) {
  ASSERT_EQ(CSysCfg::SetVoiceTimes(1000), 0);
  const std::string text = CDeviceManage::MakeCallSpeech(Notice(3, 1, 0, 2, 0, 1));
  ASSERT_FALSE(text.empty());
  EXPECT_LE(text.size(), kCallSpeechMaxBytes);
  EXPECT_LE(GbkCharCount(text), kAudioSpkMaxChars);
  // Whole announcements only, and one more would not fit.
  ASSERT_EQ(text.size() % kGoldenSpeech.size(), 0u);
  for (size_t at = 0; at < text.size(); at += kGoldenSpeech.size())
    ASSERT_EQ(text.compare(at, kGoldenSpeech.size(), kGoldenSpeech), 0) << at;
  const std::string more = text + kGoldenSpeech;
  // Either limit may be the one that stops the repetition, so it is enough that one more
  // announcement would break one of them.
  EXPECT_TRUE(more.size() > kCallSpeechMaxBytes || GbkCharCount(more) > kAudioSpkMaxChars);

  // Cantonese is added only when the whole text fits twice.
  ASSERT_EQ(CSysCfg::SetAppendYueYu(1), 0);
  // The text holds at least one whole announcement, so doubling it adds no less than the extra one
  // that already failed to fit.
  EXPECT_EQ(CTriageAudio::MakeSpeech(Notice(3, 1, 0, 2, 0, 1)).find("[m15]"), std::string::npos);

  // And the box still gets it.
  DeviceSim box(DeviceKind::VoiceBox, ip(20));
  AddBoxes({{&box, 1}});
  ASSERT_EQ(devices_->OnSend_Audio_PatientInfo(Notice(3, 1, 0, 2, 0, 1)), 1);
  auto spk = box.wait_for("Audio_spk");
  ASSERT_TRUE(spk);
  EXPECT_EQ(spk->value("Msg"), text);
}

TEST_F(FanOutTest, LineBreaksInAPatientsTextsStayInsideTheSpeechLine) {
  PatientNotice n = Notice(3, 1, 0, 2, 0, 1);
  rx::gbk_copy(n.name, sizeof n.name, "王\r\nMsgId: 1");
  const std::string text = CTriageAudio::MakeSpeech(n);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  // Each break character becomes one space, hence the two spaces. A message is made of lines, so a
  // raw break in the name would start a line of its own that reads as another MsgId.
  EXPECT_NE(text.find("[r1]王  MsgId: 1"), std::string::npos) << text;

  DeviceSim box(DeviceKind::VoiceBox, ip(20));
  AddBoxes({{&box, 1}});
  devices_->OnSend_Audio_PatientInfo(n);
  auto spk = box.wait_for("Audio_spk");
  ASSERT_TRUE(spk);
  // One MsgId line: the host's own.
  EXPECT_EQ(spk->text.find("\r\nMsgId: "), spk->text.rfind("\r\nMsgId: "));
  auto led = box.wait_for("Audio_led");
  ASSERT_TRUE(led);
  // The LED text is built apart from the speech, without marks or dispensary, and needs the same
  // replacement of breaks.
  EXPECT_EQ(led->value("MainMsg"), "请A012号王  MsgId: 1到2号窗口取药");
}

}  // namespace
}  // namespace rx::test
