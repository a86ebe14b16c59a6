#include "QueuedCall.h"

#include <QMetaObject>
#include <QObject>
#include <mutex>

namespace {

std::mutex& HandOver() {
  static std::mutex m;
  return m;
}

}  // namespace

void QueueCall(QObject* context, std::function<void()> fn) {
  // Held while Qt copies the function into its event; posting never calls back.
  std::lock_guard<std::mutex> g(HandOver());
  QMetaObject::invokeMethod(
      context,
      [fn = std::move(fn)] {
        { std::lock_guard<std::mutex> seen(HandOver()); }
        fn();
      },
      Qt::QueuedConnection);
}
