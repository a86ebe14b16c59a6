// The host program. RXQUEUE_MESSAGE_LOG names a file that takes the text of
// every message box instead of showing it (each answered with its default:
// OK, or No for a question), for runs without an operator.
#include <QApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cstdlib>
#include <memory>

#include "MessageBox.h"
#include "platform/stop_signal.h"
#include "rxqueue.h"

namespace {

class LoggedMessageBoxes final : public IMessageBoxes {
 public:
  explicit LoggedMessageBoxes(QString path) : path_(std::move(path)) {}
  QMessageBox::StandardButton Show(QWidget*, const QString& text, const QString& title,
                                   QMessageBox::Icon, QMessageBox::StandardButtons buttons) override {
    QFile file(path_);
    if (file.open(QIODevice::Append | QIODevice::Text))
      file.write((title + QStringLiteral(": ") + text + QStringLiteral("\n")).toUtf8());
    if (buttons & QMessageBox::Ok) return QMessageBox::Ok;
    if (buttons & QMessageBox::No) return QMessageBox::No;
    return QMessageBox::NoButton;
  }

 private:
  QString path_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  std::unique_ptr<LoggedMessageBoxes> logged;
  if (const char* path = std::getenv("RXQUEUE_MESSAGE_LOG"); path && *path) {
    logged = std::make_unique<LoggedMessageBoxes>(QString::fromLocal8Bit(path));
    SetMessageBoxes(logged.get());
  }

  CrxqueueApp app;
  // SIGTERM, SIGINT and SIGHUP close the main window; the program then shuts
  // down in order.
  if (int fd = rx::stop_signal_fd(); fd >= 0) {
    auto* stop = new QSocketNotifier(fd, QSocketNotifier::Read, &qt);
    QObject::connect(stop, &QSocketNotifier::activated, [&app] {
      if (rx::stop_signal_take()) app.RequestStop();
    });
  }
  app.InitInstance();
  const int rc = app.ExitInstance();
  SetMessageBoxes(nullptr);
  return rc;
}
