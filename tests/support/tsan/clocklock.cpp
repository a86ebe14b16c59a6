// Test binaries built with ThreadSanitizer: this compiler's sanitizer run-time
// does not see pthread_mutex_clocklock, which std::timed_mutex::try_lock_for
// uses, so a lock taken that way looked like no lock at all (its unlock was
// reported as one of an unlocked mutex and what it guards as raced). Here it
// goes through pthread_mutex_timedlock, which the run-time follows, with the
// same deadline moved to the wall clock.
#if defined(__SANITIZE_THREAD__)
#include <pthread.h>
#include <time.h>

extern "C" int pthread_mutex_clocklock(pthread_mutex_t* __restrict mutex, clockid_t clock,
                                       const struct timespec* __restrict abstime) noexcept {
  if (clock == CLOCK_REALTIME) return pthread_mutex_timedlock(mutex, abstime);
  timespec now{}, wall{};
  clock_gettime(clock, &now);
  clock_gettime(CLOCK_REALTIME, &wall);
  long long left_ns = (abstime->tv_sec - now.tv_sec) * 1000000000LL +
                      (abstime->tv_nsec - now.tv_nsec);
  if (left_ns < 0) left_ns = 0;
  long long at = wall.tv_nsec + left_ns;
  timespec deadline{};
  deadline.tv_sec = wall.tv_sec + at / 1000000000LL;
  deadline.tv_nsec = at % 1000000000LL;
  return pthread_mutex_timedlock(mutex, &deadline);
}
#endif
