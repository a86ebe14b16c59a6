// Network devices simulated as real UDP peers on loopback addresses: caller
// handsets, LCD screens, voice boxes and the address server. A simulator
// records every datagram it receives, answers the messages its kind
// acknowledges (by rule: acknowledge, drop or delay), and sends any text.
// Tests wait for a message with a time-out on a condition variable.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace rx::test {

// One datagram as the device received it.
struct SimMessage {
  std::string text;      // as received
  std::string action;    // the first line's Action value, "" when there is none
  std::string from_ip;   // sender
  int from_port = 0;
  int local_port = 0;    // the simulator's port it arrived on

  // Value of the first "Key:Value" or "Key: Value" line with this key.
  std::optional<std::string> value(std::string_view key) const;
  std::optional<int> int_value(std::string_view key) const;
};

// "Key:Value" (no blank) or "Key: Value" (one blank after the colon).
enum class LineForm { NoBlank, Blank };

using Fields = std::vector<std::pair<std::string, std::string>>;

// "Action:<action>\r\n" then one line per field, each ended by CR LF.
std::string make_message(std::string_view action, const Fields& fields = {},
                         LineForm form = LineForm::NoBlank);

enum class DeviceKind {
  CallerHandset,  // acknowledges PD_SendPatient
  LcdScreen,      // acknowledges ZVINFO and ZVINFO_ERASE
  VoiceBox,       // acknowledges Audio_spk and Audio_led
  AddressServer,  // answers GetAddressInfo (port 5160), takes HospitalData (port 5020)
  Plain,          // acknowledges nothing
};

// What a simulator does with a message it would answer.
enum class Reply { Ack, Drop, Delay };

constexpr int kDevicePort = 5020;
constexpr int kAddressListPort = 5160;

class DeviceSim {
 public:
  // Binds ip on the given ports; by default 5020, and 5020 and 5160 for the
  // address server. ok() tells whether every port was bound.
  DeviceSim(DeviceKind kind, std::string ip, std::vector<int> ports = {});
  ~DeviceSim();
  DeviceSim(const DeviceSim&) = delete;
  DeviceSim& operator=(const DeviceSim&) = delete;

  bool ok() const { return ok_; }
  DeviceKind kind() const { return kind_; }
  const std::string& ip() const { return ip_; }
  int port() const { return ports_.empty() ? 0 : ports_.front(); }

  // Sends one datagram from the first port (or from local_port, one of ours).
  bool send(std::string_view text, const std::string& ip, int port, int local_port = 0);
  // Where send_to_host() goes (the host library's address and port).
  void set_host(std::string ip, int port = kDevicePort);
  bool send_to_host(std::string_view text);

  // Waits for the next message with this action not yet returned by a wait
  // (so repeated waits walk through repeated messages). nullopt on time-out.
  std::optional<SimMessage> wait_for(std::string_view action,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The same with any condition.
  std::optional<SimMessage> wait_for(const std::function<bool(const SimMessage&)>& match,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True once at least n messages with this action have arrived.
  bool wait_count(std::string_view action, size_t n,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));

  std::vector<SimMessage> received() const;
  std::vector<SimMessage> received(std::string_view action) const;
  size_t count(std::string_view action) const;
  // Forgets what was received (rules and replies stay).
  void clear();

  // Rule for an action this simulator answers; Delay answers after `delay`.
  void set_rule(std::string_view action, Reply reply,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // Answers an action with the text `make` returns (nothing when empty); it
  // replaces the kind's own answer and follows the action's rule.
  void set_reply(std::string_view action, std::function<std::string(const SimMessage&)> make);
  // Address server: the Account of GetAddressInfoOK for a register type, the
  // entries joined by "#".
  void set_address_list(int register_type, std::string account);
  // Called on the simulator's thread for every message received.
  void set_listener(std::function<void(const SimMessage&)> fn);

  // Answers sent so far.
  size_t replies_sent() const;

 private:
  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::string text;
    std::string to_ip;
    int to_port;
    int fd;
  };
  struct Rule {
    Reply reply = Reply::Ack;
    std::chrono::milliseconds delay{0};
  };

  void loop();
  void on_datagram(int fd, int local_port, std::string text, std::string from_ip, int from_port);
  std::string default_reply(const SimMessage& m) const;  // mu_ held
  bool send_fd(int fd, std::string_view text, const std::string& ip, int port);
  void send_reply(int fd, const std::string& text, const std::string& ip, int port);
  void wake();

  const DeviceKind kind_;
  const std::string ip_;
  std::vector<int> ports_;
  std::vector<int> fds_;
  int wake_fd_ = -1;
  bool ok_ = false;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<SimMessage> received_;
  std::vector<bool> taken_;
  std::map<std::string, Rule, std::less<>> rules_;
  std::map<std::string, std::function<std::string(const SimMessage&)>, std::less<>> replies_;
  std::map<int, std::string> address_lists_;
  std::function<void(const SimMessage&)> listener_;
  std::vector<Pending> pending_;
  size_t replies_sent_ = 0;
  std::string host_ip_;
  int host_port_ = kDevicePort;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace rx::test
