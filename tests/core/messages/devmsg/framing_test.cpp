// Message framing, the sequence counter, and refusals of texts that do not fit.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "TriageCall.h"
#include "TriageCallQueue.h"
#include "ss_log.h"
#include "support/temp_home.h"

namespace {

// The form given to the constructor applies to the action line and to each added line, unless one
// Add passes its own. In `blank` only the Id line comes out without the space after its colon.
TEST(Framing, EachLineFormAndPerLineOverride) {
  CTriageMsg plain("Lcd_CheckOutOK", 128);
  plain.Add("Account", 12).Add("Name", "x");
  EXPECT_EQ(plain.text(), "Action:Lcd_CheckOutOK\r\nAccount:12\r\nName:x\r\n");

  CTriageMsg blank("PD_LoginOK", 128, TriageLineForm::Blank);
  blank.Add("ReturnCode", 5).Add("Id", 3, TriageLineForm::NoBlank);
  EXPECT_EQ(blank.text(), "Action: PD_LoginOK\r\nReturnCode: 5\r\nId:3\r\n");
  EXPECT_TRUE(blank.ok());
}

TEST(Framing, FillsItsBufferUpToTheTerminatorAndNoFurther) {
  // "Action:A\r\n" is 10 bytes: a 16-byte buffer holds 15 bytes of text.
  CTriageMsg exact("A", 16);
  exact.Add("K", "a");  // "K:a\r\n" = 5 bytes, 15 in all
  EXPECT_TRUE(exact.ok());
  EXPECT_EQ(exact.length(), 15);

  CTriageMsg over("A", 16);
  // "K:ab" with CR LF takes 6 bytes, 16 in all, which leaves no room for the terminator. "L:1"
  // would still fit with its 5 bytes, so its absence below shows that one refusal closes the
  // message for good.
  over.Add("K", "ab").Add("L", 1);  // one byte too many: refused, and so is all after it
  EXPECT_FALSE(over.ok());
  EXPECT_EQ(over.text(), "Action:A\r\n");  // never a part of a line
}

TEST(Framing, DoubleByteTextIsNeverCutMidCharacter) {
  // "Msg:" + 3 GBK characters (6 bytes) + CR LF = 12 bytes after the action line.
  CTriageMsg fits("A", 10 + 12 + 1);
  fits.Add("Msg", "取药处");
  EXPECT_TRUE(fits.ok());
  // One byte less than above: the 22 bytes of text would fill the buffer and leave nothing for the
  // terminator, so the line is left out as a whole.
  CTriageMsg short_by_one("A", 10 + 12);
  short_by_one.Add("Msg", "取药处");
  EXPECT_FALSE(short_by_one.ok());
  EXPECT_EQ(short_by_one.text(), "Action:A\r\n");
}

TEST(Framing, GbkCharactersAreCountedOnce) {
  EXPECT_EQ(GbkCharCount(""), 0u);
  EXPECT_EQ(GbkCharCount("ab"), 2u);
  // Two double-byte characters and three ASCII ones: 7 bytes, but 5 characters.
  EXPECT_EQ(GbkCharCount("请A01号"), 5u);
}

// The value set is taken as the last one handed out, so the next call returns one more: 9998 gives
// 9999, then the counter wraps to 1. It does not pass through 0.
TEST(Sequence, RunsFromTwoToNineThousandNineHundredNinetyNineThenOne) {
  zv_action_set_sequence(1);
  EXPECT_EQ(zv_action_next_sequence(), 2);
  zv_action_set_sequence(9998);
  EXPECT_EQ(zv_action_next_sequence(), 9999);
  EXPECT_EQ(zv_action_next_sequence(), 1);
  EXPECT_EQ(zv_action_next_sequence(), 2);
  zv_action_set_sequence(0);  // out of range: as after 9999
  EXPECT_EQ(zv_action_next_sequence(), 2);
}

TEST(Sequence, EachValueIsHandedOutOnceAcrossThreads) {
  zv_action_set_sequence(1);
  // Staying below one round matters: after a wrap numbers repeat by design, and a repeat would no
  // longer point to a race.
  constexpr int kThreads = 8, kEach = 1200;  // 9600 values: less than one round
  std::vector<std::vector<int>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread appends only to its own vector, and the outer vector has its full size before
      // the first thread starts, so no lock is needed.
      for (int i = 0; i < kEach; ++i) got[t].push_back(zv_action_next_sequence());
    });
  for (auto& th : threads) th.join();
  std::set<int> all;
  for (const auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), 2);
  // 9600 different values with 2 as the lowest and 9601 as the highest leave no gap and no
  // duplicate.
  EXPECT_EQ(*all.rbegin(), kThreads * kEach + 1);
}

// Refusals, with their log lines.
class Refusal : public rx::test::TempHome {
 protected:
  // The log path comes from TempHome, so the base is set up first. The send queue belongs to the
  // process and not to the test; entries left in it would upset the ResendCount checks.
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_EQ(ss_log_init(path("zv_dispensary.log").c_str()), 0);
    zv_action_free_send_queue();
  }
  void TearDown() override {
    zv_action_free_send_queue();
    ss_log_close();
    TempHome::TearDown();
  }
  // Reads the whole file at each call, so a line logged by an earlier step of the same test is
  // found too.
  std::string log() { return read_file(path("zv_dispensary.log")); }
};

// The rows alone reach 2048 bytes, so no room is left for the action line and the other keys.
TEST_F(Refusal, ScreenTextThatDoesNotFitIsNotQueued) {
  std::string lines;
  while (lines.size() < 2048) lines += "Row:一二三四五六七八九十\r\n";
  EXPECT_EQ(zv_action_Send_Lcd_ZVINFO(3, 1, 1, lines.c_str(), "127.63.0.9"), 0);
  EXPECT_EQ(ResendCount(), 0u);
  EXPECT_NE(log().find("ZVINFO does not fit in 2048 bytes, not sent"), std::string::npos);
}

// The limit counts characters, not bytes: 1024 double-byte characters pass although they take more
// than 1024 bytes. A result of 1 means queued, since no library runs here to send anything.
TEST_F(Refusal, SpeechTextOverItsLimitIsNotQueued) {
  std::string voice;
  for (size_t i = 0; i < kAudioSpkMaxChars; ++i) voice += "请";
  EXPECT_EQ(zv_action_Send_Audio_spk("127.63.0.9", voice.c_str()), 1);  // 1024 characters
  voice += "到";
  EXPECT_EQ(zv_action_Send_Audio_spk("127.63.0.9", voice.c_str()), 0);
  EXPECT_EQ(ResendCount(), 1u);
  EXPECT_NE(log().find("voice text of 1025 characters is longer than 1024, not sent"),
            std::string::npos);
}

// The queue is checked once at the end, which covers all the calls above it: a refused call must
// return 0 and also leave nothing behind to be sent later.
TEST_F(Refusal, MissingIpOrTextIsRefused) {
  EXPECT_EQ(zv_action_Send_Audio_spk(nullptr, "请"), 0);
  EXPECT_EQ(zv_action_Send_Audio_spk("127.63.0.9", ""), 0);
  EXPECT_NE(log().find("voice is null or ip is null"), std::string::npos);
  EXPECT_EQ(zv_action_Send_Lcd_ZVINFO(3, 1, 1, nullptr, "127.63.0.9"), 0);
  EXPECT_EQ(zv_action_Send_Lcd_ZVINFO(3, 1, 1, "", nullptr), 0);
  EXPECT_EQ(zv_action_Send_Lcd_ZVINFO_ERASE(1, ""), 0);
  EXPECT_EQ(zv_action_Send_Audio_led(nullptr, 1, "x", "y"), 0);
  EXPECT_EQ(zv_action_Send_ClrScreen(nullptr), 0);
  EXPECT_EQ(ResendCount(), 0u);
}

TEST_F(Refusal, ReLoginWaitsForTheIntercomLibrary) {
  EXPECT_EQ(zv_action_Send_ReLogin("127.63.0.9"), 0);
  EXPECT_NE(log().find("ReLogin to 127.63.0.9 not sent"), std::string::npos);
}

}  // namespace
