/*
 * Bounds how long a test waits, either by polling a condition or by running work on a detached
 * thread and watching a future.
 */
#include "support/wait.h"

#include <future>
#include <memory>
#include <thread>

namespace rx::test {

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    // One last look, in case the condition came true during the final sleep.
    if (std::chrono::steady_clock::now() > deadline) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool finishes_within(const std::function<void()>& work, std::chrono::milliseconds timeout) {
  // Shared with the thread, which may finish after this call has returned.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  std::thread([work, done] {
    work();
    done->set_value();
  }).detach();
  return f.wait_for(timeout) == std::future_status::ready;
}

}  // namespace rx::test
