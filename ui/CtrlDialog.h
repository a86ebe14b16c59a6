// The navigation panel on the main window's left edge: a clock and the
// buttons that choose the page container's page.
#pragma once
#include <QString>
#include <QTimer>
#include <QWidget>

#include <ctime>

#include "View.h"
#include "ViewBridge.h"

class CClientDialog;
class CLabel;
class QPushButton;

class CCtrlDialog : public QWidget {
  Q_OBJECT

 public:
  enum : int { ClockIntervalMs = 1000 };

  // `client`: the page container the buttons switch (not owned; may be null).
  explicit CCtrlDialog(CClientDialog* client, QWidget* parent = nullptr);
  ~CCtrlDialog() override;

  CViewBridge* View() { return &bridge_; }
  LRESULT OnMessage(UINT msg, WPARAM wparam, LPARAM lparam);

  CLabel* Clock() const { return clock_; }
  QPushButton* CallingButton() const { return calling_button_; }
  QPushButton* InfoButton() const { return info_button_; }
  QPushButton* SettingsButton() const { return settings_button_; }
  bool IsClockRunning() const { return clock_timer_.isActive(); }

  // The clock's text for a local time.
  static QString ClockText(const std::tm& t);

 public slots:
  // Timer body: shows the wall clock's local time.
  void OnClockTimer();

 private:
  CClientDialog* client_;
  CLabel* clock_;
  QPushButton* calling_button_;
  QPushButton* info_button_;
  QPushButton* settings_button_;
  QTimer clock_timer_;
  CViewBridge bridge_;
};
