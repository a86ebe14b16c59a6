#include "PatientManage.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <unordered_map>

#include "DataManage.h"
#include "DeviceManage.h"
#include "LocalDb.h"
#include "RestartFlag.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "ss_log.h"
#include "ss_utils.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

std::atomic<CPatientManage*> g_patient_manage{nullptr};

constexpr int kStates = 5;

template <size_t N>
void copy_field(char (&dst)[N], const char* src) {
  rx::gbk_copy(dst, N, src ? src : "");
}

bool valid_state(int state) { return state >= 0 && state < kStates; }

std::string day_start() {
  char buf[SS_UTILS_TIME_SIZE];
  if (SS_Utils_dayStart(SS_UTILS_TIME_FORMAT, buf, sizeof buf) < 0) buf[0] = 0;
  return buf;
}

const char* cell(SS_DB_RESULT* r, int row, int col) {
  return ss_db_value_as_string(ss_db_result_cell(r, row, col));
}

// Columns of the load query, in order.
enum {
  COL_SN,
  COL_TICKET,
  COL_CODE,
  COL_NAME,
  COL_DISPENSARY,
  COL_WINDOW,
  COL_STATE,
  COL_REGISTER,
  COL_CALL,
  COL_END,
  COL_ID,
  COL_ACT
};

// A record made from one row (no lock needed: nobody else sees it yet).
CPatientPtr record_from_row(SS_DB_RESULT* r, int row) {
  auto p = std::make_shared<CPatient>();
  p->SetSn(cell(r, row, COL_SN));
  copy_field(p->ticket_number, cell(r, row, COL_TICKET));
  copy_field(p->code, cell(r, row, COL_CODE));
  copy_field(p->name, cell(r, row, COL_NAME));
  p->SetDispensary(cell(r, row, COL_DISPENSARY));
  p->window = ss_db_value_as_int(ss_db_result_cell(r, row, COL_WINDOW));
  p->state = ss_db_value_as_int(ss_db_result_cell(r, row, COL_STATE));
  const char* reg = cell(r, row, COL_REGISTER);
  if (reg && *reg)
    copy_field(p->register_time, reg);
  else
    p->SetRegisterTimeNow();
  p->SetCallTime(cell(r, row, COL_CALL));
  p->SetEndTime(cell(r, row, COL_END));
  p->id = ss_db_value_as_int(ss_db_result_cell(r, row, COL_ID));
  p->act = ss_db_value_as_int(ss_db_result_cell(r, row, COL_ACT));
  return p;
}

}  // namespace

CPatientManage* GetPatientManage() { return g_patient_manage.load(std::memory_order_acquire); }
void SetPatientManage(CPatientManage* manager) {
  g_patient_manage.store(manager, std::memory_order_release);
  SetCallApplier(manager);
}

CPatientManage::CPatientManage() {
  lists_.resize(kStates);
  for (int i = 0; i < kStates; ++i) lists_[i].state = i;
  std::tm tm = rx::now_local();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d 00:00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday);
  copy_field(last_load_time_, buf);
}

CPatientManage::~CPatientManage() {
  // A manager freed while still the program's leaves no dangling apply step.
  CPatientManage* self = this;
  if (g_patient_manage.compare_exchange_strong(self, nullptr)) SetCallApplier(nullptr);
}

void CPatientManage::RegisterView(CView* view) {
  if (!view) return;
  Guard g(PatientLock());
  for (CView* v : views_)
    if (v == view) return;
  views_.push_back(view);
}

void CPatientManage::UnregisterView(CView* view) {
  Guard g(PatientLock());
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

std::vector<CView*> CPatientManage::Views() const {
  Guard g(PatientLock());
  return views_;
}

void CPatientManage::SendToPatientViews(UINT msg, const CPatientPtr& patient) {
  CPatientPtr hold = patient;  // alive for the whole round of calls
  for (CView* v : Views()) {
    if (msg == WM_RX_PATIENT_STATE && IsRestartFlagSet()) break;
    if (v) v->SendMessage(msg, reinterpret_cast<WPARAM>(hold.get()), 0);
  }
}

void CPatientManage::NotifyListsReloaded() { SendToViews(Views(), WM_RX_LISTS_RELOADED, 0, -1); }

// ---- lists and finds -------------------------------------------------------

PatientStateList* CPatientManage::GetListByState(int state) {
  return valid_state(state) ? &lists_[state] : nullptr;
}

std::vector<CPatientPtr> CPatientManage::GetPatients(int state) const {
  if (!valid_state(state)) return {};
  Guard g(PatientLock());
  const auto& l = lists_[state].patients;
  return {l.begin(), l.end()};
}

CPatientPtr CPatientManage::FindLocked(const char* value, int state, bool by_code) const {
  if (!value || state < 0) return nullptr;
  int first = state < kStates ? state : 0;
  int last = state < kStates ? state : kStates - 1;
  for (int s = first; s <= last; ++s)
    for (const auto& p : lists_[s].patients)
      if (std::strcmp(by_code ? p->code : p->sn, value) == 0) return p;
  return nullptr;
}

CPatientPtr CPatientManage::FindPatientBySn(const char* sn, int state) const {
  Guard g(PatientLock());
  return FindLocked(sn, state, false);
}

CPatientPtr CPatientManage::FindPatientByCode(const char* code, int state) const {
  Guard g(PatientLock());
  return FindLocked(code, state, true);
}

void CPatientManage::FindPatientsByName(const char* text, std::vector<std::string>& sns) const {
  if (!text) return;
  Guard g(PatientLock());
  for (const auto& l : lists_)
    for (const auto& p : l.patients)
      if (std::strstr(p->name, text)) sns.emplace_back(p->sn);
}

CPatientPtr CPatientManage::FindNextWaiting(int window) const {
  Guard g(PatientLock());
  const auto& waiting = lists_[PATIENT_WAITING].patients;
  for (const auto& p : waiting)
    if (p->window == 0) return p;
  for (const auto& p : waiting)
    if (p->window == window) return p;
  return nullptr;
}

CPatientPtr CPatientManage::FindLastCalled(int window) const {
  Guard g(PatientLock());
  CPatientPtr best;
  for (const auto& p : lists_[PATIENT_CALLED].patients)
    if (p->window == window && (!best || std::strcmp(p->call_time, best->call_time) >= 0)) best = p;
  return best;
}

int CPatientManage::CountWaitingAtWindow(int window) const {
  Guard g(PatientLock());
  int n = 0;
  for (const auto& p : lists_[PATIENT_WAITING].patients) n += p->window == window;
  return n;
}

int CPatientManage::GetCalledCount(int window) const {
  Guard g(PatientLock());
  auto it = called_counts_.find(window);
  return it == called_counts_.end() ? 0 : it->second;
}

void CPatientManage::CollectCalledWindows(std::list<int>& windows) const {
  Guard g(PatientLock());
  for (const auto& [w, n] : called_counts_) windows.push_back(w);
}

void CPatientManage::IncrementCalledCount(int window) {
  Guard g(PatientLock());
  ++called_counts_[window];
}

void CPatientManage::DecrementCalledCount(int window) {
  Guard g(PatientLock());
  int& n = called_counts_[window];
  if (n > 0) --n;
}

int CPatientManage::CheckCallerCounts(int window, int waiting, int called) const {
  Guard g(PatientLock());
  auto seen = [&](int state) {
    int n = 0;
    for (const auto& p : lists_[state].patients) n += p->window == 0 || p->window == window;
    return n;
  };
  return seen(PATIENT_WAITING) == waiting && seen(PATIENT_CALLED) == called ? 1 : 0;
}

// ---- changes ---------------------------------------------------------------

void CPatientManage::RemoveSameSnLocked(const CPatientPtr& patient) {
  for (auto& l : lists_)
    l.patients.remove_if([&](const CPatientPtr& p) {
      return p == patient || std::strcmp(p->sn, patient->sn) == 0;
    });
}

int CPatientManage::InsertPatient(const CPatientPtr& patient) {
  if (!patient) return 0;
  Guard g(PatientLock());
  if (!valid_state(patient->state)) return 0;
  // A record sits in one list only, and an SN is never held twice.
  RemoveSameSnLocked(patient);
  lists_[patient->state].patients.push_back(patient);
  return 1;
}

void CPatientManage::RemoveFromList(const CPatientPtr& patient) {
  if (!patient) return;
  Guard g(PatientLock());
  // Its own state's list first; a merge may have changed the state of a
  // record without moving it, so the others are searched as well.
  auto take = [&](PatientStateList& l) {
    for (auto it = l.patients.begin(); it != l.patients.end(); ++it)
      if (*it == patient) {
        l.patients.erase(it);
        return true;
      }
    return false;
  };
  if (valid_state(patient->state) && take(lists_[patient->state])) return;
  for (auto& l : lists_)
    if (take(l)) return;
}

int CPatientManage::SetState(const CPatientPtr& patient, int state) {
  if (!patient || !valid_state(state)) return 0;
  {
    Guard g(PatientLock());
    if (!patient->sn[0]) return 0;
    int old = patient->state;
    patient->state = state;
    if (state == PATIENT_CALLED) {
      patient->SetCallTime(nullptr);
    } else if (state == PATIENT_DONE) {
      patient->SetEndTime(nullptr);
    } else if (state == PATIENT_WAITING) {
      if (!patient->register_time[0] || old == PATIENT_NOT_SIGNED || old == PATIENT_PASSED)
        patient->SetRegisterTimeNow();
    }
    InsertPatient(patient);
  }
  SendToPatientViews(WM_RX_PATIENT_STATE, patient);
  return 1;
}

void CPatientManage::DeleteBeforeToday() {
  std::string start = day_start();
  ss_db_param p[] = {ss_db_text(start.c_str())};
  LocalExecute("delete from zvqy_patient where register_time < ?", p, 1);
}

// ---- loading ---------------------------------------------------------------

int CPatientManage::LoadPatientFromDB(int flag) {
  std::string start;
  if (flag == 1) {
    start = day_start();
    Guard g(PatientLock());
    copy_field(last_load_time_, start.c_str());
  } else {
    start = GetLastLoadTime();
  }
  SS_LOG_INFO("load patient from db after %s\n", start.c_str());

  char after[SS_UTILS_TIME_SIZE];
  if (SS_Utils_shiftTime(start.c_str(), SS_UTILS_TIME_FORMAT, -600, SS_UTILS_TIME_FORMAT, after,
                         sizeof after) < 0)
    copy_field(after, start.c_str());
  ss_db_param p[] = {ss_db_text(after)};
  SS_DB_RESULT* r = nullptr;
  int n = LocalQuery("select sn, ticket_number, code, name, dispensary_name, window, state, "
                     "register_time, call_time, end_time, id, act from zvqy_patient "
                     "where register_time > ? order by register_time asc",
                     p, 1, &r);
  if (n <= 0 || !r) {
    ss_db_result_free(r);
    return 1;
  }
  SS_LOG_INFO("query %d patient\n", n);
  {
    Guard g(PatientLock());
    copy_field(last_load_time_, cell(r, 0, COL_REGISTER));
  }

  CDataManage* data = GetDataManage();
  int result = 1;
  // A full load builds the new lists aside and swaps them in at once, so no
  // reader ever sees them half filled and the lock is held only briefly.
  std::vector<PatientStateList> lists(kStates);
  for (int i = 0; i < kStates; ++i) lists[i].state = i;
  std::unordered_map<std::string, std::pair<int, std::list<CPatientPtr>::iterator>> by_sn;
  std::map<int, int> counts;
  WaitCountSender wait_sender;
  {
    Guard g(PatientLock());
    wait_sender = wait_count_sender_;
  }

  for (int row = 0; row < r->nrows; ++row) {
    if (IsRestartFlagSet()) break;
    const char* dispensary = cell(r, row, COL_DISPENSARY);
    int group = data ? data->GetDispensaryGroup(dispensary) : -1;
    if (!dispensary || !*dispensary || !data || !data->FindDispensaryByName(dispensary) ||
        group == 0)
      continue;
    CPatientPtr rec;
    try {
      rec = record_from_row(r, row);
    } catch (const std::bad_alloc&) {
      SS_LOG_ERROR("maybe memory is not enough\n");
      result = 0;
      break;
    }
    if (flag == 1) {
      if (rec->window > 0 && rec->state == PATIENT_CALLED) ++counts[rec->window];
      if (rec->state == PATIENT_WAITING && !rec->ticket_number[0]) {
        rec->SetNewTicketNum();
        rec->SaveToDatabase();
      }
      if (!valid_state(rec->state)) continue;
      auto dup = by_sn.find(rec->sn);
      if (dup != by_sn.end()) lists[dup->second.first].patients.erase(dup->second.second);
      auto& l = lists[rec->state].patients;
      l.push_back(rec);
      by_sn[rec->sn] = {rec->state, std::prev(l.end())};
    } else {
      MergePatient(rec);
      if (wait_sender) wait_sender(rec->window, CountWaitingAtWindow(rec->window));
    }
  }
  ss_db_result_free(r);

  if (flag == 1 && result == 1) {
    {
      Guard g(PatientLock());
      for (int i = 0; i < kStates; ++i) lists_[i].patients.swap(lists[i].patients);
      called_counts_.swap(counts);
    }
    lists.clear();  // the old records go here, outside the lock
    NotifyListsReloaded();
  }
  return result;
}

int CPatientManage::MergePatient(const CPatientPtr& rec) {
  if (!rec) return 0;
  Operation op;
  CPatientPtr found;
  bool repeat_call = false;
  int window = 0;
  {
    Guard g(PatientLock());
    op = operation_;
    found = FindLocked(rec->sn, kStates, false);
  }
  auto run = [&](const CPatientPtr& p, int code, int w) {
    return op ? op(p, code, w, 1) : OperatePatient(p, code, w, 1);
  };
  if (!found) {
    run(rec, PATIENT_OP_NEW, rec->window);  // nobody else holds it yet
    return 1;
  }
  CDataManage* data = GetDataManage();
  int group = data ? data->GetDispensaryGroup(rec->dispensary_name) : -1;
  {
    Guard g(PatientLock());
    std::string old_register = found->register_time;
    int old_state = found->state;
    int old_act = found->act;
    // The record keeps its list even when its state changed; the views are
    // not told.
    copy_field(found->ticket_number, rec->ticket_number);
    copy_field(found->code, rec->code);
    copy_field(found->name, rec->name);
    copy_field(found->dispensary_name, rec->dispensary_name);
    found->group = group;
    found->window = rec->window;
    found->state = rec->state;
    copy_field(found->register_time, rec->register_time);
    found->SetCallTime(rec->call_time);
    found->SetEndTime(rec->end_time);
    found->id = rec->id;
    found->act = rec->act;
    repeat_call = old_state == PATIENT_CALLED && old_act == 1 && rec->act == 1 &&
                  std::strcmp(old_register.c_str(), rec->register_time) < 0;
    window = found->window;
  }
  // The HIS asked for the patient to be called again.
  if (repeat_call) run(found, PATIENT_OP_CALL, window);
  return 0;
}

std::string CPatientManage::GetLastLoadTime() const {
  Guard g(PatientLock());
  return last_load_time_;
}

void CPatientManage::SetOperation(Operation op) {
  Guard g(PatientLock());
  operation_ = std::move(op);
}

void CPatientManage::SetWaitCountSender(WaitCountSender sender) {
  Guard g(PatientLock());
  wait_count_sender_ = std::move(sender);
}

// ---- HIS events ------------------------------------------------------------

int HandleQueueHisEvent(int event, CDataManage* data, CPatientManage* patients) {
  switch (event) {
    case 7:
      if (!data) return 0;
      data->LoadDispensaries();
      data->LoadDoctors();
      return 1;
    case 9:
      if (!patients) return 0;
      patients->LoadPatientFromDB(0);
      return 1;
    default:
      return 0;
  }
}

int HandleQueueHisEvent(int event) {
  return HandleQueueHisEvent(event, GetDataManage(), GetPatientManage());
}

// ---- screen redraw ---------------------------------------------------------

int CPatientManage::RefreshScreen(const CDeviceManage& devices, const char* extra_window,
                                  const char* sn, int window) {
  std::optional<CTriageScreen> found = devices.FindScreen(sn);
  if (!found || !found->online) return 0;
  const CTriageScreen& screen = *found;
  const ScreenPatients now = TakeScreenPatients(*this);
  auto shown = [&](const CPatient& p) { return screen.ShowsGroup(p.group); };
  int sent = 0;

  switch (screen.template_num) {
    case 5: {
      const std::vector<CPatient>* list = screen.act_state == PATIENT_WAITING  ? &now.waiting
                                          : screen.act_state == PATIENT_CALLED ? &now.called
                                          : screen.act_state == PATIENT_PASSED ? &now.passed
                                                                               : nullptr;
      if (list)
        for (const CPatient& p : *list)
          if (shown(p)) sent += screen.SendMain(PatientNoticeOf(p), 0);
      break;
    }
    case 6:
    case 51:
      for (const CPatient& p : now.called)
        if (shown(p) && screen.ShowsWindow(p.window))
          sent += screen.SendMain(PatientNoticeOf(p), 0);
      break;
    case 20: {
      // The latest call of each window, windows ascending.
      std::map<int, const CPatient*> latest;
      for (const CPatient& p : now.called)
        if (shown(p) && p.window > 0) latest[p.window] = &p;
      for (const auto& [w, p] : latest) sent += screen.SendMainScreen3(PatientNoticeOf(*p), 0, now);
      if (latest.empty()) {
        PatientNotice lists_only;
        lists_only.group = screen.group;
        sent += screen.SendMainScreen3(lists_only, 0, now);
      }
      break;
    }
    case 30: {
      PatientNotice notice;
      notice.group = screen.group;
      notice.new_window = notice.old_window = screen.window;
      const CPatient* last = nullptr;
      for (const CPatient& p : now.called)
        if (shown(p) && p.window == screen.window) last = &p;
      if (last) notice = PatientNoticeOf(*last);
      sent += screen.SendDispensaryWaitting2(notice, now);
      break;
    }
    case 31: {
      PatientNotice lists_only;
      lists_only.group = screen.group;
      sent += screen.SendDispensaryPassed(lists_only, now);
      break;
    }
    case 52: {
      CTriageScreen split = screen;
      split.SetExtraWindow(extra_window ? extra_window : "");
      std::vector<int> windows;
      for (int w : {window, split.ExtraWindowNumber()})
        if (w >= 1 && w <= 999 && std::find(windows.begin(), windows.end(), w) == windows.end())
          windows.push_back(w);
      for (int w : windows) {
        const CPatient* first = nullptr;
        for (const auto* list : {&now.waiting, &now.called, &now.passed}) {
          for (const CPatient& p : *list)
            if (shown(p) && p.window == w) {
              first = &p;
              break;
            }
          if (first) break;
        }
        if (first) sent += screen.SendTriageDoubleScreen(PatientNoticeOf(*first), now);
      }
      break;
    }
    default:
      SS_LOG_INFO("Unknown template %d", screen.template_num);
  }
  return sent;
}

void CPatientManage::ServeScreenRedraws(CDeviceManage& devices) {
  devices.SetScreenRefresher([this, &devices](const char* extra, const char* sn, int window) {
    RefreshScreen(devices, extra, sn, window);
  });
}
