#include "ButtonDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>

#include "DbgLogDialog.h"
#include "DlgSoftware.h"
#include "HisManage.h"
#include "MessageBox.h"
#include "comm.h"
#include "ss_log.h"

using namespace Qt::StringLiterals;

namespace {

struct ButtonLook {
  int id;
  QStyle::StandardPixmap picture;
  QStringView tip;
};

constexpr ButtonLook kLooks[] = {
    {CButtonDialog::IDC_BROADCAST, QStyle::SP_MediaVolume, u"直接广播"},
    {CButtonDialog::IDC_NEW_PATIENT, QStyle::SP_FileIcon, u"手工登记"},
    {CButtonDialog::IDC_HIS_RECONNECT, QStyle::SP_BrowserReload, u"重新连接HIS"},
    {CButtonDialog::IDC_SOFTWARE_INFO, QStyle::SP_MessageBoxInformation, u"软件信息"},
    {CButtonDialog::IDC_EXIT, QStyle::SP_DialogCloseButton, u"退出"},
    {CButtonDialog::IDC_CARD_SIGN_IN, QStyle::SP_DialogApplyButton, u"刷卡签到"},
};

const ButtonLook* Look(int id) {
  for (const ButtonLook& s : kLooks)
    if (s.id == id) return &s;
  return nullptr;
}

}  // namespace

CButtonDialog::CButtonDialog(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (int id : kButtonIds) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::number(id));
    b->setFixedSize(kButtonSize, kButtonSize);
    b->setIcon(ButtonIcon(id));
    b->setIconSize(QSize(kButtonSize - 16, kButtonSize - 16));
    b->setToolTip(Look(id)->tip.toString());
    b->setAutoRaise(true);
    b->installEventFilter(this);
    row->addWidget(b, 0, Qt::AlignTop);
    buttons_[id] = b;
  }
  row->addStretch(1);
  setMinimumHeight(kStripHeight);

  connect(buttons_[IDC_BROADCAST], &QToolButton::clicked, this, &CButtonDialog::OnBroadcast);
  connect(buttons_[IDC_NEW_PATIENT], &QToolButton::clicked, this, &CButtonDialog::OnNewPatient);
  connect(buttons_[IDC_HIS_RECONNECT], &QToolButton::clicked, this, &CButtonDialog::OnHisReconnect);
  connect(buttons_[IDC_SOFTWARE_INFO], &QToolButton::clicked, this, &CButtonDialog::OnSoftwareInfo);
  connect(buttons_[IDC_EXIT], &QToolButton::clicked, this, &CButtonDialog::OnExit);
  connect(buttons_[IDC_CARD_SIGN_IN], &QToolButton::clicked, this, &CButtonDialog::OnCardSignIn);
}

QToolButton* CButtonDialog::Button(int id) const {
  const auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

QIcon CButtonDialog::ButtonIcon(int id) {
  const ButtonLook* s = Look(id);
  return s ? QApplication::style()->standardIcon(s->picture) : QIcon();
}

void CButtonDialog::OnBroadcast() { ToggleBroadcastWindow(); }

void CButtonDialog::OnNewPatient() { emit NewPatientRequested(); }

void CButtonDialog::OnHisReconnect() {
  CHisManage* his = CHisManage::Instance();
  if (!his) return;
  if (his->GetState() != CHisManage::kConnecting) {
    SS_LOG_INFO("Clicked Button3");
    his->RequestConnect();
    return;
  }
  ShowTip(u"数据库正在处理中，请等待。。。");
}

void CButtonDialog::OnSoftwareInfo() {
  CDlgSoftware dlg(this);
  dlg.exec();
}

void CButtonDialog::OnExit() {
  const QMessageBox::StandardButton answer = ShowMessageBox(
      this, u"确定要退出取药主机软件？"_s, u" "_s, QMessageBox::Ok | QMessageBox::Cancel);
  if (answer != QMessageBox::Cancel) emit CloseMainWindowRequested();
}

void CButtonDialog::OnCardSignIn() { emit CardSignInRequested(); }

bool CButtonDialog::HandleKey(QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
      return true;
    case Qt::Key_F6:
      if (event->type() == QEvent::KeyPress) CDbgLogDialog::ToggleDebugLog();
      return true;
    default:
      return false;
  }
}

bool CButtonDialog::eventFilter(QObject* watched, QEvent* event) {
  if (HandleKey(event)) return true;
  return QWidget::eventFilter(watched, event);
}

void CButtonDialog::keyPressEvent(QKeyEvent* event) {
  if (HandleKey(event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CButtonDialog::keyReleaseEvent(QKeyEvent* event) {
  if (HandleKey(event)) {
    event->accept();
    return;
  }
  QWidget::keyReleaseEvent(event);
}
