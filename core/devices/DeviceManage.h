// The host's picture of its networked devices: LCD screens, voice boxes and
// caller handsets. The registries are filled from the device tables of the
// local queue database at start, from the address server's device lists
// and from the devices' own registrations ("Lcd_CheckIn", "Audio_reg").
// The manager owns the device tables zvqy_screen, zvqy_audio and
// zvqy_caller, answers registrations, and tells the voice and LCD settings
// pages (WM_USER+509, +510) when a registry changed. Doctors log in and out
// at the caller handsets here ("PD_Login", "LoginCancel"): the handset is
// bound to a group and a window, the doctor to that window.
//
// Threads. The registries are reached from the UI thread, the intercom
// library's handler threads, the event thread and the online monitor. Every
// record is read and changed only under the manager's one lock, and the
// records themselves never leave it: callers get copies (lists and finds
// return values), so a record the manager frees is never read afterwards.
// The lock is taken before the local database's own; the settings pages'
// messages, the screen redraw and the device answers go out after it is
// released, so a page that reads the lists while it redraws never waits on
// a registration.
//
// Logins and cancels run one at a time under a lock of their own, taken
// before the dispensary manager's and before the registry lock, never while
// either is held. A login checks the doctor, rebinds the registry, then sets
// the doctors' login windows with the registry lock released; the doctor
// views (WM_USER+506) and the "LoginCancel" messages go out after every lock
// is released. Passwords are never logged.
//
// The device fan-out (DeviceFanOut.cpp) takes each applied patient
// operation's notice to the caller handsets, the voice boxes, the LCD
// screens, the serial LED sign and the customer screens. It works on copies
// of the registries taken under the lock and reads the patient manager only
// after releasing it. The online monitor marks voice boxes silent for 60 s
// and screens silent for 1800 s off line; it runs on its own thread from
// StartOnlineMonitor until StopOnlineMonitor, which the destructor calls
// first, so the thread never outlives the registries.
//
// One instance, made by the application after the dispensaries and doctors
// and freed before them. It serves the device messages once the application
// hands it over with SetTriageDeviceRegistry and SetTriageCallerLogin; the
// intercom library is stopped (or both set back to nullptr) before it is
// freed. The doctors are the program's dispensary manager's (GetDataManage).
#pragma once
#include <condition_variable>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ISerialPort.h"
#include "PatientOperation.h"
#include "TriageAudio.h"
#include "TriageCall.h"
#include "TriageCaller.h"
#include "TriageScreen.h"
#include "ZV_TriageDB.h"

struct AddressEntry;
struct PatientNotice;
class CDataManage;
class CPatientManage;

// Return codes of a caller handset login, sent back in "PD_LoginOK".
enum CallerLoginCode : int {
  kLoginOk = 1,
  kLoginForeignMaster = 5,   // MstNum is not the host's master number
  kLoginNoMaster = 12,       // the host's master number is 0
  kLoginUnknownUser = 15,    // no doctor has the user name
  kLoginWrongPassword = 16,  // the password is not the doctor's
  kLoginHostWindow = 17,     // the window asked for is the host's own (MasterWindow)
  kLoginDoctorAtHost = 18,   // the doctor is logged in at the host's window
};

// One "PD_Login" as the handset sent it, and what the login gives back.
struct CallerLoginRequest {
  char login_code[kDeviceTextSize] = {};  // LoginCode: the doctor's user name
  char password[kDeviceTextSize] = {};    // PassWord
  int caller_type = 1;                    // CallerType
  char ip[kDeviceTextSize] = {};          // Ip
  int group = -1;                         // GroupNum, -1 when missing
  int master_num = 0;                     // MstNum
  int window = 0;                         // DeviceNum
  char sn[kDeviceTextSize] = {};          // SN
  // Results: the doctor's code and name when logged in, and the return
  // code (a CallerLoginCode; 0 when the request was not answered at all).
  char doctor_id[kDeviceTextSize] = {};
  char doctor_name[kDeviceTextSize] = {};
  int return_code = 0;
};

class CDeviceManage : public ITriageDeviceRegistry,
                      public ITriageCallerLogin,
                      public IPatientFanOut {
 public:
  // db: the local queue database, not owned; it outlives the manager.
  // nullptr: no tables (loads find nothing, saves store nothing).
  explicit CDeviceManage(ZV_TriageDB* db);
  // Stops and joins the online monitor, tells every online screen to clear
  // ("ClrScreen"), frees the records and closes the serial port. No other
  // thread may use the manager then.
  ~CDeviceManage() override;
  CDeviceManage(const CDeviceManage&) = delete;
  CDeviceManage& operator=(const CDeviceManage&) = delete;

  // ---- start-up loads, once each in this order. Each record is offline
  // with last change = now. When the table gives no row its create text is
  // run (on an existing empty table this fails harmlessly). The number of
  // records loaded.
  int LoadAudios();   // voice-box registry
  int LoadScreens();  // screen registry; template, field mask, display number 0
  int LoadCallers();  // saved-caller list, login flag from IsLogin

  // ---- copies for the user interface and the other modules
  std::vector<CTriageScreen> GetScreenList() const;
  std::vector<CTriageAudio> GetAudioList() const;
  // Handsets announced by the address server or logged in.
  std::vector<CTriageCaller> GetCallerList() const;
  // Handsets read from zvqy_caller at start.
  std::vector<CTriageCaller> GetSavedCallerList() const;

  // First screen with the SN and, unless window is -1, that window.
  // nullopt for a null SN or none.
  std::optional<CTriageScreen> FindScreen(const char* sn, int window = -1) const;
  std::optional<CTriageAudio> FindAudioBySerial(const char* sn) const;
  // First voice box of the group.
  std::optional<CTriageAudio> FindAudioByGroup(int group) const;
  // First online caller with the SN.
  std::optional<CTriageCaller> FindCallerBySerial(const char* sn) const;
  // First online caller of caller type 3 whose window is `window`.
  std::optional<CTriageCaller> FindWindowCaller(int window) const;

  // ---- commands of the settings pages and the start-up
  // Every voice box offline (last change now) and asked "Audio_getstate";
  // then WM_USER+509 to the voice settings page.
  void QueryAllAudioState() override;
  // Every screen offline (last change now) and asked "Lcd_ReCheckIn"; then
  // WM_USER+510 to the LCD settings page.
  void ReCheckInAllScreens() override;
  // Deletes the zvqy_audio row of the SN: rows deleted, 0 for an empty SN,
  // -1 when the statement fails.
  int DeleteAudioFromDB(const char* sn);
  // Takes every voice box with the SN out of the registry: the number taken
  // out (0 for an empty SN).
  int RemoveAudio(const char* sn);
  // "ReLogin" to every saved caller whose login flag is set: the number sent.
  int ReLoginAllCallers();

  // ---- registrations, on the intercom library's handler threads. 1 when
  // the device was taken (added, updated or already known), 0 otherwise.
  // One entry of an address-server list (0 handset, 1 and 3 screens, 2
  // voice box); the registries change without a save or a page message.
  int OnReceive_AddressInfo(int register_type, const char* account) override;
  // A voice box's "Audio_reg": refused (0, no answer) while another online
  // box holds its group or IP; otherwise offline holders of its group or IP
  // are dropped with their rows, the box goes online and is saved, the
  // voice settings page is told and "Audio_reg_OK" answers.
  // With from_ip (the sender), a registration whose account names another
  // address is refused (WARN, no answer).
  int OnReceive_AudioReg(const char* account, const char* from_ip = nullptr) override;
  // A screen's "Lcd_CheckIn": answered "Lcd_CheckInOk", merged into the
  // registry online, saved, the LCD settings page told; a known screen that
  // was offline is redrawn (see SetScreenRefresher). Refused (WARN, no
  // answer, nothing stored): a register type other than 1 or 3; with
  // from_ip, an account naming another address than the sender's; a check-in
  // that moves a known screen on line to another address, unless the address
  // server listed that screen at the new address or the screen has been
  // silent longer than the monitor's limit (1800 s, steady clock).
  int OnReceive_ScreenReg(const char* extra_window, const char* first_register, int register_type,
                          int group, const char* account,
                          const char* from_ip = nullptr) override;
  // Heartbeat and check-out: every screen with that IP. 1 when one was known.
  int SetScreenOnline(const char* account, int online, std::time_t when) override;

  // Whom the host knows at an address. A device: an entry of the address
  // server's lists, or a screen, voice box or handset that registered or
  // logged in (this run or, from the device tables, an earlier one). A
  // handset: one the address server listed or that logged in.
  bool IsKnownDevice(const char* ip) const;
  bool IsKnownCaller(const char* ip) const;

  // ---- doctor login at the caller handsets, on the intercom library's
  // handler threads.
  // A login, checked in this order: the host's master number (12), MstNum
  // (5), the window against MasterWindow (17), the user name (15), the
  // password (16), the doctor's login window against MasterWindow (18).
  // Logged in: the handset's row is saved, the registry record with its SN
  // takes the new binding (or the handset is added), every other handset
  // at the same group and window or bound to the same doctor is logged out
  // ("LoginCancel", row saved, taken out of the registry), the doctors set
  // free by that get login window -1, the doctor gets the window, the
  // doctor views are told; 1 with return code 1 and the doctor's code and
  // name. Otherwise 0 with the refusal's code. A handset only frees its
  // doctor's window while it is logged in, so a handset logged out earlier
  // never takes away the doctor's later login elsewhere. A null request, or
  // a window below 0 (no window), gives 0 and return code 0 (not answered).
  int OnReceive_Login(CallerLoginRequest* request);
  // A handset's logout: the online handset with the SN, when its doctor
  // code, group and window are the request's, is logged out (row saved,
  // the doctor's login window -1 when it was logged in, doctor views told)
  // and stays in the registry. Returns the handset's caller type (1 to 3),
  // -1 when the SN is unknown or the type is outside 1..3, 0 for a null SN
  // or code, a foreign master number, or (when from_ip is given) a request
  // that does not come from the handset's own IP.
  int OnReceive_LoginCancel(int master_num, int group, int window, const char* sn,
                            const char* doctor_code, const char* from_ip = nullptr);

  // The device messages. "PD_Login" needs LoginCode, PassWord, CallerType,
  // Ip, MstNum, DeviceNum and SN whole (GroupNum may be missing) and an Ip
  // that is the sender's own; otherwise it is dropped unanswered. It is
  // answered "PD_LoginOK" with the return code, then a successful login is
  // followed up (SetLoginFollowUp). "LoginCancel" needs MstNum, DeviceNum,
  // SN and the doctor's code (DoctorId, as "PD_LoginOK" gave it, or
  // DoctorCode), GroupNum may be missing; it gets no answer.
  int OnPD_Login(const zv_netio_msg* msg, const zv_netio_peer* peer) override;
  int OnLoginCancel(const zv_netio_msg* msg, const zv_netio_peer* peer) override;

  // What a handset gets after its "PD_LoginOK" (its waiting count, or the
  // dispensary list and its patient page), given a copy of its record.
  // Called with no lock held. Empty: nothing more is sent.
  using LoginFollowUp = std::function<void(const CTriageCaller& caller)>;
  void SetLoginFollowUp(LoginFollowUp follow_up);

  // Stores the screen's zvqy_screen row (DevType, GroupNum, DeviceNum, IP,
  // ActState) under its SN: updated when there is one, else inserted. 1 when
  // stored; 0 for an empty SN or IP, without a database or on failure.
  int SaveScreenToDatabase(const CTriageScreen& screen) const;

  // How a screen is redrawn with the current patients (extra window text,
  // SN, window), called after the lock is released. Empty: not redrawn.
  using ScreenRefresher = std::function<void(const char* extra_window, const char* sn, int window)>;
  void SetScreenRefresher(ScreenRefresher refresher);

  // The serial LED sign's port (null when not opened). Replacing it closes
  // the previous one.
  void SetSerialPort(std::shared_ptr<ISerialPort> port);
  std::shared_ptr<ISerialPort> GetSerialPort() const;

  // ---- the serial LED sign
  // Closes any port, then opens "COM<port>" at `baud` as the sign's port
  // and starts its reader (also when the open failed: the sign step then
  // reports each failed write). 1 when the port is open.
  int OpenSerialLed(int port, int baud);
  // At start: OpenSerialLed with the site's port and baud rate when the
  // site's custom mode is 1; otherwise nothing is opened and 0 returned.
  int OpenSerialLedAtStart();
  // The sign step of an applied patient operation: the names called at the
  // window the notice changes go to the sign, and how the writes went to
  // the debug log window ("澜屿LED屏串口初始化失败！" when no port was
  // opened). Holds the calling thread 50 ms between the frame's two parts.
  // 1 when the whole frame was written; 0 otherwise or when the notice
  // changes no called patient.
  int OnSend_SerialLed_PatientInfo(const PatientNotice& notice);

  // ---- the device fan-out of applied patient operations (DeviceFanOut.cpp)
  // The whole fan-out, in this order: caller handsets; voice boxes, only
  // when `announce` is 1; LCD screens with their speech; the serial LED
  // sign, only in the site's custom mode 1; the customer screens, only
  // when [CustomerScreen] EnableCustomerScreen is 1 and they are made (the
  // patient of the notice's SN, as it stands, from every list).
  void OnSend_PatientInfo(const PatientNotice& notice, int announce) override;
  // Caller handsets logged in: a handset of caller type 1 in the notice's
  // group gets "PD_SendPatient" when the notice's old or new window is 0
  // or is its window; else a handset of type 3 at the new window gets
  // "PD_SendPatient" for operations 0 and 3 and "PD_SendWaitCount" (its
  // window's waiting count) for 20. The number of messages sent or queued.
  int OnSend_Caller_PatientInfo(const PatientNotice& notice);
  // Voice boxes of the notice's group (every group for -1) whose action
  // state is the notice's new state, unless the operation is 22: first
  // "Audio_led", then "Audio_spk" (CTriageAudio). A box off line is logged
  // and served all the same. The number of boxes served.
  int OnSend_Audio_PatientInfo(const PatientNotice& notice);
  // LCD screens on line of the notice's group (every group for -1), each by
  // its template; with `speak` (1 from the fan-out, 0 for a redraw), a call
  // (new state 1) and [ScreenConfig] ScreenCall 1, the call speech
  // (MakeCallSpeech) as "Audio_spk" to the screens that announce: templates
  // 5, 18, 20, 31, 51, and 6, 30, 52 at the new window, on line or not.
  // The number of messages queued.
  int OnSend_Screen_PatientInfo(const PatientNotice& notice, int speak);
  // The screens' call speech: BuildCallSpeech with surname marks only.
  static std::string MakeCallSpeech(const PatientNotice& notice);
  // "PD_PatientUpdate": one page of a handset's patient list, sent once.
  void Send_PD_PatientUpdate(const char* ip, int page, int pages, int update,
                             const std::string& text) override;
  // Where the fan-out reads the patients (waiting counts, screen lists,
  // customer screens); not owned, it outlives the manager's use of it.
  // nullptr (the default): the program's patient manager.
  void SetPatientSource(const CPatientManage* patients);

  // ---- the online monitor
  // Silence after which the monitor takes a device off line (steady clock).
  static constexpr int64_t kAudioSilenceMs = 60 * 1000;
  static constexpr int64_t kScreenSilenceMs = 1800 * 1000;
  // Starts the monitor thread, once: 1 when it runs; 0 when it was started
  // before or the thread cannot be made.
  int StartOnlineMonitor();
  // Stops the thread and waits until it has ended. Nothing when it is not
  // running. Not from the monitor's own thread (nor a settings page's
  // handler of its messages).
  void StopOnlineMonitor();
  bool OnlineMonitorRunning() const;
  // One check at the clock's time: every voice box on line whose last
  // change is more than 60 s ago, and every screen more than 1800 s ago,
  // goes off line with last change = now; the voice settings page
  // (WM_USER+509) and the LCD settings page (WM_USER+510) are told when
  // their registry changed. The number of devices taken off line.
  int CheckOnlineOnce();

 private:
  // The monitor thread's loop: a check, then a wait of 5 s or until woken.
  static int OnlineMonitorThread(void* self);
  const CPatientManage* Patients() const;

  // Under m_lock.
  CTriageAudio* FindAudioLocked(const char* sn) const;
  CTriageScreen* FindScreenLocked(const char* sn, int window) const;
  CTriageCaller* FindCallerLocked(const char* sn) const;
  int TakeAddressCaller(const AddressEntry& e);
  int TakeAddressAudio(const AddressEntry& e);
  int TakeAddressScreen(int register_type, const AddressEntry& e);

  // The doctor's code and name, or the refusal's code.
  int CheckLogin(const CallerLoginRequest& request, CDataManage* data, std::string* doctor_code,
                 std::string* doctor_name) const;

  // Logins and cancels one at a time; taken before every other lock.
  std::mutex m_loginLock;
  // Not recursive: code that holds it uses only the *Locked helpers and
  // sends, redraws and tells pages after releasing it.
  mutable std::mutex m_lock;
  // The registries, each in the order its devices came. Never a null entry.
  std::vector<std::unique_ptr<CTriageScreen>> m_screens;
  std::vector<std::unique_ptr<CTriageAudio>> m_audios;
  std::vector<std::unique_ptr<CTriageCaller>> m_callers;       // online callers
  std::vector<std::unique_ptr<CTriageCaller>> m_savedCallers;  // from zvqy_caller
  // Where the address server last listed each screen (SN -> IP).
  std::map<std::string, std::string, std::less<>> m_listedScreens;
  std::shared_ptr<ISerialPort> m_serialPort;
  // One sign frame or port change at a time (taken before m_lock, never
  // held while a window is told anything).
  std::mutex m_signLock;
  ScreenRefresher m_refresher;
  LoginFollowUp m_loginFollowUp;
  const CPatientManage* m_patients = nullptr;  // under m_lock
  ZV_TriageDB* const m_db;

  // The online monitor: its thread, the running flag and the wake-up event
  // (auto-reset), all under m_monitorLock (taken on its own, never with
  // m_lock).
  mutable std::mutex m_monitorLock;
  std::condition_variable m_monitorWake;
  bool m_monitorRunning = false;
  bool m_monitorWoken = false;
  bool m_monitorStarted = false;
  zv_thread_handle m_monitorThread = nullptr;
};

// Empties the local queue tables zvqy_patient, zvqy_doctor and
// zvqy_dispensary (the settings pages do this when the system or the
// database type changes), all three or none. 1; 0 without a local
// database or when a statement fails.
int ClearLocalDatabase();
