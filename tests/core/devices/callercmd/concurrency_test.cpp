// Handsets command at the same time on the library's handler threads: a
// patient is taken by one of them only.
#include <gtest/gtest.h>

#include <thread>

#include "cmd_fixture.h"
#include "platform/format.h"

namespace rx::test {
namespace {

using CommandThreads = CallerCmdTest;

TEST_F(CommandThreads, TwoHandsetsCallingTheSamePatientsTakeEachOnce) {
  constexpr int kPatients = 30;
  for (int i = 0; i < kPatients; ++i) held(rx::format("P%02d", i).c_str(), PATIENT_WAITING, 0);
  DeviceSim other(DeviceKind::CallerHandset, ip(3));
  ASSERT_TRUE(other.ok());
  ListHandset(other, "HS3", 3);
  auto send_all = [&](DeviceSim& dev, int window) {
    for (int i = 0; i < kPatients; ++i) {
      Fields f = CmdFields(2, rx::format("P%02d", i), window);
      for (auto& kv : f)
        if (kv.first == "Ip") kv.second = dev.ip();
      dev.send(Cmd(f), ip(1), 5020);
    }
  };
  std::thread a([&] { send_all(*handset_, 3); });
  std::thread b([&] { send_all(other, 4); });
  a.join();
  b.join();
  ASSERT_TRUE(handset_->wait_count("PD_CallerCMDOK", kPatients, std::chrono::seconds(20)));
  ASSERT_TRUE(other.wait_count("PD_CallerCMDOK", kPatients, std::chrono::seconds(20)));
  int accepted = 0;
  for (DeviceSim* dev : {handset_.get(), &other})
    for (const auto& m : dev->received("PD_CallerCMDOK")) accepted += m.int_value("ReturnCode") == 0;
  EXPECT_EQ(accepted, kPatients);
  EXPECT_EQ(GroupCallCount(1), kPatients);
  EXPECT_EQ(patients_->GetCalledCount(3) + patients_->GetCalledCount(4), kPatients);
}

TEST_F(CommandThreads, CommandsResentByTwoHandsetsAtOnceRunOnceEach) {
  constexpr int kPatients = 30;
  for (int i = 0; i < kPatients; ++i) held(rx::format("P%02d", i).c_str(), PATIENT_WAITING, 0);
  DeviceSim other(DeviceKind::CallerHandset, ip(3));
  ASSERT_TRUE(other.ok());
  ListHandset(other, "HS3", 3);
  // Each command goes twice with its Id, as a handset that missed the OK.
  auto send_all = [&](DeviceSim& dev, int window) {
    for (int i = 0; i < kPatients; ++i) {
      Fields f = CmdFields(2, rx::format("P%02d", i), window);
      for (auto& kv : f)
        if (kv.first == "Ip") kv.second = dev.ip();
      dev.send(Cmd(f), ip(1), 5020);
      dev.send(Cmd(f), ip(1), 5020);
    }
  };
  std::thread a([&] { send_all(*handset_, 3); });
  std::thread b([&] { send_all(other, 4); });
  a.join();
  b.join();
  ASSERT_TRUE(handset_->wait_count("PD_CallerCMDOK", 2 * kPatients, std::chrono::seconds(20)));
  ASSERT_TRUE(other.wait_count("PD_CallerCMDOK", 2 * kPatients, std::chrono::seconds(20)));
  int accepted = 0;
  for (DeviceSim* dev : {handset_.get(), &other}) {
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
