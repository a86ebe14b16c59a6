/*
 * Keeps named settings in two maps, live and saved, and starts the intercom library with callbacks
 * that read and write them. The static callbacks reach the one store through instance(), while
 * tests use its methods directly, and one mutex guards both. TalkmeshHost fills in address, port
 * and host number before it starts the library, and its destructor stops it.
 */
#include "support/talkmesh_host.h"

#include <cstring>

#include "platform/gbk.h"
#include "talkmesh_win32_lib.h"

namespace rx::test {

namespace {

// Returns a copy, so the result stays valid after the caller's lock is released.
std::optional<std::string> value_in(const std::map<std::string, std::string>& values,
                                    const std::string& name) {
  const auto it = values.find(name);
  return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
}

}  // namespace

MemorySettings& MemorySettings::instance() {
  static MemorySettings s;
  return s;
}

int MemorySettings::set_cb(const char* name, const char* value) {
  if (!name || !value) return -1;
  MemorySettings& s = instance();
  std::lock_guard lock(s.mu_);
  if (s.failing_) return -1;
  s.live_[name] = value;
  return 0;
}

int MemorySettings::get_cb(const char* name, char* buf, int size, const char* def) {
  if (!buf || size < 1) return -1;
  MemorySettings& s = instance();
  std::lock_guard lock(s.mu_);
  // A null name counts as one that is not set.
  auto it = name ? s.live_.find(name) : s.live_.end();
  if (it == s.live_.end()) {
    // The buffer is filled on this path too, with the default or an empty text; -1 only tells that
    // the name was not set.
    rx::gbk_copy(buf, static_cast<size_t>(size), def ? def : "");
    return -1;
  }
  rx::gbk_copy(buf, static_cast<size_t>(size), it->second);
  return 0;
}

int MemorySettings::save_cb() {
  MemorySettings& s = instance();
  std::lock_guard lock(s.mu_);
  if (s.failing_) return -1;
  // Copies the whole live map, so values that came in through put() are saved as well.
  s.saved_ = s.live_;
  ++s.saves_;
  return 0;
}

// Works even while set_failing() is on, which only the set and save callbacks heed.
void MemorySettings::put(const std::string& name, const std::string& value) {
  std::lock_guard lock(mu_);
  live_[name] = value;
}

std::optional<std::string> MemorySettings::live(const std::string& name) const {
  std::lock_guard lock(mu_);
  return value_in(live_, name);
}

std::optional<std::string> MemorySettings::saved(const std::string& name) const {
  std::lock_guard lock(mu_);
  return value_in(saved_, name);
}

void MemorySettings::reload() {
  std::lock_guard lock(mu_);
  // Live changes since the last save are lost: with 1 saved and 2 set later, live() gives 1 again.
  live_ = saved_;
}

void MemorySettings::reset() {
  std::lock_guard lock(mu_);
  live_.clear();
  saved_.clear();
  saves_ = 0;
  failing_ = false;
}

int MemorySettings::saves() const {
  std::lock_guard lock(mu_);
  return saves_;
}

void MemorySettings::set_failing(bool failing) {
  std::lock_guard lock(mu_);
  failing_ = failing;
}

// The settings are stored before the start call is handed the callbacks, so they are there from
// its first read. With `master` 0 a host number already in the store stays. The values outlive
// this object; MemorySettings::reset() removes them.
TalkmeshHost::TalkmeshHost(const std::string& ip, int port, int master) : ip_(ip), port_(port) {
  MemorySettings& s = MemorySettings::instance();
  s.put(TM_SETTING_ACTIVE_IP, ip);
  s.put(TM_SETTING_PORT, std::to_string(port));
  if (master) s.put(TM_SETTING_MASTER_NUMBER, std::to_string(master));
  result_ = zv_talkmesh_start_kestor_ext2(nullptr, nullptr, nullptr, &MemorySettings::set_cb,
                                          &MemorySettings::get_cb, &MemorySettings::save_cb,
                                          nullptr);
}

TalkmeshHost::~TalkmeshHost() { zv_talkmesh_stop(); }

}  // namespace rx::test
