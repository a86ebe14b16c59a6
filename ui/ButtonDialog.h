// The strip of six large picture buttons above the main window's client
// area. Each opens a tool window or acts on the whole program; the windows
// the strip does not own are asked for through signals the main window
// connects.
//
// Keys: Enter, Escape and Space do nothing here (they never reach the main
// window or press a focused button); F6 shows or hides the debug log window.
#pragma once
#include <QIcon>
#include <QString>
#include <QWidget>

#include <map>

class QToolButton;

class CButtonDialog : public QWidget {
  Q_OBJECT

 public:
  // Buttons by their control numbers, in the order they are created.
  enum ButtonId : int {
    IDC_BROADCAST = 1358,    // show or hide the direct broadcast window
    IDC_NEW_PATIENT = 1377,  // manual registration
    IDC_HIS_RECONNECT = 1378,
    IDC_SOFTWARE_INFO = 1379,
    IDC_EXIT = 1380,
    IDC_CARD_SIGN_IN = 1478,
  };
  static constexpr int kButtonIds[] = {IDC_BROADCAST,     IDC_NEW_PATIENT, IDC_HIS_RECONNECT,
                                       IDC_SOFTWARE_INFO, IDC_EXIT,        IDC_CARD_SIGN_IN};
  static constexpr int kButtonSize = 70;
  static constexpr int kStripHeight = 72;
  // The picture fills the button above its words.
  static constexpr int kIconSize = 42;

  explicit CButtonDialog(QWidget* parent = nullptr);

  // A button by its control number (nullptr for an unknown one).
  QToolButton* Button(int id) const;
  // The picture of a button.
  static QIcon ButtonIcon(int id);
  // The words under a button's picture, also its tooltip, in the wording
  // of the use mode ("" for an unknown button).
  static QString ButtonText(int id);

 signals:
  // Open the patient edit dialog for a new patient.
  void NewPatientRequested();
  // Open the card sign-in dialog.
  void CardSignInRequested();
  // The operator confirmed leaving the program: close the main window.
  void CloseMainWindowRequested();

 public slots:
  void OnBroadcast();
  void OnNewPatient();
  // Asks the HIS connection manager to connect again; while an attempt is
  // under way only a tip says so.
  void OnHisReconnect();
  // Runs the software information dialog modally.
  void OnSoftwareInfo();
  void OnExit();
  void OnCardSignIn();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  // True when the key is one the strip keeps to itself.
  static bool HandleKey(QEvent* event);

  std::map<int, QToolButton*> buttons_;
};
