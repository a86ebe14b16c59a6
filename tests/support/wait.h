// Waiting on a condition that another thread makes true, with a generous
// time-out instead of a fixed sleep.
#pragma once
#include <chrono>
#include <functional>

namespace rx::test {

// Polls `cond` until it holds or `timeout` passes (real time). True when it held.
bool wait_until(const std::function<bool()>& cond,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace rx::test
