// The list templates as a simulated screen receives them over UDP: main
// screen 3 with its param.ini rows, the waiting, passed and bar screens, the
// split-window screen, and messages that would not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lcd_fixture.h"

namespace {

using rx::test::DeviceKind;
using rx::test::DeviceSim;

// By the expected texts below, these bits are 2048, 4096, 131072, 262144 and 524288. Each bit's
// number also starts its line in the message.
constexpr int kAllLists = kFieldCalledList | kFieldWaitingList | kFieldPassedList |
                          kFieldWaitingCount | kFieldPassedCount;
constexpr int kMask = kFieldTicket | kFieldName | kFieldWindow | kAllLists;

// The simulated screen stays connected for the whole test. Each test fills the lists, takes a
// ScreenPatients copy of them, sends through one CTriageScreen method and compares what dev_ got,
// byte for byte.
class LcdListTemplates : public rx::test::LcdTest {
 protected:
  void SetUp() override {
    LcdTest::SetUp();
    // StartWithScreen can fail with a fatal assertion inside. The wrapper ends SetUp here in that
    // case, so no test goes on with a null dev_.
    ASSERT_NO_FATAL_FAILURE(StartWithScreen(dev_, 2));
  }
  void TearDown() override {
    // The simulated screen goes first, while what the base fixture set up is still there.
    dev_.reset();
    LcdTest::TearDown();
  }

  // Group 1 at windows 3 and 5, and a patient of group 2 at window 3 in
  // every list.
  void Fill() {
    // The rows are added in this order, and the expected lists depend on it: waiting patients
    // appear as W1, W2, W3, W4, called and passed ones the other way round, such as C2 before C1.
    // W1 has window 0, which means no window yet, so it shows up in the waiting list of window 3
    // as well as of window 5.
    const Pat rows[] = {
        {.sn = "W1", .window = 0, .ticket = "A003", .name = "王五", .id = 3},
        {.sn = "W2", .window = 3, .ticket = "A004", .name = "赵六", .id = 4},
        {.sn = "W3", .window = 5, .ticket = "A005", .name = "钱七", .id = 5},
        {.sn = "W4", .window = 3, .ticket = "A006", .name = "周八", .id = 6},
        {.sn = "C1", .state = PATIENT_CALLED, .window = 3, .ticket = "A001", .name = "张三", .id = 1},
        {.sn = "C2", .state = PATIENT_CALLED, .window = 3, .ticket = "A002", .name = "李四", .id = 2},
        {.sn = "C3", .state = PATIENT_CALLED, .window = 5, .ticket = "A007", .name = "吴九", .id = 7},
        {.sn = "P1", .state = PATIENT_PASSED, .window = 3, .ticket = "A000", .name = "孙七", .id = 8},
        {.sn = "P2", .state = PATIENT_PASSED, .window = 5, .ticket = "A008", .name = "郑十", .id = 9},
    };
    for (const Pat& p : rows) Add(p);
    // The three rows of group 2 share window 3 with group 1 and have the same ticket. A "B001" in
    // an expected list could come only from a missing group filter, not from the window filter.
    for (int state : {PATIENT_WAITING, PATIENT_CALLED, PATIENT_PASSED})
      Add({.sn = state == 0   ? "G0"
                 : state == 1 ? "G1"
                              : "G3",
           .state = state,
           .window = 3,
           .group = 2,
           .ticket = "B001",
           .name = "冯某"});
  }

  PatientNotice NoticeOf(const char* sn) {
    // The result is dereferenced at once, so sn must name a patient that was already added.
    return PatientNoticeOf(*patients_->FindPatientBySn(sn, 5));
  }

  // The next "ZVINFO": its template lines (between Keep and Sequence) and
  // its head.
  struct Got {
    std::string head, lines;
  };
  Got Next() {
    auto m = dev_->wait_for("ZVINFO");
    if (!m) return {"<none>", ""};
    const std::string& t = m->text;
    size_t keep = t.find("Keep:");
    // The template lines begin after the line break of the Keep line, hence the 2 for "\r\n". With
    // no template lines, body equals seq and lines is empty.
    size_t body = t.find("\r\n", keep) + 2;
    size_t seq = t.rfind("Sequence:");
    return {t.substr(0, body), t.substr(body, seq - body)};
  }

  std::unique_ptr<DeviceSim> dev_;
};

TEST_F(LcdListTemplates, MainScreenThreeShowsTheRowsOfParamIniForTheNoticesWindow) {
  Fill();
  // Three different limits tell the lists apart. Window 3 has called C2 and C1, cut to A002, and
  // waiting W1, W2 and W4, cut to A003 and A004, while the waiting count still says 3.
  GetParamIni().screen3_called_rows = 1;
  GetParamIni().screen3_waiting_rows = 2;
  GetParamIni().screen3_passed_rows = 1;
  CTriageScreen screen = Screen(20, kMask, ip(2));
  // Both sends below draw from this one copy of the lists, so their texts differ only through the
  // notice, the rows and the copy mark.
  const ScreenPatients now = TakeScreenPatients(*patients_);

  ASSERT_EQ(screen.SendMainScreen3(NoticeOf("C2"), 0, now), 1);
  Got got = Next();
  EXPECT_EQ(got.head, "Action:ZVINFO\r\nTemplate:" + std::to_string(kMask) +
                          "\r\nID:2\r\nDataType:2\r\nKeep:1\r\n");
  // Latest call first; waiting in order with those of no window; other
  // windows and other groups left out; counts of every row of the window.
  EXPECT_EQ(got.lines,
            "1:A002\r\n2:李四\r\n256:3\r\n"
            "2048:A002,李四,3\r\n4096:A003,王五,0;A004,赵六,3\r\n131072:A000,孙七,3\r\n"
            "262144:3\r\n524288:1\r\n");

  // The default rows (1, 30, 30) and a copy of the notice at window 5.
  GetParamIni() = ParamIniSettings{};
  PatientNotice copy = NoticeOf("C2");
  copy.new_window = 5;
  // The second argument is the copy mark: 1 gives DataType -1, where 0 gave 2 above.
  ASSERT_EQ(screen.SendMainScreen3(copy, 1, now), 1);
  got = Next();
  EXPECT_NE(got.head.find("DataType:-1\r\n"), std::string::npos);
  EXPECT_EQ(got.lines,
            "1:A002\r\n2:李四\r\n256:5\r\n"
            "2048:A007,吴九,5\r\n4096:A003,王五,0;A005,钱七,5\r\n131072:A008,郑十,5\r\n"
            "262144:2\r\n524288:1\r\n");
  EXPECT_TRUE(AllAcked());
}

TEST_F(LcdListTemplates, RowCountsOfZeroOrLessShowNoRowsButKeepTheLines) {
  Fill();
  GetParamIni().screen3_called_rows = 0;
  // A negative row count acts like zero and must not turn into a huge unsigned limit. The counts 3
  // and 1 come from the full lists of window 3, so the row limits leave them alone.
  GetParamIni().screen3_waiting_rows = -4;
  GetParamIni().screen3_passed_rows = 0;
  ASSERT_EQ(Screen(20, kAllLists, ip(2))
                .SendMainScreen3(NoticeOf("C2"), 0, TakeScreenPatients(*patients_)),
            1);
  EXPECT_EQ(Next().lines, "2048:\r\n4096:\r\n131072:\r\n262144:3\r\n524288:1\r\n");
}

TEST_F(LcdListTemplates, NoticeWithoutAWindowShowsTheWholeGroup) {
  Fill();
  // Window 0 switches the window filter off. The latest call of the group is then C3 at window 5,
  // and W1 to W4 make a waiting count of 4.
  PatientNotice n = NoticeOf("W1");  // window 0
  ASSERT_EQ(Screen(20, kFieldCalledList | kFieldWaitingCount, ip(2))
                .SendMainScreen3(n, 0, TakeScreenPatients(*patients_)),
            1);
  EXPECT_EQ(Next().lines, "2048:A007,吴九,5\r\n262144:4\r\n");  // one called row by default
}

TEST_F(LcdListTemplates, NamesInListsAreMaskedWhilePrivacyIsOn) {
  Fill();
  // Privacy applies in two places: the name line of the notice and the name inside each list
  // entry. A name of two characters loses its first, so 李四 becomes *四 in both.
  ASSERT_EQ(CSysCfg::SetPatientPrivacyProtect(1), 0);
  ASSERT_EQ(Screen(20, kFieldName | kFieldCalledList, ip(2))
                .SendMainScreen3(NoticeOf("C2"), 0, TakeScreenPatients(*patients_)),
            1);
  EXPECT_EQ(Next().lines, "2:*四\r\n2048:A002,*四,3\r\n");
}

TEST_F(LcdListTemplates, WaitingScreenShowsItsWindowAndOnlyItsOwnPatientsLines) {
  Fill();
  // The last argument puts the screen at window 3. Its lists follow that window and not the
  // notice, and both called patients appear although the default called rows of main screen 3 is
  // 1.
  CTriageScreen screen = Screen(30, kFieldTicket | kFieldCalledList | kFieldWaitingList, ip(2), 3);
  const ScreenPatients now = TakeScreenPatients(*patients_);
  ASSERT_EQ(screen.SendDispensaryWaitting2(NoticeOf("C2"), now), 1);
  EXPECT_EQ(
      Next().lines,
      "1:A002\r\n2048:A002,李四,3;A001,张三,3\r\n4096:A003,王五,0;A004,赵六,3;A006,周八,3\r\n");
  // The called patient belongs to window 5, so the ticket line is left out, but the message is
  // still sent with the unchanged lists of window 3.
  ASSERT_EQ(screen.SendDispensaryWaitting2(NoticeOf("C3"), now), 1);  // window 5
  EXPECT_EQ(Next().lines,
            "2048:A002,李四,3;A001,张三,3\r\n4096:A003,王五,0;A004,赵六,3;A006,周八,3\r\n");
}

TEST_F(LcdListTemplates, PassedScreenAndWaitingBarShowTheWholeGroup) {
  Fill();
  const ScreenPatients now = TakeScreenPatients(*patients_);
  ASSERT_EQ(Screen(31, kFieldTicket | kFieldPassedList | kFieldPassedCount, ip(2))
                .SendDispensaryPassed(NoticeOf("P2"), now),
            1);
  // P2 was added after P1 and comes first, and both windows are in the list.
  EXPECT_EQ(Next().lines, "1:A008\r\n131072:A008,郑十,5;A000,孙七,3\r\n524288:2\r\n");
  ASSERT_EQ(Screen(37, kFieldWaitingList | kFieldWaitingCount, ip(2))
                .SendDispensaryWaittingBar(NoticeOf("W3"), now),
            1);
  EXPECT_EQ(Next().lines, "4096:A003,王五,0;A004,赵六,3;A005,钱七,5;A006,周八,3\r\n262144:4\r\n");
  EXPECT_TRUE(AllAcked());
}

TEST_F(LcdListTemplates, SplitWindowScreenCarriesTheSequenceItAcknowledges) {
  Fill();
  CTriageScreen screen = Screen(52, kFieldTicket | kFieldWindow | kFieldCalledList, ip(2), 3);
  // The screen is at window 3 and the notice at window 5. The expected called list holds just
  // A007, so here the lists follow the notice's window. DataType is 0, unlike the 2 of the other
  // templates.
  ASSERT_EQ(screen.SendTriageDoubleScreen(NoticeOf("C3"), TakeScreenPatients(*patients_)), 1);
  auto m = dev_->wait_for("ZVINFO");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text,
            "Action:ZVINFO\r\nTemplate:" +
                std::to_string(kFieldTicket | kFieldWindow | kFieldCalledList) +
                "\r\nID:7\r\nDataType:0\r\nKeep:1\r\n1:A007\r\n256:5\r\n2048:A007,吴九,5\r\n"
                "Sequence:2\r\n");
  EXPECT_TRUE(AllAcked());  // the screen's ZVINFO_OK named that Sequence
}

TEST_F(LcdListTemplates, SeparatorsAndLineBreaksInTextsStayInsideTheirEntry) {
  // A comma separates the fields of an entry and a semicolon separates entries. Each such
  // character in a text becomes one space, as do CR and LF, so "a,b\r\nc" becomes "a b  c" with
  // two spaces for the line break.
  Add({.sn = "X1", .window = 3, .ticket = "A;1", .name = "a,b\r\nc", .id = 1});
  ASSERT_EQ(Screen(37, kFieldWaitingList, ip(2))
                .SendDispensaryWaittingBar(PatientNotice{}, TakeScreenPatients(*patients_)),
            1);
  EXPECT_EQ(Next().lines, "4096:A 1,a b  c,3\r\n");
}

// Thirty waiting and thirty passed patients with the longest texts, and the
// longest Sequence: the message keeps to its buffer, whole rows are left out
// (logged) and the counts stay.
TEST_F(LcdListTemplates, RowsThatWouldOverrunTheMessageAreLeftOut) {
  const std::string ticket(31, 'T');
  const std::string name = "欧阳娜娜欧阳娜娜欧阳娜娜欧阳娜";  // 15 characters, 30 bytes
  std::vector<std::string> sns;
  // The names are complete before the first c_str() is taken below, because a growing vector moves
  // its strings and could leave earlier pointers dangling.
  for (int i = 0; i < 60; ++i) sns.push_back("S" + std::to_string(i));
  for (int i = 0; i < 60; ++i)
    Add({.sn = sns[i].c_str(),
         .state = i < 30 ? PATIENT_WAITING : PATIENT_PASSED,
         .window = 3,
         .ticket = ticket.c_str(),
         .name = name.c_str(),
         .id = i});
  // The next message takes 9999, which makes the Sequence line as long as it gets.
  zv_action_set_sequence(9998);
  CTriageScreen screen = Screen(37, kFieldTicket | kFieldName | kAllLists, ip(2));
  ASSERT_EQ(screen.SendDispensaryWaittingBar(NoticeOf("S0"), TakeScreenPatients(*patients_)), 1);

  auto m = dev_->wait_for("ZVINFO");
  ASSERT_TRUE(m);
  EXPECT_LE(m->text.size(), 2047u);
  // The counts stand after the lists, so they survive only if their room is kept back while rows
  // are added. They give the full 30 and 30, not the rows that fitted.
  EXPECT_TRUE(m->text.ends_with("262144:30\r\n524288:30\r\nSequence:9999\r\n"));
  // One entry is 31 + 1 + 30 + 2 = 64 bytes, so sixty take 3840 bytes and cannot fit into 2047.
  // The ticket and name lines of the notice don't match it, as they lack the commas.
  const std::string entry = ticket + "," + name + ",3";
  size_t rows = 0;
  for (size_t at = m->text.find(entry); at != std::string::npos; at = m->text.find(entry, at + 1))
    ++rows;
  // The lower bound catches a message that drops far more rows than it has to; the upper one
  // proves that some were dropped.
  EXPECT_GT(rows, 20u);
  EXPECT_LT(rows, 60u);
  EXPECT_NE(m->text.find("131072:"), std::string::npos);
  EXPECT_NE(LogText().find("list rows left out, the message is full"), std::string::npos);
  EXPECT_TRUE(AllAcked());
}

// The split-window screen has a send method of its own, so the limit is checked again there. An
// entry takes up to 31 + 1 + 24 + 2 = 58 bytes, and forty of them make 2320. The passed list is
// empty, yet its count line still appears with 0.
TEST_F(LcdListTemplates, SplitWindowMessageKeepsToItsBufferToo) {
  const std::string ticket(31, 'T');
  std::vector<std::string> sns;
  for (int i = 0; i < 40; ++i) sns.push_back("S" + std::to_string(i));
  for (int i = 0; i < 40; ++i)
    Add({.sn = sns[i].c_str(),
         .window = 3,
         .ticket = ticket.c_str(),
         .name = "Christopher Columbus Jr.",
         .id = i});
  zv_action_set_sequence(9998);
  CTriageScreen screen = Screen(52, kAllLists, ip(2), 3);
  ASSERT_EQ(screen.SendTriageDoubleScreen(NoticeOf("S0"), TakeScreenPatients(*patients_)), 1);
  auto m = dev_->wait_for("ZVINFO");
  ASSERT_TRUE(m);
  EXPECT_LE(m->text.size(), 2047u);
  EXPECT_TRUE(m->text.ends_with("262144:40\r\n524288:0\r\nSequence:9999\r\n"));
  EXPECT_TRUE(AllAcked());
}

}  // namespace
