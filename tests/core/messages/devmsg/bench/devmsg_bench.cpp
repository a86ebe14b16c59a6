// Screen texts per second to simulated screens on loopback: the texts put
// through the resend queue until every one is acknowledged, beside a floor
// of bare sendto calls of the same texts, each taken by a blocking receive.
//
//   devmsg_bench [screens=200] [rounds=25] [repeats=5]
//
// Uses 127.63.255.x: the host on .1, the floor's receiver on .2, the screens
// from .10 up. Prints a BENCH line per size (min and median of the repeats).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TriageCall.h"
#include "TriageCallQueue.h"
#include "support/bench_util.h"
#include "support/sim/device_sim.h"
#include "support/talkmesh_host.h"
#include "talkmesh_win32_lib.h"

using Clock = std::chrono::steady_clock;
using rx::test::median;
using rx::test::seconds_since;
using rx::test::udp_address;
using rx::test::DeviceKind;
using rx::test::DeviceSim;
using rx::test::Reply;

namespace {

std::string addr(int host) { return "127.63.255." + std::to_string(host); }

// The floor: every text sent with sendto and taken by a blocking receive
// before the next goes. -1 when a socket could not be set up.
double bare_loop(const std::vector<std::string>& texts) {
  const int tx = socket(AF_INET, SOCK_DGRAM, 0);
  const int rx = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = udp_address(addr(2), 5100);
  sockaddr_in from = udp_address(addr(1), 0);
  double t = -1;
  if (tx >= 0 && rx >= 0 && bind(rx, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      bind(tx, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0) {
    char buf[4096];
    const auto t0 = Clock::now();
    for (const std::string& m : texts) {
      sendto(tx, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      recv(rx, buf, sizeof buf, 0);
    }
    t = seconds_since(t0);
  }
  if (tx >= 0) close(tx);
  if (rx >= 0) close(rx);
  return t;
}

const char kLines[] = "TicketNum:A001\r\nName:张三\r\nWindow:3\r\nState:1\r\n";

}  // namespace

int main(int argc, char** argv) {
  int screens_n = argc > 1 ? std::atoi(argv[1]) : 200;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 25;
  int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
  if (screens_n < 1 || screens_n > 240 || rounds < 1 || screens_n * rounds > 9000 || repeats < 1) {
    std::fprintf(stderr,
                 "usage: devmsg_bench [screens 1..240] [rounds] [repeats], at most 9000 messages\n");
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

  std::vector<std::string> texts;
  for (size_t i = 0; i < total; ++i) {
    CTriageMsg m("ZVINFO", 2048);
    m.Add("Template", 21).Add("ID", 3).Add("DataType", 1).Add("Keep", 1).AddLines(kLines);
    m.Add("Sequence", static_cast<int>(i % 9999) + 1);
    texts.push_back(m.text());
  }
  for (auto& s : screens) s->set_rule("ZVINFO", Reply::Ack);
  if (zv_action_init() != 0) {
    std::fprintf(stderr, "event thread not started\n");
    return 1;
  }
  std::vector<double> project, floor;
  bool all_acked = true;
  for (int rep = 0; rep < repeats; ++rep) {
    const double f = bare_loop(texts);
    if (f < 0) {
      std::fprintf(stderr, "floor sockets not bound on %s\n", addr(2).c_str());
      return 1;
    }
    floor.push_back(f);

    for (auto& s : screens) s->clear();
    zv_action_set_sequence(1);
    const auto t0 = Clock::now();
    for (int r = 0; r < rounds; ++r)
      for (int i = 0; i < screens_n; ++i)
        zv_action_Send_Lcd_ZVINFO(21, 3, 1, kLines, screens[i]->ip().c_str());
    // Spins rather than sleeps: a sleep's granularity would be the figure.
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (ResendCount() != 0 && Clock::now() < limit) std::this_thread::yield();
    project.push_back(seconds_since(t0));
    if (ResendCount() != 0) {
      all_acked = false;
      std::printf("  (%zu messages still unacknowledged)\n", ResendCount());
    }
  }
  std::printf("resend queue until acknowledged: min %.4f s, median %.4f s; bare sendto + recv: "
              "min %.4f s, median %.4f s\n",
              *std::min_element(project.begin(), project.end()), median(project),
              *std::min_element(floor.begin(), floor.end()), median(floor));
  std::printf("BENCH\tscreen texts acknowledged\t%zu\ts\t%.6f\t%.6f\t%.6f\t%.6f\n", total,
              *std::min_element(project.begin(), project.end()), median(project),
              *std::min_element(floor.begin(), floor.end()), median(floor));
  if (!all_acked) std::printf("  (not every text was acknowledged)\n");

  zv_action_uninit();
  zv_talkmesh_stop();
  zv_action_free_call_queues();
  zv_action_free_send_queue();
  return 0;
}
