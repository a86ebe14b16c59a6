/*
 * Lets the operator edit the HIS connection settings and hands them to the connection manager.
 * Create builds the widgets, then InitCtrl fills them from a copy of the manager's settings.
 * Changes stay in the widgets until UpdateToManager checks them and passes a complete Settings
 * value back; the test and save buttons both go through it, then ask for a connection or write the
 * configuration. The database type drives the rest of the form: it decides the version list,
 * whether a port is shown, and whether an address or a service name is entered.
 */
#include "SetHisDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "DeviceManage.h"
#include "HisManage.h"
#include "IPAddressCtrl.h"
#include "MessageBox.h"
#include "SettingsPage.h"
#include "comm.h"
#include "qtext.h"
#include "ss_log.h"

using namespace Qt::StringLiterals;

namespace {

// One entry of a combo box: the text shown and the number kept as item data, which is what goes
// into the settings.
struct Item {
  QString text;
  int data;
};

// The texts as the installations know them, spelling included.
const std::vector<Item>& Types() {
  static const std::vector<Item> types = {{u"Mircosoft SQL Server"_s, CSetHisDlg::kSqlServer},
                                          {u"SyBase"_s, CSetHisDlg::kSybase},
                                          {u"MySQL"_s, CSetHisDlg::kMySql},
                                          {u"Oracle"_s, CSetHisDlg::kOracle}};
  return types;
}

// Version numbers have a meaning only together with the type: 0 is "SyBase LT10", "MYSQL GE5" or
// "Oracle8i". An unknown type, such as the -1 of SelectedType, gives an empty list.
std::vector<Item> Versions(int type) {
  switch (type) {
    case CSetHisDlg::kSqlServer:
      return {{u"Sql server 2000"_s, 2}, {u"Sql server 2005"_s, 3}, {u"Sql server 2008"_s, 4}};
    case CSetHisDlg::kSybase:
      return {{u"SyBase LT10"_s, 0}, {u"SyBase GE10"_s, 1}};
    case CSetHisDlg::kMySql:
      return {{u"MYSQL GE5"_s, 0}};
    case CSetHisDlg::kOracle:
      return {{u"Oracle8i"_s, 0}, {u"Oracle9i"_s, 1}, {u"Oracle10g"_s, 2}, {u"Oracle11g"_s, 3}};
    default:
      return {};
  }
}

// The data is in seconds, so "2分钟" is stored as 120.
const std::vector<Item>& Intervals() {
  static const std::vector<Item> intervals = {
      {u"10秒"_s, 10}, {u"30秒"_s, 30}, {u"1分钟"_s, 60}, {u"2分钟"_s, 120}};
  return intervals;
}

// Decides both the visibility of the port row and whether UpdateToManager insists on a port. False
// for -1, so the row is hidden while no type is chosen.
bool HasPort(int type) { return type == CSetHisDlg::kSybase || type == CSetHisDlg::kMySql; }

void Info(QWidget* parent, const QString& text) {
  ShowMessageBox(parent, text, u"提示"_s, QMessageBox::Ok, QMessageBox::NoIcon);
}

}  // namespace

// InitCtrl writes into the widgets that Create makes, so the order of the two calls matters. The
// manager can still be null after the fallback to Instance(), which is why its users below test
// it.
CSetHisDlg::CSetHisDlg(CHisManage* manager, QWidget* parent)
    : CControlPage(parent), manager_(manager ? manager : CHisManage::Instance()) {
  Create();
  InitCtrl();
}

CSetHisDlg::~CSetHisDlg() = default;

void CSetHisDlg::Create() {
  auto edit = [&](int id) { return Keep(id, new QLineEdit(this)); };
  auto combo = [&](int id) { return Keep(id, new QComboBox(this)); };

  auto* grid = new QGridLayout;
  // The helper below captures the row by reference and advances it only after placing the control,
  // so caption and control share a row. Rows built by hand must advance it once as well: the radio
  // buttons take row 0, the type 1, the version 2.
  int row = 0;
  // A row of the form: its caption, then its control made by `make`.
  auto field = [&](int label_id, const QString& text, auto make, int id) {
    grid->addWidget(KeepLabel(label_id, text), row, 0);
    auto* control = make(id);
    grid->addWidget(control, row++, 1);
    return control;
  };

  grid->addWidget(KeepLabel(IDC_CONNECT_LABEL, u"是否连接数据库"_s), row, 0);
  connect_ = new QButtonGroup(this);
  auto* no = Keep(IDC_CONNECT_NO, new QRadioButton(u"否"_s, this));
  auto* yes = Keep(IDC_CONNECT_YES, new QRadioButton(u"是"_s, this));
  // The button ids are the DBConnect values themselves: InitCtrl looks a button up by the setting
  // and UpdateToManager stores the checked id.
  connect_->addButton(no, 0);
  connect_->addButton(yes, 1);
  auto* radios = new QHBoxLayout;
  radios->addWidget(no);
  radios->addWidget(yes);
  radios->addStretch(1);
  grid->addLayout(radios, row++, 1);

  type_ = field(IDC_TYPE_LABEL, u"数据库类型："_s, combo, IDC_TYPE);
  version_ = field(IDC_VERSION_LABEL, u"数据库版本："_s, combo, IDC_VERSION);

  // This caption and the port's are kept in members because they are changed or hidden with the
  // type.
  ip_label_ = KeepLabel(IDC_IP_LABEL, u"数据库IP地址："_s);
  grid->addWidget(ip_label_, row, 0);
  // The service name edit sits exactly over the IP control: both always
  // get the same place, and one of them is shown.
  auto* place = new QWidget(this);
  auto* stack = new QStackedLayout(place);
  stack->setStackingMode(QStackedLayout::StackAll);
  stack->setContentsMargins(0, 0, 0, 0);
  ip_ = Keep(IDC_IP, new CIPAddressCtrl(place));
  service_ = Keep(IDC_SERVICE_NAME, new QLineEdit(place));
  stack->addWidget(ip_);
  stack->addWidget(service_);
  grid->addWidget(place, row++, 1);

  port_label_ = KeepLabel(IDC_PORT_LABEL, u"端口："_s);
  grid->addWidget(port_label_, row, 0);
  port_ = edit(IDC_PORT);
  AcceptDigitsOnly(port_);
  grid->addWidget(port_, row++, 1);

  dbname_ = field(IDC_DBNAME_LABEL, u"数据库名："_s, edit, IDC_DBNAME);
  user_ = field(IDC_USER_LABEL, u"用户名："_s, edit, IDC_USER);
  password_ = field(IDC_PASSWORD_LABEL, u"密码："_s, edit, IDC_PASSWORD);
  password_->setEchoMode(QLineEdit::Password);
  interval_ = field(IDC_INTERVAL_LABEL, u"更新间隔时间："_s, combo, IDC_INTERVAL);
  grid->setColumnStretch(1, 1);

  test_ = Keep(IDC_TEST, new QPushButton(u"测试"_s, this));
  save_ = Keep(IDC_SAVE, new QPushButton(u"保存"_s, this));
  exit_ = Keep(IDC_EXIT, new QPushButton(u"退出"_s, this));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(test_);
  buttons->addWidget(save_);
  buttons->addWidget(exit_);

  auto* page = new QVBoxLayout(this);
  page->addLayout(grid);
  page->addLayout(buttons);
  page->addStretch(1);

  // idClicked and activated come from the user only, not from setChecked or setCurrentIndex.
  // InitCtrl can therefore select the stored type without OnSelchangeType wiping the values just
  // loaded, but code that checks a button must call EnableFields itself.
  connect(connect_, &QButtonGroup::idClicked, this, &CSetHisDlg::OnConnectClicked);
  connect(type_, &QComboBox::activated, this, &CSetHisDlg::OnSelchangeType);
  connect(test_, &QPushButton::clicked, this, &CSetHisDlg::OnBnClickedButtonTest);
  connect(save_, &QPushButton::clicked, this, &CSetHisDlg::OnBnClickedSave);
  connect(exit_, &QPushButton::clicked, this, &CSetHisDlg::OnBnClickedExit);
}

// Fills the page from the settings, or from default ones without a manager. A type, version or
// interval that its list lacks makes findData return -1, which leaves that combo box without a
// selection.
void CSetHisDlg::InitCtrl() {
  const CHisManage::Settings s = manager_ ? manager_->GetSettings() : CHisManage::Settings{};

  user_->setText(rx::qt_from_gbk(s.UserName));
  password_->setText(rx::qt_from_gbk(s.Password));
  dbname_->setText(rx::qt_from_gbk(s.DBName));

  // A sorted list, as the operator looks for the name.
  std::vector<Item> types = Types();
  // Sorting makes the list position differ from the type number: MySQL comes second but its data
  // is 2, and SyBase comes last with data 1. Go through findData and currentData, never through
  // the index.
  std::sort(types.begin(), types.end(), [](const Item& a, const Item& b) {
    return QString::compare(a.text, b.text, Qt::CaseInsensitive) < 0;
  });
  for (const Item& t : types) type_->addItem(t.text, t.data);
  type_->setCurrentIndex(type_->findData(s.DBType));

  for (const Item& i : Intervals()) interval_->addItem(i.text, i.data);
  interval_->setCurrentIndex(interval_->findData(s.UpdateInterval));

  FillVersions(s.DBType);
  // Has to follow FillVersions, which empties the list and drops the selection.
  version_->setCurrentIndex(version_->findData(s.DBVersion));

  const bool oracle = s.DBType == kOracle;
  ShowIpOrService(oracle);
  if (oracle) {
    ip_label_->setText(u"服务名"_s);
    service_->setText(rx::qt_from_gbk(s.HisServer));
  }

  uint32_t ip = 0;
  // Text that does not parse and the address 0 both leave the control blank, in line with
  // UpdateToManager, which takes 0 as no address entered.
  if (IpTextToNumber(s.HisIP.c_str(), &ip) && ip != 0)
    ip_->SetAddress(ip);
  else
    ip_->ClearAddress();

  // A DBConnect value other than 0 or 1 has no button, so the lookup gives null and neither is
  // checked.
  if (QAbstractButton* b = connect_->button(s.DBConnect)) b->setChecked(true);
  port_->setText(QString::number(s.Port));
  port_label_->setVisible(HasPort(s.DBType));
  port_->setVisible(HasPort(s.DBType));

  // Comes last because EnableFields reads the selected type to decide about the database name.
  EnableFields(connect_->checkedId() == 1);
}

void CSetHisDlg::FillVersions(int type) {
  version_->clear();
  for (const Item& v : Versions(type)) version_->addItem(v.text, v.data);
  // A combo box selects the first item added to an empty list. Dropping that selection makes the
  // operator choose a version, since UpdateToManager refuses an index below 0.
  version_->setCurrentIndex(-1);
}

// The type number of the selection, or -1 for none. Without the test an empty selection would read
// as 0, which is kSqlServer.
int CSetHisDlg::SelectedType() const {
  return type_->currentIndex() < 0 ? -1 : type_->currentData().toInt();
}

void CSetHisDlg::ShowIpOrService(bool oracle) {
  ip_->setVisible(!oracle);
  service_->setVisible(oracle);
}

// Switches the connection fields with the yes/no choice. The save button is left alone, so that
// "否" can be saved too.
void CSetHisDlg::EnableFields(bool on) {
  for (QWidget* w : {static_cast<QWidget*>(type_), static_cast<QWidget*>(version_),
                     static_cast<QWidget*>(ip_), static_cast<QWidget*>(user_),
                     static_cast<QWidget*>(password_), static_cast<QWidget*>(interval_),
                     static_cast<QWidget*>(service_), static_cast<QWidget*>(test_)})
    w->setEnabled(on);
  // Oracle has no database name to give.
  dbname_->setEnabled(on && SelectedType() != kOracle);
}

void CSetHisDlg::OnConnectClicked() { EnableFields(connect_->checkedId() == 1); }

// A new type makes the old server details meaningless, so the address caption, port row and
// version list are adapted and the text fields emptied. The manager learns nothing of this until
// UpdateToManager.
void CSetHisDlg::OnSelchangeType() {
  const int type = SelectedType();
  const bool oracle = type == kOracle;
  ip_label_->setText(oracle ? u"服务名"_s : u"数据库IP地址"_s);
  ShowIpOrService(oracle);
  const bool port = HasPort(type);
  port_label_->setVisible(port);
  port_->setVisible(port);
  // Types with a port start blank, so the operator has to enter one. The others get 0 in the
  // hidden edit, which UpdateToManager then reads and stores.
  if (port)
    port_->clear();
  else
    port_->setText(u"0"_s);

  version_->setEnabled(true);
  ip_->setEnabled(true);
  for (QLineEdit* e : {service_, user_, password_, dbname_}) {
    e->setEnabled(true);
    e->clear();
  }
  // Must come after the loop, which enables the database name along with the other edits.
  if (oracle) dbname_->setEnabled(false);
  FillVersions(type);
}

// Works on a copy of the settings, so fields the page does not show keep their values, and an
// early return drops the copy.
bool CSetHisDlg::UpdateToManager() {
  if (!manager_) return false;
  CHisManage::Settings s = manager_->GetSettings();
  const int connect = connect_->checkedId();
  // Not connecting needs no valid fields, so only the flag changes and whatever else was typed is
  // ignored. The flag is set before the connection is closed, for the reason given in
  // OnCloseHisConnect.
  if (connect == 0) {
    s.DBConnect = 0;
    manager_->SetSettings(s);
    manager_->OnCloseConnect();
    return true;
  }

  // Every check comes before the question and the emptying of the local
  // tables, so that a refusal changes nothing.
  const int type = SelectedType();
  if (type < 0) {
    Info(this, u"请选择数据库类型"_s);
    return false;
  }
  if (version_->currentIndex() < 0) {
    Info(this, u"请选择数据库版本"_s);
    return false;
  }
  // Starts at 0, the value that counts as no address. Oracle is reached by its service name, so it
  // passes the check below with 0.
  uint32_t ip = 0;
  ip_->GetAddress(&ip);
  if (type != kOracle && ip == 0) {
    Info(this, u"请输入HIS IP地址"_s);
    return false;
  }
  const int port = ReadNumber(port_);
  if (HasPort(type) && port < 1) {
    Info(this, u"请输入服务器端口"_s);
    return false;
  }
  // Compares with the type the manager holds, not with what the list showed before. Switching from
  // MySQL to Oracle and back to MySQL before saving asks nothing and empties nothing.
  if (type != s.DBType) {
    if (ShowMessageBox(this, u"切换数据库类型会删除本地数据库文件，继续此操作吗？"_s, u"警告"_s,
                       QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Warning) != QMessageBox::Yes)
      return false;
    ClearLocalDatabase();
  }

  s.DBConnect = connect;
  s.DBType = type;
  s.DBVersion = version_->currentData().toInt();
  s.HisIP = IpNumberToText(ip);
  s.Port = port;
  s.HisServer = rx::qt_to_gbk(service_->text());
  s.DBName = rx::qt_to_gbk(dbname_->text());
  s.UserName = rx::qt_to_gbk(user_->text());
  s.Password = rx::qt_to_gbk(password_->text());
  // With no interval selected, the copy keeps the manager's own value.
  if (interval_->currentIndex() >= 0) s.UpdateInterval = interval_->currentData().toInt();
  // One call, so the reconnect thread never sees half of the new values;
  // the manager cuts each text to its field.
  manager_->SetSettings(s);
  return true;
}

void CSetHisDlg::OnBnClickedSave() {
  if (!UpdateToManager()) return;
  // A null manager makes UpdateToManager return false, so the pointer is valid here.
  if (manager_->SaveConfig() == 0)
    ShowMessageBox(this, u"数据库设置保存成功！"_s, QString(), QMessageBox::Ok);
}

void CSetHisDlg::OnBnClickedButtonTest() {
  if (!manager_) return;
  // Tested before the page is taken, so that a running operation does not get new settings from
  // this button.
  if (!manager_->IsIdle()) {
    ShowTip(u"数据库正在处理中，请等待。。。");
    return;
  }
  if (!UpdateToManager()) return;
  ss_log_printf(SS_LOG_LEVEL_INFO, __FILE__, __LINE__, "CSetHisDlg::OnBnClickedButtonTest",
                "Clicked ButtonTest");
  // Asked again because UpdateToManager may have waited on a question to the operator, and the
  // manager can have become busy meanwhile.
  if (manager_->IsIdle()) manager_->RequestConnect();
}

void CSetHisDlg::OnBnClickedExit() {
  emit containerMessage(WM_RX_PAGE_CONTAINER, kPageBackToContainer, 0);
}

// Turns the connection off on request of another page. The settings change in memory only;
// SaveConfig is not called here.
void CSetHisDlg::OnCloseHisConnect() {
  if (manager_) {
    // The store now says not to connect; the manager's copy says the same,
    // or its reconnect thread would open the connection again at once.
    CHisManage::Settings s = manager_->GetSettings();
    s.DBConnect = 0;
    manager_->SetSettings(s);
    manager_->OnCloseConnect();
  }
  // Checking the button from code does not emit idClicked, so the fields are disabled explicitly.
  connect_->button(0)->setChecked(true);
  EnableFields(false);
}

LRESULT CSetHisDlg::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  (void)wparam;
  (void)lparam;
  if (msg == WM_RX_HIS_PAGE_CLOSE) OnCloseHisConnect();
  return 0;
}
