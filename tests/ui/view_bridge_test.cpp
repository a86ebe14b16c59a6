// The bridge between core threads and windows: direct on the UI thread,
// blocking from workers, queued for posts, and released when closing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ViewBridge.h"
#include "support/wait.h"

using rx::test::wait_until;

namespace {

struct Seen {
  UINT msg;
  std::u16string text;
  LPARAM lparam;
  bool on_ui_thread;
};

class ViewBridge : public ::testing::Test {
 protected:
  // Records what reaches the handler; answers with lparam + 1.
  CViewBridge bridge{[this](UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
    seen.push_back({msg, wparam ? reinterpret_cast<const char16_t*>(wparam) : u"", lparam,
                    QThread::currentThread() == qApp->thread()});
    return lparam + 1;
  }};
  std::vector<Seen> seen;

  // Runs the UI thread's queue until `cond` holds.
  static bool ProcessUntil(const std::function<bool()>& cond) {
    return wait_until([&] {
      QCoreApplication::processEvents();
      return cond();
    });
  }
};

TEST_F(ViewBridge, SendOnTheUiThreadRunsTheHandlerAtOnce) {
  const std::u16string text = u"一号窗口";
  EXPECT_EQ(bridge.SendMessage(WM_RX_DEBUG_LOG, reinterpret_cast<WPARAM>(text.c_str()), 0), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].msg, WM_RX_DEBUG_LOG);
  EXPECT_EQ(seen[0].text, text);
  EXPECT_TRUE(seen[0].on_ui_thread);
}

TEST_F(ViewBridge, SendFromAWorkerBlocksUntilTheUiThreadHandledIt) {
  std::atomic<bool> returned{false};
  LRESULT result = 0;
  std::thread worker([&] {
    const std::u16string text = u"来自工作线程";  // lives only during the send
    result = bridge.SendMessage(WM_RX_TIP, reinterpret_cast<WPARAM>(text.c_str()), 5);
    returned = true;
  });
  ASSERT_TRUE(wait_until([&] { return bridge.PendingSends() == 1; }));
  EXPECT_FALSE(returned);
  EXPECT_TRUE(seen.empty());

  ASSERT_TRUE(ProcessUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(result, 6);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].msg, WM_RX_TIP);
  EXPECT_EQ(seen[0].text, u"来自工作线程");
  EXPECT_EQ(seen[0].lparam, 5);
  EXPECT_TRUE(seen[0].on_ui_thread);
  EXPECT_EQ(bridge.PendingSends(), 0u);
}

TEST_F(ViewBridge, PostReturnsAtOnceAndIsHandledByTheEventLoop) {
  std::thread worker([&] { bridge.PostMessage(WM_RX_NOTIFY_MAIN, 0, 7); });
  worker.join();
  bridge.PostMessage(WM_RX_NOTIFY_MAIN, 0, 8);
  EXPECT_TRUE(seen.empty());
  ASSERT_TRUE(ProcessUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[0].lparam, 7);
  EXPECT_EQ(seen[1].lparam, 8);
  EXPECT_TRUE(seen[0].on_ui_thread);
}

TEST_F(ViewBridge, ClosingReleasesABlockedWorkerAndTheMessageIsNeverHandled) {
  std::atomic<bool> returned{false};
  LRESULT result = -1;
  std::thread worker([&] {
    const std::u16string text = u"关闭中";
    result = bridge.SendMessage(WM_RX_DEBUG_LOG, reinterpret_cast<WPARAM>(text.c_str()), 3);
    returned = true;
  });
  ASSERT_TRUE(wait_until([&] { return bridge.PendingSends() == 1; }));
  EXPECT_FALSE(bridge.IsClosing());

  // The UI thread does not run its queue here, as during shutdown.
  bridge.SetClosing();
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(bridge.IsClosing());
  EXPECT_EQ(bridge.PendingSends(), 0u);

  // Later sends from workers return at once; the UI thread's still work.
  std::thread late([&] { result = bridge.SendMessage(WM_RX_DEBUG_LOG, 0, 4); });
  late.join();
  EXPECT_EQ(result, 0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(bridge.SendMessage(WM_RX_DEBUG_LOG, 0, 9), 10);
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(ViewBridge, DestroyingTheBridgeReleasesItsSenders) {
  auto owned = std::make_unique<CViewBridge>([](UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
  LRESULT result = -1;
  std::thread worker([&, b = owned.get()] { result = b->SendMessage(WM_RX_TIP, 0, 0); });
  ASSERT_TRUE(wait_until([&] { return owned->PendingSends() == 1; }));
  owned.reset();
  worker.join();
  EXPECT_EQ(result, 0);
  QCoreApplication::processEvents();  // the queued call went with the bridge
}

}  // namespace
