#include "DlgPatient.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ControlIds.h"
#include "DataManage.h"
#include "Patient.h"
#include "PatientManage.h"
#include "PatientOperation.h"
#include "SysCfg.h"
#include "TermText.h"
#include "comm.h"
#include "platform/gbk.h"
#include "qtext.h"
#include "ss_log.h"

using namespace Qt::StringLiterals;

namespace {

// A state above 4 makes the patient manager search all five lists.
constexpr int kAllLists = PATIENT_NOT_SIGNED + 1;
// Word-table row of the dispensary's own name ("药房", "输液室", "抽血室").
constexpr int kDispensaryTerm = 10;

constexpr char16_t kWindowTip[] = u"窗口不能为空，请输入一个整数";

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The refusal of an empty dispensary choice, by use mode; null (no tip) for
// a mode without one.
const char16_t* DispensaryTip(int use_mode) {
  switch (use_mode) {
    case 0:
      return u"必须要选择药房，若无可选药房，可在药房管理处添加";
    case 1:
      return u"必须要选择输液室，若无可选输液室，可在输液室管理处添加";
    case 2:
      return u"必须要选择抽血室，若无可选抽血室，可在抽血室管理处添加";
    default:
      return nullptr;
  }
}

CPatientPtr FindBySn(const char* sn) {
  CPatientManage* patients = GetPatientManage();
  return patients && sn[0] ? patients->FindPatientBySn(sn, kAllLists) : nullptr;
}

QLabel* Static(const QString& text, int id, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  if (id) l->setObjectName(QString::number(id));
  return l;
}

QLineEdit* Edit(int id, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::number(id));
  return e;
}

}  // namespace

CDlgEditPatient::CDlgEditPatient(const char* sn, QWidget* parent) : QDialog(parent) {
  if (sn) {
    rx::gbk_copy(sn_, sizeof sn_, sn);
    edit_flag_ = FindBySn(sn_) ? 1 : 0;
  }

  setWindowTitle(u"病人信息"_s);
  setModal(true);

  title_ = Static(u"修改信息"_s, IDC_TITLE, this);
  ticket_ = Edit(IDC_TICKET, this);
  ticket_->setMaxLength(kFieldMax);
  ticket_hint_ = Static(u"（此项不填，则自动生成票号）"_s, IDC_TICKET_HINT, this);
  code_ = Edit(IDC_CODE, this);
  // Letters and digits only, so characters are bytes: a longer code would
  // be cut short when stored and no longer match its card.
  code_->setMaxLength(kFieldMax);
  name_ = Edit(IDC_NAME, this);
  dispensary_label_ = Static(u"药房："_s, IDC_DISPENSARY_LABEL, this);
  dispensary_ = new QComboBox(this);
  dispensary_->setObjectName(QString::number(IDC_DISPENSARY));
  dispensary_->setEditable(false);
  window_edit_ = Edit(IDC_WINDOW, this);
  AcceptDigitsOnly(window_edit_);
  default_window_ = new QCheckBox(u"设为默认挂号窗口"_s, this);
  default_window_->setObjectName(QString::number(IDC_DEFAULT_WINDOW));
  ok_ = new QPushButton(u"确定"_s, this);
  ok_->setObjectName(u"1"_s);
  ok_->setDefault(true);
  cancel_ = new QPushButton(u"取消"_s, this);
  cancel_->setObjectName(u"2"_s);
  cancel_->setAutoDefault(false);

  connect(ok_, &QPushButton::clicked, this, &CDlgEditPatient::OnBnClickedOk);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(default_window_, &QCheckBox::clicked, this, &CDlgEditPatient::OnBnClickedDefaultWindow);
  connect(window_edit_, &QLineEdit::textChanged, this, &CDlgEditPatient::OnEnChangeWindow);

  auto* grid = new QGridLayout;
  grid->addWidget(Static(u"票号："_s, IDC_TICKET_LABEL, this), 0, 0);
  grid->addWidget(ticket_, 0, 1);
  grid->addWidget(ticket_hint_, 1, 1);
  grid->addWidget(Static(u"病历号："_s, 0, this), 2, 0);
  grid->addWidget(code_, 2, 1);
  grid->addWidget(Static(u"病人姓名："_s, 0, this), 3, 0);
  grid->addWidget(name_, 3, 1);
  grid->addWidget(dispensary_label_, 4, 0);
  grid->addWidget(dispensary_, 4, 1);
  grid->addWidget(Static(u"窗口号："_s, 0, this), 5, 0);
  grid->addWidget(window_edit_, 5, 1);
  grid->addWidget(default_window_, 6, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addLayout(buttons);
  // 244 x 204 dialog units in the 8-point dialog font.
  resize(366, 331);

  // Enter and Esc are the dialog's wherever the focus is.
  installEventFilter(this);
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

  OnInitDialog();
}

void CDlgEditPatient::OnInitDialog() {
  dispensary_label_->setText(TermText(kDispensaryTerm));

  QStringList names;
  if (CDataManage* data = GetDataManage()) {
    for (const DispensaryPtr& d : data->GetDispensaries()) {
      if (!d) continue;
      auto lock = data->Lock();
      if (d->group_number != 0) names << rx::qt_from_gbk(d->name);
    }
  }
  // The list keeps itself sorted.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  dispensary_->addItems(names);
  dispensary_->setCurrentIndex(-1);

  CPatientPtr patient = edit_flag_ ? FindBySn(sn_) : nullptr;
  if (edit_flag_ && !patient) {
    // It left the lists since the dialog was asked for: register anew.
    SS_LOG_WARN("patient %s left the lists; opening a new registration", sn_);
    edit_flag_ = 0;
  }

  QString ticket, code, name;
  if (patient) {
    title_->setText(u"修改信息"_s);
    QString dispensary;
    {
      std::lock_guard<std::recursive_mutex> g(PatientLock());
      ticket = rx::qt_from_gbk(patient->ticket_number());
      code = rx::qt_from_gbk(patient->code());
      name = rx::qt_from_gbk(patient->name());
      dispensary = rx::qt_from_gbk(patient->dispensary_name());
      window_ = patient->window();
    }
    const int index = dispensary_->findText(dispensary, Qt::MatchExactly);
    if (index >= 0) dispensary_->setCurrentIndex(index);
    ticket_->setEnabled(false);
    ticket_hint_->hide();
    default_window_->hide();
  } else {
    title_->setText(u"手动挂号"_s);
    window_ = CSysCfg::GetRegWindow();
    default_window_->show();
    default_window_->setChecked(true);
  }

  ticket_->setText(ticket);
  code_->setText(code);
  name_->setText(name);
  {
    QSignalBlocker block(window_edit_);
    window_edit_->setText(QString::number(window_));
  }
  OnEnChangeWindow();
}

bool CDlgEditPatient::ReadWindow(int* value) const {
  const QString text = window_edit_->text();
  if (text.isEmpty()) return false;
  bool ok = false;
  const int v = text.toInt(&ok, 10);
  if (!ok) return false;  // more digits than a window number holds
  *value = v;
  return true;
}

bool CDlgEditPatient::TakeWindow() {
  int value = 0;
  if (!ReadWindow(&value)) {
    ShowTip(kWindowTip);
    return false;
  }
  window_ = value;
  return true;
}

void CDlgEditPatient::OnEnChangeWindow() {
  if (TakeWindow()) default_window_->setChecked(window_ == CSysCfg::GetRegWindow());
}

void CDlgEditPatient::OnBnClickedDefaultWindow() {
  if (TakeWindow()) CSysCfg::SetRegWindow(default_window_->isChecked() ? window_ : 0);
}

void CDlgEditPatient::OnBnClickedOk() {
  const QString ticket = ticket_->text();
  const QString code = code_->text();
  const QString name = name_->text();

  int window = 0;
  if (!ReadWindow(&window)) {
    ShowTip(kWindowTip);
    return;
  }
  window_ = window;

  const std::string code_gbk = rx::qt_to_gbk(code);
  if (code_gbk.empty()) {
    ShowTip(u"病历号不能为空");
    return;
  }
  if (!std::all_of(code_gbk.begin(), code_gbk.end(),
                   [](char c) { return IsAsciiAlnum(static_cast<unsigned char>(c)); })) {
    ShowTip(u"病历号只能包含数字和字母");
    return;
  }
  if (dispensary_->currentIndex() < 0) {
    ShowTip(DispensaryTip(CSysCfg::GetUseMode()));
    return;
  }
  if (name.isEmpty()) {
    ShowTip(u"请输入姓名");
    return;
  }
  if (name.size() > kNameMax) {
    ShowTip(u"姓名超过15字,请重新输入");
    return;
  }

  CPatientManage* patients = GetPatientManage();
  if (!patients) {
    SS_LOG_ERROR("no patient manager");
    return;
  }
  const std::string name_gbk = rx::qt_to_gbk(name);
  const std::string dispensary_gbk = rx::qt_to_gbk(dispensary_->currentText());

  CPatientPtr patient;
  int op;
  if (edit_flag_) {
    patient = FindBySn(sn_);
    if (!patient) {
      // Taken out of the lists (a reload) while the dialog was open:
      // there is nothing left to correct.
      SS_LOG_WARN("patient %s left the lists before the edit was saved", sn_);
      ShowTip(u"该病人已不在队列中，无法修改");
      reject();
      return;
    }
    op = PATIENT_OP_UPDATE;
  } else {
    patient = std::make_shared<CPatient>();
    patient->SetSn(nullptr);
    patient->SetTicketNumber(rx::qt_to_gbk(ticket).c_str());
    op = PATIENT_OP_NEW;
  }
  patient->SetCode(code_gbk.c_str());
  patient->SetName(name_gbk.c_str());
  patient->SetDispensary(dispensary_gbk.c_str());

  patients->OperatePatient(patient, op, window_, 1);
  accept();
}

bool CDlgEditPatient::HandleKey(QKeyEvent* key) {
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      OnBnClickedOk();
      return true;
    case Qt::Key_Escape:
      reject();
      return true;
    default:
      return false;
  }
}

bool CDlgEditPatient::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

bool EditPatient(const char* sn, QWidget* parent) {
  CDlgEditPatient dlg(sn, parent);
  return dlg.exec() == QDialog::Accepted;
}
