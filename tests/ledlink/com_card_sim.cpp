#include "com_card_sim.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "support/wait.h"

namespace ledtest {

ComCardSim::ComCardSim(const std::string& link_path, CardRules rules) : rules_(std::move(rules)) {
  if (!pty_.ok() || !pty_.link_as(link_path) || pipe(stop_) != 0) return;
  ok_ = true;
  thread_ = std::thread([this] { run(); });
}

ComCardSim::~ComCardSim() {
  if (thread_.joinable()) {
    char c = 0;
    (void)!write(stop_[1], &c, 1);
    thread_.join();
  }
  for (int fd : stop_)
    if (fd >= 0) close(fd);
}

void ComCardSim::run() {
  unsigned char buf[4096];
  for (;;) {
    struct pollfd p[2] = {{pty_.master_fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    if (p[0].revents & POLLIN) {
      ssize_t n = read(pty_.master_fd(), buf, sizeof buf);
      if (n > 0) take(buf, static_cast<size_t>(n));
    }
  }
}

void ComCardSim::reply(const Bytes& b) {
  if (!b.empty()) pty_.write(b);
}

// Splits the byte stream into frames: AA 55 starts an attention frame (4
// bytes); after it comes a command frame (7 bytes); after an accepted command
// come data frames (4 bytes of number and length, the data, the BCC).
void ComCardSim::take(const unsigned char* p, size_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  raw_.insert(raw_.end(), p, p + n);
  pending_.insert(pending_.end(), p, p + n);
  for (;;) {
    Bytes& q = pending_;
    if (q.size() < 2) return;
    size_t need;
    enum { kAttention, kCommand, kData } kind;
    if (q[0] == 0xAA && q[1] == 0x55) {
      kind = kAttention;
      need = 4;
    } else if (!in_data_) {
      kind = kCommand;
      need = 7;
    } else {
      if (q.size() < 4) return;
      kind = kData;
      need = 4 + ((size_t(q[2]) << 8) | q[3]) + 1;
    }
    if (q.size() < need) return;
    Bytes f(q.begin(), q.begin() + static_cast<long>(need));
    q.erase(q.begin(), q.begin() + static_cast<long>(need));
    frames_.push_back(f);
    switch (kind) {
      case kAttention:
        in_data_ = false;
        reply(rules_.attention_reply);
        break;
      case kCommand:
        if (f[4] == 0 && f[5] == 0 && f[6] == 0) {
          reply(rules_.param_reply);
        } else {
          in_data_ = true;
          reply(rules_.echo_reply ? *rules_.echo_reply : Bytes(f.begin() + 4, f.end()));
        }
        break;
      case kData: {
        unsigned char bcc = 0;
        for (size_t i = 0; i + 1 < f.size(); ++i) bcc ^= f[i];
        const bool bad = data_frames_++ == rules_.bad_ack_frame ||
                         rules_.ack == CardRules::Ack::Wrong;
        if (rules_.ack == CardRules::Ack::Silent && !bad) break;
        reply({static_cast<unsigned char>(bad ? bcc ^ 0xFF : bcc)});
        break;
      }
    }
  }
}

std::vector<Bytes> ComCardSim::frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

Bytes ComCardSim::raw() const {
  std::lock_guard<std::mutex> lock(mu_);
  return raw_;
}

bool ComCardSim::wait_frames(size_t n) const {
  return rx::test::wait_until([&] { return frames().size() >= n; });
}

bool ComCardSim::wait_raw(size_t n) const {
  return rx::test::wait_until([&] { return raw().size() >= n; });
}

Bytes attention_frame(int addr_hi, int addr_lo) {
  return {0xAA, 0x55, static_cast<unsigned char>(addr_hi), static_cast<unsigned char>(addr_lo)};
}

Bytes command_frame(int addr_hi, int addr_lo, int cmd, int count) {
  return {0x04,
          0x00,
          static_cast<unsigned char>(addr_hi),
          static_cast<unsigned char>(addr_lo),
          static_cast<unsigned char>(cmd),
          static_cast<unsigned char>(count >> 8),
          static_cast<unsigned char>(count & 0xFF)};
}

void ComTest::SetUp() {
  TempHome::SetUp();
  port_dir_ = path("ports/");
  std::error_code ec;
  ASSERT_TRUE(std::filesystem::create_directories(port_dir_, ec)) << ec.message();
  setenv("SERIAL_PORT_DIR", port_dir_.c_str(), 1);
  set_led_clock(&clock_);
}

void ComTest::TearDown() {
  set_led_clock(nullptr);
  unsetenv("SERIAL_PORT_DIR");
  TempHome::TearDown();
}

std::unique_ptr<ComCardSim> ComTest::card(int com, CardRules rules) {
  auto sim = std::make_unique<ComCardSim>(port_path(com), std::move(rules));
  EXPECT_TRUE(sim->ok());
  return sim;
}

double ComClock::now() const {
  if (fixed_now != 0) return fixed_now;
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return led_day_count(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec);
}

void ComClock::sleep_ms(int ms) const {
  if (counting)
    pauses.push_back(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace ledtest
