/*
 * Shows the modal login dialog and checks what is entered against the one account kept in the
 * per-user registry store. The constructor restores the saved choices, fills the fields and may
 * start the countdown. The login button and the timer both lead to Check, which reads the account
 * again and either accepts the dialog or leaves it open with a failure code in result_. The
 * button's caption is state too: OnLogin reads it to decide whether a press stops the countdown or
 * checks the entry. The remembered_ flag and the marker text together stand for the stored
 * credential.
 */
#include "LoginDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>
#include <vector>

#include <nettle/memops.h>
#include <nettle/pbkdf2.h>
#include <sys/random.h>

#include "MessageBox.h"
#include "SysCfg.h"
#include "platform/registry.h"
#include "qtext.h"

using namespace Qt::StringLiterals;

namespace {

const QString kLoginText = u"登陆"_s;
const QString kLoggingInText = u"登录中..."_s;
const QString kLoginAgainText = u"登录"_s;

bool ReadValue(const char* name, std::string& out) {
  std::vector<unsigned char> data;
  if (!rx::registry_get(CLogUI::kAccountKey, name, data)) return false;
  out.assign(data.begin(), data.end());
  return true;
}

bool WriteValue(const char* name, const std::string& value) {
  return rx::registry_set(CLogUI::kAccountKey, name,
                          std::vector<unsigned char>(value.begin(), value.end()));
}

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr const char* kHashScheme = "pbkdf2-sha256";

std::string Hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Reads two digits at a time. The end pointer has to reach the end of the pair, so "4g", of which
// only the 4 parses, is refused. Empty text fails as well, and after a failure `out` may hold the
// bytes read before the bad pair.
bool Unhex(std::string_view s, std::vector<unsigned char>& out) {
  if (s.empty() || s.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    unsigned v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + i + 2, v, 16);
    if (r.ec != std::errc() || r.ptr != s.data() + i + 2) return false;
    out.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

// The iteration count and the salt go into the text, so VerifyPassword repeats the derivation with
// the values the hash was made with, and hashes made under another kHashIterations still match.
std::string MakeHash(const std::string& password, unsigned iterations,
                     const std::vector<unsigned char>& salt) {
  unsigned char dk[kHashBytes];
  pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const uint8_t*>(password.data()),
                     iterations, salt.size(), salt.data(), sizeof dk, dk);
  return std::string(kHashScheme) + '$' + std::to_string(iterations) + '$' +
         Hex(salt.data(), salt.size()) + '$' + Hex(dk, sizeof dk);
}

void Error(QWidget* parent, const QString& text) {
  ShowMessageBox(parent, text, u"错误"_s, QMessageBox::Ok);
}

}  // namespace

std::string CLogUI::HashPassword(const std::string& password) {
  std::vector<unsigned char> salt(kSaltBytes);
  // A short or failed read gives "", which LoadAccount and SaveAccount take as "no hash" and do
  // not write.
  if (getrandom(salt.data(), salt.size(), 0) != static_cast<ssize_t>(salt.size())) return {};
  return MakeHash(password, kHashIterations, salt);
}

bool CLogUI::VerifyPassword(const std::string& hash, const std::string& password) {
  // scheme$iterations$salt$hash
  std::string_view rest = hash;
  std::string_view parts[4];
  // The first three parts each end at a '$' and the fourth takes all that is left. A further '$'
  // therefore ends up in the hash part, where Unhex refuses it.
  for (int i = 0; i < 4; ++i) {
    const size_t end = i < 3 ? rest.find('$') : rest.size();
    if (end == std::string_view::npos) return false;
    parts[i] = rest.substr(0, end);
    rest.remove_prefix(i < 3 ? end + 1 : end);
  }
  unsigned iterations = 0;
  // Parsing stops at the first character that is no digit, so the end pointer is compared below:
  // "100000x" is refused rather than read as 100000.
  auto r = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
  std::vector<unsigned char> salt, want;
  // The bound keeps a damaged store from stalling the dialog.
  if (parts[0] != kHashScheme || r.ec != std::errc() ||
      r.ptr != parts[1].data() + parts[1].size() || iterations == 0 || iterations > 10000000 ||
      !Unhex(parts[2], salt) || !Unhex(parts[3], want) || want.size() != kHashBytes)
    return false;
  unsigned char dk[kHashBytes];
  pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const uint8_t*>(password.data()),
                     iterations, salt.size(), salt.data(), sizeof dk, dk);
  // memeql_sec looks at all the bytes whatever they hold, so its time does not tell where two
  // hashes differ. It returns nonzero for equal.
  return memeql_sec(dk, want.data(), sizeof dk) != 0;
}

CLogUI::Account CLogUI::LoadAccount() {
  Account a;
  if (!ReadValue(kUserNameValue, a.user_name) || a.user_name.empty())
    a.user_name = kDefaultUserName;
  std::string clear;
  // A clear password is looked for before the stored hash and wins over it when both are present.
  if (ReadValue(kClearPasswordValue, clear)) {
    // An older store: the clear password becomes a hash and leaves the store.
    std::string hash = HashPassword(clear);
    // The clear value is deleted only after its hash has been written. If the write fails it
    // stays, and the next load tries again; this call uses the new hash either way.
    if (!hash.empty() && WriteValue(kPasswordHashValue, hash))
      rx::registry_delete(kAccountKey, kClearPasswordValue);
    a.password_hash = std::move(hash);
    if (!a.password_hash.empty()) return a;
  }
  if (!ReadValue(kPasswordHashValue, a.password_hash)) a.password_hash = kDefaultPasswordHash;
  return a;
}

bool CLogUI::SaveAccount(const std::string& user_name, const std::string& password) {
  const bool name_ok = WriteValue(kUserNameValue, user_name);
  const std::string hash = HashPassword(password);
  // The order matters: the clear value goes only once the new hash is stored. If it stayed, the
  // next LoadAccount would put its hash over the new one.
  const bool password_ok = !hash.empty() && WriteValue(kPasswordHashValue, hash) &&
                           rx::registry_delete(kAccountKey, kClearPasswordValue);
  return name_ok && password_ok;
}

// Eight characters whatever the password is, so the field does not show its length.
QString CLogUI::RememberedMarker() { return QString(8, QChar(0x25CF)); }

CLogUI::CLogUI(QWidget* parent) : QDialog(parent) {
  setWindowTitle(kLoginText);
  setModal(true);

  user_ = new QLineEdit(this);
  user_->setObjectName(QString::number(IDC_USER_NAME));
  password_ = new QLineEdit(this);
  password_->setObjectName(QString::number(IDC_PASSWORD));
  password_->setEchoMode(QLineEdit::Password);
  remember_ = new QCheckBox(u"记住密码"_s, this);
  remember_->setObjectName(QString::number(IDC_REMEMBER_PASSWORD));
  auto_login_ = new QCheckBox(u"自动登录"_s, this);
  auto_login_->setObjectName(QString::number(IDC_AUTO_LOGIN));
  login_ = new QPushButton(kLoginText, this);
  login_->setObjectName(QString::number(IDOK_LOGIN));
  // As the default button it also takes Enter, so the key and a click both arrive in OnLogin.
  login_->setDefault(true);
  cancel_ = new QPushButton(u"取消"_s, this);
  cancel_->setObjectName(QString::number(IDCANCEL_LOGIN));
  cancel_->setAutoDefault(false);

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(u"用户名："_s, this), 0, 0, Qt::AlignRight);
  fields->addWidget(user_, 0, 1);
  fields->addWidget(new QLabel(u"密码："_s, this), 1, 0, Qt::AlignRight);
  fields->addWidget(password_, 1, 1);
  fields->setColumnStretch(1, 1);

  auto* options = new QHBoxLayout;
  options->addWidget(remember_);
  options->addStretch(1);
  options->addWidget(auto_login_);

  // With the cancel button hidden the login button sits in the middle.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(login_);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(options);
  layout->addLayout(buttons);

  connect(login_, &QPushButton::clicked, this, &CLogUI::OnLogin);
  connect(cancel_, &QPushButton::clicked, this, &CLogUI::reject);
  // `clicked` comes from the user only, not from setChecked, so restoring the boxes below writes
  // nothing back to the settings.
  connect(remember_, &QCheckBox::clicked, this, &CLogUI::OnRememberClicked);
  connect(auto_login_, &QCheckBox::clicked, this, &CLogUI::OnAutoLoginClicked);
  // Any change to the marker means a typed password from then on.
  connect(password_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The flag is only ever cleared here. Typing the marker's characters again does not bring it
    // back, and the entry is then checked as ordinary text.
    if (text != RememberedMarker()) remembered_ = false;
  });
  // A coarse timer may be off by five percent, which would be 150 ms of the 3000.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kAutoLoginMs);
  connect(&timer_, &QTimer::timeout, this, &CLogUI::OnAutoLoginTimer);

  cancel_->hide();
  if (CSysCfg::GetAutoLogin()) {
    // Automatic login needs the remembered password, so this box is ticked whatever the other
    // setting says.
    remember_->setChecked(true);
    auto_login_->setChecked(true);
    FillFromAccount();
    login_->setText(kLoggingInText);
    timer_.start();
  } else if (CSysCfg::GetRememberPassword()) {
    remember_->setChecked(true);
    FillFromAccount();
  }
  user_->setFocus();
  user_->setCursorPosition(static_cast<int>(user_->text().size()));
}

int CLogUI::Run(QWidget* parent) {
  CLogUI dlg(parent);
  dlg.exec();
  return dlg.Result();
}

void CLogUI::FillFromAccount() {
  const Account a = LoadAccount();
  user_->setText(rx::qt_from_gbk(a.user_name));
  password_->setText(RememberedMarker());
  // Set by hand, because the textChanged handler can only clear it.
  remembered_ = true;
}

void CLogUI::OnLogin() {
  if (login_->text() == kLoggingInText) {
    timer_.stop();
    // With the caption changed, the next press goes on to Check.
    login_->setText(kLoginAgainText);
    return;
  }
  Check();
}

void CLogUI::OnAutoLoginTimer() {
  // The timer repeats. Left running it would fire again while the error box of a failed check is
  // open.
  timer_.stop();
  Check();
}

void CLogUI::Check() {
  const Account a = LoadAccount();
  // Compared as typed: a character GBK cannot hold never matches.
  const QString user = user_->text();
  if (user != rx::qt_from_gbk(a.user_name)) {
    // An empty name shows its own message and leaves result_ as it was.
    if (user.isEmpty()) {
      Error(this, u"用户名不能为空"_s);
    } else {
      result_ = kNoSuchUser;
      Error(this, u"用户名不存在！"_s);
    }
    return;
  }
  // Both are needed: the flag says the field was filled from the account, the text that it still
  // shows the marker. The hash is not consulted then.
  const bool stored = remembered_ && password_->text() == RememberedMarker();
  const std::string typed = rx::qt_to_gbk(password_->text());
  // A character GBK cannot hold makes the entry differ from any password.
  const bool fits = rx::qt_from_gbk(typed) == password_->text();
  if (!stored && !(fits && VerifyPassword(a.password_hash, typed))) {
    result_ = kWrongPassword;
    Error(this, u"密码错误！"_s);
    return;
  }
  result_ = kLoggedIn;
  accept();
}

void CLogUI::reject() {
  // Stopped first, so that no countdown can run Check on a dialog that has been closed.
  timer_.stop();
  result_ = kCancelled;
  QDialog::reject();
}

void CLogUI::OnRememberClicked() { CSysCfg::SetRememberPassword(remember_->isChecked() ? 1 : 0); }

void CLogUI::OnAutoLoginClicked() {
  const bool on = auto_login_->isChecked();
  if (on) {
    remember_->setChecked(true);
    // setChecked sends no `clicked`, so OnRememberClicked does not run and the setting is written
    // here. Unticking automatic login leaves the remember choice alone.
    CSysCfg::SetRememberPassword(1);
  }
  CSysCfg::SetAutoLogin(on ? 1 : 0);
}
