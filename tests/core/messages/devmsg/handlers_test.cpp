// The address-list request at start and the receive handlers, over real UDP
// with simulated devices.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "View.h"
#include "devmsg_fixture.h"
#include "ss_device_info.h"
#include "support/recording_view.h"

namespace rx::test {
namespace {


class Handlers : public DevMsgTest {
 protected:
  // A test may register a RecordingView that lives on its own stack, so the window pointer must
  // not carry over to the next test.
  void TearDown() override {
    SetWellKnownWindow(WindowRole::ScreenSettings, nullptr);
    DevMsgTest::TearDown();
  }
  // Call this before the handlers start, because zv_action_init sends the address-list requests
  // and needs the address by then.
  void UseAddressServer(const std::string& server_ip) {
    MemorySettings::instance().put(TM_SETTING_ADDRESSBOX_IP, server_ip);
  }
  // The handlers with the fake registry taking what devices report.
  void StartWithRegistry(int master = 1) {
    // The registry is set before the handlers start, so the first message already finds it. A
    // failed ASSERT in StartHandlers leaves only that function, which is why tests wrap this call
    // in ASSERT_NO_FATAL_FAILURE.
    SetTriageDeviceRegistry(&registry_);
    StartHandlers(master);
  }

  // The fakes are members because handlers use them from the library's side: TearDown stops the
  // library before the members are destroyed.
  FakeRegistry registry_;
  FakeCallerSide callers_;
};

// The master number 3 given at start comes back in the account "NULL,3,xx", and the token is made
// from the action name and that same account.
TEST_F(Handlers, StartAsksTheAddressServerForFourDeviceLists) {
  UseAddressServer(ip(2));
  DeviceSim server(DeviceKind::AddressServer, ip(2));
  ASSERT_TRUE(server.ok());
  ASSERT_NO_FATAL_FAILURE(StartHandlers(/*master=*/3));

  ASSERT_TRUE(server.wait_count("GetAddressInfo", 4));
  // The token belongs to the caller and goes back through ss_auth_token_free once the comparisons
  // are done.
  char* token = ss_auth_token_new("GetAddressInfo", "NULL,3,xx");
  ASSERT_NE(token, nullptr);
  std::set<int> types;
  for (const auto& m : server.received("GetAddressInfo")) {
    EXPECT_EQ(m.local_port, 5160);
    // A request without RegisterType puts -1 into the set and so fails the final comparison.
    int type = m.int_value("RegisterType").value_or(-1);
    types.insert(type);
    // The full text is compared, which pins the order of the keys and the form without a blank
    // after the colon, not just the values.
    EXPECT_EQ(m.text, std::string("Action:GetAddressInfo\r\nAuth:") + token +
                          "\r\nAccount:NULL,3,xx\r\nArea:0\r\nRegisterType:" +
                          std::to_string(type) + "\r\n");
  }
  ss_auth_token_free(token);
  // A set is compared because the requests may arrive in any order; four different types also rule
  // out one list being asked for twice.
  EXPECT_EQ(types, (std::set<int>{0, 1, 2, 3}));
}

// A count of zero proves nothing if it is read too early. The marker takes the same way to the
// same port after start, so once it is in, a request from start would be in as well.
TEST_F(Handlers, NoAddressServerNoRequest) {
  DeviceSim server(DeviceKind::AddressServer, ip(2));
  ASSERT_TRUE(server.ok());
  ASSERT_NO_FATAL_FAILURE(StartHandlers());
  EXPECT_EQ(zv_action_SendGetAddressInfo(), 0);
  // A datagram sent after start arrives after anything start sent.
  const char marker[] = "Action:Marker\r\n";
  // The length leaves out the terminating zero of the array, which is not part of the message.
  ASSERT_EQ(dll_zv_netio_msg_sendto3(marker, sizeof marker - 1, ip(2).c_str(), 5160), 0);
  ASSERT_TRUE(server.wait_for("Marker"));
  EXPECT_EQ(server.count("GetAddressInfo"), 0u);
}

// Entries are separated by '#'. The list for type 1 has a doubled '#' after its first entry, and
// the empty field between the two must not reach the registry: three calls, not four.
TEST_F(Handlers, AddressListEntriesReachTheRegistryAndEmptyFieldsAreSkipped) {
  UseAddressServer(ip(2));
  DeviceSim server(DeviceKind::AddressServer, ip(2));
  ASSERT_TRUE(server.ok());
  server.set_address_list(
      1, "1,5,127.0.0.5,0,SN05,x,y##1,6,127.0.0.6,0,SN06,x,y#1,7,127.0.0.7,0,SN07,x,y");
  server.set_address_list(2, "1,2,127.0.0.9,0,AU09,x,y");
  SetTriageDeviceRegistry(&registry_);
  // Library and handlers are started in two steps so that the count can be read in between. With
  // StartHandlers the answers could be handled before `before` is taken, and the wait for four
  // more would run out.
  StartHost();
  long long before = TriageCallHandledCount();
  ASSERT_EQ(zv_action_init(), 0);
  ASSERT_TRUE(WaitHandled(before, 4));  // one answer per register type

  auto screens = registry_.calls("AddressInfo");
  std::multiset<std::string> type1, type2;
  // Whatever is not type 1 lands in type2, so an entry reported under type 0 or 3 would show up
  // there. Multisets ignore the order but still reveal an entry handed over twice.
  for (const auto& c : screens) (c.type == 1 ? type1 : type2).insert(c.account);
  EXPECT_EQ(type1,
            (std::multiset<std::string>{"1,5,127.0.0.5,0,SN05,x,y", "1,6,127.0.0.6,0,SN06,x,y",
                                        "1,7,127.0.0.7,0,SN07,x,y"}));
  EXPECT_EQ(type2, (std::multiset<std::string>{"1,2,127.0.0.9,0,AU09,x,y"}));
  EXPECT_EQ(screens.size(), 4u);                                 // types 0 and 3 came back empty
  EXPECT_EQ(registry_.calls("ReCheckInAllScreens").size(), 2u);  // after types 1 and 3
  EXPECT_EQ(registry_.calls("QueryAllAudioState").size(), 1u);   // after type 2
}

TEST_F(Handlers, AddressListFromAnyOtherPeerIsRefused) {
  UseAddressServer(ip(2));
  ASSERT_NO_FATAL_FAILURE(StartWithRegistry());
  DeviceSim intruder(DeviceKind::Plain, ip(3));
  ASSERT_TRUE(intruder.ok());
  // The message is well formed and names a valid register type; only its sender, ip(3) instead of
  // the configured ip(2), speaks against it.
  Deliver(intruder, make_message("GetAddressInfoOK", {{"RegisterType", "2"},
                                                      {"Account", "1,2,127.0.0.66,0,EVIL,x,y"}}));
  EXPECT_EQ(registry_.size(), 0u);

  // An empty setting must not turn the check off: with no server named, no sender matches.
  MemorySettings::instance().put(TM_SETTING_ADDRESSBOX_IP, "");  // unset: nobody is the server
  Deliver(intruder, make_message("GetAddressInfoOK", {{"RegisterType", "2"},
                                                      {"Account", "1,2,127.0.0.66,0,EVIL,x,y"}}));
  EXPECT_EQ(registry_.size(), 0u);
}

// The account is itself a comma-separated list. It reaches the registry as one string, unsplit,
// with the register type and group as numbers beside it.
TEST_F(Handlers, ScreenCheckInHandsItsKeysToTheRegistry) {
  ASSERT_NO_FATAL_FAILURE(StartWithRegistry());
  DeviceSim screen(DeviceKind::LcdScreen, ip(4));
  ASSERT_TRUE(screen.ok());
  const std::string account = "SN4,1,0,0,21,255,0,3," + ip(4) + ",0";

  // Register type 3 and group 2 differ from each other and from the values of the optional keys,
  // so a mix-up of arguments would show in the checks below.
  Deliver(screen, make_message("Lcd_CheckIn", {{"Account", account},
                                               {"Area", "0"},
                                               {"GroupNum", "2"},
                                               {"RegisterType", "3"},
                                               {"ExtraWindow", "4"},
                                               {"FirstRegister", "1"}}));
  Deliver(screen,
          make_message(
              "Lcd_CheckIn",
              {{"Account", account}, {"Area", "0"}, {"GroupNum", "2"}, {"RegisterType", "1"}}));
  // Each required key missing in turn: nothing reaches the registry.
  for (const char* missing : {"Account", "Area", "GroupNum", "RegisterType"}) {
    // Builds the same message without the key in `missing`, so each of the four rounds fails for
    // one reason only.
    Fields f;
    for (auto [k, v] :
         Fields{{"Account", account}, {"Area", "0"}, {"GroupNum", "2"}, {"RegisterType", "1"}})
      if (k != missing) f.emplace_back(k, v);
    Deliver(screen, make_message("Lcd_CheckIn", f));
  }

  auto regs = registry_.calls("ScreenReg");
  // Six messages were delivered and two were complete. ASSERT is used because the lines below
  // index into the list.
  ASSERT_EQ(regs.size(), 2u);
  EXPECT_EQ(regs[0].account + "|" + regs[0].extra + "|" + regs[0].first, account + "|4|1");
  EXPECT_EQ(regs[0].type, 3);
  EXPECT_EQ(regs[0].group, 2);
  // FakeRegistry builds std::string from these pointers, so an absent key has to arrive as an
  // empty string and not as null.
  EXPECT_EQ(regs[1].extra + "|" + regs[1].first, "|");  // optional keys absent
}

TEST_F(Handlers, HeartbeatAndCheckOutSetTheScreenOnlineOrOfflineAndAreAnswered) {
  SetTriageDeviceRegistry(&registry_);
  RecordingView page;
  // The page is registered before the handlers start, so it is in place for the first change of a
  // screen's state.
  SetWellKnownWindow(WindowRole::ScreenSettings, &page);
  ASSERT_NO_FATAL_FAILURE(StartHandlers(/*master=*/2));
  DeviceSim screen(DeviceKind::LcdScreen, ip(4));
  ASSERT_TRUE(screen.ok());

  // The test waits for each answer before it sends the next message. That fixes the order of the
  // registry calls: calls[0] is the heartbeat with 1 for online, calls[1] the check-out with 0.
  screen.send(make_message("Lcd_CheckInBeat", {{"Account", ip(4)}}), ip(1), 5020);
  auto beat = screen.wait_for("Lcd_CheckInBeatOK");
  ASSERT_TRUE(beat);
  // The display number in the answer is the master number the host was started with.
  EXPECT_EQ(beat->value("DisplayNum"), "2");
  EXPECT_EQ(beat->value("ReturnCode"), "0");

  screen.send(make_message("Lcd_CheckOut", {{"Account", ip(4)}}), ip(1), 5020);
  auto out = screen.wait_for("Lcd_CheckOutOK");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->value("ReturnCode"), "0");

  auto calls = registry_.calls("SetScreenOnline");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].account, ip(4));
  EXPECT_EQ(calls[0].type, 1);
  EXPECT_EQ(calls[1].type, 0);
  EXPECT_GT(calls[1].when, 0);
  // Two handled messages, but only one notice to the page.
  EXPECT_EQ(page.count(WM_RX_SCREENS_CHANGED), 1u);

  // Without its key a heartbeat gets no answer.
  Deliver(screen, make_message("Lcd_CheckInBeat", {{"Ip", ip(4)}}));
  screen.send(make_message("Lcd_CheckInBeat", {{"Account", ip(4)}}), ip(1), 5020);
  ASSERT_TRUE(screen.wait_for("Lcd_CheckInBeatOK"));
  // The first heartbeat and this last one make two answers; the one that carried Ip instead of
  // Account added none.
  EXPECT_EQ(screen.count("Lcd_CheckInBeatOK"), 2u);
}

// Only the registration has a counterpart in the registry. The size at the end counts calls of
// every method, so it would also catch an IP report that reached the registry under another name.
TEST_F(Handlers, VoiceBoxRegistrationAndIpReports) {
  ASSERT_NO_FATAL_FAILURE(StartWithRegistry());
  DeviceSim box(DeviceKind::VoiceBox, ip(5));
  ASSERT_TRUE(box.ok());
  Deliver(box, make_message("Audio_reg", {{"Account", "AU5,1,2,0," + ip(5) + ",0"}}));
  Deliver(box, make_message("Lcd_ReportIP", {{"Number", "3"}, {"Ip", ip(5)}, {"Group", "1"}}));
  auto regs = registry_.calls("AudioReg");
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].account, "AU5,1,2,0," + ip(5) + ",0");
  EXPECT_EQ(registry_.size(), 1u);  // the IP report is only read
}

TEST_F(Handlers, CallerHandsetMessagesAreHandedOverWithTheirSender) {
  // One fake stands behind both interfaces, but commands and login are registered separately;
  // without the second call the two login messages would have no receiver.
  SetTriageCallerCommands(&callers_);
  SetTriageCallerLogin(&callers_);
  ASSERT_NO_FATAL_FAILURE(StartHandlers());
  DeviceSim caller(DeviceKind::CallerHandset, ip(6));
  ASSERT_TRUE(caller.ok());
  // These messages use the form with a blank after the colon. The recorded action names hold no
  // extra space, so the blank is not taken as part of the value.
  for (const char* action :
       {"PD_CallerCMD", "PD_PatientRequest", "ZV_AUTO_SIGN_IN", "PD_Login", "LoginCancel"})
    Deliver(caller, make_message(action, {{"Ip", ip(6)}}, LineForm::Blank));
  const std::string from = " " + ip(6);
  // The address in each entry is read from the peer, not from the Ip key, and the vector also
  // fixes the order of arrival.
  EXPECT_EQ(callers_.seen(), (std::vector<std::string>{
                                 "CallerCMD PD_CallerCMD" + from,
                                 "PatientRequest PD_PatientRequest" + from,
                                 "AutoSignIn ZV_AUTO_SIGN_IN" + from,
                                 "Login PD_Login" + from,
                                 "LoginCancel LoginCancel" + from,
                             }));
}

TEST_F(Handlers, WithNothingBehindThemEveryHandlerOnlyLogs) {
  // The sender is made the address server, so its GetAddressInfoOK is not refused for coming from
  // another peer.
  UseAddressServer(ip(2));
  ASSERT_NO_FATAL_FAILURE(StartHandlers());
  DeviceSim server(DeviceKind::Plain, ip(2));
  ASSERT_TRUE(server.ok());
  const char* actions[] = {
      "GetAddressInfoOK",  "Lcd_CheckIn",  "Lcd_CheckInBeat",  "Lcd_CheckOut",
      "Lcd_ReportIP",      "ZVINFO_OK",    "ZVINFO_ERASE_OK",  "Audio_reg",
      "Audio_spk_OK",      "Audio_led_OK", "PD_Login",         "LoginCancel",
      "PD_PatientRequest", "PD_CallerCMD", "PD_SendPatientOK", "ZV_AUTO_SIGN_IN"};
  // One set of keys serves all 16 messages, so that a handler gets as far as the missing receiver
  // instead of stopping at a missing key. Account is the sender's own address, as heartbeat and
  // check-out require.
  Fields all = {{"RegisterType", "1"}, {"Account", ip(2)}, {"Area", "0"},  {"GroupNum", "1"},
                {"Number", "1"},       {"Ip", ip(2)},      {"Group", "1"}, {"Sequence", "5"},
                {"MsgId", "5"},        {"CmdValue", "0"},  {"Id", "5"}};
  long long before = TriageCallHandledCount();
  for (const char* a : actions) ASSERT_TRUE(server.send(make_message(a, all), ip(1), 5020));
  // The count reaches 16 more only if each of the messages was handled, so an action without a
  // handler lets this wait run out.
  ASSERT_TRUE(WaitHandled(before, 16));  // every one of the 16 is registered
  // With no registry no screen is known: a heartbeat or check-out is not
  // answered. Everything the host sent has arrived once a marker has.
  const std::string marker = make_message("Marker");
  ASSERT_EQ(dll_zv_netio_msg_sendto3(marker.c_str(), static_cast<int>(marker.size()),
                                     ip(2).c_str(), 5020),
            0);
  ASSERT_TRUE(server.wait_for("Marker"));
  EXPECT_EQ(server.count("Lcd_CheckInBeatOK"), 0u);
  EXPECT_EQ(server.count("Lcd_CheckOutOK"), 0u);
}

TEST_F(Handlers, HeartbeatAndCheckOutNamingAnotherAddressAreRefusedUnanswered) {
  ASSERT_NO_FATAL_FAILURE(StartWithRegistry());
  DeviceSim stranger(DeviceKind::LcdScreen, ip(7));
  ASSERT_TRUE(stranger.ok());
  long long before = TriageCallHandledCount();
  // Both messages come from ip(7) but name ip(4): a device may report only for itself, otherwise
  // it could switch another screen offline.
  ASSERT_TRUE(stranger.send(make_message("Lcd_CheckOut", {{"Account", ip(4)}}), ip(1), 5020));
  ASSERT_TRUE(stranger.send(make_message("Lcd_CheckInBeat", {{"Account", ip(4)}}), ip(1), 5020));
  ASSERT_TRUE(WaitHandled(before, 2));
  EXPECT_TRUE(registry_.calls("SetScreenOnline").empty());
  // Its own heartbeat is handed over (and answered): order per sender
  // puts it after the two refused ones.
  ASSERT_TRUE(stranger.send(make_message("Lcd_CheckInBeat", {{"Account", ip(7)}}), ip(1), 5020));
  auto beat = stranger.wait_for("Lcd_CheckInBeatOK");
  ASSERT_TRUE(beat);
  // The answer to its own heartbeat is in, and the host handles a sender's messages in order, so
  // an answer to the two refused ones would have been sent before it.
  EXPECT_EQ(stranger.count("Lcd_CheckOutOK"), 0u);
  EXPECT_EQ(stranger.count("Lcd_CheckInBeatOK"), 1u);
  auto calls = registry_.calls("SetScreenOnline");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].account, ip(7));
}

TEST_F(Handlers, RegistrationsAreHandedOverWithTheirSender) {
  ASSERT_NO_FATAL_FAILURE(StartWithRegistry());
  DeviceSim dev(DeviceKind::Plain, ip(8));
  ASSERT_TRUE(dev.ok());
  long long before = TriageCallHandledCount();
  ASSERT_TRUE(dev.send(make_message("Audio_reg", {{"Account", "AU8,1,2,0,10.0.0.8,0"}}), ip(1),
                       5020));
  ASSERT_TRUE(dev.send(make_message("Lcd_CheckIn", {{"Account", "SC8,1,0,0,5,3,0,7,10.0.0.8,0"},
                                                    {"Area", "0"},
                                                    {"GroupNum", "2"},
                                                    {"RegisterType", "1"}}),
                       ip(1), 5020));
  ASSERT_TRUE(WaitHandled(before, 2));
  // The sizes are asserted first because the lines below take element 0.
  ASSERT_EQ(registry_.calls("AudioReg").size(), 1u);
  ASSERT_EQ(registry_.calls("ScreenReg").size(), 1u);
  EXPECT_EQ(registry_.calls("AudioReg")[0].from, ip(8));
  EXPECT_EQ(registry_.calls("ScreenReg")[0].from, ip(8));
}

}  // namespace
}  // namespace rx::test
