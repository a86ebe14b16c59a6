#include "CustomerScreen.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "PatientManage.h"
#include "SysCfg.h"
#include "TriageCall.h"
#include "TriageCallQueue.h"
#include "TriageScreen.h"
#include "comm.h"
#include "ss_log.h"

namespace {

constexpr size_t kZvinfoSize = 2048;
constexpr size_t kEraseSize = 128;

// The items of a comma list, blanks trimmed; none for an empty list.
std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> out;
  for (const std::string& item : SplitList(list, ',')) {
    size_t b = item.find_first_not_of(" \t");
    size_t e = item.find_last_not_of(" \t");
    out.push_back(b == std::string::npos ? std::string() : item.substr(b, e - b + 1));
  }
  if (out.size() == 1 && out[0].empty()) out.clear();
  return out;
}

// A whole decimal number, or false.
bool whole_number(const std::string& text, long long* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *value = v;
  return true;
}

bool ip_number(const std::string& text, uint32_t* ip) {
  long long v = 0;
  if (!whole_number(text, &v) || v < INT32_MIN || v > UINT32_MAX || v == 0) return false;
  *ip = static_cast<uint32_t>(v);
  return true;
}

int queue(const CTriageMsg& m, const CustomerScreenTarget& t, int id) {
  if (!m.CheckFits()) return 0;
  return AddResend(id, t.ip.c_str(), m.text().c_str(), t.port) == 0 ? 1 : 0;
}

int send_one(const PatientNotice& n, const CustomerScreenTarget& t) {
  const int seq = zv_action_next_sequence();
  if (n.new_state == PATIENT_CALLED || n.new_state == PATIENT_PASSED) {
    CTriageMsg m("ZVINFO", kZvinfoSize);
    m.Add("Template", kCustomerScreenFields)
        .Add("ID", n.id)
        .Add("DataType", 2)
        .Add("Keep", TriageCfg_ScreenKeep())
        .AddLines(CTriageScreen::MainLines(n, kCustomerScreenFields, CTriageScreen::PrivacyOn()))
        .Add("Sequence", seq);
    SS_LOG_INFO("customer screen %s:%d: patient %d (%s)", t.ip.c_str(), t.port, n.id, n.sn);
    return queue(m, t, seq);
  }
  CTriageMsg m("ZVINFO_ERASE", kEraseSize);
  m.Add("ID", n.id).Add("Sequence", seq);
  return queue(m, t, seq);
}

std::atomic<CCustomerScreen*> g_screens{nullptr};

}  // namespace

CCustomerScreen::CCustomerScreen(const std::string& ip_list, const std::string& port_list,
                                 const std::string& wait_list) {
  const std::vector<std::string> ips = split_list(ip_list);
  const std::vector<std::string> ports = split_list(port_list);
  const std::vector<std::string> waits = split_list(wait_list);
  for (size_t i = 0; i < ips.size(); ++i) {
    uint32_t ip = 0;
    long long port = 0;
    if (!ip_number(ips[i], &ip)) {
      SS_LOG_WARN("customer screen %d: address \"%s\" is no IP number, left out",
                  static_cast<int>(i), ips[i].c_str());
      continue;
    }
    if (i >= ports.size() || !whole_number(ports[i], &port) || port < 1 || port > 65535) {
      SS_LOG_WARN("customer screen %d (%s): no port, left out", static_cast<int>(i),
                  IpNumberToText(ip).c_str());
      continue;
    }
    long long rows = 0;
    if (i < waits.size() && (!whole_number(waits[i], &rows) || rows < 0 || rows > INT32_MAX))
      rows = 0;
    targets_.push_back({IpNumberToText(ip), static_cast<int>(port), static_cast<int>(rows)});
  }
  SS_LOG_INFO("customer screens: %d", static_cast<int>(targets_.size()));
}

std::unique_ptr<CCustomerScreen> CCustomerScreen::FromConfig() {
  return std::make_unique<CCustomerScreen>(CSysCfg::GetCustomerScreenIP(),
                                           CSysCfg::GetCustomerScreenPort(),
                                           CSysCfg::GetCustomerScreenWaitNum());
}

int CCustomerScreen::SendNotice(const PatientNotice& notice) const {
  int queued = 0;
  for (const CustomerScreenTarget& t : targets_) queued += send_one(notice, t);
  return queued;
}

int CCustomerScreen::SendPatient(const CPatient& patient) const {
  return SendNotice(PatientNoticeOf(patient));
}

int CCustomerScreen::SendInitialPatients(const CPatientManage& patients) const {
  int queued = 0;
  for (int state : {PATIENT_CALLED, PATIENT_PASSED})
    for (const CPatientPtr& p : patients.GetPatients(state)) queued += SendPatient(*p);
  return queued;
}

CCustomerScreen* GetCustomerScreen() { return g_screens.load(); }
void SetCustomerScreen(CCustomerScreen* screens) { g_screens.store(screens); }
