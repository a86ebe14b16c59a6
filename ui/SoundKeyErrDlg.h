// The handset notice: tells the operator whether the intercom handset is
// plugged in (WM_RX_HANDSET_STATE, 1125: wparam 1 connected, 0 not). A
// missing handset keeps the notice up; a connected one shows its text for
// two seconds.
#pragma once
#include <QDialog>
#include <QTimer>

#include "ViewBridge.h"

class CLabel;

constexpr UINT WM_RX_HANDSET_STATE = WM_USER + 101;  // 1125

class CSoundKeyErrDlg : public QDialog {
  Q_OBJECT

 public:
  enum ControlId : int { IDC_STATE = 1005, IDC_ADVICE = 1006 };
  enum : int { HideAfterMs = 2000 };

  explicit CSoundKeyErrDlg(QWidget* parent = nullptr);
  ~CSoundKeyErrDlg() override;

  CViewBridge* View() { return &bridge_; }

  void ShowState(bool connected);

  CLabel* StateLabel() const { return state_; }
  CLabel* AdviceLabel() const { return advice_; }
  bool IsHideTimerActive() const { return hide_timer_.isActive(); }

 public slots:
  // Timer body: hides the notice.
  void OnHideTimer();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  LRESULT OnMessage(UINT msg, WPARAM wparam, LPARAM lparam);

  CViewBridge bridge_;
  CLabel* state_;
  CLabel* advice_;
  QTimer hide_timer_;
};
