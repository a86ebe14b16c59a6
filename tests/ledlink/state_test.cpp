/*
 * Checks that the object led_state() returns has zero counters, no error text and capture off.
 */
#include <gtest/gtest.h>

#include "LedState.h"

TEST(LedState, StartsWithNothingSetAndCaptureOff) {
  LedState& s = led_state();
  EXPECT_EQ(s.retry_count, 0);
  EXPECT_EQ(s.resume_index, 0);
  EXPECT_TRUE(s.last_error.empty());
  EXPECT_EQ(s.capture_on, 0);
  EXPECT_EQ(s.capture_file[0], nullptr);
}
