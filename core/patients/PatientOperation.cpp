// The central patient operation of the patient manager, its apply step, and
// the pages of patients for a caller handset.
//
// Locking follows the manager: the patient lock is held only while fields
// and lists are read or changed, never while a view is told, a statement
// runs or a device message goes out. Records are shared, so a patient that
// leaves the lists meanwhile stays valid for the operation that holds it.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DataManage.h"
#include "HisManage.h"
#include "PatientManage.h"
#include "PostPatientState.h"
#include "SysCfg.h"
#include "TriageCall.h"
#include "TriageCallQueue.h"
#include "comm.h"
#include "platform/format.h"
#include "platform/gbk.h"
#include "ss_log.h"
#include "ss_utils.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr int kPatientsPerPage = 10;
constexpr int kDoneShownSeconds = 3600;
constexpr const char16_t* kSaveFailedTip = u"病人信息保存失败，请检查本地数据库！";

// The called count that queueing this call raised.
bool raised_called_count(const PatientOperation& op) {
  return op.target_window > 0 && op.new_state == PATIENT_CALLED && op.old_state != PATIENT_CALLED;
}

// Under the patient lock.
PatientNotice make_notice(const PatientOperation& op, const CPatient& p, int use_mode) {
  PatientNotice n;
  n.group = op.group;
  n.op = op.op;
  n.old_window = op.old_window;
  n.new_window = op.target_window;
  n.old_state = op.old_state;
  n.new_state = op.new_state;
  CopyPatientTexts(n, p);
  rx::gbk_copy(n.state_text, CPatient::GetStateTextFor(p.state, use_mode));
  return n;
}

// The HIS server's IP as the HIS connection manager holds it; the stored
// setting while there is no manager.
std::string default_his_ip() {
  if (CHisManage* his = CHisManage::Instance()) return his->GetSettings().HisIP;
  return CSysCfg::GetText("DBServer", "HisIP", "");
}

// The report lines of one patient after the change.
std::string report_text(const CPatient& p) {
  CPatientReportText text;
  text.Add("PatientCode", p.code());
  text.Add("PatientName", p.name());
  text.Add("TicketNumber", p.ticket_number());
  text.Add("DepartmentName", p.dispensary_name());
  CDataManage* data = GetDataManage();
  if (data) {
    if (DispensaryPtr d = data->FindDispensaryByName(p.dispensary_name())) {
      auto lock = data->Lock();
      text.Add("DepartmentCode", d->code);
    }
  }
  text.Add("RoomNumber", p.window());
  if (data) {
    if (DoctorPtr d = data->FindDoctorByLoginWindow(p.window())) {
      auto lock = data->Lock();
      text.Add("DoctorCode", d->code);
      text.Add("DoctorName", d->name);
    }
  }
  return text.text();
}

// A running count of caller page updates over the whole run; the first
// update is number 2.
std::atomic<int> g_update_number{1};

}  // namespace

int PatientOperationNewState(int op, int state) {
  switch (op) {
    case PATIENT_OP_CALL:
      return PATIENT_CALLED;
    case PATIENT_OP_PASS:
      return PATIENT_PASSED;
    case PATIENT_OP_DONE:
      return PATIENT_DONE;
    case PATIENT_OP_SIGN_IN:
    case PATIENT_OP_AUTO_SIGN:
      return PATIENT_WAITING;
    default:
      return state;
  }
}

bool PatientOperationIsReported(int op) {
  switch (op) {
    case PATIENT_OP_KEEP0:
    case PATIENT_OP_KEEP1:
    case PATIENT_OP_KEEP2:
    case PATIENT_OP_CALL:
    case PATIENT_OP_PASS:
    case PATIENT_OP_DONE:
    case PATIENT_OP_SIGN_IN:
    case PATIENT_OP_AUTO_SIGN:
      return true;
    default:
      return false;
  }
}

// ---- the central operation ---------------------------------------------------

int CPatientManage::OperatePatient(const CPatientPtr& patient, int op, int window, int announce) {
  if (!patient) return 0;
  PatientOperation rec;
  bool needs_ticket;
  {
    Guard g(PatientLock());
    rec.group = patient->group;
    std::snprintf(rec.sn, sizeof rec.sn, "%s", patient->sn());
    rec.op = op;
    rec.old_window = patient->window();
    rec.old_state = patient->state;
    rec.target_window = window;
    rec.new_state = PatientOperationNewState(op, patient->state);
    rec.announce = announce;
    patient->pending_window = window;
    patient->MarkChanged();  // under way: a merge leaves it to the operation
    needs_ticket = rec.new_state == PATIENT_WAITING && !patient->ticket_number()[0];
  }
  if (needs_ticket) patient->SetNewTicketNum();
  SendToPatientViews(WM_RX_PATIENT_OPERATION, patient);

  bool counted = false;
  if (window > 0) {
    if (rec.new_state == PATIENT_CALLED && rec.old_state != PATIENT_CALLED) {
      IncrementCalledCount(window);
      counted = true;
    } else if (rec.new_state != PATIENT_CALLED && rec.old_state == PATIENT_CALLED) {
      DecrementCalledCount(rec.old_window);
    }
  }

  if (op != PATIENT_OP_CALL) return ApplyOperation(patient, rec);
  // The event thread applies it once the group's previous call has been
  // announced.
  if (!QueueGroupCall(rec)) {
    // Not queued: the patient must not stay marked as under way, nor its
    // window as one more called.
    SS_LOG_ERROR("call of %s not queued", rec.sn);
    if (counted) DecrementCalledCount(window);
    Guard g(PatientLock());
    patient->pending_window = -1;
  }
  return 1;
}

int CPatientManage::ApplyOperation(const PatientOperation& op) {
  CPatientPtr patient = FindPatientBySn(op.sn, PATIENT_NOT_SIGNED + 1);
  if (!patient) {
    // It left every list before its call came up: the window is not one
    // more called after all.
    if (raised_called_count(op)) DecrementCalledCount(op.target_window);
    return 0;
  }
  return ApplyOperation(patient, op);
}

int CPatientManage::ApplyOperation(const CPatientPtr& given, const PatientOperation& op) {
  CPatientPtr patient = given ? given : FindPatientBySn(op.sn, PATIENT_NOT_SIGNED + 1);
  if (!patient) return 0;  // it left every list before its call came up

  int was_window;
  bool has_sn;
  IPatientFanOut* fan_out;
  IStateReporter* reporter;
  ITicketPrinter* printer;
  HisIpSource his_ip;
  {
    Guard g(PatientLock());
    was_window = patient->window();
    patient->SetWindow(op.target_window);
    patient->MarkChanged();
    has_sn = patient->sn()[0] != 0;
    fan_out = fan_out_;
    reporter = reporter_;
    printer = printer_;
    his_ip = his_ip_source_;
  }

  // Its first window.
  if (was_window == 0 && op.target_window != 0 && op.op != PATIENT_OP_NEW &&
      op.op != PATIENT_OP_UPDATE)
    SendToPatientViews(WM_RX_PATIENT_UPDATED, patient);

  if (op.op == PATIENT_OP_UPDATE) {
    if (has_sn) SendToPatientViews(WM_RX_PATIENT_UPDATED, patient);
  } else {
    // SetState moves the record to its new list in one locked step: it is
    // never out of the lists.
    if (has_sn) SendToPatientViews(WM_RX_PATIENT_CHANGING, patient);
    SetState(patient, op.new_state);
  }

  // A row is keyed by its SN: one without would stand for every such record.
  const bool saved = !has_sn || patient->SaveToDatabase() == 1;
  {
    Guard g(PatientLock());
    patient->pending_window = -1;
  }
  if (!saved) {
    SS_LOG_ERROR("operation %d of patient %s applied in memory only: its row was not written",
                 op.op, op.sn);
    ShowTip(kSaveFailedTip);
  }

  // A ticket is printed only for a patient whose row holds it.
  if (saved && op.op == PATIENT_OP_SIGN_IN && printer && CSysCfg::GetPrintOnSign())
    printer->PrintTicket(patient);

  PatientNotice notice;
  bool reported = PatientOperationIsReported(op.op);
  const int use_mode = CSysCfg::GetUseMode();
  {
    Guard g(PatientLock());
    notice = make_notice(op, *patient, use_mode);
  }
  if (fan_out) fan_out->OnSend_PatientInfo(notice, op.announce);

  if (reported) {
    std::string server;
    if (!TriageCfg_AddressServerIp(server)) return saved ? 1 : 0;
    std::string his = his_ip ? his_ip() : default_his_ip();
    if (server != his) return saved ? 1 : 0;
    CPatient copy;
    {
      Guard g(PatientLock());
      copy = *patient;
    }
    std::string text = report_text(copy);
    if (reporter)
      reporter->AddPostTask(text, copy.sn(), op.op, op.old_state, op.new_state);
    else
      PostPatientStateAdd(text.c_str(), copy.sn(), op.op, op.old_state, op.new_state);
  }
  return saved ? 1 : 0;
}

// ---- readers for devices -----------------------------------------------------

void CPatientManage::OnSend_PD_PatientUpdate(const char* ip, int window) {
  IPatientFanOut* fan_out;
  {
    Guard g(PatientLock());
    fan_out = fan_out_;
  }
  const int update = g_update_number.fetch_add(1) + 1;

  char cutoff[SS_UTILS_TIME_SIZE];
  if (SS_Utils_formatTime(SS_Utils_now() - kDoneShownSeconds, SS_UTILS_TIME_FORMAT, cutoff,
                          sizeof cutoff) < 0)
    cutoff[0] = 0;

  std::vector<std::string> entries;
  {
    Guard g(PatientLock());
    for (int state : {PATIENT_WAITING, PATIENT_CALLED, PATIENT_DONE, PATIENT_PASSED}) {
      for (const auto& p : lists_[state].patients) {
        if (p->window() != 0 && p->window() != window) continue;
        if (state == PATIENT_DONE && std::strcmp(p->end_time(), cutoff) <= 0) continue;
        entries.push_back(rx::format(
            "%s,%s,%s,%s,%s,%s,%d", DeviceListText(p->sn()).c_str(),
            DeviceListText(p->ticket_number()).c_str(), DeviceListText(p->code()).c_str(),
            DeviceListText(p->name()).c_str(), DeviceListText(p->GetStateTime()).c_str(),
            DeviceListText(p->dispensary_name()).c_str(), p->state));
      }
    }
  }

  if (entries.empty()) {
    SS_LOG_INFO("no patietn to caller");
    if (fan_out) fan_out->Send_PD_PatientUpdate(ip, 0, 1, update, "NULL");
    return;
  }
  const int pages = static_cast<int>((entries.size() + kPatientsPerPage - 1) / kPatientsPerPage);
  std::string page;
  int in_page = 0, index = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (in_page) page += ';';
    page += entries[i];
    if (++in_page == kPatientsPerPage || i + 1 == entries.size()) {
      if (fan_out) fan_out->Send_PD_PatientUpdate(ip, index, pages, update, page);
      ++index;
      in_page = 0;
      page.clear();
    }
  }
}

// ---- hooks -------------------------------------------------------------------

void CPatientManage::SetFanOut(IPatientFanOut* fan_out) {
  Guard g(PatientLock());
  fan_out_ = fan_out;
}

void CPatientManage::SetStateReporter(IStateReporter* reporter) {
  Guard g(PatientLock());
  reporter_ = reporter;
}

void CPatientManage::SetTicketPrinter(ITicketPrinter* printer) {
  Guard g(PatientLock());
  printer_ = printer;
}

void CPatientManage::SetHisIpSource(HisIpSource source) {
  Guard g(PatientLock());
  his_ip_source_ = std::move(source);
}
