#include "CallerMessages.h"

#include <cstring>

#include "TriageCall.h"
#include "TriageCallQueue.h"
#include "platform/format.h"
#include "ss_log.h"
#include "talkmesh_win32_lib.h"

namespace {

constexpr size_t kSendPatientSize = 1024;
constexpr size_t kWaitCountSize = 256;
constexpr size_t kPatientUpdateSize = 4096;

bool has_text(const char* s) { return s && *s; }

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}
template <size_t N>
std::string field(const char (&text)[N]) {
  return one_line(std::string(text, strnlen(text, N)));
}

int send_once(const CTriageMsg& m, const char* ip) {
  if (!has_text(ip) || !m.CheckFits()) return 0;
  dll_zv_netio_msg_sendto3(m.text().c_str(), m.length(), ip, ZV_DEVICE_PORT);
  return 1;
}

}  // namespace

int zv_action_Send_PD_SendPatient(const char* ip, const PatientNotice& n, int wait_count) {
  if (!has_text(ip)) return 0;
  const std::string current =
      field(n.sn) + "," + field(n.ticket_number) + "," + field(n.code) + "," + field(n.name) + "," +
      field(n.state_time) + "," + field(n.dispensary_name) + "," + std::to_string(n.new_state);
  const int id = zv_action_next_sequence();
  CTriageMsg m("PD_SendPatient", kSendPatientSize, TriageLineForm::Blank);
  m.Add("CmdValue", n.op)
      .Add("DeviceNum", n.new_window)
      .Add("CurrentPatient", current.c_str())
      .Add("WaitCount", wait_count)
      .Add("Id", id);
  if (!m.CheckFits()) return 0;
  SS_LOG_INFO("dbg_log Send To Caller: %d    %s\n%s", id, ip, m.text().c_str());
  return AddResend(id, ip, m.text().c_str(), ZV_DEVICE_PORT) == 0 ? 1 : 0;
}

int zv_action_Send_PD_SendWaitCount(const char* ip, int window, int wait_count) {
  CTriageMsg m("PD_SendWaitCount", kWaitCountSize, TriageLineForm::Blank);
  m.Add("DeviceNum", window).Add("WaitCount", wait_count).Add("MsgId", zv_action_next_sequence());
  return send_once(m, ip);
}

int zv_action_Send_PD_PatientUpdate(const char* ip, int page, int pages, int update,
                                    const std::string& text) {
  CTriageMsg m("PD_PatientUpdate", kPatientUpdateSize, TriageLineForm::Blank);
  m.Add("Num", rx::format("%d/%d/%d", page, pages, update).c_str())
      .Add("Msg", one_line(text).c_str())
      .Add("MsgId", zv_action_next_sequence());
  return send_once(m, ip);
}
