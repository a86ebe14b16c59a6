#include "TriageScreen.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ParamIni.h"
#include "PatientManage.h"
#include "SysCfg.h"
#include "TriageCall.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/gbk.h"
#include "ss_log.h"

CTriageScreen::CTriageScreen() : last_change(rx::now_time_t()), heard_ms(rx::steady_ms()) {}

void CTriageScreen::SetSN(std::string_view text) { rx::gbk_copy(sn, sizeof sn, text); }

void CTriageScreen::SetIP(std::string_view text) { rx::gbk_copy(ip, sizeof ip, text); }

void CTriageScreen::SetExtraWindow(std::string_view text) {
  rx::gbk_copy(extra_window, sizeof extra_window, text);
}

// ---- templates ----------------------------------------------------------------

std::u16string CTriageScreen::GetTemplateName() const { return GetTemplateName(template_num); }

std::u16string CTriageScreen::GetTemplateName(int template_num) {
  switch (template_num) {
    case 5:
      return u"取药主显示屏";
    case 6:
      return u"取药窗口屏";
    case 18:
      return u"取药主显示屏2";
    case 20:
      return u"取药主显示屏3";
    case 30:
      return u"取药等候显示屏2";
    case 31:
      return u"取药过号显示屏";
    case 37:
      return u"等候条形显示屏";
    case 51:
      return u"等侯显示屏-蓝橙配色";
    case 52:
      return u"窗口显示屏-分屏版";
    default:
      return rx::gbk_to_utf16(rx::format("非取药模板(%d)", template_num));
  }
}

int CTriageScreen::ShowsWindow(int w) const {
  switch (template_num) {
    case 5:
    case 18:
    case 20:
    case 31:
    case 37:
    case 51:
      return 1;
    case 6:
    case 30:
    case 52:
      return w == window ? 1 : 0;
    default:
      return 0;
  }
}

bool CTriageScreen::ShowsGroup(int patient_group) const {
  return group == -1 || patient_group == group;
}

int CTriageScreen::ExtraWindowNumber() const {
  char text[kExtraWindowSize + 1] = {};
  std::memcpy(text, extra_window, strnlen(extra_window, sizeof extra_window));
  long n = std::strtol(text, nullptr, 10);
  return n < INT_MIN || n > INT_MAX ? 0 : static_cast<int>(n);
}

// ---- content ------------------------------------------------------------------

namespace {

std::string line_value(std::string_view text) { return DeviceLineText(text); }
std::string entry_value(std::string_view text) { return DeviceListText(text); }

std::string list_entry(const CPatient& p, bool privacy) {
  std::string_view name = p.name();
  return entry_value(p.ticket_number()) + "," +
         entry_value(privacy ? CTriageScreen::MaskName(name) : std::string(name)) + "," +
         std::to_string(p.window());
}

// "ZVINFO" is built in a buffer of this size; its text holds one byte less.
constexpr size_t kZvinfoSize = 2048;
// The longest Sequence line the sender appends.
constexpr size_t kSequenceLineMax = sizeof("Sequence:9999\r\n") - 1;

// Bytes of a "ZVINFO" frame before the template lines.
size_t zvinfo_head(int template_value, int id, int data_type) {
  CTriageMsg head("ZVINFO", kZvinfoSize);
  head.Add("Template", template_value)
      .Add("ID", id)
      .Add("DataType", data_type)
      .Add("Keep", TriageCfg_ScreenKeep());
  return head.text().size();
}

size_t room_after(size_t used) { return used < kZvinfoSize - 1 ? kZvinfoSize - 1 - used : 0; }

}  // namespace

std::string CTriageScreen::MaskName(std::string_view name) {
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < name.size();) {
    size_t n = rx::gbk_is_lead(static_cast<unsigned char>(name[i])) && i + 1 < name.size() ? 2 : 1;
    chars.push_back(name.substr(i, n));
    i += n;
  }
  std::string out;
  if (chars.size() <= 1) {
    out = name;
  } else if (chars.size() == 2) {
    out = "*";
    out += chars[1];
  } else {
    out = chars[0];
    out += "*";
    out += name.substr(chars[0].size() + chars[1].size());
  }
  return std::string(rx::gbk_cut(out, kMaskedNameMax));
}

void CTriageScreen::MaskName(const char* name, char* out, size_t size) {
  rx::gbk_copy(out, size, MaskName(name ? std::string_view(name) : std::string_view()));
}

bool CTriageScreen::PrivacyOn() {
  return CSysCfg::GetInt("ScreenConfig", "PatientPrivacyProtect", 0) == 1;
}

std::string CTriageScreen::MainLines(const PatientNotice& n, int mask, bool privacy) {
  std::string out;
  auto line = [&out](int bit, std::string_view value) {
    out += std::to_string(bit);
    out += ':';
    out += line_value(value);
    out += "\r\n";
  };
  if (mask & kFieldTicket) line(kFieldTicket, rx::field_text(n.ticket_number));
  if (mask & kFieldName) {
    std::string_view name = rx::field_text(n.name);
    line(kFieldName, privacy ? MaskName(name) : std::string(name));
  }
  if (mask & kFieldDispensary) line(kFieldDispensary, rx::field_text(n.dispensary_name));
  if (mask & kFieldWindow) line(kFieldWindow, std::to_string(n.new_window));
  if (mask & kFieldState) line(kFieldState, rx::field_text(n.state_text));
  return out;
}

std::string CTriageScreen::ListContent(const PatientNotice& notice, bool with_main,
                                       const ScreenPatients& patients, const ListScope& scope,
                                       size_t room) const {
  const bool privacy = PrivacyOn();
  std::string out = with_main ? MainLines(notice, field_mask, privacy) : std::string();

  auto in_scope = [&](const CPatient& p, bool any_window_too) {
    if (!ShowsGroup(p.group)) return false;
    if (scope.window < 1) return true;
    return p.window() == scope.window || (any_window_too && p.window() == 0);
  };
  // Each list in the order it is shown, cut to its rows.
  auto pick = [&](const std::vector<CPatient>& from, bool latest_first, bool any_window_too,
                  int rows, int* total) {
    std::vector<const CPatient*> picked;
    *total = 0;
    auto take = [&](const CPatient& p) {
      if (!in_scope(p, any_window_too)) return;
      ++*total;
      if (static_cast<int>(picked.size()) < rows) picked.push_back(&p);
    };
    if (latest_first)
      for (auto it = from.rbegin(); it != from.rend(); ++it) take(*it);
    else
      for (const CPatient& p : from) take(p);
    return picked;
  };
  int called_total = 0, waiting_total = 0, passed_total = 0;
  auto called = pick(patients.called, true, false, scope.called_rows, &called_total);
  auto waiting = pick(patients.waiting, false, true, scope.waiting_rows, &waiting_total);
  auto passed = pick(patients.passed, true, true, scope.passed_rows, &passed_total);

  // The counts are short and come last: their room is kept first.
  std::string counts;
  if (field_mask & kFieldWaitingCount)
    counts += rx::format("%d:%d\r\n", kFieldWaitingCount, waiting_total);
  if (field_mask & kFieldPassedCount)
    counts += rx::format("%d:%d\r\n", kFieldPassedCount, passed_total);

  size_t used = out.size() + counts.size();
  int left_out = 0;
  auto list_line = [&](int bit, const std::vector<const CPatient*>& rows) {
    if (!(field_mask & bit)) return;
    std::string line = std::to_string(bit) + ":";
    size_t i = 0;
    if (used + line.size() + 2 <= room) {
      for (; i < rows.size(); ++i) {
        std::string entry = (i ? ";" : "") + list_entry(*rows[i], privacy);
        if (used + line.size() + entry.size() + 2 > room) break;
        line += entry;
      }
      line += "\r\n";
      out += line;
      used += line.size();
    }
    left_out += static_cast<int>(rows.size() - i);
  };
  list_line(kFieldCalledList, called);
  list_line(kFieldWaitingList, waiting);
  list_line(kFieldPassedList, passed);
  if (used <= room) out += counts;
  if (left_out > 0)
    SS_LOG_WARN("screen %s (template %d): %d list rows left out, the message is full", ip,
                template_num, left_out);
  return out;
}

int CTriageScreen::SendMain(const PatientNotice& notice, int copy_mark) const {
  return zv_action_Send_Lcd_ZVINFO(field_mask, notice.id, copy_mark ? -1 : 2,
                                   MainLines(notice, field_mask, PrivacyOn()).c_str(), ip);
}

int CTriageScreen::SendList(const PatientNotice& notice, int data_type,
                            const ScreenPatients& patients, const ListScope& scope) const {
  const bool with_main = notice.sn[0] && (scope.window < 1 || notice.new_window == scope.window);
  const size_t room = room_after(zvinfo_head(field_mask, notice.id, data_type) + kSequenceLineMax);
  std::string lines = ListContent(notice, with_main, patients, scope, room);
  return zv_action_Send_Lcd_ZVINFO(field_mask, notice.id, data_type, lines.c_str(), ip);
}

int CTriageScreen::SendMainScreen3(const PatientNotice& notice, int copy_mark,
                                   const ScreenPatients& patients) const {
  const ParamIniSettings& rows = GetParamIni();
  return SendList(notice, copy_mark ? -1 : 2, patients,
                  {notice.new_window, rows.screen3_called_rows, rows.screen3_waiting_rows,
                   rows.screen3_passed_rows});
}

int CTriageScreen::SendDispensaryWaitting2(const PatientNotice& notice,
                                           const ScreenPatients& patients) const {
  return SendList(notice, 2, patients, {window, kScreenListRows, kScreenListRows, kScreenListRows});
}

int CTriageScreen::SendDispensaryPassed(const PatientNotice& notice,
                                        const ScreenPatients& patients) const {
  return SendList(notice, 2, patients, {0, kScreenListRows, kScreenListRows, kScreenListRows});
}

int CTriageScreen::SendDispensaryWaittingBar(const PatientNotice& notice,
                                             const ScreenPatients& patients) const {
  return SendList(notice, 2, patients, {0, kScreenListRows, kScreenListRows, kScreenListRows});
}

int CTriageScreen::SendTriageDoubleScreen(const PatientNotice& notice,
                                          const ScreenPatients& patients) const {
  const int id = zv_action_next_sequence();
  const std::string sequence = rx::format("Sequence:%d\r\n", id);
  const size_t room = room_after(zvinfo_head(field_mask, notice.id, 0) + sequence.size());
  const ListScope scope{notice.new_window, kScreenListRows, kScreenListRows, kScreenListRows};
  std::string lines = ListContent(notice, notice.sn[0] != 0, patients, scope, room) + sequence;
  return zv_action_Send_Lcd_ZVINFO_DoubleScreen(field_mask, notice.id, lines.c_str(), ip, id);
}

// ---- the patients of the lists -------------------------------------------------

ScreenPatients TakeScreenPatients(const CPatientManage& patients) {
  ScreenPatients out;
  auto lock = patients.Lock();
  auto copy = [&](int state, std::vector<CPatient>& into) {
    std::vector<CPatientPtr> list = patients.GetPatients(state);
    into.reserve(list.size());
    for (const CPatientPtr& p : list) into.push_back(*p);
  };
  copy(PATIENT_WAITING, out.waiting);
  copy(PATIENT_CALLED, out.called);
  copy(PATIENT_PASSED, out.passed);
  return out;
}
