// Messages per second to simulated screens on loopback: screen texts put
// through the resend queue until every one is acknowledged, beside a bare
// send loop of the same texts.
//
//   devmsg_bench [screens=200] [rounds=25]
//
// Uses 127.63.255.x: the host on .1, the screens from .10 up.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TriageCall.h"
#include "TriageCallQueue.h"
#include "support/sim/device_sim.h"
#include "support/talkmesh_host.h"
#include "talkmesh_win32_lib.h"

using Clock = std::chrono::steady_clock;
using rx::test::DeviceKind;
using rx::test::DeviceSim;
using rx::test::Reply;

namespace {

std::string addr(int host) { return "127.63.255." + std::to_string(host); }

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Counts arrivals, not distinct messages: a text that was resent counts again, so the sum can
// exceed the number of messages.
size_t received(const std::vector<std::unique_ptr<DeviceSim>>& screens) {
  size_t n = 0;
  for (const auto& s : screens) n += s->count("ZVINFO");
  return n;
}

// Polls every millisecond. The condition is tested before the clock, so one that already holds
// gives true even with a zero limit.
template <class Cond>
bool wait_for(Cond cond, std::chrono::seconds limit) {
  auto end = Clock::now() + limit;
  while (!cond()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

const char kLines[] = "TicketNum:A001\r\nName:张三\r\nWindow:3\r\nState:1\r\n";

}  // namespace

int main(int argc, char** argv) {
  int screens_n = argc > 1 ? std::atoi(argv[1]) : 200;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 25;
  // 240 screens end at address .249. The cap of 9000 messages stays below the 9999 sequence
  // numbers, so none repeats within a run. Text that is not a number reads as 0 and ends here too.
  if (screens_n < 1 || screens_n > 240 || rounds < 1 || screens_n * rounds > 9000) {
    std::fprintf(stderr, "usage: devmsg_bench [screens 1..240] [rounds], at most 9000 messages\n");
    return 2;
  }
  const size_t total = static_cast<size_t>(screens_n) * static_cast<size_t>(rounds);

  rx::test::TalkmeshHost host(addr(1));
  if (host.start_result() != 0 || (dll_zv_err_code_get() & TM_ERR_BIND)) {
    std::fprintf(stderr, "intercom library not started on %s\n", addr(1).c_str());
    return 1;
  }
  std::vector<std::unique_ptr<DeviceSim>> screens;
  for (int i = 0; i < screens_n; ++i) {
    screens.push_back(std::make_unique<DeviceSim>(DeviceKind::LcdScreen, addr(10 + i)));
    if (!screens.back()->ok()) {
      std::fprintf(stderr, "screen %s not bound\n", screens.back()->ip().c_str());
      return 1;
    }
  }
  std::printf("%d screens, %d rounds: %zu messages\n", screens_n, rounds, total);

  // Bare loop: each text built the same way and sent once, nobody answers.
  for (auto& s : screens) s->set_rule("ZVINFO", Reply::Drop);
  // Built before the clock starts, so the bare figure holds only the cost of sending.
  std::vector<std::string> texts;
  for (size_t i = 0; i < total; ++i) {
    CTriageMsg m("ZVINFO", 2048);
    m.Add("Template", 21).Add("ID", 3).Add("DataType", 1).Add("Keep", 1).AddLines(kLines);
    // Sequence numbers start at 1, not 0: i = 0 gives 1 and i = 9998 gives 9999, after which they
    // would start again at 1.
    m.Add("Sequence", static_cast<int>(i % 9999) + 1);
    texts.push_back(m.text());
  }
  auto t0 = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (int i = 0; i < screens_n; ++i) {
      // Texts lie round by round: with 200 screens, round 2 and screen 5 take text 405.
      const std::string& t = texts[static_cast<size_t>(r * screens_n + i)];
      dll_zv_netio_msg_sendto3(t.c_str(), static_cast<int>(t.size()), screens[i]->ip().c_str(),
                               ZV_DEVICE_PORT);
    }
  double send_ms = ms_since(t0);
  // A single lost datagram makes this wait run its full ten seconds, and the received time below
  // then includes that wait.
  bool all = wait_for([&] { return received(screens) >= total; }, std::chrono::seconds(10));
  double deliver_ms = ms_since(t0);
  std::printf("bare send loop:  sent in %8.1f ms = %9.0f msg/s; %zu of %zu received in %8.1f ms\n",
              send_ms, total * 1000.0 / send_ms, received(screens), total, deliver_ms);
  if (!all) std::printf("  (some datagrams were lost: nothing resends them)\n");

  // Through the resend queue and the event thread, acknowledged by each screen.
  for (auto& s : screens) {
    // Drops the counts of the bare loop, which would otherwise be added to the sends read below.
    s->clear();
    s->set_rule("ZVINFO", Reply::Ack);
  }
  if (zv_action_init() != 0) {
    std::fprintf(stderr, "event thread not started\n");
    return 1;
  }
  zv_action_set_sequence(1);
  t0 = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (int i = 0; i < screens_n; ++i)
      zv_action_Send_Lcd_ZVINFO(21, 3, 1, kLines, screens[i]->ip().c_str());
  double queue_ms = ms_since(t0);
  bool acked = wait_for([] { return ResendCount() == 0; }, std::chrono::seconds(30));
  double acked_ms = ms_since(t0);
  // More sends than messages means that the queue resent some of them.
  size_t sends = received(screens);
  size_t acks = 0;
  for (const auto& s : screens) acks += s->replies_sent();
  std::printf(
      "resend queue:    queued in %8.1f ms = %9.0f msg/s; queue empty after %8.1f ms = "
      "%9.0f msg/s (%zu sends, %zu acknowledgements for %zu messages)\n",
      queue_ms, total * 1000.0 / queue_ms, acked_ms, total * 1000.0 / acked_ms, sends, acks, total);
  if (!acked) std::printf("  (%zu messages still unacknowledged)\n", ResendCount());

  // The event thread and the library are stopped before the queues they work on are freed.
  zv_action_uninit();
  zv_talkmesh_stop();
  zv_action_free_call_queues();
  zv_action_free_send_queue();
  // Datagrams lost in the bare loop are only reported; the exit code depends on the resend queue
  // alone.
  return acked ? 0 : 1;
}
