// A view that records every message it gets, for core tests.
#pragma once
#include <optional>
#include <utility>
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

// The broadcast window: answers the state query with `state`, follows the
// show commands and records every message.
class BroadcastWindow : public RecordingView {
 public:
  // Each state the window can be in, with the show command a toggle asks.
  static constexpr std::pair<LRESULT, WPARAM> kToggles[] = {
      {RX_WINDOW_HIDDEN, RX_SW_SHOW},
      {RX_WINDOW_SHOWN, RX_SW_HIDE},
      {RX_WINDOW_MINIMIZED, RX_SW_RESTORE},
  };
  LRESULT state = RX_WINDOW_HIDDEN;
  // Forgets the messages; the window is in state `s`.
  void Reset(LRESULT s) {
    clear();
    state = s;
  }
  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    RecordingView::SendMessage(msg, wparam, lparam);
    if (msg == WM_RX_WINDOW_STATE) return state;
    if (msg == WM_RX_SHOW_WINDOW)
      state = wparam == RX_SW_HIDE ? RX_WINDOW_HIDDEN : RX_WINDOW_SHOWN;
    return 0;
  }
  // The show command of a toggle: asked for the state, then told once how
  // to show; nothing when the messages were any others.
  std::optional<WPARAM> ShowAsked() const {
    const auto m = messages();
    if (m.size() != 2 || m[0].msg != WM_RX_WINDOW_STATE || m[1].msg != WM_RX_SHOW_WINDOW)
      return std::nullopt;
    return m[1].wparam;
  }
};

}  // namespace rx::test
