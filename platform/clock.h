// Injectable time source. Wall time is for texts and dates, the steady clock
// for intervals and time-outs. Tests install a fake with set_clock().
#pragma once
#include <chrono>
#include <ctime>

namespace rx {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point wall() const = 0;
  virtual std::chrono::steady_clock::time_point steady() const = 0;
};

// The clock in force (the system clock unless a test installed another).
const Clock& clock();

// Installs `c` (nullptr restores the system clock). The caller keeps `c`
// alive while it is installed.
void set_clock(const Clock* c);

// Seconds since the epoch from the wall clock.
std::time_t now_time_t();

// Local broken-down time of the wall clock.
std::tm now_local();

// Milliseconds on the steady clock, for intervals.
long long steady_ms();

}  // namespace rx
