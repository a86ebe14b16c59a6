// Device text messages: the framing, the program-wide message sequence, the
// receive handlers of every device message the host takes, and the senders
// of the screen, voice box and caller handset messages.
//
// A message is 8-bit GBK text of "Key:Value" lines ended by CR LF; the first
// line is "Action" with the message name. Each message keeps its own line
// form: the caller handset messages ("PD_...", "LoginCancel", "ReLogin") and
// "Audio_spk" put one blank after the colon, as does the MsgId line of
// "Audio_led" and of the card sign-in reply; all others have no blank.
// Devices and the address server listen on port 5020; the address server
// answers address-list requests on 5160.
//
// What a message does beyond its keys is the business of other classes,
// reached through the interfaces below (device registry, caller handset
// commands and card sign-in, caller login). Until one is set, its messages
// are logged and nothing else happens.
#pragma once
#include <cstddef>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "talkmesh_win32_lib.h"

constexpr int ZV_DEVICE_PORT = 5020;
constexpr int ZV_ADDRESS_LIST_PORT = 5160;

// ---- framing --------------------------------------------------------------

enum class TriageLineForm {
  NoBlank,  // "%s:%s\r\n"
  Blank,    // "%s: %s\r\n"
};

// Builds one message as it would be built in a zeroed buffer of `buffer_size`
// bytes: the text (without its terminator) may hold at most buffer_size - 1
// bytes. A line that does not fit is not added and the message is spoiled
// (ok() false): a message is sent whole or not at all.
class CTriageMsg {
 public:
  CTriageMsg(const char* action, size_t buffer_size, TriageLineForm form = TriageLineForm::NoBlank);

  // A line in the message's form, or in the form given.
  CTriageMsg& Add(const char* key, const char* value);
  CTriageMsg& Add(const char* key, int value);
  CTriageMsg& Add(const char* key, const char* value, TriageLineForm form);
  CTriageMsg& Add(const char* key, int value, TriageLineForm form);
  // Lines already framed (a screen template's own lines), as they are.
  CTriageMsg& AddLines(std::string_view lines);

  bool ok() const { return ok_; }
  const std::string& text() const { return text_; }
  int length() const { return static_cast<int>(text_.size()); }
  const std::string& action() const { return action_; }
  size_t buffer_size() const { return size_; }

  // ok(); otherwise logs that the message does not fit and returns false.
  bool CheckFits() const;

 private:
  void Append(std::string_view chunk);

  std::string action_;
  std::string text_;
  size_t size_;
  TriageLineForm form_;
  bool ok_ = true;
};

// ---- sending and reading, for every module that speaks to devices ---------

// Sends the message once to the device port of `ip`: 1; 0, with nothing
// sent, for no IP or a message that does not fit (logged).
int TriageSendOnce(const CTriageMsg& m, const char* ip);
// Puts the message into the resend queue under `id` (sent until the device
// acknowledges it): 1; 0 for no IP, a message that does not fit, or a
// refusal of the queue.
int TriageSendAcked(const CTriageMsg& m, const char* ip, int id);
// The number under `key`: false when it is missing.
bool TriageMsgInt(const zv_netio_msg* msg, const char* key, int* value);
// A required text: true only when it is present and fits `size` whole; a
// longer one is logged as an error and refused, never cut.
bool TriageMsgText(const zv_netio_msg* msg, const char* key, char* buf, int size);
// An optional short text: a missing one gives "", a longer one is cut.
void TriageMsgOptionalText(const zv_netio_msg* msg, const char* key, char* buf, int size);

// One required field of a received message: a number, or a text of `size`
// bytes (read as TriageMsgText) that with `non_empty` may not be empty.
struct TriageMsgField {
  const char* key;
  int* number = nullptr;
  char* text = nullptr;
  int size = 0;
  bool non_empty = false;
};
inline TriageMsgField TriageMsgNumberField(const char* key, int* value) {
  return {.key = key, .number = value};
}
template <size_t N>
TriageMsgField TriageMsgTextField(const char* key, char (&buf)[N], bool non_empty = false) {
  return {.key = key, .text = buf, .size = static_cast<int>(N), .non_empty = non_empty};
}
// Reads the fields in their order up to the first one that is missing, too
// long or empty where it may not be: that field's key; nullptr when every
// field was read.
const char* TriageMsgFirstMissing(const zv_netio_msg* msg,
                                  std::initializer_list<TriageMsgField> fields);

// ---- the message sequence -------------------------------------------------

// The program-wide sequence that fills `Sequence`, `MsgId` and `Id` lines:
// it starts at 1 and each call hands out the next value, 9999 being followed
// by 1 (so 2, 3, ... 9999, 1, 2, ...). Each value is handed out once per
// round, from any thread.
int zv_action_next_sequence();
// Sets the last value handed out (1..9999; others give 1). Tests, restarts.
void zv_action_set_sequence(int last);

// ---- settings the messages read -------------------------------------------

// Where the messages and the event thread read their settings. A member left
// empty reads the program's own source:
//   time1             CSysCfg::GetTime1 (library value "TIME1", default 8)
//   voice_times       CSysCfg::GetVoiceTimes ([VoiceConfig] VoiceTimes, 1)
//   screen_keep       CSysCfg::GetKeep ([ScreenConfig] Keep, 1)
//   master_num        CSysCfg::GetMasterNum (library setting 0 / 1000)
//   address_server_ip library setting 1 into the text; false when unset
//   use_mode_term     row of the word table by use mode; "" until the
//                     application sets it
// May be replaced at any time from any thread.
struct TriageCallConfig {
  std::function<int()> time1;
  std::function<int()> voice_times;
  std::function<int()> screen_keep;
  std::function<int()> master_num;
  std::function<bool(std::string& ip)> address_server_ip;
  std::function<std::string(int row)> use_mode_term;
};
void SetTriageCallConfig(TriageCallConfig config);

int TriageCfg_Time1();
int TriageCfg_VoiceTimes();
int TriageCfg_ScreenKeep();
int TriageCfg_MasterNum();
bool TriageCfg_AddressServerIp(std::string& ip);
std::string TriageCfg_UseModeTerm(int row);

// ---- what the handlers hand over ------------------------------------------

// The device registry. Called on the intercom library's handler threads.
class ITriageDeviceRegistry {
 public:
  virtual ~ITriageDeviceRegistry() = default;
  // One entry of an address-server list with the list's register type
  // (0 caller handset, 1 and 3 screens, 2 voice box). 1 when taken.
  virtual int OnReceive_AddressInfo(int register_type, const char* account) = 0;
  // After a list of screens (types 1 and 3): every screen offline and asked
  // to check in again ("Lcd_ReCheckIn").
  virtual void ReCheckInAllScreens() = 0;
  // After a list of voice boxes (type 2): every box offline and asked for
  // its state ("Audio_getstate").
  virtual void QueryAllAudioState() = 0;
  // A screen's check-in ("Lcd_CheckIn"); it answers "Lcd_CheckInOk" itself.
  // from_ip: the sender, which must be the address the account names
  // (nullptr: not checked, for the host's own calls).
  virtual int OnReceive_ScreenReg(const char* extra_window, const char* first_register,
                                  int register_type, int group, const char* account,
                                  const char* from_ip = nullptr) = 0;
  // A voice box's registration ("Audio_reg"); it answers "Audio_reg_OK".
  // from_ip as for the check-in.
  virtual int OnReceive_AudioReg(const char* account, const char* from_ip = nullptr) = 0;
  // The screen whose account (its IP text) is given goes online (heartbeat)
  // or offline (check-out) with `when` as its last change. 1 when known.
  // The handlers pass the sender's own address.
  virtual int SetScreenOnline(const char* account, int online, std::time_t when) = 0;
};

// Caller handset commands and the card sign-in: the whole message and its
// sender, to read the keys, act and answer.
class ITriageCallerCommands {
 public:
  virtual ~ITriageCallerCommands() = default;
  virtual int OnPD_CallerCMD(const zv_netio_msg* msg, const zv_netio_peer* peer) = 0;
  virtual int OnPD_PatientRequest(const zv_netio_msg* msg, const zv_netio_peer* peer) = 0;
  virtual int OnAutoSignIn(const zv_netio_msg* msg, const zv_netio_peer* peer) = 0;
};

// Doctor login and logout at a caller handset.
class ITriageCallerLogin {
 public:
  virtual ~ITriageCallerLogin() = default;
  virtual int OnPD_Login(const zv_netio_msg* msg, const zv_netio_peer* peer) = 0;
  virtual int OnLoginCancel(const zv_netio_msg* msg, const zv_netio_peer* peer) = 0;
};

// The object stays alive while it is set and the intercom library runs
// (stop the library, or set nullptr, before freeing it). nullptr: none.
void SetTriageDeviceRegistry(ITriageDeviceRegistry* registry);
void SetTriageCallerCommands(ITriageCallerCommands* commands);
void SetTriageCallerLogin(ITriageCallerLogin* login);

// ---- start and stop -------------------------------------------------------

// Registers "GetAddressInfoOK", asks the address server for its device lists,
// registers the other 15 handlers, makes the event thread's wake-up event and
// starts the event thread. 0; -1 when the event thread cannot be started.
// Called once after the intercom library has started.
int zv_action_init();
// Stops the event thread and waits until it has ended; closes the wake-up
// event. 0. The queues are freed after this (zv_action_free_call_queues,
// zv_action_free_send_queue). Handlers stay registered.
int zv_action_uninit();

// Sends the four "GetAddressInfo" requests (RegisterType 0..3) to the address
// server on port 5160. Nothing when its IP is unset or the token cannot be
// made. The number of requests sent.
int zv_action_SendGetAddressInfo();

// Received messages handled so far (every handler call, taken or refused).
// Lets a test know that a message has been dealt with.
long long TriageCallHandledCount();

// ---- senders --------------------------------------------------------------
// Each builds its text in a buffer of the message's size and either sends it
// once to port 5020 of the IP (send result not used) or, when the device
// acknowledges it, puts it into the resend queue. 1 when sent or queued; 0
// when refused (no IP or text, or a text that does not fit its buffer).

int zv_action_Send_Lcd_CheckInOk(const char* ip);
int zv_action_Send_Lcd_CheckInBeatOK(const char* ip);
int zv_action_Send_Lcd_CheckOutOK(const char* ip);
int zv_action_Send_Lcd_ReCheckIn(const char* ip);
int zv_action_Send_ClrScreen(const char* ip);
// "ZVINFO": template field mask, screen ID, data type, the template's own
// lines (framed, each ended by CR LF), then a fresh Sequence.
int zv_action_Send_Lcd_ZVINFO(int nTemplateValue, int nID, int nDataType, const char* szSendMsg,
                              const char* szIP);
// "ZVINFO" to a double screen: DataType 0 and no Sequence line; the template
// lines carry the id, given by the caller as nMsgID for the resend queue.
int zv_action_Send_Lcd_ZVINFO_DoubleScreen(int nTemplateValue, int nID, const char* szSendMsg,
                                           const char* szIP, int nMsgID);
int zv_action_Send_Lcd_ZVINFO_ERASE(int nID, const char* szIP);
int zv_action_Send_Audio_reg_OK(const char* ip);
int zv_action_Send_Audio_getstate(const char* ip);
// Speech text of at most 1024 characters.
int zv_action_Send_Audio_spk(const char* ip, const char* voice);
int zv_action_Send_Audio_led(const char* ip, int lednum, const char* msg, const char* main_msg);
// Return code 1 sends the doctor's id and name with the room word; any other
// code sends only the code.
int zv_action_Send_PD_LoginOK(const char* ip, int return_code, const char* doctor_id,
                              const char* doctor_name);
int zv_action_Send_LoginCancel(const char* ip);
// Only once the intercom library has started.
int zv_action_Send_ReLogin(const char* ip);

// Greatest speech text of "Audio_spk", in characters.
constexpr size_t kAudioSpkMaxChars = 1024;
// Characters of a GBK text (a double-byte character counts once).
size_t GbkCharCount(std::string_view text);

// A text as the value of one message line: CR and LF become blanks, so the
// text cannot end its line early and pass the rest off as a line of its own.
std::string DeviceLineText(std::string_view text);
// A text as one field of a device list ("a,b;c,d|..."): the line breaks and
// the list separators "," ";" "|" become blanks, as the devices know no
// escape. Double-byte GBK characters are kept whole.
std::string DeviceListText(std::string_view text);
