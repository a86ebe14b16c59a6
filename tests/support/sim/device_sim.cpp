/*
 * Runs one thread per simulator that polls its UDP sockets, records each datagram and answers it
 * at once, later or not at all. The thread goes from loop() to on_datagram() to send_reply();
 * delayed answers wait in `pending_` and set the poll time-out. Test threads share the message
 * log, rules and replies with it under `mu_`, and the wait methods sleep on `cv_` until a recorded
 * message fits. The lock is not recursive, so it is released before callbacks other than the wait
 * conditions run and before anything is sent. Ports and sockets stay fixed while the thread runs
 * and are read without it.
 */
#include "support/sim/device_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace rx::test {
namespace {

// The line of `text` at `pos` without its LF or CRLF; `pos` moves past it.
std::string_view take_line(std::string_view text, size_t& pos) {
  // In "A:1\r\nB" the first call finds the LF at 4, returns "A:1" and sets `pos` to 5. The second
  // finds none, returns "B" and sets `pos` to 7, past the size of 6, which ends the caller's loop.
  const size_t end = std::min(text.find('\n', pos), text.size());
  std::string_view line = text.substr(pos, end - pos);
  pos = end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The device's own reading of a message, kept apart from the host library's.
std::optional<std::string> find_value(std::string_view text, std::string_view key,
                                      bool first_only = false) {
  size_t pos = 0;
  while (pos < text.size()) {
    const std::string_view line = take_line(text, pos);
    // Only the first colon splits the line, so "K:a:b" has the value "a:b". Keys must match
    // exactly, including case.
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && line.substr(0, colon) == key) {
      std::string_view v = line.substr(colon + 1);
      if (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      return std::string(v);
    }
    if (first_only) break;
  }
  return std::nullopt;
}

// Takes dotted IPv4 only; a host name or an empty string gives false.
bool to_addr(const std::string& ip, int port, sockaddr_in* a) {
  std::memset(a, 0, sizeof *a);
  a->sin_family = AF_INET;
  a->sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, ip.c_str(), &a->sin_addr) == 1;
}

}  // namespace

std::optional<std::string> SimMessage::value(std::string_view key) const {
  return find_value(text, key);
}

std::optional<int> SimMessage::int_value(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::nullopt;
  int out = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  // The whole value must be the number: "12" gives 12, while "12x", "" and " 12" give nullopt.
  if (ec != std::errc() || p != v->data() + v->size()) return std::nullopt;
  return out;
}

std::string make_message(std::string_view action, const Fields& fields, LineForm form) {
  const char* sep = form == LineForm::Blank ? ": " : ":";
  std::string out = "Action";
  out += sep;
  out += action;
  out += "\r\n";
  // Values go in as they are, so a line break inside one would start a new line for the reader.
  // With Blank, action "X" and field A=1 give "Action: X\r\nA: 1\r\n".
  for (const auto& [k, v] : fields) out += k + sep + v + "\r\n";
  return out;
}

DeviceSim::DeviceSim(DeviceKind kind, std::string ip, std::vector<int> ports)
    : kind_(kind), ip_(std::move(ip)), ports_(std::move(ports)) {
  if (ports_.empty()) {
    ports_.push_back(kDevicePort);
    if (kind_ == DeviceKind::AddressServer) ports_.push_back(kAddressListPort);
  }
  ok_ = true;
  for (int port : ports_) {
    sockaddr_in a;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || !to_addr(ip_, port, &a) ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (fd >= 0) close(fd);
      ok_ = false;
      fd = -1;
    }
    // A failed port still takes a slot, as -1, so that `fds_[i]` belongs to `ports_[i]`; send()
    // and loop() look up one by the index of the other.
    fds_.push_back(fd);
  }
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) ok_ = false;
  // Started last, as the loop reads the sockets and the wake descriptor without a lock. It runs
  // even when ok() is false, so the destructor can join it in either case.
  thread_ = std::thread([this] { loop(); });
}

// The order matters: the flag is set, the wake ends a poll that may have no time-out, and the
// descriptors are closed only when the thread no longer uses them.
DeviceSim::~DeviceSim() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake();
  thread_.join();
  for (int fd : fds_)
    if (fd >= 0) close(fd);
  if (wake_fd_ >= 0) close(wake_fd_);
}

// The eventfd keeps its count until it is read, so a wake that falls between the loop's check of
// `stop_` and its poll is not lost.
void DeviceSim::wake() {
  if (wake_fd_ < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void DeviceSim::loop() {
  // Larger than the biggest UDP payload over IPv4, so no datagram is cut.
  std::vector<char> buf(65536);
  for (;;) {
    int timeout = -1;
    std::vector<Pending> due;
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
      auto now = std::chrono::steady_clock::now();
      // Answers still to wait for move to the front and the due ones to the back. Both keep their
      // order, so answers due in the same pass go out in the order they were queued.
      auto it = std::stable_partition(pending_.begin(), pending_.end(),
                                      [&](const Pending& p) { return p.due > now; });
      due.assign(std::make_move_iterator(it), std::make_move_iterator(pending_.end()));
      pending_.erase(it, pending_.end());
      for (const Pending& p : pending_) {
        // The cast rounds down, so one is added: with 2.4 ms left poll waits 3 ms. Waiting 2 would
        // wake too early and spin until the answer is due.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count() + 1;
        if (timeout < 0 || ms < timeout) timeout = static_cast<int>(ms);
      }
    }
    // Outside the lock, because send_reply() takes `mu_` itself.
    for (const Pending& p : due) send_reply(p.fd, p.text, p.to_ip, p.to_port);
    // Sending took time, so `stop_` and the time-out are worked out afresh before any poll.
    if (!due.empty()) continue;

    std::vector<pollfd> p;
    if (wake_fd_ >= 0) p.push_back({wake_fd_, POLLIN, 0});
    for (int fd : fds_)
      if (fd >= 0) p.push_back({fd, POLLIN, 0});
    // After EINTR the entries still have no events set, so the pass below does nothing and the
    // loop starts again.
    if (poll(p.data(), p.size(), timeout) < 0 && errno != EINTR) return;
    for (const pollfd& e : p) {
      if (!(e.revents & POLLIN)) continue;
      if (e.fd == wake_fd_) {
        uint64_t n;
        // Reading sets the count back to 0; otherwise each later poll would return at once.
        [[maybe_unused]] ssize_t r = read(wake_fd_, &n, sizeof n);
        continue;
      }
      int local_port = ports_[std::find(fds_.begin(), fds_.end(), e.fd) - fds_.begin()];
      for (;;) {
        sockaddr_in from;
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(e.fd, buf.data(), buf.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &len);
        // Ends the drain once the socket is empty. An empty datagram gives 0, not an error, and is
        // recorded like the others.
        if (n < 0) break;
        char ip[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        on_datagram(e.fd, local_port, std::string(buf.data(), static_cast<size_t>(n)), ip,
                    ntohs(from.sin_port));
      }
    }
  }
}

// Runs on the simulator's thread, so a slow listener or reply function holds up all ports and the
// delayed answers.
void DeviceSim::on_datagram(int fd, int local_port, std::string text, std::string from_ip,
                            int from_port) {
  SimMessage m;
  m.action = find_value(text, "Action", true).value_or("");
  m.text = std::move(text);
  m.from_ip = std::move(from_ip);
  m.from_port = from_port;
  m.local_port = local_port;

  std::function<void(const SimMessage&)> listener;
  std::function<std::string(const SimMessage&)> custom;
  std::string reply;
  Rule rule;
  {
    std::lock_guard lock(mu_);
    // `taken_` grows with `received_` under the same lock; the wait methods use one index for
    // both.
    received_.push_back(m);
    taken_.push_back(false);
    // The callbacks are copied here and called after the lock is released, so they may use methods
    // that lock, such as received() or set_rule().
    listener = listener_;
    auto c = replies_.find(m.action);
    if (c != replies_.end())
      custom = c->second;
    else
      reply = default_reply(m);
    auto r = rules_.find(m.action);
    if (r != rules_.end()) rule = r->second;
  }
  cv_.notify_all();
  if (listener) listener(m);
  if (custom) reply = custom(m);
  // A rule only shapes an answer that exists: Ack for an action this kind does not answer still
  // sends nothing.
  if (reply.empty() || rule.reply == Reply::Drop) return;
  if (rule.reply == Reply::Delay) {
    std::lock_guard lock(mu_);
    // No wake is needed, since this is the polling thread itself: it looks at `pending_` again
    // before its next poll. A delay of 0 is due on that pass.
    pending_.push_back(
        {std::chrono::steady_clock::now() + rule.delay, reply, m.from_ip, m.from_port, fd});
    return;
  }
  send_reply(fd, reply, m.from_ip, m.from_port);
}

// Counted before it goes out, so a peer that has the reply never sees the
// count behind.
void DeviceSim::send_reply(int fd, const std::string& text, const std::string& ip, int port) {
  {
    std::lock_guard lock(mu_);
    ++replies_sent_;
  }
  // A failed send takes its count back, so replies_sent() may for a moment be one too high.
  if (!send_fd(fd, text, ip, port)) {
    std::lock_guard lock(mu_);
    --replies_sent_;
  }
}

std::string DeviceSim::default_reply(const SimMessage& m) const {
  auto copy = [&](std::string_view ok_action, std::initializer_list<const char*> keys,
                  LineForm form) {
    Fields f;
    // A key the message lacks is sent back with an empty value rather than left out.
    for (const char* k : keys) f.emplace_back(k, m.value(k).value_or(""));
    return make_message(ok_action, f, form);
  };
  switch (kind_) {
    case DeviceKind::CallerHandset:
      if (m.action == "PD_SendPatient")
        return copy("PD_SendPatientOK", {"CmdValue", "Id"}, LineForm::Blank);
      break;
    case DeviceKind::LcdScreen:
      if (m.action == "ZVINFO") return copy("ZVINFO_OK", {"Sequence"}, LineForm::NoBlank);
      if (m.action == "ZVINFO_ERASE")
        return copy("ZVINFO_ERASE_OK", {"Sequence"}, LineForm::NoBlank);
      break;
    case DeviceKind::VoiceBox:
      if (m.action == "Audio_spk") return copy("Audio_spk_OK", {"MsgId"}, LineForm::NoBlank);
      if (m.action == "Audio_led") return copy("Audio_led_OK", {"MsgId"}, LineForm::NoBlank);
      break;
    case DeviceKind::AddressServer:
      if (m.action == "GetAddressInfo") {
        // A missing or non-numeric type is looked up, and answered, as -1. A type without a list
        // gets an empty Account.
        int type = m.int_value("RegisterType").value_or(-1);
        auto it = address_lists_.find(type);
        return make_message("GetAddressInfoOK",
                            {{"RegisterType", std::to_string(type)},
                             {"Account", it == address_lists_.end() ? "" : it->second}});
      }
      break;
    case DeviceKind::Plain:
      break;
  }
  // An empty text means no answer to on_datagram().
  return {};
}

bool DeviceSim::send_fd(int fd, std::string_view text, const std::string& ip, int port) {
  sockaddr_in to;
  if (fd < 0 || !to_addr(ip, port, &to)) return false;
  ssize_t n = sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return n == static_cast<ssize_t>(text.size());
}

bool DeviceSim::send(std::string_view text, const std::string& ip, int port, int local_port) {
  size_t i = 0;
  // 0 stands for the first port. With ports 5020 and 5160, a `local_port` of 5160 gives index 1; a
  // port not in the list is refused.
  if (local_port) {
    auto it = std::find(ports_.begin(), ports_.end(), local_port);
    if (it == ports_.end()) return false;
    i = static_cast<size_t>(it - ports_.begin());
  }
  return i < fds_.size() && send_fd(fds_[i], text, ip, port);
}

void DeviceSim::set_host(std::string ip, int port) {
  std::lock_guard lock(mu_);
  host_ip_ = std::move(ip);
  host_port_ = port;
}

bool DeviceSim::send_to_host(std::string_view text) {
  std::string ip;
  int port;
  {
    std::lock_guard lock(mu_);
    ip = host_ip_;
    port = host_port_;
  }
  // False until set_host() has given an address.
  return !ip.empty() && send(text, ip, port);
}

std::optional<SimMessage> DeviceSim::wait_for(std::string_view action,
                                              std::chrono::milliseconds timeout) {
  return wait_for([action](const SimMessage& m) { return m.action == action; }, timeout);
}

// `match` runs with `mu_` held, so it must not call methods of this simulator that lock.
std::optional<SimMessage> DeviceSim::wait_for(const std::function<bool(const SimMessage&)>& match,
                                              std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  std::optional<SimMessage> found;
  cv_.wait_for(lock, timeout, [&] {
    // Checked before the first sleep too, so a message that came before the call counts. The
    // oldest one not taken wins: of two equal messages the first wait returns the first, the next
    // wait the second.
    for (size_t i = 0; i < received_.size(); ++i) {
      if (!taken_[i] && match(received_[i])) {
        taken_[i] = true;
        found = received_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

// Counts messages since the last clear(), whether or not a wait took them, and takes none itself.
bool DeviceSim::wait_count(std::string_view action, size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] {
    return static_cast<size_t>(std::count_if(received_.begin(), received_.end(), [&](auto& m) {
             return m.action == action;
           })) >= n;
  });
}

std::vector<SimMessage> DeviceSim::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

std::vector<SimMessage> DeviceSim::received(std::string_view action) const {
  std::lock_guard lock(mu_);
  std::vector<SimMessage> out;
  for (const SimMessage& m : received_)
    if (m.action == action) out.push_back(m);
  return out;
}

size_t DeviceSim::count(std::string_view action) const { return received(action).size(); }

// Both lists must empty together to stay in step. Delayed answers and the count of answers sent
// are kept.
void DeviceSim::clear() {
  std::lock_guard lock(mu_);
  received_.clear();
  taken_.clear();
}

// Replaces the action's earlier rule for messages still to come; answers already queued keep their
// time.
void DeviceSim::set_rule(std::string_view action, Reply reply, std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  rules_[std::string(action)] = Rule{reply, delay};
}

void DeviceSim::set_reply(std::string_view action,
                          std::function<std::string(const SimMessage&)> make) {
  std::lock_guard lock(mu_);
  // An empty function silences the action, as the kind's own answer is no longer used.
  replies_[std::string(action)] = std::move(make);
}

void DeviceSim::set_address_list(int register_type, std::string account) {
  std::lock_guard lock(mu_);
  address_lists_[register_type] = std::move(account);
}

// The thread calls a copy, so the former listener may still be running when this returns; what it
// refers to must live on until then.
void DeviceSim::set_listener(std::function<void(const SimMessage&)> fn) {
  std::lock_guard lock(mu_);
  listener_ = std::move(fn);
}

size_t DeviceSim::replies_sent() const {
  std::lock_guard lock(mu_);
  return replies_sent_;
}

}  // namespace rx::test
