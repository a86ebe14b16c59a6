/*
 * Delivers messages to a handler that can be attached, replaced and detached while other threads
 * send. Everything shared lives in a State held by shared_ptr, so queued calls stay valid after
 * the view is gone. A sender on another thread lists its Call, queues State::Run to the
 * application's thread and waits until Run or Detach marks it done. One mutex guards the whole
 * State and is never held while a handler runs.
 */
#include "WindowView.h"

#include "QueuedCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <vector>

struct CWindowView::State {
  struct Call {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT result = 0;
    bool running = false;
    bool done = false;
  };

  mutable std::mutex mu;
  std::condition_variable cv;
  std::shared_ptr<Handler> handler;
  unsigned generation = 0;  // changes with every Attach and Detach
  std::vector<std::shared_ptr<Call>> waiting;

  // Returns a shared copy, which keeps the function alive while it runs even if Detach or Attach
  // drops it meanwhile.
  std::shared_ptr<Handler> Current() const {
    std::lock_guard lock(mu);
    return handler;
  }

  static void Run(const std::shared_ptr<State>& st, const std::shared_ptr<Call>& call) {
    std::shared_ptr<Handler> h;
    {
      std::lock_guard lock(st->mu);
      if (call->done) return;  // released by Detach
      // Takes the handler attached now, not the one present at the send. If Attach replaced it in
      // between, the new one gets the waiting call; posts are stricter and compare the generation.
      h = st->handler;
      if (!h) {
        call->done = true;
        st->cv.notify_all();
        return;
      }
      // Tells Detach to leave this call alone, so its sender gets the handler's real result.
      call->running = true;
    }
    LRESULT r = (*h)(call->msg, call->wparam, call->lparam);
    std::lock_guard lock(st->mu);
    call->result = r;
    call->done = true;
    st->cv.notify_all();
  }
};

namespace {

// False without an application object; SendMessage then returns 0, as nothing could run the call.
bool OnUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

CWindowView::CWindowView() : state_(std::make_shared<State>()) {}

CWindowView::~CWindowView() { Detach(); }

void CWindowView::Attach(Handler handler) {
  std::lock_guard lock(state_->mu);
  state_->handler = handler ? std::make_shared<Handler>(std::move(handler)) : nullptr;
  ++state_->generation;
}

void CWindowView::Detach() {
  std::lock_guard lock(state_->mu);
  state_->handler.reset();
  ++state_->generation;
  for (const auto& call : state_->waiting) {
    if (call->running) continue;  // the UI thread is in its handler now
    call->done = true;
    call->result = 0;
  }
  // All senders share one condition variable, so each is woken and checks its own call.
  state_->cv.notify_all();
}

bool CWindowView::IsAttached() const { return state_->Current() != nullptr; }

size_t CWindowView::WaitingSenders() const {
  std::lock_guard lock(state_->mu);
  return state_->waiting.size();
}

LRESULT CWindowView::SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<State> st = state_;
  // Called directly, since waiting here for a call queued to this same thread would never end.
  if (OnUiThread()) {
    std::shared_ptr<Handler> h = st->Current();
    return h ? (*h)(msg, wparam, lparam) : 0;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return 0;
  auto call = std::make_shared<State::Call>();
  call->msg = msg;
  call->wparam = wparam;
  call->lparam = lparam;
  {
    std::lock_guard lock(st->mu);
    // Test and listing share one lock, so Detach either comes first and the send returns 0, or
    // finds the call in the list and releases it.
    if (!st->handler) return 0;
    st->waiting.push_back(call);
  }
  QueueCall(app, [st, call] { State::Run(st, call); });
  std::unique_lock lock(st->mu);
  st->cv.wait(lock, [&] { return call->done; });
  // The sender removes its own entry after waking, still under the lock, so WaitingSenders counts
  // it until then.
  std::erase(st->waiting, call);
  return call->result;
}

void CWindowView::PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  std::shared_ptr<State> st = state_;
  unsigned generation;
  {
    std::lock_guard lock(st->mu);
    if (!st->handler) return;
    generation = st->generation;
  }
  // A post that outlives its window is dropped, also when a new window
  // has attached since.
  QueueCall(app, [st, generation, msg, wparam, lparam] {
    std::shared_ptr<Handler> h;
    {
      std::lock_guard lock(st->mu);
      // A post made at generation 1 finds 3 after a Detach and a new Attach, so h stays null and
      // the message is dropped.
      if (st->generation == generation) h = st->handler;
    }
    if (h) (*h)(msg, wparam, lparam);
  });
}
