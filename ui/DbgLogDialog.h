// The debug log window: one list of numbered, timed lines that the core
// sends (WM_RX_DEBUG_LOG, 1535). Hidden by default; F6 shows or hides it,
// F8 empties it. A hidden window keeps recording only during its first 30
// seconds, so start-up lines are there when it is opened later.
#pragma once
#include <QDialog>
#include <QString>
#include <QTimer>

#include "ViewBridge.h"

class CReportCtrl;

class CDbgLogDialog : public QDialog {
  Q_OBJECT

 public:
  enum : int {
    MaxRows = 5000,         // more rows than this before a line: the oldest goes
    RecordTimerMs = 30000,  // after this a hidden window stops recording
  };

  // The first window made is the one F6 toggles and, when no other is
  // published, the program's debug log window.
  explicit CDbgLogDialog(QWidget* parent = nullptr);
  ~CDbgLogDialog() override;

  // What the core sends to.
  CViewBridge* View() { return &bridge_; }

  // Appends one line (see the class comment for when it is dropped).
  void AddLine(const QString& text);
  // F8: every line goes and the numbering starts again.
  void Clear();
  // F6: shows a hidden window, hides a shown one.
  void ToggleShown();

  // The window F6 toggles (nullptr when none exists), and its toggle, for the
  // pages that pass F6 on.
  static CDbgLogDialog* Toggled();
  static void ToggleDebugLog();

  CReportCtrl* List() const { return list_; }
  int LineNumber() const { return line_number_; }
  bool RecordsWhileHidden() const { return record_hidden_; }
  bool IsRecordTimerActive() const { return record_timer_.isActive(); }

 public slots:
  // Timer body: from now on a hidden window records nothing.
  void OnRecordTimer();
  // Closing only hides the window.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  LRESULT OnMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  bool HandleKey(QKeyEvent* event);

  CViewBridge bridge_;
  CReportCtrl* list_;
  QTimer record_timer_;
  int line_number_ = 0;
  bool record_hidden_ = true;
};
