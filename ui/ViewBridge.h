// The core's view interface for a window: messages reach the window's
// handler on the UI thread.
//
// - SendMessage on the UI thread (the thread the bridge lives in) calls the
//   handler directly. From any other thread the call is queued to the UI
//   thread and the sender blocks until the handler has run, as a blocking
//   queued connection does, and gets the handler's result.
// - PostMessage queues the message and returns at once.
//
// Closing: a window that goes away while core threads may still send calls
// SetClosing first (the destructor does it too). From then on a send from
// another thread returns 0 at once without reaching the handler, and a
// sender already blocked is released with 0, unless the UI thread is
// running its handler right now, in which case it gets that result. A
// released message is never handled later: its wparam may point at text that
// only lived during the send. This lets the UI thread join core threads
// during shutdown without a sender waiting forever for an event loop that
// no longer runs. Sends on the UI thread and posts are still handled.
//
// The bridge must outlive every call into it: unregister it (the well-known
// window table) and stop the threads that hold it before destroying it.
#pragma once
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "View.h"

class CViewBridge : public QObject, public CView {
  Q_OBJECT

 public:
  using Handler = std::function<LRESULT(UINT msg, WPARAM wparam, LPARAM lparam)>;

  explicit CViewBridge(Handler handler, QObject* parent = nullptr);
  ~CViewBridge() override;

  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

  void SetClosing();
  bool IsClosing() const { return closing_.load(std::memory_order_acquire); }

  // Sends from other threads that wait for the UI thread now.
  size_t PendingSends() const;

 private:
  struct Call;

  void Run(const std::shared_ptr<Call>& call);

  Handler handler_;
  std::atomic<bool> closing_{false};
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Call>> pending_;
};
