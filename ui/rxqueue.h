// The application object of the host program: one running instance, the
// configuration store and the log, the core managers in their fixed order,
// the main window run modally, and on the way out everything freed in the
// reverse order and, when asked, the program started again.
//
// main() calls InitInstance and then, whatever it returned, ExitInstance.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/instance_lock.h"
#include "ss_ini_config.h"

class CCustomerScreen;
class CDataManage;
class CDeviceManage;
class CHisManage;
class CPatientManage;
class CTicketPrinter;
class CTriageCallerCommands;
class CrxqueueDlg;
struct ZV_TriageDB;

// The default ticket template of a use mode (0, 1, 2); null for any other.
const char* DefaultTicketTemplate(int use_mode);

class CrxqueueApp {
 public:
  // Names of the single-instance locks.
  static constexpr const char* kInstanceMutex = "zv_ip_dispensary";
  static constexpr const char* kInstanceEvent = "zv_ip_triagequeue_exist_event";

  // What tests replace.
  struct Hooks {
    // Runs the main window. Default: a CrxqueueDlg, modal.
    std::function<void(CrxqueueApp&)> run_main_window;
    // Starts the program again at the end of the shutdown. Default: rx::respawn_self.
    std::function<int()> spawn;
    // Told of each manager as it is created ("create <class>") and freed
    // ("free <class>"), and of the other steps by name.
    std::function<void(const std::string& step)> on_step;
  };

  CrxqueueApp();
  explicit CrxqueueApp(Hooks hooks);
  ~CrxqueueApp();
  CrxqueueApp(const CrxqueueApp&) = delete;
  CrxqueueApp& operator=(const CrxqueueApp&) = delete;

  // The program's application object (null outside its life).
  static CrxqueueApp* Instance();

  // Always false: the main window has run inside it. A step that throws
  // ends the start-up with a message box naming it.
  bool InitInstance();
  // 0.
  int ExitInstance();

  // ---- the start-up steps, in order; each false means "end now".
  // The instance locks. A second instance ends with "程序已存在！" (mutex)
  // or silently (event).
  bool StartSingleInstance();
  // "param.ini", the configuration store, the log folder and file, the
  // start-up system type.
  bool OpenConfigAndLog();
  // The managers and what the core needs from the application.
  bool CreateManagers();
  void RunMainWindow();

  // A stop asked from outside (SIGTERM): the main window closes as by its
  // cancel; before it exists, it closes as soon as its start-up is done.
  void RequestStop();
  // True once when a stop was asked before the main window was open.
  bool TakeStopRequest();

  // ---- the objects, null until made and after they are freed.
  CHisManage* HisManage() const { return his_.get(); }
  CDataManage* DataManage() const { return data_.get(); }
  CDeviceManage* DeviceManage() const { return devices_.get(); }
  CPatientManage* PatientManage() const { return patients_.get(); }
  CTicketPrinter* TicketPrinter() const { return printer_.get(); }
  CCustomerScreen* CustomerScreens() const { return customers_.get(); }
  ini_config* Store() const { return store_; }
  // The main window while it runs (it makes itself the application's).
  CrxqueueDlg* MainWindow() const { return main_window_; }
  void SetMainWindow(CrxqueueDlg* window) { main_window_ = window; }

  // [SystemConfig] SystemType as it was at start (0 before).
  int StartSystemType() const { return start_system_type_; }

  static std::string LogDir();   // "<program dir>log/"
  static std::string LogPath();  // "<program dir>log/zv_dispensary.log"
  // "<program dir>talkmesh/database/zv_triagequeue.db"
  static std::string LocalDatabasePath();

 private:
  void Step(const std::string& name);
  // A start-up step threw: logged, told in a message box.
  void StartFailed(const char* step, const char* why);

  Hooks hooks_;
  rx::InstanceLock mutex_;
  rx::InstanceLock event_;
  bool param_loaded_ = false;
  ini_config* store_ = nullptr;
  std::unique_ptr<CHisManage> his_;
  std::unique_ptr<CDataManage> data_;
  ZV_TriageDB* device_db_ = nullptr;
  std::unique_ptr<CDeviceManage> devices_;
  std::unique_ptr<CPatientManage> patients_;
  std::unique_ptr<CTriageCallerCommands> commands_;
  std::unique_ptr<CTicketPrinter> printer_;
  std::unique_ptr<CCustomerScreen> customers_;
  CrxqueueDlg* main_window_ = nullptr;
  // The default main window is freed only once the HIS manager's threads
  // are gone, so that nothing they send reaches a freed window.
  std::unique_ptr<CrxqueueDlg> main_window_object_;
  int start_system_type_ = 0;
  bool stop_requested_ = false;
};

// [SystemConfig] SystemType as it was at start (0 without an application).
int GetStartSystemType();
