#include "DataManage.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "LocalDb.h"
#include "PatientManage.h"
#include "comm.h"
#include "platform/gbk.h"
#include "ss_log.h"
#include "ss_utils.h"

namespace {

std::atomic<CDataManage*> g_data_manage{nullptr};

const char* cell_text(SS_DB_RESULT* r, int row, int col) {
  const char* s = ss_db_value_as_string(ss_db_result_cell(r, row, col));
  return s ? s : "";
}

bool empty(const char* s) { return !s || !*s; }

void add_view(std::vector<CView*>& views, CView* view) {
  if (!view) return;
  for (CView* v : views)
    if (v == view) return;
  views.push_back(view);
}

// The entry of `list` whose record's key (`key_of`) is `key`, or null.
template <class List, class Key>
auto slot_of(List& list, const char* key, Key key_of) -> decltype(list.data()) {
  if (empty(key)) return nullptr;
  for (auto& d : list)
    if (std::strcmp(key_of(*d), key) == 0) return &d;
  return nullptr;
}
const char* name_of(const DispensaryRecord& d) { return d.name; }
const char* code_of(const DoctorRecord& d) { return d.code; }

// Records in the lists are handed to other threads, which read them
// without the lock: a change puts a changed copy in the list's slot and
// never writes a record someone may be reading.
template <typename T, typename F>
void ChangeCopy(std::shared_ptr<T>& slot, F&& change) {
  auto copy = std::make_shared<T>(*slot);
  change(*copy);
  slot = std::move(copy);
}

}  // namespace

CDataManage* GetDataManage() { return g_data_manage.load(std::memory_order_acquire); }
void SetDataManage(CDataManage* manager) {
  g_data_manage.store(manager, std::memory_order_release);
  InstallHisEventHandler();
}

CDataManage::CDataManage() = default;
CDataManage::~CDataManage() = default;

// ---- dispensaries ----------------------------------------------------------

int CDataManage::LoadDispensaries() {
  SS_DB_RESULT* r = nullptr;
  int n = LocalQuery("select code, name,group_number from zvqy_dispensary", nullptr, 0, &r);
  if (n < 0) {
    // A failed read keeps what we have: an empty list would drop every
    // managed dispensary's patients at the next load.
    SS_LOG_ERROR("load dispensaries failed\n");
    return 0;
  }
  std::vector<DispensaryPtr> list;
  for (int i = 0; r && i < r->nrows; ++i) {
    const char* name = cell_text(r, i, 1);
    int group = ss_db_value_as_int(ss_db_result_cell(r, i, 2));
    DispensaryPtr same;
    for (auto& d : list)
      if (std::strcmp(d->name, name) == 0) same = d;
    if (same) {
      same->group_number = group;
      continue;
    }
    auto d = std::make_shared<DispensaryRecord>();
    rx::gbk_copy(d->code, cell_text(r, i, 0));
    rx::gbk_copy(d->name, name);
    d->group_number = group;
    list.push_back(std::move(d));
  }
  ss_db_result_free(r);
  {
    auto lock = Lock();
    dispensaries_.swap(list);
  }
  PublishDispensaries();
  return 1;
}

int CDataManage::SetDispensaryGroup(const char* name, int group) {
  HisStateSource his;
  {
    auto lock = Lock();
    his = his_state_;
  }
  if (his && his() == 0) {
    ShowTip(u"数据库正在处理中，请等待。。。");
    return 0;
  }
  if (empty(name)) return 0;
  ss_db_param p[] = {ss_db_int(group), ss_db_text(name)};
  if (LocalExecute("update zvqy_dispensary set group_number = ? where name = ?", p, 2) < 0)
    return 0;
  {
    auto lock = Lock();
    DispensaryPtr* slot = DispensarySlotLocked(name);
    if (!slot || (*slot)->group_number == group) return 0;
    ChangeCopy(*slot, [&](DispensaryRecord& d) { d.group_number = group; });
  }
  PublishDispensaries();
  return 1;
}

int CDataManage::AddDispensary(const char* name) {
  // An empty name could never be found, managed or deleted again.
  if (empty(name) || FindDispensaryByName(name)) return 0;
  char abbr[SS_UTILS_ABBR_SIZE];
  SS_Utils_getAbbr(name, abbr, sizeof abbr);
  ss_db_param p[] = {ss_db_text(name), ss_db_text(name), ss_db_text(abbr)};
  if (LocalExecute("insert into zvqy_dispensary(code, name, abbr, group_number) values(?, ?, ?, 0)",
                   p, 3) < 0)
    return 0;
  auto d = std::make_shared<DispensaryRecord>();
  rx::gbk_copy(d->code, name);
  rx::gbk_copy(d->name, name);
  {
    auto lock = Lock();
    if (FindDispensaryLocked(name)) return 0;
    dispensaries_.push_back(std::move(d));
  }
  PublishDispensaries();
  return 1;
}

int CDataManage::DeleteDispensary(const char* name) {
  if (empty(name)) return 0;
  ss_db_param p[] = {ss_db_text(name)};
  if (LocalExecute("delete from zvqy_dispensary where name = ?", p, 1) < 0) return 0;
  {
    auto lock = Lock();
    auto it = dispensaries_.begin();
    while (it != dispensaries_.end() && std::strcmp((*it)->name, name) != 0) ++it;
    if (it == dispensaries_.end()) return 0;
    dispensaries_.erase(it);
  }
  PublishDispensaries();
  return 1;
}

std::string CDataManage::GetDispensaryText() const {
  std::string text;
  auto lock = Lock();
  for (const auto& d : dispensaries_) {
    if (!d->name[0] || d->group_number == 0) continue;
    char entry[96];
    std::snprintf(entry, sizeof entry, "%s,%d", d->name, d->group_number);
    size_t need = std::strlen(entry) + (text.empty() ? 0 : 1);
    if (text.size() + need > kDispensaryTextMax) {
      SS_LOG_WARN("Dispensary info is too long\n");
      break;
    }
    if (!text.empty()) text += ';';
    text += entry;
  }
  return text;
}

void CDataManage::SendDispensaryToCaller() {
  std::string text = GetDispensaryText();
  CallerSender sender;
  {
    auto lock = Lock();
    sender = caller_sender_;
  }
  if (sender) sender(text);
}

void CDataManage::PublishDispensaries() {
  SendDispensaryToCaller();
  std::vector<CView*> views;
  {
    auto lock = Lock();
    views = dispensary_views_;
  }
  SendToViews(views, WM_RX_DISPENSARIES_CHANGED, 0, 0);
}

// ---- doctors ---------------------------------------------------------------

int CDataManage::LoadDoctors() {
  SS_DB_RESULT* r = nullptr;
  int n = LocalQuery("select code,name,username,password from zvqy_doctor", nullptr, 0, &r);
  if (n < 0) {
    SS_LOG_ERROR("load doctors failed\n");
    return 0;
  }
  {
    auto lock = Lock();
    std::vector<DoctorPtr> kept;
    for (auto& d : doctors_)
      if (d->login_window >= 0) kept.push_back(d);
    doctors_.swap(kept);
    for (int i = 0; r && i < r->nrows; ++i) {
      const char* code = cell_text(r, i, 0);
      const char* name = cell_text(r, i, 1);
      const char* user = cell_text(r, i, 2);
      if (!*code || !*name || !*user) continue;
      const char* password = cell_text(r, i, 3);
      ChangeCopy(DoctorSlotForLocked(code), [&](DoctorRecord& d) {
        rx::gbk_copy(d.name, name);
        rx::gbk_copy(d.username, user);
        rx::gbk_copy(d.password, password);
      });
    }
  }
  ss_db_result_free(r);
  NotifyDoctors();
  return 1;
}

int CDataManage::Refuse(const char16_t* text) {
  auto lock = Lock();
  last_error_ = text;
  return 0;
}

int CDataManage::SaveDoctor(const char* code, const char* username, const char* name,
                            const char* password) {
  if (empty(name)) return Refuse(u"医生姓名不能为空！");
  if (empty(username)) return Refuse(u"医生用户名不能为空！");
  if (empty(password)) return Refuse(u"医生用户密码不能为空！");
  std::string key = code ? code : "";
  {
    auto lock = Lock();
    DoctorPtr edited = FindDoctorByCodeLocked(key.c_str());
    for (auto& d : doctors_)
      if (d != edited && std::strcmp(d->username, username) == 0)
        return Refuse(u"该用户名已存在！");
    if (key.empty()) {
      key = username;
      // The user name becomes the code: it must not be another doctor's.
      if (FindDoctorByCodeLocked(key.c_str())) return Refuse(u"该医生账号已存在！");
    }
  }
  ILocalDb* db = GetLocalDb();
  bool saved = db && db->Transaction([&] {
    ss_db_param del[] = {ss_db_text(key.c_str())};
    if (db->Execute("delete from zvqy_doctor where code = ?", del, 1) < 0) return false;
    ss_db_param ins[] = {ss_db_text(key.c_str()), ss_db_text(name), ss_db_text(username),
                         ss_db_text(password)};
    return db->Execute("insert into zvqy_doctor(code, name, username, password) values(?, ?, ?, ?)",
                       ins, 4) == 1;
  });
  if (!saved) return Refuse(u"在数据库中添加/编辑医生信息失败！");
  {
    auto lock = Lock();
    ChangeCopy(DoctorSlotForLocked(key.c_str()), [&](DoctorRecord& d) {
      rx::gbk_copy(d.name, name);
      rx::gbk_copy(d.username, username);
      rx::gbk_copy(d.password, password);
    });
  }
  NotifyDoctors();
  return 1;
}

int CDataManage::DeleteDoctor(const char* code) {
  {
    auto lock = Lock();
    DoctorPtr d = FindDoctorByCodeLocked(code);
    if (!d) return Refuse(u"要删除的医生账号不存在！");
    if (d->login_window >= 0) return Refuse(u"该医生正在登陆中，无法删除！");
  }
  ss_db_param p[] = {ss_db_text(code)};
  if (LocalExecute("delete from zvqy_doctor where code = ?", p, 1) < 0)
    return Refuse(u"在数据库中删除医生信息失败！");
  {
    auto lock = Lock();
    for (auto it = doctors_.begin(); it != doctors_.end(); ++it)
      if (std::strcmp((*it)->code, code) == 0) {
        doctors_.erase(it);
        break;
      }
  }
  NotifyDoctors();
  return 1;
}

std::u16string CDataManage::GetLastErrorText() const {
  auto lock = Lock();
  return last_error_;
}

bool CDataManage::SetDoctorLoginWindow(const char* code, int window) {
  auto lock = Lock();
  DoctorPtr* slot = DoctorSlotLocked(code);
  if (!slot) return false;
  ChangeCopy(*slot, [&](DoctorRecord& d) { d.login_window = window < 0 ? -1 : window; });
  return true;
}

void CDataManage::NotifyDoctors() {
  std::vector<CView*> views;
  {
    auto lock = Lock();
    views = doctor_views_;
  }
  SendToViews(views, WM_RX_DOCTORS_CHANGED, 0, 0);
}

// ---- finds and views -------------------------------------------------------

DispensaryPtr* CDataManage::DispensarySlotLocked(const char* name) {
  return slot_of(dispensaries_, name, name_of);
}

DoctorPtr* CDataManage::DoctorSlotLocked(const char* code) {
  return slot_of(doctors_, code, code_of);
}

DoctorPtr& CDataManage::DoctorSlotForLocked(const char* code) {
  if (DoctorPtr* slot = DoctorSlotLocked(code)) return *slot;
  auto d = std::make_shared<DoctorRecord>();
  rx::gbk_copy(d->code, code);
  doctors_.push_back(std::move(d));
  return doctors_.back();
}

DispensaryPtr CDataManage::FindDispensaryLocked(const char* name) const {
  const DispensaryPtr* slot = slot_of(dispensaries_, name, name_of);
  return slot ? *slot : nullptr;
}

DoctorPtr CDataManage::FindDoctorByCodeLocked(const char* code) const {
  const DoctorPtr* slot = slot_of(doctors_, code, code_of);
  return slot ? *slot : nullptr;
}

DispensaryPtr CDataManage::FindDispensaryByName(const char* name) const {
  auto lock = Lock();
  return FindDispensaryLocked(name);
}

int CDataManage::GetDispensaryGroup(const char* name) const {
  auto lock = Lock();
  DispensaryPtr d = FindDispensaryLocked(name);
  return d ? d->group_number : -1;
}

DoctorPtr CDataManage::FindDoctorByCode(const char* code) const {
  auto lock = Lock();
  return FindDoctorByCodeLocked(code);
}

DoctorPtr CDataManage::FindDoctorByUserName(const char* username) const {
  if (!username) return nullptr;
  auto lock = Lock();
  for (const auto& d : doctors_)
    if (std::strcmp(d->username, username) == 0) return d;
  return nullptr;
}

DoctorPtr CDataManage::FindDoctorByLoginWindow(int window) const {
  if (window < 0) return nullptr;
  auto lock = Lock();
  for (const auto& d : doctors_)
    if (d->login_window == window) return d;
  return nullptr;
}

std::vector<DispensaryPtr> CDataManage::GetDispensaries() const {
  auto lock = Lock();
  return dispensaries_;
}

std::vector<DoctorPtr> CDataManage::GetDoctors() const {
  auto lock = Lock();
  return doctors_;
}

void CDataManage::RegisterDispensaryView(CView* view) {
  auto lock = Lock();
  add_view(dispensary_views_, view);
}

void CDataManage::RegisterDoctorView(CView* view) {
  auto lock = Lock();
  add_view(doctor_views_, view);
}

void CDataManage::SetCallerSender(CallerSender sender) {
  auto lock = Lock();
  caller_sender_ = std::move(sender);
}

void CDataManage::SetHisStateSource(HisStateSource source) {
  auto lock = Lock();
  his_state_ = std::move(source);
}
