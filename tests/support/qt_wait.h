// Waiting in tests whose UI thread must go on serving its events meanwhile,
// as it does in the program while other threads send to the windows.
#pragma once
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace rx::test {

// Waits for `cond` while the UI thread handles its events.
inline bool WaitUi(const std::function<bool()>& cond,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return wait_until(
      [&] {
        QCoreApplication::processEvents();
        return cond();
      },
      timeout);
}

// Runs work(0) .. work(n - 1) on threads of their own while the UI thread
// serves what they send; true when all ended in time. Every thread is
// joined, and the events they left are handled, before it returns.
inline bool RunServingUi(int n, const std::function<void(int)>& work) {
  std::atomic<int> running{n};
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t)
    threads.emplace_back([&, t] {
      work(t);
      --running;
    });
  const bool ended = WaitUi([&] { return running == 0; });
  for (auto& t : threads) t.join();
  QCoreApplication::processEvents();
  return ended;
}

}  // namespace rx::test
