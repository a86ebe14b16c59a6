// Settings of the process environment that a test makes and gives back.
#pragma once
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "platform/paths.h"

namespace rx::test {

// Sets an environment variable while it lives; the old value (or none) after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    old_ = old ? old : "";
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Serial port names map into the folder `dir`, made here, while the result
// lives; null where the folder cannot be made.
inline std::unique_ptr<ScopedEnv> SerialPortFolder(const std::string& dir) {
  if (rx::make_dirs(dir) != 0) return nullptr;
  return std::make_unique<ScopedEnv>("SERIAL_PORT_DIR", dir);
}

// China time (no summer time) while it lives; the old zone after.
class ChinaTime {
 public:
  ChinaTime() { tzset(); }

 private:
  // Made before the zone and undone after it: the C library rereads the
  // zone given back.
  struct Reread {
    ~Reread() { tzset(); }
  } reread_;
  ScopedEnv tz_{"TZ", "CST-8"};
};

}  // namespace rx::test
