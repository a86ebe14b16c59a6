/*
 * Carries messages from other threads to a handler on the bridge's own thread. A blocking send is
 * a shared Call that is listed in pending_, queued, and waited on until Run answers it or
 * SetClosing releases it. The bridge's lock guards the list and each call's lock guards its state;
 * the two are never held together.
 */
#include "ViewBridge.h"

#include "QueuedCall.h"

#include <QThread>
#include <algorithm>
#include <condition_variable>

// One send from another thread. The sender waits on the call's own lock, never
// on the bridge's, so a bridge destroyed after releasing it is not touched.
struct CViewBridge::Call {
  // A call goes from Pending to Running to Done, or from Pending straight to Released. The step
  // out of Pending happens under the call's lock, so either Run or SetClosing gets it.
  enum State { Pending, Running, Done, Released };

  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  std::mutex mutex;
  std::condition_variable done;
  State state = Pending;
  LRESULT result = 0;
};

CViewBridge::CViewBridge(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

CViewBridge::~CViewBridge() { SetClosing(); }

LRESULT CViewBridge::SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (QThread::currentThread() == thread()) return handler_ ? handler_(msg, wparam, lparam) : 0;

  // Shared, because a released sender returns while the queued function still holds the call.
  auto call = std::make_shared<Call>();
  call->msg = msg;
  call->wparam = wparam;
  call->lparam = lparam;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Tested under the lock that SetClosing holds while it sets the flag and takes the list. A
    // call is thus either refused here or found there; otherwise a sender could be left waiting.
    if (IsClosing()) return 0;
    pending_.push_back(call);
  }
  QueueCall(this, [this, call] { Run(call); });

  std::unique_lock<std::mutex> lock(call->mutex);
  call->done.wait(lock, [&] { return call->state == Call::Done || call->state == Call::Released; });
  return call->state == Call::Done ? call->result : 0;
}

void CViewBridge::Run(const std::shared_ptr<Call>& call) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    std::erase(pending_, call);
  }
  {
    std::lock_guard<std::mutex> g(call->mutex);
    if (call->state != Call::Pending) return;  // released: the sender's data is gone
    call->state = Call::Running;
  }
  // Runs with no lock held, so the handler may send, post or call SetClosing itself.
  const LRESULT result = handler_ ? handler_(call->msg, call->wparam, call->lparam) : 0;
  std::lock_guard<std::mutex> g(call->mutex);
  call->result = result;
  call->state = Call::Done;
  call->done.notify_all();
}

void CViewBridge::PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  QueueCall(this, [this, msg, wparam, lparam] {
    if (handler_) handler_(msg, wparam, lparam);
  });
}

void CViewBridge::SetClosing() {
  std::vector<std::shared_ptr<Call>> calls;
  {
    std::lock_guard<std::mutex> g(mutex_);
    closing_.store(true, std::memory_order_release);
    calls.swap(pending_);
  }
  for (const auto& call : calls) {
    std::lock_guard<std::mutex> g(call->mutex);
    // A handler that runs now finishes and answers its sender itself.
    if (call->state == Call::Pending) {
      call->state = Call::Released;
      call->done.notify_all();
    }
  }
}

size_t CViewBridge::PendingSends() const {
  std::lock_guard<std::mutex> g(mutex_);
  return pending_.size();
}
