// A caller handset's "call next" round trip with 1k, 10k and 100k patients
// held: the handset's command over real UDP, the host's answer, and the
// event thread's pass that applies the call; beside a bare UDP echo of the
// same command text.
//
//   callnext_bench [calls=200]
//
// Uses 127.84.255.x: the host on .1, the handset on .2, the echo on .3/.4.
// Prints a BENCH line per size (per call: min and median).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceManage.h"
#include "PatientManage.h"
#include "TriageCall.h"
#include "TriageCallCommands.h"
#include "TriageCallQueue.h"
#include "core/patients/patients/queue_fixture.h"
#include "ss_log.h"
#include "support/bench_util.h"
#include "support/sim/device_sim.h"
#include "support/talkmesh_host.h"
#include "talkmesh_win32_lib.h"

using Clock = std::chrono::steady_clock;
using namespace rx::test;

namespace {

std::string addr(int host) { return "127.84.255." + std::to_string(host); }

class NoFanOut : public IPatientFanOut {
 public:
  void OnSend_PatientInfo(const PatientNotice&, int) override {}
  void Send_PD_PatientUpdate(const char*, int, int, int, const std::string&) override {}
};

class NoView : public CView {
 public:
  LRESULT SendMessage(UINT, WPARAM, LPARAM) override { return 0; }
  void PostMessage(UINT, WPARAM, LPARAM) override {}
};

// The host of the handset tests: a fresh queue database, two dispensaries,
// the managers, the handset commands and the intercom library.
class Host : public QueueTest {
 public:
  void TestBody() override {}
  bool Up() {
    SetUp();
    if (!db_) return false;
    OpenLog();
    add_dispensary("西药房", 1);
    add_dispensary("中药房", 2);
    if (data_->LoadDispensaries() != 1) return false;
    SetTriageCallConfig(HandsetCallConfig());  // no address server
    ServeHandsets(&view_, &fan_);
    // On .255: never a test's address.
    host_ = std::make_unique<TalkmeshHost>(addr(1), 5020, 1);
    if (host_->start_result() != 0 || (dll_zv_err_code_get() & TM_ERR_BIND)) return false;
    SetTriageCallerLogin(devices_.get());
    SetTriageDeviceRegistry(devices_.get());
    if (zv_action_init() != 0) return false;
    zv_action_uninit();  // the bench runs the event thread's passes
    handset_ = std::make_unique<DeviceSim>(DeviceKind::CallerHandset, addr(2));
    if (!handset_->ok()) return false;
    // The address server lists the handset: the host takes its commands.
    ListDevice(handset_->ip(), "HS3", 3);
    return !::testing::Test::HasFatalFailure();
  }
  void Down() {
    host_.reset();
    handset_.reset();
    TearDown();
  }
  // n patients waiting for 西药房, stored and held.
  void Hold(int n) {
    exec("begin");
    for (int i = 0; i < n; ++i) {
      char sn[32], when[20];
      std::snprintf(sn, sizeof sn, "P%07d", i);
      const unsigned u = static_cast<unsigned>(i);
      std::snprintf(when, sizeof when, "2026-03-03 %02u:%02u:%02u", u / 3600 % 9, u / 60 % 60,
                    u % 60);
      Row r;
      r.sn = sn;
      r.register_time = when;
      add_row(r);
      auto p = std::make_shared<CPatient>();
      p->SetSn(sn);
      p->SetDispensary("西药房");
      p->SetCode("C1");
      p->SetName("张三");
      p->PutText(PatientText::kRegisterTime, when);
      p->state = PATIENT_WAITING;
      p->SetWindow(0);
      patients_->InsertPatient(p);
    }
    exec("commit");
  }
  std::string NextCommand() const {
    return make_message("PD_CallerCMD",
                        {{"GroupNum", "1"},
                         {"CallerType", "2"},
                         {"DeviceNum", "3"},
                         {"Ip", handset_->ip()},
                         {"CmdValue", "0"},
                         {"Id", "41"},
                         {"CallerPatientNum", ""}},
                        LineForm::Blank);
  }
  // One call next: sent, answered, applied. False when no answer came.
  // The calls are spaced by the call interval on the injected clock.
  bool CallNext(const std::string& text) {
    clock_->advance(std::chrono::seconds(10));
    handset_->clear();
    const long long before = TriageCallHandledCount();
    if (!handset_->send(text, addr(1), 5020)) return false;
    auto ok = handset_->wait_for("PD_CallerCMDOK");
    // The answer leaves before the handler has queued the call; spin (a
    // sleep's granularity would be the figure) until the handler is done.
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (TriageCallHandledCount() < before + 1 && Clock::now() < limit) std::this_thread::yield();
    EventThreadPass();
    return ok && ok->int_value("ReturnCode") == 0;
  }

  NoFanOut fan_;
  NoView view_;
  std::unique_ptr<DeviceSim> handset_;
};

// The floor: the same text to an echo thread and back, per call.
std::vector<double> bare_echo(const std::string& text, int calls) {
  const int echo = socket(AF_INET, SOCK_DGRAM, 0);
  const int me = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in echo_at = udp_address(addr(3), 5020), me_at = udp_address(addr(4), 5020);
  std::vector<double> times;
  if (echo < 0 || me < 0 || bind(echo, reinterpret_cast<sockaddr*>(&echo_at), sizeof echo_at) ||
      bind(me, reinterpret_cast<sockaddr*>(&me_at), sizeof me_at)) {
    if (echo >= 0) close(echo);
    if (me >= 0) close(me);
    return times;
  }
  std::thread t([&] {
    char buf[4096];
    for (int i = 0; i < calls; ++i) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(echo, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) break;
      sendto(echo, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  });
  char buf[4096];
  for (int i = 0; i < calls; ++i) {
    const auto t0 = Clock::now();
    sendto(me, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&echo_at), sizeof echo_at);
    recv(me, buf, sizeof buf, 0);
    times.push_back(seconds_since(t0));
  }
  t.join();
  close(echo);
  close(me);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
  if (calls < 1 || calls > 1000) {
    std::fprintf(stderr, "usage: callnext_bench [calls 1..1000]\n");
    return 2;
  }
  for (int held : {1000, 10000, 100000}) {
    Host host;
    if (!host.Up()) {
      std::fprintf(stderr, "host not set up on %s\n", addr(1).c_str());
      return 1;
    }
    const auto t0 = Clock::now();
    host.Hold(held);
    std::printf("%d patients held in %.2f s\n", held, seconds_since(t0));
    const std::string text = host.NextCommand();
    std::vector<double> project;
    int unanswered = 0;
    for (int i = 0; i < calls; ++i) {
      const auto c0 = Clock::now();
      if (!host.CallNext(text)) ++unanswered;
      project.push_back(seconds_since(c0));
    }
    const std::vector<double> floor = bare_echo(text, calls);
    host.Down();
    if (floor.empty()) {
      std::fprintf(stderr, "echo sockets not bound on %s\n", addr(3).c_str());
      return 1;
    }
    if (unanswered) std::printf("  (%d calls not answered as accepted)\n", unanswered);
    std::printf("call next with %d held: min %.6f s, median %.6f s; bare UDP echo: min %.6f s, "
                "median %.6f s\n",
                held, *std::min_element(project.begin(), project.end()), median(project),
                *std::min_element(floor.begin(), floor.end()), median(floor));
    std::printf("BENCH\thandset call next round trip\t%d\ts\t%.6f\t%.6f\t%.6f\t%.6f\n", held,
                *std::min_element(project.begin(), project.end()), median(project),
                *std::min_element(floor.begin(), floor.end()), median(floor));
    std::fflush(stdout);
  }
  return 0;
}
