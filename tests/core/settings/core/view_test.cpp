/*
 * Pins the numeric values of the view messages, checks that a broadcast passes over a null entry
 * and still reaches the views after it, and that a well-known window slot is empty until set.
 */
#include <gtest/gtest.h>

#include "View.h"
#include "support/recording_view.h"

namespace {

TEST(View, MessageNumbersKeepTheirValues) {
  EXPECT_EQ(WM_RX_PATIENT_STATE, 1525u);
  EXPECT_EQ(WM_RX_PATIENT_UPDATED, 1532u);
  EXPECT_EQ(WM_RX_DEBUG_LOG, 1535u);
  EXPECT_EQ(WM_RX_TIP, 1536u);
  EXPECT_EQ(WM_RX_NOTIFY_MAIN, 1327u);
}

TEST(View, SendToViewsReachesEachViewAndSkipsNull) {
  rx::test::RecordingView a, b;
  SendToViews({&a, nullptr, &b}, WM_RX_LISTS_RELOADED, 0, -1);
  ASSERT_EQ(a.messages().size(), 1u);
  EXPECT_EQ(a.messages()[0].lparam, -1);
  EXPECT_EQ(b.count(WM_RX_LISTS_RELOADED), 1u);
}

TEST(View, WellKnownWindowsStartEmptyAndArePublished) {
  EXPECT_EQ(GetWellKnownWindow(WindowRole::Tip), nullptr);
  rx::test::RecordingView tip;
  SetWellKnownWindow(WindowRole::Tip, &tip);
  EXPECT_EQ(GetWellKnownWindow(WindowRole::Tip), &tip);
  // The slot outlives this test and tip does not, so it is emptied before tip goes out of scope.
  SetWellKnownWindow(WindowRole::Tip, nullptr);
}

}  // namespace
