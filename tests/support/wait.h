// Waiting on a condition that another thread makes true, with a generous
// time-out instead of a fixed sleep.
#pragma once
#include <chrono>
#include <functional>

namespace rx::test {

// Polls `cond` until it holds or `timeout` passes (real time). True when it held.
bool wait_until(const std::function<bool()>& cond,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs `work` on another thread and waits for it at most `timeout`: false
// when it got stuck (the thread is then left behind, holding a copy of
// `work`).
bool finishes_within(const std::function<void()>& work, std::chrono::milliseconds timeout);

}  // namespace rx::test
