// The main-screen "ZVINFO" as a simulated screen receives it over UDP, and
// its acknowledgement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lcd_fixture.h"

namespace {

using rx::test::DeviceKind;
using rx::test::DeviceSim;

class LcdMainScreen : public rx::test::LcdTest {
 protected:
  // Each text field holds a value of its own, so a line filled from the wrong field shows up in
  // the golden texts.
  static PatientNotice Notice() {
    PatientNotice n;
    n.group = 1;
    n.op = 3;
    std::strcpy(n.sn, "S1");
    n.id = 7;
    n.new_window = 3;
    n.new_state = PATIENT_CALLED;
    std::strcpy(n.ticket_number, "A001");
    std::strcpy(n.name, "张三丰");
    std::strcpy(n.dispensary_name, "西药房");
    std::strcpy(n.state_text, "请取药");
    return n;
  }
};

TEST_F(LcdMainScreen, GoldenTextsByFieldMaskPrivacyAndCopyMark) {
  StartHost();
  DeviceSim dev(DeviceKind::LcdScreen, ip(2));
  ASSERT_TRUE(dev.ok());
  const struct {
    int mask;
    bool privacy;
    int copy;
    std::string lines;  // between Keep and Sequence
  } table[] = {
      {0, false, 0, ""},  // no data lines at all
      {1 | 2, false, 0, "1:A001\r\n2:张三丰\r\n"},
      {1 | 2, true, 0, "1:A001\r\n2:张*丰\r\n"},
      {1 | 2 | 128 | 256 | 512, false, 0,
       "1:A001\r\n2:张三丰\r\n128:西药房\r\n256:3\r\n512:请取药\r\n"},
      {256, false, 1, "256:3\r\n"},
  };
  // Raised before each comparison, so the first ZVINFO is expected with Sequence 2 and the fifth
  // with 6. A message sent in between would shift the numbers and fail the test.
  int seq = 1;
  for (const auto& row : table) {
    // Written for every row, because the setting outlasts the row that turned it on: the third row
    // sets 1 and the fourth must go back to 0.
    ASSERT_EQ(CSysCfg::SetInt("ScreenConfig", "PatientPrivacyProtect", row.privacy ? 1 : 0), 0);
    CTriageScreen screen = Screen(5, row.mask, ip(2));
    ASSERT_EQ(screen.SendMain(Notice(), row.copy), 1);
    auto m = dev.wait_for("ZVINFO");
    ASSERT_TRUE(m) << row.mask;
    ++seq;
    EXPECT_EQ(m->text, "Action:ZVINFO\r\nTemplate:" + std::to_string(row.mask) +
                           "\r\nID:7\r\nDataType:" + (row.copy ? "-1" : "2") + "\r\nKeep:1\r\n" +
                           row.lines + "Sequence:" + std::to_string(seq) + "\r\n")
        << row.mask;
  }
  EXPECT_TRUE(AllAcked());  // each ZVINFO_OK took its message out of the resend queue
  // Five rows and five messages: none was sent a second time by the resend queue.
  EXPECT_EQ(dev.count("ZVINFO"), std::size(table));
}

TEST_F(LcdMainScreen, KeepComesFromTheScreenSettings) {
  StartHost();
  DeviceSim dev(DeviceKind::LcdScreen, ip(2));
  // The golden texts above show Keep:1 without this call, so 30 can come only from the setting.
  ASSERT_EQ(CSysCfg::SetKeep(30), 0);
  ASSERT_EQ(Screen(5, 1, ip(2)).SendMain(Notice(), 0), 1);
  auto m = dev.wait_for("ZVINFO");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->int_value("Keep"), 30);
}

TEST_F(LcdMainScreen, ScreenWithoutAnAddressIsRefused) {
  // The host isn't started here. An empty address makes SendMain return 0 and leaves nothing in
  // the resend queue, where an entry would wait for an acknowledgement that cannot come.
  CTriageScreen screen = Screen(5, 3, "");
  EXPECT_EQ(screen.SendMain(Notice(), 0), 0);
  EXPECT_EQ(ResendCount(), 0u);
}

}  // namespace
