#include "DlgTip.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <climits>

CDlgTip::CDlgTip(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint),
      bridge_([this](UINT msg, WPARAM wparam, LPARAM lparam) {
        return OnMessage(msg, wparam, lparam);
      }) {
  setFocusPolicy(Qt::StrongFocus);
  hide_timer_.setSingleShot(true);
  connect(&hide_timer_, &QTimer::timeout, this, &CDlgTip::OnHideTimer);
  if (!GetWellKnownWindow(WindowRole::Tip)) SetWellKnownWindow(WindowRole::Tip, &bridge_);
}

CDlgTip::~CDlgTip() {
  bridge_.SetClosing();
  if (GetWellKnownWindow(WindowRole::Tip) == &bridge_) SetWellKnownWindow(WindowRole::Tip, nullptr);
}

LRESULT CDlgTip::OnMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_RX_TIP && wparam)
    ShowText(QString::fromUtf16(reinterpret_cast<const char16_t*>(wparam)), lparam);
  return 0;
}

QSize CDlgTip::SizeFor(const QString& text) const {
  const QFontMetrics fm(font());
  const int h = fm.height();
  return QSize(fm.horizontalAdvance(text) + 4 * h, 5 * h);
}

void CDlgTip::ShowText(const QString& text, long long seconds) {
  text_ = text;
  resize(SizeFor(text));
  const QRect area = parentWidget() ? parentWidget()->window()->frameGeometry()
                     : screen()     ? screen()->availableGeometry()
                                    : QRect();
  if (area.isValid()) move(area.center() - rect().center());
  show();
  raise();
  activateWindow();
  update();
  // A tip without a time stays up: an earlier tip's pending hide must not
  // take it down.
  hide_timer_.stop();
  if (seconds > 0) {
    const long long ms = seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
    hide_timer_.start(static_cast<int>(ms));
  }
}

void CDlgTip::OnHideTimer() {
  hide_timer_.stop();
  hide();
}

void CDlgTip::Dismiss() {
  hide_timer_.stop();
  hide();
}

void CDlgTip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), BackgroundColor());
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

void CDlgTip::mousePressEvent(QMouseEvent*) { Dismiss(); }

void CDlgTip::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) Dismiss();
}

void CDlgTip::focusOutEvent(QFocusEvent* event) {
  QDialog::focusOutEvent(event);
  if (isVisible() && !isActiveWindow()) Dismiss();
}
