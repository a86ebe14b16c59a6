// "自动刷卡": signs patients in at the host. The operator, or a card reader
// that types like a keyboard, enters a card or record number and presses
// Enter; the patient of that code is looked up in the queue and shown, and
// signed in (operation 23) on request or at once with automatic sign-in.
// Results are shown in the dialog's result line only; the dialog stays open
// for the next card and closes only through its close box.
#pragma once
#include <QDialog>
#include <QString>
#include <string>

#include "Patient.h"

class CLabel;
class QCheckBox;
class QEvent;
class QKeyEvent;
class QLineEdit;
class QPushButton;

class CDlgCard : public QDialog {
  Q_OBJECT

 public:
  enum ControlId : int {
    IDC_NUMBER = 1613,
    IDC_CODE = 1615,
    IDC_NAME = 1617,
    IDC_STATE = 1619,
    IDC_RESULT = 1622,
    IDC_AUTO_SIGN = 1612,
    IDC_SIGN_IN = 1620,
    IDC_CANCEL = 1621,
  };

  explicit CDlgCard(QWidget* parent = nullptr);

  // Enter: looks up the typed number, or signs the remembered patient in
  // again when the field is empty. 1 when a patient was found (and, with
  // automatic sign-in, could be signed in), else 0.
  int SearchCard();
  // 1 when the patient was signed in, else 0. The record is looked up again
  // by its SN first: a reload of the patient lists in the meantime leaves
  // the dialog holding a record that is no longer the queue's.
  int SignIn(const CPatientPtr& patient);
  // The "签到" button.
  void OnBnClickedSignIn();
  // The automatic sign-in check box was clicked.
  void OnBnClickedAutoSign();

  const CPatientPtr& Remembered() const { return patient_; }

  QLineEdit* NumberEdit() const { return number_; }
  CLabel* CodeLabel() const { return code_; }
  CLabel* NameLabel() const { return name_; }
  CLabel* StateLabel() const { return state_; }
  CLabel* ResultLabel() const { return result_; }
  QCheckBox* AutoSignCheck() const { return auto_sign_; }
  QPushButton* SignInButton() const { return sign_in_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnInitDialog();
  bool HandleKey(QObject* watched, QKeyEvent* key);
  void ShowNotFound(const QString& number);

  CPatientPtr patient_;
  QLineEdit* number_ = nullptr;
  CLabel* code_ = nullptr;
  CLabel* name_ = nullptr;
  CLabel* state_ = nullptr;
  CLabel* result_ = nullptr;
  QCheckBox* auto_sign_ = nullptr;
  QPushButton* sign_in_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Runs the card sign-in dialog modally.
void ShowCardSignIn(QWidget* parent = nullptr);
