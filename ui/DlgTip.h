// The tip window: one line of text on a pale blue field, centred on the
// screen, for the short messages the core and the pages give the operator
// (WM_RX_TIP, 1536: text, seconds). A click or the loss of focus hides it at
// once; with seconds above 0 it also hides itself after that time.
#pragma once
#include <QColor>
#include <QDialog>
#include <QSize>
#include <QString>
#include <QTimer>

#include "ViewBridge.h"

class CDlgTip : public QDialog {
  Q_OBJECT

 public:
  // The dialog's template colour 0xF8E0B6 (0x00BBGGRR).
  static QColor BackgroundColor() { return QColor(0xB6, 0xE0, 0xF8); }

  // Published as the program's tip window when none is yet.
  explicit CDlgTip(QWidget* parent = nullptr);
  ~CDlgTip() override;

  CViewBridge* View() { return &bridge_; }

  // Shows the text; seconds above 0 hide it after that time, otherwise it
  // stays until clicked or it loses the focus.
  void ShowText(const QString& text, long long seconds);
  QString Text() const { return text_; }
  // Size for a text: its width plus four line heights, by five line heights.
  QSize SizeFor(const QString& text) const;

  bool IsHideTimerActive() const { return hide_timer_.isActive(); }
  int HideTimerInterval() const { return hide_timer_.interval(); }

 public slots:
  // Timer body: hides the window and stops the timer.
  void OnHideTimer();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  LRESULT OnMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  void Dismiss();

  CViewBridge bridge_;
  QString text_;
  QTimer hide_timer_;
};
