#include "platform/talkmesh/library.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/talkmesh/netdev.h"
#include "platform/talkmesh/talkmesh_log.h"

namespace rx::talkmesh {
namespace {

thread_local bool t_library_thread = false;

// Room for bursts of screen and voice messages while the handlers are busy.
constexpr int kReceiveBuffer = 1 << 20;

void wake(int fd) {
  uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void drain(int fd) {
  uint64_t n;
  while (read(fd, &n, sizeof n) > 0) {
  }
}

bool make_addr(const char* ip, int port, sockaddr_in* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sin_family = AF_INET;
  addr->sin_port = htons(static_cast<uint16_t>(port));
  return port > 0 && port <= 65535 && inet_pton(AF_INET, ip, &addr->sin_addr) == 1;
}

}  // namespace

bool on_library_thread() { return t_library_thread; }

Library& Library::instance() {
  static Library* lib = new Library();  // lives until the process ends
  return *lib;
}

std::string Library::active_ip() const {
  std::shared_lock lock(sock_mu_);
  return active_ip_;
}

int Library::start(void* device_record, zv_ua2ui_event_fn event_cb, zv_setting_set_fn set_cb,
                   zv_setting_get_fn get_cb, zv_setting_save_fn save_cb) {
  if (on_library_thread()) return -2;
  std::lock_guard life(life_mu_);
  if (running_) return -2;
  stopping_ = false;
  if (!set_cb || !get_cb || !save_cb) {
    TM_LOG_ERROR("netio start refused: a settings callback is missing");
    return -1;
  }
  {
    std::lock_guard lock(store_mu_);
    set_cb_ = set_cb;
    get_cb_ = get_cb;
    save_cb_ = save_cb;
  }
  device_record_ = device_record;
  event_cb_ = event_cb;
  err_ = 0;

  std::optional<int> port = store_int(TM_SETTING_PORT);
  port_ = port && *port > 0 && *port <= 65535 ? *port : TM_DEFAULT_PORT;
  std::optional<std::string> ip = store_get(TM_SETTING_ACTIVE_IP);
  std::string active = ip && is_ipv4(*ip) ? *ip : default_active_ip();

  int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    TM_LOG_ERROR("netio start failed: eventfd: %s", std::strerror(errno));
    teardown();
    return -3;
  }
  int fd = bind_socket(active);
  if (fd < 0) err_ |= TM_ERR_BIND;
  {
    std::unique_lock lock(sock_mu_);
    fd_ = fd;
    active_ip_ = active;
    wake_fd_ = wake_fd;
  }
  {
    std::lock_guard lock(mu_);
    workers_stop_ = false;
  }
  running_ = true;
  bool ok = start_receiver();
  try {
    for (int i = 0; ok && i < kHandlerThreads; ++i) workers_.emplace_back([this] { worker_loop(); });
  } catch (const std::system_error& e) {
    TM_LOG_ERROR("netio start failed: handler thread: %s", e.what());
    ok = false;
  }
  if (!ok) {
    teardown();
    return -3;
  }
  TM_LOG_INFO("netio started on %s:%d%s", active.c_str(), port_,
              fd < 0 ? ", port not bound" : "");
  return 0;
}

int Library::stop() {
  if (on_library_thread()) {
    TM_LOG_ERROR("netio stop refused on a library thread");
    return -1;
  }
  stopping_ = true;  // a handler waiting in lock_life gives up
  std::lock_guard life(life_mu_);
  if (!running_) return 0;
  teardown();
  TM_LOG_INFO("netio stopped");
  return 0;
}

// Everything start made, in reverse; life_mu_ held.
void Library::teardown() {
  stop_receiver();
  {
    std::lock_guard lock(mu_);
    workers_stop_ = true;
  }
  jobs_cv_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  size_t dropped;
  {
    std::lock_guard lock(mu_);
    dropped = jobs_.size();
    jobs_.clear();
    busy_senders_.clear();
    handlers_.clear();
  }
  if (dropped) TM_LOG_INFO("netio stop: %zu received messages not handled", dropped);
  {
    std::unique_lock lock(sock_mu_);
    if (fd_ >= 0) close(fd_);
    if (wake_fd_ >= 0) close(wake_fd_);
    fd_ = -1;
    wake_fd_ = -1;
    active_ip_.clear();
  }
  {
    std::lock_guard lock(store_mu_);
    set_cb_ = nullptr;
    get_cb_ = nullptr;
    save_cb_ = nullptr;
  }
  {
    std::lock_guard lock(gpdev_mu_);
    gpdev_.clear();
  }
  device_record_ = nullptr;
  event_cb_ = nullptr;
  err_ = 0;
  running_ = false;
}

int Library::bind_socket(const std::string& ip) {
  sockaddr_in addr;
  if (!make_addr(ip.c_str(), port_, &addr)) {
    TM_LOG_ERROR("netio bind: bad address %s:%d", ip.c_str(), port_);
    return -1;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    TM_LOG_ERROR("netio socket: %s", std::strerror(errno));
    return -1;
  }
  int size = kReceiveBuffer;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    close(fd);
    TM_LOG_ERROR("netio bind %s:%d failed: %s", ip.c_str(), port_, std::strerror(e));
    errno = e;
    return -1;
  }
  return fd;
}

std::string Library::default_active_ip() {
  std::optional<int> loop = store_int(TM_SETTING_LIST_LOOPBACK);
  auto list = local_addresses(loop && *loop == 1);
  if (list && !list->empty()) return list->front();
  return "0.0.0.0";
}

bool Library::start_receiver() {
  int fd;
  {
    std::shared_lock lock(sock_mu_);
    fd = fd_;
    drain(wake_fd_);
  }
  {
    std::lock_guard lock(mu_);
    rx_fd_ = fd;
    rx_open_ = fd >= 0;
  }
  jobs_cv_.notify_all();
  return true;
}

// No handler thread reads the socket after this returns.
void Library::stop_receiver() {
  std::unique_lock lock(mu_);
  rx_open_ = false;
  if (reading_) {
    std::shared_lock sock(sock_mu_);
    wake(wake_fd_);
  }
  reader_cv_.wait(lock, [&] { return !reading_; });
  rx_fd_ = -1;
}

// The socket does not change while a thread reads it: rebinding stops the
// reading first.
std::optional<Library::Job> Library::receive(int fd, int wake_fd) {
  thread_local std::vector<char> buf(TM_MAX_DATAGRAM + 1);
  for (;;) {
    pollfd p[2] = {{wake_fd, POLLIN, 0}, {fd, POLLIN, 0}};
    int r = poll(p, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      TM_LOG_ERROR("netio poll: %s", std::strerror(errno));
      std::lock_guard lock(mu_);
      rx_open_ = false;  // as a receiver that ended: nothing more is read
      return std::nullopt;
    }
    if (p[0].revents) {
      drain(wake_fd);
      return std::nullopt;
    }
    if (!(p[1].revents & POLLIN)) continue;
    for (;;) {
      sockaddr_in from;
      socklen_t from_len = sizeof from;
      ssize_t n = recvfrom(fd, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC,
                           reinterpret_cast<sockaddr*>(&from), &from_len);
      if (n < 0) break;  // EAGAIN: read all; other errors: poll again
      zv_netio_peer peer{};
      inet_ntop(AF_INET, &from.sin_addr, peer.ip, sizeof peer.ip);
      peer.port = ntohs(from.sin_port);
      if (static_cast<size_t>(n) > buf.size() - 1) {
        TM_LOG_WARN("netio drop: datagram of %zd bytes from %s:%d is too long", n, peer.ip,
                    peer.port);
        continue;
      }
      if (std::optional<Job> job = dispatch(buf.data(), static_cast<size_t>(n), peer)) return job;
    }
  }
}

std::optional<Library::Job> Library::dispatch(const char* data, size_t len,
                                              const zv_netio_peer& peer) {
  std::optional<Message> m = Message::parse(data, len);
  if (!m) {
    TM_LOG_WARN("netio drop: %zu bytes from %s:%d without an Action line", len, peer.ip,
                peer.port);
    return std::nullopt;
  }
  std::string action(m->action());
  std::unique_lock lock(mu_);
  auto it = handlers_.find(action);
  if (it == handlers_.end()) {
    lock.unlock();
    TM_LOG_INFO("netio drop: no handler for %s from %s:%d", action.c_str(), peer.ip, peer.port);
    return std::nullopt;
  }
  const std::string_view sender(peer.ip);
  const bool held_back =
      busy_senders_.contains(sender) ||
      std::any_of(jobs_.begin(), jobs_.end(),
                  [&](const Job& j) { return sender == std::string_view(j.peer.ip); });
  if (!held_back) return Job{zv_netio_msg{std::move(*m), std::move(action)}, peer, it->second};
  if (jobs_.size() >= kMaxQueued) {
    lock.unlock();
    TM_LOG_WARN("netio drop: %s from %s:%d, %zu messages waiting", action.c_str(), peer.ip,
                peer.port, kMaxQueued);
    return std::nullopt;
  }
  jobs_.push_back(Job{zv_netio_msg{std::move(*m), std::move(action)}, peer, it->second});
  return std::nullopt;
}

// Runs the job with mu_ released; its sender counts as busy meanwhile.
void Library::run_job(std::unique_lock<std::mutex>& lock, Job job) {
  const std::string sender = job.peer.ip;
  busy_senders_.insert(sender);
  lock.unlock();
  job.handler(&job.msg, &job.peer);
  lock.lock();
  busy_senders_.erase(sender);
  // A message of this sender may wait for a free thread.
  if (!jobs_.empty()) jobs_cv_.notify_all();
}

void Library::worker_loop() {
  t_library_thread = true;
  std::unique_lock lock(mu_);
  for (;;) {
    if (workers_stop_) return;
    // The oldest message of a sender that has none in hand: each sender's
    // messages run one at a time in the order they came.
    auto next = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) {
      return !busy_senders_.contains(std::string_view(j.peer.ip));
    });
    if (next != jobs_.end()) {
      Job job = std::move(*next);
      jobs_.erase(next);
      run_job(lock, std::move(job));
      continue;
    }
    if (rx_open_ && !reading_) {
      reading_ = true;
      const int fd = rx_fd_;
      int wake_fd;
      {
        std::shared_lock sock(sock_mu_);
        wake_fd = wake_fd_;
      }
      lock.unlock();
      std::optional<Job> job = receive(fd, wake_fd);
      lock.lock();
      reading_ = false;
      reader_cv_.notify_all();
      // Another thread takes the socket (or a message queued meanwhile).
      jobs_cv_.notify_one();
      if (job) {
        if (workers_stop_) return;
        run_job(lock, std::move(*job));
      }
      continue;
    }
    jobs_cv_.wait(lock);
  }
}

int Library::register_handler(const char* action, zv_action_handler handler) {
  if (!action || !*action || !handler) return -1;
  std::lock_guard lock(mu_);
  handlers_[action] = handler;
  return 0;
}

int Library::send(const char* data, size_t len, const char* ip, int port) {
  if (!data || !ip || len > TM_MAX_DATAGRAM) return -1;
  sockaddr_in to;
  if (!make_addr(ip, port, &to)) return -1;
  std::shared_lock lock(sock_mu_);
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t n = sendto(fd_, data, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n == static_cast<ssize_t>(len)) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The send buffer is full: wait for room instead of losing the message.
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 1000) > 0) continue;
    }
    TM_LOG_WARN("netio send to %s:%d failed: %s", ip, port,
                n < 0 ? std::strerror(errno) : "short write");
    return -1;
  }
}

// A handler must not wait for life_mu_ while stop holds it and waits for the
// handler, so on a library thread the wait ends when a stop begins.
bool Library::lock_life(std::unique_lock<std::timed_mutex>& life) {
  if (!on_library_thread()) {
    life.lock();
    return true;
  }
  while (!life.try_lock_for(std::chrono::milliseconds(20))) {
    if (stopping_) return false;
  }
  return true;
}

int Library::rebind(const std::string& ip) {
  if (!is_ipv4(ip)) return -1;
  std::unique_lock<std::timed_mutex> life(life_mu_, std::defer_lock);
  if (!lock_life(life)) return -1;
  if (!running_ || stopping_) return -1;
  stop_receiver();
  int result = 0;
  {
    std::unique_lock lock(sock_mu_);
    if (ip != active_ip_ || fd_ < 0) {
      int fd = bind_socket(ip);
      if (fd < 0 && errno == EADDRINUSE && fd_ >= 0) {
        // The old socket may hold the port on an overlapping address (e.g.
        // 0.0.0.0): release it, then take the old address back on failure.
        close(fd_);
        fd_ = -1;
        fd = bind_socket(ip);
        if (fd < 0) fd_ = bind_socket(active_ip_);
      }
      if (fd >= 0) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
        active_ip_ = ip;
      } else {
        result = -1;
      }
    }
    if (fd_ >= 0)
      err_ &= ~TM_ERR_BIND;
    else
      err_ |= TM_ERR_BIND;
  }
  if (!start_receiver()) {
    // Without a receiver nothing arrives; report it like a lost port.
    err_ |= TM_ERR_BIND;
    result = -1;
  }
  if (result == 0) {
    store_set(TM_SETTING_ACTIVE_IP, ip);
    TM_LOG_INFO("netio now on %s:%d", ip.c_str(), port_);
  }
  return result;
}

std::optional<std::string> Library::store_get(const std::string& name) {
  std::lock_guard lock(store_mu_);
  if (!get_cb_) return std::nullopt;
  char buf[256] = {0};
  if (get_cb_(name.c_str(), buf, static_cast<int>(sizeof buf), nullptr) != 0) return std::nullopt;
  buf[sizeof buf - 1] = '\0';
  return std::string(buf);
}

int Library::store_set(const std::string& name, const std::string& value) {
  std::lock_guard lock(store_mu_);
  if (!set_cb_) return -1;
  return set_cb_(name.c_str(), value.c_str()) == 0 ? 0 : -1;
}

int Library::store_save() {
  std::lock_guard lock(store_mu_);
  if (!save_cb_) return -1;
  return save_cb_() == 0 ? 0 : -1;
}

std::optional<int> Library::store_int(const std::string& name) {
  std::optional<std::string> v = store_get(name);
  if (!v) return std::nullopt;
  return Message::to_int(*v);
}

void Library::remember_gpdev(int kind, int display, int group, int device) {
  std::lock_guard lock(gpdev_mu_);
  gpdev_[{kind, display}] = {group, device};
}

std::optional<std::pair<int, int>> Library::find_gpdev(int kind, int display) {
  std::lock_guard lock(gpdev_mu_);
  auto it = gpdev_.find({kind, display});
  if (it == gpdev_.end()) return std::nullopt;
  return it->second;
}

}  // namespace rx::talkmesh

using rx::talkmesh::Library;

extern "C" {

int zv_talkmesh_start_kestor_ext2(void*, void* device_record, zv_ua2ui_event_fn event_cb,
                                  zv_setting_set_fn set_cb, zv_setting_get_fn get_cb,
                                  zv_setting_save_fn save_cb, void*) {
  return Library::instance().start(device_record, event_cb, set_cb, get_cb, save_cb);
}

int zv_talkmesh_stop(void) { return Library::instance().stop(); }

int dll_zv_err_code_get(void) { return Library::instance().err_bits(); }

int dll_zv_netio_register_action_handler(const char* action, zv_action_handler handler) {
  return Library::instance().register_handler(action, handler);
}

int dll_zv_netio_msg_sendto3(const char* text, int len, const char* ip, int port) {
  if (!text || len < 0) return -1;
  return Library::instance().send(text, static_cast<size_t>(len), ip, port);
}

int dll_zv_netio_msg_sendto2(const char* text, int len, const zv_netio_peer* peer) {
  if (!text || len < 0 || !peer) return -1;
  char ip[sizeof peer->ip];
  std::memcpy(ip, peer->ip, sizeof ip);
  ip[sizeof ip - 1] = '\0';
  return Library::instance().send(text, strnlen(text, static_cast<size_t>(len)), ip, peer->port);
}

}  // extern "C"
