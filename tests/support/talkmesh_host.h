// The host side of the intercom library for tests: a named-setting store in
// memory behind the three callbacks, and a library started on a test address
// that is stopped again when the test ends.
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rx::test {

// The host's named-setting store: live values, and what the last save wrote.
// One per process, as the callbacks carry no context.
class MemorySettings {
 public:
  static MemorySettings& instance();

  // The callbacks handed to the library.
  static int set_cb(const char* name, const char* value);
  static int get_cb(const char* name, char* buf, int size, const char* def);
  static int save_cb();

  void put(const std::string& name, const std::string& value);  // a live value
  std::optional<std::string> live(const std::string& name) const;
  std::optional<std::string> saved(const std::string& name) const;
  // A new run of the host: the live values become what was saved.
  void reload();
  // Forgets everything.
  void reset();
  int saves() const;
  // Makes set and save refuse (result -1).
  void set_failing(bool failing);

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> live_;
  std::map<std::string, std::string> saved_;
  int saves_ = 0;
  bool failing_ = false;
};

// Starts the library bound to ip:port with MemorySettings (host number
// `master` unless 0); stops it on destruction.
class TalkmeshHost {
 public:
  explicit TalkmeshHost(const std::string& ip, int port = 5020, int master = 1);
  ~TalkmeshHost();
  TalkmeshHost(const TalkmeshHost&) = delete;
  TalkmeshHost& operator=(const TalkmeshHost&) = delete;

  int start_result() const { return result_; }
  const std::string& ip() const { return ip_; }
  int port() const { return port_; }

 private:
  std::string ip_;
  int port_;
  int result_;
};

}  // namespace rx::test
