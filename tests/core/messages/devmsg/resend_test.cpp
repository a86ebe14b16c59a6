// The resend queue: tries, spacing, acknowledgements and drops. Timing runs
// on the fake clock with one pass at a time; one test runs the real thread.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "devmsg_fixture.h"
#include "support/fake_clock.h"

namespace rx::test {
namespace {

using namespace std::chrono_literals;

class Resend : public DevMsgTest {
 protected:
  // Works on a snapshot of the queue. -1 is needed for an absent entry because 0 is a real state:
  // an entry can be used up and still be queued.
  static int TriesOf(int id) {
    for (const ResendEntry& e : ResendSnapshot())
      if (e.id == id) return e.tries_left;
    return -1;  // not queued
  }
};

// Time moves only with clock_.advance, so a test can stop exactly at 999 ms and does not depend on
// the speed of the machine.
class ResendOnFakeClock : public Resend {
 protected:
  FakeClock clock_;
};

TEST_F(ResendOnFakeClock, UnacknowledgedScreenTextGoesThreeTimesASecondApartThenIsDropped) {
  // Only the library is started. Without zv_action_init there is no event thread, so a pass
  // happens only where the test calls EventThreadPass.
  StartHost();
  DeviceSim screen(DeviceKind::LcdScreen, ip(4));
  ASSERT_TRUE(screen.ok());
  screen.set_rule("ZVINFO", Reply::Drop);
  // With 9 as the last value, the message gets sequence 10, which is also the id of its queue
  // entry.
  zv_action_set_sequence(9);
  ASSERT_EQ(zv_action_Send_Lcd_ZVINFO(21, 1, 1, "Row:1\r\n", ip(4).c_str()), 1);
  EXPECT_EQ(TriesOf(10), 3);

  // The one-second spacing applies between sends; an entry that has not been sent yet is due in
  // the first pass.
  EventThreadPass();  // at once
  ASSERT_TRUE(screen.wait_count("ZVINFO", 1));
  EXPECT_EQ(TriesOf(10), 2);
  clock_.advance(999ms);
  EventThreadPass();
  EXPECT_EQ(TriesOf(10), 2);  // not yet a second
  clock_.advance(1ms);
  EventThreadPass();
  ASSERT_TRUE(screen.wait_count("ZVINFO", 2));
  EXPECT_EQ(TriesOf(10), 1);
  clock_.advance(1000ms);
  EventThreadPass();  // third send, and the entry is used up and dropped
  ASSERT_TRUE(screen.wait_count("ZVINFO", 3));
  EXPECT_EQ(ResendCount(), 0u);
  clock_.advance(5000ms);
  EventThreadPass();
  // Repeats keep their sequence number, so an acknowledgement of any of the three sends fits the
  // same entry.
  for (const auto& m : screen.received("ZVINFO")) EXPECT_EQ(m.int_value("Sequence"), 10);
}

TEST_F(ResendOnFakeClock, TwoUsedUpEntriesAreDroppedInTwoPasses) {
  StartHost();
  ASSERT_EQ(AddResend(1, ip(4).c_str(), "Action:ZVINFO\r\nSequence:1\r\n", 5020), 0);
  ASSERT_EQ(AddResend(2, ip(4).c_str(), "Action:ZVINFO\r\nSequence:2\r\n", 5020), 0);
  // Two passes a second apart leave both entries with one try.
  for (int send = 0; send < 2; ++send) {
    EventThreadPass();
    clock_.advance(1000ms);
  }
  EventThreadPass();  // third send of both; the first one is dropped
  ASSERT_EQ(ResendCount(), 1u);
  EXPECT_EQ(ResendSnapshot()[0].id, 2);
  // Entry 2 has made its last send but stays queued with 0 tries, because a pass removes one
  // used-up entry at most.
  EXPECT_EQ(ResendSnapshot()[0].tries_left, 0);
  // The clock has not moved since the last pass: removing a used-up entry does not wait for the
  // spacing.
  EventThreadPass();
  EXPECT_EQ(ResendCount(), 0u);
}

TEST_F(ResendOnFakeClock, FailedSendUsesItsTrySoUnsendableEntriesLeaveTheQueue) {
  // No library: every send fails.
  ASSERT_EQ(AddResend(3, "127.63.0.9", "Action:Audio_spk\r\n", 5020), 0);
  EventThreadPass();
  ResendEntry e = ResendSnapshot().at(0);
  EXPECT_EQ(e.tries_left, 2);
  // A failed send is stamped like a good one, so the entry waits a full second instead of being
  // tried in every pass.
  EXPECT_NE(e.last_send_us, 0);
  clock_.advance(500ms);
  EventThreadPass();
  EXPECT_EQ(ResendSnapshot().at(0).last_send_us, e.last_send_us);
  clock_.advance(500ms);
  EventThreadPass();
  // On the fake clock the second try is stamped exactly 1,000,000 microseconds after the first.
  EXPECT_EQ(ResendSnapshot().at(0).last_send_us, e.last_send_us + 1'000'000);
  EXPECT_EQ(ResendSnapshot().at(0).tries_left, 1);
  clock_.advance(1000ms);
  EventThreadPass();
  EXPECT_EQ(ResendCount(), 0u);
}

TEST_F(ResendOnFakeClock, ManyUnsendableEntriesAreAllGoneAfterTheirTries) {
  // No socket: the queue must not grow without bound.
  constexpr int kEntries = 50;
  for (int i = 1; i <= kEntries; ++i)
    ASSERT_EQ(AddResend(i, "127.63.0.9", "Action:Audio_spk\r\n", 5020), 0);
  // The third pass makes the last sends and drops the first entry; each later pass drops one more.
  // The 50 entries are gone after 3 + 49 = 52 passes, so 53 leave one to spare.
  for (int pass = 0; pass < 3 + kEntries; ++pass) {
    EventThreadPass();
    clock_.advance(1000ms);
  }
  EXPECT_EQ(ResendCount(), 0u);
}

// Each call has one bad argument and valid others, so each check is tested by itself.
TEST_F(ResendOnFakeClock, EntriesWithoutIpOrTextOrPortAreRefused) {
  EXPECT_EQ(AddResend(1, nullptr, "x", 5020), -1);
  EXPECT_EQ(AddResend(1, "127.63.0.9", nullptr, 5020), -1);
  EXPECT_EQ(AddResend(1, "127.63.0.9", "x", 0), -1);
  EXPECT_EQ(ResendCount(), 0u);
}

TEST_F(ResendOnFakeClock, AcknowledgedScreenTextGoesOnce) {
  ASSERT_NO_FATAL_FAILURE(StartHandlers());                  // handlers and the event thread
  DeviceSim screen(DeviceKind::LcdScreen, ip(4));  // acknowledges ZVINFO
  ASSERT_TRUE(screen.ok());
  ASSERT_EQ(zv_action_Send_Lcd_ZVINFO(21, 1, 1, "Row:1\r\n", ip(4).c_str()), 1);
  // The clock stands still, so the entry can use only one try; it leaves the queue through the
  // acknowledgement and not by running out.
  ASSERT_TRUE(wait_until([] { return ResendCount() == 0; }));
  clock_.advance(5000ms);
  // Five seconds later an entry still queued would be due, and the count below would show a second
  // send.
  EventThreadPass();
  EXPECT_EQ(screen.count("ZVINFO"), 1u);
  EXPECT_EQ(screen.replies_sent(), 1u);
}

TEST_F(ResendOnFakeClock, AcknowledgementFromAnotherIpChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartHandlers());
  DeviceSim intruder(DeviceKind::Plain, ip(5));
  DeviceSim device(DeviceKind::Plain, ip(4));
  ASSERT_TRUE(intruder.ok() && device.ok());
  struct Ack {
    const char* action;
    Fields fields;
    LineForm form;
  };
  // The actions name the entry by different keys: Sequence for screen texts, MsgId for audio, Id
  // for PD_SendPatientOK.
  const std::vector<Ack> acks = {
      {"ZVINFO_OK", {{"Sequence", "501"}}, LineForm::NoBlank},
      {"ZVINFO_ERASE_OK", {{"Sequence", "501"}}, LineForm::NoBlank},
      {"Audio_spk_OK", {{"MsgId", "501"}}, LineForm::NoBlank},
      {"Audio_led_OK", {{"MsgId", "501"}}, LineForm::NoBlank},
      {"PD_SendPatientOK", {{"CmdValue", "3"}, {"Id", "501"}}, LineForm::Blank},
  };
  for (const Ack& a : acks) {
    SCOPED_TRACE(a.action);
    // Queued anew in each round, since the acknowledgement from the right device removes it. The
    // clock does not move, so the entry cannot run out of tries in between.
    ASSERT_EQ(AddResend(501, ip(4).c_str(), "Action:X\r\n", 5020), 0);
    Deliver(intruder, make_message(a.action, a.fields, a.form));
    // The id fits but the sender does not. An acknowledgement counts only if both match the entry.
    EXPECT_EQ(ResendCount(), 1u);
    Deliver(device, make_message(a.action, a.fields, a.form));
    EXPECT_EQ(ResendCount(), 0u);
  }
}

TEST_F(ResendOnFakeClock, SpeechAcknowledgementWithUnknownIdChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartHandlers());
  DeviceSim box(DeviceKind::VoiceBox, ip(6));
  ASSERT_TRUE(box.ok());
  box.set_rule("Audio_spk", Reply::Drop);
  zv_action_set_sequence(40);
  ASSERT_EQ(zv_action_Send_Audio_spk(ip(6).c_str(), "请A001号到3号窗口取药"), 1);
  ASSERT_TRUE(box.wait_count("Audio_spk", 1));
  // The datagram can arrive before the queue shows the used try. Waiting for 2 here keeps the
  // comparison further down from meeting a 3.
  ASSERT_TRUE(wait_until([] { return TriesOf(41) == 2; }));

  // 4141 starts with the queued id 41, so a match on part of the number would show here.
  Deliver(box, make_message("Audio_spk_OK", {{"MsgId", "4141"}}));
  Deliver(box, make_message("Audio_spk_OK", {{"MsgId", "0"}}));
  Deliver(box, make_message("Audio_spk_OK", {{"Id", "41"}}));  // no MsgId at all
  ASSERT_EQ(ResendCount(), 1u);
  EXPECT_EQ(TriesOf(41), 2);
  Deliver(box, make_message("Audio_spk_OK", {{"MsgId", "41"}}));
  EXPECT_EQ(ResendCount(), 0u);
}

TEST_F(Resend, MessageQueuedBeforeStartGoesOutOnceTheThreadRuns) {
  // Nothing made yet: the wake-up is a no-op and the entry waits.
  ASSERT_EQ(AddResend(7, ip(4).c_str(), "Action:ZVINFO\r\nSequence:7\r\n", 5020), 0);
  DeviceSim screen(DeviceKind::LcdScreen, ip(4));
  ASSERT_TRUE(screen.ok());
  // Nothing is queued after this point, so the starting thread has to find the waiting entry
  // without a new wake-up.
  ASSERT_NO_FATAL_FAILURE(StartHandlers());
  ASSERT_TRUE(screen.wait_for("ZVINFO"));
  ASSERT_TRUE(wait_until([] { return ResendCount() == 0; }));  // acknowledged
}

TEST_F(Resend, RealThreadRepeatsAboutOneSecondApart) {
  std::mutex mu;  // outlives the simulator that calls the listener
  std::vector<std::chrono::steady_clock::time_point> at;
  StartHost();
  DeviceSim screen(DeviceKind::LcdScreen, ip(4));
  ASSERT_TRUE(screen.ok());
  screen.set_rule("ZVINFO", Reply::Drop);
  screen.set_listener([&](const SimMessage& m) {
    if (m.action != "ZVINFO") return;
    std::lock_guard lock(mu);
    at.push_back(std::chrono::steady_clock::now());
  });
  // The handlers start only after the drop rule and the listener are set, so no send goes by
  // unrecorded.
  ASSERT_EQ(zv_action_init(), 0);
  ASSERT_EQ(zv_action_Send_Lcd_ZVINFO(21, 1, 1, "Row:1\r\n", ip(4).c_str()), 1);
  ASSERT_TRUE(screen.wait_count("ZVINFO", 3));
  ASSERT_TRUE(wait_until([] { return ResendCount() == 0; }));
  // The simulator wakes waiters before it calls the listener.
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(mu);
    return at.size() >= 3;
  }));
  std::lock_guard lock(mu);
  // The queue is empty by now, so no fourth send can follow.
  ASSERT_EQ(at.size(), 3u);
  for (size_t i = 1; i < at.size(); ++i) {
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(at[i] - at[i - 1]);
    // The times are taken on arrival and not on sending, so a gap may come out a little under a
    // second; the upper bound leaves room for a busy machine.
    EXPECT_GE(gap.count(), 950);
    EXPECT_LE(gap.count(), 2000);
  }
}

}  // namespace
}  // namespace rx::test
