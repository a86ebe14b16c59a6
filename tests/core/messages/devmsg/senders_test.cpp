// Every sender's text as the device receives it over UDP, in its line form.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "devmsg_fixture.h"
#include "platform/clock.h"
#include "support/fake_clock.h"

namespace rx::test {
namespace {


// Calls the sender functions against a simulated plain device and compares what arrives with the
// exact expected text. A table drives the first test: a message with an id goes into the resend
// queue and leaves with an event thread pass, while a message without one needs no pass to arrive.
// The second test reads only the queued entry. The senders share the sequence counter and the
// resend queue, so both are put back before each row. The fake clock keeps the Account value
// computed at the start valid for the rows that are sent later.
class Senders : public DevMsgTest {
 protected:
  FakeClock clock_;
};

struct Golden {
  const char* name;
  std::function<int(const char* ip)> send;
  std::string text;  // exact datagram
  // Rows that take the next sequence number expect 42, one past the 41 set before the send. The
  // double screen row brings its own 77.
  int acked_id;      // resend queue id, 0 when sent once
};

TEST_F(Senders, GoldenTextsInEachMessagesLineForm) {
  StartHost(/*master=*/7);
  TriageCallConfig cfg;
  // Only row 10 yields the term, which must come back as RoomName in the accepted login. A lookup
  // with another row would print "?" and fail the comparison.
  cfg.use_mode_term = [](int row) { return std::string(row == 10 ? "取药" : "?"); };
  SetTriageCallConfig(cfg);
  DeviceSim dev(DeviceKind::Plain, ip(2));
  ASSERT_TRUE(dev.ok());
  const std::string t = std::to_string(static_cast<int>(static_cast<uint32_t>(rx::now_time_t())));

  const std::vector<Golden> table = {
      {"Lcd_CheckInOk", zv_action_Send_Lcd_CheckInOk,
       "Action:Lcd_CheckInOk\r\nAccount:" + t + "\r\nReturnCode:0\r\n", 0},
      {"Lcd_CheckInBeatOK", zv_action_Send_Lcd_CheckInBeatOK,
       "Action:Lcd_CheckInBeatOK\r\nAccount:" + t + "\r\nDisplayNum:7\r\nReturnCode:0\r\n", 0},
      {"Lcd_CheckOutOK", zv_action_Send_Lcd_CheckOutOK,
       "Action:Lcd_CheckOutOK\r\nAccount:" + t + "\r\nReturnCode:0\r\n", 0},
      {"Lcd_ReCheckIn", zv_action_Send_Lcd_ReCheckIn, "Action:Lcd_ReCheckIn\r\n", 0},
      {"ClrScreen", zv_action_Send_ClrScreen, "Action:ClrScreen\r\n", 0},
      {"ZVINFO",
       [](const char* to) {
         return zv_action_Send_Lcd_ZVINFO(21, 3, 1, "TicketNum:A001\r\nName:张三\r\n", to);
       },
       "Action:ZVINFO\r\nTemplate:21\r\nID:3\r\nDataType:1\r\nKeep:1\r\nTicketNum:A001\r\nName:"
       "张三\r\n"
       "Sequence:42\r\n",
       42},
      {"ZVINFO double screen",
       [](const char* to) {
         // The id stands both in the text and in the last argument, so no second Sequence line is
         // added and the counter's 42 does not appear.
         return zv_action_Send_Lcd_ZVINFO_DoubleScreen(21, 4, "Row:1\r\nSequence:77\r\n", to, 77);
       },
       "Action:ZVINFO\r\nTemplate:21\r\nID:4\r\nDataType:0\r\nKeep:1\r\nRow:1\r\nSequence:77\r\n",
       77},
      {"ZVINFO_ERASE", [](const char* to) { return zv_action_Send_Lcd_ZVINFO_ERASE(3, to); },
       "Action:ZVINFO_ERASE\r\nID:3\r\nSequence:42\r\n", 42},
      {"Audio_reg_OK", zv_action_Send_Audio_reg_OK, "Action:Audio_reg_OK\r\n", 0},
      {"Audio_getstate", zv_action_Send_Audio_getstate, "Action:Audio_getstate\r\n", 0},
      {"Audio_spk",
       [](const char* to) { return zv_action_Send_Audio_spk(to, "请A001号到3号窗口取药"); },
       "Action: Audio_spk\r\nMsg: 请A001号到3号窗口取药\r\nMsgId: 42\r\n", 42},
      {"Audio_led",
       [](const char* to) { return zv_action_Send_Audio_led(to, 3, "A001", "请A001到3号"); },
       "Action:Audio_led\r\nLednum:3\r\nMsg:A001\r\nMainlednum:80\r\nMainMsg:请A001到3号\r\nMsgId: "
       "42\r\n",
       42},
      {"PD_LoginOK accepted",
       [](const char* to) { return zv_action_Send_PD_LoginOK(to, 1, "D01", "李医生"); },
       "Action: PD_LoginOK\r\nDoctorId: D01\r\nDoctorName: 李医生\r\nMasterType: 2\r\nRoomName: "
       "取药\r\nReturnCode: 1\r\n",
       0},
      {"PD_LoginOK refused",
       [](const char* to) { return zv_action_Send_PD_LoginOK(to, 16, "D01", "李医生"); },
       "Action: PD_LoginOK\r\nReturnCode: 16\r\n", 0},
      {"LoginCancel", zv_action_Send_LoginCancel, "Action: LoginCancel\r\n", 0},
      {"ReLogin", zv_action_Send_ReLogin, "Action: ReLogin\r\n", 0},
  };

  for (const Golden& g : table) {
    SCOPED_TRACE(g.name);
    // The wait below accepts any message, so a datagram left from the row before would be taken
    // for this one.
    dev.clear();
    zv_action_free_send_queue();
    zv_action_set_sequence(41);
    ASSERT_EQ(g.send(ip(2).c_str()), 1);
    if (g.acked_id) {
      // The entry is read before the pass, while it still has its three tries.
      auto entries = ResendSnapshot();
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].id, g.acked_id);
      EXPECT_EQ(entries[0].ip, ip(2));
      EXPECT_EQ(entries[0].port, 5020);
      EXPECT_EQ(entries[0].tries_left, 3);
      EXPECT_EQ(entries[0].text, g.text);
      EventThreadPass();
    } else {
      EXPECT_EQ(ResendCount(), 0u);
    }
    auto got = dev.wait_for([](const SimMessage&) { return true; });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, g.text);
    EXPECT_EQ(got->from_ip, ip(1));
    EXPECT_EQ(got->from_port, 5020);
  }
}

TEST_F(Senders, ScreenKeepComesFromTheSettings) {
  StartHost();
  TriageCallConfig cfg;
  // A keep of 0 replaces the Keep:1 of the table above. With an empty body the Sequence line
  // follows Keep directly, and the counter goes from 1 to 2.
  cfg.screen_keep = [] { return 0; };
  SetTriageCallConfig(cfg);
  zv_action_set_sequence(1);
  ASSERT_EQ(zv_action_Send_Lcd_ZVINFO(1, 2, 3, "", ip(2).c_str()), 1);
  auto entries = ResendSnapshot();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text,
            "Action:ZVINFO\r\nTemplate:1\r\nID:2\r\nDataType:3\r\nKeep:0\r\nSequence:2\r\n");
}

}  // namespace
}  // namespace rx::test
