// Registrations of voice boxes and LCD screens over real UDP with simulated
// devices: answers, refusals, the registry, the tables, the settings pages
// and the screen redraw.
#include <gtest/gtest.h>

#include <string>

#include "devices_fixture.h"

namespace {

using rx::test::DeviceKind;
using rx::test::DeviceSim;
using Rows_t = std::vector<std::vector<std::string>>;

using DeviceRegistration = rx::test::LoadedDevicesTest;

// ---- voice boxes -------------------------------------------------------------

TEST_F(DeviceRegistration, VoiceBoxIsAnsweredSavedAndTheVoicePageTold) {
  StartHost();
  DeviceSim box(DeviceKind::VoiceBox, ip(5));
  ASSERT_TRUE(box.ok());
  Deliver(box, AudioReg(BoxAccount("AU5", 2, ip(5))));

  auto ok = box.wait_for("Audio_reg_OK");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->text, "Action:Audio_reg_OK\r\n");
  auto found = devices().FindAudioBySerial("AU5");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->group, 2);
  EXPECT_STREQ(found->ip, ip(5).c_str());
  EXPECT_EQ(found->online, 1);
  // The fake clock stands still unless a test moves it, so the stamp can be compared exactly.
  EXPECT_EQ(found->last_change, rx::now_time_t());
  EXPECT_EQ(Rows("select SerialNum, GroupNum, IP, ActState from zvqy_audio"),
            (Rows_t{{"AU5", "2", ip(5), "1"}}));
  EXPECT_EQ(voice_page_.count(WM_RX_AUDIOS_CHANGED), 1u);
}

TEST_F(DeviceRegistration, SecondBoxWithTheGroupOfAnOnlineBoxIsRefusedWithoutAReply) {
  StartHost();
  DeviceSim first(DeviceKind::VoiceBox, ip(5));
  DeviceSim second(DeviceKind::VoiceBox, ip(6));
  ASSERT_TRUE(Registered(first, "AU5", 2));

  // The two attempts clash in different ways: the first wants group 2 of the online box under a
  // new IP, the second a free group 3 under the online box's IP. Either clash alone must lead to
  // refusal.
  Deliver(second, AudioReg(BoxAccount("AU6", 2, ip(6))));
  Deliver(second, AudioReg(BoxAccount("AU6", 3, ip(5))));  // the IP of the online box
  EXPECT_TRUE(GotNo(second, "Audio_reg_OK"));
  // The second attempt names the first box's IP, so a reply sent to the address in the account
  // would land there. The count of 1 is the answer to the first box's own registration.
  ASSERT_TRUE(Settle(first));
  EXPECT_EQ(first.count("Audio_reg_OK"), 1u);
  EXPECT_FALSE(devices().FindAudioBySerial("AU6"));
  EXPECT_EQ(devices().GetAudioList().size(), 1u);
  EXPECT_EQ(Rows("select SerialNum from zvqy_audio"), (Rows_t{{"AU5"}}));
  EXPECT_EQ(voice_page_.count(WM_RX_AUDIOS_CHANGED), 1u);
}

TEST_F(DeviceRegistration, OfflineBoxWithTheSameGroupGivesWayToTheNewcomer) {
  Exec("insert into zvqy_audio values ('OLD', 2, '10.9.9.9', 1)");
  Exec("insert into zvqy_audio values ('KEEP', 4, '10.9.9.8', 1)");
  // Both boxes are loaded off line, since the ActState of 1 in their rows is not the online flag.
  // That is why the newcomer may take group 2.
  ASSERT_EQ(Restart().LoadAudios(), 2);
  StartHost();
  DeviceSim box(DeviceKind::VoiceBox, ip(5));
  ASSERT_TRUE(Registered(box, "AU5", 2));

  // The displaced box must leave the registry and the table together, or the next start would load
  // two boxes with group 2. KEEP has group 4 and is not touched.
  EXPECT_FALSE(devices().FindAudioBySerial("OLD"));
  EXPECT_TRUE(devices().FindAudioBySerial("KEEP"));
  EXPECT_EQ(Rows("select SerialNum from zvqy_audio order by SerialNum"),
            (Rows_t{{"AU5"}, {"KEEP"}}));
}

TEST_F(DeviceRegistration, KnownBoxComesBackOnlineAndIsSavedOnlyWhenItMoved) {
  Exec("insert into zvqy_audio values ('AU5', 2, '" + ip(5) + "', 3)");
  Restart().LoadAudios();
  StartHost();
  DeviceSim box(DeviceKind::VoiceBox, ip(5));
  // The 9 is written after the manager has loaded 3. A save would put the record's 3 back, so a
  // surviving 9 shows that the unchanged box was not written.
  Exec("update zvqy_audio set ActState = 9");  // would show a save
  ASSERT_TRUE(Registered(box, "AU5", 2));
  EXPECT_EQ(devices().FindAudioBySerial("AU5")->online, 1);
  EXPECT_EQ(Rows("select ActState from zvqy_audio"), (Rows_t{{"9"}}));

  // The new group forces a save, which writes the whole record and replaces the 9 with 3.
  ASSERT_TRUE(Registered(box, "AU5", 7));
  auto moved = devices().FindAudioBySerial("AU5");
  EXPECT_EQ(moved->group, 7);
  EXPECT_EQ(moved->act_state, 3);  // kept from the table
  EXPECT_EQ(Rows("select GroupNum, ActState from zvqy_audio"), (Rows_t{{"7", "3"}}));
  EXPECT_EQ(devices().GetAudioList().size(), 1u);
}

// A box taking over a group held by an online box is refused before any of
// its own record changes, wherever the two sit in the registry.
TEST_F(DeviceRegistration, RefusedBoxKeepsItsRecordAndRow) {
  Exec("insert into zvqy_audio values ('AU6', 3, '" + ip(6) + "', 1)");
  Restart().LoadAudios();  // AU6 first, offline
  StartHost();
  DeviceSim a5(DeviceKind::VoiceBox, ip(5));
  DeviceSim a6(DeviceKind::VoiceBox, ip(6));
  ASSERT_TRUE(Registered(a5, "AU5", 2));

  // A pass through the list meets AU6's own record before the online AU5 that holds group 2. The
  // clash has to be looked for in the whole list first, or AU6 would already be changed when the
  // refusal comes.
  Deliver(a6, AudioReg(BoxAccount("AU6", 2, ip(6))));
  EXPECT_TRUE(GotNo(a6, "Audio_reg_OK"));
  auto kept = devices().FindAudioBySerial("AU6");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->group, 3);
  EXPECT_EQ(kept->online, 0);
  EXPECT_EQ(Rows("select GroupNum from zvqy_audio where SerialNum = 'AU6'"), (Rows_t{{"3"}}));
}

TEST_F(DeviceRegistration, UnreadableOrForeignVoiceBoxAccountsAreRefused) {
  StartHost(/*master=*/1);
  DeviceSim box(DeviceKind::VoiceBox, ip(5));
  // The three accounts fail for different reasons: another master's number, five fields where six
  // are needed, and a letter in place of the group.
  for (const std::string& account :
       {BoxAccount("AU5", 2, ip(5), /*master=*/2), std::string("AU5,1,2,0,") + ip(5),
        std::string("AU5,1,x,0,") + ip(5) + ",0"})
    Deliver(box, AudioReg(account));
  EXPECT_TRUE(GotNo(box, "Audio_reg_OK"));
  EXPECT_TRUE(devices().GetAudioList().empty());
  EXPECT_EQ(voice_page_.count(WM_RX_AUDIOS_CHANGED), 0u);
  EXPECT_NE(LogText().find("parse account error"), std::string::npos);
}

// ---- screens -------------------------------------------------------------------

TEST_F(DeviceRegistration, NewScreenIsAnsweredAppendedSavedAndNotRedrawn) {
  StartHost();
  DeviceSim screen(DeviceKind::LcdScreen, ip(4));
  // After the account come group 2, register type 1 and the extra window "8". Window 7 comes from
  // the account itself and gives display number 1007.
  Deliver(screen, CheckIn(ScreenAccount("SC4", 5, 771, 7, ip(4)), 2, 1, "8"));

  auto ok = screen.wait_for("Lcd_CheckInOk");
  ASSERT_TRUE(ok);
  // The Account field of the answer carries the manager's time as a number, which the fake clock
  // makes exact.
  EXPECT_EQ(ok->int_value("Account"), static_cast<int>(rx::now_time_t()));
  EXPECT_EQ(ok->value("ReturnCode"), "0");
  auto s = devices().FindScreen("SC4");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->register_type, 1);
  EXPECT_EQ(s->group, 2);
  EXPECT_EQ(s->window, 7);
  EXPECT_STREQ(s->ip, ip(4).c_str());
  EXPECT_EQ(s->display_num, 1007);
  EXPECT_EQ(s->template_num, 5);
  EXPECT_EQ(s->field_mask, 771);
  EXPECT_EQ(s->act_state, 1);
  EXPECT_EQ(s->online, 1);
  EXPECT_STREQ(s->extra_window, "8");
  EXPECT_EQ(Rows("select SerialNum, DevType, GroupNum, DeviceNum, IP, ActState from zvqy_screen"),
            (Rows_t{{"SC4", "1", "2", "7", ip(4), "1"}}));
  EXPECT_EQ(screen_page_.count(WM_RX_SCREENS_CHANGED), 1u);
  // A redraw is for a screen that was known and off line; one just appended gets none.
  EXPECT_TRUE(redraws_.calls().empty());
}

TEST_F(DeviceRegistration, LoadedScreenIsRedrawnAtItsFirstCheckInOnly) {
  Exec("insert into zvqy_screen values ('SC4', 1, 2, 7, '" + ip(4) + "', 1)");
  Restart().LoadScreens();
  StartHost();
  DeviceSim screen(DeviceKind::LcdScreen, ip(4));
  Deliver(screen, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(4)), 2, 1, "9"));
  ASSERT_TRUE(screen.wait_for("Lcd_CheckInOk"));
  // The call reads as extra window 9, serial SC4, window 7.
  EXPECT_EQ(redraws_.calls(), (std::vector<std::string>{"9|SC4|7"}));

  Deliver(screen, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(4)), 2, 1, "9"));
  ASSERT_TRUE(screen.wait_for("Lcd_CheckInOk"));
  EXPECT_EQ(redraws_.calls().size(), 1u);  // it was on line
  EXPECT_EQ(devices().GetScreenList().size(), 1u);
}

TEST_F(DeviceRegistration, TemplateFiftyOneSaysWhenACheckInIsNotItsFirst) {
  UseMasterNumber(1);
  struct Case {
    int tmpl;
    const char* first;
    bool redrawn;
  };
  // Only template 51 with the flag "0" holds the redraw back. An empty flag counts as a first
  // check-in, and template 5 is redrawn even with "0".
  const Case cases[] = {{51, "0", false}, {51, "1", true}, {51, "", true}, {5, "0", true}};
  int n = 0;
  for (const Case& c : cases) {
    std::string sn = "S" + std::to_string(n);
    // The increment comes after the serial was built, so S0 goes with 10.0.0.1. That first case is
    // the suppressed one, which is why the log is searched for this address at the end.
    std::string sip = "10.0.0." + std::to_string(++n);
    Exec("insert into zvqy_screen values ('" + sn + "', 1, 2, 7, '" + sip + "', 1)");
    // Each case needs a new manager with the screen loaded off line; a screen already on line
    // would not be redrawn whatever its flag says.
    Restart();
    devices().LoadScreens();
    // The redraw log belongs to the fixture and keeps growing across restarts, so only the
    // difference is compared.
    auto before = redraws_.calls().size();
    ASSERT_EQ(devices().OnReceive_ScreenReg("", c.first, 1, 2,
                                            ScreenAccount(sn, c.tmpl, 3, 7, sip).c_str()),
              1);
    EXPECT_EQ(redraws_.calls().size() - before, c.redrawn ? 1u : 0u)
        << c.tmpl << " first " << c.first;
    EXPECT_EQ(devices().FindScreen(sn.c_str())->online, 1);
    Exec("delete from zvqy_screen");
  }
  EXPECT_NE(LogText().find("10.0.0.1 not first reg"), std::string::npos);
}

TEST_F(DeviceRegistration, CheckInResetsTheActionStateAndSavesIt) {
  UseMasterNumber(1);
  for (int custom : {0, 1}) {
    GetParamIni().custom_mode = custom;
    Exec("delete from zvqy_screen");
    Exec("insert into zvqy_screen values ('SC4', 1, 2, 7, '10.0.0.4', 2)");
    Restart();
    devices().LoadScreens();
    // The saved state 2 differs from both expected results, 1 in the ordinary mode and 3 with
    // custom_mode, so neither can pass as a leftover value.
    ASSERT_EQ(devices().FindScreen("SC4")->act_state, 2);
    ASSERT_EQ(devices().OnReceive_ScreenReg("", "", 1, 2,
                                            ScreenAccount("SC4", 5, 3, 7, "10.0.0.4").c_str()),
              1);
    const std::string want = custom ? "3" : "1";
    EXPECT_EQ(devices().FindScreen("SC4")->act_state, custom ? 3 : 1);
    EXPECT_EQ(Rows("select ActState from zvqy_screen"), (Rows_t{{want}})) << custom;
  }
}

TEST_F(DeviceRegistration, ScreenMovedToAnotherWindowKeepsItsNewPlace) {
  UseMasterNumber(1);
  Exec("insert into zvqy_screen values ('SC4', 1, 2, 7, '10.0.0.4', 1)");
  Restart().LoadScreens();
  ASSERT_EQ(devices().OnReceive_ScreenReg("", "", 3, 5,
                                          ScreenAccount("SC4", 6, 3, 8, "10.0.0.40").c_str()),
            1);
  EXPECT_EQ(Rows("select DevType, GroupNum, DeviceNum, IP from zvqy_screen"),
            (Rows_t{{"3", "5", "8", "10.0.0.40"}}));
  // Loading again shows that the new place comes from the table and not only from memory, and that
  // the old window is not found any more.
  Restart().LoadScreens();
  EXPECT_TRUE(devices().FindScreen("SC4", 8));
  EXPECT_FALSE(devices().FindScreen("SC4", 7));
}

TEST_F(DeviceRegistration, UnreadableOrForeignCheckInsAreNotAnswered) {
  StartHost(/*master=*/1);
  DeviceSim screen(DeviceKind::LcdScreen, ip(4));
  Deliver(screen, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(4), /*master=*/9), 2, 1));
  // This account stops after eight of the ten fields, so it has no IP, while the one before it is
  // complete but carries master number 9.
  Deliver(screen, CheckIn("SC4,1,0,0,5,3,0,7", 2, 1));
  EXPECT_TRUE(GotNo(screen, "Lcd_CheckInOk"));
  EXPECT_TRUE(devices().GetScreenList().empty());
  EXPECT_EQ(screen_page_.count(WM_RX_SCREENS_CHANGED), 0u);
}

TEST_F(DeviceRegistration, HeartbeatAndCheckOutMoveTheScreenByItsIp) {
  StartHost();
  DeviceSim screen(DeviceKind::LcdScreen, ip(4));
  Deliver(screen, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(4)), 2, 1));
  // The clock moves before the check-out and again before the beat, so each message has to set
  // last_change itself to pass.
  clock_.advance(std::chrono::seconds(30));
  // Account holds a bare IP here and not a comma record, so the screen is found by its address.
  Deliver(screen, rx::test::make_message("Lcd_CheckOut", {{"Account", ip(4)}}));
  auto s = devices().FindScreen("SC4");
  EXPECT_EQ(s->online, 0);
  EXPECT_EQ(s->last_change, rx::now_time_t());
  clock_.advance(std::chrono::seconds(30));
  Deliver(screen, rx::test::make_message("Lcd_CheckInBeat", {{"Account", ip(4)}}));
  s = devices().FindScreen("SC4");
  EXPECT_EQ(s->online, 1);
  EXPECT_EQ(s->last_change, rx::now_time_t());
  // No screen has this IP, so nothing changes and the result is 0.
  EXPECT_EQ(devices().SetScreenOnline("10.1.1.1", 0, 0), 0);
}

// The pages read the lists while they redraw; a registration must not hold
// the registry then.
TEST_F(DeviceRegistration, PagesReadTheListsWhileTheyAreTold) {
  // The read runs on another thread while the page's SendMessage waits for it. If the manager
  // still held its lock at that moment, the read could not end within five seconds and would count
  // as stuck.
  voice_page_.ReadWhileHandling([this] { devices().GetAudioList(); });
  screen_page_.ReadWhileHandling([this] { devices().GetScreenList(); });
  // The screen has to be known and off line beforehand, or its check-in would cause no redraw and
  // redraw_reads would stay 0.
  Exec("insert into zvqy_screen values ('SC4', 1, 2, 7, '" + ip(4) + "', 1)");
  Restart().LoadScreens();
  int redraw_reads = 0;
  // This replaces the recorder that devices() installs on each new manager, so it has to come
  // after Restart.
  devices().SetScreenRefresher([&](const char*, const char* sn, int) {
    std::string s = sn;
    redraw_reads += rx::test::finishes_within([&] { devices().FindScreen(s.c_str()); }, std::chrono::seconds(5));
  });
  StartHost();
  DeviceSim box(DeviceKind::VoiceBox, ip(5));
  DeviceSim screen(DeviceKind::LcdScreen, ip(4));
  Deliver(box, AudioReg(BoxAccount("AU5", 2, ip(5))));
  Deliver(screen, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(4)), 2, 1));
  devices().QueryAllAudioState();
  devices().ReCheckInAllScreens();
  // Each page is told twice, once for the registration and once for the page command, and a read
  // must finish in both.
  EXPECT_EQ(voice_page_.reads_done(), 2);
  EXPECT_EQ(screen_page_.reads_done(), 2);
  EXPECT_EQ(voice_page_.reads_stuck() + screen_page_.reads_stuck(), 0);
  EXPECT_EQ(redraw_reads, 1);
}

TEST_F(DeviceRegistration, WithoutSettingsPagesRegistrationsStillWork) {
  // The fixture's SetUp registered both pages, so they are taken out here to leave the manager
  // with no window to tell.
  SetWellKnownWindow(WindowRole::VoiceSettings, nullptr);
  SetWellKnownWindow(WindowRole::ScreenSettings, nullptr);
  StartHost();
  DeviceSim box(DeviceKind::VoiceBox, ip(5));
  EXPECT_TRUE(Registered(box, "AU5", 2));
  EXPECT_EQ(voice_page_.count(WM_RX_AUDIOS_CHANGED), 0u);
}

}  // namespace
