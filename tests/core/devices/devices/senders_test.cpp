// Registrations, heartbeats and check-outs are taken only from the device
// they name: a stranger on the LAN changes nothing and hears nothing.
#include <gtest/gtest.h>

#include "devices_fixture.h"

namespace rx::test {
namespace {

using Rows_t = std::vector<std::vector<std::string>>;

using Senders = LoadedDevicesTest;  // the first start makes the device tables

std::string CheckOut(const std::string& account) {
  return make_message("Lcd_CheckOut", {{"Account", account}});
}
std::string Beat(const std::string& account) {
  return make_message("Lcd_CheckInBeat", {{"Account", account}});
}

TEST_F(Senders, AVoiceBoxRegistrationNamingAnotherAddressChangesNothingAndIsNotAnswered) {
  StartHost();
  DeviceSim box(DeviceKind::VoiceBox, ip(5)), stranger(DeviceKind::VoiceBox, ip(7));
  ASSERT_TRUE(Registered(box, "AU5", 2));
  clock_.advance(std::chrono::seconds(61));
  ASSERT_EQ(devices().CheckOnlineOnce(), 1);  // the box is off line now
  const auto rows = Rows("select SerialNum, GroupNum, IP from zvqy_audio");

  // The stranger names the offline box's group, with the box's address or
  // with a third one.
  Deliver(stranger, AudioReg(BoxAccount("EVIL", 2, ip(5))));
  Deliver(stranger, AudioReg(BoxAccount("EVIL", 2, ip(8))));
  Deliver(stranger, AudioReg(BoxAccount("AU5", 3, ip(5))));
  EXPECT_TRUE(GotNo(stranger, "Audio_reg_OK"));
  ASSERT_TRUE(Settle(box));
  EXPECT_EQ(box.count("Audio_reg_OK"), 1u);  // its own registration's only
  auto list = devices().GetAudioList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0].sn, "AU5");
  EXPECT_EQ(list[0].group, 2);
  EXPECT_EQ(list[0].online, 0);
  EXPECT_EQ(Rows("select SerialNum, GroupNum, IP from zvqy_audio"), rows);

  // The box itself is served.
  EXPECT_TRUE(Registered(box, "AU5", 2));
  EXPECT_EQ(devices().FindAudioBySerial("AU5")->online, 1);
}

TEST_F(Senders, ACheckInNamingAnotherAddressOrTakingAnOnlineScreensSerialIsRefused) {
  StartHost();
  DeviceSim screen(DeviceKind::LcdScreen, ip(4)), stranger(DeviceKind::LcdScreen, ip(7));
  Deliver(screen, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(4)), 2, 1));
  ASSERT_TRUE(screen.wait_for("Lcd_CheckInOk"));
  const auto rows = Rows("select SerialNum, DevType, GroupNum, DeviceNum, IP from zvqy_screen");

  Deliver(stranger, CheckIn(ScreenAccount("SC4", 5, 3, 9, ip(4)), 2, 1));  // the screen's address
  Deliver(stranger, CheckIn(ScreenAccount("SC4", 5, 3, 9, ip(7)), 2, 1));  // its own address
  Deliver(stranger, CheckIn(ScreenAccount("SC7", 5, 3, 9, ip(4)), 2, 1));  // a new one, elsewhere
  EXPECT_TRUE(GotNo(stranger, "Lcd_CheckInOk"));
  ASSERT_TRUE(Settle(screen));
  EXPECT_EQ(screen.count("Lcd_CheckInOk"), 1u);  // its own check-in's only
  auto list = devices().GetScreenList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0].ip, ip(4).c_str());
  EXPECT_EQ(list[0].window, 7);
  EXPECT_EQ(Rows("select SerialNum, DevType, GroupNum, DeviceNum, IP from zvqy_screen"), rows);
  EXPECT_EQ(screen_page_.count(WM_RX_SCREENS_CHANGED), 1u);

  // The screen itself checks in again as before.
  Deliver(screen, CheckIn(ScreenAccount("SC4", 5, 3, 8, ip(4)), 2, 1));
  EXPECT_TRUE(screen.wait_for("Lcd_CheckInOk"));
  EXPECT_EQ(devices().FindScreen("SC4")->window, 8);
}

TEST_F(Senders, AnOnlineScreenMovesOnlyWhereTheAddressServerListsItOrAfterItFellSilent) {
  StartHost();
  DeviceSim screen(DeviceKind::LcdScreen, ip(4)), moved(DeviceKind::LcdScreen, ip(5)),
      later(DeviceKind::LcdScreen, ip(6));
  Deliver(screen, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(4)), 2, 1));
  ASSERT_TRUE(screen.wait_for("Lcd_CheckInOk"));
  EXPECT_EQ(Rows("select SerialNum, IP from zvqy_screen"), (Rows_t{{"SC4", ip(4)}}));

  // Listed at ip(5) by the address server: the move there is taken.
  ASSERT_EQ(devices().OnReceive_AddressInfo(1, Entry(1, 7, ip(5), "SC4").c_str()), 1);
  Deliver(moved, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(5)), 2, 1));
  ASSERT_TRUE(moved.wait_for("Lcd_CheckInOk"));
  EXPECT_STREQ(devices().FindScreen("SC4")->ip, ip(5).c_str());
  EXPECT_EQ(Rows("select SerialNum, IP from zvqy_screen"), (Rows_t{{"SC4", ip(5)}}));

  // Not listed at ip(6): refused while the screen is heard, taken once it
  // has been silent longer than the monitor allows.
  Deliver(later, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(6)), 2, 1));
  EXPECT_TRUE(GotNo(later, "Lcd_CheckInOk"));
  EXPECT_STREQ(devices().FindScreen("SC4")->ip, ip(5).c_str());
  clock_.advance(std::chrono::seconds(1801));
  Deliver(later, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(6)), 2, 1));
  ASSERT_TRUE(later.wait_for("Lcd_CheckInOk"));
  EXPECT_STREQ(devices().FindScreen("SC4")->ip, ip(6).c_str());
  EXPECT_EQ(Rows("select SerialNum, IP from zvqy_screen"), (Rows_t{{"SC4", ip(6)}}));
}

TEST_F(Senders, CheckOutAndHeartbeatFromAnotherAddressChangeNothingAndAreNotAnswered) {
  StartHost();
  DeviceSim screen(DeviceKind::LcdScreen, ip(4)), off(DeviceKind::LcdScreen, ip(5)),
      stranger(DeviceKind::LcdScreen, ip(7));
  Deliver(screen, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(4)), 2, 1));
  Deliver(off, CheckIn(ScreenAccount("SC5", 5, 3, 8, ip(5)), 2, 1));
  Deliver(off, CheckOut(ip(5)));
  ASSERT_TRUE(off.wait_for("Lcd_CheckOutOK"));
  const auto before = devices().GetScreenList();

  clock_.advance(std::chrono::seconds(5));
  Deliver(stranger, CheckOut(ip(4)));  // takes the live screen off line
  Deliver(stranger, Beat(ip(5)));      // keeps the dead one on line
  Deliver(stranger, CheckOut(ip(7)));  // no screen there
  Deliver(stranger, Beat(ip(7)));
  EXPECT_TRUE(GotNo(stranger, "Lcd_CheckOutOK"));
  EXPECT_TRUE(GotNo(stranger, "Lcd_CheckInBeatOK"));
  EXPECT_EQ(screen.count("Lcd_CheckOutOK") + off.count("Lcd_CheckInBeatOK"), 0u);
  auto after = devices().GetScreenList();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].online, before[i].online) << after[i].sn;
    EXPECT_EQ(after[i].last_change, before[i].last_change) << after[i].sn;
  }
  EXPECT_EQ(devices().FindScreen("SC4")->online, 1);
  EXPECT_EQ(devices().FindScreen("SC5")->online, 0);

  // Each screen's own messages act on it.
  Deliver(screen, CheckOut(ip(4)));
  Deliver(off, Beat(ip(5)));
  EXPECT_TRUE(screen.wait_for("Lcd_CheckOutOK"));
  EXPECT_TRUE(off.wait_for("Lcd_CheckInBeatOK"));
  EXPECT_EQ(devices().FindScreen("SC4")->online, 0);
  EXPECT_EQ(devices().FindScreen("SC5")->online, 1);
}

TEST_F(Senders, ACheckInOfAnyRegisterTypeButOneOrThreeIsRefusedAndStoresNothing) {
  StartHost();
  DeviceSim screen(DeviceKind::LcdScreen, ip(4));
  for (int type : {0, 2, 4, 7, 300, -1}) {
    SCOPED_TRACE(type);
    Deliver(screen, CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(4)), 2, type));
    EXPECT_FALSE(MemorySettings::instance().live(TM_SETTING_GPDEV_PREFIX + std::to_string(type) +
                                                 "_1007"));
  }
  EXPECT_TRUE(GotNo(screen, "Lcd_CheckInOk"));
  EXPECT_TRUE(devices().GetScreenList().empty());
  EXPECT_TRUE(Rows("select SerialNum from zvqy_screen").empty());
  EXPECT_EQ(screen_page_.count(WM_RX_SCREENS_CHANGED), 0u);
  for (int type : {1, 3}) {
    Deliver(screen, CheckIn(ScreenAccount("SC" + std::to_string(type), 5, 3, 7, ip(4)), 2, type));
    EXPECT_TRUE(screen.wait_for("Lcd_CheckInOk"));
  }
  EXPECT_EQ(devices().GetScreenList().size(), 2u);
}

TEST_F(Senders, ACheckInFollowedAtOnceByACheckOutAlwaysEndsOffLine) {
  StartHost();
  DeviceSim screen(DeviceKind::LcdScreen, ip(4)), other(DeviceKind::LcdScreen, ip(5));
  constexpr int kPairs = 100;
  const std::string in = CheckIn(ScreenAccount("SC4", 5, 3, 7, ip(4)), 2, 1);
  const std::string in5 = CheckIn(ScreenAccount("SC5", 5, 3, 8, ip(5)), 2, 1);
  const long long before = TriageCallHandledCount();
  for (int i = 0; i < kPairs; ++i) {
    // Another sender's messages run meanwhile on the other handler threads.
    ASSERT_TRUE(other.send(in5, ip(1), 5020));
    ASSERT_TRUE(screen.send(in, ip(1), 5020));
    ASSERT_TRUE(screen.send(CheckOut(ip(4)), ip(1), 5020));
    ASSERT_TRUE(other.send(Beat(ip(5)), ip(1), 5020));
  }
  ASSERT_TRUE(wait_until([&] { return TriageCallHandledCount() >= before + 4 * kPairs; },
                         std::chrono::seconds(60)));
  EXPECT_EQ(devices().FindScreen("SC4")->online, 0);
  EXPECT_EQ(devices().FindScreen("SC5")->online, 1);
  // Every pair was answered in its order: the last answer is the check-out's.
  ASSERT_TRUE(screen.wait_count("Lcd_CheckOutOK", kPairs, std::chrono::seconds(30)));
  auto got = screen.received();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().action, "Lcd_CheckOutOK");
}

}  // namespace
}  // namespace rx::test
