#include "card_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "support/test_net.h"

namespace ledtest {

namespace {

constexpr unsigned char kMarker[] = {'s', 'e', 't', 't', 'l', 'e'};

double local_now_days() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return led_day_count(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec);
}

}  // namespace

TestClock::TestClock() : base_(local_now_days()), origin_(std::chrono::steady_clock::now()) {
  set_led_clock(this);
}

TestClock::~TestClock() { set_led_clock(nullptr); }

double TestClock::now() const {
  const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - origin_)
                        .count();
  return base_ + static_cast<double>(real + jumped_ms_.load()) / 86400000.0;
}

long long TestClock::steady_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now() - origin_)
             .count() +
         jumped_ms_.load();
}

void TestClock::sleep_ms(int ms) const {
  if (skip_.exchange(false)) jumped_ms_ += 1001;
  if (ms <= 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  jumped_ms_ += ms;
  std::lock_guard<std::mutex> lock(mu_);
  pauses_.push_back(ms);
}

void TestClock::set_local(int year, int month, int day, int hour, int minute, int second) {
  base_ = led_day_count(year, month, day, hour, minute, second);
  origin_ = std::chrono::steady_clock::now();
  jumped_ms_ = 0;
}

std::vector<int> TestClock::pauses() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pauses_;
}

namespace {

// A UDP socket bound to ip:port; -1 (errno set) when it cannot be had.
int bound_udp(const std::string& ip, int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace

CardSim::CardSim(std::string ip, TestClock* clock, std::vector<int> ports)
    : ip_(std::move(ip)), clock_(clock), ports_(std::move(ports)) {
  rule_ = answer(ack());
  ok_ = true;
  for (int port : ports_) {
    const int fd = bound_udp(ip_, port);
    if (fd < 0) {
      std::perror("card simulator bind");
      ok_ = false;
      continue;
    }
    fds_.push_back(fd);
  }
  thread_ = std::thread([this] { run(); });
}

CardSim::~CardSim() {
  stop_ = true;
  thread_.join();
  for (int fd : fds_) close(fd);
  for (auto& st : strangers_) close(st.first);
}

bool CardSim::add_stranger(const std::string& ip, int port, Bytes reply) {
  const int fd = bound_udp(ip, port);
  if (fd < 0) return false;
  std::lock_guard<std::mutex> lock(mu_);
  strangers_.emplace_back(fd, std::move(reply));
  return true;
}

void CardSim::set_rule(Rule rule) {
  std::lock_guard<std::mutex> lock(mu_);
  rule_ = std::move(rule);
}

std::vector<Datagram> CardSim::received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return got_;
}

void CardSim::settle() {
  // Datagrams reach a loopback socket in the order they were sent, so once a
  // marker sent now has arrived on every port, everything before it has too.
  int want;
  {
    std::lock_guard<std::mutex> lock(mu_);
    want = markers_ + static_cast<int>(fds_.size());
  }
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  for (int port : ports_) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, ip_.c_str(), &addr.sin_addr);
    sendto(s, kMarker, sizeof kMarker, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  close(s);
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, std::chrono::seconds(10), [&] { return markers_ >= want; });
}

void CardSim::run() {
  std::vector<pollfd> pfds;
  for (int fd : fds_) pfds.push_back({fd, POLLIN, 0});
  while (!stop_) {
    if (poll(pfds.data(), pfds.size(), 20) <= 0) continue;
    for (std::size_t i = 0; i < pfds.size(); ++i) {
      if (!(pfds[i].revents & POLLIN)) continue;
      unsigned char buf[70000];
      sockaddr_in from{};
      socklen_t from_len = sizeof from;
      const ssize_t n =
          recvfrom(pfds[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
      if (n < 0) continue;
      Datagram d{ports_[i], Bytes(buf, buf + n)};
      std::optional<Bytes> reply;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (d.bytes == Bytes(kMarker, kMarker + sizeof kMarker)) {
          ++markers_;
          cv_.notify_all();
          continue;
        }
        const int index = static_cast<int>(got_.size());
        got_.push_back(d);
        reply = rule_(index, d);
        // The stranger's answer goes first, so that it is waiting when the
        // card's own answer, or the end of a silent wait, comes.
        for (const auto& st : strangers_)
          sendto(st.first, st.second.data(), st.second.size(), 0,
                 reinterpret_cast<sockaddr*>(&from), from_len);
      }
      if (reply) {
        sendto(pfds[i].fd, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from),
               from_len);
      } else if (clock_) {
        clock_->skip_wait();
      }
    }
  }
}

std::string card_ip(int host) { return rx::test::test_ip(65, host); }

int local_port(int k) {
  const std::string ip = card_ip();
  const std::size_t a = ip.find('.', 4);
  const int third = std::stoi(ip.substr(a + 1, ip.find('.', a + 1) - a - 1));
  return 20000 + third * 16 + (k & 15);
}

}  // namespace ledtest
