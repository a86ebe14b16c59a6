// The library over real UDP on loopback, with simulated devices.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/talkmesh/library.h"
#include "platform/talkmesh/netio_message.h"
#include "support/sim/device_sim.h"
#include "support/talkmesh_host.h"
#include "support/test_net.h"
#include "support/wait.h"
#include "talkmesh_win32_lib.h"

using namespace std::chrono_literals;

namespace rx::test {
namespace {

constexpr int kNet = 61;  // this binary's loopback range: 127.61.<test>.<host>

// What the handlers saw; the handlers are plain C functions.
struct Seen {
  // Held by value, so a test can read the message and sender after the handler has returned.
  zv_netio_msg msg;
  zv_netio_peer peer;
};

// Collects what handlers receive on library threads and lets the test thread wait for it. Every
// access goes through `mu`, and readers get copies.
struct Inbox {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Seen> seen;

  void add(const zv_netio_msg* m, const zv_netio_peer* p) {
    {
      std::lock_guard lock(mu);
      seen.push_back({*m, *p});
    }
    cv.notify_all();
  }
  // `n` is the total since the last clear, not the number of new messages, so successive waits in
  // a test ask for 1, 2, 3 and so on.
  bool wait_count(size_t n, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, timeout, [&] { return seen.size() >= n; });
  }
  size_t size() {
    std::lock_guard lock(mu);
    return seen.size();
  }
  // Returns a copy because a handler may add an entry, and so move the vector's storage, as soon
  // as the lock is released. Throws when `i` is not there yet, so wait_count comes first.
  Seen at(size_t i) {
    std::lock_guard lock(mu);
    return seen.at(i);
  }
  void clear() {
    std::lock_guard lock(mu);
    seen.clear();
  }
};

Inbox g_inbox;

int record(const zv_netio_msg* m, const zv_netio_peer* p) {
  g_inbox.add(m, p);
  return 0;
}

// Records the message before answering. The buffer is zeroed, so everything after the text is NUL,
// and all 64 bytes are passed on; the library has to send only what precedes the first NUL.
int echo(const zv_netio_msg* m, const zv_netio_peer* p) {
  g_inbox.add(m, p);
  char reply[64] = {0};
  std::snprintf(reply, sizeof reply, "Action:ProbeOK\r\nSeen:%s\r\n", dll_zv_netio_msg_action(m));
  return dll_zv_netio_msg_sendto2(reply, sizeof reply, p);  // the whole buffer, as callers do
}

// Separate from the inbox lock, since log lines and messages arrive independently and on different
// threads.
std::mutex g_log_mu;
std::vector<std::string> g_log;

// Keeps only the text. It is copied into a string, so nothing depends on how long the library
// keeps the pointer.
void capture_log(int, const char*, int, const char*, const char* text) {
  std::lock_guard lock(g_log_mu);
  g_log.emplace_back(text);
}

bool log_has(const std::string& part) {
  std::lock_guard lock(g_log_mu);
  for (const std::string& l : g_log)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Every test starts with empty settings, inbox and log, all of which are global and would
// otherwise carry over from the test before.
class Netio : public ::testing::Test {
 protected:
  void SetUp() override {
    MemorySettings::instance().reset();
    g_inbox.clear();
    {
      std::lock_guard lock(g_log_mu);
      g_log.clear();
    }
    zv_talkmesh_set_log(capture_log);
  }
  void TearDown() override {
    // Stop first, so no library thread is left to log when the hook is taken away.
    zv_talkmesh_stop();
    zv_talkmesh_set_log(nullptr);
  }
  static std::string ip(int host) { return test_ip(kNet, host); }

  // Starts the library directly, for tests that prepare the stored settings themselves or check
  // the result of the start. The address to bind comes from TM_SETTING_ACTIVE_IP, so that is put
  // in the store beforehand.
  static int start() {
    return zv_talkmesh_start_kestor_ext2(nullptr, nullptr, nullptr, &MemorySettings::set_cb,
                                         &MemorySettings::get_cb, &MemorySettings::save_cb,
                                         nullptr);
  }
};

TEST_F(Netio, HandlerGetsTheSenderAndSendto2AnswersIt) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  // Looks at the bind bit alone; other bits of the error code do not matter here.
  EXPECT_EQ(dll_zv_err_code_get() & TM_ERR_BIND, 0);
  ASSERT_EQ(dll_zv_netio_register_action_handler("Probe", echo), 0);
  DeviceSim dev(DeviceKind::Plain, ip(2));
  ASSERT_TRUE(dev.ok());

  ASSERT_TRUE(dev.send(make_message("Probe", {{"K", "1"}}), ip(1), 5020));
  auto reply = dev.wait_for("ProbeOK");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value("Seen"), "Probe");
  // The answer has to come from the address and port the device wrote to, since a device may know
  // the host only by those.
  EXPECT_EQ(reply->from_ip, ip(1));
  EXPECT_EQ(reply->from_port, 5020);
  EXPECT_EQ(reply->text, "Action:ProbeOK\r\nSeen:Probe\r\n");  // up to the terminator only

  ASSERT_TRUE(g_inbox.wait_count(1));
  Seen s = g_inbox.at(0);
  EXPECT_STREQ(s.peer.ip, ip(2).c_str());
  EXPECT_EQ(s.peer.port, 5020);
  // The handler sees the whole datagram text, Action line and line ends included.
  EXPECT_STREQ(dll_zv_netio_msg_text(&s.msg), "Action:Probe\r\nK:1\r\n");
}

// Source port 5020 shows that the message left through the library's bound socket; a socket made
// just for sending would get some other port.
TEST_F(Netio, Sendto3ReachesTheDeviceFromTheLibrarySocket) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  DeviceSim dev(DeviceKind::Plain, ip(2));
  std::string text = make_message("Lcd_ReCheckIn");
  ASSERT_EQ(dll_zv_netio_msg_sendto3(text.c_str(), static_cast<int>(text.size()), ip(2).c_str(),
                                     5020),
            0);
  auto got = dev.wait_for("Lcd_ReCheckIn");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, text);
  EXPECT_EQ(got->from_ip, ip(1));
  EXPECT_EQ(got->from_port, 5020);
}

// The library is running and bound, so each -1 is caused by the bad argument and not by a missing
// socket.
TEST_F(Netio, SendRefusesBadArguments) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  // One byte over the largest size allowed.
  std::string big(TM_MAX_DATAGRAM + 1, 'x');
  const std::string dst = ip(2);
  EXPECT_EQ(dll_zv_netio_msg_sendto3(nullptr, 3, dst.c_str(), 5020), -1);
  EXPECT_EQ(dll_zv_netio_msg_sendto3("abc", -1, dst.c_str(), 5020), -1);
  EXPECT_EQ(dll_zv_netio_msg_sendto3("abc", 3, nullptr, 5020), -1);
  EXPECT_EQ(dll_zv_netio_msg_sendto3("abc", 3, "not an ip", 5020), -1);
  // Ports must lie in 1 to 65535; 0 and 70000 are the two sides of that range.
  EXPECT_EQ(dll_zv_netio_msg_sendto3("abc", 3, dst.c_str(), 0), -1);
  EXPECT_EQ(dll_zv_netio_msg_sendto3("abc", 3, dst.c_str(), 70000), -1);
  EXPECT_EQ(dll_zv_netio_msg_sendto3(big.c_str(), static_cast<int>(big.size()), dst.c_str(), 5020),
            -1);
  EXPECT_EQ(dll_zv_netio_msg_sendto2("abc", 3, nullptr), -1);
  EXPECT_EQ(dll_zv_netio_register_action_handler("", record), -1);
  EXPECT_EQ(dll_zv_netio_register_action_handler("A", nullptr), -1);
}

TEST_F(Netio, BothLineFormsReadTheSameValuesOverTheWire) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  dll_zv_netio_register_action_handler("PD_CallerCMD", record);
  DeviceSim dev(DeviceKind::CallerHandset, ip(2));
  // The same fields go out twice and differ only in the blank after the colon, so the loop below
  // can expect identical values without caring which form came first.
  Fields f = {{"GroupNum", "3"}, {"DeviceNum", "12"}, {"Ip", ip(2)}, {"CmdValue", "0"}, {"Id", "77"}};
  ASSERT_TRUE(dev.send(make_message("PD_CallerCMD", f, LineForm::Blank), ip(1), 5020));
  ASSERT_TRUE(dev.send(make_message("PD_CallerCMD", f, LineForm::NoBlank), ip(1), 5020));
  ASSERT_TRUE(g_inbox.wait_count(2));
  for (size_t i = 0; i < 2; ++i) {
    Seen s = g_inbox.at(i);
    int group = 0, window = 0, id = 0;
    char addr[32];
    EXPECT_EQ(dll_zv_netio_action_pair_get_int_value(&s.msg, "GroupNum", &group), 0);
    EXPECT_EQ(dll_zv_netio_action_pair_get_int_value(&s.msg, "DeviceNum", &window), 0);
    EXPECT_EQ(dll_zv_netio_action_pair_get_int_value(&s.msg, "Id", &id), 0);
    EXPECT_EQ(dll_zv_netio_action_pair_get_str_value(&s.msg, "Ip", addr, sizeof addr), 0);
    EXPECT_EQ(group, 3);
    EXPECT_EQ(window, 12);
    EXPECT_EQ(id, 77);
    // The right side is a std::string, so this compares characters and not pointers.
    EXPECT_EQ(addr, ip(2));
  }
}

TEST_F(Netio, AnAccountOf10240CharactersArrivesWhole) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  dll_zv_netio_register_action_handler("GetAddressInfoOK", record);
  DeviceSim server(DeviceKind::AddressServer, ip(2));
  ASSERT_TRUE(server.ok());
  std::string account;
  while (account.size() < 10240) account += "1,2,127.0.0.9,0,SN,0,0#";
  // The pattern is 23 characters long, so the loop stops at 446 copies, 10258 characters, and this
  // trims it to exactly 10240.
  account.resize(10240);
  ASSERT_TRUE(server.send(make_message("GetAddressInfoOK", {{"RegisterType", "2"}, {"Account", account}}),
                          ip(1), 5020, kAddressListPort));
  ASSERT_TRUE(g_inbox.wait_count(1));
  Seen s = g_inbox.at(0);
  // One more than the value's length, for the terminator.
  std::vector<char> buf(10241);
  ASSERT_EQ(dll_zv_netio_action_pair_get_str_value(&s.msg, "Account", buf.data(),
                                                   static_cast<int>(buf.size())),
            0);
  EXPECT_EQ(std::string(buf.data()), account);
  EXPECT_EQ(s.peer.port, kAddressListPort);
  // One byte short: cut, terminated, and not reported as read.
  std::vector<char> small(10240);
  EXPECT_EQ(dll_zv_netio_action_pair_get_str_value(&s.msg, "Account", small.data(),
                                                   static_cast<int>(small.size())),
            1);
  // 10240 bytes hold 10239 characters and the terminator.
  EXPECT_EQ(std::string(small.data()), account.substr(0, 10239));
}

TEST_F(Netio, MalformedAndUnknownDatagramsAreDroppedWithALogLine) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  dll_zv_netio_register_action_handler("Good", record);
  DeviceSim dev(DeviceKind::Plain, ip(2));
  std::string junk;
  // 131 is odd, so the low byte runs through all 256 values before it repeats; the 3000 bytes
  // therefore contain every byte value several times.
  for (int i = 0; i < 3000; ++i) junk += static_cast<char>((i * 131 + 7) & 0xff);
  const std::string bad[] = {
      "GroupNum:1\r\nAccount:x\r\n",  // no Action line
      junk,                           // binary junk, NULs included
      std::string("\0\0\0", 3),
      "Action:Unknown\r\nK:1\r\n",    // nobody registered
      "",
  };
  // Sent from the same device as the good message that follows, which makes "Good" the marker that
  // all of these have been dealt with.
  for (const std::string& b : bad) ASSERT_TRUE(dev.send(b, ip(1), 5020));
  ASSERT_TRUE(dev.send(make_message("Good"), ip(1), 5020));
  ASSERT_TRUE(g_inbox.wait_count(1));
  // Datagrams are read in order, so every bad one was seen before "Good".
  EXPECT_EQ(g_inbox.size(), 1u);
  Seen good = g_inbox.at(0);
  EXPECT_STREQ(dll_zv_netio_msg_action(&good.msg), "Good");
  EXPECT_TRUE(log_has("without an Action line"));
  // The log line names both the action and the sender.
  EXPECT_TRUE(log_has("no handler for Unknown from " + ip(2)));
}

TEST_F(Netio, PortAlreadyTakenSetsBit0AndANewAddressClearsIt) {
  // A plain socket takes port 5020 on the host's address before the library starts, so its own
  // bind must fail.
  int taken = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(5020);
  inet_pton(AF_INET, ip(1).c_str(), &a.sin_addr);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

  TalkmeshHost host(ip(1));
  EXPECT_EQ(host.start_result(), 0);  // started all the same
  EXPECT_EQ(dll_zv_err_code_get() & TM_ERR_BIND, TM_ERR_BIND);
  // Without a bound socket a well-formed message to a valid address is still refused.
  EXPECT_EQ(dll_zv_netio_msg_sendto3("Action:X\r\n", 10, ip(2).c_str(), 5020), -1);
  EXPECT_TRUE(log_has("bind " + ip(1) + ":5020 failed"));

  // Choosing another address binds there and clears the error bit without a restart. The handler
  // registered next then gets a message sent to the new address.
  ASSERT_EQ(zv_devCtr_setActiveNetDevIp(ip(3).c_str()), 0);
  EXPECT_EQ(dll_zv_err_code_get() & TM_ERR_BIND, 0);
  dll_zv_netio_register_action_handler("Hello", record);
  DeviceSim dev(DeviceKind::Plain, ip(2));
  ASSERT_TRUE(dev.send(make_message("Hello"), ip(3), 5020));
  EXPECT_TRUE(g_inbox.wait_count(1));
  close(taken);
}

// Goes through refused, accepted, repeated and conflicting addresses in turn. After each refusal
// the library must still receive where it did before.
TEST_F(Netio, SettingTheActiveAddressRebindsAndIsKept) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  dll_zv_netio_register_action_handler("Hello", record);
  DeviceSim dev(DeviceKind::Plain, ip(5));

  EXPECT_EQ(zv_devCtr_setActiveNetDevIp("no address"), -1);
  EXPECT_EQ(zv_devCtr_setActiveNetDevIp("192.0.2.1"), -1);  // not ours: the old socket stays
  ASSERT_EQ(zv_devCtr_setActiveNetDevIp(ip(2).c_str()), 0);
  char active[32];
  ASSERT_EQ(zv_devCtr_getActiveNetDevIp(active, sizeof active), 0);
  EXPECT_EQ(active, ip(2));
  // The new address is in the live settings at once; this test makes no zv_cfg_save call.
  EXPECT_EQ(MemorySettings::instance().live(TM_SETTING_ACTIVE_IP), ip(2));
  char tiny[4];
  // Four bytes cannot hold the address, and the call fails rather than returning a shortened one.
  EXPECT_EQ(zv_devCtr_getActiveNetDevIp(tiny, sizeof tiny), -1);

  // The old address is free again and the new one receives.
  DeviceSim old_addr(DeviceKind::Plain, ip(1));
  EXPECT_TRUE(old_addr.ok());
  ASSERT_TRUE(dev.send(make_message("Hello"), ip(2), 5020));
  ASSERT_TRUE(g_inbox.wait_count(1));

  // The same address again is kept; an address whose port others hold (the
  // devices here hold 5020 on theirs) fails and the socket stays where it was.
  EXPECT_EQ(zv_devCtr_setActiveNetDevIp(ip(2).c_str()), 0);
  EXPECT_EQ(zv_devCtr_setActiveNetDevIp("0.0.0.0"), -1);
  ASSERT_EQ(zv_devCtr_getActiveNetDevIp(active, sizeof active), 0);
  EXPECT_EQ(active, ip(2));
  EXPECT_EQ(dll_zv_err_code_get() & TM_ERR_BIND, 0);
  ASSERT_TRUE(dev.send(make_message("Hello"), ip(2), 5020));
  // Two in total, one from before the refused change and one after it, so the socket still
  // receives.
  ASSERT_TRUE(g_inbox.wait_count(2));
}

TEST_F(Netio, SettingsSurviveAStopAndANewStart) {
  MemorySettings& store = MemorySettings::instance();
  // start() reads its address from the store, so this must come first.
  store.put(TM_SETTING_ACTIVE_IP, ip(1));
  ASSERT_EQ(start(), 0);
  // With nothing stored, the second argument comes back as the default.
  EXPECT_EQ(zv_cfg_getIntValue("VOICE_FIELD", 31), 31);
  EXPECT_EQ(zv_cfg_getIntValue("TIME1", 8), 8);
  int v = 0, len = 0;
  char text[64];
  EXPECT_EQ(zv_setting_get(0, &v, sizeof v, &len), -1);  // no host number yet
  EXPECT_EQ(zv_setting_get(1, text, sizeof text, &len), -1);

  // Setting 0 is given in thousands: 7000 is host number 7, and 7 is what the store holds, as
  // checked below.
  int master = 7000;
  ASSERT_EQ(zv_setting_set(0, &master, 4), 0);
  // The length is that of the text without a terminator.
  ASSERT_EQ(zv_setting_set(1, "127.0.9.9", 9), 0);
  ASSERT_EQ(zv_cfg_setIntValue("VOICE_FIELD", 15), 0);
  ASSERT_EQ(zv_cfg_setIntValue("TIME1", 12), 0);
  // Only what is saved here comes back after reload() further down.
  ASSERT_EQ(zv_cfg_save(), 0);
  EXPECT_EQ(store.saved(TM_SETTING_MASTER_NUMBER), "7");  // the host number itself
  ASSERT_EQ(zv_talkmesh_stop(), 0);
  EXPECT_EQ(zv_cfg_getIntValue("TIME1", 8), 8);  // stopped: no store

  store.reload();  // the host starts again from what it saved
  ASSERT_EQ(start(), 0);
  ASSERT_EQ(zv_setting_get(0, &v, sizeof v, &len), 0);
  EXPECT_EQ(v, 7000);
  // For the number, `len` is the size of the int; for the text below it is 9, the characters
  // without the terminator.
  EXPECT_EQ(len, 4);
  ASSERT_EQ(zv_setting_get(1, text, sizeof text, &len), 0);
  EXPECT_STREQ(text, "127.0.9.9");
  EXPECT_EQ(len, 9);
  EXPECT_EQ(zv_cfg_getIntValue("VOICE_FIELD", 31), 15);
  EXPECT_EQ(zv_cfg_getIntValue("TIME1", 8), 12);
}

TEST_F(Netio, SettingsRefuseBadValues) {
  // Started with host number 0, where the display number test passes 3.
  TalkmeshHost host(ip(1), 5020, 0);
  ASSERT_EQ(host.start_result(), 0);
  int v;
  // The number must be a positive multiple of 1000; these are zero, negative and not a multiple.
  for (int bad : {0, -1000, 1500}) EXPECT_EQ(zv_setting_set(0, &bad, 4), -1) << bad;
  v = 1000;
  // The value is good but the length is not that of an int.
  EXPECT_EQ(zv_setting_set(0, &v, 2), -1);
  EXPECT_EQ(zv_setting_set(1, "not.an.ip", 9), -1);
  EXPECT_EQ(zv_setting_set(2, "x", 1), -1);
  EXPECT_EQ(zv_setting_set(1, "", 0), 0);  // clears it
  char text[8];
  int len;
  EXPECT_EQ(zv_setting_get(1, text, sizeof text, &len), -1);
  ASSERT_EQ(zv_setting_set(1, "127.0.0.10", 10), 0);
  EXPECT_EQ(zv_setting_get(1, text, sizeof text, &len), -1);  // does not fit in 8
  EXPECT_EQ(zv_setting_get(0, text, 3, &len), -1);
  // A stored text that is not a number is treated like a missing one: the caller's default of 8
  // comes back.
  MemorySettings::instance().put("TIME1", "soon");
  EXPECT_EQ(zv_cfg_getIntValue("TIME1", 8), 8);
  // From here on the store itself fails. The values are valid, so each -1 shows that the store's
  // failure reaches the caller.
  MemorySettings::instance().set_failing(true);
  v = 2000;
  EXPECT_EQ(zv_setting_set(0, &v, 4), -1);
  EXPECT_EQ(zv_cfg_setIntValue("TIME1", 3), -1);
  EXPECT_EQ(zv_cfg_save(), -1);
}

// A display number is host number times 1000 plus device number: 3 * 1000 + 12 = 3012. The group
// is not part of it, so the way back works only for pairs the library has seen and kept.
TEST_F(Netio, DisplayNumbersComeFromTheMasterNumberAndAreRemembered) {
  {
    TalkmeshHost host(ip(1), 5020, 3);
    ASSERT_EQ(host.start_result(), 0);
    int display = 0, group = 0, device = 0;
    // Nothing has been looked up yet, so 3012 is still unknown. The call after it creates the pair
    // that the reverse lookup then finds.
    EXPECT_EQ(zv_gpDev_getGroupNumDevNum_fromDisplayNum(0, 3012, &group, &device), -1);
    ASSERT_EQ(zv_gpDev_getDisplayNum_fromGroupNumDevNum(0, 4, 12, &display), 0);
    EXPECT_EQ(display, 3012);
    ASSERT_EQ(zv_gpDev_getGroupNumDevNum_fromDisplayNum(0, 3012, &group, &device), 0);
    EXPECT_EQ(group, 4);
    EXPECT_EQ(device, 12);
    EXPECT_EQ(zv_gpDev_getGroupNumDevNum_fromDisplayNum(1, 3012, &group, &device), -1);
    // Device 1000 would give 4000, which falls in the range of host number 4, so it is refused.
    EXPECT_EQ(zv_gpDev_getDisplayNum_fromGroupNumDevNum(0, 4, 1000, &display), -1);
    ASSERT_EQ(zv_cfg_save(), 0);
  }
  MemorySettings::instance().reload();
  // The block above has ended the first host by now; a start while the library is running would
  // return -2.
  TalkmeshHost again(ip(1), 5020, 3);
  ASSERT_EQ(again.start_result(), 0);
  int group = 0, device = 0;
  // After a restart the plain lookup knows nothing. The lookup with a query finds the saved pair
  // and also makes it known, so the plain lookup succeeds afterwards. 3013 was not saved and stays
  // unknown.
  EXPECT_EQ(zv_gpDev_getGroupNumDevNum_fromDisplayNum(0, 3012, &group, &device), -1);
  ASSERT_EQ(zv_info_getGpDevInfo_fromDisplayNum_withQuery(0, 3012, &group, &device), 0);
  EXPECT_EQ(group, 4);
  EXPECT_EQ(device, 12);
  EXPECT_EQ(zv_gpDev_getGroupNumDevNum_fromDisplayNum(0, 3012, &group, &device), 0);
  EXPECT_EQ(zv_info_getGpDevInfo_fromDisplayNum_withQuery(0, 3013, &group, &device), -1);
}

TEST_F(Netio, LocalAddressesListLoopbackOnlyWhenAllowed) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  char ips[8][32];
  int count = -1;
  // Changed while the library is running: the setting takes effect on the next list call, here and
  // again with "0" below.
  MemorySettings::instance().put(TM_SETTING_LIST_LOOPBACK, "1");
  ASSERT_EQ(zv_devCtr_getNetDevIpList(ips, 8, &count), 0);
  ASSERT_GE(count, 1);
  // `count` is the number found and may exceed the 8 slots, so only the filled ones are read.
  std::vector<std::string> listed(ips, ips + std::min(count, 8));
  EXPECT_THAT(listed, ::testing::Contains("127.0.0.1"));
  int none = -1;
  ASSERT_EQ(zv_devCtr_getNetDevIpList(ips, 0, &none), 0);
  EXPECT_EQ(none, count);  // the number found, even when nothing fits

  MemorySettings::instance().put(TM_SETTING_LIST_LOOPBACK, "0");
  ASSERT_EQ(zv_devCtr_getNetDevIpList(ips, 8, &count), 0);
  // rfind with position 0 matches only at the start, so this checks that no listed address begins
  // with "127.".
  for (int i = 0; i < std::min(count, 8); ++i) EXPECT_NE(std::string(ips[i]).rfind("127.", 0), 0u);
  EXPECT_EQ(zv_devCtr_getNetDevIpList(nullptr, 8, &count), -1);
  EXPECT_EQ(zv_devCtr_getNetDevIpList(ips, 8, nullptr), -1);
}

TEST_F(Netio, StartRefusesMissingCallbacksAndASecondStart) {
  // The missing callback is the one that writes settings; the other two are given.
  EXPECT_EQ(zv_talkmesh_start_kestor_ext2(nullptr, nullptr, nullptr, nullptr,
                                          &MemorySettings::get_cb, &MemorySettings::save_cb,
                                          nullptr),
            -1);
  MemorySettings::instance().put(TM_SETTING_ACTIVE_IP, ip(1));
  ASSERT_EQ(start(), 0);
  // -2 is kept apart from the -1 for bad arguments, so a caller can tell that the library is
  // already running.
  EXPECT_EQ(start(), -2);
  EXPECT_EQ(zv_talkmesh_stop(), 0);
  // Stopping a stopped library succeeds, so a test may stop it itself and still go through
  // TearDown.
  EXPECT_EQ(zv_talkmesh_stop(), 0);
  int v;
  EXPECT_EQ(zv_setting_get(0, &v, 4, nullptr), -1);
  EXPECT_EQ(zv_devCtr_setActiveNetDevIp(ip(1).c_str()), -1);
}

// ---- handler threads and the stop -----------------------------------------

std::mutex g_gate_mu;
// Waiting handlers sleep on this until a test opens the gate; g_gate_mu guards the flag.
std::condition_variable g_gate_cv;
// Stays open once a test has opened it, so each test that uses the gate closes it before
// registering its handler.
bool g_gate_open = false;
// Number of `counting` calls running at this moment. Atomic, like the two below, because handler
// threads change it while the test thread reads it.
std::atomic<int> g_in_handler{0};
std::atomic<int> g_handled{0};
std::atomic<int> g_stop_result{0};

// Adds to the inbox before it waits, so wait_count tells a test that a thread is now held inside
// this handler.
int blocking(const zv_netio_msg* m, const zv_netio_peer* p) {
  g_inbox.add(m, p);
  std::unique_lock lock(g_gate_mu);
  g_gate_cv.wait(lock, [] { return g_gate_open; });
  return 0;
}

// Exactly one call sees the count reach 1, and that one tries to stop the library from inside a
// handler. Stopping joins the handler threads, so a thread that did this would be waiting for
// itself. The in-handler count is raised first and lowered last, so zero means nobody is inside.
int counting(const zv_netio_msg*, const zv_netio_peer*) {
  ++g_in_handler;
  if (++g_handled == 1) g_stop_result = zv_talkmesh_stop();  // refused on a library thread
  --g_in_handler;
  return 0;
}

TEST_F(Netio, AHandlerThatWaitsHoldsBackOnlyItsOwnSendersLaterMessages) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  g_gate_open = false;
  dll_zv_netio_register_action_handler("Wait", blocking);
  dll_zv_netio_register_action_handler("Quick", record);
  DeviceSim dev(DeviceKind::Plain, ip(2)), other(DeviceKind::Plain, ip(3));
  ASSERT_TRUE(dev.send(make_message("Wait"), ip(1), 5020));
  // Makes sure the first sender's handler is already waiting before any Quick message goes out.
  ASSERT_TRUE(g_inbox.wait_count(1));
  ASSERT_TRUE(dev.send(make_message("Quick"), ip(1), 5020));
  ASSERT_TRUE(other.send(make_message("Quick"), ip(1), 5020));
  // The other sender is served while the first one's handler waits; the
  // first one's next message (which came earlier) waits for it.
  ASSERT_TRUE(g_inbox.wait_count(2));
  // The second entry is from ip(3), although the Quick message from ip(2) was sent before it.
  EXPECT_STREQ(g_inbox.at(1).peer.ip, ip(3).c_str());
  {
    std::lock_guard lock(g_gate_mu);
    g_gate_open = true;
  }
  g_gate_cv.notify_all();
  ASSERT_TRUE(g_inbox.wait_count(3));
  // Released only by opening the gate, the held-back message comes last.
  EXPECT_STREQ(g_inbox.at(2).peer.ip, ip(2).c_str());
}

TEST_F(Netio, WithEveryOtherHandlerThreadWaitingTheLastOneStillReadsAndHandles) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  g_gate_open = false;
  // Opens the gate on every way out, including a failed assertion. Declared after `host`, it is
  // destroyed before it; otherwise the stop would join threads that still sleep in the handler.
  struct OpenGate {
    ~OpenGate() {
      {
        std::lock_guard lock(g_gate_mu);
        g_gate_open = true;
      }
      g_gate_cv.notify_all();
    }
  } open_at_end;
  dll_zv_netio_register_action_handler("Wait", blocking);
  dll_zv_netio_register_action_handler("Quick", record);
  // Leaves exactly one handler thread free.
  constexpr int kWaiting = rx::talkmesh::Library::kHandlerThreads - 1;
  std::vector<std::unique_ptr<DeviceSim>> waiting;
  for (int i = 0; i < kWaiting; ++i) {
    // Each blocked message needs a sender of its own, because a second one from the same sender
    // would queue behind the first instead of occupying another thread.
    waiting.push_back(std::make_unique<DeviceSim>(DeviceKind::Plain, ip(2 + i)));
    ASSERT_TRUE(waiting.back()->send(make_message("Wait"), ip(1), 5020));
    // Waiting after each send confirms that one more thread is held before the next message goes
    // out.
    ASSERT_TRUE(g_inbox.wait_count(i + 1));
  }
  // The one thread left reads, handles, and goes back to the socket.
  DeviceSim quick(DeviceKind::Plain, ip(9));
  // Three rounds, each sent only after the previous one was handled, so the free thread must
  // return to the socket every time. Its sender uses host 9, which must differ from the waiting
  // ones at 2 to kWaiting + 1.
  for (size_t n = kWaiting + 1; n <= kWaiting + 3; ++n) {
    ASSERT_TRUE(quick.send(make_message("Quick"), ip(1), 5020));
    ASSERT_TRUE(g_inbox.wait_count(n));
    EXPECT_STREQ(g_inbox.at(n - 1).peer.ip, ip(9).c_str());
  }
}

// Two senders each count from 0 to 399 while several threads handle the messages. Their entries
// may interleave in any way; only the order within one sender is fixed.
TEST_F(Netio, MessagesOfOneSenderAreHandledInTheOrderTheyCame) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  dll_zv_netio_register_action_handler("Seq", record);
  DeviceSim a(DeviceKind::Plain, ip(2)), b(DeviceKind::Plain, ip(3));
  constexpr int kEach = 400;
  for (int i = 0; i < kEach; ++i) {
    ASSERT_TRUE(a.send(make_message("Seq", {{"K", std::to_string(i)}}), ip(1), 5020));
    ASSERT_TRUE(b.send(make_message("Seq", {{"K", std::to_string(i)}}), ip(1), 5020));
  }
  ASSERT_TRUE(g_inbox.wait_count(2 * kEach));
  std::map<std::string, int> last;
  for (size_t i = 0; i < 2 * kEach; ++i) {
    Seen s = g_inbox.at(i);
    int k = -1;
    ASSERT_EQ(dll_zv_netio_action_pair_get_int_value(&s.msg, "K", &k), 0);
    // A sender's first entry starts at -1, so its first K must be 0 and each later one exactly one
    // higher. A lost, repeated or swapped message breaks that step.
    auto it = last.try_emplace(s.peer.ip, -1).first;
    EXPECT_EQ(k, it->second + 1) << s.peer.ip;
    it->second = k;
  }
  EXPECT_EQ(last[ip(2)], kEach - 1);
  EXPECT_EQ(last[ip(3)], kEach - 1);
}

TEST_F(Netio, StopJoinsEveryThreadWhileDatagramsKeepArriving) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  // These counters are global; `counting` relies on g_handled starting at 0 to pick its first
  // call.
  g_handled = 0;
  g_stop_result = 0;
  dll_zv_netio_register_action_handler("Flood", counting);
  DeviceSim dev(DeviceKind::Plain, ip(2));
  std::atomic<bool> flooding{true};
  // Keeps sending during the stop. The limit ends the loop even if the flag is not cleared.
  std::thread flood([&] {
    std::string m = make_message("Flood", {{"K", "1"}});
    for (int i = 0; i < 200000 && flooding; ++i) dev.send(m, ip(1), 5020);
  });
  // Stops only once handling is well under way, so that handlers are likely to be busy when the
  // stop begins.
  ASSERT_TRUE(wait_until([] { return g_handled > 50; }));
  ASSERT_EQ(zv_talkmesh_stop(), 0);
  // Nothing of the library runs any more: no handler is inside, none starts.
  EXPECT_EQ(g_in_handler, 0);
  // Compared again after the flood has ended: messages sent since the stop must not have reached
  // the handler.
  int after_stop = g_handled;
  // The stop tried from inside the handler was refused, and the library kept running until the
  // test thread stopped it.
  EXPECT_EQ(g_stop_result, -1);
  // The port is free again at once.
  DeviceSim reuse(DeviceKind::Plain, ip(1));
  EXPECT_TRUE(reuse.ok());
  flooding = false;
  flood.join();
  EXPECT_EQ(g_handled, after_stop);
}

// Every cycle binds the same addresses again. A start returns 0 even when its bind fails, so it is
// the ProbeOK replies that show the port was really free.
TEST_F(Netio, StartStopCyclesLeaveNothingBehind) {
  for (int i = 0; i < 20; ++i) {
    TalkmeshHost host(ip(1));
    ASSERT_EQ(host.start_result(), 0);
    dll_zv_netio_register_action_handler("Probe", echo);
    DeviceSim dev(DeviceKind::Plain, ip(2));
    dev.send(make_message("Probe"), ip(1), 5020);
    // Only cycles 0, 4, 8, 12 and 16 wait for the answer; the others shut down with the probe
    // possibly still on its way or being handled.
    if (i % 4 == 0) {
      ASSERT_TRUE(dev.wait_for("ProbeOK"));
    }
  }
}

// ---- library threads --------------------------------------------------------

int thread_proc(void* arg) {
  // `arg` is the third argument of dll_zv_create_thread. The test's variable outlives the thread
  // because the test closes the handle before it returns.
  auto* seen = static_cast<std::atomic<int>*>(arg);
  *seen = 42;
  return 0;
}

// Passes the thread's own handle to it: the handle is known only once the create call has
// returned, by which time the thread may already be running.
std::atomic<zv_thread_handle> g_self{nullptr};
// 0 until the thread has tried, then 1 if closing itself was refused and 2 if it was not.
std::atomic<int> g_self_close{0};

int self_closing(void*) {
  while (!g_self) std::this_thread::yield();
  // Runs only after the loop above has seen the handle, so it does not test the null case by
  // mistake.
  g_self_close = dll_zv_close_thread(g_self) == -1 ? 1 : 2;
  return 0;
}

TEST(LibraryThreads, CloseWaitsForTheThread) {
  std::atomic<int> seen{0};
  zv_thread_handle h = dll_zv_create_thread(nullptr, thread_proc, &seen, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(dll_zv_close_thread(h), 0);
  // Certain only because closing waits for the thread to end; without that, `seen` could still be
  // 0.
  EXPECT_EQ(seen, 42);
  EXPECT_EQ(dll_zv_close_thread(nullptr), -1);
  EXPECT_EQ(dll_zv_create_thread(nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(zv_thread_regiter(), 0);
}

TEST(LibraryThreads, ClosingItselfIsRefused) {
  // Cleared before the thread is created, so it cannot pick up an old handle.
  g_self = nullptr;
  zv_thread_handle h = dll_zv_create_thread(nullptr, self_closing, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  g_self = h;
  // Waits for the thread's own attempt to finish before the handle is closed from here.
  ASSERT_TRUE(wait_until([] { return g_self_close != 0; }));
  EXPECT_EQ(g_self_close, 1);
  // The refused attempt left the handle valid, so another thread can still close it.
  EXPECT_EQ(dll_zv_close_thread(h), 0);
}

}  // namespace
}  // namespace rx::test
