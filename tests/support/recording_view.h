// A view that records every message it gets, for core tests.
#pragma once
#include <vector>

#include "View.h"
#include "support/locked_list.h"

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
    msgs_.push({msg, wparam, lparam, false});
    return 0;
  }
  void PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    msgs_.push({msg, wparam, lparam, true});
  }
  std::vector<Msg> messages() const { return msgs_.items(); }
  size_t count(UINT msg) const {
    return msgs_.count_if([msg](const Msg& m) { return m.msg == msg; });
  }
  void clear() { msgs_.clear(); }

 private:
  LockedList<Msg> msgs_;
};

}  // namespace rx::test
