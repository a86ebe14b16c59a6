// "病人信息": registers a patient by hand at the host, or corrects one who
// is already in the queue. The dialog never writes a record or a row
// itself: it fills a CPatient and hands it to the patient manager's central
// operation (20 for a new patient, 22 for an edit), which assigns a missing
// ticket number, saves the row and tells the views. Every refusal is a tip
// (ShowTip) and leaves the dialog open with what was typed.
#pragma once
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

class CDlgEditPatient : public QDialog {
  Q_OBJECT

 public:
  enum ControlId : int {
    IDC_TITLE = 1439,
    IDC_TICKET_LABEL = 1440,
    IDC_TICKET = 1495,
    IDC_TICKET_HINT = 1006,
    IDC_CODE = 1496,
    IDC_NAME = 1485,
    IDC_DISPENSARY_LABEL = 1506,
    IDC_DISPENSARY = 1437,
    IDC_WINDOW = 1497,
    IDC_DEFAULT_WINDOW = 1604,
  };
  // Longest name accepted, in UTF-16 units.
  static constexpr int kNameMax = 15;
  // Longest text a patient field holds (bytes; codes are ASCII).
  static constexpr int kFieldMax = 31;

  // `sn` (GBK, may be null): the patient to edit. An SN that no state list
  // holds, or none, opens a new registration.
  explicit CDlgEditPatient(const char* sn, QWidget* parent = nullptr);

  // 1 when the SN named a patient found at opening, else 0.
  int EditFlag() const { return edit_flag_; }
  int WindowMember() const { return window_; }

  // OK, Enter anywhere: checks the fields and, when they pass, issues the
  // patient operation and ends the dialog with OK.
  void OnBnClickedOk();
  // The default-window check box was clicked (it shows its new state).
  void OnBnClickedDefaultWindow();
  // The window edit's text changed.
  void OnEnChangeWindow();

  QLabel* Title() const { return title_; }
  QLabel* TicketHint() const { return ticket_hint_; }
  QLabel* DispensaryLabel() const { return dispensary_label_; }
  QLineEdit* TicketEdit() const { return ticket_; }
  QLineEdit* CodeEdit() const { return code_; }
  QLineEdit* NameEdit() const { return name_; }
  QComboBox* DispensaryList() const { return dispensary_; }
  QLineEdit* WindowEdit() const { return window_edit_; }
  QCheckBox* DefaultWindowCheck() const { return default_window_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnInitDialog();
  bool HandleKey(QKeyEvent* key);
  // The window edit as a number; false when it is empty or no integer.
  bool ReadWindow(int* value) const;
  // The window edit's number into window_; false (after the tip) when it
  // is none.
  bool TakeWindow();

  char sn_[32] = {};
  int edit_flag_ = 0;
  int window_ = 0;

  QLabel* title_ = nullptr;
  QLabel* ticket_hint_ = nullptr;
  QLabel* dispensary_label_ = nullptr;
  QLineEdit* ticket_ = nullptr;
  QLineEdit* code_ = nullptr;
  QLineEdit* name_ = nullptr;
  QComboBox* dispensary_ = nullptr;
  QLineEdit* window_edit_ = nullptr;
  QCheckBox* default_window_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Runs the dialog modally for `sn` (GBK, null: a new patient). True when it
// ended with OK.
bool EditPatient(const char* sn, QWidget* parent = nullptr);
