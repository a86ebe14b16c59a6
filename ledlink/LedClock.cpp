#include "LedClock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date.
long long days_from_civil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

class SystemLedClock final : public LedClock {
 public:
  double now() const override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::time_t t = ts.tv_sec;
    std::tm tm{};
    localtime_r(&t, &tm);
    return led_day_count(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         tm.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
  }
  void sleep_ms(int ms) const override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

const SystemLedClock system_clock_instance;
std::atomic<const LedClock*> installed{nullptr};

}  // namespace

long long LedClock::steady_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const LedClock& led_clock() {
  const LedClock* c = installed.load();
  return c ? *c : system_clock_instance;
}

void set_led_clock(const LedClock* c) { installed.store(c); }

double led_day_count(int year, int month, int day, int hour, int minute, int second, int msec) {
  const long long days = days_from_civil(year, static_cast<unsigned>(month),
                                         static_cast<unsigned>(day)) -
                         days_from_civil(1899, 12, 30);
  const double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec;
  return static_cast<double>(days) + ms / 86400000.0;
}
