// A simulated LED card: UDP sockets on a loopback address at the card's
// ports. It records every datagram and answers each by a rule: the 19-byte
// acknowledgement by default, silence, or any bytes. A test clock lets the
// library's one-second reply wait pass at once when the card stays silent.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LedClock.h"

namespace ledtest {

using Bytes = std::vector<unsigned char>;

// The library clock for card tests: real time, plus the jumps the test asks
// for. Pauses longer than the 1 ms poll are recorded and skipped. Installs
// itself for its lifetime.
class TestClock final : public LedClock {
 public:
  TestClock();
  ~TestClock() override;
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  double now() const override;
  void sleep_ms(int ms) const override;
  long long steady_ms() const override;

  // Local time the clock starts from (default: the real local time).
  void set_local(int year, int month, int day, int hour, int minute, int second);
  // The reply wait in progress (or the next one) ends as timed out.
  void skip_wait() { skip_.store(true); }
  // Pauses longer than 1 ms, in order.
  std::vector<int> pauses() const;

 private:
  double base_;
  std::chrono::steady_clock::time_point origin_;
  mutable std::atomic<long long> jumped_ms_{0};
  mutable std::atomic<bool> skip_{false};
  mutable std::mutex mu_;
  mutable std::vector<int> pauses_;
};

struct Datagram {
  int port = 0;  // the card port it came to
  Bytes bytes;
};

class CardSim {
 public:
  // What the card answers to datagram `index` (0-based, over all ports);
  // nullopt for silence.
  using Rule = std::function<std::optional<Bytes>(int index, const Datagram&)>;

  // Binds ip at the card ports (11024, 11025, 11026 unless given). With a
  // clock, silence lets the library's reply wait pass at once.
  explicit CardSim(std::string ip, TestClock* clock = nullptr,
                   std::vector<int> ports = {11024, 11025, 11026});
  ~CardSim();
  CardSim(const CardSim&) = delete;
  CardSim& operator=(const CardSim&) = delete;

  bool ok() const { return ok_; }
  const std::string& ip() const { return ip_; }
  void set_rule(Rule rule);
  // A stranger at ip:port that answers every datagram the card gets with
  // `reply`, just before the card's own answer (or silence). False when the
  // stranger's address cannot be bound.
  bool add_stranger(const std::string& ip, int port, Bytes reply);
  std::vector<Datagram> received() const;
  // Waits until every datagram sent to the card so far has been recorded.
  void settle();

  static Bytes ack() { return Bytes(19, 0x00); }
  static Rule silent() {
    return [](int, const Datagram&) { return std::optional<Bytes>(); };
  }
  // Answers every datagram with the same bytes.
  static Rule answer(Bytes b) {
    return [b](int, const Datagram&) { return std::optional<Bytes>(b); };
  }

 private:
  void run();

  std::string ip_;
  TestClock* clock_;
  std::vector<int> ports_;
  std::vector<int> fds_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  Rule rule_;
  std::vector<std::pair<int, Bytes>> strangers_;  // socket, its reply
  std::vector<Datagram> got_;
  int markers_ = 0;
  std::thread thread_;
};

// The card address of this test: 127.65.<test index + 1>.<host>.
std::string card_ip(int host = 1);
// A local port of this test (k = 0..15), not shared with any other test.
int local_port(int k = 0);

}  // namespace ledtest
