/*
 * Shows or retires the handset notice as state messages arrive. The bridge passes each message to
 * OnMessage, and ShowState sets the text and either opens the window for good or starts the
 * single-shot timer that hides it.
 */
#include "SoundKeyErrDlg.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "Label.h"

using namespace Qt::StringLiterals;

CSoundKeyErrDlg::CSoundKeyErrDlg(QWidget* parent)
    : QDialog(parent),
      bridge_([this](UINT msg, WPARAM wparam, LPARAM lparam) {
        return OnMessage(msg, wparam, lparam);
      }),
      state_(new CLabel(this)),
      advice_(new CLabel(this)) {
  setWindowTitle(u"提示"_s);
  state_->setObjectName(QString::number(IDC_STATE));
  advice_->setObjectName(QString::number(IDC_ADVICE));
  state_->SetFontSize(14).SetFontBold(true);
  advice_->SetText(
      u"提示：尝试多次插拔对讲话筒后，如果还没有正常连接，\r\n请连接好话筒，重新启动系统。"_s);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(state_, 2);
  layout->addWidget(advice_, 1);
  resize(420, 220);

  hide_timer_.setSingleShot(true);
  hide_timer_.setInterval(HideAfterMs);
  connect(&hide_timer_, &QTimer::timeout, this, &CSoundKeyErrDlg::OnHideTimer);
}

// Releases senders still blocked in other threads before the labels and the timer they would reach
// are destroyed.
CSoundKeyErrDlg::~CSoundKeyErrDlg() { bridge_.SetClosing(); }

LRESULT CSoundKeyErrDlg::OnMessage(UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_RX_HANDSET_STATE) ShowState(wparam != 0);
  return 0;
}

void CSoundKeyErrDlg::ShowState(bool connected) {
  if (connected) {
    state_->SetText(u"对讲话筒连接正常。"_s);
    // Does not call show(), so a hidden notice stays hidden. Starting a running timer restarts it:
    // a second "connected" message after 1500 ms hides the window 3500 ms after the first.
    hide_timer_.start();
  } else {
    state_->SetText(u"检测到对讲话筒没有正常连接， \r\n\r\n 请检查设备连接情况！"_s);
    // The warning stays until the handset is back, even when a "connected"
    // notice was about to hide the window.
    hide_timer_.stop();
    show();
  }
  update();
}

void CSoundKeyErrDlg::OnHideTimer() {
  hide_timer_.stop();
  hide();
}

// QDialog would close on Escape and press a default button on Enter. Swallowing these keys keeps
// the warning up.
void CSoundKeyErrDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}
