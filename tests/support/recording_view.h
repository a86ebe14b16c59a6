// A view that records every message it gets, for core tests.
#pragma once
#include <mutex>
#include <vector>

#include "View.h"

namespace rx::test {

class RecordingView : public CView {
 public:
  struct Msg {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    bool posted;
  };
  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    std::lock_guard<std::mutex> g(m_);
    msgs_.push_back({msg, wparam, lparam, false});
    return 0;
  }
  void PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    std::lock_guard<std::mutex> g(m_);
    msgs_.push_back({msg, wparam, lparam, true});
  }
  std::vector<Msg> messages() const {
    std::lock_guard<std::mutex> g(m_);
    return msgs_;
  }
  size_t count(UINT msg) const {
    std::lock_guard<std::mutex> g(m_);
    size_t n = 0;
    for (const auto& m : msgs_) n += m.msg == msg;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> g(m_);
    msgs_.clear();
  }

 private:
  mutable std::mutex m_;
  std::vector<Msg> msgs_;
};

}  // namespace rx::test
