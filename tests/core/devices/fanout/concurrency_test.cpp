// The fan-out while the registries change on other threads.
#include <atomic>
#include <thread>

#include "fanout_fixture.h"

namespace rx::test {
namespace {

TEST_F(FanOutTest, TheFanOutWorksOnCopiesWhileDevicesComeAndGo) {
  DeviceSim box(DeviceKind::VoiceBox, ip(20)), screen(DeviceKind::LcdScreen, ip(30)),
      handset(DeviceKind::CallerHandset, ip(10));
  AddBoxes({{&box, 1}});
  AddScreen(screen, 5, 0);
  AddHandset(handset, 1, 1, 1, 2);
  AddPatient({"P1", PATIENT_WAITING, 2});
  ASSERT_EQ(devices_->StartOnlineMonitor(), 1);

  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread churn([&] {
    const std::string audio = "AU0,1,1,0," + box.ip() + ",0";
    const std::string account =
        "SC" + screen.ip() + ",1,0,0,5,259,0,0," + screen.ip() + ",0";
    while (!stop.load()) {
      devices_->RemoveAudio("AU0");
      devices_->OnReceive_AudioReg(audio.c_str());
      devices_->OnReceive_ScreenReg("", "", 1, 1, account.c_str());
      devices_->SetScreenOnline(screen.ip().c_str(), rounds % 2, rx::now_time_t());
      clock_->advance(std::chrono::seconds(61));
      devices_->CheckOnlineOnce();
      ++rounds;
    }
  });
  for (int i = 0; i < 100; ++i) {
    devices_->OnSend_PatientInfo(Notice(i % 2 ? 3 : 19, 1, 2, 2, i % 2 ? 0 : 1, i % 2 ? 1 : 2),
                                 1);
  }
  ASSERT_TRUE(wait_until([&] { return rounds.load() > 10; }));
  stop = true;
  churn.join();
  devices_->StopOnlineMonitor();
  ASSERT_TRUE(AllAcked());
  EXPECT_GT(box.count("Audio_spk"), 0u);
  EXPECT_GT(handset.count("PD_SendPatient"), 0u);
}

}  // namespace
}  // namespace rx::test
