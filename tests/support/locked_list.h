// A list that threads under test add to and the test reads as a copy.
#pragma once
#include <cstddef>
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
  template <class Pred>
  size_t count_if(Pred pred) const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const T& item : items_) n += pred(item) ? 1 : 0;
    return n;
  }
  void clear() {
    std::lock_guard lock(mu_);
    items_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<T> items_;
};

}  // namespace rx::test
