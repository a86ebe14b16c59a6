/*
 * Keeps a wall time and a steady time as millisecond counters that stand still until a test
 * changes them. advance moves both by the same amount, while set_local rewrites the wall time
 * alone, through local_seconds and calendar_time.
 */
#include "support/fake_clock.h"

namespace rx::test {

FakeClock::FakeClock(int year, int mon, int day, int hour, int min, int sec) : wall_ms_(0) {
  // The wall time is set before the clock is installed, so no reader sees the initial 0.
  set_local(year, mon, day, hour, min, sec);
  rx::set_clock(this);
}

FakeClock::~FakeClock() { rx::set_clock(nullptr); }

std::chrono::system_clock::time_point FakeClock::wall() const {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(wall_ms_.load()));
}

std::chrono::steady_clock::time_point FakeClock::steady() const {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(steady_ms_.load()));
}

void FakeClock::advance(std::chrono::milliseconds d) {
  wall_ms_ += d.count();
  steady_ms_ += d.count();
}

void FakeClock::set_local(int year, int mon, int day, int hour, int min, int sec) {
  wall_ms_ = local_seconds(year, mon, day, hour, min, sec) * 1000;
}

std::tm calendar_time(int year, int mon, int day, int hour, int min, int sec) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // A negative value lets mktime work out from the time zone whether daylight saving applies.
  tm.tm_isdst = -1;
  return tm;
}

long long local_seconds(int year, int mon, int day, int hour, int min, int sec) {
  std::tm tm = calendar_time(year, mon, day, hour, min, sec);
  return static_cast<long long>(std::mktime(&tm));
}

}  // namespace rx::test
