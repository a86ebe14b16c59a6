// The online monitor: silent voice boxes and screens go off line.
#include <chrono>

#include "fanout_fixture.h"
#include "support/recording_view.h"

namespace rx::test {
namespace {

using std::chrono::seconds;

// A settings page that reads the registry it is told about while it
// handles the message, as the pages redraw their lists.
class ListPage : public RecordingView {
 public:
  explicit ListPage(std::function<void()> read) : read_(std::move(read)) {}
  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    read_();
    return RecordingView::SendMessage(msg, wparam, lparam);
  }

 private:
  std::function<void()> read_;
};

class MonitorTest : public FanOutTest {
 protected:
  void SetUp() override {
    FanOutTest::SetUp();
    devices_seen_ = devices_.get();
    SetWellKnownWindow(WindowRole::VoiceSettings, &voice_page_);
    SetWellKnownWindow(WindowRole::ScreenSettings, &screen_page_);
  }
  void TearDown() override {
    // The monitor sends to the pages: it ends before they go.
    if (devices_) devices_->StopOnlineMonitor();
    SetWellKnownWindow(WindowRole::VoiceSettings, nullptr);
    SetWellKnownWindow(WindowRole::ScreenSettings, nullptr);
    FanOutTest::TearDown();
  }

  int AudioOnline() {
    auto list = devices_seen_->GetAudioList();
    return list.empty() ? -1 : list.front().online;
  }
  int ScreenOnline() {
    auto list = devices_seen_->GetScreenList();
    return list.empty() ? -1 : list.front().online;
  }

  void Read() {
    seen_audio_ = AudioOnline();
    seen_screen_ = ScreenOnline();
  }

  // The pages read through a plain pointer: the monitor may still send while
  // the test frees the manager, and the owning pointer is reset then.
  CDeviceManage* devices_seen_ = nullptr;
  std::atomic<int> seen_audio_{-2}, seen_screen_{-2};
  ListPage voice_page_{[this] { Read(); }};
  ListPage screen_page_{[this] { Read(); }};
};

TEST_F(MonitorTest, AVoiceBoxSilentForMoreThanAMinuteAndAScreenForMoreThanHalfAnHourGoOffLine) {
  DeviceSim box(DeviceKind::VoiceBox, ip(20)), screen(DeviceKind::LcdScreen, ip(30));
  AddBoxes({{&box, 1}});
  AddScreen(screen, 5, 0);
  voice_page_.clear();
  screen_page_.clear();
  const auto registered = rx::now_time_t();

  struct Step {
    int advance_s;  // since the previous step
    int audio_online, screen_online;
    size_t audio_msgs, screen_msgs;
  };
  const Step steps[] = {
      {0, 1, 1, 0, 0},     {60, 1, 1, 0, 0},    {1, 0, 1, 1, 0},
      {1739, 0, 1, 1, 0},  {1, 0, 0, 1, 1},     {3600, 0, 0, 1, 1},
  };
  for (const Step& s : steps) {
    clock_->advance(seconds(s.advance_s));
    SCOPED_TRACE(rx::now_time_t() - registered);
    devices_->CheckOnlineOnce();
    EXPECT_EQ(AudioOnline(), s.audio_online);
    EXPECT_EQ(ScreenOnline(), s.screen_online);
    EXPECT_EQ(voice_page_.count(WM_RX_AUDIOS_CHANGED), s.audio_msgs);
    EXPECT_EQ(screen_page_.count(WM_RX_SCREENS_CHANGED), s.screen_msgs);
  }
  // Off line at the check that found it silent, and the pages saw it so.
  auto a = devices_->GetAudioList().front();
  EXPECT_EQ(a.last_change, registered + 61);
  EXPECT_EQ(devices_->GetScreenList().front().last_change, registered + 1801);
  EXPECT_EQ(seen_audio_.load(), 0);
  EXPECT_EQ(seen_screen_.load(), 0);
}

TEST_F(MonitorTest, AHeartbeatOrARegistrationKeepsADeviceOnLine) {
  DeviceSim box(DeviceKind::VoiceBox, ip(20)), screen(DeviceKind::LcdScreen, ip(30));
  AddBoxes({{&box, 1}});
  AddScreen(screen, 5, 0);
  clock_->advance(seconds(50));
  ASSERT_EQ(devices_->OnReceive_AudioReg(("AU0,1,1,0," + box.ip() + ",0").c_str()), 1);
  clock_->advance(seconds(1790));
  ASSERT_EQ(devices_->SetScreenOnline(screen.ip().c_str(), 1, rx::now_time_t()), 1);
  clock_->advance(seconds(20));
  EXPECT_EQ(devices_->CheckOnlineOnce(), 1);  // the box, heard 1810 s ago
  EXPECT_EQ(AudioOnline(), 0);
  EXPECT_EQ(ScreenOnline(), 1);
}

TEST_F(MonitorTest, AWallClockStepTakesNoDeviceOffLine) {
  DeviceSim box(DeviceKind::VoiceBox, ip(20)), screen(DeviceKind::LcdScreen, ip(30));
  AddBoxes({{&box, 1}});
  AddScreen(screen, 5, 0);
  // The wall clock jumps a day ahead, then back a year; no time passes.
  clock_->set_local(2026, 3, 4, 9, 5, 7);
  EXPECT_EQ(devices_->CheckOnlineOnce(), 0);
  clock_->set_local(2025, 3, 3, 9, 5, 7);
  EXPECT_EQ(devices_->CheckOnlineOnce(), 0);
  EXPECT_EQ(AudioOnline(), 1);
  EXPECT_EQ(ScreenOnline(), 1);
  // Silence is still measured as it passes.
  clock_->advance(seconds(61));
  EXPECT_EQ(devices_->CheckOnlineOnce(), 1);
  EXPECT_EQ(AudioOnline(), 0);
  EXPECT_EQ(ScreenOnline(), 1);
}

TEST_F(MonitorTest, TheMonitorThreadChecksAtOnceAndStartsOnlyOnce) {
  DeviceSim box(DeviceKind::VoiceBox, ip(20));
  AddBoxes({{&box, 1}});
  voice_page_.clear();
  clock_->advance(seconds(61));
  ASSERT_EQ(devices_->StartOnlineMonitor(), 1);
  EXPECT_TRUE(devices_->OnlineMonitorRunning());
  EXPECT_EQ(devices_->StartOnlineMonitor(), 0);
  ASSERT_TRUE(wait_until([&] { return voice_page_.count(WM_RX_AUDIOS_CHANGED) == 1; }));
  EXPECT_EQ(AudioOnline(), 0);
  devices_->StopOnlineMonitor();
  EXPECT_FALSE(devices_->OnlineMonitorRunning());
  // Once stopped it stays stopped.
  EXPECT_EQ(devices_->StartOnlineMonitor(), 0);
  EXPECT_FALSE(devices_->OnlineMonitorRunning());
}

TEST_F(MonitorTest, FreeingTheDeviceManagerStopsAndJoinsTheMonitorWithoutWaitingItsPause) {
  DeviceSim box(DeviceKind::VoiceBox, ip(20)), screen(DeviceKind::LcdScreen, ip(30));
  AddBoxes({{&box, 1}});
  AddScreen(screen, 5, 0);
  clock_->advance(seconds(61));
  ASSERT_EQ(devices_->StartOnlineMonitor(), 1);
  ASSERT_TRUE(wait_until([&] { return voice_page_.count(WM_RX_AUDIOS_CHANGED) == 1; }));
  // The thread now waits for its next check; the destructor wakes it.
  patients_->SetFanOut(nullptr);
  const auto start = std::chrono::steady_clock::now();
  devices_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(4));
}

}  // namespace
}  // namespace rx::test
