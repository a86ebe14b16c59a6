// The address server's device lists registering devices, the commands of
// the settings pages, the finds, and what the manager sends as it closes.
#include <gtest/gtest.h>

#include <string>

#include "devices_fixture.h"

namespace {

using rx::test::DeviceKind;
using rx::test::DeviceSim;
using rx::test::MemorySettings;
using Rows_t = std::vector<std::vector<std::string>>;

using DeviceAddressLists = rx::test::LoadedDevicesTest;

// Gives the manager address entries, partly over loopback UDP from simulated devices and partly by
// direct calls, and checks the registry, the tables, the page messages and the commands sent back.
// The fixture loads the tables before the test body runs, so a test that needs rows from an
// earlier run inserts them and then calls Restart and a Load method. Tests with direct calls set
// the master number through UseMasterNumber, while the networked ones pass it to StartHost.
TEST_F(DeviceAddressLists, ListsAtStartRegisterHandsetsScreensAndVoiceBoxes) {
  DeviceSim server(DeviceKind::AddressServer, ip(2));
  DeviceSim screen6(DeviceKind::LcdScreen, ip(6));
  DeviceSim screen9(DeviceKind::LcdScreen, ip(9));
  DeviceSim box(DeviceKind::VoiceBox, ip(8));
  ASSERT_TRUE(server.ok() && screen6.ok() && screen9.ok() && box.ok());
  // The first argument is the list number, which matches the register type of
  // OnReceive_AddressInfo: 0 for handsets, 1 and 3 for screens, 2 for voice boxes.
  server.set_address_list(0, Entry(1, 5, ip(5), "CA5"));
  // SC7 belongs to master 2 while the host runs as master 1, so it must be dropped without losing
  // SC6, which shares its list and is parted from it by '#'.
  server.set_address_list(1, Entry(1, 6, ip(6), "SC6") + "#" + Entry(2, 7, ip(7), "SC7"));
  server.set_address_list(2, Entry(1, 3, ip(8), "AU8"));
  server.set_address_list(3, Entry(1, 9, ip(9), "SC9"));
  MemorySettings& settings = MemorySettings::instance();
  settings.put(TM_SETTING_ADDRESSBOX_IP, ip(2));
  // The key ends in the display number, which is 1000 plus the device number, and the value is
  // group and window. Device 5 of list 0 therefore finds "2,5" under 1005 and gets group 2 and
  // window 5.
  settings.put("GPDEV_0_1005", "2,5");  // kept from an earlier run
  settings.put("GPDEV_1_1006", "3,6");

  // The counter is read before the start so that the wait measures only the rise caused here. The
  // four it waits for matches the four lists set above.
  long long before = TriageCallHandledCount();
  StartHost(/*master=*/1);
  ASSERT_TRUE(rx::test::wait_until([&] { return TriageCallHandledCount() >= before + 4; }));

  auto callers = devices().GetCallerList();
  ASSERT_EQ(callers.size(), 1u);
  EXPECT_STREQ(callers[0].sn, "CA5");
  EXPECT_STREQ(callers[0].ip, ip(5).c_str());
  EXPECT_EQ(callers[0].display_num, 1005);
  EXPECT_EQ(callers[0].group, 2);
  EXPECT_EQ(callers[0].window, 5);
  EXPECT_EQ(callers[0].login, 0);
  EXPECT_EQ(callers[0].caller_type, 1);

  auto sc6 = devices().FindScreen("SC6");
  ASSERT_TRUE(sc6);
  EXPECT_EQ(sc6->register_type, 1);
  EXPECT_EQ(sc6->display_num, 1006);
  EXPECT_EQ(sc6->group, 3);
  EXPECT_EQ(sc6->window, 6);
  EXPECT_EQ(sc6->online, 0);
  auto sc9 = devices().FindScreen("SC9");
  ASSERT_TRUE(sc9);
  EXPECT_EQ(sc9->register_type, 3);
  EXPECT_EQ(sc9->group, -1);                  // the library does not know display number 1009
  EXPECT_FALSE(devices().FindScreen("SC7"));  // another master's screen
  EXPECT_NE(LogText().find("parse address box info error"), std::string::npos);

  auto au8 = devices().FindAudioBySerial("AU8");
  ASSERT_TRUE(au8);
  // A voice box takes its group straight from the device number of its entry, here 3, and needs no
  // saved setting for it.
  EXPECT_EQ(au8->group, 3);
  EXPECT_STREQ(au8->ip, ip(8).c_str());
  EXPECT_EQ(au8->online, 0);

  // Each list is followed by a call to the devices of its kind.
  EXPECT_TRUE(screen6.wait_for("Lcd_ReCheckIn"));
  EXPECT_TRUE(screen9.wait_for("Lcd_ReCheckIn"));
  auto state = box.wait_for("Audio_getstate");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->text, "Action:Audio_getstate\r\n");
  // One voice-box list and two screen lists came in, and a page is told once for each list of its
  // kind.
  EXPECT_EQ(voice_page_.count(WM_RX_AUDIOS_CHANGED), 1u);
  EXPECT_EQ(screen_page_.count(WM_RX_SCREENS_CHANGED), 2u);
  // Lists are not written to the tables.
  EXPECT_TRUE(Rows("select * from zvqy_screen").empty());
  EXPECT_TRUE(Rows("select * from zvqy_audio").empty());
}

TEST_F(DeviceAddressLists, RepeatedEntriesUpdateWhatTheirKindAllows) {
  UseMasterNumber(1);
  ASSERT_EQ(devices().OnReceive_AddressInfo(0, Entry(1, 5, "10.0.0.5", "CA5").c_str()), 1);
  ASSERT_EQ(devices().OnReceive_AddressInfo(2, Entry(1, 3, "10.0.0.8", "AU8").c_str()), 1);
  ASSERT_EQ(devices().OnReceive_AddressInfo(1, Entry(1, 6, "10.0.0.6", "SC6").c_str()), 1);
  ASSERT_EQ(devices().OnReceive_ScreenReg("", "", 1, 4,
                                          ScreenAccount("SC6", 5, 3, 6, "10.0.0.6").c_str()),
            1);

  // A handset takes only the new IP, a voice box its group and IP, a
  // known screen nothing (also from the other screen list).
  EXPECT_EQ(devices().OnReceive_AddressInfo(0, Entry(1, 9, "10.0.1.5", "CA5").c_str()), 1);
  EXPECT_EQ(devices().OnReceive_AddressInfo(2, Entry(1, 4, "10.0.1.8", "AU8").c_str()), 1);
  // This repeat brings register type 3, device 7 and a new IP. It is still answered with 1,
  // although none of the three may reach the record.
  EXPECT_EQ(devices().OnReceive_AddressInfo(3, Entry(1, 7, "10.0.1.6", "SC6").c_str()), 1);

  auto ca5 = devices().FindCallerBySerial("CA5");
  EXPECT_STREQ(ca5->ip, "10.0.1.5");
  // The repeated entry named device 9, which would make 1009; the number from the first entry
  // stays.
  EXPECT_EQ(ca5->display_num, 1005);
  auto au8 = devices().FindAudioBySerial("AU8");
  EXPECT_EQ(au8->group, 4);
  EXPECT_STREQ(au8->ip, "10.0.1.8");
  auto sc6 = devices().FindScreen("SC6");
  EXPECT_EQ(sc6->register_type, 1);
  EXPECT_STREQ(sc6->ip, "10.0.0.6");
  EXPECT_EQ(sc6->online, 1);
  // A known serial is updated in place; a second record for it would make one of these sizes 2.
  EXPECT_EQ(devices().GetCallerList().size(), 1u);
  EXPECT_EQ(devices().GetAudioList().size(), 1u);
  EXPECT_EQ(devices().GetScreenList().size(), 1u);

  // Other register types, unreadable entries and out-of-range numbers are dropped.
  EXPECT_EQ(devices().OnReceive_AddressInfo(4, Entry(1, 5, "10.0.0.1", "X4").c_str()), 0);
  EXPECT_EQ(devices().OnReceive_AddressInfo(-1, Entry(1, 5, "10.0.0.1", "X5").c_str()), 0);
  EXPECT_EQ(devices().OnReceive_AddressInfo(0, "1,5,10.0.0.1"), 0);
  EXPECT_EQ(devices().OnReceive_AddressInfo(0, nullptr), 0);
  // The number fits in 32 bits, but the display number would be 2147483647 + 1000, which an int
  // cannot hold, so the entry must be dropped before it reaches the registry.
  EXPECT_EQ(devices().OnReceive_AddressInfo(1, Entry(1, 2147483647, "10.0.0.1", "X6").c_str()), 0);
  EXPECT_EQ(devices().GetCallerList().size() + devices().GetScreenList().size(), 2u);
}

TEST_F(DeviceAddressLists, FindsGiveCopiesOfTheFirstMatch) {
  UseMasterNumber(1);
  devices().OnReceive_ScreenReg("", "", 1, 2, ScreenAccount("SC1", 5, 3, 7, "10.0.0.1").c_str());
  devices().OnReceive_AudioReg(BoxAccount("AU1", 2, "10.0.0.2").c_str());
  devices().OnReceive_AudioReg(BoxAccount("AU2", 3, "10.0.0.3").c_str());

  EXPECT_FALSE(devices().FindScreen(nullptr));
  // A window of -1 accepts the screen wherever it stands. Any other number has to match the record
  // too, so 8 fails for SC1 at window 7 although the serial is right.
  EXPECT_TRUE(devices().FindScreen("SC1", -1));
  EXPECT_TRUE(devices().FindScreen("SC1", 7));
  EXPECT_FALSE(devices().FindScreen("SC1", 8));
  EXPECT_FALSE(devices().FindScreen("SC2"));
  EXPECT_FALSE(devices().FindAudioBySerial(nullptr));
  EXPECT_STREQ(devices().FindAudioByGroup(3)->sn, "AU2");
  EXPECT_FALSE(devices().FindAudioByGroup(9));
  EXPECT_FALSE(devices().FindCallerBySerial("CA1"));  // empty registry
  EXPECT_FALSE(devices().FindCallerBySerial(nullptr));

  devices().OnReceive_AddressInfo(0, Entry(1, 7, "10.0.0.9", "CA1").c_str());
  EXPECT_TRUE(devices().FindCallerBySerial("CA1"));
  EXPECT_FALSE(devices().FindWindowCaller(7));  // a type-1 handset serves no single window

  // A copy does not change the registry.
  auto copy = devices().FindScreen("SC1");
  copy->online = 0;
  EXPECT_EQ(devices().FindScreen("SC1")->online, 1);
}

TEST_F(DeviceAddressLists, RemovingAVoiceBoxAndItsRowAreSeparateSteps) {
  UseMasterNumber(1);
  devices().OnReceive_AudioReg(BoxAccount("AU1", 2, "10.0.0.2").c_str());
  devices().OnReceive_AudioReg(BoxAccount("AU2", 3, "10.0.0.3").c_str());
  // An empty or null serial must match nothing, in memory and in the table, and the result is 0.
  EXPECT_EQ(devices().RemoveAudio(""), 0);
  EXPECT_EQ(devices().RemoveAudio(nullptr), 0);
  EXPECT_EQ(devices().DeleteAudioFromDB(""), 0);
  EXPECT_EQ(devices().GetAudioList().size(), 2u);

  // RemoveAudio changes only the registry, so both rows are still there afterwards. A caller that
  // wants the box to stay away after a restart has to call DeleteAudioFromDB as well.
  EXPECT_EQ(devices().RemoveAudio("AU1"), 1);
  EXPECT_FALSE(devices().FindAudioBySerial("AU1"));
  EXPECT_EQ(Rows("select SerialNum from zvqy_audio order by SerialNum"),
            (Rows_t{{"AU1"}, {"AU2"}}));
  EXPECT_EQ(devices().DeleteAudioFromDB("AU1"), 1);
  // The row is already gone, so the second call returns 0; the result tells whether a row was
  // deleted.
  EXPECT_EQ(devices().DeleteAudioFromDB("AU1"), 0);
  EXPECT_EQ(Rows("select SerialNum from zvqy_audio"), (Rows_t{{"AU2"}}));
}

TEST_F(DeviceAddressLists, PagesCommandsTakeEveryDeviceOfflineAndAskIt) {
  StartHost();
  DeviceSim box(DeviceKind::VoiceBox, ip(5));
  DeviceSim screen(DeviceKind::LcdScreen, ip(4));
  Deliver(box, AudioReg(BoxAccount("AU5", 2, ip(5))));
  Deliver(screen, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(4)), 2, 1));
  // Ninety seconds separate the registrations from the commands, so a last_change equal to the
  // present time can only have been set by the commands.
  clock_.advance(std::chrono::seconds(90));

  devices().QueryAllAudioState();
  devices().ReCheckInAllScreens();
  EXPECT_TRUE(box.wait_for("Audio_getstate"));
  auto again = screen.wait_for("Lcd_ReCheckIn");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, "Action:Lcd_ReCheckIn\r\n");
  auto a = devices().FindAudioBySerial("AU5");
  auto s = devices().FindScreen("SC4");
  // Each flag is 0 or 1, so the sum is 0 only when both devices are off line.
  EXPECT_EQ(a->online + s->online, 0);
  EXPECT_EQ(a->last_change, rx::now_time_t());
  EXPECT_EQ(s->last_change, rx::now_time_t());
  // One message comes from the registration and one from the command.
  EXPECT_EQ(voice_page_.count(WM_RX_AUDIOS_CHANGED), 2u);
  EXPECT_EQ(screen_page_.count(WM_RX_SCREENS_CHANGED), 2u);
}

TEST_F(DeviceAddressLists, SavedHandsetsThatWereLoggedInAreAskedToLogInAgain) {
  Exec(
      "insert into zvqy_caller (SN,IP,GroupNum,WindowNum,IsLogin,DoctorCode) values "
      "('CA5','" +
      ip(5) + "',2,5,1,'D1'),('CA6','" + ip(6) + "',2,6,0,'')");
  // The fixture loaded the tables before these rows existed, so a new manager has to read them.
  ASSERT_EQ(Restart().LoadCallers(), 2);
  EXPECT_EQ(devices().ReLoginAllCallers(), 0);  // the library has not started

  StartHost();
  DeviceSim ca5(DeviceKind::CallerHandset, ip(5));
  DeviceSim ca6(DeviceKind::CallerHandset, ip(6));
  // Only CA5 was saved with IsLogin 1, so it alone is asked and counted; CA6 must hear nothing.
  EXPECT_EQ(devices().ReLoginAllCallers(), 1);
  auto relogin = ca5.wait_for("ReLogin");
  ASSERT_TRUE(relogin);
  EXPECT_EQ(relogin->text, "Action: ReLogin\r\n");
  EXPECT_TRUE(GotNo(ca6, "ReLogin"));
}

TEST_F(DeviceAddressLists, ClosingClearsTheOnlineScreensOnly) {
  Exec("insert into zvqy_screen values ('SC6', 1, 2, 6, '" + ip(6) + "', 1)");
  // A screen read from the table starts off line until it checks in, whatever its saved ActState,
  // which makes SC6 the one that must not be cleared.
  Restart().LoadScreens();
  StartHost();
  DeviceSim online(DeviceKind::LcdScreen, ip(4));
  DeviceSim offline(DeviceKind::LcdScreen, ip(6));
  Deliver(online, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(4)), 2, 1));

  // The global pointer is cleared first so that nobody reaches the manager through it while it is
  // being destroyed. The host is left running, because ClrScreen still has to go out over the
  // network.
  SetTriageDeviceRegistry(nullptr);
  devices_.reset();
  auto clr = online.wait_for("ClrScreen");
  ASSERT_TRUE(clr);
  EXPECT_EQ(clr->text, "Action:ClrScreen\r\n");
  EXPECT_TRUE(GotNo(offline, "ClrScreen"));
}

// The serial port is the manager's: replacing it or closing the manager
// closes it once.
TEST_F(DeviceAddressLists, TheSerialPortIsClosedWithTheManager) {
  // The port counts its Close calls in a variable of the test, since the port itself may already
  // be destroyed when the count is read.
  struct Port : ISerialPort {
    explicit Port(int* closed) : closed_(closed) {}
    bool IsOpen() const override { return true; }
    int Write(const void*, size_t) override { return 1; }
    void Close() override { ++*closed_; }
    int* closed_;
  };
  int first = 0, second = 0;
  EXPECT_EQ(devices().GetSerialPort(), nullptr);
  devices().SetSerialPort(std::make_shared<Port>(&first));
  devices().SetSerialPort(std::make_shared<Port>(&second));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_NE(devices().GetSerialPort(), nullptr);
  // The manager is reset here and not left to TearDown, because the counters are locals of this
  // test and must outlive the last Close.
  devices_.reset();
  EXPECT_EQ(second, 1);
}

}  // namespace
