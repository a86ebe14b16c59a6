// The redraw of a screen that checks in again after it was off line, over
// real UDP: what each template is sent from the current patients.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lcd_fixture.h"

namespace {

using rx::test::DeviceKind;
using rx::test::DeviceSim;

constexpr int kMask = kFieldTicket | kFieldWindow;

class LcdRefresh : public rx::test::LcdTest {
 protected:
  void SetUp() override {
    LcdTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartWithScreen(screen_, 4));
    // Group 1 at windows 3 and 5; group 2 at window 3.
    Add({.sn = "W1", .window = 0, .ticket = "A003", .id = 3});
    Add({.sn = "W2", .window = 3, .ticket = "A004", .id = 4});
    Add({.sn = "W3", .window = 5, .ticket = "A005", .id = 5});
    Add({.sn = "C1", .state = PATIENT_CALLED, .window = 3, .ticket = "A001", .id = 1});
    Add({.sn = "C2", .state = PATIENT_CALLED, .window = 3, .ticket = "A002", .id = 2});
    Add({.sn = "C3", .state = PATIENT_CALLED, .window = 5, .ticket = "A007", .id = 7});
    Add({.sn = "P1", .state = PATIENT_PASSED, .window = 3, .ticket = "A000", .id = 8});
    Add({.sn = "P2", .state = PATIENT_PASSED, .window = 5, .ticket = "A008", .id = 9});
    Add({.sn = "G0", .window = 3, .group = 2, .ticket = "B001", .id = 21});
    Add({.sn = "G1", .state = PATIENT_CALLED, .window = 3, .group = 2, .ticket = "B002", .id = 20});
    Add({.sn = "G3", .state = PATIENT_PASSED, .window = 3, .group = 2, .ticket = "B003", .id = 22});
  }
  void TearDown() override {
    screen_.reset();
    LcdTest::TearDown();
  }

  // Checks the screen in and returns the IDs and data types of the
  // "ZVINFO"s it got, once every one is acknowledged.
  std::vector<std::string> CheckInAndCollect(const std::string& sn, int tmpl,
                                             const std::string& extra = "") {
    screen_->clear();
    DeliverCheckIn(*screen_, CheckIn(sn, tmpl, kMask, 3, ip(4), 1, extra));
    EXPECT_TRUE(screen_->wait_for("Lcd_CheckInOk"));
    EXPECT_TRUE(AllAcked());
    std::vector<std::string> got;
    for (const auto& m : screen_->received("ZVINFO"))
      got.push_back(m.value("ID").value_or("?") + "/" + m.value("DataType").value_or("?"));
    return got;
  }

  std::unique_ptr<DeviceSim> screen_;
};

TEST_F(LcdRefresh, EachTemplateIsRedrawnFromTheListsOfItsGroup) {
  const struct {
    int tmpl;
    const char* extra;
    std::vector<std::string> ids;  // "ID/DataType" in the order sent
  } table[] = {
      {5, "", {"1/2", "2/2", "7/2"}},   // every called patient (its action state)
      {6, "", {"1/2", "2/2"}},          // the called patients of its window
      {51, "", {"1/2", "2/2", "7/2"}},  // the called patients of every window
      {20, "", {"2/2", "7/2"}},         // the latest call of each window
      {30, "", {"2/2"}},                // its window's lists with its latest call
      {31, "", {"0/2"}},                // the group's lists
      {52, "5", {"4/0", "5/0"}},        // first waiting patient of window 3 and of window 5
      {18, "", {}},
      {37, "", {}},
  };
  int n = 0;
  for (const auto& row : table) {
    const std::string sn = "SC" + std::to_string(++n);
    LoadScreen(sn, 1, 3, ip(4));
    EXPECT_EQ(CheckInAndCollect(sn, row.tmpl, row.extra), row.ids) << "template " << row.tmpl;
  }
  EXPECT_NE(LogText().find("Unknown template 18"), std::string::npos);
  EXPECT_NE(LogText().find("Unknown template 37"), std::string::npos);
}

TEST_F(LcdRefresh, MainScreenThreeRedrawCarriesTheRowsOfItsWindow) {
  GetParamIni().screen3_waiting_rows = 1;
  LoadScreen("SC1", 1, 3, ip(4));
  screen_->clear();
  DeliverCheckIn(*screen_, CheckIn("SC1", 20, kFieldWindow | kFieldCalledList | kFieldWaitingList,
                                   3, ip(4), 1));
  auto first = screen_->wait_for("ZVINFO");
  auto second = screen_->wait_for("ZVINFO");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->text.find("256:3\r\n2048:A002,,3\r\n4096:A003,,0\r\n"), std::string::npos);
  EXPECT_NE(second->text.find("256:5\r\n2048:A007,,5\r\n4096:A003,,0\r\n"), std::string::npos);
}

TEST_F(LcdRefresh, SplitWindowScreenShowsOnePatientForEachRealWindow) {
  const struct {
    const char* extra;
    std::vector<std::string> ids;
  } table[] = {
      {"3", {"4/0"}},     // the same window once
      {"1000", {"4/0"}},  // no window above 999
      {"x", {"4/0"}},     // no number
      {"9", {"4/0"}},     // nobody at window 9
  };
  int n = 0;
  for (const auto& row : table) {
    const std::string sn = "SP" + std::to_string(++n);
    LoadScreen(sn, 1, 3, ip(4));
    EXPECT_EQ(CheckInAndCollect(sn, 52, row.extra), row.ids) << row.extra;
  }
}

TEST_F(LcdRefresh, SplitWindowScreenTakesACalledThenAPassedPatientWhenNoneWaits) {
  patients_->RemoveFromList(patients_->FindPatientBySn("W3", 5));
  LoadScreen("SQ", 1, 3, ip(4));
  EXPECT_EQ(CheckInAndCollect("SQ", 52, "5"), (std::vector<std::string>{"4/0", "7/0"}));
  devices_->SetScreenOnline(ip(4).c_str(), 0, 0);
  patients_->RemoveFromList(patients_->FindPatientBySn("C3", 5));
  EXPECT_EQ(CheckInAndCollect("SQ", 52, "5"), (std::vector<std::string>{"4/0", "9/0"}));
}

TEST_F(LcdRefresh, NewOrOnlineScreenIsNotRedrawn) {
  EXPECT_TRUE(CheckInAndCollect("NEW", 51).empty());  // never seen before: appended only
  LoadScreen("SC1", 1, 3, ip(4));
  EXPECT_EQ(CheckInAndCollect("SC1", 51).size(), 3u);
  EXPECT_TRUE(CheckInAndCollect("SC1", 51).empty());  // it was on line
}

TEST_F(LcdRefresh, UnknownOrOfflineScreenGetsNothing) {
  EXPECT_EQ(patients_->RefreshScreen(*devices_, "", "NONE", 3), 0);
  EXPECT_EQ(patients_->RefreshScreen(*devices_, "", nullptr, 3), 0);
  LoadScreen("SC1", 1, 3, ip(4));  // off line
  EXPECT_EQ(patients_->RefreshScreen(*devices_, "", "SC1", 3), 0);
  EXPECT_EQ(ResendCount(), 0u);
}

TEST_F(LcdRefresh, ScreenWithoutAGroupShowsEveryGroup) {
  LoadScreen("SC1", 1, 3, ip(4));
  screen_->clear();
  DeliverCheckIn(*screen_, CheckIn("SC1", 6, kMask, 3, ip(4), -1));
  ASSERT_TRUE(AllAcked());
  std::vector<int> ids;
  for (const auto& m : screen_->received("ZVINFO")) ids.push_back(m.int_value("ID").value_or(-9));
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 20}));
}

// The lists change on another thread while check-ins redraw: each redraw
// shows whole records, and neither side waits on the other for long.
TEST_F(LcdRefresh, RedrawWhileTheListsChangeShowsWholeRecords) {
  CPatientPtr moving =
      Add({.sn = "M1", .state = PATIENT_CALLED, .window = 3, .name = "甲乙", .id = 50});
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (int i = 0; !stop; ++i) {
      moving->SetName(i % 2 ? "丙丁戊" : "甲乙");
      patients_->SetState(moving, i % 3 ? PATIENT_CALLED : PATIENT_WAITING);
    }
  });
  LoadScreen("SC1", 1, 3, ip(4));
  for (int round = 0; round < 5; ++round) {
    devices_->SetScreenOnline(ip(4).c_str(), 0, 0);
    DeliverCheckIn(*screen_, CheckIn("SC1", 51, kFieldName, 3, ip(4), 1));
  }
  stop = true;
  changer.join();
  ASSERT_TRUE(AllAcked());
  ASSERT_GE(screen_->count("ZVINFO"), 5u * 3u);
  for (const auto& m : screen_->received("ZVINFO")) {
    if (m.int_value("ID") != 50) continue;
    EXPECT_TRUE(m.value("2") == "甲乙" || m.value("2") == "丙丁戊")
        << rx::gbk_to_utf8(m.value("2").value_or(""));
  }
}

}  // namespace
