#include "platform/clock.h"

#include <atomic>

namespace rx {
namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall() const override {
    return std::chrono::system_clock::now();
  }
  std::chrono::steady_clock::time_point steady() const override {
    return std::chrono::steady_clock::now();
  }
};

const SystemClock g_system;
std::atomic<const Clock*> g_clock{nullptr};

}  // namespace

const Clock& clock() {
  const Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : g_system;
}

void set_clock(const Clock* c) { g_clock.store(c, std::memory_order_release); }

std::time_t now_time_t() {
  return std::chrono::system_clock::to_time_t(clock().wall());
}

std::tm now_local() {
  std::time_t t = now_time_t();
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

long long steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             clock().steady().time_since_epoch())
      .count();
}

}  // namespace rx
