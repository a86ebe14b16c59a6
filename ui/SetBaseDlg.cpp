#include "SetBaseDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>

#include "DeviceManage.h"
#include "IPAddressCtrl.h"
#include "MessageBox.h"
#include "PatientManage.h"
#include "SetHisDlg.h"
#include "SettingsPage.h"
#include "SysCfg.h"
#include "qtext.h"
#include "ss_log.h"
#include "talkmesh_win32_lib.h"

using namespace Qt::StringLiterals;

// Log lines of this page name the handler they come from.
#define PAGE_LOG(level, func, ...) ss_log_printf((level), __FILE__, __LINE__, (func), __VA_ARGS__)

namespace {

constexpr char kInitCtrl[] = "CSetBaseDlg::InitCtrl";
constexpr char kOnOk[] = "CSetBaseDlg::OnBnClickedOk";

// The ticket template without its last item, which names the action.
#define TICKET_HEAD                                                                                                    \
  "启衡取药叫号系统|5|0|7|楷体_GB2312|0#票号：|0|15|5|宋体|0#[票号]|23|13|9|宋体|1#姓名：|0|"    \
  "25|5|宋体|0#[姓名]|23|25|5|宋体|0#等待人数：|0|35|5|宋体|0#[等待人数]|23|35|5|宋体|0#取票"     \
  "时间：|0|45|5|宋体|0#[取票时间]|23|45|5|宋体|0#温馨提示：|0|55|5|宋体|0#请耐心等候语音播" \
  "报，|23|55|5|宋体|0#"

constexpr char kTicketDispensary[] = TICKET_HEAD "前往相应窗口取药|23|65|5|宋体|0";
constexpr char kTicketInfusion[] = TICKET_HEAD "前往相应窗口输液|23|65|5|宋体|0";
constexpr char kTicketBlood[] = TICKET_HEAD "前往相应窗口采血|23|65|5|宋体|0";

#undef TICKET_HEAD

void Info(QWidget* parent, const QString& text) {
  ShowMessageBox(parent, text, u"提示"_s, QMessageBox::Ok, QMessageBox::Information);
}

}  // namespace

CSetBaseDlg::Intercom CSetBaseDlg::Intercom::Library() {
  Intercom i;
  i.getActiveNetDevIp = zv_devCtr_getActiveNetDevIp;
  i.getNetDevIpList = zv_devCtr_getNetDevIpList;
  i.setActiveNetDevIp = zv_devCtr_setActiveNetDevIp;
  i.settingGet = zv_setting_get;
  i.settingSet = zv_setting_set;
  i.masterNumber = []() -> std::optional<int> {
    // The library reads the host's store through the host's own callback.
    const int n = zv_cfg_getIntValue(TM_SETTING_MASTER_NUMBER, INT_MIN);
    if (n == INT_MIN) return std::nullopt;
    return n;
  };
  i.usefulAdapters = [](std::vector<AdapterInfo>& list) { return GetUsefulAdapter(list); };
  return i;
}

const char* CSetBaseDlg::DefaultTicketText(int use_mode) {
  switch (use_mode) {
    case 1:
      return kTicketInfusion;
    case 2:
      return kTicketBlood;
    default:
      return kTicketDispensary;
  }
}

CSetBaseDlg::CSetBaseDlg(QWidget* parent, Intercom intercom)
    : CControlPage(parent), intercom_(std::move(intercom)) {
  Create();
  InitCtrl();
  ChangeLayout();
}

CSetBaseDlg::~CSetBaseDlg() = default;

void CSetBaseDlg::SetHisPage(CSetHisDlg* page) { his_page_ = page; }

void CSetBaseDlg::Create() {
  auto radio = [&](int id, const QString& text) { return Keep(id, new QRadioButton(text, this)); };
  auto check = [&](int id, const QString& text) { return Keep(id, new QCheckBox(text, this)); };

  title_ = new QLabel(u"基本设置"_s, this);

  KeepLabel(IDC_USE_LABEL, u"系统用途："_s);
  use_mode_ = new QButtonGroup(this);
  use_mode_->addButton(radio(IDC_USE_DISPENSARY, u"取药"_s), 0);
  use_mode_->addButton(radio(IDC_USE_INFUSION, u"输液"_s), 1);
  use_mode_->addButton(radio(IDC_USE_BLOOD, u"抽血"_s), 2);

  KeepLabel(IDC_CALL_LABEL, u"叫号模式："_s);
  system_type_ = new QButtonGroup(this);
  system_type_->addButton(radio(IDC_CALL_MANUAL, u"手动叫号"_s), 0);
  system_type_->addButton(radio(IDC_CALL_AUTO, u"自动叫号"_s), 1);

  KeepLabel(IDC_HOST_NUMBER_LABEL, u"本机编号："_s);
  host_number_ = Keep(IDC_HOST_NUMBER, new QLineEdit(this));

  KeepLabel(IDC_LOCAL_IP_LABEL, u"本机IP："_s);
  local_ip_ = Keep(IDC_LOCAL_IP, new QComboBox(this));
  Keep(IDC_LOCAL_IP_ADDRESS, new CIPAddressCtrl(this))->hide();

  KeepLabel(IDC_ADDRESS_SERVER_LABEL, u"地址盒IP："_s);
  server_ip_ = Keep(IDC_ADDRESS_SERVER_IP, new CIPAddressCtrl(this));

  window_mode_ = check(IDC_WINDOW_MODE, u"窗口模式：作为"_s);
  window_number_ = Keep(IDC_WINDOW_NUMBER, new QLineEdit(this));
  AcceptDigitsOnly(window_number_);
  KeepLabel(IDC_WINDOW_LABEL, u"号窗口"_s);
  KeepLabel(IDC_WINDOW_NOTE, QString());

  KeepLabel(IDC_PASS_TIME_LABEL, u"过号时间(分钟)："_s);
  pass_time_ = Keep(IDC_PASS_TIME, new QLineEdit(this));
  AcceptDigitsOnly(pass_time_);
  KeepLabel(IDC_CALL_NUMS_LABEL, u"显示已呼叫人员个数："_s);
  call_nums_ = Keep(IDC_CALL_NUMS, new QLineEdit(this));
  AcceptDigitsOnly(call_nums_);

  need_sign_ = check(IDC_NEED_SIGN, u"叫号之前需要签到"_s);
  print_on_sign_ = check(IDC_PRINT_ON_SIGN, u"签到时打印票号"_s);
  pre_pass_ = check(IDC_PRE_PASS, u"使用软件叫号器,呼叫下一位病人时上一位病人直接过号"_s);
  out_log_ = check(IDC_OUT_LOG, u"输出日志"_s);

  save_ = Keep(IDC_SAVE, new QPushButton(u"保存"_s, this));
  cancel_ = Keep(IDC_CANCEL, new QPushButton(u"取消"_s, this));

  BuildLayout();

  connect(save_, &QPushButton::clicked, this, &CSetBaseDlg::OnBnClickedOk);
  connect(cancel_, &QPushButton::clicked, this, &CSetBaseDlg::OnBnClickedCancel);
  connect(use_mode_, &QButtonGroup::idClicked, this, &CSetBaseDlg::OnModeClicked);
  connect(system_type_, &QButtonGroup::idClicked, this, &CSetBaseDlg::OnModeClicked);
  connect(window_mode_, &QCheckBox::clicked, this, &CSetBaseDlg::OnBnClickedWindowMode);
  connect(need_sign_, &QCheckBox::clicked, this, &CSetBaseDlg::OnBnClickedNeedSign);
}

void CSetBaseDlg::BuildLayout() {
  // Captions in the first column, fields in the second, which takes the
  // width the page has; the rows keep their order from top to bottom and
  // the space below them grows. Rows whose controls are all hidden take no
  // room, so the window-mode row and the calling-mode radios cost nothing.
  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  int row = 0;
  auto line = [&](QLayoutItem* left, QLayoutItem* right) {
    if (left) grid->addItem(left, row, 0);
    if (right) grid->addItem(right, row, 1);
    ++row;
  };
  auto item = [](QWidget* w) { return new QWidgetItem(w); };
  auto across = [](std::initializer_list<QWidget*> widgets) {
    auto* box = new QHBoxLayout;
    for (QWidget* w : widgets) box->addWidget(w);
    box->addStretch(1);
    return box;
  };

  grid->addWidget(title_, row++, 0, 1, 2);
  line(item(Control(IDC_USE_LABEL)), across({Control(IDC_USE_DISPENSARY),
                                             Control(IDC_USE_INFUSION), Control(IDC_USE_BLOOD)}));
  line(item(Control(IDC_CALL_LABEL)), across({Control(IDC_CALL_MANUAL), Control(IDC_CALL_AUTO)}));
  line(item(Control(IDC_HOST_NUMBER_LABEL)), item(host_number_));
  auto* ip = new QHBoxLayout;
  ip->addWidget(local_ip_, 1);
  ip->addWidget(Control(IDC_LOCAL_IP_ADDRESS), 1);
  line(item(Control(IDC_LOCAL_IP_LABEL)), ip);
  line(item(Control(IDC_ADDRESS_SERVER_LABEL)), item(server_ip_));
  auto* window = new QHBoxLayout;
  window->addWidget(window_number_);
  window->addWidget(Control(IDC_WINDOW_LABEL));
  window->addWidget(Control(IDC_WINDOW_NOTE), 1);
  line(item(window_mode_), window);
  line(item(Control(IDC_PASS_TIME_LABEL)), item(pass_time_));
  line(item(Control(IDC_CALL_NUMS_LABEL)), item(call_nums_));
  grid->addLayout(across({need_sign_, print_on_sign_, out_log_}), row++, 0, 1, 2);
  grid->addWidget(pre_pass_, row++, 0, 1, 2);
  grid->addLayout(across({save_, cancel_}), row++, 0, 1, 2);
  grid->setRowStretch(row, 1);

  auto* page = new QVBoxLayout(this);
  page->addLayout(grid);
}

void CSetBaseDlg::InitCtrl() {
  if (QAbstractButton* b = use_mode_->button(CSysCfg::GetUseMode())) b->setChecked(true);
  if (QAbstractButton* b = system_type_->button(CSysCfg::GetSystemType())) b->setChecked(true);

  char active[32] = {};
  intercom_.getActiveNetDevIp(active, sizeof active);
  active[sizeof active - 1] = '\0';
  PAGE_LOG(SS_LOG_LEVEL_INFO, kInitCtrl, "zv_devCtr_getActiveNetDevIp Active IP is %s", active);
  FillLocalIps(active);

  if (active[0] && std::strcmp(active, "0.0.0.0") != 0) {
    const int at = local_ip_->findText(rx::qt_from_gbk(active), Qt::MatchExactly);
    if (at >= 0) {
      local_ip_->setCurrentIndex(at);
      PAGE_LOG(SS_LOG_LEVEL_INFO, kInitCtrl, "Find ActiveIP is %s", active);
    } else {
      if (CView* splash = GetWellKnownWindow(WindowRole::Splash))
        splash->SendMessage(WM_RX_SHOW_WINDOW, RX_SW_HIDE, 0);
      ShowMessageBox(this,
                     u"软件设置中的IP与本机不符,请前往设置--基本设置页面,重新选择本机IP并保存"_s,
                     QString(), QMessageBox::Ok);
    }
  }

  if (const std::optional<int> n = intercom_.masterNumber()) {
    host_number_->setText(QString::number(*n));
    PAGE_LOG(SS_LOG_LEVEL_INFO, kInitCtrl, "Local Number is %d", *n);
  } else {
    PAGE_LOG(SS_LOG_LEVEL_ERROR, kInitCtrl, "Get Local Number error");
  }

  char server[64] = {};
  int len = 0;
  const int rc = intercom_.settingGet(1, server, sizeof server, &len);
  if (rc == 0) {
    server[sizeof server - 1] = '\0';
    uint32_t ip = 0;
    if (IpTextToNumber(server, &ip)) server_ip_->SetAddress(ip);
  } else {
    PAGE_LOG(SS_LOG_LEVEL_ERROR, kInitCtrl, "zv_setting_get ADDRESSBOX IP return : %d", rc);
  }

  const int window = CSysCfg::GetMasterWindow();
  window_mode_->setChecked(window != 0);
  if (window != 0) window_number_->setText(QString::number(window));
  window_number_->setEnabled(window_mode_->isChecked());

  pass_time_->setText(QString::number(CSysCfg::GetPassTime()));
  call_nums_->setText(QString::number(CSysCfg::GetCallNums()));
  need_sign_->setChecked(CSysCfg::GetNeedSign());
  print_on_sign_->setChecked(CSysCfg::GetPrintOnSign());
  pre_pass_->setChecked(CSysCfg::GetPrePass());
  out_log_->hide();
}

void CSetBaseDlg::FillLocalIps(const char* active) {
  local_ip_->clear();
  char ips[kMaxLocalIps][32] = {};
  int count = 0;
  const int rc = intercom_.getNetDevIpList(ips, kMaxLocalIps, &count);
  PAGE_LOG(SS_LOG_LEVEL_ERROR, kInitCtrl, "zv_devCtr_getNetDevIpList.size %d, return code is %d",
           count, rc);
  if (rc == 0) {
    const int n = count < 0 ? 0 : (count > kMaxLocalIps ? kMaxLocalIps : count);
    for (int i = 0; i < n; ++i) {
      ips[i][31] = '\0';
      local_ip_->addItem(rx::qt_from_gbk(ips[i]));
      if (std::strcmp(ips[i], active) == 0) local_ip_->setCurrentIndex(local_ip_->count() - 1);
    }
  }

  if (local_ip_->count() == 0) {
    PAGE_LOG(SS_LOG_LEVEL_ERROR, kInitCtrl, "zv_devCtr_getNetDevIpList Filed");
    std::vector<AdapterInfo> adapters;
    intercom_.usefulAdapters(adapters);
    if (adapters.empty()) PAGE_LOG(SS_LOG_LEVEL_ERROR, kInitCtrl, "GetUsefulAdapter Empty");
    for (const AdapterInfo& a : adapters) {
      for (const IpAddrPair& p : a.ips) {
        local_ip_->addItem(rx::qt_from_gbk(p.ip));
        if (p.ip == active) local_ip_->setCurrentIndex(local_ip_->count() - 1);
      }
    }
  }

  if (local_ip_->count() > 0 && local_ip_->currentIndex() < 0) local_ip_->setCurrentIndex(0);
}

int CSetBaseDlg::UseModeValue() const { return use_mode_->checkedId(); }

int CSetBaseDlg::SystemTypeValue() const { return system_type_->checkedId(); }

void CSetBaseDlg::ChangeLayout() {
  // The calling mode is fixed to manual on these stations; its radios stay
  // out of sight.
  for (int id : {IDC_CALL_LABEL, IDC_CALL_MANUAL, IDC_CALL_AUTO}) Control(id)->hide();
  const bool dispensary = UseModeValue() == 0;
  if (!dispensary) {
    system_type_->button(0)->setChecked(true);
  }
  system_type_->button(0)->setEnabled(dispensary);
  system_type_->button(1)->setEnabled(dispensary);
  const bool automatic = SystemTypeValue() == 1;

  for (int id : {IDC_WINDOW_MODE, IDC_WINDOW_NUMBER, IDC_WINDOW_LABEL, IDC_WINDOW_NOTE})
    Control(id)->hide();
  Control(IDC_PASS_TIME_LABEL)->show();
  Control(IDC_PASS_TIME)->show();

  // The automatic layout has no room for the sign-in switches; their
  // values stay as they are.
  for (QWidget* w : {static_cast<QWidget*>(need_sign_), static_cast<QWidget*>(print_on_sign_),
                     static_cast<QWidget*>(pre_pass_)})
    w->setVisible(!automatic);
  out_log_->hide();
}

void CSetBaseDlg::OnModeClicked() { ChangeLayout(); }

void CSetBaseDlg::OnBnClickedWindowMode() { window_number_->setEnabled(window_mode_->isChecked()); }

void CSetBaseDlg::OnBnClickedNeedSign() {
  if (!CSysCfg::GetNeedSign() || need_sign_->isChecked()) return;
  size_t waiting = 0;
  if (CPatientManage* pm = GetPatientManage()) {
    auto lock = pm->Lock();
    if (PatientStateList* list = pm->GetListByState(4)) waiting = list->patients.size();
  }
  if (waiting == 0) return;
  const QString tip = u"还有%1个病人未签到，现在不能取消签到功能"_s.arg(waiting);
  ShowTip(tip.toStdU16String());
  need_sign_->setChecked(true);
}

void CSetBaseDlg::OnBnClickedCancel() {
  emit containerMessage(WM_RX_PAGE_CONTAINER, kPageBackToContainer, 0);
}

void CSetBaseDlg::OnBnClickedOk() {
  save_->setEnabled(false);
  Save();
  save_->setEnabled(true);
}

bool CSetBaseDlg::Save() {
  const int use_mode = UseModeValue();
  const int system_type = SystemTypeValue();
  const int host_number = ReadNumber(host_number_);
  const bool window_mode = window_mode_->isChecked();
  const int window = ReadNumber(window_number_);
  const int pass_time = ReadNumber(pass_time_);
  const int call_nums = ReadNumber(call_nums_);

  // What the operator typed is checked before anything is asked, emptied
  // or written, so a refused save leaves the station as it was.
  if (host_number < 1 || host_number > 600) {
    Info(this, u"设置失败，主机编号范围为：1到600"_s);
    return false;
  }
  if (window_mode && (window_number_->text().trimmed().isEmpty() || window == 0)) {
    Info(this, u"请输入正确的窗口号"_s);
    return false;
  }
  if (pass_time < 1) {
    Info(this, u"请输入正确的过号时间"_s);
    return false;
  }
  if (call_nums < 1) {
    Info(this, u"请输入正确的个数"_s);
    return false;
  }

  if (use_mode != CSysCfg::GetUseMode() || system_type != CSysCfg::GetSystemType()) {
    if (ShowMessageBox(this, u"切换系统类型会删除本地数据库文件，确认继续？"_s, u"警告"_s,
                       QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
      return false;
    CSysCfg::SetDBConnect(0);
    if (his_page_) his_page_->HandleMessage(WM_RX_HIS_PAGE_CLOSE, 0, 0);
    ClearLocalDatabase();
  }

  // Keys are written only when their value changes, so a save touches
  // nothing the operator left alone.
  if (use_mode != CSysCfg::GetUseMode()) CSysCfg::SetUseMode(use_mode);
  const char* ticket = DefaultTicketText(use_mode);
  if (CSysCfg::GetText("Print", "Text", "") != ticket) CSysCfg::SetText("Print", "Text", ticket);
  if (system_type != CSysCfg::GetSystemType()) CSysCfg::SetSystemType(system_type);

  uint32_t server = 0;
  server_ip_->GetAddress(&server);
  const std::string server_text = IpNumberToText(server);
  if (intercom_.settingSet(1, server_text.c_str(), static_cast<int>(server_text.size())) == -1) {
    Info(this, u"设置地址盒IP失败"_s);
    return false;
  }

  const std::string local = rx::qt_to_gbk(local_ip_->currentText());
  const int rc = intercom_.setActiveNetDevIp(local.c_str());
  if (rc != 0) {
    PAGE_LOG(SS_LOG_LEVEL_ERROR, kOnOk, "save active net ip %s error, return %d", local.c_str(),
             rc);
    return false;
  }

  const int value = host_number * 1000;
  if (intercom_.settingSet(0, &value, 4) != 0) {
    Info(this, u"设置本机编号失败"_s);
    return false;
  }

  const int master_window = window_mode ? window : 0;
  if (master_window != CSysCfg::GetMasterWindow()) CSysCfg::SetMasterWindow(master_window);
  if (pass_time != CSysCfg::GetPassTime()) CSysCfg::SetPassTime(pass_time);
  if (call_nums != CSysCfg::GetCallNums()) CSysCfg::SetCallNums(call_nums);
  if (need_sign_->isChecked() != CSysCfg::GetNeedSign())
    CSysCfg::SetNeedSign(need_sign_->isChecked());
  if (print_on_sign_->isChecked() != CSysCfg::GetPrintOnSign())
    CSysCfg::SetPrintOnSign(print_on_sign_->isChecked());
  if (pre_pass_->isChecked() != CSysCfg::GetPrePass()) CSysCfg::SetPrePass(pre_pass_->isChecked());

  if (CSysCfg::SaveAll() != 0) {
    PAGE_LOG(SS_LOG_LEVEL_ERROR, kOnOk, "Save the configuration file failed");
    Info(this, u"配置文件保存失败"_s);
    return false;
  }
  Info(this, u"配置成功，请重启此软件"_s);
  return true;
}
