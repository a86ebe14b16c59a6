// Time source of the library: the local date-time as a day count (days since
// 30 December 1899, fraction = time of day) for the card clock, a clock that
// only moves forward for the reply wait (so setting the computer's clock
// neither ends nor stretches a wait), and the pause between polls and
// attempts. Tests install their own.
#pragma once

class LedClock {
 public:
  virtual ~LedClock() = default;
  virtual double now() const = 0;           // local date-time, day count
  virtual void sleep_ms(int ms) const = 0;  // pause the calling thread
  // Milliseconds from an arbitrary origin; never steps with the date-time.
  virtual long long steady_ms() const;
};

// The clock in force (the system's local clock unless another is installed).
const LedClock& led_clock();

// Installs `c` (nullptr restores the system clock). The caller keeps `c`
// alive while it is installed.
void set_led_clock(const LedClock* c);

// Day count of a local calendar date and time.
double led_day_count(int year, int month, int day, int hour, int minute, int second,
                     int msec = 0);
