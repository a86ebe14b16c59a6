// Handsets command at the same time on the library's handler threads: a
// patient is taken by one of them only.
#include <gtest/gtest.h>

#include <thread>

#include "cmd_fixture.h"
#include "platform/format.h"

namespace rx::test {
namespace {

class CommandThreads : public CallerCmdTest {
 protected:
  static constexpr int kPatients = 30;

  // Patients P00.. waiting, and a second handset (HS3) listed beside HS2.
  void SetUp() override {
    CallerCmdTest::SetUp();
    for (int i = 0; i < kPatients; ++i) held(rx::format("P%02d", i).c_str(), PATIENT_WAITING, 0);
    other_ = std::make_unique<DeviceSim>(DeviceKind::CallerHandset, ip(3));
    ASSERT_TRUE(other_->ok());
    ListHandset(*other_, "HS3", 3);
  }
  void TearDown() override {
    other_.reset();
    CallerCmdTest::TearDown();
  }

  // Both handsets send the call of every patient at once, HS2 for window 3
  // and HS3 for window 4, each command `copies` times with its Id (as a
  // handset that missed the OK).
  void CallAllFromBoth(int copies) {
    auto send_all = [&](DeviceSim& dev, int window) {
      for (int i = 0; i < kPatients; ++i) {
        Fields f = CmdFields(2, rx::format("P%02d", i), window);
        for (auto& kv : f)
          if (kv.first == "Ip") kv.second = dev.ip();
        for (int c = 0; c < copies; ++c) dev.send(Cmd(f), ip(1), 5020);
      }
    };
    std::thread a([&] { send_all(*handset_, 3); });
    std::thread b([&] { send_all(*other_, 4); });
    a.join();
    b.join();
  }

  std::unique_ptr<DeviceSim> other_;
};

TEST_F(CommandThreads, TwoHandsetsCallingTheSamePatientsTakeEachOnce) {
  CallAllFromBoth(1);
  ASSERT_TRUE(handset_->wait_count("PD_CallerCMDOK", kPatients, std::chrono::seconds(20)));
  ASSERT_TRUE(other_->wait_count("PD_CallerCMDOK", kPatients, std::chrono::seconds(20)));
  int accepted = 0;
  for (DeviceSim* dev : {handset_.get(), other_.get()})
    for (const auto& m : dev->received("PD_CallerCMDOK")) accepted += m.int_value("ReturnCode") == 0;
  EXPECT_EQ(accepted, kPatients);
  EXPECT_EQ(GroupCallCount(1), kPatients);
  EXPECT_EQ(patients_->GetCalledCount(3) + patients_->GetCalledCount(4), kPatients);
}

TEST_F(CommandThreads, CommandsResentByTwoHandsetsAtOnceRunOnceEach) {
  CallAllFromBoth(2);
  ASSERT_TRUE(handset_->wait_count("PD_CallerCMDOK", 2 * kPatients, std::chrono::seconds(20)));
  ASSERT_TRUE(other_->wait_count("PD_CallerCMDOK", 2 * kPatients, std::chrono::seconds(20)));
  int accepted = 0;
  for (DeviceSim* dev : {handset_.get(), other_.get()}) {
    auto oks = dev->received("PD_CallerCMDOK");
    ASSERT_EQ(oks.size(), 2u * kPatients);
    // A repeat hears what the first sending heard.
    for (size_t i = 0; i + 1 < oks.size(); i += 2) EXPECT_EQ(oks[i].text, oks[i + 1].text);
    for (const auto& m : oks) accepted += m.int_value("ReturnCode") == 0;
  }
  EXPECT_EQ(accepted, 2 * kPatients);
  EXPECT_EQ(GroupCallCount(1), kPatients);
  EXPECT_EQ(patients_->GetCalledCount(3) + patients_->GetCalledCount(4), kPatients);
}

}  // namespace
}  // namespace rx::test
