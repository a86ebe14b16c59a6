// A caller handset's "call next" round trip with 1k, 10k and 100k patients
// held: the handset's command over real UDP, the host's answer, and the
// event thread's pass that applies the call; each call beside a bare UDP
// echo of the same command text (blocking receives on both ends). First for
// a handset the address server lists (no device fan-out), then for a window
// handset a doctor logged in at, which the fan-out sends every changed
// patient with its window's waiting count.
//
//   callnext_bench [calls=500]
//
// Uses 127.84.255.x: the host on .1, the handset on .2, the echo on .3/.4.
// Prints BENCH lines per handset and size (per call: min and median): the
// whole call, and the part the handset waits for (command to answer), both
// against the echo; and the whole call against the echo plus the writes a
// call must make (two rows saved, each synced to disk, as the queue
// database does).
#include <arpa/inet.h>
#include <sqlite3.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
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
#include "support/null_doubles.h"
#include "support/sim/device_sim.h"  // make_message
#include "support/talkmesh_host.h"
#include "talkmesh_win32_lib.h"

using Clock = std::chrono::steady_clock;
using namespace rx::test;

namespace {

std::string addr(int host) { return "127.84.255." + std::to_string(host); }

// A bound UDP socket with a receive time-out of 5 s.
struct UdpPeer {
  int fd = -1;
  sockaddr_in at{};
  explicit UdpPeer(const std::string& ip) : at(udp_address(ip, 5020)) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    timeval t{5, 0};
    if (fd >= 0 && (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) ||
                    bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at))) {
      close(fd);
      fd = -1;
    }
  }
  ~UdpPeer() {
    if (fd >= 0) close(fd);
  }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;
  bool ok() const { return fd >= 0; }
};

// The host of the handset tests: a fresh queue database, two dispensaries,
// the managers, the handset commands and the intercom library. With
// `logged_in` the handset is a window handset (caller type 1) a doctor
// logged in at, and the applied operations go to the device fan-out, which
// sends it each changed patient with the waiting count of its window.
class Host : public QueueTest {
 public:
  explicit Host(bool logged_in) : logged_in_(logged_in) {}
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
    if (logged_in_) {
      if (data_->SaveDoctor("D1", "u1", "D1", "pw") != 1) return false;
      devices_->SetPatientSource(patients_.get());
      patients_->SetFanOut(devices_.get());
    }
    // On .255: never a test's address.
    host_ = std::make_unique<TalkmeshHost>(addr(1), 5020, 1);
    if (host_->start_result() != 0 || (dll_zv_err_code_get() & TM_ERR_BIND)) return false;
    SetTriageCallerLogin(devices_.get());
    SetTriageDeviceRegistry(devices_.get());
    if (zv_action_init() != 0) return false;
    zv_action_uninit();  // the bench runs the event thread's passes
    if (!handset_.ok()) return false;
    // The address server lists the handset: the host takes its commands.
    ListDevice(addr(2), "HS3", 3);
    if (logged_in_) LogInHandset(addr(2), "HS3", "u1", "pw", 1, 1, 3);
    return !::testing::Test::HasFatalFailure();
  }
  void Down() {
    host_.reset();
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
  // A fresh Id per call: a repeated Id is a handset's retry, answered
  // again without being run.
  std::string NextCommand(int id) const {
    return make_message("PD_CallerCMD",
                        {{"GroupNum", "1"},
                         {"CallerType", logged_in_ ? "1" : "2"},
                         {"DeviceNum", "3"},
                         {"Ip", addr(2)},
                         {"CmdValue", "0"},
                         {"Id", std::to_string(id)},
                         {"CallerPatientNum", ""}},
                        LineForm::Blank);
  }
  // One call next: sent, answered, applied. False when no answer came;
  // *answered: the seconds until the answer arrived, *handled: until the
  // handler was done (the last called patient finished and saved).
  // The calls are spaced by the call interval on the injected clock.
  bool CallNext(const std::string& text, double* answered, double* handled) {
    clock_->advance(std::chrono::seconds(10));
    const long long before = TriageCallHandledCount();
    const auto t0 = Clock::now();
    if (sendto(handset_.fd, text.data(), text.size(), 0,
               reinterpret_cast<const sockaddr*>(&host_at_), sizeof host_at_) < 0)
      return false;
    // Blocking receive of the answer, as the echo's client does.
    char buf[4096];
    bool ok = false;
    int acks = 0;  // handled on the host's handler threads as well
    for (;;) {
      const ssize_t n = recv(handset_.fd, buf, sizeof buf - 1, 0);
      if (n < 0) break;  // the receive time-out
      const std::string_view got(buf, static_cast<size_t>(n));
      // A patient the fan-out sent: acknowledged, as the handset does.
      if (got.starts_with("Action: PD_SendPatient\r\n")) {
        const std::string ack =
            "Action: PD_SendPatientOK\r\n" + Line(got, "CmdValue") + Line(got, "Id");
        if (sendto(handset_.fd, ack.data(), ack.size(), 0,
                   reinterpret_cast<const sockaddr*>(&host_at_), sizeof host_at_) > 0)
          ++acks;
        continue;
      }
      if (got.starts_with("Action: PD_CallerCMDOK\r\n")) {
        ok = got.find("ReturnCode: 0\r\n") != std::string_view::npos;
        *answered = seconds_since(t0);
        break;
      }
    }
    // The answer leaves before the handler has queued the call; spin (a
    // sleep's granularity would be the figure) until the handler is done.
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (TriageCallHandledCount() < before + 1 + acks && Clock::now() < limit)
      std::this_thread::yield();
    *handled = seconds_since(t0);
    EventThreadPass();
    return ok;
  }

  // The "Key: value" line of a message with its CR LF, "" when it has none.
  static std::string Line(std::string_view text, const std::string& key) {
    const size_t at = text.find("\r\n" + key + ": ");
    if (at == std::string_view::npos) return "";
    const size_t from = at + 2, end = text.find("\r\n", from);
    return std::string(text.substr(from, end == std::string_view::npos ? end : end - from)) +
           "\r\n";
  }

  const bool logged_in_;
  NoFanOut fan_;
  NoView view_;
  UdpPeer handset_{addr(2)};
  sockaddr_in host_at_ = udp_address(addr(1), 5020);
};

// The floor: the same text to an echo thread that blocks in recvfrom and
// sends it back; the client blocks in recv, as the handset above does.
class Echo {
 public:
  Echo() : server_(addr(3)), client_(addr(4)) {
    if (!server_.ok() || !client_.ok()) return;
    thread_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(server_.fd, buf, sizeof buf, 0,
                                   reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;  // time-out: look at the stop mark again
        if (n == 4 && std::memcmp(buf, "stop", 4) == 0) return;
        sendto(server_.fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    });
    ok_ = true;
  }
  ~Echo() {
    if (!thread_.joinable()) return;
    sendto(client_.fd, "stop", 4, 0, reinterpret_cast<const sockaddr*>(&server_.at),
           sizeof server_.at);
    thread_.join();
  }
  bool ok() const { return ok_; }
  // One round trip; a negative time when nothing came back.
  double RoundTrip(const std::string& text) {
    char buf[4096];
    const auto t0 = Clock::now();
    sendto(client_.fd, text.data(), text.size(), 0,
           reinterpret_cast<const sockaddr*>(&server_.at), sizeof server_.at);
    const ssize_t n = recv(client_.fd, buf, sizeof buf, 0);
    const double s = seconds_since(t0);
    return n == static_cast<ssize_t>(text.size()) ? s : -1;
  }

 private:
  UdpPeer server_, client_;
  bool ok_ = false;
  std::thread thread_;
};

// The writes of a call without the host: one row updated by its key in a
// write-ahead-logged SQLite file synced in full, twice (the patient called
// last finished, then the one called), each its own transaction.
class DurableWrites {
 public:
  DurableWrites() {
    char tmpl[] = "/tmp/callnext-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    if (sqlite3_open((dir_ + "/floor.db").c_str(), &db_) != SQLITE_OK) return;
    sqlite3_exec(db_,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "create table t(id integer primary key, state int);"
                 "with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000)"
                 " insert into t select i, 0 from n;",
                 nullptr, nullptr, nullptr);
    ok_ = sqlite3_prepare_v2(db_, "update t set state = state + 1 where id = ?", -1, &update_,
                             nullptr) == SQLITE_OK;
  }
  ~DurableWrites() {
    sqlite3_finalize(update_);
    sqlite3_close(db_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ok() const { return ok_; }
  double Write(int call) {
    const auto t0 = Clock::now();
    for (int row : {call % 1000 + 1, (call + 500) % 1000 + 1}) {
      sqlite3_bind_int(update_, 1, row);
      sqlite3_step(update_);
      sqlite3_reset(update_);
    }
    return seconds_since(t0);
  }

 private:
  std::string dir_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  bool ok_ = false;
};

// One size of one handset: calls each beside an echo, then the BENCH lines.
// False when the host or the echo could not be set up.
bool Measure(bool logged_in, int held, int calls, int* next_id) {
  constexpr int kWarmUp = 5;
  Host host(logged_in);
  if (!host.Up()) {
    std::fprintf(stderr, "host not set up on %s\n", addr(1).c_str());
    return false;
  }
  const auto t0 = Clock::now();
  host.Hold(held);
  std::printf("%d patients held in %.2f s\n", held, seconds_since(t0));
  Echo echo;
  if (!echo.ok()) {
    std::fprintf(stderr, "echo sockets not bound on %s\n", addr(3).c_str());
    return false;
  }
  DurableWrites writes;
  if (!writes.ok()) {
    std::fprintf(stderr, "no floor database\n");
    return false;
  }
  // Each call beside one echo of its text, so both see the same load of
  // the machine; a few of each first to warm the caches.
  std::vector<double> project, answer, handler, floor, floor_writes;
  int unanswered = 0, lost = 0;
  for (int i = -kWarmUp; i < calls; ++i) {
    const std::string text = host.NextCommand(++*next_id);
    const auto c0 = Clock::now();
    double answered = 0, handled = 0;
    const bool ok = host.CallNext(text, &answered, &handled);
    const double took = seconds_since(c0);
    const double echoed = echo.RoundTrip(text);
    const double written = writes.Write(i + kWarmUp);
    if (i < 0) continue;
    if (!ok) ++unanswered;
    project.push_back(took);
    answer.push_back(answered);
    handler.push_back(handled);
    if (echoed < 0)
      ++lost;
    else {
      floor.push_back(echoed);
      floor_writes.push_back(echoed + written);
    }
  }
  host.Down();
  if (floor.empty()) {
    std::fprintf(stderr, "no echo came back on %s\n", addr(3).c_str());
    return false;
  }
  const char* who = logged_in ? "logged-in handset" : "handset";
  if (lost) std::printf("  (%d echoes lost)\n", lost);
  if (unanswered) std::printf("  (%d calls not answered as accepted)\n", unanswered);
  const double fmin = *std::min_element(floor.begin(), floor.end()), fmed = median(floor);
  const double pmin = *std::min_element(project.begin(), project.end()), pmed = median(project);
  const double amin = *std::min_element(answer.begin(), answer.end()), amed = median(answer);
  std::printf("%s call next with %d held: min %.6f s, median %.6f s; bare UDP echo: min %.6f s, "
              "median %.6f s\n  medians: answered after %.6f s, handler done after %.6f s\n",
              who, held, pmin, pmed, fmin, fmed, amed, median(handler));
  // The whole call (answered, the handler done, the call applied), and the
  // part the handset waits for.
  std::printf("BENCH\t%s call next round trip\t%d\ts\t%.6f\t%.6f\t%.6f\t%.6f\n", who, held,
              pmin, pmed, fmin, fmed);
  std::printf("BENCH\t%s call next answer\t%d\ts\t%.6f\t%.6f\t%.6f\t%.6f\n", who, held, amin,
              amed, fmin, fmed);
  std::printf("BENCH\t%s call next round trip vs echo and two synced saves\t%d\ts\t%.6f\t%.6f\t%.6f\t%.6f\n",
              who, held, pmin, pmed, *std::min_element(floor_writes.begin(), floor_writes.end()),
              median(floor_writes));
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 500;
  if (calls < 1 || calls > 1000) {
    std::fprintf(stderr, "usage: callnext_bench [calls 1..1000]\n");
    return 2;
  }
  int next_id = 0;
  // A handset the address server lists, then one a doctor logged in at.
  for (bool logged_in : {false, true})
    for (int held : {1000, 10000, 100000})
      if (!Measure(logged_in, held, calls, &next_id)) return 1;
  return 0;
}
