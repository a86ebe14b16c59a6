#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/fake_clock.h"

namespace {

TEST(Clock, FakeClockIsInstalledAndMovesOnlyWhenTold) {
  {
    rx::test::FakeClock fake(2026, 3, 3, 9, 5, 7);
    std::tm tm = rx::now_local();
    EXPECT_EQ(tm.tm_year + 1900, 2026);
    EXPECT_EQ(tm.tm_mon + 1, 3);
    EXPECT_EQ(tm.tm_hour, 9);
    EXPECT_EQ(tm.tm_sec, 7);
    long long t0 = rx::steady_ms();
    fake.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(rx::steady_ms() - t0, 1500);
    EXPECT_EQ(rx::now_local().tm_sec, 8);
  }
  // The system clock is back.
  EXPECT_GT(rx::now_local().tm_year + 1900, 2025);
}

}  // namespace
