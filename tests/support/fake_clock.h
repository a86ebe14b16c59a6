// A clock that moves only when the test says so. Installs itself for its
// lifetime.
#pragma once
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>

#include "platform/clock.h"
#include "support/scoped_env.h"

namespace rx::test {

// The broken-down time of that date and time (month 1..12), DST unknown.
std::tm calendar_time(int year, int mon, int day, int hour, int min, int sec);

// Seconds since the epoch of a local time (in the zone TZ names).
long long local_seconds(int year, int mon, int day, int hour, int min, int sec);

class FakeClock final : public rx::Clock {
 public:
  // Starts at the given local time (defaults to 2026-03-03 09:05:07).
  explicit FakeClock(int year = 2026, int mon = 3, int day = 3, int hour = 9, int min = 5,
                     int sec = 7);
  ~FakeClock() override;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  std::chrono::system_clock::time_point wall() const override;
  std::chrono::steady_clock::time_point steady() const override;

  // Moves both clocks forward.
  void advance(std::chrono::milliseconds d);
  // Sets the wall clock to a local time; the steady clock does not move.
  void set_local(int year, int mon, int day, int hour, int min, int sec);

 private:
  std::atomic<long long> wall_ms_;
  std::atomic<long long> steady_ms_{1'000'000};
};

// The tests' day: China time, then a fake clock at 2026-03-03 09:05:07 of
// it. Undo in the other order (the clock first).
inline void StartTestDay(std::unique_ptr<ChinaTime>& china, std::unique_ptr<FakeClock>& clock) {
  china = std::make_unique<ChinaTime>();
  clock = std::make_unique<FakeClock>(2026, 3, 3, 9, 5, 7);
}

}  // namespace rx::test
