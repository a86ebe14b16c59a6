// The host program. RXQUEUE_MESSAGE_LOG names a file that takes the text of
// every message box instead of showing it (each answered with its default:
// OK, or No for a question), for runs without an operator.
#include <QApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cstdlib>

#include "platform/stop_signal.h"
#include "rxqueue.h"

namespace {

QMessageBox::StandardButton LogMessage(const QString& path, const QString& text,
                                       const QString& caption, QMessageBox::StandardButtons buttons) {
  QFile file(path);
  if (file.open(QIODevice::Append | QIODevice::Text))
    file.write((caption + QStringLiteral(": ") + text + QStringLiteral("\n")).toUtf8());
  if (buttons & QMessageBox::Ok) return QMessageBox::Ok;
  if (buttons & QMessageBox::No) return QMessageBox::No;
  return QMessageBox::NoButton;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  if (const char* log = std::getenv("RXQUEUE_MESSAGE_LOG"); log && *log) {
    const QString path = QString::fromLocal8Bit(log);
    SetAppMessageBox([path](QWidget*, const QString& text, const QString& caption,
                            QMessageBox::Icon, QMessageBox::StandardButtons buttons) {
      return LogMessage(path, text, caption, buttons);
    });
  }

  CrxqueueApp app;
  // SIGTERM, SIGINT and SIGHUP close the main window; the program then shuts
  // down in order.
  QSocketNotifier* stop = nullptr;
  if (int fd = rx::stop_signal_fd(); fd >= 0) {
    stop = new QSocketNotifier(fd, QSocketNotifier::Read, &qt);
    QObject::connect(stop, &QSocketNotifier::activated, [&app] {
      if (rx::stop_signal_take()) app.RequestStop();
    });
  }
  app.InitInstance();
  return app.ExitInstance();
}
