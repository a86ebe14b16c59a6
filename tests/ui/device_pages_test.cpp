// The voice-box and LCD screen settings pages over a real device manager
// on a fresh local database: their lists, the refresh the manager sends
// from its own threads, the query and re-check-in buttons, the removal of a
// stale voice box and the voice settings kept in the configuration.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSpinBox>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "DeviceManage.h"
#include "DevicePages.h"
#include "MessageBox.h"
#include "ReportCtrl.h"
#include "TriageCall.h"
#include "core_page_fixture.h"
#include "support/qt_wait.h"
#include "support/wait.h"
#include "ui_fixture.h"

namespace rx::test {
namespace {

// Exercises two settings pages end to end: a seeded database is loaded into the device manager, a
// page is opened on it, and the page's list is compared with the manager's registry and, for voice
// boxes, the table. Device traffic is imitated by handing registration strings straight to the
// manager. A change made on another thread shows in the list only once this thread pumps Qt
// events, while a button click redraws before it returns. Each test opens its page itself, so
// anything the page should show at first must be in place before that.
QString Q(const char16_t* s) { return QString::fromUtf16(s); }

class DevicePages : public CorePageTest {
 protected:
  // Order matters: the base brings up the database, the tables must exist before the inserts, and
  // the loads must follow the inserts because they fill the registries from those rows. A failed
  // ASSERT here keeps the test body from running.
  void SetUp() override {
    CorePageTest::SetUp();
    UseMasterNumber(1);
    LayOutDeviceTables();
    ASSERT_EQ(exec("insert into zvqy_audio values('AU1', 1, '10.0.0.5', 1), "
                   "('AU2', 2, '10.0.0.6', 3)"),
              2);
    ASSERT_EQ(exec("insert into zvqy_screen values('LCD1', 1, 1, 4, '10.0.0.7', 1)"), 1);
    MakeDevices();
    ASSERT_EQ(devices_->LoadAudios(), 2);
    ASSERT_EQ(devices_->LoadScreens(), 1);
  }
  // The pages hold a raw pointer to the device manager, so they go before the base takes its world
  // down. The base then pumps the event loop with the pages already destroyed.
  void TearDown() override {
    voice_.reset();
    screens_.reset();
    CorePageTest::TearDown();
  }

  // The returned pointer is borrowed from voice_ and dies with it. Opening twice would build the
  // new page before the old one is destroyed, so a test opens it once.
  CSetAudioDlg* OpenVoice() {
    voice_ = std::make_unique<CSetAudioDlg>(devices_.get());
    return voice_.get();
  }
  CSetLcdDlg* OpenScreens() {
    screens_ = std::make_unique<CSetLcdDlg>(devices_.get());
    return screens_.get();
  }
  // Position in the result is the column number, so comparing with a literal list also checks how
  // many columns the page has.
  static std::vector<QString> Row(CReportCtrl* list, int row) {
    std::vector<QString> out;
    for (int c = 0; c < list->GetColumnCount(); ++c) out.push_back(list->GetItemText(row, c));
    return out;
  }

  std::unique_ptr<CSetAudioDlg> voice_;
  std::unique_ptr<CSetLcdDlg> screens_;
};

TEST_F(DevicePages, VoicePageListsEveryBoxAndRedrawsWhenABoxRegistersOnAnotherThread) {
  CSetAudioDlg* page = OpenVoice();
  EXPECT_EQ(GetWellKnownWindow(WindowRole::VoiceSettings), page->View());
  ASSERT_EQ(page->List()->GetItemCount(), 2);
  // Number, address and the 3 come from the seeded row; the time is not among the seeded values.
  EXPECT_EQ(Row(page->List(), 1), (std::vector<QString>{Q(u"AU2"), Q(u"2"), Q(u"10.0.0.6"),
                                                          Q(u"3"), Q(u"离线"),
                                                          Q(u"2026-03-03 09:05:07")}));
  // A registration runs on an intercom thread; the page hears of it there.
  std::thread registration([this] { devices_->OnReceive_AudioReg("AU1,1,1,0,10.0.0.5,0"); });
  // Events are pumped inside the wait because the list is updated on this thread; sleeping alone
  // would never let the redraw in.
  ASSERT_TRUE(wait_until([&] {
    QCoreApplication::processEvents();
    return page->List()->GetItemText(0, CSetAudioDlg::kOnline) == Q(u"在线");
  }));
  // Joined before the query, so that the registration cannot put the box online again after the
  // click has reset it.
  registration.join();

  page->QueryButton()->click();
  // No events are pumped between click and check: the handler itself must reset the registry and
  // redraw.
  EXPECT_EQ(page->List()->GetItemText(0, CSetAudioDlg::kOnline), Q(u"离线"));
  EXPECT_EQ(devices_->FindAudioBySerial("AU1")->online, 0);
}

TEST_F(DevicePages, AStaleVoiceBoxIsRemovedFromTheRegistryAndTheTableAndAnOnlineOneIsNot) {
  // Registered on this thread before the page opens, so AU1 is already online in the first fill.
  ASSERT_EQ(devices_->OnReceive_AudioReg("AU1,1,1,0,10.0.0.5,0"), 1);
  CSetAudioDlg* page = OpenVoice();

  ASSERT_TRUE(page->SelectSerial(Q(u"AU1")));
  page->RemoveButton()->click();
  EXPECT_EQ(Texts(), std::vector<QString>{Q(u"语音箱在线，不能删除")});
  EXPECT_TRUE(devices_->FindAudioBySerial("AU1"));

  boxes_.shown.clear();
  ASSERT_TRUE(page->SelectSerial(Q(u"AU2")));
  page->RemoveButton()->click();  // confirmed with Ok
  EXPECT_FALSE(devices_->FindAudioBySerial("AU2"));
  // The two counts together show that the delete took AU2's row and left AU1's.
  EXPECT_EQ(value("select count(*) from zvqy_audio where SerialNum = 'AU2'"), "0");
  EXPECT_EQ(value("select count(*) from zvqy_audio"), "1");
  ASSERT_EQ(page->List()->GetItemCount(), 1);
  EXPECT_EQ(page->List()->GetItemText(0, CSetAudioDlg::kSn), Q(u"AU1"));

  boxes_.shown.clear();
  page->List()->clearSelection();
  page->RemoveButton()->click();
  EXPECT_EQ(Texts(), std::vector<QString>{Q(u"请先选择语音箱")});
}

TEST_F(DevicePages, VoiceSettingsAreReadAndSavedThroughTheConfiguration) {
  // Set before the page opens, since its controls take their values when it is built. Times and
  // speed are not set here, so 1 and 5 are what an untouched configuration gives.
  ASSERT_EQ(CSysCfg::SetVolume(7), 0);
  ASSERT_EQ(CSysCfg::SetAppendYueYu(1), 0);
  CSetAudioDlg* page = OpenVoice();
  EXPECT_EQ(page->TimesBox()->value(), 1);
  EXPECT_EQ(page->SpeedBox()->value(), 5);
  EXPECT_EQ(page->VolumeBox()->value(), 7);
  EXPECT_FALSE(page->TicketAsNumBox()->isChecked());
  EXPECT_TRUE(page->CantoneseBox()->isChecked());

  page->TimesBox()->setValue(2);
  page->SpeedBox()->setValue(3);
  page->TicketAsNumBox()->setChecked(true);
  page->CantoneseBox()->setChecked(false);
  page->SaveButton()->click();
  EXPECT_EQ(tip_.tips(), std::vector<QString>{Q(u"保存成功")});
  EXPECT_EQ(CSysCfg::GetVoiceTimes(), 2);
  EXPECT_EQ(CSysCfg::GetSpeakSpeed(), 3);
  // The volume was not touched on the page, so saving must write back the 7 it was opened with.
  EXPECT_EQ(CSysCfg::GetVolume(), 7);
  EXPECT_TRUE(CSysCfg::GetTicketAsNum());
  EXPECT_FALSE(CSysCfg::GetAppendYueYu());
  // And in the file.
  ini_config* again = ini_config_new_withreboot(0, nullptr);
  ASSERT_NE(again, nullptr);
  // The fallback passed is 0, so a 2 can only have been read from the stored setting.
  EXPECT_EQ(ini_config_get_int(again, "VoiceConfig", "VoiceTimes", 0), 2);
  ini_config_free(again);
}

TEST_F(DevicePages, LcdPageListsTheScreensAndReChecksThemIn) {
  ASSERT_EQ(devices_->OnReceive_ScreenReg("", "1", 1, 1, "LCD1,1,0,0,1,0,0,4,10.0.0.7,0"), 1);
  CSetLcdDlg* page = OpenScreens();
  EXPECT_EQ(GetWellKnownWindow(WindowRole::ScreenSettings), page->View());
  ASSERT_EQ(page->List()->GetItemCount(), 1);
  EXPECT_EQ(page->List()->GetItemText(0, CSetLcdDlg::kSn), Q(u"LCD1"));
  EXPECT_EQ(page->List()->GetItemText(0, CSetLcdDlg::kWindow), Q(u"4"));
  EXPECT_EQ(page->List()->GetItemText(0, CSetLcdDlg::kIp), Q(u"10.0.0.7"));
  EXPECT_EQ(page->List()->GetItemText(0, CSetLcdDlg::kOnline), Q(u"在线"));

  page->ReCheckInButton()->click();
  EXPECT_EQ(devices_->FindScreen("LCD1")->online, 0);
  EXPECT_EQ(page->List()->GetItemText(0, CSetLcdDlg::kOnline), Q(u"离线"));
  // Destroying the page must also empty its well-known window slot, or messages would go on to a
  // dead window.
  screens_.reset();
  EXPECT_EQ(GetWellKnownWindow(WindowRole::ScreenSettings), nullptr);
}

TEST_F(DevicePages, StormOfRegistrationsLeavesThePagesAndTheRegistriesAlike) {
  CSetAudioDlg* voice = OpenVoice();
  CSetLcdDlg* screens = OpenScreens();
  ASSERT_TRUE(RunServingUi(4, [&](int t) {
    for (int i = 0; i < 30; ++i) {
      const int n = (i + t) % 6;
      const std::string box = "AU" + std::to_string(n + 10) + ",1," + std::to_string(n + 10) +
                              ",0,10.0.1." + std::to_string(n) + ",0";
      devices_->OnReceive_AudioReg(box.c_str());
      const std::string screen = "SC" + std::to_string(n) + ",1,0,0,5,259,0," +
                                 std::to_string(n) + ",10.0.2." + std::to_string(n) + ",0";
      devices_->OnReceive_ScreenReg("", "", 1, 1, screen.c_str());
      if (i % 7 == t) devices_->QueryAllAudioState();
      if (i % 9 == t) devices_->ReCheckInAllScreens();
    }
  }));
  // The last change may have come without a message of its own (a check-in
  // of a known screen that changes nothing): the pages read again.
  voice->Reload();
  screens->Reload();

  const std::vector<CTriageAudio> boxes = devices_->GetAudioList();
  ASSERT_EQ(voice->List()->GetItemCount(), static_cast<int>(boxes.size()));
  // Row i must be registry entry i, so order counts too. The online state depends on how the
  // threads interleaved, hence it is taken from the registry instead of being fixed.
  for (size_t i = 0; i < boxes.size(); ++i) {
    const int row = static_cast<int>(i);
    EXPECT_EQ(voice->List()->GetItemText(row, CSetAudioDlg::kSn), QString::fromLatin1(boxes[i].sn));
    EXPECT_EQ(voice->List()->GetItemText(row, CSetAudioDlg::kOnline),
              boxes[i].online ? Q(u"在线") : Q(u"离线"));
    EXPECT_EQ(value(std::string("select IP from zvqy_audio where SerialNum = '") + boxes[i].sn +
                    "'"),
              boxes[i].ip);
  }
  const std::vector<CTriageScreen> list = devices_->GetScreenList();
  ASSERT_EQ(screens->List()->GetItemCount(), static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(screens->List()->GetItemText(static_cast<int>(i), CSetLcdDlg::kSn),
              QString::fromLatin1(list[i].sn));
}

}  // namespace
}  // namespace rx::test
