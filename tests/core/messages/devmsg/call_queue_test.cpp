// The group call queues: spacing per group, the call interval, and the
// event thread's start and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "SysCfg.h"
#include "devmsg_fixture.h"
#include "platform/clock.h"
#include "support/config_store.h"
#include "support/fake_clock.h"
#include "support/temp_home.h"

namespace {

using namespace std::chrono_literals;

// Builds a call for a group's queue. The operation defaults to a non-zero value because
// QueueGroupCall refuses operation 0.
PatientOperation Call(int group, const char* sn, int op = 3) {
  PatientOperation o;
  o.group = group;
  std::strncpy(o.sn, sn, sizeof o.sn - 1);
  o.op = op;
  o.target_window = 2;
  o.new_state = 1;
  o.announce = 1;
  return o;
}

// Records each applied call with the steady time it was applied at.
class RecordingApplier : public ICallApplier {
 public:
  void set_result(int result) { result_ = result; }
  // The call is recorded whatever result is set, so applied() counts attempts, including those
  // answered with 0 for a missing patient. The lock is needed because the event thread may add an
  // entry while the test polls the list.
  int ApplyOperation(const PatientOperation& op) override {
    std::lock_guard lock(mu_);
    applied_.push_back({op.sn, rx::steady_ms()});
    return result_;
  }
  struct Applied {
    std::string sn;
    long long ms;
  };
  std::vector<Applied> applied() const {
    std::lock_guard lock(mu_);
    return applied_;
  }

 private:
  std::atomic<int> result_{1};
  mutable std::mutex mu_;
  std::vector<Applied> applied_;
};

class CallQueue : public rx::test::DevMsgTest {
 protected:
  RecordingApplier applier;  // outlives the event thread, stopped in TearDown
};

// For tests that call EventThreadPass themselves and move the time by hand, so that spacing can be
// checked to the millisecond without waiting.
class CallQueueOnFakeClock : public CallQueue {
 protected:
  rx::test::FakeClock clock_;
};

TEST_F(CallQueueOnFakeClock, CallsOfOneGroupAreSpacedByTime1TimesVoiceTimes) {
  TriageCallConfig cfg;
  // 8 seconds times 2 voice times gives a spacing of 16000 ms between calls of one group.
  cfg.time1 = [] { return 8; };
  cfg.voice_times = [] { return 2; };
  SetTriageCallConfig(cfg);
  SetCallApplier(&applier);
  for (const char* sn : {"a", "b", "c"}) ASSERT_EQ(QueueGroupCall(Call(1, sn)), 1);
  ASSERT_EQ(QueueGroupCall(Call(2, "d")), 1);
  EXPECT_EQ(GroupCallCount(1), 3);
  const long long t0 = rx::steady_ms();

  // The first pass takes the head of each group, a and d, since groups do not hold each other up.
  // At 15999 ms b is still held, so two calls remain in group 1; one millisecond later it goes,
  // which makes the limit inclusive. c follows at 32000 ms, and the last pass finds nothing left.
  EventThreadPass();
  clock_.advance(15999ms);
  EventThreadPass();
  EXPECT_EQ(GroupCallCount(1), 2);
  clock_.advance(1ms);
  EventThreadPass();
  clock_.advance(16000ms);
  EventThreadPass();
  clock_.advance(16000ms);
  EventThreadPass();

  std::vector<std::string> got;
  for (const auto& a : applier.applied()) got.push_back(a.sn + "@" + std::to_string(a.ms - t0));
  EXPECT_EQ(got, (std::vector<std::string>{"a@0", "d@0", "b@16000", "c@32000"}));
  EXPECT_EQ(GroupCallCount(1), 0);
  EXPECT_EQ(GroupCallCount(2), 0);
}

TEST_F(CallQueueOnFakeClock, CallWhosePatientIsGoneIsDroppedAndStillSpacesTheNext) {
  TriageCallConfig cfg;
  // With voice_times left unset the factor is 1, so the spacing is 8000 ms.
  cfg.time1 = [] { return 8; };
  SetTriageCallConfig(cfg);
  applier.set_result(0);  // patient not found
  SetCallApplier(&applier);
  ASSERT_EQ(QueueGroupCall(Call(1, "gone")), 1);
  ASSERT_EQ(QueueGroupCall(Call(1, "next")), 1);
  EventThreadPass();
  EXPECT_EQ(GroupCallCount(1), 1);
  clock_.advance(7999ms);
  EventThreadPass();
  EXPECT_EQ(GroupCallCount(1), 1);
  clock_.advance(1ms);
  EventThreadPass();
  EXPECT_EQ(GroupCallCount(1), 0);
  // Both calls reached the applier once. A result of 0 does not put a call back for another try.
  EXPECT_EQ(applier.applied().size(), 2u);
}

TEST_F(CallQueueOnFakeClock, WithoutAnApplyStepCallsAreDropped) {
  ASSERT_EQ(QueueGroupCall(Call(4, "x")), 1);
  EventThreadPass();
  EXPECT_EQ(GroupCallCount(4), 0);
}

TEST_F(CallQueueOnFakeClock, OperationZeroIsNotQueued) {
  SetCallApplier(&applier);
  EXPECT_EQ(QueueGroupCall(Call(1, "z", /*op=*/0)), 0);
  EXPECT_EQ(GroupCallCount(1), 0);
  ASSERT_EQ(QueueGroupCall(Call(1, "a")), 1);  // the group's queue is not blocked
  EventThreadPass();
  ASSERT_EQ(applier.applied().size(), 1u);
  EXPECT_EQ(applier.applied()[0].sn, "a");
}

TEST_F(CallQueue, IntervalIsTime1TimesQueuedCallsPlusOne) {
  StartHost();
  ASSERT_EQ(zv_cfg_setIntValue("TIME1", 8), 0);
  // The interval is TIME1 × (queued calls + 1): 8 × 1 with none queued, then 8 × 3 = 24 with two.
  // TIME1 is read at each query, so changing it to 5 gives 5 × 3 = 15 for the same two calls.
  EXPECT_EQ(GetCallInterval(5), 8);  // the group never had a queue
  ASSERT_EQ(QueueGroupCall(Call(5, "a")), 1);
  ASSERT_EQ(QueueGroupCall(Call(5, "b")), 1);
  EXPECT_EQ(GetCallInterval(5), 24);
  EXPECT_EQ(GetCallInterval(6), 8);
  ASSERT_EQ(zv_cfg_setIntValue("TIME1", 5), 0);
  EXPECT_EQ(GetCallInterval(5), 15);
}

TEST_F(CallQueue, LibraryTime1DefaultsToEight) { EXPECT_EQ(GetCallInterval(1), 8); }

TEST_F(CallQueue, EventThreadAppliesAQueuedCallAndStopsBeforeTheQueuesAreFreed) {
  SetCallApplier(&applier);
  // A fatal failure inside a helper returns only from that helper; the wrapper makes it stop this
  // test too.
  ASSERT_NO_FATAL_FAILURE(StartHandlers());
  EXPECT_TRUE(EventThreadRunning());
  ASSERT_EQ(QueueGroupCall(Call(3, "a")), 1);
  ASSERT_TRUE(rx::test::wait_until([&] { return applier.applied().size() == 1; }));
  // The count is read without a further wait, so the event thread has to take a call off its queue
  // before handing it to the applier.
  EXPECT_EQ(GroupCallCount(3), 0);

  ASSERT_EQ(zv_action_uninit(), 0);  // returns once the thread has ended
  EXPECT_FALSE(EventThreadRunning());
  ASSERT_EQ(QueueGroupCall(Call(3, "late")), 1);  // no thread: it stays queued
  ASSERT_EQ(AddResend(9, ip(4).c_str(), "Action:X\r\n", 5020), 0);
  EXPECT_EQ(GroupCallCount(3), 1);
  // The queues are freed only after zv_action_uninit has ended the event thread, which works on
  // them while it runs.
  zv_action_free_call_queues();
  zv_action_free_send_queue();
  EXPECT_EQ(GroupCallCount(3), 0);
  EXPECT_EQ(ResendCount(), 0u);
  EXPECT_EQ(zv_action_uninit(), 0);  // a second stop does nothing

  ASSERT_EQ(zv_action_init(), 0);  // and a new start works
  ASSERT_EQ(QueueGroupCall(Call(3, "b")), 1);
  // The two applied calls are a and b; "late" was discarded with the freed queue and does not come
  // back on restart.
  ASSERT_TRUE(rx::test::wait_until([&] { return applier.applied().size() == 2; }));
}

// Without overrides the settings come from the program's configuration.
class CallQueueOnTheStore : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // An empty configuration clears overrides set by earlier tests, which would otherwise hide the
    // store's values.
    SetTriageCallConfig({});
    store_ = rx::test::AttachNewStore();
  }
  void TearDown() override {
    // The applier is a member of this fixture and is destroyed after TearDown, so the global
    // pointer to it is cleared first.
    SetCallApplier(nullptr);
    zv_action_free_call_queues();
    zv_action_free_send_queue();
    rx::test::DetachStore(store_);
    TempHome::TearDown();
  }
  ini_config* store_ = nullptr;
  rx::test::FakeClock clock_;
  RecordingApplier applier_;
};

TEST_F(CallQueueOnTheStore, VoiceTimesAndScreenKeepAreReadFromTheStore) {
  ASSERT_EQ(CSysCfg::SetVoiceTimes(2), 0);
  ASSERT_EQ(CSysCfg::SetKeep(0), 0);
  SetCallApplier(&applier_);
  ASSERT_EQ(QueueGroupCall(Call(1, "a")), 1);
  ASSERT_EQ(QueueGroupCall(Call(1, "b")), 1);
  EventThreadPass();
  clock_.advance(15999ms);  // TIME1 8 (the library's default) x 2
  EventThreadPass();
  EXPECT_EQ(applier_.applied().size(), 1u);
  clock_.advance(1ms);
  EventThreadPass();
  EXPECT_EQ(applier_.applied().size(), 2u);

  // The sequence number is raised before it is used: set to 1, the next message carries
  // Sequence:2. Its Keep:0 is the value stored through CSysCfg::SetKeep above.
  zv_action_set_sequence(1);
  ASSERT_EQ(zv_action_Send_Lcd_ZVINFO(1, 2, 3, "", "127.63.0.9"), 1);
  EXPECT_EQ(ResendSnapshot().at(0).text,
            "Action:ZVINFO\r\nTemplate:1\r\nID:2\r\nDataType:3\r\nKeep:0\r\nSequence:2\r\n");
}

}  // namespace
