/*
 * Builds the button strip from a table of pictures and words and turns each click into an action.
 * The constructor walks kButtonIds, takes each button's look from kLooks and files the button in
 * buttons_, which the connections and Button() then read. Broadcast, reconnect and software
 * information are started from here, while registration, card sign-in and exit only emit signals.
 * Keys take another path: the filter on the buttons and the strip's own key handlers both ask
 * HandleKey, so a key is treated alike wherever the focus is.
 */
#include "ButtonDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>

#include "DbgLogDialog.h"
#include "DlgSoftware.h"
#include "HisManage.h"
#include "MessageBox.h"
#include "ProgramIcons.h"
#include "TermText.h"
#include "comm.h"
#include "ss_log.h"

using namespace Qt::StringLiterals;

namespace {

// Each button's picture and the few words of its action, shown under the
// picture and as its tooltip. An empty word names the row of the use-mode
// word table the words start with.
struct ButtonLook {
  int id;
  const char16_t* picture;
  const char16_t* words;
  int term_row;  // -1: `words` alone
};

constexpr int kTermAction = 0;  // "取药" / "输液" / "抽血"

// Every id in kButtonIds needs a row here; an id without one still gets a button, but with no
// picture or words. Row order does not matter, as rows are found by id.
constexpr ButtonLook kLooks[] = {
    {CButtonDialog::IDC_BROADCAST, u"broadcast.svg", u"直接广播", -1},
    {CButtonDialog::IDC_NEW_PATIENT, u"new_patient.svg", u"登记", kTermAction},
    {CButtonDialog::IDC_HIS_RECONNECT, u"his_reconnect.svg", u"重连HIS", -1},
    {CButtonDialog::IDC_SOFTWARE_INFO, u"software_info.svg", u"软件信息", -1},
    {CButtonDialog::IDC_EXIT, u"exit.svg", u"退出", -1},
    {CButtonDialog::IDC_CARD_SIGN_IN, u"card_sign_in.svg", u"刷卡签到", -1},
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
    // The id as text, such as "1358", lets a caller find the button by object name.
    b->setObjectName(QString::number(id));
    b->setFixedSize(kButtonSize, kButtonSize);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIcon(ButtonIcon(id));
    b->setIconSize(QSize(kIconSize, kIconSize));
    const QString words = ButtonText(id);
    b->setText(words);
    b->setToolTip(words);
    b->setAutoRaise(true);
    // A focused button gets key events before the strip does. Without the filter, Space would
    // press it.
    b->installEventFilter(this);
    row->addWidget(b, 0, Qt::AlignTop);
    buttons_[id] = b;
  }
  row->addStretch(1);
  setMinimumHeight(kStripHeight);

  // Must follow the loop: operator[] on an id not yet filed would add a null button to the map.
  connect(buttons_[IDC_BROADCAST], &QToolButton::clicked, this, &CButtonDialog::OnBroadcast);
  connect(buttons_[IDC_NEW_PATIENT], &QToolButton::clicked, this, &CButtonDialog::OnNewPatient);
  connect(buttons_[IDC_HIS_RECONNECT], &QToolButton::clicked, this, &CButtonDialog::OnHisReconnect);
  connect(buttons_[IDC_SOFTWARE_INFO], &QToolButton::clicked, this, &CButtonDialog::OnSoftwareInfo);
  connect(buttons_[IDC_EXIT], &QToolButton::clicked, this, &CButtonDialog::OnExit);
  connect(buttons_[IDC_CARD_SIGN_IN], &QToolButton::clicked, this, &CButtonDialog::OnCardSignIn);
}

QToolButton* CButtonDialog::Button(int id) const {
  // find() leaves the map as it is for an unknown id, where operator[] would add an entry.
  const auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

QIcon CButtonDialog::ButtonIcon(int id) {
  const ButtonLook* s = Look(id);
  return s ? rx::ProgramIcon(QString::fromUtf16(s->picture)) : QIcon();
}

QString CButtonDialog::ButtonText(int id) {
  const ButtonLook* s = Look(id);
  if (!s) return {};
  QString words = QString::fromUtf16(s->words);
  // With row 0 reading "取药", the words "登记" become "取药登记". Rows start at 0, so only a negative one
  // means no prefix.
  if (s->term_row >= 0) words.prepend(TermText(s->term_row));
  return words;
}

void CButtonDialog::OnBroadcast() { ToggleBroadcastWindow(); }

void CButtonDialog::OnNewPatient() { emit NewPatientRequested(); }

void CButtonDialog::OnHisReconnect() {
  CHisManage* his = CHisManage::Instance();
  if (!his) return;
  // Only an attempt under way blocks the request; in any other state, connected included, a new
  // connection is asked for.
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
  // Every answer but Cancel leaves the program. The strip only emits the signal; closing is up to
  // its receiver.
  const QMessageBox::StandardButton answer = ShowMessageBox(
      this, u"确定要退出取药主机软件？"_s, u" "_s, QMessageBox::Ok | QMessageBox::Cancel);
  if (answer != QMessageBox::Cancel) emit CloseMainWindowRequested();
}

void CButtonDialog::OnCardSignIn() { emit CardSignInRequested(); }

// True means the event must go no further. Releases are taken as well as presses, so no widget
// sees half a keystroke, but F6 toggles the log on the press alone; otherwise one stroke would
// show and hide it again.
bool CButtonDialog::HandleKey(QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  // The cast holds only because the type was checked above: the event filter passes in events of
  // every kind.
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
  // Returning true ends delivery, so the button never sees the key.
  if (HandleKey(event)) return true;
  return QWidget::eventFilter(watched, event);
}

// Serves keys that reach the strip itself, by focus or passed up from a child. Accepting the event
// keeps Qt from offering it to the parent window.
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
