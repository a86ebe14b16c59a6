#include "LoginDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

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

void Error(QWidget* parent, const QString& text) {
  ShowMessageBox(parent, text, u"错误"_s, QMessageBox::Ok);
}

}  // namespace

CLogUI::Account CLogUI::LoadAccount() {
  Account a;
  if (!ReadValue(kUserNameValue, a.user_name) || a.user_name.empty())
    a.user_name = kDefaultUserName;
  if (!ReadValue(kPasswordValue, a.password)) a.password = kDefaultPassword;
  return a;
}

bool CLogUI::SaveAccount(const Account& account) {
  const bool name_ok = WriteValue(kUserNameValue, account.user_name);
  const bool password_ok = WriteValue(kPasswordValue, account.password);
  return name_ok && password_ok;
}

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
  connect(remember_, &QCheckBox::clicked, this, &CLogUI::OnRememberClicked);
  connect(auto_login_, &QCheckBox::clicked, this, &CLogUI::OnAutoLoginClicked);
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kAutoLoginMs);
  connect(&timer_, &QTimer::timeout, this, &CLogUI::OnAutoLoginTimer);

  cancel_->hide();
  if (CSysCfg::GetAutoLogin()) {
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
  password_->setText(rx::qt_from_gbk(a.password));
}

void CLogUI::OnLogin() {
  if (login_->text() == kLoggingInText) {
    timer_.stop();
    login_->setText(kLoginAgainText);
    return;
  }
  Check();
}

void CLogUI::OnAutoLoginTimer() {
  timer_.stop();
  Check();
}

void CLogUI::Check() {
  const Account a = LoadAccount();
  // Compared as typed: a character GBK cannot hold never matches.
  const QString user = user_->text();
  if (user != rx::qt_from_gbk(a.user_name)) {
    if (user.isEmpty()) {
      Error(this, u"用户名不能为空"_s);
    } else {
      result_ = kNoSuchUser;
      Error(this, u"用户名不存在！"_s);
    }
    return;
  }
  if (password_->text() != rx::qt_from_gbk(a.password)) {
    result_ = kWrongPassword;
    Error(this, u"密码错误！"_s);
    return;
  }
  result_ = kLoggedIn;
  accept();
}

void CLogUI::reject() {
  timer_.stop();
  result_ = kCancelled;
  QDialog::reject();
}

void CLogUI::OnRememberClicked() { CSysCfg::SetRememberPassword(remember_->isChecked() ? 1 : 0); }

void CLogUI::OnAutoLoginClicked() {
  const bool on = auto_login_->isChecked();
  if (on) {
    remember_->setChecked(true);
    CSysCfg::SetRememberPassword(1);
  }
  CSysCfg::SetAutoLogin(on ? 1 : 0);
}
