// A window's door for the core: sends from any thread, posts, and a window
// that goes away while senders wait.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <thread>

#include "WindowView.h"
#include "app_fixture.h"

namespace rx::test {
namespace {

// Before Attach a send finds no handler and answers 0; afterwards the handler's sum comes back, 1
// + 2 + 3 = 6, with no events processed in between.
TEST(WindowView, ASendOnTheUiThreadRunsTheHandlerAtOnce) {
  CWindowView view;
  EXPECT_EQ(view.SendMessage(1, 2, 3), 0);  // nothing attached
  view.Attach([](UINT m, WPARAM w, LPARAM l) -> LRESULT { return m + w + l; });
  EXPECT_EQ(view.SendMessage(1, 2, 3), 6);
}

TEST(WindowView, ASendFromAnotherThreadWaitsForTheUiThreadAndGetsItsResult) {
  CWindowView view;
  std::atomic<bool> on_ui{false};
  const std::thread::id ui = std::this_thread::get_id();
  view.Attach([&](UINT m, WPARAM, LPARAM) -> LRESULT {
    on_ui = std::this_thread::get_id() == ui;
    return m * 2;
  });
  std::atomic<LRESULT> result{-1};
  std::thread sender([&] { result = view.SendMessage(21, 0, 0); });
  // Runs the UI thread's events until the sender has stored its result. Joining first would
  // deadlock, as the sender waits for a handler that runs on this thread.
  EXPECT_TRUE(WaitUi([&] { return result.load() != -1; }));
  sender.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_TRUE(on_ui);
}

TEST(WindowView, DetachReleasesAWaitingSenderAndItsMessageIsNeverHandled) {
  CWindowView view;
  std::atomic<int> handled{0};
  view.Attach([&](UINT, WPARAM, LPARAM) -> LRESULT {
    ++handled;
    return 7;
  });
  std::atomic<LRESULT> result{-1};
  std::thread sender([&] { result = view.SendMessage(1, 0, 0); });
  // Without this wait Detach could come before the send, which would then return 0 for lack of a
  // handler and show nothing about releasing a waiter.
  ASSERT_TRUE(wait_until([&] { return view.WaitingSenders() == 1; }));
  view.Detach();  // the UI thread has not run its events meanwhile
  sender.join();
  EXPECT_EQ(result.load(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(handled.load(), 0);
  // Later sends from other threads return at once.
  std::thread([&] { result = view.SendMessage(1, 0, 0) + 100; }).join();
  // The added 100 tells this send's 0 from the 0 already stored.
  EXPECT_EQ(result.load(), 100);
}

TEST(WindowView, PostsRunLaterOnTheUiThreadAndDieWithTheirWindow) {
  CWindowView view;
  std::vector<UINT> got;
  view.Attach([&](UINT m, WPARAM, LPARAM) -> LRESULT {
    got.push_back(m);
    return 0;
  });
  view.PostMessage(1, 0, 0);
  std::thread([&] { view.PostMessage(2, 0, 0); }).join();
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(WaitUi([&] { return got.size() == 2; }));
  // Message 3 is still queued when its handler goes. Had it reached the new handler, got would
  // also hold 103.
  view.PostMessage(3, 0, 0);
  view.Detach();
  view.Attach([&](UINT m, WPARAM, LPARAM) -> LRESULT {
    got.push_back(m + 100);
    return 0;
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(got, (std::vector<UINT>{1, 2}));
}

}  // namespace
}  // namespace rx::test
