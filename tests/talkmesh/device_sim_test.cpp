// The simulated devices against the real library.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/sim/device_sim.h"
#include "support/talkmesh_host.h"
#include "support/test_net.h"
#include "talkmesh_win32_lib.h"

using namespace std::chrono_literals;

namespace rx::test {
namespace {

constexpr int kNet = 61;  // this binary's loopback range: 127.61.<test>.<host>

struct Ack {
  std::string action;
  std::string text;
  std::string from;
  int from_port;
  std::chrono::steady_clock::time_point at;
};

// Guards g_acks, which the handler fills while the test thread reads it. The list is global
// because a registered handler is a plain function with no context argument.
std::mutex g_mu;
std::condition_variable g_cv;
std::vector<Ack> g_acks;

// Copies everything out of the message and peer into an Ack, so the test can look at it after the
// handler has returned. The time is taken here, on arrival, which is what the delay test measures.
// The lock is released before the notify so a woken waiter can take it at once.
int on_ack(const zv_netio_msg* m, const zv_netio_peer* p) {
  {
    std::lock_guard lock(g_mu);
    g_acks.push_back({dll_zv_netio_msg_action(m), dll_zv_netio_msg_text(m), p->ip, p->port,
                      std::chrono::steady_clock::now()});
  }
  g_cv.notify_all();
  return 0;
}

// Counts every acknowledgement since SetUp, not just new ones: a test that has already waited for
// one asks for 2 to get the next. Returns false after 5 seconds.
bool wait_acks(size_t n) {
  std::unique_lock lock(g_mu);
  return g_cv.wait_for(lock, 5s, [&] { return g_acks.size() >= n; });
}

// Returns a copy, so callers can walk it without holding the lock while more acknowledgements
// arrive.
std::vector<Ack> acks() {
  std::lock_guard lock(g_mu);
  return g_acks;
}

// Sends through the library, not from a simulated device, so a host must be running. The length is
// passed in bytes, which matters for the Chinese texts below.
int send(const std::string& text, const std::string& ip, int port = 5020) {
  return dll_zv_netio_msg_sendto3(text.c_str(), static_cast<int>(text.size()), ip.c_str(), port);
}

class Sims : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings and the acknowledgement list are process-wide, so each test starts by emptying what
    // the previous one left.
    MemorySettings::instance().reset();
    std::lock_guard lock(g_mu);
    g_acks.clear();
  }
  void TearDown() override { zv_talkmesh_stop(); }
  static std::string ip(int host) { return test_ip(kNet, host); }
};

// One message to a device and what its acknowledgement must contain. `key` and `id` are looked for
// as separate substrings, so a case may put a whole "Key: value" line in either, as the Handset
// case does.
struct AckCase {
  const char* name;
  DeviceKind kind;
  std::string sent;
  std::string ack_action;
  std::string key;
  std::string id;
};

// Found by googletest through argument-dependent lookup, so a failure shows the case name rather
// than the struct's raw bytes.
void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }

class SimAcks : public Sims, public ::testing::WithParamInterface<AckCase> {};

// The round trip is: library sends, device records and answers, library dispatches the answer to
// on_ack. Waiting on the device first tells a lost request apart from a lost acknowledgement.
TEST_P(SimAcks, EachDeviceAcknowledgesItsMessagesWithTheSameId) {
  const AckCase& c = GetParam();
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  // Registered before the send, since an acknowledgement that arrives with no handler for its
  // action is dropped.
  dll_zv_netio_register_action_handler(c.ack_action.c_str(), on_ack);
  DeviceSim dev(c.kind, ip(2));
  ASSERT_TRUE(dev.ok());
  ASSERT_EQ(send(c.sent, ip(2)), 0);
  // Any message will do, as only one was sent to this device.
  ASSERT_TRUE(dev.wait_for([](const SimMessage&) { return true; }));
  ASSERT_TRUE(wait_acks(1));
  Ack a = acks().at(0);
  EXPECT_EQ(a.action, c.ack_action);
  EXPECT_EQ(a.from, ip(2));
  EXPECT_EQ(a.from_port, 5020);
  EXPECT_NE(a.text.find(c.key), std::string::npos) << a.text;
  EXPECT_NE(a.text.find(c.id), std::string::npos) << a.text;
  // Exactly one reply: a device that answered twice would pass all the checks above.
  EXPECT_EQ(dev.replies_sent(), 1u);
}

// The last argument turns each case name into part of the test name, so names must be unique and
// made of letters and digits. The Handset case expects "Id: 23" and "CmdValue: 3" with the blank
// after the colon, the form its request was sent in.
INSTANTIATE_TEST_SUITE_P(
    Sims, SimAcks,
    ::testing::Values(
        AckCase{"Screen", DeviceKind::LcdScreen,
                make_message("ZVINFO", {{"Template", "51"}, {"Sequence", "17"}}), "ZVINFO_OK",
                "Sequence", "17"},
        AckCase{"ScreenErase", DeviceKind::LcdScreen,
                make_message("ZVINFO_ERASE", {{"ID", "1"}, {"Sequence", "18"}}),
                "ZVINFO_ERASE_OK", "Sequence", "18"},
        AckCase{"VoiceSpeak", DeviceKind::VoiceBox,
                make_message("Audio_spk", {{"Msg", "请1号到3号窗口"}, {"MsgId", "21"}},
                             LineForm::Blank),
                "Audio_spk_OK", "MsgId", "21"},
        AckCase{"VoiceLed", DeviceKind::VoiceBox,
                make_message("Audio_led", {{"Lednum", "1"}, {"MsgId", "22"}}), "Audio_led_OK",
                "MsgId", "22"},
        AckCase{"Handset", DeviceKind::CallerHandset,
                make_message("PD_SendPatient", {{"CmdValue", "3"}, {"Id", "23"}}, LineForm::Blank),
                "PD_SendPatientOK", "Id: 23", "CmdValue: 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses one device for both rules: first a dropped message followed by an answered one, then the
// same action again with a delay.
TEST_F(Sims, DropAndDelayRulesHoldBackTheAcknowledgement) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  dll_zv_netio_register_action_handler("Audio_spk_OK", on_ack);
  dll_zv_netio_register_action_handler("Audio_led_OK", on_ack);
  DeviceSim voice(DeviceKind::VoiceBox, ip(2));
  // The rule covers one action only, so Audio_led is still answered and serves as the marker that
  // the device has got past the dropped message.
  voice.set_rule("Audio_spk", Reply::Drop);
  ASSERT_EQ(send(make_message("Audio_spk", {{"MsgId", "1"}}), ip(2)), 0);
  ASSERT_EQ(send(make_message("Audio_led", {{"MsgId", "2"}}), ip(2)), 0);
  ASSERT_TRUE(wait_acks(1));
  ASSERT_TRUE(voice.wait_count("Audio_spk", 1));
  // The device reads in order: the dropped one would have been answered first.
  EXPECT_EQ(acks().at(0).action, "Audio_led_OK");
  EXPECT_EQ(acks().size(), 1u);

  // Replaces the Drop rule for the same action.
  voice.set_rule("Audio_spk", Reply::Delay, 300ms);
  // Taken before the send, so the measured span includes the whole delay and can only come out
  // longer than 300 ms, not shorter. Both times come from steady_clock, which clock adjustments do
  // not move.
  auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(send(make_message("Audio_spk", {{"MsgId", "3"}}), ip(2)), 0);
  // Two in total: the Audio_led acknowledgement from the first half is still in the list, so the
  // late one is at index 1.
  ASSERT_TRUE(wait_acks(2));
  Ack late = acks().at(1);
  EXPECT_EQ(late.action, "Audio_spk_OK");
  EXPECT_GE(late.at - sent, 300ms);
  EXPECT_NE(late.text.find("MsgId:3"), std::string::npos);
}

TEST_F(Sims, AddressServerAnswersTheListRequestFromItsListPort) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  dll_zv_netio_register_action_handler("GetAddressInfoOK", on_ack);
  DeviceSim server(DeviceKind::AddressServer, ip(2));
  ASSERT_TRUE(server.ok());
  // Only type 2 is given a list, made of two entries joined by '#'.
  server.set_address_list(2, "1,1," + ip(3) + ",0,SN3,0,0#1,2," + ip(4) + ",0,SN4,0,0");
  // Asks for types 0 to 3, so types without a list must be answered too: wait_acks(4) below needs
  // a reply to each.
  for (int type = 0; type < 4; ++type) {
    ASSERT_EQ(send(make_message("GetAddressInfo", {{"Auth", "t"},
                                                   {"Account", "NULL,1000,xx"},
                                                   {"Area", "0"},
                                                   {"RegisterType", std::to_string(type)}}),
                   ip(2), kAddressListPort),
              0);
  }
  ASSERT_TRUE(server.wait_count("GetAddressInfo", 4));
  ASSERT_TRUE(wait_acks(4));
  for (const Ack& a : acks()) {
    EXPECT_EQ(a.from_port, kAddressListPort);
    // Replies are told apart by the type they carry, not by their position. The text searched for
    // spans the '#', so it matches only if the end of the first entry and the start of the second
    // both arrived.
    if (a.text.find("RegisterType:2") != std::string::npos) {
      EXPECT_NE(a.text.find("SN3,0,0#1,2"), std::string::npos);
    }
  }
  // Reports go to its other port and are only recorded.
  ASSERT_EQ(send(make_message("HospitalData", {{"InterCmd", "PatientOperation"}}), ip(2)), 0);
  auto report = server.wait_for("HospitalData");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->local_port, 5020);
  EXPECT_EQ(report->value("InterCmd"), "PatientOperation");
}

// Each successful wait_for takes the message it returns, so repeated waits for one action step
// through the messages in the order they came.
TEST_F(Sims, WaitsWalkThroughRepeatedMessagesAndTimeOut) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  DeviceSim screen(DeviceKind::LcdScreen, ip(2));
  for (int i = 1; i <= 3; ++i)
    ASSERT_EQ(send(make_message("ClrScreen", {{"N", std::to_string(i)}}), ip(2)), 0);
  for (int i = 1; i <= 3; ++i) {
    auto m = screen.wait_for("ClrScreen");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->int_value("N"), i);
  }
  // All three are taken, so this wait has to run out; the short time-out keeps the test quick.
  EXPECT_FALSE(screen.wait_for("ClrScreen", 20ms));
  // count looks at everything received, including messages that waits have already taken.
  EXPECT_EQ(screen.count("ClrScreen"), 3u);
  auto by_value = screen.wait_for(
      [](const SimMessage& m) { return m.value("N") == "2"; }, 20ms);
  EXPECT_FALSE(by_value);  // already taken by the waits above
  screen.clear();
  EXPECT_TRUE(screen.received().empty());
}

// A four-step exchange: the screen sends Lcd_CheckIn, the library's handler answers Lcd_CheckInOk
// with ReturnCode 0, the screen's custom reply sends Lcd_CheckInOk back with Echo 0, and on_ack
// records that.
TEST_F(Sims, ACustomReplyAnswersAndADeviceCanSpeakFirst) {
  TalkmeshHost host(ip(1));
  ASSERT_EQ(host.start_result(), 0);
  dll_zv_netio_register_action_handler("Lcd_CheckInOk", on_ack);
  // A lambda without captures converts to the plain function pointer the library takes. It answers
  // the peer it was handed, so it needs no address of its own.
  dll_zv_netio_register_action_handler("Lcd_CheckIn", [](const zv_netio_msg*,
                                                         const zv_netio_peer* p) {
    std::string ok = make_message("Lcd_CheckInOk", {{"ReturnCode", "0"}});
    return dll_zv_netio_msg_sendto2(ok.c_str(), static_cast<int>(ok.size()), p);
  });
  DeviceSim screen(DeviceKind::LcdScreen, ip(2));
  screen.set_host(ip(1));
  // Builds the answer from the received message. "Echo:0" at the end shows the reply saw the
  // handler's ReturnCode; a missing value would show as "Echo:?".
  screen.set_reply("Lcd_CheckInOk", [](const SimMessage& m) {
    return make_message("Lcd_CheckInOk", {{"Echo", m.value("ReturnCode").value_or("?")}});
  });
  ASSERT_TRUE(screen.send_to_host(make_message("Lcd_CheckIn", {{"GroupNum", "1"}})));
  ASSERT_TRUE(screen.wait_for("Lcd_CheckInOk"));
  ASSERT_TRUE(wait_acks(1));
  EXPECT_NE(acks().at(0).text.find("Echo:0"), std::string::npos);
}

}  // namespace
}  // namespace rx::test
