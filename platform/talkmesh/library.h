// The library's process-wide state: the host callbacks, the socket, the
// receive thread and the handler threads.
//
// Order: the messages of one sender (by its IP) are handled one at a time,
// in the order they arrived. A handler thread takes the oldest message
// whose sender has no message in hand, so a slow handler holds back only
// its own sender's later messages.
//
// The handler threads take turns at the socket: one of them waits for the
// next datagram and, when its sender has nothing in hand, hands the socket
// to another thread and runs the handler itself, so a message is handled
// without waking a second thread first.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/talkmesh/netio_message.h"
#include "platform/talkmesh/talkmesh_win32_lib.h"

namespace rx::talkmesh {

class Library {
 public:
  static Library& instance();

  int start(void* device_record, zv_ua2ui_event_fn event_cb, zv_setting_set_fn set_cb,
            zv_setting_get_fn get_cb, zv_setting_save_fn save_cb);
  int stop();
  int err_bits() const { return err_.load(); }

  int register_handler(const char* action, zv_action_handler handler);
  int send(const char* data, size_t len, const char* ip, int port);
  int rebind(const std::string& ip);
  std::string active_ip() const;

  // The host's store, one call at a time. Missing callbacks (not started)
  // read as unset and refuse writes.
  std::optional<std::string> store_get(const std::string& name);
  int store_set(const std::string& name, const std::string& value);
  int store_save();
  // A named integer of the store; nullopt when unset or not a number.
  std::optional<int> store_int(const std::string& name);

  // Group and device of each display number seen in this run.
  void remember_gpdev(int kind, int display, int group, int device);
  std::optional<std::pair<int, int>> find_gpdev(int kind, int display);

  // Jobs that may wait before the handlers; more are dropped.
  static constexpr size_t kMaxQueued = 4096;
  static constexpr int kHandlerThreads = 4;

 private:
  struct Job {
    zv_netio_msg msg;
    zv_netio_peer peer;
    zv_action_handler handler;
  };

  Library() = default;
  int bind_socket(const std::string& ip);  // fd or -1
  std::string default_active_ip();
  void teardown();
  bool lock_life(std::unique_lock<std::timed_mutex>& life);
  bool start_receiver();
  void stop_receiver();
  // Waits for datagrams (mu_ not held) until one can run on this thread at
  // once, queueing those whose sender has a message in hand. nullopt when
  // the wait ended without one (stop, rebind, a read error).
  std::optional<Job> receive(int fd, int wake_fd);
  // A datagram read: dropped with a log line, queued, or returned to run
  // now when its sender has nothing in hand or waiting. mu_ not held.
  std::optional<Job> dispatch(const char* data, size_t len, const zv_netio_peer& peer);
  void run_job(std::unique_lock<std::mutex>& lock, Job job);
  void worker_loop();

  std::timed_mutex life_mu_;  // start, stop, rebind one at a time
  std::atomic<bool> stopping_{false};
  bool running_ = false;
  void* device_record_ = nullptr;
  zv_ua2ui_event_fn event_cb_ = nullptr;
  int port_ = TM_DEFAULT_PORT;
  std::atomic<int> err_{0};

  mutable std::shared_mutex sock_mu_;  // senders share; swaps are exclusive
  int fd_ = -1;
  std::string active_ip_;

  int wake_fd_ = -1;

  std::mutex mu_;  // handlers, jobs and the turn at the socket
  std::condition_variable jobs_cv_;
  std::condition_variable reader_cv_;  // the reading thread left the socket
  int rx_fd_ = -1;                     // the socket the handler threads read
  bool rx_open_ = false;               // the socket is to be read
  bool reading_ = false;               // a handler thread waits at the socket
  std::map<std::string, zv_action_handler, std::less<>> handlers_;
  std::deque<Job> jobs_;
  std::set<std::string, std::less<>> busy_senders_;  // a handler runs one of theirs
  bool workers_stop_ = false;
  std::vector<std::thread> workers_;

  std::mutex store_mu_;
  zv_setting_set_fn set_cb_ = nullptr;
  zv_setting_get_fn get_cb_ = nullptr;
  zv_setting_save_fn save_cb_ = nullptr;

  std::mutex gpdev_mu_;
  std::map<std::pair<int, int>, std::pair<int, int>> gpdev_;
};

// True on the library's receive and handler threads.
bool on_library_thread();

}  // namespace rx::talkmesh
