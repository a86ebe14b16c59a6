// A list that threads under test add to and the test reads as a copy.
#pragma once
#include <mutex>
#include <utility>
#include <vector>

namespace rx::test {

template <class T>
class LockedList {
 public:
  void push(T item) {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(item));
  }
  std::vector<T> items() const {
    std::lock_guard lock(mu_);
    return items_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<T> items_;
};

}  // namespace rx::test
