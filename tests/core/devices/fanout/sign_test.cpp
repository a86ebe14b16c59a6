// The serial LED sign in the fan-out, on a pty playing the sign.
#include <cstdlib>

#include "SerialLed.h"
#include "fanout_fixture.h"
#include "platform/paths.h"
#include "support/pty_pair.h"

namespace rx::test {
namespace {

class SignFanOutTest : public FanOutTest {
 protected:
  void SetUp() override {
    FanOutTest::SetUp();
    ASSERT_TRUE(ports_ = SerialPortFolder(path("ports")));
    ASSERT_TRUE(sign_.ok());
    ASSERT_TRUE(sign_.link_as(path("ports/COM3")));
    ASSERT_EQ(devices_->OpenSerialLed(3, 9600), 1);
    GetParamIni().auto_call_max_per_window = 5;
  }
  void TearDown() override {
    ports_.reset();
    FanOutTest::TearDown();
  }

  PtyPair sign_;

 private:
  std::unique_ptr<ScopedEnv> ports_;
};

TEST_F(SignFanOutTest, InCustomModeACallPutsTheWindowsCalledNamesOnTheSign) {
  AddPatient({"P0", PATIENT_CALLED, 3, 1, "A001", "王五", 1});
  AddPatient({"P1"});
  AddPatient({"P2", PATIENT_WAITING, 0, 1, "A013", "李四", 8});

  // Custom mode off: the sign is left alone (this would be a frame for
  // window 3).
  devices_->OnSend_PatientInfo(Notice(3, 1, 0, 3, 0, 1), 1);

  GetParamIni().custom_mode = 1;
  ASSERT_EQ(patients_->OperatePatient(patients_->FindPatientBySn("P1", 5), PATIENT_OP_CALL, 2, 0),
            1);
  Bytes frame = sign_.read_exactly(kSerialLedFrameSize, std::chrono::seconds(5));
  ASSERT_EQ(frame.size(), kSerialLedFrameSize);
  // The first frame on the line is this call's, for window 2 (address 2).
  EXPECT_EQ(frame[2], 2);
  const std::string text(frame.begin() + kSerialLedTextOffset,
                         frame.begin() + kSerialLedTextOffset + 16);
  EXPECT_EQ(text, std::string("令狐冲  ") + std::string(8, ' '));

  // A pass of the only called patient of window 2 clears the window.
  ASSERT_EQ(patients_->OperatePatient(patients_->FindPatientBySn("P1", 5), PATIENT_OP_PASS, 2, 0),
            1);
  frame = sign_.read_exactly(kSerialLedFrameSize, std::chrono::seconds(5));
  ASSERT_EQ(frame.size(), kSerialLedFrameSize);
  EXPECT_EQ(frame[2], 2);
  EXPECT_EQ(std::string(frame.begin() + kSerialLedTextOffset, frame.end() - 1),
            std::string(128, ' '));
}

}  // namespace
}  // namespace rx::test
