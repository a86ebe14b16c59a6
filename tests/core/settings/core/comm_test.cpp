/*
 * Exercises the shared helpers: ticket serials, pronunciation marks, IP texts, messages to
 * windows, folders, text conversion, the USB sound card and the choice of network adapters. The
 * helpers look up their windows by role, so a test registers a recording view in a role, calls the
 * helper and reads what the view received. Roles, the ticket counter and the open sound card
 * outlive a single test, so tests either undo what they set or start from whatever value they
 * find. File and sound card tests work on folders below a temporary home.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "comm.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/usb_sound.h"
#include "support/recording_view.h"
#include "support/temp_home.h"

namespace {

using rx::test::RecordingView;

// Keeps a copy of each text that arrives as wparam: the sender's text lives
// only during the send.
class TextView : public RecordingView {
 public:
  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_RX_DEBUG_LOG || msg == WM_RX_TIP)
      texts.emplace_back(reinterpret_cast<const char16_t*>(wparam));
    // The base class records the message as well, which is what count() and messages() read.
    return RecordingView::SendMessage(msg, wparam, lparam);
  }
  std::vector<std::u16string> texts;
};

// Registers a view in a well-known role for the test's lifetime.
struct Published {
  Published(WindowRole role, CView* view) : role(role) { SetWellKnownWindow(role, view); }
  // Clearing the role keeps later sends away from a dead view. The tests declare the view before
  // its Published, so the role is cleared before the view is destroyed.
  ~Published() { SetWellKnownWindow(role, nullptr); }
  WindowRole role;
};

// ---- ticket serial ---------------------------------------------------------

TEST(TicketSerial, RunsFrom1To9999ThenStartsAgainAt1) {
  // Other tests in the same process may have drawn serials, so the run starts from the current
  // value instead of assuming 1.
  int v = GetTicketSerial();
  ASSERT_GE(v, 1);
  // From 1 it takes 9998 steps to reach 9999; the bound of 10000 just ends the loop if the counter
  // never gets there.
  for (int n = 0; v != 9999 && n < 10000; ++n) {
    int next = GetTicketSerial();
    ASSERT_EQ(next, v + 1);
    v = next;
  }
  ASSERT_EQ(v, 9999);
  EXPECT_EQ(GetTicketSerial(), 1);
  EXPECT_EQ(GetTicketSerial(), 2);
}

TEST(TicketSerial, EachValueIsHandedOutOnceAcrossThreads) {
  // Four threads draw 2000 each. These 8000 values are fewer than the 9999 in a full round, so
  // even a run that wraps may not repeat one. Each thread fills its own vector, which is read
  // after the join, so the test needs no lock.
  std::vector<std::vector<int>> got(4);
  std::vector<std::thread> threads;
  for (auto& g : got)
    threads.emplace_back([&g] {
      for (int i = 0; i < 2000; ++i) g.push_back(GetTicketSerial());
    });
  for (auto& t : threads) t.join();
  std::set<int> all;
  for (auto& g : got)
    for (int v : g) {
      EXPECT_TRUE(v >= 1 && v <= 9999);
      all.insert(v);
    }
  EXPECT_EQ(all.size(), 8000u);
}

// ---- surname and character marks -------------------------------------------

TEST(SurnameMarks, RowsApplyByTheFirstMatchingSurname) {
  // A mark follows its character in brackets, as pinyin and tone digit. A compound surname can
  // have both characters marked (万俟) or just one (皇甫), and its row must come before that of its
  // first character alone.
  const std::pair<const char*, const char*> cases[] = {
      {"令狐冲", "令[=ling2]狐冲"},
      {"单于明", "单[=chan2]于明"},  // the compound row, not 单's
      {"单雄信", "单[=shan4]雄信"},
      {"万俟卨", "万[=mo4]俟[=qi2]卨"},
      {"皇甫嵩", "皇甫[=fu3]嵩"},
      {"郦道元", "郦[=li4]道元"},
      {"覃明", "覃[=qin2]明"},
      {"张三", "张三"},
      {"", ""},
      {"小单", "小单"},  // only the beginning counts
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MarkSurname(in), out) << rx::gbk_to_utf8(in);
}

TEST(SurnameMarks, CharacterMarksFollowEveryListedCharacterOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"李覃", "李覃[=qin2]"},
      {"郇覃郇", "郇[=xun2]覃[=qin2]郇[=xun2]"},
      {"覃[=qin2]明", "覃[=qin2]明"},  // marked by its surname row already
      {"王五", "王五"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MarkSpecialChars(in), out) << rx::gbk_to_utf8(in);
  // Both operations in turn mark 覃 once.
  EXPECT_EQ(MarkSpecialChars(MarkSurname("覃覃")), "覃[=qin2]覃[=qin2]");
}

TEST(SurnameMarks, MatchesNeverStartInsideADoubleByteCharacter) {
  // 0xF1 0xFB is 覃; a text whose bytes hold F1 FB across two characters
  // (0x81F1 then 0xFB40) must stay unmarked.
  std::string tricky = "\x81\xF1\xFB\x40";
  // A plain byte search would hit at offset 1, and a mark inserted there would tear both
  // characters apart.
  EXPECT_EQ(MarkSpecialChars(tricky), tricky);
}

TEST(SurnameMarks, ResultsStayWithin255BytesAndWholeCharacters) {
  std::string name = "令狐";
  while (name.size() < 254) name += "冲";
  // The name has 254 bytes and the mark [=ling2] adds 8, so the 262 bytes must be cut to fit 255.
  std::string marked = MarkSurname(name);
  EXPECT_LE(marked.size(), 255u);
  // gbk_cut drops a half character at the end, so an unchanged size shows that the result ends on
  // a whole one.
  EXPECT_EQ(rx::gbk_cut(marked, 255).size(), marked.size());
  EXPECT_EQ(marked.substr(0, 12), "令[=ling2]狐");

  char buf[256] = "单于明";
  MarkSurname(buf, sizeof buf);
  EXPECT_STREQ(buf, "单[=chan2]于明");
  char small[8] = "覃";
  MarkSpecialChars(small, sizeof small);
  // Seven bytes fit beside the closing NUL: 2 for the character and 5 of its mark. Unlike a
  // character, a mark can be cut in the middle.
  EXPECT_STREQ(small, "覃[=qin");  // cut to the buffer
}

// ---- IP texts ----------------------------------------------------------------

TEST(IpText, NumberAndTextRoundTrip) {
  // The first part of the text is the highest byte: 0xC0A80001 splits into C0, A8, 00 and 01,
  // which are 192, 168, 0 and 1.
  const std::pair<uint32_t, const char*> cases[] = {
      {0xC0A80001u, "192.168.0.1"},
      {0x7F000001u, "127.0.0.1"},
      {0u, "0.0.0.0"},
      {0xFFFFFFFFu, "255.255.255.255"},
  };
  for (const auto& [num, text] : cases) {
    EXPECT_EQ(IpNumberToText(num), text);
    uint32_t back = 1;
    EXPECT_EQ(IpTextToNumber(text, &back), 1);
    EXPECT_EQ(back, num);
  }
  // The longest address has 15 characters, so 16 bytes hold it with its NUL.
  char buf[16];
  EXPECT_STREQ(IpNumberToText(0x0A000102u, buf, sizeof buf), "10.0.1.2");
}

TEST(IpText, TextsLongerThan31CharactersOrMalformedAreRefused) {
  uint32_t ip = 99;
  std::string longest = "0000001.00000002.0000003.000004";  // 31 characters, bad parts
  ASSERT_EQ(longest.size(), 31u);
  EXPECT_EQ(IpTextToNumber((longest + "5").c_str(), &ip), 0);
  EXPECT_EQ(ip, 0u);
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "a.b.c.d", "1..2.3", "1.2.3.4 ",
                          "-1.2.3.4", "0001.2.3.4"}) {
    // A refused text sets the result to 0. It goes back to 99 before each case so that an
    // untouched value would be noticed.
    ip = 99;
    EXPECT_EQ(IpTextToNumber(bad, &ip), 0) << bad;
    EXPECT_EQ(ip, 0u);
  }
  EXPECT_EQ(IpTextToNumber(nullptr, &ip), 0);
}

// ---- windows -------------------------------------------------------------------

TEST(Windows, LogLineAndTipReachTheirWindowsAsUtf16) {
  TextView log, tip;
  Published p1(WindowRole::DebugLog, &log), p2(WindowRole::Tip, &tip);
  DebugLogLine("[ua2ui_event]: event: [%d]!!!, param1:%d\n", 14, 2);
  DebugLogText(u"中文行");
  ShowTip(u"登录成功");
  // A null tip sends nothing, hence the single tip text below.
  ShowTip(nullptr);

  ASSERT_EQ(log.texts.size(), 2u);
  EXPECT_EQ(log.texts[0], u"[ua2ui_event]: event: [14]!!!, param1:2\n");
  EXPECT_EQ(log.texts[1], u"中文行");
  EXPECT_EQ(log.count(WM_RX_DEBUG_LOG), 2u);
  ASSERT_EQ(tip.texts.size(), 1u);
  EXPECT_EQ(tip.texts[0], u"登录成功");
  EXPECT_EQ(tip.messages()[0].lparam, 5);
  // The tip must be sent, not posted: a posted message would be handled after the call, when the
  // text may be gone.
  EXPECT_FALSE(tip.messages()[0].posted);
}

TEST(Windows, GbkFormattedLogLineArrivesAsTheSameText) {
  TextView log;
  Published p(WindowRole::DebugLog, &log);
  // Format and argument are GBK bytes; the line is formatted first and then converted to UTF-16 as
  // a whole.
  DebugLogLine("%s号窗口", "三");
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0], u"三号窗口");
}

TEST(Windows, NothingIsSentWithoutTheWindows) {
  DebugLogLine("lost %d", 1);
  ShowTip(u"lost");
  ToggleBroadcastWindow();
  // The result is 0 with and without a main window, so it does not tell whether the message
  // arrived.
  EXPECT_EQ(NotifyMainWindow(3), 0);
}

TEST(Windows, NotifyMainWindowSendsItsWparam) {
  RecordingView main;
  Published p(WindowRole::Main, &main);
  EXPECT_EQ(NotifyMainWindow(42), 0);
  ASSERT_EQ(main.messages().size(), 1u);
  EXPECT_EQ(main.messages()[0].msg, 1327u);
  EXPECT_EQ(main.messages()[0].wparam, 42u);
}

// A broadcast window that answers the state query.
TEST(Windows, BroadcastWindowIsRestoredShownOrHidden) {
  rx::test::BroadcastWindow w;
  Published p(WindowRole::Broadcast, &w);
  for (const auto& [state, show] : w.kToggles) {
    // Each case sets the state the window will report and starts afresh, so an earlier show
    // request cannot satisfy a later one.
    w.Reset(state);
    ToggleBroadcastWindow();
    EXPECT_EQ(w.ShowAsked(), show) << state;
  }
}

// ---- files and folders -------------------------------------------------------

class Files : public rx::test::TempHome {};

TEST_F(Files, IsExistSeesFilesAndFoldersWithEitherSeparator) {
  write_file(path("d/f.txt"), "x");
  EXPECT_TRUE(IsExist(Utf8ToUtf16(path("d\\f.txt"))));
  EXPECT_TRUE(IsExist(Utf8ToUtf16(path("d"))));
  EXPECT_FALSE(IsExist(Utf8ToUtf16(path("nothing"))));
}

TEST_F(Files, CreateDirectoryMakesEachFolderUpToTheLastSeparator) {
  std::u16string base = Utf8ToUtf16(root());
  // What follows the last separator is taken as a file name and not created, as the last stat
  // confirms. A path meant as a folder must therefore end with a separator.
  EXPECT_TRUE(zv_create_directory(base + u"a\\b\\中文\\file.txt"));
  // File names are UTF-8 on disk.
  std::string folder = path("a/b/" + Utf16ToUtf8(u"中文"));
  struct stat st;
  EXPECT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_NE(stat((folder + "/file.txt").c_str(), &st), 0);
  EXPECT_TRUE(zv_create_directory(base + u"a\\b\\"));  // existing folders are fine
}

TEST_F(Files, CreateDirectoryFailsUnderAFile) {
  write_file(path("plain"), "x");
  // A plain file stands where a folder is needed, so "sub" cannot be made below it.
  EXPECT_FALSE(zv_create_directory(Utf8ToUtf16(path("plain/sub/"))));
}

TEST_F(Files, AppDirectoryIsTheProgramFolderWithItsSeparator) {
  std::u16string dir = GetAppDirectory();
  EXPECT_EQ(Utf16ToUtf8(dir), rx::program_dir());
  EXPECT_EQ(dir.back(), u'/');
}

TEST(Text, Utf8AndUtf16ConvertBothWays) {
  // 𠀀 lies beyond U+FFFF: four bytes in UTF-8 and a surrogate pair in UTF-16, so converting one
  // unit at a time would fail here.
  const char8_t* u8 = u8"药房 𠀀 A";
  std::string s(reinterpret_cast<const char*>(u8));
  EXPECT_EQ(Utf8ToUtf16(s), u"药房 𠀀 A");
  EXPECT_EQ(Utf16ToUtf8(u"药房 𠀀 A"), s);
  // An invalid byte becomes one U+FFFD and the text after it survives. The literal is split
  // because the hex escape would otherwise take in the "a".
  EXPECT_EQ(Utf8ToUtf16("\xFF" "a"), u"\xFFFD" u"a");
}

// ---- USB sound card ------------------------------------------------------------

class UsbSound : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // The search for devices is pointed at temporary folders, so a card plugged into the machine
    // cannot affect the result.
    rx::usb_sound_set_roots(path("class"), path("dev"));
  }
  void TearDown() override {
    // A card left open would turn the next test's start into a no-op, so it is stopped first,
    // while its device file still exists.
    StopUsbSoundCard();
    rx::usb_sound_set_roots("", "");
    TempHome::TearDown();
  }
  void add_device(const std::string& name, const std::string& hid_id) {
    // The card is recognised by the HID_ID in this file, and the node that gets opened has the
    // same name under "dev".
    write_file(path("class/" + name + "/device/uevent"),
               "DRIVER=hid-generic\nHID_ID=" + hid_id + "\nHID_NAME=card\n");
    write_file(path("dev/" + name), "");
  }
};

TEST_F(UsbSound, WithoutTheCardStartFailsAndALaterStartTriesAgain) {
  RecordingView w;
  add_device("hidraw0", "0003:0000046D:0000C52B");  // some other device
  EXPECT_EQ(StartUsbSoundCard(&w), -1);
  EXPECT_FALSE(rx::usb_sound_status().open);

  add_device("hidraw1", "0003:00000D8C:00000105");
  // The failed start leaves nothing behind that blocks a new search, so the card added since is
  // found as hidraw1.
  EXPECT_EQ(StartUsbSoundCard(&w), 0);
  rx::UsbSoundStatus st = rx::usb_sound_status();
  EXPECT_TRUE(st.open);
  EXPECT_EQ(st.node, path("dev/hidraw1"));
  // Starting also configures the card: output pin and level, key message and scan speed are set
  // without further calls.
  EXPECT_EQ(st.gpo_pin, 15);
  EXPECT_EQ(st.gpo_level, 255);
  EXPECT_EQ(st.key_message, 0x400u + 100);
  EXPECT_EQ(st.key_scan_speed, 50);
}

TEST_F(UsbSound, ASecondStartDoesNothingAndKeysReachTheFirstWindow) {
  add_device("hidraw3", "0003:00000D8C:00000105");
  RecordingView first, second;
  ASSERT_EQ(StartUsbSoundCard(&first), 0);
  // The second start reports success although its window is ignored; keys keep going to the window
  // of the first.
  EXPECT_EQ(StartUsbSoundCard(&second), 0);
  EXPECT_EQ(rx::usb_sound_deliver_key(12), 0);
  ASSERT_EQ(first.messages().size(), 1u);
  EXPECT_EQ(first.messages()[0].msg, static_cast<UINT>(WM_RX_USB_KEY));
  EXPECT_EQ(first.messages()[0].wparam, 12u);
  EXPECT_TRUE(first.messages()[0].posted);
  EXPECT_TRUE(second.messages().empty());
}

TEST(UsbSoundLayer, NoDeviceOpenRefusesSettingsAndKeys) {
  // Stopping first makes the outcome independent of a device that another test left open.
  rx::usb_sound_device_stop();
  EXPECT_EQ(rx::usb_sound_set_pin_gpo(15), -1);
  EXPECT_EQ(rx::usb_sound_set_key_message(1124), -1);
  EXPECT_EQ(rx::usb_sound_deliver_key(1), -1);
}

// ---- network adapters ------------------------------------------------------------

TEST(Adapters, SelectionKeepsPhysicalAdaptersWithAnAddress) {
  auto adapter = [](std::string name, std::string desc, int type, std::vector<IpAddrPair> ips) {
    AdapterInfo a;
    a.name = std::move(name);
    a.description = std::move(desc);
    a.type = type;
    a.ips = std::move(ips);
    a.gateways = {{"0.0.0.0", "0.0.0.0"}, {"10.0.0.1", "0.0.0.0"}};
    return a;
  };
  std::vector<AdapterInfo> all = {
      adapter("eth0", "e1000e", 6, {{"10.0.0.5", "255.255.255.0"}, {"0.0.0.0", "0.0.0.0"}}),
      adapter("wlan0", "iwlwifi", 71, {{"192.168.1.9", "255.255.255.0"}}),
      adapter("lo", "lo", 24, {{"127.0.0.1", "255.0.0.0"}}),
      adapter("vmnet8", "VMware Virtual Ethernet Adapter for vmnet8", 6, {{"172.16.1.1", "255.255.255.0"}}),
      adapter("hv", "Hyper-V Virtual Ethernet Adapter", 6, {{"172.17.1.1", "255.255.0.0"}}),
      adapter("eth1", "r8169", 6, {}),
      adapter("eth2", "r8169", 6, {{"0.0.0.0", "0.0.0.0"}}),
      adapter("tun0", "tun0", 1, {{"10.8.0.2", "255.255.255.0"}}),
  };
  // Types 6 and 71 stay, which rules out lo and tun0. The two virtual adapters have type 6 and an
  // address, so their description gives them away. eth1 has no address and eth2 just 0.0.0.0.
  std::vector<AdapterInfo> got = SelectUsefulAdapters(all);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "eth0");
  ASSERT_EQ(got[0].ips.size(), 1u);
  EXPECT_EQ(got[0].ips[0].ip, "10.0.0.5");
  ASSERT_EQ(got[0].gateways.size(), 1u);
  EXPECT_EQ(got[0].gateways[0].ip, "10.0.0.1");
  EXPECT_EQ(got[1].name, "wlan0");
}

TEST(Adapters, MacTextUsesUpperCaseHexWithAClosingNewLine) {
  const unsigned char mac[] = {0x00, 0x1a, 0x2B, 0xff, 0x04, 0x50};
  EXPECT_EQ(FormatMac(mac, 6), "00-1A-2B-FF-04-50\n");
  // Without any bytes the closing new line is left out too.
  EXPECT_EQ(FormatMac(mac, 0), "");
}

TEST(Adapters, ThisMachinesListLeavesOutLoopback) {
  // The list starts with a blank entry to show that the call replaces the contents: that entry has
  // no address and would fail the loop below.
  std::vector<AdapterInfo> list = {AdapterInfo{}};
  size_t n = GetUsefulAdapter(list);
  EXPECT_EQ(n, list.size());
  for (const AdapterInfo& a : list) {
    EXPECT_NE(a.name, "lo");
    EXPECT_TRUE(a.type == 6 || a.type == 71);
    EXPECT_FALSE(a.ips.empty());
    for (const IpAddrPair& p : a.ips) EXPECT_NE(p.ip.rfind("127.", 0), 0u) << p.ip;
  }
}

}  // namespace
