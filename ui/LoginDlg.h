// The login shown once at start-up: one host account, with the offer to
// remember the password (the fields are filled from the account) and to log
// in by itself after three seconds.
//
// The account lives in the per-user registry store (files of mode 0600),
// never in the shared INI file, and its password never reaches the log.
// Only the two choices are kept in [SystemConfig]: RememberPassword and
// AutoLogin, "1"/"0", written into the configuration store in memory and
// saved with it at exit.
#pragma once
#include <QDialog>
#include <QString>
#include <QTimer>

#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

class CLogUI : public QDialog {
  Q_OBJECT

 public:
  // Control numbers, kept as the widgets' object names.
  enum ControlId : int {
    IDC_USER_NAME = 1355,
    IDC_PASSWORD = 1356,
    IDOK_LOGIN = 1,
    IDCANCEL_LOGIN = 2,
    IDC_REMEMBER_PASSWORD = 1639,
    IDC_AUTO_LOGIN = 1640,
  };

  // What the caller reads once the dialog has ended. It ends only with
  // kLoggedIn or kCancelled; the other two stay while it is open after a
  // failed attempt.
  enum Result : int { kLoggedIn = 0, kCancelled = 1, kNoSuchUser = 2, kWrongPassword = 3 };

  static constexpr int kAutoLoginMs = 3000;

  // Where the account is kept, and its values out of the box.
  static constexpr const char* kAccountKey = "HKEY_CURRENT_USER\\Software\\rxqueue\\Login";
  static constexpr const char* kUserNameValue = "UserName";
  static constexpr const char* kPasswordValue = "Password";
  static constexpr const char* kDefaultUserName = "admin";
  static constexpr const char* kDefaultPassword = "qorvt";

  struct Account {
    std::string user_name;  // GBK
    std::string password;   // GBK
  };
  // The account: each value from the store, or its default when the store
  // has none (an empty stored user name counts as none: the account always
  // has a name).
  static Account LoadAccount();
  // Stores the account. False when a value could not be written.
  static bool SaveAccount(const Account& account);

  explicit CLogUI(QWidget* parent = nullptr);

  // Creates the dialog, runs it modally and returns its result.
  static int Run(QWidget* parent);

  int Result() const { return result_; }

  QLineEdit* UserNameEdit() const { return user_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QPushButton* LoginButton() const { return login_; }
  QPushButton* CancelButton() const { return cancel_; }
  QCheckBox* RememberBox() const { return remember_; }
  QCheckBox* AutoLoginBox() const { return auto_login_; }
  bool IsAutoLoginTimerActive() const { return timer_.isActive(); }
  int AutoLoginTimerInterval() const { return timer_.interval(); }

 public slots:
  // The login button and Enter: during the countdown the first press only
  // stops it; otherwise the entry is checked.
  void OnLogin();
  // Timer body: stops the countdown and checks the entry.
  void OnAutoLoginTimer();
  // Escape, the close box: result kCancelled.
  void reject() override;

 private:
  void Check();
  void OnRememberClicked();
  void OnAutoLoginClicked();
  void FillFromAccount();

  QLineEdit* user_;
  QLineEdit* password_;
  QPushButton* login_;
  QPushButton* cancel_;
  QCheckBox* remember_;
  QCheckBox* auto_login_;
  QTimer timer_;
  int result_ = kCancelled;
};
