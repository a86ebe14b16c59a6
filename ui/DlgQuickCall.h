// "直接广播": a free text spoken by the voice boxes and the speaking LCD
// screens, once on request or every few minutes inside a daily time window.
// The main window makes it once at start, modeless and hidden, and
// publishes it as the broadcast window; the timed broadcast therefore runs
// from start-up on, shown or not.
#pragma once
#include <QDialog>
#include <QString>
#include <QTimer>
#include <string>

#include "ViewBridge.h"

class CDeviceManage;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CDlgQuickCall : public QDialog {
  Q_OBJECT

 public:
  enum ControlId : int {
    IDC_TEXT = 1355,
    IDC_TIMER_CHECK = 1625,
    IDC_INTERVAL = 1624,
    IDC_START_HOUR = 1626,
    IDC_START_MINUTE = 1357,
    IDC_END_HOUR = 1358,
    IDC_END_MINUTE = 1359,
  };
  // The broadcast text holds at most this many characters.
  static constexpr int kTextMax = 150;
  static constexpr int kMsPerMinute = 60000;

  // `devices` (not owned, may be null: no devices) gives the voice boxes
  // and screens; it outlives the dialog. Loads the settings, which may
  // start the timed broadcast. Published as the program's broadcast window
  // when none is yet.
  explicit CDlgQuickCall(const CDeviceManage* devices, QWidget* parent = nullptr);
  ~CDlgQuickCall() override;

  // Speaks the text edit's text. at_once false (the timer): only strictly
  // inside the stored daily window. True when a voice box was sent the
  // text or there is no voice box at all; false when voice boxes exist but
  // none is online, or outside the window.
  bool Broadcast(bool at_once);
  void LoadSettings();
  void SaveSettings();

  void OnBnClickedBroadcast();  // "单次广播", Enter outside the text
  void OnBnClickedTimer();      // the timed-broadcast check box
  void OnBnClickedSave();       // "保存", Esc, and the end of the close box
  void OnTimer();               // timer 1

  // The speech text of a typed text: each line break and each blank
  // becomes a pause mark; with `append_yueyu` the text is said twice, the
  // second time in Cantonese. GBK.
  static std::string SpeechText(const QString& typed, bool append_yueyu);
  // "%H:%M:%S" texts compared byte by byte: true when start < now < end.
  static bool InWindow(const std::string& now, const std::string& start, const std::string& end);
  // The screen templates that speak.
  static bool IsSpeakingTemplate(int template_num);

  // The window as the core sees it: its state, shown and hidden
  // (WM_RX_WINDOW_STATE, WM_RX_SHOW_WINDOW).
  CViewBridge* View() { return &bridge_; }

  QPlainTextEdit* TextEdit() const { return text_; }
  QCheckBox* TimerCheck() const { return timer_check_; }
  QLineEdit* IntervalEdit() const { return interval_; }
  QLineEdit* StartHourEdit() const { return start_hour_; }
  QLineEdit* StartMinuteEdit() const { return start_minute_; }
  QLineEdit* EndHourEdit() const { return end_hour_; }
  QLineEdit* EndMinuteEdit() const { return end_minute_; }
  QPushButton* BroadcastButton() const { return broadcast_; }
  QPushButton* SaveButton() const { return save_; }
  const QTimer& Timer() const { return timer_; }

 public slots:
  // Esc and the dialog's cancel save and hide.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  LRESULT OnMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  void StartTimer(int minutes);
  void LimitText();

  const CDeviceManage* devices_;
  QPlainTextEdit* text_ = nullptr;
  QCheckBox* timer_check_ = nullptr;
  QLineEdit* interval_ = nullptr;
  QLineEdit* start_hour_ = nullptr;
  QLineEdit* start_minute_ = nullptr;
  QLineEdit* end_hour_ = nullptr;
  QLineEdit* end_minute_ = nullptr;
  QPushButton* broadcast_ = nullptr;
  QPushButton* save_ = nullptr;
  QTimer timer_;
  CViewBridge bridge_;
};
