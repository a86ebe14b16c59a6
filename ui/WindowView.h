// The core's door into a window that comes and goes while the door stays:
// the main window's, which the patient manager keeps for its whole life.
// Unlike a window's own CViewBridge it can be detached and attached again.
// Messages reach the attached handler on the UI thread (the application
// object's thread).
//
// - SendMessage on the UI thread runs the handler at once. From another
//   thread the message is queued to the UI thread and the sender waits
//   until the handler has run, and gets its result.
// - PostMessage queues the message and returns.
// - Detach (when the window goes away) cuts the handler off: later sends
//   return 0 at once, senders already waiting are released with 0 and
//   never handled later (their wparam may point at text that lived only
//   during the send), and queued posts are dropped. The UI thread can then
//   join core threads without a sender waiting for it forever.
//
// Without a running QCoreApplication every send and post returns 0 and
// does nothing.
#pragma once
#include <functional>
#include <memory>

#include "View.h"

class CWindowView final : public CView {
 public:
  using Handler = std::function<LRESULT(UINT msg, WPARAM wparam, LPARAM lparam)>;

  CWindowView();
  ~CWindowView() override;  // Detach
  CWindowView(const CWindowView&) = delete;
  CWindowView& operator=(const CWindowView&) = delete;

  void Attach(Handler handler);
  void Detach();
  bool IsAttached() const;

  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

  // Senders on other threads waiting for the UI thread now (tests).
  size_t WaitingSenders() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
