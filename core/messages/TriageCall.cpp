#include "TriageCall.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "SysCfg.h"
#include "TriageCallQueue.h"
#include "View.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "ss_device_info.h"
#include "ss_log.h"

// ---- framing --------------------------------------------------------------

namespace {

const char* separator(TriageLineForm form) { return form == TriageLineForm::Blank ? ": " : ":"; }

}  // namespace

CTriageMsg::CTriageMsg(const char* action, size_t buffer_size, TriageLineForm form)
    : action_(action ? action : ""), size_(buffer_size), form_(form) {
  Add("Action", action_.c_str());
}

void CTriageMsg::Append(std::string_view chunk) {
  if (!ok_) return;
  if (size_ == 0 || text_.size() + chunk.size() > size_ - 1) {
    ok_ = false;
    return;
  }
  text_.append(chunk);
}

CTriageMsg& CTriageMsg::Add(const char* key, const char* value, TriageLineForm form) {
  std::string line = key ? key : "";
  line += separator(form);
  line += value ? value : "";
  line += "\r\n";
  Append(line);
  return *this;
}

CTriageMsg& CTriageMsg::Add(const char* key, int value, TriageLineForm form) {
  return Add(key, std::to_string(value).c_str(), form);
}

CTriageMsg& CTriageMsg::Add(const char* key, const char* value) { return Add(key, value, form_); }

CTriageMsg& CTriageMsg::Add(const char* key, int value) { return Add(key, value, form_); }

CTriageMsg& CTriageMsg::AddLines(std::string_view lines) {
  Append(lines);
  return *this;
}

bool CTriageMsg::CheckFits() const {
  if (ok_) return true;
  SS_LOG_ERROR("%s does not fit in %d bytes, not sent", action_.c_str(), static_cast<int>(size_));
  return false;
}

size_t GbkCharCount(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n)
    i += (rx::gbk_is_lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
  return n;
}

namespace {

bool gbk_trail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Blanks for the given single bytes; the second byte of a double-byte
// character is part of it and stays (a control byte never is one).
std::string replace_single_bytes(std::string_view text, std::string_view bytes) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    if (rx::gbk_is_lead(static_cast<unsigned char>(out[i])) && i + 1 < out.size() &&
        gbk_trail(static_cast<unsigned char>(out[i + 1]))) {
      ++i;
      continue;
    }
    if (bytes.find(out[i]) != std::string_view::npos) out[i] = ' ';
  }
  return out;
}

}  // namespace

std::string DeviceLineText(std::string_view text) { return replace_single_bytes(text, "\r\n"); }

std::string DeviceListText(std::string_view text) {
  return replace_single_bytes(text, "\r\n,;|");
}

// ---- the message sequence -------------------------------------------------

namespace {

constexpr int kSequenceMax = 9999;
std::atomic<int> g_sequence{1};

}  // namespace

int zv_action_next_sequence() {
  int cur = g_sequence.load();
  int next;
  do {
    next = cur + 1 > kSequenceMax ? 1 : cur + 1;
  } while (!g_sequence.compare_exchange_weak(cur, next));
  return next;
}

void zv_action_set_sequence(int last) {
  g_sequence.store(last >= 1 && last <= kSequenceMax ? last : 1);
}

// ---- settings -------------------------------------------------------------

namespace {

std::mutex g_cfg_mu;
std::shared_ptr<const TriageCallConfig> g_cfg = std::make_shared<TriageCallConfig>();

std::shared_ptr<const TriageCallConfig> config() {
  std::lock_guard lock(g_cfg_mu);
  return g_cfg;
}

// The installed source of a number, else the stored setting.
int number_setting(std::function<int()> TriageCallConfig::*source, int (*stored)()) {
  auto c = config();
  const std::function<int()>& get = c.get()->*source;
  return get ? get() : stored();
}

}  // namespace

void SetTriageCallConfig(TriageCallConfig c) {
  auto p = std::make_shared<const TriageCallConfig>(std::move(c));
  std::lock_guard lock(g_cfg_mu);
  g_cfg = std::move(p);
}

int TriageCfg_Time1() { return number_setting(&TriageCallConfig::time1, CSysCfg::GetTime1); }

int TriageCfg_VoiceTimes() {
  return number_setting(&TriageCallConfig::voice_times, CSysCfg::GetVoiceTimes);
}

int TriageCfg_ScreenKeep() {
  return number_setting(&TriageCallConfig::screen_keep, CSysCfg::GetKeep);
}

int TriageCfg_MasterNum() {
  return number_setting(&TriageCallConfig::master_num, CSysCfg::GetMasterNum);
}

bool TriageCfg_AddressServerIp(std::string& ip) {
  auto c = config();
  if (c->address_server_ip) return c->address_server_ip(ip);
  char buf[32] = {0};
  int len = 0;
  if (zv_setting_get(1, buf, sizeof buf, &len) != 0) return false;
  ip = buf;
  return !ip.empty();
}

std::string TriageCfg_UseModeTerm(int row) {
  auto c = config();
  return c->use_mode_term ? c->use_mode_term(row) : std::string();
}

// ---- what the handlers hand over ------------------------------------------

namespace {

std::atomic<ITriageDeviceRegistry*> g_registry{nullptr};
std::atomic<ITriageCallerCommands*> g_commands{nullptr};
std::atomic<ITriageCallerLogin*> g_login{nullptr};
std::atomic<long long> g_handled{0};

}  // namespace

void SetTriageDeviceRegistry(ITriageDeviceRegistry* registry) { g_registry.store(registry); }
void SetTriageCallerCommands(ITriageCallerCommands* commands) { g_commands.store(commands); }
void SetTriageCallerLogin(ITriageCallerLogin* login) { g_login.store(login); }

long long TriageCallHandledCount() { return g_handled.load(); }

// ---- sending and reading --------------------------------------------------

int TriageSendOnce(const CTriageMsg& m, const char* ip) {
  if (!ip || !*ip || !m.CheckFits()) return 0;
  dll_zv_netio_msg_sendto3(m.text().c_str(), m.length(), ip, ZV_DEVICE_PORT);
  return 1;
}

int TriageSendAcked(const CTriageMsg& m, const char* ip, int id) {
  if (!ip || !*ip || !m.CheckFits()) return 0;
  return AddResend(id, ip, m.text().c_str(), ZV_DEVICE_PORT) == 0 ? 1 : 0;
}

bool TriageMsgInt(const zv_netio_msg* msg, const char* key, int* value) {
  return dll_zv_netio_action_pair_get_int_value(msg, key, value) == 0;
}

bool TriageMsgText(const zv_netio_msg* msg, const char* key, char* buf, int size) {
  int rc = dll_zv_netio_action_pair_get_str_value(msg, key, buf, size);
  if (rc == 1)
    SS_LOG_ERROR("%s: %s longer than %d bytes", dll_zv_netio_msg_action(msg), key, size - 1);
  return rc == 0;
}

void TriageMsgOptionalText(const zv_netio_msg* msg, const char* key, char* buf, int size) {
  if (dll_zv_netio_action_pair_get_str_value(msg, key, buf, size) < 0) buf[0] = '\0';
}

const char* TriageMsgFirstMissing(const zv_netio_msg* msg,
                                  std::initializer_list<TriageMsgField> fields) {
  for (const TriageMsgField& f : fields) {
    const bool read =
        f.number ? TriageMsgInt(msg, f.key, f.number)
                 : TriageMsgText(msg, f.key, f.text, f.size) && (!f.non_empty || f.text[0]);
    if (!read) return f.key;
  }
  return nullptr;
}

// ---- senders --------------------------------------------------------------

namespace {

bool has_text(const char* s) { return s && *s; }

// "Account" of the screen answers: the current time in seconds, low 32 bits.
int account_time() { return static_cast<int>(static_cast<uint32_t>(rx::now_time_t())); }

}  // namespace

int zv_action_Send_Lcd_CheckInOk(const char* ip) {
  CTriageMsg m("Lcd_CheckInOk", 128);
  m.Add("Account", account_time()).Add("ReturnCode", 0);
  return TriageSendOnce(m, ip);
}

int zv_action_Send_Lcd_CheckInBeatOK(const char* ip) {
  CTriageMsg m("Lcd_CheckInBeatOK", 128);
  m.Add("Account", account_time()).Add("DisplayNum", TriageCfg_MasterNum()).Add("ReturnCode", 0);
  if (m.ok()) SS_LOG_INFO("send to %s:\n%s", ip ? ip : "", m.text().c_str());
  return TriageSendOnce(m, ip);
}

int zv_action_Send_Lcd_CheckOutOK(const char* ip) {
  CTriageMsg m("Lcd_CheckOutOK", 128);
  m.Add("Account", account_time()).Add("ReturnCode", 0);
  return TriageSendOnce(m, ip);
}

int zv_action_Send_Lcd_ReCheckIn(const char* ip) {
  return TriageSendOnce(CTriageMsg("Lcd_ReCheckIn", 64), ip);
}

int zv_action_Send_ClrScreen(const char* ip) { return TriageSendOnce(CTriageMsg("ClrScreen", 64), ip); }

int zv_action_Send_Lcd_ZVINFO(int nTemplateValue, int nID, int nDataType, const char* szSendMsg,
                              const char* szIP) {
  if (!szSendMsg || !has_text(szIP)) return 0;
  int seq = zv_action_next_sequence();
  CTriageMsg m("ZVINFO", 2048);
  m.Add("Template", nTemplateValue)
      .Add("ID", nID)
      .Add("DataType", nDataType)
      .Add("Keep", TriageCfg_ScreenKeep())
      .AddLines(szSendMsg)
      .Add("Sequence", seq);
  if (!m.CheckFits()) return 0;
  SS_LOG_INFO(
      "Send LCD nTemplateValue : %d, nID : %d, nDataType : %d, nMsgID : %d, szIP : %s, \nszSendMsg "
      ": %s",
      nTemplateValue, nID, nDataType, seq, szIP, m.text().c_str());
  return TriageSendAcked(m, szIP, seq);
}

int zv_action_Send_Lcd_ZVINFO_DoubleScreen(int nTemplateValue, int nID, const char* szSendMsg,
                                           const char* szIP, int nMsgID) {
  if (!szSendMsg || !has_text(szIP)) return 0;
  CTriageMsg m("ZVINFO", 2048);
  m.Add("Template", nTemplateValue)
      .Add("ID", nID)
      .Add("DataType", 0)
      .Add("Keep", TriageCfg_ScreenKeep())
      .AddLines(szSendMsg);
  if (!m.CheckFits()) return 0;
  SS_LOG_INFO(
      "Send LCD nTemplateValue : %d, nID : %d, nDataType : %d, nMsgID : %d, szIP : %s, \nszSendMsg "
      ": %s",
      nTemplateValue, nID, 0, nMsgID, szIP, m.text().c_str());
  return TriageSendAcked(m, szIP, nMsgID);
}

int zv_action_Send_Lcd_ZVINFO_ERASE(int nID, const char* szIP) {
  if (!has_text(szIP)) return 0;
  int seq = zv_action_next_sequence();
  CTriageMsg m("ZVINFO_ERASE", 128);
  m.Add("ID", nID).Add("Sequence", seq);
  return TriageSendAcked(m, szIP, seq);
}

int zv_action_Send_Audio_reg_OK(const char* ip) {
  return TriageSendOnce(CTriageMsg("Audio_reg_OK", 64), ip);
}

int zv_action_Send_Audio_getstate(const char* ip) {
  return TriageSendOnce(CTriageMsg("Audio_getstate", 64), ip);
}

int zv_action_Send_Audio_spk(const char* ip, const char* voice) {
  if (!has_text(ip) || !has_text(voice)) {
    SS_LOG_ERROR("voice is null or ip is null");
    return 0;
  }
  if (GbkCharCount(voice) > kAudioSpkMaxChars) {
    SS_LOG_ERROR("voice text of %d characters is longer than %d, not sent",
                 static_cast<int>(GbkCharCount(voice)), static_cast<int>(kAudioSpkMaxChars));
    return 0;
  }
  int id = zv_action_next_sequence();
  CTriageMsg m("Audio_spk", 4096, TriageLineForm::Blank);
  m.Add("Msg", voice).Add("MsgId", id);
  if (!m.CheckFits()) return 0;
  SS_LOG_INFO("IP: %s\n Msg: %s", ip, voice);
  return TriageSendAcked(m, ip, id);
}

int zv_action_Send_Audio_led(const char* ip, int lednum, const char* msg, const char* main_msg) {
  if (!has_text(ip) || !msg) return 0;
  int id = zv_action_next_sequence();
  CTriageMsg m("Audio_led", 1024);
  m.Add("Lednum", lednum)
      .Add("Msg", msg)
      .Add("Mainlednum", 80)
      .Add("MainMsg", main_msg ? main_msg : "")
      .Add("MsgId", id, TriageLineForm::Blank);
  return TriageSendAcked(m, ip, id);
}

int zv_action_Send_PD_LoginOK(const char* ip, int return_code, const char* doctor_id,
                              const char* doctor_name) {
  CTriageMsg m("PD_LoginOK", 512, TriageLineForm::Blank);
  if (return_code == 1) {
    m.Add("DoctorId", doctor_id ? doctor_id : "")
        .Add("DoctorName", doctor_name ? doctor_name : "")
        .Add("MasterType", 2)
        .Add("RoomName", TriageCfg_UseModeTerm(10).c_str());
  }
  m.Add("ReturnCode", return_code);
  if (m.ok()) SS_LOG_INFO("dbg_log : %s", m.text().c_str());
  return TriageSendOnce(m, ip);
}

int zv_action_Send_LoginCancel(const char* ip) {
  CTriageMsg m("LoginCancel", 64, TriageLineForm::Blank);
  SS_LOG_INFO("dbg_log_caller(%s) : %s", ip ? ip : "", m.text().c_str());
  return TriageSendOnce(m, ip);
}

int zv_action_Send_ReLogin(const char* ip) {
  char active[32];
  if (zv_devCtr_getActiveNetDevIp(active, sizeof active) != 0) {
    SS_LOG_WARN("ReLogin to %s not sent: the intercom library has not started", ip ? ip : "");
    return 0;
  }
  CTriageMsg m("ReLogin", 64, TriageLineForm::Blank);
  SS_LOG_INFO("dbg_log_caller(%s) : %s", ip ? ip : "", m.text().c_str());
  return TriageSendOnce(m, ip);
}

// ---- address-list request -------------------------------------------------

int zv_action_SendGetAddressInfo() {
  std::string server;
  if (!TriageCfg_AddressServerIp(server)) {
    SS_LOG_INFO("no address server IP: device lists not requested");
    return 0;
  }
  char account[64];
  std::snprintf(account, sizeof account, "NULL,%d,xx", TriageCfg_MasterNum());
  char* auth = ss_auth_token_new("GetAddressInfo", account);
  if (!auth) {
    SS_LOG_ERROR("GetAddressInfo: token not made, device lists not requested");
    return 0;
  }
  int sent = 0;
  for (int type = 0; type <= 3; ++type) {
    CTriageMsg m("GetAddressInfo", 512);
    m.Add("Auth", auth).Add("Account", account).Add("Area", 0).Add("RegisterType", type);
    if (!m.CheckFits()) continue;
    SS_LOG_INFO("GetAddressInfo RegisterType %d to %s", type, server.c_str());
    dll_zv_netio_msg_sendto3(m.text().c_str(), m.length(), server.c_str(), ZV_ADDRESS_LIST_PORT);
    ++sent;
  }
  ss_auth_token_free(auth);
  return sent;
}

// ---- receive handlers -----------------------------------------------------

namespace {

// Counts the message as handled when the handler returns.
struct Handled {
  ~Handled() { ++g_handled; }
};

void no_registry(const zv_netio_msg* msg) {
  SS_LOG_INFO("%s: no device registry, nothing done", dll_zv_netio_msg_action(msg));
}

constexpr int kAddressAccountSize = 10240;

int on_get_address_info_ok(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  Handled h;
  std::string server;
  if (!TriageCfg_AddressServerIp(server) || server != peer->ip) {
    SS_LOG_WARN("GetAddressInfoOK from %s refused: not the address server", peer->ip);
    return 0;
  }
  SS_LOG_INFO("receive GetAddressInfoOK");
  int type = 0;
  if (!TriageMsgInt(msg, "RegisterType", &type)) return 0;
  std::vector<char> account(kAddressAccountSize);
  if (!TriageMsgText(msg, "Account", account.data(), kAddressAccountSize)) return 0;
  SS_LOG_INFO("devType: %d, Account: %s", type, account.data());
  ITriageDeviceRegistry* reg = g_registry.load();
  if (!reg) {
    no_registry(msg);
    return 0;
  }
  std::string_view list(account.data());
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find('#', pos);
    if (end == std::string_view::npos) end = list.size();
    if (end > pos)
      reg->OnReceive_AddressInfo(type, std::string(list.substr(pos, end - pos)).c_str());
    pos = end + 1;
  }
  if (type == 1 || type == 3)
    reg->ReCheckInAllScreens();
  else if (type == 2)
    reg->QueryAllAudioState();
  return 1;
}

int on_lcd_checkin(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  Handled h;
  char account[256];
  int area = 0, group = 0, type = 0;
  if (!TriageMsgText(msg, "Account", account, sizeof account) || !TriageMsgInt(msg, "Area", &area) ||
      !TriageMsgInt(msg, "GroupNum", &group) || !TriageMsgInt(msg, "RegisterType", &type))
    return 0;
  char extra[16], first[16];
  TriageMsgOptionalText(msg, "ExtraWindow", extra, sizeof extra);
  TriageMsgOptionalText(msg, "FirstRegister", first, sizeof first);
  ITriageDeviceRegistry* reg = g_registry.load();
  if (!reg) {
    no_registry(msg);
    return 0;
  }
  return reg->OnReceive_ScreenReg(extra, first, type, group, account, peer->ip);
}

// A heartbeat or check-out acts on the screen at the sender's own address,
// and only when the message names that address.
bool screen_sender(const zv_netio_msg* msg, const zv_netio_peer* peer, const char* account) {
  if (std::strcmp(account, peer->ip) == 0) return true;
  SS_LOG_WARN("%s for %s refused: it came from %s", dll_zv_netio_msg_action(msg), account,
              peer->ip);
  return false;
}

// Marks the sender's screen on or off line for the heartbeat or check-out
// `action`: false, logged, when the message or its sender is refused.
bool mark_screen(const zv_netio_msg* msg, const zv_netio_peer* peer, const char* action,
                 int online) {
  char account[32];
  if (!TriageMsgText(msg, "Account", account, sizeof account)) return false;
  if (!screen_sender(msg, peer, account)) return false;
  ITriageDeviceRegistry* reg = g_registry.load();
  if (!reg) {
    no_registry(msg);
    return false;
  }
  if (!reg->SetScreenOnline(peer->ip, online, rx::now_time_t())) {
    SS_LOG_WARN("%s from %s refused: no screen there", action, peer->ip);
    return false;
  }
  return true;
}

int on_lcd_checkin_beat(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  Handled h;
  if (!mark_screen(msg, peer, "Lcd_CheckInBeat", 1)) return 0;
  zv_action_Send_Lcd_CheckInBeatOK(peer->ip);
  return 1;
}

int on_lcd_checkout(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  Handled h;
  if (!mark_screen(msg, peer, "Lcd_CheckOut", 0)) return 0;
  if (CView* page = GetWellKnownWindow(WindowRole::ScreenSettings))
    page->SendMessage(WM_RX_SCREENS_CHANGED, 0, 0);
  zv_action_Send_Lcd_CheckOutOK(peer->ip);
  return 1;
}

int on_lcd_report_ip(const zv_netio_msg* msg, const zv_netio_peer*) {
  Handled h;
  int number = 0, group = 0;
  char ip[32];
  if (!TriageMsgInt(msg, "Number", &number) || !TriageMsgText(msg, "Ip", ip, sizeof ip) ||
      !TriageMsgInt(msg, "Group", &group))
    return 0;
  SS_LOG_DEBUG("Lcd_ReportIP Number %d, Ip %s, Group %d", number, ip, group);
  return 1;
}

// An acknowledgement removes its entry only when it comes from the device the
// entry was sent to; an id of 0 names no message.
int remove_acked(int id, const zv_netio_peer* peer) {
  if (id <= 0) return 0;
  return RemoveResend(id, peer->ip);
}

// An acknowledgement that names its message by the number under `key`;
// `seen` (one %d for the number) is logged when given.
int acknowledge(const zv_netio_msg* msg, const zv_netio_peer* peer, const char* key,
                const char* seen) {
  Handled h;
  int id = 0;
  if (!TriageMsgInt(msg, key, &id)) return 0;
  if (seen) SS_LOG_INFO(seen, id);
  return remove_acked(id, peer);
}

int on_zvinfo_ok(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  return acknowledge(msg, peer, "Sequence", "ZVINFO_OK Sequence : %d");
}

int on_zvinfo_erase_ok(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  return acknowledge(msg, peer, "Sequence", "ZVINFO_ERASE_OK Sequence : %d");
}

int on_audio_reg(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  Handled h;
  char account[128];
  if (!TriageMsgText(msg, "Account", account, sizeof account)) return 0;
  ITriageDeviceRegistry* reg = g_registry.load();
  if (!reg) {
    no_registry(msg);
    return 0;
  }
  return reg->OnReceive_AudioReg(account, peer->ip);
}

int on_audio_spk_ok(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  return acknowledge(msg, peer, "MsgId", "delete MSG(%d)");
}

int on_audio_led_ok(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  return acknowledge(msg, peer, "MsgId", nullptr);
}

int on_pd_send_patient_ok(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  Handled h;
  int cmd = 0, id = 0;
  if (!TriageMsgInt(msg, "CmdValue", &cmd) || !TriageMsgInt(msg, "Id", &id)) return 0;
  return remove_acked(id, peer);
}

// Hands a message to the installed handler of its kind (`what` names the
// kind in the log when none is installed).
template <class Handler>
int to_handler(const std::atomic<Handler*>& installed,
               int (Handler::*fn)(const zv_netio_msg*, const zv_netio_peer*), const char* what,
               const zv_netio_msg* msg, const zv_netio_peer* peer) {
  Handled h;
  if (Handler* handler = installed.load()) return (handler->*fn)(msg, peer);
  SS_LOG_INFO("%s from %s: no caller %s handler, nothing done", dll_zv_netio_msg_action(msg),
              peer->ip, what);
  return 0;
}

template <int (ITriageCallerCommands::*Fn)(const zv_netio_msg*, const zv_netio_peer*)>
int to_commands(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  return to_handler(g_commands, Fn, "command", msg, peer);
}

template <int (ITriageCallerLogin::*Fn)(const zv_netio_msg*, const zv_netio_peer*)>
int to_login(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  return to_handler(g_login, Fn, "login", msg, peer);
}

struct HandlerEntry {
  const char* action;
  zv_action_handler handler;
};

// Registered after the address-list request, in this order.
const HandlerEntry kHandlers[] = {
    {"Lcd_CheckIn", on_lcd_checkin},
    {"Lcd_CheckInBeat", on_lcd_checkin_beat},
    {"Lcd_CheckOut", on_lcd_checkout},
    {"Lcd_ReportIP", on_lcd_report_ip},
    {"ZVINFO_OK", on_zvinfo_ok},
    {"ZVINFO_ERASE_OK", on_zvinfo_erase_ok},
    {"Audio_reg", on_audio_reg},
    {"Audio_spk_OK", on_audio_spk_ok},
    {"Audio_led_OK", on_audio_led_ok},
    {"PD_Login", to_login<&ITriageCallerLogin::OnPD_Login>},
    {"LoginCancel", to_login<&ITriageCallerLogin::OnLoginCancel>},
    {"PD_PatientRequest", to_commands<&ITriageCallerCommands::OnPD_PatientRequest>},
    {"PD_CallerCMD", to_commands<&ITriageCallerCommands::OnPD_CallerCMD>},
    {"PD_SendPatientOK", on_pd_send_patient_ok},
    {"ZV_AUTO_SIGN_IN", to_commands<&ITriageCallerCommands::OnAutoSignIn>},
};
static_assert(std::size(kHandlers) == 15);

std::mutex g_life_mu;
zv_thread_handle g_event_thread = nullptr;

}  // namespace

// ---- start and stop -------------------------------------------------------

int zv_action_init() {
  std::lock_guard lock(g_life_mu);
  if (g_event_thread) {
    SS_LOG_WARN("zv_action_init: already started");
    return 0;
  }
  dll_zv_netio_register_action_handler("GetAddressInfoOK", on_get_address_info_ok);
  zv_action_SendGetAddressInfo();
  for (const HandlerEntry& h : kHandlers) dll_zv_netio_register_action_handler(h.action, h.handler);
  EventThreadMakeEvent();
  EventThreadSetRun(true);
  g_event_thread = dll_zv_create_thread(nullptr, EventThread, nullptr, nullptr);
  if (!g_event_thread) {
    SS_LOG_ERROR("event thread not started");
    EventThreadSetRun(false);
    EventThreadCloseEvent();
    return -1;
  }
  return 0;
}

int zv_action_uninit() {
  std::lock_guard lock(g_life_mu);
  EventThreadSetRun(false);
  EventThreadWake();
  if (g_event_thread) dll_zv_close_thread(g_event_thread);
  g_event_thread = nullptr;
  EventThreadCloseEvent();
  return 0;
}
