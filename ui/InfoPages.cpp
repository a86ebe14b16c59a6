/*
 * Builds two settings pages, each a list of the data manager's records with fields and buttons to
 * change them. A button's slot checks its input, converts the text to GBK and calls the manager;
 * it does not edit the list rows itself. Rows are rebuilt in Reload, which runs once at
 * construction and again when the manager's change message arrives through the page's door. Doors
 * come from a mutex-guarded pool shared by both pages: a page leases one, registers it with the
 * manager, and gives it back in its destructor.
 */
#include "InfoPages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <mutex>
#include <vector>

#include "ListPage.h"
#include "DataManage.h"
#include "HisManage.h"
#include "MessageBox.h"
#include "ReportCtrl.h"
#include "TermText.h"
#include "WindowView.h"
#include "qtext.h"

using namespace Qt::StringLiterals;

namespace {

// Doors are never freed: a manager may hold one until the process ends.
std::mutex g_doors_mu;
// Owns the doors. Holding them by unique_ptr keeps a door's address fixed while the vector grows,
// so the raw pointers in g_free_doors and in the pages stay valid.
std::vector<std::unique_ptr<CWindowView>> g_doors;
std::vector<CWindowView*> g_free_doors;

}  // namespace

// Takes the door returned last, or makes one when none is free, so the pool grows only to the
// largest number leased at once: two pages opened, closed and opened again still use two doors.
CWindowView* LeaseDataView(std::function<LRESULT(UINT, WPARAM, LPARAM)> handler) {
  CWindowView* door = nullptr;
  {
    std::lock_guard lock(g_doors_mu);
    if (!g_free_doors.empty()) {
      door = g_free_doors.back();
      g_free_doors.pop_back();
    } else {
      g_doors.push_back(std::make_unique<CWindowView>());
      door = g_doors.back().get();
    }
  }
  // Attaching can happen outside the lock, because the door is already off the free list and no
  // other caller can be given it.
  door->Attach(std::move(handler));
  return door;
}

void ReturnDataView(CWindowView* door) {
  if (!door) return;
  // Detach must come before the door is listed as free. Once listed, another thread may lease it
  // and attach a new handler, which a late Detach would remove.
  door->Detach();
  std::lock_guard lock(g_doors_mu);
  g_free_doors.push_back(door);
}

// ---- dispensaries -----------------------------------------------------------

CDispensaryInfoDlg::CDispensaryInfoDlg(CDataManage* data, QWidget* parent)
    : QWidget(parent),
      data_(data ? data : GetDataManage()),
      list_(new CReportCtrl(this)),
      name_(new QLineEdit(this)),
      add_(new QPushButton(u"添加"_s, this)),
      manage_(new QPushButton(u"本机管理"_s, this)),
      unmanage_(new QPushButton(u"取消管理"_s, this)),
      delete_(new QPushButton(u"删除"_s, this)) {
  setObjectName(u"DispensaryInfoPage"_s);
  // The lambda asks for the HIS manager at each call, so one that appears after the page was built
  // is still noticed. Without one the state counts as connected, and SetGroup then reports
  // failures itself.
  his_state_ = [] {
    CHisManage* his = CHisManage::Instance();
    return his ? his->GetState() : static_cast<int>(CHisManage::kConnected);
  };
  // The order of the columns must match enum Column and the rows built in Reload.
  list_->SetColumns(TermText(20) + u",200,0;组号,80,1;本机管理,100,1"_s);
  name_->setMaxLength(kNameMaxChars);

  auto* title = new QLabel(TermText(18), this);
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel(TermText(17), this));
  row->addWidget(name_, 1);
  row->addWidget(add_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(list_, 1);
  layout->addLayout(LeftButtonRow({manage_, unmanage_, delete_}));
  layout->addLayout(row);

  connect(add_, &QPushButton::clicked, this, &CDispensaryInfoDlg::OnAdd);
  connect(manage_, &QPushButton::clicked, this, &CDispensaryInfoDlg::OnManage);
  connect(unmanage_, &QPushButton::clicked, this, &CDispensaryInfoDlg::OnUnmanage);
  connect(delete_, &QPushButton::clicked, this, &CDispensaryInfoDlg::OnDelete);

  // The door is registered before the first Reload, so a change published between the two still
  // has a door to go to instead of being missed.
  door_ = LeaseDataView(ReloadOn(WM_RX_DISPENSARIES_CHANGED, [this] { Reload(); }));
  if (data_) data_->RegisterDispensaryView(door_);
  Reload();
}

// The body runs before the members are destroyed, so the handler, which captures this page, is
// detached while the page is still whole.
CDispensaryInfoDlg::~CDispensaryInfoDlg() { ReturnDataView(door_); }

// Detaches but keeps the lease, so the door cannot pass to another page while this one exists. The
// destructor detaches it a second time and returns it.
void CDispensaryInfoDlg::SetClosing() {
  if (door_) door_->Detach();
}

// The selection is remembered by name, not by row number, because rows may move when the list is
// rebuilt. Without a manager the list is left empty.
void CDispensaryInfoDlg::Reload() {
  const QString selected = SelectedName();
  list_->DeleteAllItems();
  if (!data_) return;
  QList<QStringList> rows;  // in column order
  // The last column is derived from the group number: 0 shows 否, while any other value, such as -1
  // or 3, shows 是.
  for (const DispensaryPtr& d : data_->GetDispensaries())
    rows.append({rx::qt_from_gbk(d->name), QString::number(d->group_number),
                 d->group_number != 0 ? u"是"_s : u"否"_s});
  list_->InsertItems(0, rows);
  if (!selected.isEmpty()) SelectName(selected);
}

QString CDispensaryInfoDlg::SelectedName() const { return list_->GetSelectedItemText(kName); }

bool CDispensaryInfoDlg::SelectName(const QString& name) {
  return list_->SelectItem(list_->FindItem(kName, name));
}

void CDispensaryInfoDlg::Refuse(const QString& text) {
  ShowMessageBox(this, text, u"提示"_s, QMessageBox::Ok, QMessageBox::Warning);
}

// The cheap checks run first, so the manager is asked only about names that fit. The field is
// cleared only on success; after a refusal the text stays there to be corrected.
void CDispensaryInfoDlg::OnAdd() {
  if (!data_) return;
  const QString name = name_->text().trimmed();
  if (name.isEmpty()) return Refuse(TermText(10) + u"名称不能为空！"_s);
  // Characters and GBK bytes are limited separately, as a Chinese character takes two bytes: 20 of
  // them make 40. The byte test uses >= to leave room for the terminating null.
  const std::string gbk = rx::qt_to_gbk(name);
  // The record keeps 63 bytes; the column 20 characters.
  if (name.size() > kNameMaxChars || gbk.size() >= sizeof(DispensaryRecord::name))
    return Refuse(TermText(10) + u"名称不能超过%1个字！"_s.arg(int(kNameMaxChars)));
  if (data_->FindDispensaryByName(gbk.c_str())) return Refuse(TermText(12));
  if (!data_->AddDispensary(gbk.c_str())) return Refuse(TermText(15) + u"失败！"_s);
  name_->clear();
  SelectName(name);
}

// Only zero or non-zero counts when comparing with the present state. A dispensary in group 3 that
// is asked to be managed (-1) returns early and keeps its 3.
void CDispensaryInfoDlg::SetGroup(int group) {
  if (!data_) return;
  const QString name = SelectedName();
  if (name.isEmpty()) return Refuse(u"请先选择"_s + TermText(10));
  const std::string gbk = rx::qt_to_gbk(name);
  const DispensaryPtr d = data_->FindDispensaryByName(gbk.c_str());
  // Already as asked: nothing to change, nothing to refuse.
  if (d && (d->group_number != 0) == (group != 0)) return;
  // While the HIS connection is being made the manager refuses with a tip
  // of its own.
  const bool connecting = his_state_ && his_state_() == CHisManage::kConnecting;
  if (!data_->SetDispensaryGroup(gbk.c_str(), group) && !connecting)
    Refuse(u"设置"_s + TermText(10) + u"失败！"_s);
}

void CDispensaryInfoDlg::OnManage() { SetGroup(-1); }
void CDispensaryInfoDlg::OnUnmanage() { SetGroup(0); }

void CDispensaryInfoDlg::OnDelete() {
  if (!data_) return;
  // The name is copied before the question is asked, so a reload while the box is open cannot
  // change which dispensary is deleted.
  const QString name = SelectedName();
  if (name.isEmpty()) return Refuse(u"请先选择"_s + TermText(10));
  if (ShowMessageBox(this, u"确认删除%1？"_s.arg(name), u"提示"_s,
                     QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question) !=
      QMessageBox::Ok)
    return;
  if (!data_->DeleteDispensary(rx::qt_to_gbk(name).c_str())) Refuse(TermText(11));
}

// ---- doctors ------------------------------------------------------------------

CDoctorInfoDlg::CDoctorInfoDlg(CDataManage* data, QWidget* parent)
    : QWidget(parent),
      data_(data ? data : GetDataManage()),
      list_(new CReportCtrl(this)),
      code_(new QLineEdit(this)),
      name_(new QLineEdit(this)),
      username_(new QLineEdit(this)),
      password_(new QLineEdit(this)),
      new_(new QPushButton(u"新建"_s, this)),
      save_(new QPushButton(u"保存"_s, this)),
      delete_(new QPushButton(u"删除"_s, this)) {
  setObjectName(u"DoctorInfoPage"_s);
  // Passwords are never listed.
  list_->SetColumns(u"编号,120,0;姓名,120,0;用户名,120,0;登录窗口,100,1"_s);
  code_->setMaxLength(kCodeMax);
  name_->setMaxLength(kNameMax);
  username_->setMaxLength(kUserNameMax);
  password_->setMaxLength(kPasswordMax);
  password_->setEchoMode(QLineEdit::Password);

  auto* fields = new QGridLayout();
  fields->addWidget(new QLabel(u"医生编号："_s, this), 0, 0);
  fields->addWidget(code_, 0, 1);
  fields->addWidget(new QLabel(u"医生姓名："_s, this), 0, 2);
  fields->addWidget(name_, 0, 3);
  fields->addWidget(new QLabel(u"用户名："_s, this), 1, 0);
  fields->addWidget(username_, 1, 1);
  fields->addWidget(new QLabel(u"密码："_s, this), 1, 2);
  fields->addWidget(password_, 1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(u"医生信息"_s, this));
  layout->addWidget(list_, 1);
  layout->addLayout(fields);
  layout->addLayout(LeftButtonRow({new_, save_, delete_}));

  connect(new_, &QPushButton::clicked, this, &CDoctorInfoDlg::OnNew);
  connect(save_, &QPushButton::clicked, this, &CDoctorInfoDlg::OnSave);
  connect(delete_, &QPushButton::clicked, this, &CDoctorInfoDlg::OnDelete);
  // Only a click fills the fields. Reload restores the selection without filling them, so a change
  // published by the manager does not overwrite what is being typed.
  connect(list_, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { FillFromRow(index.row()); });

  door_ = LeaseDataView(ReloadOn(WM_RX_DOCTORS_CHANGED, [this] { Reload(); }));
  if (data_) data_->RegisterDoctorView(door_);
  Reload();
}

CDoctorInfoDlg::~CDoctorInfoDlg() { ReturnDataView(door_); }

void CDoctorInfoDlg::SetClosing() {
  if (door_) door_->Detach();
}

void CDoctorInfoDlg::Reload() {
  const QString selected = list_->GetSelectedItemText(kCode);
  list_->DeleteAllItems();
  if (!data_) return;
  std::vector<DoctorPtr> doctors = data_->GetDoctors();
  auto lock = data_->Lock();  // login windows change on the handsets' threads
  QList<QStringList> rows;    // in column order
  // A negative login window means not logged in; 0 is a window number like the others and is shown
  // as "0".
  for (const DoctorPtr& d : doctors)
    rows.append({rx::qt_from_gbk(d->code), rx::qt_from_gbk(d->name), rx::qt_from_gbk(d->username),
                 d->login_window < 0 ? u"未登录"_s : QString::number(d->login_window)});
  // Released once the texts are copied, so filling the widget does not hold up the threads that
  // need the lock.
  lock.unlock();
  list_->InsertItems(0, rows);
  if (!selected.isEmpty()) list_->SelectItem(list_->FindItem(kCode, selected));
}

// Selecting a row from code does not fill the fields, so this does it explicitly, and only after
// SelectItem has accepted the row.
bool CDoctorInfoDlg::SelectCode(const QString& code) {
  const int row = list_->FindItem(kCode, code);
  if (!list_->SelectItem(row)) return false;
  FillFromRow(row);
  return true;
}

// The row supplies only the code; the record is looked up in the manager because the list does not
// carry the password. If the doctor is gone by then, the fields keep their contents.
void CDoctorInfoDlg::FillFromRow(int row) {
  if (!data_ || row < 0 || row >= list_->GetItemCount()) return;
  const DoctorPtr d = data_->FindDoctorByCode(rx::qt_to_gbk(list_->GetItemText(row, kCode)).c_str());
  if (!d) return;
  auto lock = data_->Lock();
  code_->setText(rx::qt_from_gbk(d->code));
  name_->setText(rx::qt_from_gbk(d->name));
  username_->setText(rx::qt_from_gbk(d->username));
  password_->setText(rx::qt_from_gbk(d->password));
}

// The list selection is left alone. That does no harm to a following save, as OnSave goes by the
// code field and not by the selected row.
void CDoctorInfoDlg::OnNew() {
  for (QLineEdit* e : {code_, name_, username_, password_}) e->clear();
  code_->setFocus();
}

void CDoctorInfoDlg::OnSave() {
  if (!data_) return;
  const std::string code = rx::qt_to_gbk(code_->text().trimmed());
  const std::string username = rx::qt_to_gbk(username_->text().trimmed());
  // The password is the one field passed untrimmed, so spaces at its ends count as part of it. On
  // failure the fields stay as typed.
  if (!data_->SaveDoctor(code.c_str(), username.c_str(), rx::qt_to_gbk(name_->text().trimmed()).c_str(),
                         rx::qt_to_gbk(password_->text()).c_str())) {
    const std::u16string why = data_->GetLastErrorText();
    ShowMessageBox(this, QString::fromUtf16(why.data(), static_cast<qsizetype>(why.size())),
                   u"错误"_s, QMessageBox::Ok, QMessageBox::Warning);
    return;
  }
  // An empty code became the user name.
  SelectCode(rx::qt_from_gbk(code.empty() ? username : code));
}

void CDoctorInfoDlg::OnDelete() {
  if (!data_) return;
  const int row = SelectedRowOrWarn(this, list_, u"请先选择医生"_s);
  if (row < 0) return;
  // The code identifies the doctor to delete, while the name only appears in the question. It is
  // copied first, since rows may be rebuilt while the box is open.
  const QString code = list_->GetItemText(row, kCode);
  if (ShowMessageBox(this, u"确认删除医生%1？"_s.arg(list_->GetItemText(row, kName)), u"提示"_s,
                     QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question) !=
      QMessageBox::Ok)
    return;
  if (!data_->DeleteDoctor(rx::qt_to_gbk(code).c_str())) {
    const std::u16string why = data_->GetLastErrorText();
    ShowMessageBox(this, QString::fromUtf16(why.data(), static_cast<qsizetype>(why.size())),
                   u"错误"_s, QMessageBox::Ok, QMessageBox::Warning);
    return;
  }
  // Clears the deleted doctor out of the fields; otherwise pressing save next would add the same
  // account again.
  OnNew();
}
