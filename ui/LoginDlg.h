// The login shown once at start-up: one host account, with the offer to
// remember the password (the fields are filled from the account) and to log
// in by itself after three seconds.
//
// The account lives in the per-user registry store (files of mode 0600),
// never in the shared INI file. The password is kept only as a salted
// PBKDF2-HMAC-SHA256 hash and never reaches the log; a remembered password
// refills the field with a marker that stands for the stored credential.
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
  static constexpr const char* kPasswordHashValue = "PasswordHash";
  // Where older stores kept the password in clear; read once and replaced.
  static constexpr const char* kClearPasswordValue = "Password";
  static constexpr const char* kDefaultUserName = "admin";
  // The out-of-the-box password, as its hash.
  static constexpr const char* kDefaultPasswordHash =
      "pbkdf2-sha256$100000$727871756575652d6c6f67696e2d3031$"
      "5fc702dc0d09b4c468590cb53c00279aaf009060f0a95d6257d37be00d18da81";
  static constexpr unsigned kHashIterations = 100000;

  struct Account {
    std::string user_name;      // GBK
    std::string password_hash;  // "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"
  };
  // The account: each value from the store, or its default when the store
  // has none (an empty stored user name counts as none: the account always
  // has a name). A clear password left by an older store is hashed, written
  // back as the hash and removed.
  static Account LoadAccount();
  // Stores the account with the password (GBK) hashed under a new salt; a
  // clear password left in the store is removed. False when a value could
  // not be written.
  static bool SaveAccount(const std::string& user_name, const std::string& password);
  // The hash text of a password (GBK) under a salt of 16 random bytes; ""
  // when no random bytes could be had.
  static std::string HashPassword(const std::string& password);
  // Whether the password (GBK) matches a hash text; a malformed hash
  // matches nothing.
  static bool VerifyPassword(const std::string& hash, const std::string& password);
  // What a remembered password shows in its field; never a stored value.
  static QString RememberedMarker();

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
  // The password field holds the marker of the stored credential, untouched.
  bool remembered_ = false;
};
