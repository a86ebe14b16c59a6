#include "rxqueue.h"

#include <QApplication>
#include <QDialog>

#include <atomic>
#include <exception>
#include <cstdio>
#include <new>

#include "CustomerScreen.h"
#include "DataManage.h"
#include "DeviceManage.h"
#include "HisManage.h"
#include "MessageBox.h"
#include "ParamIni.h"
#include "PatientManage.h"
#include "RestartFlag.h"
#include "SetBaseDlg.h"
#include "SysCfg.h"
#include "TicketPrinter.h"
#include "TriageCall.h"
#include "TriageCallCommands.h"
#include "UseModeTerm.h"
#include "ZV_TriageDB.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "rxqueueDlg.h"
#include "ss_log.h"

namespace {

std::atomic<CrxqueueApp*> g_app{nullptr};

}  // namespace

const char* DefaultTicketTemplate(int use_mode) {
  return use_mode >= 0 && use_mode <= 2 ? CSetBaseDlg::DefaultTicketText(use_mode) : nullptr;
}

// ---- the application object ---------------------------------------------

CrxqueueApp::CrxqueueApp() : CrxqueueApp(Hooks{}) {}

CrxqueueApp::CrxqueueApp(Hooks hooks) : hooks_(std::move(hooks)) { g_app = this; }

CrxqueueApp::~CrxqueueApp() {
  ExitInstance();
  CrxqueueApp* self = this;
  g_app.compare_exchange_strong(self, nullptr);
}

CrxqueueApp* CrxqueueApp::Instance() { return g_app.load(); }

int GetStartSystemType() {
  CrxqueueApp* app = CrxqueueApp::Instance();
  return app ? app->StartSystemType() : 0;
}

std::string CrxqueueApp::LogDir() { return rx::program_dir() + "log/"; }
std::string CrxqueueApp::LogPath() { return LogDir() + "zv_dispensary.log"; }
std::string CrxqueueApp::LocalDatabasePath() {
  return rx::program_dir() + "talkmesh/database/" ZV_TRIAGEDB_FILE_NAME;
}

void CrxqueueApp::Step(const std::string& name) {
  if (hooks_.on_step) hooks_.on_step(name);
}

bool CrxqueueApp::InitInstance() {
  // A step that fails by throwing ends the start-up with its reason in a
  // message box; ExitInstance then frees what was made.
  const char* step = "instance";
  try {
    if (!StartSingleInstance()) return false;
    step = "configuration";
    if (!OpenConfigAndLog()) return false;
    step = "managers";
    if (!CreateManagers()) return false;
    step = "main window";
    RunMainWindow();
  } catch (const std::exception& e) {
    StartFailed(step, e.what());
  } catch (...) {
    StartFailed(step, "unknown failure");
  }
  return false;
}

void CrxqueueApp::StartFailed(const char* step, const char* why) {
  SS_LOG_ERROR("start-up failed at %s: %s", step, why);
  ShowMessageBox(nullptr,
                 QString::fromUtf16(u"程序启动失败（%1）：%2")
                     .arg(QString::fromUtf8(step), QString::fromLocal8Bit(why)),
                 QString::fromUtf16(u"错误"), QMessageBox::Ok, QMessageBox::Critical);
  Step("start-up failed");
}

bool CrxqueueApp::StartSingleInstance() {
  // A lock that cannot be made at all does not stop the program: nobody is
  // known to run.
  if (mutex_.Acquire(kInstanceMutex) == rx::InstanceLock::Exists) {
    std::fputs("the zv app already exists!\n", stderr);
    ShowMessageBox(nullptr, QString::fromUtf16(u"程序已存在！"), QString::fromUtf16(u"rxqueue"),
                   QMessageBox::Ok, QMessageBox::Warning);
    return false;
  }
  if (event_.Acquire(kInstanceEvent) == rx::InstanceLock::Exists) {
    mutex_.Release();
    std::fputs("the zv triage queue event already exists!\n", stderr);
    return false;
  }
  Step("instance");
  return true;
}

bool CrxqueueApp::OpenConfigAndLog() {
  GetParamIni() = ParamIniSettings{};
  LoadParamIni();
  param_loaded_ = true;
  Step("create ParamIniSettings");

  int restored = 0;
  store_ = ini_config_new_withreboot(0, &restored);
  if (!store_) return false;
  CSysCfg::Attach(store_);
  Step("create ini_config");

  if (rx::make_dirs(LogDir()) != 0) return false;
  ss_log_init(LogPath().c_str());
  SS_LOG_INFO("rxqueue built %s %s starts", __DATE__, __TIME__);
  Step("log");

  start_system_type_ = CSysCfg::GetSystemType();
  return true;
}

bool CrxqueueApp::CreateManagers() {
  // The device messages word their texts by use mode.
  TriageCallConfig config;
  config.use_mode_term = [](int row) {
    const char* text = GetUseModeTermA(row);
    return std::string(text ? text : "");
  };
  SetTriageCallConfig(std::move(config));

  his_ = std::make_unique<CHisManage>();
  Step("create CHisManage");

  data_ = std::make_unique<CDataManage>();
  SetDataManage(data_.get());
  data_->SetHisStateSource([] {
    CHisManage* his = CHisManage::Instance();
    return his ? his->GetState() : static_cast<int>(CHisManage::kConnected);
  });
  data_->LoadDoctors();
  data_->LoadDispensaries();
  Step("create CDataManage");

  // The device manager keeps its own handle on the local database: the HIS
  // manager replaces its queue (and that queue's handle) when it connects.
  device_db_ = ZV_TriageDB_new(ZV_TRIAGEDB_LAYOUT_FULL);
  if (device_db_) {
    device_db_->execute(device_db_, "PRAGMA busy_timeout = 5000;");
  } else {
    // The program goes on in memory: the operator must know that nothing
    // is kept.
    SS_LOG_ERROR("the device tables cannot be opened");
    ShowMessageBox(nullptr,
                   QString::fromUtf16(u"本地数据库无法打开：%1\n程序将继续运行，但病人和设备信息不会保存。")
                       .arg(QString::fromLocal8Bit(LocalDatabasePath())),
                   QString::fromUtf16(u"错误"), QMessageBox::Ok, QMessageBox::Critical);
    Step("local database failed");
  }
  devices_ = std::make_unique<CDeviceManage>(device_db_);
  devices_->LoadAudios();
  devices_->LoadScreens();
  devices_->LoadCallers();
  SetTriageDeviceRegistry(devices_.get());
  SetTriageCallerLogin(devices_.get());
  Step("create CDeviceManage");

  patients_ = std::make_unique<CPatientManage>();
  SetPatientManage(patients_.get());
  if (GetParamIni().keep_today_only == 1) patients_->DeleteBeforeToday();
  patients_->LoadPatientFromDB(1);
  // Applied operations reach the devices; the handsets' commands, the
  // pushes that follow a login and the screens' redraws reach the patients.
  patients_->SetFanOut(devices_.get());
  patients_->ServeScreenRedraws(*devices_);
  commands_ = std::make_unique<CTriageCallerCommands>(patients_.get(), devices_.get(), data_.get());
  commands_->Serve();
  Step("create CPatientManage");

  if (devices_->OpenSerialLedAtStart()) Step("serial LED");

  printer_ = std::make_unique<CTicketPrinter>(1.0, 1.0, "");
  if (const char* tmpl = DefaultTicketTemplate(CSysCfg::GetUseMode())) printer_->SetTemplate(tmpl);
  patients_->SetTicketPrinter(printer_.get());
  Step("create CTicketPrinter");

  if (CSysCfg::GetEnableCustomerScreen()) {
    char ips[512], ports[512], waits[512];
    CSysCfg::GetCustomerScreenIP(ips, sizeof ips);
    CSysCfg::GetCustomerScreenPort(ports, sizeof ports);
    CSysCfg::GetCustomerScreenWaitNum(waits, sizeof waits);
    customers_.reset(new (std::nothrow) CCustomerScreen(ips, ports, waits));
    if (!customers_) {
      ShowMessageBox(nullptr, QString::fromUtf16(u"申请内存失败，可能内存不足"),
                     QString::fromUtf16(u"错误"), QMessageBox::Ok, QMessageBox::Critical);
      return false;
    }
    SetCustomerScreen(customers_.get());
    Step("create CCustomerScreen");
  }
  return true;
}

void CrxqueueApp::RunMainWindow() {
  Step("main window");
  if (hooks_.run_main_window) {
    hooks_.run_main_window(*this);
    return;
  }
  main_window_object_ = std::make_unique<CrxqueueDlg>();
  main_window_object_->DoModal();
}

void CrxqueueApp::RequestStop() {
  if (!main_window_) {
    stop_requested_ = true;
    return;
  }
  // Dialogs open over the main window (the login, a message box) end first,
  // as by their cancel, so that their loops give way to the main window's.
  for (int i = 0; i < 16; ++i) {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!modal || modal == main_window_) break;
    modal->reject();
    if (QApplication::activeModalWidget() == modal) break;
  }
  main_window_->Close();
}

bool CrxqueueApp::TakeStopRequest() {
  bool r = stop_requested_;
  stop_requested_ = false;
  return r;
}

int CrxqueueApp::ExitInstance() {
  // The HIS manager goes first: its update thread applies patient
  // operations, which reach the customer screens and the printer.
  if (his_) {
    his_.reset();
    Step("free CHisManage");
  }
  if (customers_) {
    SetCustomerScreen(nullptr);
    customers_.reset();
    Step("free CCustomerScreen");
  }
  if (printer_) {
    if (patients_) patients_->SetTicketPrinter(nullptr);
    printer_.reset();
    Step("free CTicketPrinter");
  }
  main_window_object_.reset();
  if (commands_) {
    commands_->Unserve();
    commands_.reset();
  }
  if (patients_) {
    if (devices_) devices_->SetScreenRefresher({});
    SetPatientManage(nullptr);
    patients_.reset();
    Step("free CPatientManage");
  }
  if (devices_) {
    SetTriageDeviceRegistry(nullptr);
    SetTriageCallerLogin(nullptr);
    devices_.reset();
    Step("free CDeviceManage");
  }
  if (device_db_) {
    ZV_TriageDB_free(device_db_);
    device_db_ = nullptr;
  }
  if (data_) {
    SetDataManage(nullptr);
    data_.reset();
    Step("free CDataManage");
  }
  SetTriageCallConfig({});
  if (param_loaded_) {
    GetParamIni() = ParamIniSettings{};
    param_loaded_ = false;
    Step("free ParamIniSettings");
  }
  if (store_) {
    if (CSysCfg::GetInt("SystemConfig", "OutLog", 0) == 1) {
      ss_log_close();
      Step("close log");
    }
    ini_config_sync_withregcheck(store_, 1);
    CSysCfg::Attach(nullptr);
    ini_config_free(store_);
    store_ = nullptr;
    Step("free ini_config");
  }
  if (event_.held() || mutex_.held()) {
    event_.Release();
    mutex_.Release();
    Step("release instance");
  }
  if (IsRestartFlagSet()) {
    SetRestartFlag(0);
    int rc = hooks_.spawn ? hooks_.spawn() : (rx::respawn_self() > 0 ? 0 : -1);
    SS_LOG_INFO("restart: the program is started again (%d)", rc);
    Step("restart");
  }
  return 0;
}
