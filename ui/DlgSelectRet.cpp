#include "DlgSelectRet.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <iterator>
#include <memory>

#include "DataManage.h"
#include "HisManage.h"
#include "LikePattern.h"
#include "PatientManage.h"
#include "ReportCtrl.h"
#include "SysCfg.h"
#include "TermText.h"
#include "qtext.h"
#include "ss_db.h"
#include "ss_log.h"

using namespace Qt::StringLiterals;

namespace {

// A state above 4 makes the patient manager search all five lists.
constexpr int kAllLists = 5;

// Managed by this host.
constexpr int kManagedGroup = -1;

std::string JoinAnd(const std::vector<std::string>& conditions) {
  std::string out;
  for (const std::string& c : conditions) {
    if (c.empty()) continue;
    if (!out.empty()) out += " and ";
    out += c;
  }
  return out;
}

}  // namespace

CPatientPtr TakeQuickFindPatient(WPARAM wparam) {
  std::unique_ptr<CPatientPtr> box(reinterpret_cast<CPatientPtr*>(wparam));
  return box ? *box : nullptr;
}

CDlgSelectRet::CDlgSelectRet(const QString& code, const QString& name, const QString& ticket,
                             CView* owner, QWidget* parent)
    : QDialog(parent), code_(code), name_(name), ticket_(ticket), owner_(owner) {
  setWindowTitle(u"查询结果"_s);
  setModal(true);

  result_ = new QLabel(this);
  result_->setObjectName(QString::number(IDC_RESULT_TEXT));
  list_ = new CReportCtrl(this);
  select_ = new QPushButton(u"选择"_s, this);
  select_->setDefault(true);
  cancel_ = new QPushButton(u"取消"_s, this);
  connect(select_, &QPushButton::clicked, this, &CDlgSelectRet::OnBnClickedSelect);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &CReportCtrl::ItemButtonClicked, this, &CDlgSelectRet::OnItemButton);

  QueryPatients();
  OnInitDialog();
}

std::string CDlgSelectRet::DispensaryFilter(std::vector<std::string>* names) {
  std::vector<std::string> managed;
  if (CDataManage* data = GetDataManage())
    for (const DispensaryPtr& d : data->GetDispensaries())
      if (d && d->group_number == kManagedGroup) managed.emplace_back(d->name);
  std::string where;
  if (managed.size() == 1) {
    where = "dispensary_name = ?";
  } else if (managed.size() > 1) {
    where = "(";
    for (size_t i = 0; i < managed.size(); ++i)
      where += i == 0 ? "dispensary_name = ?" : " or dispensary_name = ?";
    where += ")";
  }
  if (names) *names = std::move(managed);
  return where;
}

void CDlgSelectRet::QueryPatients() {
  sns_.clear();
  const std::string code = rx::qt_to_gbk(code_);
  const std::string name = rx::qt_to_gbk(name_);
  const std::string ticket = rx::qt_to_gbk(ticket_);
  std::vector<std::string> filter_names;
  const std::string filter = DispensaryFilter(&filter_names);

  // One statement on sn alone; the typed texts and the dispensary names go
  // in as bound parameters, in the order of the placeholders.
  auto run = [&](std::vector<std::string> conditions, std::vector<std::string> values,
                 bool unique) {
    conditions.push_back(filter);
    values.insert(values.end(), filter_names.begin(), filter_names.end());
    const std::string where = JoinAnd(conditions);
    std::string sql = "select sn from zvqy_patient";
    if (!where.empty()) sql += " where " + where;
    std::vector<ss_db_param> params;
    params.reserve(values.size());
    for (const std::string& v : values) params.push_back(ss_db_text(v.c_str()));
    SS_DB_RESULT* res = nullptr;
    const int n =
        CHisManage::qy_query(sql.c_str(), &res, params.data(), static_cast<int>(params.size()));
    if (n < 0) SS_LOG_WARN("quick find: statement failed (%d): %s", n, sql.c_str());
    for (int i = 0; i < n && res; ++i) {
      const char* sn = ss_db_value_as_string(ss_db_result_cell(res, i, 0));
      if (!sn) continue;
      const QString s = rx::qt_from_gbk(sn);
      if (unique && std::find(sns_.begin(), sns_.end(), s) != sns_.end()) continue;
      sns_.push_back(s);
    }
    ss_db_result_free(res);
  };

  // 1. Exact matches of every typed field.
  {
    std::vector<std::string> conditions, values;
    if (!code.empty()) {
      conditions.push_back("code = ?");
      values.push_back(code);
    }
    if (!name.empty()) {
      conditions.push_back("(name = ? or abbr = ?)");
      values.push_back(name);
      values.push_back(name);
    }
    if (!ticket.empty()) {
      conditions.push_back("ticket_number = ?");
      values.push_back(ticket);
    }
    run(conditions, values, false);
  }
  // 2. Codes that contain the code text.
  if (!code.empty()) run({"code like ? escape '\\'"}, {"%" + LikeLiteral(code) + "%"}, true);
  // 3. Initials that contain the name text, then names in memory that do.
  if (!name.empty()) {
    run({"abbr like ? escape '\\'"}, {"%" + LikeLiteral(name) + "%"}, true);
    std::vector<std::string> found;
    if (CPatientManage* pm = GetPatientManage()) pm->FindPatientsByName(name.c_str(), found);
    for (const std::string& sn : found) {
      const QString s = rx::qt_from_gbk(sn);
      if (std::find(sns_.begin(), sns_.end(), s) == sns_.end()) sns_.push_back(s);
    }
  }
  // 4. Tickets that begin with the ticket text.
  if (!ticket.empty()) run({"ticket_number like ? escape '\\'"}, {LikeLiteral(ticket) + "%"}, true);
}

void CDlgSelectRet::OnInitDialog() {
  resize(670, 300);

  result_->setText(u"本次查询得到%1条结果,按相关度列表如下:"_s.arg(sns_.size()));
  result_->setGeometry(15, 30, 629, 15);

  list_->SetColumns(
      u"SN, 0, 1;票号, 0, 1;卡号/病历号, 0, 1;病人姓名, 0, 1;%1, 0, 1;窗口, 0, 1;票号状态, 0, 1; , "
      u"0, 1; , 0, 1"_s.arg(TermText(10)));
  list_->SetRowHeight(20);
  list_->setShowGrid(true);
  list_->setGeometry(15, 60, 629, 129);
  const int widths[] = {0, 56, 104, 80, 80, 80, 80, 64, 64};
  for (int c = 0; c < static_cast<int>(std::size(widths)); ++c) list_->SetColumnWidth(c, widths[c]);
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &CDlgSelectRet::OnItemChanging);
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CDlgSelectRet::OnItemChanging);

  select_->setGeometry(464, 220, 85, 27);
  cancel_->setGeometry(559, 220, 85, 27);

  FillRows();
}

void CDlgSelectRet::FillRows() {
  list_->DeleteAllItems();
  button_row_ = -1;
  CPatientManage* pm = GetPatientManage();
  if (!pm) return;
  for (const QString& sn : sns_) {
    const CPatientPtr p = pm->FindPatientBySn(rx::qt_to_gbk(sn).c_str(), kAllLists);
    if (!p) continue;  // no longer in memory
    CPatient rec;
    {
      auto lock = pm->Lock();
      rec = *p;
    }
    const int row = list_->InsertItem(list_->GetItemCount());
    list_->SetItemText(row, COL_SN, rx::qt_from_gbk(rec.sn()));
    list_->SetItemText(row, COL_TICKET, rx::qt_from_gbk(rec.ticket_number()));
    list_->SetItemText(row, COL_CODE, rx::qt_from_gbk(rec.code()));
    list_->SetItemText(row, COL_NAME, rx::qt_from_gbk(rec.name()));
    list_->SetItemText(row, COL_DISPENSARY, rx::qt_from_gbk(rec.dispensary_name()));
    list_->SetItemInt(row, COL_WINDOW, rec.window());
    list_->SetItemText(
        row, COL_STATE,
        rx::qt_from_gbk(CPatient::GetStateTextFor(rec.state, CSysCfg::GetUseMode())));
    list_->SetItemData(row, static_cast<quintptr>(rec.state));
  }
}

void CDlgSelectRet::OnItemChanging() {
  const QModelIndex current = list_->currentIndex();
  const int row = current.isValid() && list_->IsItemSelected(current.row()) ? current.row() : -1;
  if (row == button_row_) return;
  if (button_row_ >= 0) RemoveRowButtons(button_row_);
  button_row_ = row;
  if (row >= 0) CreateRowButtons(row);
}

void CDlgSelectRet::CreateRowButtons(int row) {
  switch (static_cast<int>(list_->GetItemData(row))) {
    case PATIENT_WAITING:
      list_->SetItemButton(row, COL_BUTTON_1, u"呼叫"_s);
      list_->SetItemButton(row, COL_BUTTON_2, u"编辑"_s);
      break;
    case PATIENT_CALLED:
      list_->SetItemButton(row, COL_BUTTON_1, TermText(7));
      list_->SetItemButton(row, COL_BUTTON_2, u"重呼"_s);
      break;
    case PATIENT_DONE:
      list_->SetItemButton(row, COL_BUTTON_1, u"重呼"_s);
      break;
    default:  // passed, not signed in: nothing to do from here
      break;
  }
}

void CDlgSelectRet::RemoveRowButtons(int row) {
  list_->RemoveItemButton(row, COL_BUTTON_1);
  list_->RemoveItemButton(row, COL_BUTTON_2);
}

void CDlgSelectRet::PostChoice(int row, LPARAM action) {
  CPatientManage* pm = GetPatientManage();
  if (!pm || !owner_) return;
  const CPatientPtr p =
      pm->FindPatientBySn(rx::qt_to_gbk(list_->GetItemText(row, COL_SN)).c_str(), kAllLists);
  if (!p) return;  // gone since the list was built
  owner_->PostMessage(WM_RX_QUICK_FIND, reinterpret_cast<WPARAM>(new CPatientPtr(p)), action);
}

void CDlgSelectRet::OnItemButton(int row, int column) {
  if (row < 0 || row >= list_->GetItemCount()) return;
  if (column != COL_BUTTON_1 && column != COL_BUTTON_2) return;
  PostChoice(row, column);
  reject();
}

void CDlgSelectRet::OnBnClickedSelect() {
  const int count = list_->GetItemCount();
  if (count > 0) {
    int row = list_->currentIndex().row();
    if (row < 0 || row >= count) row = 0;
    PostChoice(row, QUICK_FIND_SELECT);
  }
  accept();
}

void ShowQuickFindResult(const QString& code, const QString& name, const QString& ticket,
                         CView* owner, QWidget* parent) {
  CDlgSelectRet dlg(code, name, ticket, owner, parent);
  dlg.exec();
}
