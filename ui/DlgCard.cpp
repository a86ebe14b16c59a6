/*
 * Looks up a patient by the card number typed or read into a dialog and signs the patient in, at
 * once when automatic sign-in is ticked, otherwise by button or a second Enter. An event filter on
 * the dialog and its widgets sends key presses through HandleKey, where Enter starts SearchCard.
 * The search keeps its hit in patient_, which SignIn looks up again by SN before it issues the
 * operation. Patient fields are copied under PatientLock and put into widgets after it is
 * released.
 */
#include "DlgCard.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <mutex>
#include <utility>

#include "Label.h"
#include "PatientManage.h"
#include "PatientOperation.h"
#include "SysCfg.h"
#include "qtext.h"
#include "ss_log.h"

using namespace Qt::StringLiterals;

namespace {

// A state above 4 makes the patient manager search all five lists.
constexpr int kAllLists = PATIENT_NOT_SIGNED + 1;

const QColor kValueColour(244, 84, 13);
const QColor kResultColour(255, 50, 13);

// The id in decimal becomes the object name, so findChild can reach the widget by its number.
CLabel* ValueLabel(int id, const QColor& colour, QWidget* parent) {
  auto* l = new CLabel(parent);
  l->setObjectName(QString::number(id));
  l->SetTextColor(colour);
  return l;
}

}  // namespace

CDlgCard::CDlgCard(QWidget* parent) : QDialog(parent) {
  setWindowTitle(u"自动刷卡"_s);
  setModal(true);

  number_ = new QLineEdit(this);
  number_->setObjectName(QString::number(IDC_NUMBER));
  code_ = ValueLabel(IDC_CODE, kValueColour, this);
  name_ = ValueLabel(IDC_NAME, kValueColour, this);
  state_ = ValueLabel(IDC_STATE, kValueColour, this);
  result_ = ValueLabel(IDC_RESULT, kResultColour, this);
  auto_sign_ = new QCheckBox(u"自动签到"_s, this);
  auto_sign_->setObjectName(QString::number(IDC_AUTO_SIGN));
  sign_in_ = new QPushButton(u"签到"_s, this);
  sign_in_->setObjectName(QString::number(IDC_SIGN_IN));
  sign_in_->setAutoDefault(false);
  cancel_ = new QPushButton(u"取消"_s, this);
  cancel_->setObjectName(QString::number(IDC_CANCEL));
  cancel_->setAutoDefault(false);
  cancel_->hide();

  connect(sign_in_, &QPushButton::clicked, this, &CDlgCard::OnBnClickedSignIn);
  // The clicked signal does not fire for setChecked, so loading the saved setting in OnInitDialog
  // does not write it back.
  connect(auto_sign_, &QCheckBox::clicked, this, &CDlgCard::OnBnClickedAutoSign);

  // A caption and its value fill the same cell height and both draw from
  // the top of it in the same font: their texts share one baseline however
  // tall the rows grow.
  auto* values = new QGridLayout;
  const std::pair<QString, CLabel*> rows[] = {
      {u"卡号："_s, code_}, {u"姓名："_s, name_}, {u"状态："_s, state_}};
  int line = 0;
  for (const auto& [caption, value] : rows) {
    auto* label = new QLabel(caption, this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    value->SetFont(label->font());
    values->addWidget(label, line, 0);
    values->addWidget(value, line, 1);
    ++line;
  }
  values->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(auto_sign_);
  buttons->addStretch(1);
  buttons->addWidget(sign_in_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(number_);
  layout->addLayout(values);
  layout->addWidget(result_);
  layout->addLayout(buttons);
  // 352 x 150 dialog units in the 8-point dialog font.
  resize(528, 244);

  // This must follow the creation of the controls: findChildren returns only widgets that exist by
  // now, and a later one would miss the key handling.
  installEventFilter(this);
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

  OnInitDialog();
}

void CDlgCard::OnInitDialog() {
  code_->SetTextColor(kValueColour);
  name_->SetTextColor(kValueColour);
  state_->SetTextColor(kValueColour);
  result_->SetTextColor(kResultColour);
  auto_sign_->setChecked(CSysCfg::GetAutoCardSign());
  number_->setFocus();
}

// Blanks the three values too, so an earlier patient's data does not stand beside the message.
void CDlgCard::ShowNotFound(const QString& number) {
  result_->SetText(u"未找到卡号为 "_s + number + u" 的病人！"_s);
  code_->SetText({});
  name_->SetText({});
  state_->SetText({});
}

// Returns 1 once a patient is found and shown, even if the automatic sign-in then fails; 0 for an
// empty field, a miss or a state that rules out automatic sign-in.
int CDlgCard::SearchCard() {
  const QString number = number_->text();
  if (number.isEmpty()) {
    // Enter on the emptied field confirms the patient found before; with none held, SignIn returns
    // 0.
    SignIn(patient_);
    return 0;
  }
  // Cleared on a hit and a miss alike, or the next card's digits would be appended to this number.
  number_->clear();

  CPatientManage* patients = GetPatientManage();
  const std::string code = rx::qt_to_gbk(number);
  // A miss also replaces the held patient with null, so a later Enter cannot sign in the previous
  // one.
  patient_ = patients ? patients->FindPatientByCode(code.c_str(), kAllLists) : nullptr;
  if (!patient_) {
    ShowNotFound(number);
    return 0;
  }

  QString shown_code, name, state_text;
  int state;
  {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    shown_code = rx::qt_from_gbk(patient_->code());
    name = rx::qt_from_gbk(patient_->name());
    state_text = rx::qt_from_gbk(patient_->GetStateText());
    state = patient_->state;
  }
  code_->SetText(shown_code);
  name_->SetText(name);
  state_->SetText(state_text);
  sign_in_->setVisible(state == PATIENT_NOT_SIGNED);

  if (auto_sign_->isChecked()) {
    // SignIn checks for a pending operation but not for the state, so other states are turned away
    // here.
    if (state != PATIENT_NOT_SIGNED) {
      result_->SetText(u"该病人的状态为"_s + state_text + u"，无法自动签到！"_s);
      return 0;
    }
    SignIn(patient_);
  }
  return 1;
}

int CDlgCard::SignIn(const CPatientPtr& patient) {
  if (!patient) return 0;
  CPatientManage* patients = GetPatientManage();
  std::string sn, code;
  {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    sn = patient->sn();
    code = patient->code();
  }
  // The held record may have left the lists since the search, so the operation goes to the one
  // listed now under the same SN.
  CPatientPtr current = patients ? patients->FindPatientBySn(sn.c_str(), kAllLists) : nullptr;
  if (!current) {
    SS_LOG_WARN("patient %s left the lists before the sign-in", sn.c_str());
    if (patient == patient_) patient_ = nullptr;
    ShowNotFound(rx::qt_from_gbk(code));
    return 0;
  }
  // Callers here pass patient_ by reference, so this assignment changes the parameter as well; the
  // code below uses only current.
  if (patient == patient_) patient_ = current;

  int handling, window;
  QString name;
  {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    handling = current->pending_window;
    window = current->window();
    name = rx::qt_from_gbk(current->name());
  }
  // -1 means no operation is pending. A positive value is the window at work, so 3 names window 3
  // in the message; 0 names the host.
  if (handling != -1) {
    result_->SetText(handling > 0 ? u"该病人正在被%1号窗口处理中..."_s.arg(handling)
                                  : u"该病人正在被主机处理中..."_s);
    return 0;
  }
  patients->OperatePatient(current, PATIENT_OP_SIGN_IN, window, 1);
  result_->SetText(u"病人 "_s + name + u"  签到成功！"_s);
  state_->SetText(u"已签到"_s);
  return 1;
}

void CDlgCard::OnBnClickedSignIn() { SignIn(patient_); }

void CDlgCard::OnBnClickedAutoSign() { CSysCfg::SetAutoCardSign(auto_sign_->isChecked() ? 1 : 0); }

// True swallows the key; false lets the focused control handle it as usual.
bool CDlgCard::HandleKey(QObject* watched, QKeyEvent* key) {
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      SearchCard();
      return true;
    case Qt::Key_Escape:
      return true;  // the dialog closes through its close box only
    default:
      break;
  }
  // A card reader types wherever the focus is: its characters also go to
  // the number field. Controls sit directly on the dialog, so a key a
  // control ignores reaches the dialog next and is not copied twice.
  const QString text = key->text();
  if (watched != number_ && watched != this && !text.isEmpty() && text.at(0).isPrint()) {
    QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), text, key->isAutoRepeat(),
                   static_cast<ushort>(key->count()));
    // The copy passes through the event filter again, but with number_ as the watched object, so
    // it is not copied a second time.
    QCoreApplication::sendEvent(number_, &copy);
  }
  return false;
}

bool CDlgCard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && HandleKey(watched, static_cast<QKeyEvent*>(event)))
    return true;
  return QDialog::eventFilter(watched, event);
}

void ShowCardSignIn(QWidget* parent) {
  CDlgCard dlg(parent);
  dlg.exec();
}
