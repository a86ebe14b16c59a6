/*
 * Describes settings as key records (section, key, default) and runs their getters and setters
 * through a few shared helpers. A typed accessor passes its record to get or set; these call the
 * public GetInt, GetText, SetInt or SetText, which take g_mutex and only then touch the store. The
 * mutex is not recursive, so code that already holds it must stay with stored and the _locked
 * helpers. GetTime1 and GetMasterNum ask the intercom library instead and need no store.
 */
#include "SysCfg.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/gbk.h"
#include "ss_device_info.h"
#include "ss_log.h"
#include "talkmesh_win32_lib.h"

namespace {

// The store object has no lock of its own and the accessors are called from
// the UI thread, the library's handler threads and the event thread.
std::mutex g_mutex;
// Guarded by g_mutex, and so is any text pointer obtained through it.
ini_config* g_store = nullptr;

// One record serves both the getter and the setter of a setting, so the two cannot drift apart in
// section or key name.
struct IntKey {
  const char* section;
  const char* key;
  int def;
};
// A type of its own so that overloading picks the text helpers: get(kPassTime) yields an int,
// get(kCustomerScreenIP) a std::string.
struct TextKey {
  const char* section;
  const char* key;
  const char* def;
};

constexpr char kSystem[] = "SystemConfig";
constexpr char kScreen[] = "ScreenConfig";
constexpr char kVoice[] = "VoiceConfig";
constexpr char kBoardCast[] = "BoardCastConfig";
constexpr char kCustomer[] = "CustomerScreen";
constexpr char kDBServer[] = "DBServer";
constexpr char kServerDB[] = "ServerDB";
constexpr char kDevice[] = "Device";

constexpr IntKey kUseMode{kSystem, "UseMode", 0};
constexpr IntKey kSystemType{kSystem, "SystemType", 0};
constexpr IntKey kMasterWindow{kSystem, "MasterWindow", 0};
constexpr IntKey kNeedSign{kSystem, "NeedSign", 0};
constexpr IntKey kAutoCardSign{kSystem, "AutoCardSign", 0};
constexpr IntKey kPrintOnSign{kSystem, "PrintOnSign", 0};
constexpr IntKey kPassTime{kSystem, "PassTime", 15};
constexpr IntKey kCallNums{kSystem, "CallNums", 6};
constexpr IntKey kPrePass{kSystem, "PrePass", 0};
constexpr IntKey kRegWindow{kSystem, "RegWindow", 0};
constexpr IntKey kRememberPassword{kSystem, "RememberPassword", 0};
constexpr IntKey kAutoLogin{kSystem, "AutoLogin", 0};
// A switch, but stored as a word, so it is a text key and does not go through get_flag and
// set_flag.
constexpr TextKey kPostPatientStateToHis{kSystem, "PostPatientStateToHis", ""};
constexpr TextKey kHisWebServiceAddress{kSystem, "HisWebServiceAddress", ""};

constexpr IntKey kScreenCall{kScreen, "ScreenCall", 0};
constexpr IntKey kPatientPrivacyProtect{kScreen, "PatientPrivacyProtect", 0};
constexpr IntKey kKeep{kScreen, "Keep", 1};

constexpr IntKey kVoiceTimes{kVoice, "VoiceTimes", 1};
constexpr IntKey kSpeakSpeed{kVoice, "SpeakSpeed", 5};
constexpr IntKey kVolume{kVoice, "Volume", 3};
constexpr IntKey kTicketAsNum{kVoice, "TicketAsNum", 0};
constexpr IntKey kAppendYueYu{kVoice, "AppendYueYu", 0};
// Has no key record because its default is not fixed: action_locked derives it from the use mode.
constexpr char kActionKey[] = "Action";

constexpr IntKey kBoardCastTime{kBoardCast, "BoardCastTime", 15};
constexpr IntKey kBoardCastCheckTime{kBoardCast, "BoardCastCheckTime", 0};
// The default is handed out unconverted, just like a stored value, so this literal has to be GBK
// as well.
constexpr TextKey kBoardCastCallText{
    kBoardCast, "BoardCastCallText",
    "在此处输入文本，点击‘保存’，语音箱将播报输入内容(150字以内)"};
// Hours and minutes stay texts so that a leading zero survives; read as a number, "00" would come
// back as 0.
constexpr TextKey kCallStartTimeHour{kBoardCast, "CallStartTimeHour", "00"};
constexpr TextKey kCallStartTimeMinute{kBoardCast, "CallStartTimeMinute", "00"};
constexpr TextKey kCallEndTimeHour{kBoardCast, "CallEndTimeHour", "00"};
constexpr TextKey kCallEndTimeMinute{kBoardCast, "CallEndTimeMinute", "00"};

constexpr IntKey kEnableCustomerScreen{kCustomer, "EnableCustomerScreen", 0};
constexpr TextKey kCustomerScreenIP{kCustomer, "CustomerScreenIP", ""};
constexpr TextKey kCustomerScreenPort{kCustomer, "CustomerScreenPort", ""};
constexpr TextKey kCustomerScreenWaitNum{kCustomer, "CustomerScreenWaitNum", "0"};

constexpr IntKey kDBConnect{kDBServer, "DBConnect", 0};
// With -1 as the default, a missing key can be told from a stored 0.
constexpr IntKey kDBType{kDBServer, "DBType", -1};
constexpr IntKey kDBVersion{kDBServer, "DBVersion", -1};
constexpr IntKey kDBPort{kDBServer, "Port", 5000};
constexpr IntKey kUpdateInterval{kDBServer, "UpdateInterval", 120};
// Seconds the HIS may take to take a connection, and to answer one query.
constexpr IntKey kHisConnectTimeout{kDBServer, "HisConnectTimeout", 5};
constexpr IntKey kHisQueryTimeout{kDBServer, "HisQueryTimeout", 30};

constexpr TextKey kServerDbUser{kServerDB, "User", "kq_wynd"};
constexpr TextKey kServerDbPassword{kServerDB, "Password", "kq_wynd"};

// Action words by use mode.
const char* const kActionWords[] = {"取药", "输液", "抽血"};

// The stored value, or nullptr when the key has none. Caller holds g_mutex.
const char* stored(const char* section, const char* key) {
  // Looks up the section, then the key inside it. The value still belongs to the store, so callers
  // copy it before they release the lock; a later write could change it under them.
  const ini_config_item* it = ini_config_find(ini_config_find(g_store, section), key);
  return it ? it->value : nullptr;
}

// Caller holds g_mutex. CSysCfg::GetInt cannot be used there, as it would lock the same mutex
// again.
int get_int_locked(const char* section, const char* key, int def) {
  return g_store ? ini_config_get_int(g_store, section, key, def) : def;
}

// Caller holds g_mutex and passes a non-null value; SetText replaces null before it gets here.
int set_locked(const char* section, const char* key, const char* value) {
  if (!g_store) return -1;
  return ini_config_set_string(g_store, section, key, value);
}

// This helper and those below lock inside the CSysCfg call, so none of them may be called with
// g_mutex held.
int get(const IntKey& k) { return CSysCfg::GetInt(k.section, k.key, k.def); }
// A hand-edited 2 or -1 counts as on, too.
bool get_flag(const IntKey& k) { return get(k) != 0; }
int set(const IntKey& k, int value) { return CSysCfg::SetInt(k.section, k.key, value); }
int set_flag(const IntKey& k, int on) { return CSysCfg::SetFlag(k.section, k.key, on); }

char* get(const TextKey& k, char* buf, size_t size) {
  return CSysCfg::GetText(k.section, k.key, k.def, buf, size);
}
std::string get(const TextKey& k) { return CSysCfg::GetText(k.section, k.key, k.def); }
int set(const TextKey& k, const char* value) { return CSysCfg::SetText(k.section, k.key, value); }

// A null or zero-sized buffer is handed back untouched. Null text is copied as an empty one, so a
// null default still leaves the buffer terminated.
char* copy_out(char* buf, size_t size, const char* text) {
  if (!buf || size == 0) return buf;
  rx::gbk_copy(buf, size, text ? text : "");
  return buf;
}

// Caller holds g_mutex, which makes the stored word and the use mode one consistent reading.
std::string action_locked() {
  // The test is for a missing key, not for an empty text: a key stored empty gives an empty word
  // and the use mode is not consulted.
  if (const char* v = stored(kVoice, kActionKey)) return v;
  int mode = get_int_locked(kUseMode.section, kUseMode.key, kUseMode.def);
  // The range test keeps the index inside kActionWords: mode 2 gives its third word, while 3 or -1
  // gives an empty text.
  return mode >= 0 && mode < 3 ? kActionWords[mode] : "";
}

}  // namespace

void CSysCfg::Attach(ini_config* store) {
  {
    // The inner scope ends the lock before the reader is installed. The reader goes through
    // GetText, which takes the same mutex, so a call to it with the lock still held would
    // deadlock.
    std::lock_guard<std::mutex> g(g_mutex);
    g_store = store;
  }
  // The reader captures no store pointer; each call looks at whichever store is attached at that
  // moment. Detaching replaces it with an empty reader.
  if (store)
    SetInstallSettingReader(
        [](const char* key, const char* def) { return GetText(kDevice, key, def); });
  else
    SetInstallSettingReader({});
}

// The lock covers only the reading of the pointer. Whatever the caller then does with the store
// runs outside it, so the accessors here are the way to share the store between threads.
ini_config* CSysCfg::Attached() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_store;
}

int CSysCfg::GetInt(const char* section, const char* key, int def) {
  std::lock_guard<std::mutex> g(g_mutex);
  return get_int_locked(section, key, def);
}

// The returned string is built while the lock is still held, so it stays valid after later writes.
// The default serves a missing key only; null as default gives an empty text.
std::string CSysCfg::GetText(const char* section, const char* key, const char* def) {
  std::lock_guard<std::mutex> g(g_mutex);
  const char* v = stored(section, key);
  return v ? v : (def ? def : "");
}

// Copies straight from the store's own text into buf, which is why the copy too has to happen
// under the lock.
char* CSysCfg::GetText(const char* section, const char* key, const char* def, char* buf,
                       size_t size) {
  std::lock_guard<std::mutex> g(g_mutex);
  const char* v = stored(section, key);
  return copy_out(buf, size, v ? v : def);
}

int CSysCfg::SetInt(const char* section, const char* key, int value) {
  // The longest int, "-2147483648", takes 11 characters and a terminator, so 16 bytes are enough.
  // Formatting needs no shared state and is done before locking.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  std::lock_guard<std::mutex> g(g_mutex);
  return set_locked(section, key, text);
}

int CSysCfg::SetFlag(const char* section, const char* key, int value) {
  return SetInt(section, key, value != 0 ? 1 : 0);
}

// Null is stored as an empty text; it does not remove the key.
int CSysCfg::SetText(const char* section, const char* key, const char* value) {
  std::lock_guard<std::mutex> g(g_mutex);
  return set_locked(section, key, value ? value : "");
}

// Asks the library directly, so neither the store nor g_mutex is involved.
int CSysCfg::GetTime1() { return zv_cfg_getIntValue("TIME1", 8); }

int CSysCfg::GetMasterNum() {
  int value = 0;
  int len = 0;
  int rc = zv_setting_get(0, &value, sizeof value, &len);
  if (rc != 0) {
    ss_log_printf(SS_LOG_LEVEL_ERROR, __FILE__, __LINE__, "CSysCfg::GetMasterNum",
                  "zv_setting_get return : %d", rc);
    return 0;
  }
  // Integer division drops the last three digits: 2001 gives 2. Anything from 0 to 999 gives 0,
  // the same result as a failed read.
  return value / 1000;
}

int CSysCfg::SaveAll() {
  // The library keeps all its settings in the host's named-setting store, so
  // its one save covers what it holds.
  if (zv_cfg_save() != 0) SS_LOG_WARN("zv_cfg_save failed");
  // Taken only after the library's save, so that call runs without the lock. From here the lock is
  // kept until the file is written, and other accessors wait for that long.
  std::lock_guard<std::mutex> g(g_mutex);
  // Without a store the result is -1 although the library's settings have already been saved or
  // the failure logged. A failed library save alone does not change the result.
  if (!g_store) return -1;
  return ini_config_sync_withregcheck(g_store, 1);
}

// ---- [SystemConfig]
int CSysCfg::GetUseMode() { return get(kUseMode); }
// The number is stored unchecked: after SetUseMode(7), GetUseMode returns 7 and GetAction, with no
// stored word, gives an empty text.
int CSysCfg::SetUseMode(int mode) { return set(kUseMode, mode); }
int CSysCfg::GetSystemType() { return get(kSystemType); }
int CSysCfg::SetSystemType(int type) { return set(kSystemType, type); }
int CSysCfg::GetMasterWindow() { return get(kMasterWindow); }
int CSysCfg::SetMasterWindow(int window) { return set(kMasterWindow, window); }
// Compares with 1 instead of using get_flag, so a stored 2 reads as off here but as on for the
// other numeric flags.
bool CSysCfg::GetNeedSign() { return get(kNeedSign) == 1; }
int CSysCfg::SetNeedSign(int on) { return set_flag(kNeedSign, on); }
bool CSysCfg::GetAutoCardSign() { return get_flag(kAutoCardSign); }
int CSysCfg::SetAutoCardSign(int on) { return set_flag(kAutoCardSign, on); }
bool CSysCfg::GetPrintOnSign() { return get_flag(kPrintOnSign); }
int CSysCfg::SetPrintOnSign(int on) { return set_flag(kPrintOnSign, on); }
int CSysCfg::GetPassTime() { return get(kPassTime); }
int CSysCfg::SetPassTime(int minutes) { return set(kPassTime, minutes); }
int CSysCfg::GetCallNums() { return get(kCallNums); }
int CSysCfg::SetCallNums(int n) { return set(kCallNums, n); }
bool CSysCfg::GetPrePass() { return get_flag(kPrePass); }
int CSysCfg::SetPrePass(int on) { return set_flag(kPrePass, on); }
int CSysCfg::GetRegWindow() { return get(kRegWindow); }
// Negative numbers fold into 0: -3 is stored as 0, 4 as 4.
int CSysCfg::SetRegWindow(int window) { return set(kRegWindow, window < 1 ? 0 : window); }
bool CSysCfg::GetRememberPassword() { return get_flag(kRememberPassword); }
int CSysCfg::SetRememberPassword(int on) { return set_flag(kRememberPassword, on); }
bool CSysCfg::GetAutoLogin() { return get_flag(kAutoLogin); }
int CSysCfg::SetAutoLogin(int on) { return set_flag(kAutoLogin, on); }

bool CSysCfg::GetPostPatientStateToHis() {
  std::string v = get(kPostPatientStateToHis);
  // The empty check must come first: v[0] of an empty string is the terminator, which strchr finds
  // at the end of its list, so an empty value would read as true. Only the first character counts:
  // "yes" and "10" are true, "FALSE" and "0" are not.
  return !v.empty() && std::strchr("YyTt1", v[0]) != nullptr;
}
int CSysCfg::SetPostPatientStateToHis(int on) {
  // Either word reads back correctly, as the getter accepts T and not F.
  return set(kPostPatientStateToHis, on ? "TRUE" : "FALSE");
}

char* CSysCfg::GetHisWebServiceAddress(char* buf, size_t size) {
  return get(kHisWebServiceAddress, buf, size);
}
std::string CSysCfg::GetHisWebServiceAddress() { return get(kHisWebServiceAddress); }
int CSysCfg::SetHisWebServiceAddress(const char* address) {
  return set(kHisWebServiceAddress, address);
}

// ---- [ScreenConfig]
bool CSysCfg::GetScreenCall() { return get_flag(kScreenCall); }
int CSysCfg::SetScreenCall(int on) { return set_flag(kScreenCall, on); }
bool CSysCfg::GetPatientPrivacyProtect() { return get_flag(kPatientPrivacyProtect); }
int CSysCfg::SetPatientPrivacyProtect(int on) { return set_flag(kPatientPrivacyProtect, on); }
int CSysCfg::GetKeep() { return get(kKeep); }
int CSysCfg::SetKeep(int value) { return set(kKeep, value); }

// ---- [VoiceConfig]
int CSysCfg::GetVoiceTimes() { return get(kVoiceTimes); }
int CSysCfg::SetVoiceTimes(int times) { return set(kVoiceTimes, times); }
int CSysCfg::GetSpeakSpeed() { return get(kSpeakSpeed); }
int CSysCfg::SetSpeakSpeed(int speed) { return set(kSpeakSpeed, speed); }
int CSysCfg::GetVolume() { return get(kVolume); }
int CSysCfg::SetVolume(int volume) { return set(kVolume, volume); }
bool CSysCfg::GetTicketAsNum() { return get_flag(kTicketAsNum); }
int CSysCfg::SetTicketAsNum(int on) { return set_flag(kTicketAsNum, on); }
bool CSysCfg::GetAppendYueYu() { return get_flag(kAppendYueYu); }
int CSysCfg::SetAppendYueYu(int on) { return set_flag(kAppendYueYu, on); }

char* CSysCfg::GetAction(char* buf, size_t size) {
  std::lock_guard<std::mutex> g(g_mutex);
  // The temporary string lives until the end of this statement, so its c_str() is valid throughout
  // the copy.
  return copy_out(buf, size, action_locked().c_str());
}
std::string CSysCfg::GetAction() {
  std::lock_guard<std::mutex> g(g_mutex);
  return action_locked();
}
// Once a word is stored, the announcements' word no longer follows a change of use mode.
int CSysCfg::SetAction(const char* word) { return SetText(kVoice, kActionKey, word); }

// ---- [BoardCastConfig]
int CSysCfg::GetBoardCastTime() { return get(kBoardCastTime); }
int CSysCfg::SetBoardCastTime(int value) { return set(kBoardCastTime, value); }
bool CSysCfg::GetBoardCastCheckTime() { return get_flag(kBoardCastCheckTime); }
int CSysCfg::SetBoardCastCheckTime(int on) { return set_flag(kBoardCastCheckTime, on); }
char* CSysCfg::GetBoardCastCallText(char* buf, size_t size) {
  return get(kBoardCastCallText, buf, size);
}
std::string CSysCfg::GetBoardCastCallText() { return get(kBoardCastCallText); }
int CSysCfg::SetBoardCastCallText(const char* text) { return set(kBoardCastCallText, text); }

char* CSysCfg::GetCallStartTimeHour(char* buf, size_t size) {
  return get(kCallStartTimeHour, buf, size);
}
char* CSysCfg::GetCallStartTimeMinute(char* buf, size_t size) {
  return get(kCallStartTimeMinute, buf, size);
}
char* CSysCfg::GetCallEndTimeHour(char* buf, size_t size) {
  return get(kCallEndTimeHour, buf, size);
}
char* CSysCfg::GetCallEndTimeMinute(char* buf, size_t size) {
  return get(kCallEndTimeMinute, buf, size);
}
std::string CSysCfg::GetCallStartTimeHour() { return get(kCallStartTimeHour); }
std::string CSysCfg::GetCallStartTimeMinute() { return get(kCallStartTimeMinute); }
std::string CSysCfg::GetCallEndTimeHour() { return get(kCallEndTimeHour); }
std::string CSysCfg::GetCallEndTimeMinute() { return get(kCallEndTimeMinute); }
// The text is kept as given, without padding or a range check: "5" reads back as "5", not "05".
int CSysCfg::SetCallStartTimeHour(const char* text) { return set(kCallStartTimeHour, text); }
int CSysCfg::SetCallStartTimeMinute(const char* text) { return set(kCallStartTimeMinute, text); }
int CSysCfg::SetCallEndTimeHour(const char* text) { return set(kCallEndTimeHour, text); }
int CSysCfg::SetCallEndTimeMinute(const char* text) { return set(kCallEndTimeMinute, text); }

// ---- [CustomerScreen]
bool CSysCfg::GetEnableCustomerScreen() { return get_flag(kEnableCustomerScreen); }
int CSysCfg::SetEnableCustomerScreen(int on) { return set_flag(kEnableCustomerScreen, on); }
char* CSysCfg::GetCustomerScreenIP(char* buf, size_t size) {
  return get(kCustomerScreenIP, buf, size);
}
char* CSysCfg::GetCustomerScreenPort(char* buf, size_t size) {
  return get(kCustomerScreenPort, buf, size);
}
char* CSysCfg::GetCustomerScreenWaitNum(char* buf, size_t size) {
  return get(kCustomerScreenWaitNum, buf, size);
}
std::string CSysCfg::GetCustomerScreenIP() { return get(kCustomerScreenIP); }
std::string CSysCfg::GetCustomerScreenPort() { return get(kCustomerScreenPort); }
std::string CSysCfg::GetCustomerScreenWaitNum() { return get(kCustomerScreenWaitNum); }
// The lists are stored as whole texts; nothing here splits them or checks that the three have
// equal lengths.
int CSysCfg::SetCustomerScreenIP(const char* list) { return set(kCustomerScreenIP, list); }
int CSysCfg::SetCustomerScreenPort(const char* list) { return set(kCustomerScreenPort, list); }
int CSysCfg::SetCustomerScreenWaitNum(const char* list) {
  return set(kCustomerScreenWaitNum, list);
}

// ---- [DBServer]
int CSysCfg::GetDBConnect() { return get(kDBConnect); }
int CSysCfg::SetDBConnect(int value) { return set(kDBConnect, value); }
int CSysCfg::GetDBType() { return get(kDBType); }
int CSysCfg::SetDBType(int value) { return set(kDBType, value); }
int CSysCfg::GetDBVersion() { return get(kDBVersion); }
int CSysCfg::SetDBVersion(int value) { return set(kDBVersion, value); }
int CSysCfg::GetDBPort() { return get(kDBPort); }
int CSysCfg::SetDBPort(int value) { return set(kDBPort, value); }
int CSysCfg::GetUpdateInterval() { return get(kUpdateInterval); }
int CSysCfg::SetUpdateInterval(int seconds) { return set(kUpdateInterval, seconds); }
// Returns the number as stored, so a stored 0 comes back as 0 and not as 5; the caller has to
// handle values below 1.
int CSysCfg::GetHisConnectTimeout() { return get(kHisConnectTimeout); }
int CSysCfg::SetHisConnectTimeout(int seconds) { return set(kHisConnectTimeout, seconds); }
int CSysCfg::GetHisQueryTimeout() { return get(kHisQueryTimeout); }
int CSysCfg::SetHisQueryTimeout(int seconds) { return set(kHisQueryTimeout, seconds); }

// ---- [ServerDB]
std::string CSysCfg::GetServerDbUser() { return get(kServerDbUser); }
int CSysCfg::SetServerDbUser(const char* user) { return set(kServerDbUser, user); }
std::string CSysCfg::GetServerDbPassword() { return get(kServerDbPassword); }
int CSysCfg::SetServerDbPassword(const char* password) {
  return set(kServerDbPassword, password);
}
