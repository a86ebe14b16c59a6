// Registrations, address entries, page commands and readers at the same
// time from several threads: the registries stay whole and agree with the
// tables.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devices_fixture.h"

namespace {

using rx::test::DeviceKind;
using rx::test::DeviceSim;

// Runs many writers against one manager and then checks that the registries and the tables still
// agree. Threads for voice boxes, screens and address lists work on overlapping serials, groups
// and IPs while two readers loop until the writers are done; a second test sends its registrations
// at the same time over loopback UDP. Both end in ExpectWholeAndSaved, which compares copies of
// the lists with the rows and so makes sense only once no registration is running.
class DeviceConcurrency : public rx::test::LoadedDevicesTest {
 protected:
  // No serial number twice in a registry; no two voice boxes share a group
  // or an IP; every row of the tables is its record's.
  void ExpectWholeAndSaved() {
    std::set<std::string> sns;
    auto screens = devices().GetScreenList();
    for (const auto& s : screens) EXPECT_TRUE(sns.insert(s.sn).second) << "screen " << s.sn;
    // A serial has to be unique only among devices of its own kind, so the set is emptied before
    // the handsets.
    sns.clear();
    for (const auto& c : devices().GetCallerList())
      EXPECT_TRUE(sns.insert(c.sn).second) << "caller " << c.sn;

    std::set<int> groups;
    std::set<std::string> ips;
    std::map<std::string, std::string> boxes;
    for (const auto& a : devices().GetAudioList()) {
      EXPECT_TRUE(groups.insert(a.group).second) << "group " << a.group;
      EXPECT_TRUE(ips.insert(a.ip).second) << "IP " << a.ip;
      boxes[a.sn] = std::to_string(a.group) + "|" + a.ip;
    }
    std::map<std::string, std::string> rows;
    for (const auto& r : Rows("select SerialNum, GroupNum, IP from zvqy_audio"))
      rows[r[0]] = r[1] + "|" + r[2];
    // Comparing whole maps works in both directions: a box without a row fails, and so does a row
    // left behind by a box that had to give way.
    EXPECT_EQ(rows, boxes);

    std::map<std::string, std::string> known;
    for (const auto& s : screens)
      known[s.sn] = std::to_string(s.register_type) + "|" + std::to_string(s.group) + "|" +
                    std::to_string(s.window) + "|" + s.ip + "|" + std::to_string(s.act_state);
    // Screens are checked in one direction only. One known just from an address list has a record
    // but no row, while a row must always have its record.
    for (const auto& r : Rows("select SerialNum, DevType, GroupNum, DeviceNum, IP, ActState from "
                              "zvqy_screen")) {
      // Without this check, operator[] below would add an empty entry and report a mismatch
      // instead of a missing screen.
      ASSERT_TRUE(known.count(r[0])) << r[0];
      EXPECT_EQ(known[r[0]], r[1] + "|" + r[2] + "|" + r[3] + "|" + r[4] + "|" + r[5]) << r[0];
    }
  }
};

TEST_F(DeviceConcurrency, RegistrationsFromManyThreadsKeepTheRegistriesWhole) {
  UseMasterNumber(1);
  constexpr int kRounds = 200;
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;

  // Voice boxes competing for five groups and a few IPs.
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        std::string sn = "AU" + std::to_string(t) + "_" + std::to_string(i % 3);
        std::string box_ip = "10.0." + std::to_string(i % 4) + "." + std::to_string(t);
        // Twelve serials, three for each of four threads, compete for five groups, so refusals and
        // replacements are frequent. With t = 1 and i = 5, AU1_2 asks for group 1 at 10.0.1.1.
        devices().OnReceive_AudioReg(BoxAccount(sn, (t + i) % 5, box_ip).c_str());
        // This takes the boxes off line now and then, so a group that is held can pass to a
        // newcomer instead of being refused for the whole run.
        if (i % 7 == t) devices().QueryAllAudioState();
      }
    });
  // Screens checking in, moving windows, beating and checking out.
  for (int t = 0; t < 2; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        std::string sn = "SC" + std::to_string(i % 6);
        std::string sip = "10.1.0." + std::to_string(i % 6);
        // Both threads use the same six serials but different register types, 1 and 3, so they
        // keep rewriting the same records. At i = 5 each sends SC5 with group 2 and window 1.
        devices().OnReceive_ScreenReg(std::to_string(t).c_str(), (i % 2) ? "0" : "", 1 + 2 * t,
                                      i % 3, ScreenAccount(sn, 51, 3, i % 4, sip).c_str());
        devices().SetScreenOnline(sip.c_str(), i % 2, rx::now_time_t());
        if (i % 11 == 0) devices().ReCheckInAllScreens();
      }
    });
  // The address server's lists for the same screens and some handsets.
  workers.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      // These entries name the screens that check in above, but with other IPs. Whichever comes
      // first creates the record, and the other must find it instead of adding a second.
      devices().OnReceive_AddressInfo(
          1,
          Entry(1, i % 6, "10.1.1." + std::to_string(i % 6), "SC" + std::to_string(i % 6)).c_str());
      devices().OnReceive_AddressInfo(
          0, Entry(1, i % 5, "10.2.0." + std::to_string(i), "CA" + std::to_string(i % 5)).c_str());
    }
  });
  // Pages and senders reading meanwhile.
  std::atomic<long> seen{0};
  for (int t = 0; t < 2; ++t)
    workers.emplace_back([&] {
      while (!stop.load()) {
        for (const auto& s : devices().GetScreenList()) seen += s.window + s.online;
        for (const auto& a : devices().GetAudioList()) seen += a.group;
        if (auto s = devices().FindScreen("SC1")) seen += s->template_num;
        if (auto a = devices().FindAudioByGroup(2)) seen += a->online;
        if (auto c = devices().FindCallerBySerial("CA1")) seen += c->display_num;
      }
    });

  // The two readers are last in the vector, so this joins the seven writers only. The readers
  // leave their loop when stop is set, and joining them before that would hang.
  for (size_t w = 0; w + 2 < workers.size(); ++w) workers[w].join();
  stop = true;
  workers[workers.size() - 2].join();
  workers.back().join();

  ExpectWholeAndSaved();
  // The serials are built with i % 6 for screens and i % 5 for handsets, so 200 rounds must still
  // leave six and five records.
  EXPECT_EQ(devices().GetScreenList().size(), 6u);
  EXPECT_EQ(devices().GetCallerList().size(), 5u);
  EXPECT_FALSE(devices().GetAudioList().empty());

  // What was saved is what the next start reads.
  auto before = devices().GetAudioList();
  EXPECT_EQ(Restart().LoadAudios(), static_cast<int>(before.size()));
}

TEST_F(DeviceConcurrency, DevicesRegisteringAtOnceOverTheNetworkAreAllTaken) {
  StartHost();
  constexpr int kEach = 6;
  std::vector<std::unique_ptr<DeviceSim>> boxes, screens;
  for (int i = 0; i < kEach; ++i) {
    boxes.push_back(std::make_unique<DeviceSim>(DeviceKind::VoiceBox, ip(10 + i)));
    screens.push_back(std::make_unique<DeviceSim>(DeviceKind::LcdScreen, ip(30 + i)));
    ASSERT_TRUE(boxes.back()->ok() && screens.back()->ok());
  }
  std::vector<std::thread> senders;
  for (int i = 0; i < kEach; ++i) {
    // The index is captured by value, because the loop goes on changing it while the thread runs.
    senders.emplace_back([&, i] {
      boxes[i]->send(AudioReg(BoxAccount("AU" + std::to_string(i), i, ip(10 + i))), ip(1), 5020);
    });
    senders.emplace_back([&, i] {
      screens[i]->send(CheckIn(ScreenAccount("SC" + std::to_string(i), 5, 3, i, ip(30 + i)), 1, 1),
                       ip(1), 5020);
    });
  }
  for (auto& t : senders) t.join();
  for (int i = 0; i < kEach; ++i) {
    EXPECT_TRUE(boxes[i]->wait_for("Audio_reg_OK")) << i;
    EXPECT_TRUE(screens[i]->wait_for("Lcd_CheckInOk")) << i;
  }
  // The lists are polled until both hold all six devices, so the comparison with the tables below
  // does not start on a half-filled registry.
  ASSERT_TRUE(rx::test::wait_until([&] {
    return devices().GetAudioList().size() == kEach && devices().GetScreenList().size() == kEach;
  }));
  ExpectWholeAndSaved();
  EXPECT_EQ(Rows("select * from zvqy_audio").size(), static_cast<size_t>(kEach));
  EXPECT_EQ(Rows("select * from zvqy_screen").size(), static_cast<size_t>(kEach));
  // The count is waited for, so a page message that comes after the row was saved is still
  // counted.
  EXPECT_TRUE(rx::test::wait_until(
      [&] { return voice_page_.count(WM_RX_AUDIOS_CHANGED) == static_cast<size_t>(kEach); }));
}

}  // namespace
