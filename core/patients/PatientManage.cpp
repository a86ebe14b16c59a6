#include "PatientManage.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "DataManage.h"
#include "HisManage.h"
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
  COL_ACT,
  COL_ROWID
};

// Rows are read in pages of this many, in the table's own order, so a load
// never holds the whole day's result set beside the records it makes.
constexpr int kLoadPage = 512;

// A record made from one row of a dispensary of `group`; a missing time
// is `now` (no lock needed: nobody else sees the record yet).
CPatientPtr record_from_row(SS_DB_RESULT* r, int row, int group, const char* now) {
  auto p = std::make_shared<CPatient>();
  auto text = [&](int col) {
    const char* t = cell(r, row, col);
    return std::string_view(t ? t : "");
  };
  auto time_or_now = [&](int col) {
    std::string_view t = text(col);
    return t.empty() ? std::string_view(now) : t;
  };
  const std::string_view texts[kPatientTexts] = {
      text(COL_SN),         text(COL_TICKET),          text(COL_CODE),        text(COL_NAME),
      text(COL_DISPENSARY), time_or_now(COL_REGISTER), time_or_now(COL_CALL), time_or_now(COL_END)};
  p->PutTexts(texts);
  if (!*p->sn()) p->SetSn(nullptr);
  p->group = group;
  p->PutWindow(ss_db_value_as_int(ss_db_result_cell(r, row, COL_WINDOW)));
  p->state = ss_db_value_as_int(ss_db_result_cell(r, row, COL_STATE));
  p->id = ss_db_value_as_int(ss_db_result_cell(r, row, COL_ID));
  p->act = ss_db_value_as_int(ss_db_result_cell(r, row, COL_ACT));
  p->MarkSettled();  // it is what its row holds
  return p;
}

// The records of one load in row order, in blocks large enough that the
// allocator hands each back to the system when it goes: a block goes as
// soon as its records have been taken into the new lists, so a full load
// does not hold every record twice.
class LoadedRecords {
 public:
  void push_back(CPatientPtr rec) {
    if (blocks_.empty() || blocks_.back().size() == kBlock) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock);
    }
    blocks_.back().push_back(std::move(rec));
  }
  size_t size() const {
    size_t n = 0;
    for (const auto& b : blocks_) n += b.size();
    return n;
  }
  template <class F>
  void ForEach(F f) const {
    for (const auto& b : blocks_)
      for (const CPatientPtr& rec : b) f(rec);
  }
  // Stable: rows of one time keep their row order.
  template <class Less>
  void Sort(Less less) {
    const CPatientPtr* last = nullptr;
    bool sorted = true;
    ForEach([&](const CPatientPtr& rec) {
      if (last && less(rec, *last)) sorted = false;
      last = &rec;
    });
    if (sorted) return;
    std::vector<CPatientPtr> all;
    all.reserve(size());
    for (auto& b : blocks_)
      for (CPatientPtr& rec : b) all.push_back(std::move(rec));
    blocks_.clear();
    std::stable_sort(all.begin(), all.end(), less);
    blocks_.push_back(std::move(all));
  }
  // Hands each record to `take` in order until it returns false; the
  // records are let go of as they are handed.
  template <class F>
  void Drain(F take) {
    for (; !blocks_.empty(); blocks_.pop_front())
      for (CPatientPtr& rec : blocks_.front())
        if (!take(rec)) {
          blocks_.clear();
          return;
        }
  }

 private:
  static constexpr size_t kBlock = 32768;
  std::deque<std::vector<CPatientPtr>> blocks_;
};

// True when `needle` occurs in `text` starting on a character boundary of
// the GBK text (a trail byte never starts a match).
bool gbk_contains(const char* text, const char* needle) {
  size_t n = std::strlen(needle);
  if (n == 0) return true;
  for (const char* p = text; *p;) {
    if (std::strncmp(p, needle, n) == 0) return true;
    p += rx::gbk_is_lead(static_cast<unsigned char>(*p)) && p[1] ? 2 : 1;
  }
  return false;
}

// The dispensaries of one load: each name is looked up once, and the rows
// of the ones that are not taken are counted for one WARN each.
class DispensaryLookup {
 public:
  explicit DispensaryLookup(CDataManage* data) : data_(data) {}
  // The group of a managed dispensary; 0 when its rows are skipped.
  int Group(const char* name) {
    if (!name) name = "";
    // Rows of one dispensary tend to come together.
    if (last_ != groups_.end() && last_->first == name) {
      if (last_->second == 0) ++skipped_[last_->first];
      return last_->second;
    }
    std::string key = name;
    auto it = groups_.find(key);
    if (it == groups_.end()) {
      int group = 0;
      if (!key.empty() && data_ && data_->FindDispensaryByName(key.c_str()))
        group = data_->GetDispensaryGroup(key.c_str());
      it = groups_.emplace(key, group).first;
    }
    last_ = it;
    if (it->second == 0) ++skipped_[key];
    return it->second;
  }
  void WarnSkipped(const char* what) const {
    for (const auto& [name, n] : skipped_) {
      bool known = !name.empty() && data_ && data_->FindDispensaryByName(name.c_str());
      SS_LOG_WARN("%s skipped %d patient(s) of dispensary \"%s\": %s", what, n, name.c_str(),
                  known ? "not managed here (group 0)" : "unknown dispensary");
    }
  }

 private:
  CDataManage* data_;
  std::unordered_map<std::string, int> groups_;
  std::unordered_map<std::string, int>::const_iterator last_ = groups_.end();
  std::map<std::string, int> skipped_;
};

// The managers alive now (under the patient lock); never freed, so a
// manager that outlives the others at exit still finds it.
std::vector<CPatientManage*>& live_managers() {
  static auto* managers = new std::vector<CPatientManage*>;
  return *managers;
}

}  // namespace

void PatientWindowChanged(const CPatient& patient, int old_window) {
  Guard g(PatientLock());
  for (CPatientManage* m : live_managers()) m->by_sn_.WindowChanged(m->lists_, patient, old_window);
}

CPatientManage* GetPatientManage() { return g_patient_manage.load(std::memory_order_acquire); }
void SetPatientManage(CPatientManage* manager) {
  g_patient_manage.store(manager, std::memory_order_release);
  SetCallApplier(manager);
  InstallHisEventHandler();
}

CPatientManage::CPatientManage() {
  lists_.resize(kStates);
  for (int i = 0; i < kStates; ++i) lists_[i].state = i;
  std::tm tm = rx::now_local();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d 00:00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday);
  rx::gbk_copy(last_load_time_, buf);
  Guard g(PatientLock());
  live_managers().push_back(this);
}

CPatientManage::~CPatientManage() {
  {
    Guard g(PatientLock());
    auto& all = live_managers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }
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

// ---- SN index ----------------------------------------------------------------

namespace {

size_t hash_sn(std::string_view sn) { return std::hash<std::string_view>{}(sn); }

// Holes a list may keep before they are closed (besides the rule that
// they never outnumber its records).
constexpr size_t kListHoles = 32;

}  // namespace

size_t PatientIndex::Probe(const Lists& lists, std::string_view sn) const {
  if (table_.empty()) return 0;
  const size_t mask = table_.size() - 1;
  for (size_t i = hash_sn(sn) & mask;; i = (i + 1) & mask) {
    uint32_t e = table_[i];
    if (e == kEmpty) return table_.size();
    if (e != kGone && sn == At(lists, e)->sn()) return i;
  }
}

size_t PatientIndex::SlotOfEntry(std::string_view sn, uint32_t entry) const {
  if (table_.empty()) return 0;
  const size_t mask = table_.size() - 1;
  for (size_t i = hash_sn(sn) & mask; table_[i] != kEmpty; i = (i + 1) & mask)
    if (table_[i] == entry) return i;
  // Not under its SN: only a record whose SN was changed while held.
  for (size_t i = 0; i < table_.size(); ++i)
    if (table_[i] == entry) return i;
  return table_.size();
}

const CPatientPtr* PatientIndex::Find(const Lists& lists, std::string_view sn, int* list) const {
  size_t i = Probe(lists, sn);
  if (i == table_.size()) return nullptr;
  if (list) *list = static_cast<int>(table_[i] >> kPosBits);
  return &At(lists, table_[i]);
}

void PatientIndex::Insert(const Lists& lists, uint32_t entry) {
  const size_t mask = table_.size() - 1;
  for (size_t i = hash_sn(At(lists, entry)->sn()) & mask;; i = (i + 1) & mask) {
    if (table_[i] == kEmpty || table_[i] == kGone) {
      if (table_[i] == kGone) --gone_;
      table_[i] = entry;
      ++used_;
      return;
    }
  }
}

void PatientIndex::Rehash(const Lists& lists, size_t capacity) {
  std::vector<uint32_t> old(capacity, kEmpty);
  old.swap(table_);
  used_ = gone_ = 0;
  for (uint32_t e : old)
    if (e < kGone) Insert(lists, e);
}

uint32_t PatientIndex::Append(Lists& lists, int to, const CPatientPtr& patient) {
  PatientList& l = lists[to].patients;
  if (l.slots_.size() >= (size_t{1} << kPosBits)) throw std::length_error("patient list");
  l.slots_.push_back(patient);
  ++l.live_;
  Count(to, *patient, patient->window(), true);
  return Entry(to, l.slots_.size() - 1);
}

void PatientIndex::Count(int list, const CPatient& record, int window, bool in) {
  if (list != PATIENT_WAITING && list != PATIENT_CALLED) return;
  Window& w = windows_[window];
  if (list == PATIENT_WAITING) {
    w.waiting += in ? 1 : -1;
  } else if (in) {
    w.called.push_back(&record);
  } else {
    auto it = std::find(w.called.begin(), w.called.end(), &record);
    if (it != w.called.end()) {
      *it = w.called.back();
      w.called.pop_back();
    }
  }
  if (w.waiting == 0 && w.called.empty()) windows_.erase(window);
}

uint32_t PatientIndex::EntryOf(const Lists& lists, const CPatient* record, int list) const {
  size_t i = Probe(lists, record->sn());
  if (i != table_.size() && At(lists, table_[i]).get() == record) return table_[i];
  // Not under its SN: only a record whose SN was changed while held.
  const auto& slots = lists[list].patients.slots_;
  for (size_t pos = 0; pos < slots.size(); ++pos)
    if (slots[pos].get() == record) return Entry(list, pos);
  return kEmpty;
}

int PatientIndex::Waiting(int window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? 0 : it->second.waiting;
}

size_t PatientIndex::Called(int window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? 0 : it->second.called.size();
}

CPatientPtr PatientIndex::LastCalled(const Lists& lists, int window) const {
  auto it = windows_.find(window);
  if (it == windows_.end()) return nullptr;
  const CPatient* best = nullptr;
  uint32_t best_entry = kEmpty;
  for (const CPatient* c : it->second.called) {
    uint32_t e = EntryOf(lists, c, PATIENT_CALLED);
    if (e == kEmpty) continue;
    int order = best ? std::strcmp(c->call_time(), best->call_time()) : 1;
    if (order > 0 || (order == 0 && e > best_entry)) {
      best = c;
      best_entry = e;
    }
  }
  return best ? At(lists, best_entry) : nullptr;
}

void PatientIndex::WindowChanged(const Lists& lists, const CPatient& record, int old_window) {
  size_t i = Probe(lists, record.sn());
  if (i == table_.size() || At(lists, table_[i]).get() != &record) return;
  const int list = static_cast<int>(table_[i] >> kPosBits);
  Count(list, record, old_window, false);
  Count(list, record, record.window(), true);
}

void PatientIndex::Hole(Lists& lists, uint32_t entry) {
  const int n = static_cast<int>(entry >> kPosBits);
  PatientList& l = lists[n].patients;
  const size_t pos = entry & ((1u << kPosBits) - 1);
  // Dropped when this returns, after the table has let go of it.
  CPatientPtr gone = std::move(l.slots_[pos]);
  Count(n, *gone, gone->window(), false);
  if (--l.live_ == 0) {
    l.slots_.clear();
    l.first_ = 0;
    return;
  }
  if (pos == l.first_)
    while (!l.slots_[l.first_]) ++l.first_;
  const size_t holes = l.slots_.size() - l.live_;
  if (holes > kListHoles && holes > l.live_) Compact(lists, n);
}

void PatientIndex::Compact(Lists& lists, int n) {
  PatientList& l = lists[n].patients;
  size_t out = 0;
  for (size_t in = l.first_; in < l.slots_.size(); ++in) {
    if (!l.slots_[in]) continue;
    if (in != out) {
      size_t i = SlotOfEntry(l.slots_[in]->sn(), Entry(n, in));
      l.slots_[out] = std::move(l.slots_[in]);
      if (i != table_.size()) table_[i] = Entry(n, out);
    }
    ++out;
  }
  l.slots_.resize(out);
  l.first_ = 0;
}

void PatientIndex::Put(Lists& lists, const CPatientPtr& patient, int to) {
  CPatientPtr hold = patient;  // `patient` may be a slot of the lists
  size_t i = Probe(lists, hold->sn());
  if (i != table_.size()) {
    // A move keeps the record in the lists throughout; any other record of
    // the SN goes (an SN is never held twice).
    const uint32_t old = table_[i];
    table_[i] = Append(lists, to, hold);
    Hole(lists, old);
    return;
  }
  if ((used_ + gone_ + 1) * 4 > table_.size() * 3) {
    size_t capacity = 16;
    while ((used_ + 1) * 2 > capacity) capacity *= 2;
    Rehash(lists, capacity);
  }
  Insert(lists, Append(lists, to, hold));
}

bool PatientIndex::Remove(Lists& lists, const CPatientPtr& patient) {
  CPatientPtr hold = patient;
  size_t i = Probe(lists, hold->sn());
  if (i == table_.size() || At(lists, table_[i]) != hold) {
    // Not under its SN: only a record whose SN was changed while held.
    i = table_.size();
    for (size_t j = 0; j < table_.size(); ++j)
      if (table_[j] < kGone && At(lists, table_[j]) == hold) {
        i = j;
        break;
      }
    if (i == table_.size()) return false;
  }
  const uint32_t entry = table_[i];
  table_[i] = kGone;
  --used_;
  ++gone_;
  Hole(lists, entry);
  return true;
}

void PatientIndex::Reserve(Lists& lists, size_t records, const std::vector<size_t>& per_list) {
  size_t capacity = 16;
  while ((used_ + records) * 4 > capacity * 3) capacity *= 2;
  if (capacity > table_.size()) Rehash(lists, capacity);
  for (size_t s = 0; s < per_list.size() && s < lists.size(); ++s)
    lists[s].patients.slots_.reserve(lists[s].patients.slots_.size() + per_list[s]);
}

void PatientIndex::swap(PatientIndex& other) noexcept {
  table_.swap(other.table_);
  windows_.swap(other.windows_);
  std::swap(used_, other.used_);
  std::swap(gone_, other.gone_);
}

void PatientIndex::clear() {
  std::vector<uint32_t>().swap(table_);
  windows_.clear();
  used_ = gone_ = 0;
}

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
  if (!by_code) {
    int list = 0;
    const CPatientPtr* p = by_sn_.Find(lists_, value, &list);
    return p && list >= first && list <= last ? *p : nullptr;
  }
  for (int s = first; s <= last; ++s)
    for (const auto& p : lists_[s].patients)
      if (std::strcmp(by_code ? p->code() : p->sn(), value) == 0) return p;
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
      if (gbk_contains(p->name(), text)) sns.emplace_back(p->sn());
}

CPatientPtr CPatientManage::FindNextWaiting(int window) const {
  Guard g(PatientLock());
  // One pass: the first without a window wins over the window's own first.
  const CPatientPtr* own = nullptr;
  for (const auto& p : lists_[PATIENT_WAITING].patients) {
    if (p->window() == 0) return p;
    if (!own && p->window() == window) own = &p;
  }
  return own ? *own : nullptr;
}

CPatientPtr CPatientManage::FindLastCalled(int window) const {
  Guard g(PatientLock());
  return by_sn_.LastCalled(lists_, window);
}

int CPatientManage::CountWaitingAtWindow(int window) const {
  Guard g(PatientLock());
  return by_sn_.Waiting(window);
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
  auto it = called_counts_.find(window);
  if (it != called_counts_.end() && it->second > 0) --it->second;
}

int CPatientManage::CheckCallerCounts(int window, int waiting, int called) const {
  Guard g(PatientLock());
  // Window 0's patients and the window's own.
  const int seen_waiting = by_sn_.Waiting(0) + (window != 0 ? by_sn_.Waiting(window) : 0);
  const size_t seen_called = by_sn_.Called(0) + (window != 0 ? by_sn_.Called(window) : 0);
  return seen_waiting == waiting && static_cast<int>(seen_called) == called ? 1 : 0;
}

// ---- changes ---------------------------------------------------------------

int CPatientManage::InsertLocked(const CPatientPtr& patient) {
  if (!valid_state(patient->state)) return 0;
  by_sn_.Put(lists_, patient, patient->state);
  return 1;
}

bool CPatientManage::RemoveLocked(const CPatientPtr& patient) {
  return by_sn_.Remove(lists_, patient);
}

int CPatientManage::InsertPatient(const CPatientPtr& patient) {
  if (!patient) return 0;
  Guard g(PatientLock());
  return InsertLocked(patient);
}

void CPatientManage::RemoveFromList(const CPatientPtr& patient) {
  if (!patient) return;
  Guard g(PatientLock());
  RemoveLocked(patient);
}

int CPatientManage::SetState(const CPatientPtr& patient, int state) {
  if (!patient || !valid_state(state)) return 0;
  {
    Guard g(PatientLock());
    if (!patient->sn()[0]) return 0;
    int old = patient->state;
    patient->state = state;
    if (state == PATIENT_CALLED) {
      patient->SetCallTime(nullptr);
    } else if (state == PATIENT_DONE) {
      patient->SetEndTime(nullptr);
    } else if (state == PATIENT_WAITING) {
      if (!patient->register_time()[0] || old == PATIENT_NOT_SIGNED || old == PATIENT_PASSED)
        patient->SetRegisterTimeNow();
    }
    patient->MarkChanged();
    InsertLocked(patient);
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
    rx::gbk_copy(last_load_time_, start.c_str());
  } else {
    start = GetLastLoadTime();
  }
  SS_LOG_INFO("load patient from db after %s\n", start.c_str());

  char after[SS_UTILS_TIME_SIZE];
  if (SS_Utils_shiftTime(start.c_str(), SS_UTILS_TIME_FORMAT, -600, SS_UTILS_TIME_FORMAT, after,
                         sizeof after) < 0)
    rx::gbk_copy(after, start.c_str());
  // Taken before the read: a record changed by the host after this point
  // keeps what the host made of it.
  const uint64_t read_tick = CPatient::NextTick();
  char now[SS_UTILS_TIME_SIZE];
  if (SS_Utils_nowText(SS_UTILS_TIME_FORMAT, now, sizeof now) < 0) now[0] = 0;

  // The rows, page by page, as records of the dispensaries managed here.
  DispensaryLookup dispensaries(GetDataManage());
  LoadedRecords records;
  int n = 0;
  long long last_rowid = 0;
  for (;;) {
    ss_db_param p[] = {ss_db_text(after), ss_db_int64(last_rowid), ss_db_int(kLoadPage)};
    SS_DB_RESULT* r = nullptr;
    int got = LocalQuery("select sn, ticket_number, code, name, dispensary_name, window, state, "
                         "register_time, call_time, end_time, id, act, rowid from zvqy_patient "
                         "where register_time > ? and rowid > ? order by rowid limit ?",
                         p, 3, &r);
    if (got < 0) {
      // A failed query leaves the lists as they were.
      ss_db_result_free(r);
      return 1;
    }
    if (got == 0 || !r) {
      ss_db_result_free(r);
      break;
    }
    n += r->nrows;
    try {
      for (int row = 0; row < r->nrows; ++row) {
        int group = dispensaries.Group(cell(r, row, COL_DISPENSARY));
        if (group != 0) records.push_back(record_from_row(r, row, group, now));
      }
    } catch (const std::bad_alloc&) {
      ss_db_result_free(r);
      SS_LOG_ERROR("maybe memory is not enough\n");
      return 0;
    }
    last_rowid = ss_db_value_as_int64(ss_db_result_cell(r, r->nrows - 1, COL_ROWID));
    bool more = r->nrows == kLoadPage;
    ss_db_result_free(r);
    if (!more) break;
  }
  if (n == 0) return 1;
  SS_LOG_INFO("query %d patient\n", n);
  // In the order of registration, as one query ordered by it gives them.
  auto earlier = [](const CPatientPtr& a, const CPatientPtr& b) {
    return std::strcmp(a->register_time(), b->register_time()) < 0;
  };
  records.Sort(earlier);

  int result = 1;
  std::string newest;  // register time of the newest row taken in
  // A full load builds the new lists aside and swaps them in at once, so no
  // reader ever sees them half filled and the lock is held only briefly.
  std::vector<PatientStateList> lists(kStates);
  for (int i = 0; i < kStates; ++i) lists[i].state = i;
  PatientIndex by_sn;
  if (flag == 1) {
    std::vector<size_t> per_list(kStates);
    size_t held = 0;
    records.ForEach([&](const CPatientPtr& rec) {
      ++held;
      if (valid_state(rec->state)) ++per_list[rec->state];
    });
    by_sn.Reserve(lists, held, per_list);
  }
  std::map<int, int> counts;
  std::vector<int> windows;  // of the merged records, before and after
  WaitCountSender wait_sender;
  {
    Guard g(PatientLock());
    wait_sender = wait_count_sender_;
  }

  records.Drain([&](CPatientPtr& rec) {
    if (IsRestartFlagSet()) return false;
    if (std::strcmp(rec->register_time(), newest.c_str()) > 0) newest = rec->register_time();
    if (flag == 1) {
      if (rec->window() > 0 && rec->state == PATIENT_CALLED) ++counts[rec->window()];
      if (rec->state == PATIENT_WAITING && !rec->ticket_number()[0]) {
        rec->SetNewTicketNum();
        rec->SaveToDatabase();
      }
      if (valid_state(rec->state)) by_sn.Put(lists, rec, rec->state);
    } else {
      int old_window = rec->window();
      MergeRecord(rec, read_tick, &old_window);
      windows.push_back(old_window);
      windows.push_back(rec->window());
    }
    rec.reset();  // a record not taken into a list goes now
    return true;
  });
  dispensaries.WarnSkipped(flag == 1 ? "load" : "merge");
  if (!newest.empty()) {
    Guard g(PatientLock());
    rx::gbk_copy(last_load_time_, newest.c_str());
  }

  if (flag == 1 && result == 1) {
    {
      Guard g(PatientLock());
      for (int i = 0; i < kStates; ++i) lists_[i].patients.swap(lists[i].patients);
      by_sn_.swap(by_sn);
      called_counts_.swap(counts);
      told_wait_counts_.clear();
    }
    lists.clear();  // the old records go here, outside the lock
    by_sn.clear();
    NotifyListsReloaded();
  }
  if (flag == 0 && wait_sender && !windows.empty()) {
    // One count per window, told only when it changed.
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    std::vector<std::pair<int, int>> tell;
    {
      Guard g(PatientLock());
      for (int w : windows) {
        int now = by_sn_.Waiting(w);
        auto told = told_wait_counts_.find(w);
        if (told != told_wait_counts_.end() && told->second == now) continue;
        told_wait_counts_[w] = now;
        tell.emplace_back(w, now);
      }
    }
    for (const auto& [w, count] : tell) wait_sender(w, count);
  }
  return result;
}

int CPatientManage::MergePatient(const CPatientPtr& rec) {
  if (!rec) return 0;
  return MergeRecord(rec, CPatient::NextTick(), nullptr);
}

int CPatientManage::MergeRecord(const CPatientPtr& rec, uint64_t read_tick, int* old_window) {
  Operation op;
  CPatientPtr found;
  bool repeat_call = false;
  int window = 0;
  auto run = [&](const CPatientPtr& p, int code, int w) {
    return op ? op(p, code, w, 1) : OperatePatient(p, code, w, 1);
  };
  CDataManage* data = GetDataManage();
  int group = data ? data->GetDispensaryGroup(rec->dispensary_name()) : -1;
  {
    Guard g(PatientLock());
    op = operation_;
    found = FindLocked(rec->sn(), kStates, false);
    if (found) {
      if (old_window) *old_window = found->window();
      // Changed by the host after the read (or its save is under way): the
      // row we read is older than the record.
      if (!found->IsSettledBefore(read_tick)) return 0;
      std::string old_register = found->register_time();
      int old_state = found->state;
      int old_act = found->act;
      // The record keeps its list even when its state changed; the views
      // are not told.
      const std::string_view texts[kPatientTexts] = {
          found->sn(),      rec->ticket_number(),   rec->code(),
          rec->name(),      rec->dispensary_name(), rec->register_time(),
          rec->call_time(), rec->end_time()};
      found->PutTexts(texts);
      found->group = group;
      found->SetWindow(rec->window());
      found->state = rec->state;
      // As SetCallTime and SetEndTime: an empty time is now.
      if (!*rec->call_time()) found->SetCallTime(nullptr);
      if (!*rec->end_time()) found->SetEndTime(nullptr);
      found->id = rec->id;
      found->act = rec->act;
      found->MarkSettled();
      repeat_call = old_state == PATIENT_CALLED && old_act == 1 && rec->act == 1 &&
                    std::strcmp(old_register.c_str(), rec->register_time()) < 0;
      window = found->window();
    }
  }
  if (!found) {
    run(rec, PATIENT_OP_NEW, rec->window());  // nobody else holds it yet
    return 1;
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

void InstallHisEventHandler() {
  CHisManage::SetDefaultQueueEventHandler(static_cast<int (*)(int)>(&HandleQueueHisEvent));
}
