/*
 * Keeps the registries of voice boxes, screens and caller handsets: loads them from the local
 * database, adds address-server entries, and changes them as devices register, check in, log in or
 * log out. One lock guards the registries; public look-ups hand out copies, and page notices,
 * screen redraws and login follow-ups run after it is released. A registration is parsed, compared
 * with this host's master number and the sender's address, merged by serial number under the lock,
 * stored, and then answered. Logins and logouts also hold a second lock, so that handset entries
 * and doctors' windows change together.
 */
#include "DeviceManage.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "DataManage.h"
#include "DeviceAccount.h"
#include "LocalDb.h"
#include "ParamIni.h"
#include "SysCfg.h"
#include "View.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/gbk.h"
#include "ss_log.h"
#include "talkmesh_win32_lib.h"

namespace {

// The type word "interger" is what the tables have always been made with;
// any name holding "int" gives the column integer affinity.
constexpr char kCreateScreen[] =
    "create table zvqy_screen (SerialNum varchar(32) not null PRIMARY KEY, DevType interger, "
    "GroupNum interger, DeviceNum interger, IP varchar(32), ActState interger default %d)";
constexpr char kCreateAudio[] =
    "create table zvqy_audio (SerialNum varchar(32) not null PRIMARY KEY,GroupNum interger,IP "
    "varchar(32),ActState interger default %d)";
constexpr char kCreateCaller[] =
    "create table zvqy_caller (SN varchar(32) not null PRIMARY KEY,IP varchar(32),GroupNum "
    "interger,WindowNum interger, IsLogin interger default 0 ,DoctorCode varchar(32))";

bool empty(const char* s) { return !s || !*s; }
bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

struct ResultFree {
  void operator()(SS_DB_RESULT* r) const { ss_db_result_free(r); }
};
using Result = std::unique_ptr<SS_DB_RESULT, ResultFree>;

// One row of a query's result.
struct Cells {
  const SS_DB_RESULT* result;
  int row;
  const char* text(int col) const {
    const char* s = ss_db_value_as_string(result->rows[row][col]);
    return s ? s : "";
  }
  int num(int col) const { return ss_db_value_as_int(result->rows[row][col]); }
};

// The rows of a start-up load, or nothing; with no row the table's create
// text is run.
Result load_rows(ZV_TriageDB* db, const char* select, const std::string& create, int columns) {
  if (!db) return nullptr;
  SS_DB_RESULT* out = nullptr;
  int n = db->query(db, select, &out);
  Result rows(out);
  // Both a missing table and an empty one end here. For an empty one the create statement fails
  // because the table exists, and its result is not looked at.
  if (n < 1 || !rows) {
    db->execute(db, create.c_str());
    return nullptr;
  }
  // The fill functions read columns by fixed index, so a result with fewer columns is refused
  // before a cell is touched.
  if (rows->ncols < columns) {
    SS_LOG_ERROR("%s: %d columns, %d expected", select, rows->ncols, columns);
    return nullptr;
  }
  return rows;
}

int delete_audio_row(ZV_TriageDB* db, const char* sn) {
  if (!db || empty(sn)) return 0;
  const ss_db_param key[] = {ss_db_text(sn)};
  return db->execute_params(db, "delete from zvqy_audio where SerialNum = ?", key, 1);
}

void notify_page(WindowRole role, UINT msg) {
  if (CView* page = GetWellKnownWindow(role)) page->SendMessage(msg, 0, 0);
}

// master x 1000 + device, when it is an int.
bool display_number(int master, int device, int* display) {
  // Master 12 and device 34 give 12034. Master 3000000 would give 3000000000, more than a 32-bit
  // int holds, and yields false instead of a wrapped number.
  int scaled = 0;
  return !__builtin_mul_overflow(master, 1000, &scaled) &&
         !__builtin_add_overflow(scaled, device, display);
}

// Group and device the intercom library knows for a display number: this
// run's, else the ones kept in its settings.
bool lookup_group_device(int kind, int display, int* group, int* device) {
  if (zv_gpDev_getGroupNumDevNum_fromDisplayNum(kind, display, group, device) == 0) return true;
  return zv_info_getGpDevInfo_fromDisplayNum_withQuery(kind, display, group, device) == 0;
}

// The leading decimal number of a text, 0 when it has none.
long leading_number(const char* s) { return std::strtol(s, nullptr, 10); }

template <class T>
std::optional<T> copy_of(const T* p) {
  // Called while the registry lock is held, because the pointer leads to an entry that another
  // thread could erase once the lock is free.
  return p ? std::optional<T>(*p) : std::nullopt;
}

// A registration names the IP it is answered and served at: only a device
// at that address may make it (no sender given: a local call).
bool sent_from_own_ip(const char* what, const std::string& sn, const std::string& ip,
                      const char* from_ip) {
  if (!from_ip || ip == from_ip) return true;
  SS_LOG_WARN("%s of %s refused: it came from %s, not from its IP %s", what, sn.c_str(), from_ip,
              ip.c_str());
  return false;
}

// A registry entry's state as last heard of.
template <class Device>
void set_heard(Device& d, int online, std::time_t when) {
  // Both times move together: last_change is wall time, heard_ms the steady time from which
  // silence is measured. For an entry already in a registry the lock has to be held.
  d.online = online;
  d.last_change = when;
  d.heard_ms = rx::steady_ms();
}

// Every entry of a registry counts as off line until it answers again; the
// IPs to ask.
template <class Device>
std::vector<std::string> mark_all_unheard(std::mutex& lock,
                                          std::vector<std::unique_ptr<Device>>& devices) {
  // The IPs are copied out so that the callers can send with the lock free, without touching
  // entries that may be gone by then.
  std::vector<std::string> ips;
  std::lock_guard g(lock);
  const int64_t now = rx::now_time_t();
  for (const auto& d : devices) {
    set_heard(*d, 0, now);
    ips.emplace_back(d->ip);
  }
  return ips;
}

// A start-up load: the rows of `select`, made into entries by
// `fill(entry, cells)` and appended to the registry; how many.
template <class Device, class Fill>
int load_registry(ZV_TriageDB* db, const char* select, const std::string& create, int columns,
                  std::mutex& lock, std::vector<std::unique_ptr<Device>>& into, Fill fill) {
  Result rows = load_rows(db, select, create, columns);
  if (!rows) return 0;
  // Rows become entries in a private list first, so an exception while they are built leaves the
  // registry as it was, and readers see complete entries. Nothing is matched against entries
  // already there, so calling a load twice doubles them.
  std::vector<std::unique_ptr<Device>> loaded;
  for (int r = 0; r < rows->nrows; ++r) {
    auto d = std::make_unique<Device>();
    fill(*d, Cells{rows.get(), r});
    loaded.push_back(std::move(d));
  }
  std::lock_guard g(lock);
  for (auto& d : loaded) into.push_back(std::move(d));
  return static_cast<int>(loaded.size());
}

}  // namespace

// The database is not owned: the destructor leaves it open. With null, the loads and
// SaveScreenToDatabase do nothing.
CDeviceManage::CDeviceManage(ZV_TriageDB* db) : m_db(db) {}

CDeviceManage::~CDeviceManage() {
  // The monitor walks the registries: it ends before they are freed.
  StopOnlineMonitor();
  std::shared_ptr<ISerialPort> port;
  {
    std::lock_guard lock(m_lock);
    m_audios.clear();
    // The clear message needs the screens' IPs, so it goes out before the registry is emptied.
    for (const auto& s : m_screens)
      if (s->online) zv_action_Send_ClrScreen(s->ip);
    m_screens.clear();
    m_callers.clear();
    m_savedCallers.clear();
    port = std::move(m_serialPort);
  }
  if (port) port->Close();
}

// ---- start-up loads ---------------------------------------------------------

int CDeviceManage::LoadAudios() {
  return load_registry(m_db, "select SerialNum,GroupNum,IP,ActState from zvqy_audio",
                       rx::format(kCreateAudio, 1), 4, m_lock, m_audios,
                       [](CTriageAudio& a, const Cells& row) {
                         a.SetSN(row.text(0));
                         a.group = row.num(1);
                         a.SetIP(row.text(2));
                         a.act_state = row.num(3);
                       });
}

int CDeviceManage::LoadScreens() {
  // Template and field mask have no column here, so a loaded screen gets them from its next
  // check-in. DeviceNum is kept as the window.
  return load_registry(
      m_db, "select SerialNum,DevType,GroupNum,DeviceNum,IP,ActState from zvqy_screen",
      rx::format(kCreateScreen, 1), 6, m_lock, m_screens, [](CTriageScreen& s, const Cells& row) {
        s.SetSN(row.text(0));
        s.register_type = row.num(1);
        s.group = row.num(2);
        s.window = row.num(3);
        s.SetIP(row.text(4));
        s.act_state = row.num(5);
      });
}

// Fills the saved list, not the live one: ReLoginAllCallers asks these handsets to log in again,
// and they enter m_callers through a login or an address entry.
int CDeviceManage::LoadCallers() {
  return load_registry(m_db, "select SN,IP,GroupNum,WindowNum,IsLogin,DoctorCode from zvqy_caller",
                       kCreateCaller, 6, m_lock, m_savedCallers,
                       [](CTriageCaller& c, const Cells& row) {
                         c.SetSN(row.text(0));
                         c.SetIP(row.text(1));
                         c.group = row.num(2);
                         c.window = row.num(3);
                         c.login = row.num(4);
                         c.SetDoctorCode(row.text(5));
                       });
}

// ---- copies -----------------------------------------------------------------

namespace {

// Copies of a registry's entries, taken under its lock.
template <class T>
std::vector<T> copies(std::mutex& lock, const std::vector<std::unique_ptr<T>>& from) {
  std::lock_guard g(lock);
  std::vector<T> out;
  out.reserve(from.size());
  for (const auto& p : from) out.push_back(*p);
  return out;
}

// The first entry of a registry that `match` accepts, or null.
template <class T, class Match>
T* find_entry(const std::vector<std::unique_ptr<T>>& list, Match match) {
  for (const auto& p : list)
    if (match(*p)) return p.get();
  return nullptr;
}
// The first with this SN that `also` accepts.
template <class T, class Also>
T* find_serial(const std::vector<std::unique_ptr<T>>& list, const char* sn, Also also) {
  if (!sn) return nullptr;
  return find_entry(list, [&](const T& e) { return same(e.sn, sn) && also(e); });
}
template <class T>
T* find_serial(const std::vector<std::unique_ptr<T>>& list, const char* sn) {
  return find_serial(list, sn, [](const T&) { return true; });
}

}  // namespace

std::vector<CTriageScreen> CDeviceManage::GetScreenList() const {
  return copies(m_lock, m_screens);
}
std::vector<CTriageAudio> CDeviceManage::GetAudioList() const { return copies(m_lock, m_audios); }
std::vector<CTriageCaller> CDeviceManage::GetCallerList() const {
  return copies(m_lock, m_callers);
}
std::vector<CTriageCaller> CDeviceManage::GetSavedCallerList() const {
  return copies(m_lock, m_savedCallers);
}

// The caller holds m_lock, and the pointer is good until that lock is released, since entries in
// the registries can be erased. Window -1 accepts a screen at any window.
CTriageScreen* CDeviceManage::FindScreenLocked(const char* sn, int window) const {
  return find_serial(m_screens, sn, [window](const CTriageScreen& s) {
    return window == -1 || s.window == window;
  });
}

CTriageAudio* CDeviceManage::FindAudioLocked(const char* sn) const {
  return find_serial(m_audios, sn);
}

CTriageCaller* CDeviceManage::FindCallerLocked(const char* sn) const {
  return find_serial(m_callers, sn);
}

std::optional<CTriageScreen> CDeviceManage::FindScreen(const char* sn, int window) const {
  std::lock_guard lock(m_lock);
  return copy_of(FindScreenLocked(sn, window));
}

std::optional<CTriageAudio> CDeviceManage::FindAudioBySerial(const char* sn) const {
  std::lock_guard lock(m_lock);
  return copy_of(FindAudioLocked(sn));
}

std::optional<CTriageAudio> CDeviceManage::FindAudioByGroup(int group) const {
  std::lock_guard lock(m_lock);
  return copy_of(find_entry(m_audios, [group](const CTriageAudio& a) { return a.group == group; }));
}

std::optional<CTriageCaller> CDeviceManage::FindCallerBySerial(const char* sn) const {
  std::lock_guard lock(m_lock);
  return copy_of(FindCallerLocked(sn));
}

std::optional<CTriageCaller> CDeviceManage::FindWindowCaller(int window) const {
  std::lock_guard lock(m_lock);
  return copy_of(find_entry(m_callers, [window](const CTriageCaller& c) {
    return c.caller_type == 3 && c.window == window;
  }));
}

// ---- commands -----------------------------------------------------------------

void CDeviceManage::QueryAllAudioState() {
  // Marking comes before asking: an answer that arrives while the rest are still being asked then
  // sets its box on line and is not overwritten.
  for (const std::string& ip : mark_all_unheard(m_lock, m_audios))
    zv_action_Send_Audio_getstate(ip.c_str());
  notify_page(WindowRole::VoiceSettings, WM_RX_AUDIOS_CHANGED);
}

void CDeviceManage::ReCheckInAllScreens() {
  // Every screen counts as off line from here, so one that checks in again is a returning screen
  // to OnReceive_ScreenReg and qualifies for a redraw.
  for (const std::string& ip : mark_all_unheard(m_lock, m_screens))
    zv_action_Send_Lcd_ReCheckIn(ip.c_str());
  notify_page(WindowRole::ScreenSettings, WM_RX_SCREENS_CHANGED);
}

// Removes the stored row alone; the entry in memory stays until RemoveAudio. A full removal needs
// both, or the box comes back with the next load.
int CDeviceManage::DeleteAudioFromDB(const char* sn) {
  if (empty(sn)) return 0;
  return delete_audio_row(m_db, sn);
}

int CDeviceManage::RemoveAudio(const char* sn) {
  if (empty(sn)) return 0;
  std::lock_guard lock(m_lock);
  size_t before = m_audios.size();
  std::erase_if(m_audios, [&](const auto& a) { return same(a->sn, sn); });
  return static_cast<int>(before - m_audios.size());
}

int CDeviceManage::ReLoginAllCallers() {
  std::vector<std::string> ips;
  {
    std::lock_guard lock(m_lock);
    for (const auto& c : m_savedCallers)
      if (c->login) ips.emplace_back(c->ip);
  }
  int sent = 0;
  for (const std::string& ip : ips) sent += zv_action_Send_ReLogin(ip.c_str());
  return sent;
}

// ---- address-server entries ---------------------------------------------------

int CDeviceManage::OnReceive_AddressInfo(int register_type, const char* account) {
  SS_LOG_INFO("OnReceive_AddressInfo, type: %d, Account: %s", register_type,
              account ? account : "");
  // Type 0 is a caller handset, 2 a voice box, 1 and 3 are screens.
  if (register_type < 0 || register_type > 3) return 0;
  AddressEntry e;
  int display = 0;
  // A voice box uses its device number as its group and gets no display number, so type 2 skips
  // the overflow test. For the other types it is done here, which lets the Take methods ignore the
  // result of display_number.
  if (!ParseAddressEntry(account, &e) || e.master_num != TriageCfg_MasterNum() ||
      (register_type != 2 && !display_number(e.master_num, e.device_num, &display))) {
    SS_LOG_ERROR("parse address box info error");
    return 0;
  }
  try {
    if (register_type == 0) return TakeAddressCaller(e);
    if (register_type == 2) return TakeAddressAudio(e);
    return TakeAddressScreen(register_type, e);
  } catch (const std::bad_alloc&) {
    SS_LOG_ERROR("memory is not enough!");
    return 0;
  }
}

// A handset already known gets just its new IP, so an address entry does not disturb a login, its
// window or its doctor. One whose group the library does not know is still added, with a warning.
int CDeviceManage::TakeAddressCaller(const AddressEntry& e) {
  auto c = std::make_unique<CTriageCaller>();
  c->SetSN(e.sn);
  c->SetIP(e.ip);
  display_number(e.master_num, e.device_num, &c->display_num);
  if (!lookup_group_device(0, c->display_num, &c->group, &c->window))
    SS_LOG_WARN("caller %s: group of display number %d not known", c->sn, c->display_num);
  std::lock_guard lock(m_lock);
  if (CTriageCaller* known = FindCallerLocked(c->sn))
    std::memcpy(known->ip, c->ip, sizeof known->ip);
  else
    m_callers.push_back(std::move(c));
  return 1;
}

// A known box takes group and IP from the entry but keeps its on-line state; nothing is written to
// the database here.
int CDeviceManage::TakeAddressAudio(const AddressEntry& e) {
  auto a = std::make_unique<CTriageAudio>();
  a->SetSN(e.sn);
  a->SetIP(e.ip);
  a->group = e.device_num;
  std::lock_guard lock(m_lock);
  if (CTriageAudio* known = FindAudioLocked(a->sn)) {
    known->group = a->group;
    std::memcpy(known->ip, a->ip, sizeof known->ip);
  } else {
    m_audios.push_back(std::move(a));
  }
  return 1;
}

int CDeviceManage::TakeAddressScreen(int register_type, const AddressEntry& e) {
  auto s = std::make_unique<CTriageScreen>();
  s->register_type = register_type;
  s->SetSN(e.sn);
  s->SetIP(e.ip);
  display_number(e.master_num, e.device_num, &s->display_num);
  if (!lookup_group_device(register_type, s->display_num, &s->group, &s->window))
    SS_LOG_WARN("screen %s: group of display number %d not known", s->sn, s->display_num);
  std::lock_guard lock(m_lock);
  // This note of where the address server puts the screen lets OnReceive_ScreenReg accept a move
  // of a screen still marked on line; a known entry itself keeps its address until that check-in.
  // The note is written before s is moved into the registry, which leaves s null.
  m_listedScreens[s->sn] = s->ip;
  if (!FindScreenLocked(s->sn, -1)) m_screens.push_back(std::move(s));
  return 1;
}

// ---- voice-box registration -----------------------------------------------------

int CDeviceManage::OnReceive_AudioReg(const char* account, const char* from_ip) {
  SS_LOG_INFO("OnReceive_AudioReg: %s", account ? account : "");
  AudioRegAccount acc;
  if (!ParseAudioRegAccount(account, &acc) || acc.master_num != TriageCfg_MasterNum()) {
    SS_LOG_ERROR("parse account error");
    return 0;
  }
  if (!sent_from_own_ip("Audio_reg", acc.sn, acc.ip, from_ip)) return 0;
  try {
    CTriageAudio box;
    box.SetSN(acc.sn);
    box.group = acc.group;
    box.SetIP(acc.ip);
    {
      std::lock_guard lock(m_lock);
      // Another box that holds the group or the IP and is on line keeps it;
      // the newcomer is refused before anything changes.
      for (const auto& a : m_audios) {
        if (!same(a->sn, box.sn) && a->online && (a->group == box.group || same(a->ip, box.ip))) {
          SS_LOG_WARN("Audio_reg of %s refused: %s (group %d, IP %s) is on line", box.sn, a->sn,
                      a->group, a->ip);
          return 0;
        }
      }
      const int64_t now = rx::now_time_t();
      bool found = false;
      // The pass above let through just rivals that are off line, so those met here can be dropped
      // with their rows. If box A of group 2 is off line and B registers for group 2, A's row and
      // entry go and B holds the group. The iterator is advanced by hand because erase already
      // returns the next position.
      for (auto it = m_audios.begin(); it != m_audios.end();) {
        CTriageAudio* a = it->get();
        if (same(a->sn, box.sn)) {
          // A repeated registration with the same group and IP costs no database write; it just
          // refreshes the time heard.
          if (a->group != box.group || !same(a->ip, box.ip)) {
            a->group = box.group;
            std::memcpy(a->ip, box.ip, sizeof a->ip);
            a->SaveToDatabase(m_db);
          }
          set_heard(*a, 1, now);
          found = true;
          ++it;
        } else if (a->group == box.group || same(a->ip, box.ip)) {
          // An offline box that held the group or the IP gives way.
          SS_LOG_INFO("voice box %s (group %d, IP %s) replaced by %s", a->sn, a->group, a->ip,
                      box.sn);
          delete_audio_row(m_db, a->sn);
          it = m_audios.erase(it);
        } else {
          ++it;
        }
      }
      if (!found) {
        auto a = std::make_unique<CTriageAudio>(box);
        set_heard(*a, 1, now);
        a->SaveToDatabase(m_db);
        m_audios.push_back(std::move(a));
      }
    }
    notify_page(WindowRole::VoiceSettings, WM_RX_AUDIOS_CHANGED);
    // The reply goes out once the entry is in the registry, so a box that receives it is already
    // known to the fan-out.
    zv_action_Send_Audio_reg_OK(box.ip);
    return 1;
  } catch (const std::bad_alloc&) {
    SS_LOG_ERROR("memory is not enough!");
    return 0;
  }
}

// ---- screen check-in --------------------------------------------------------------

int CDeviceManage::OnReceive_ScreenReg(const char* extra_window, const char* first_register,
                                       int register_type, int group, const char* account,
                                       const char* from_ip) {
  // Screens are of kind 1 or 3; any other value would name a new device
  // kind in the library's settings.
  if (register_type != 1 && register_type != 3) {
    SS_LOG_WARN("Lcd_CheckIn refused: register type %d is no screen", register_type);
    return 0;
  }
  ScreenCheckInAccount acc;
  if (!ParseScreenCheckInAccount(account, &acc) || acc.master_num != TriageCfg_MasterNum()) {
    SS_LOG_ERROR("Lcd_CheckIn account not taken: %s", account ? account : "");
    return 0;
  }
  if (!sent_from_own_ip("Lcd_CheckIn", acc.sn, acc.ip, from_ip)) return 0;
  try {
    // The check-in is first built as a whole entry with the lock free, then either copied field by
    // field into the known entry or moved in as a new one.
    auto s = std::make_unique<CTriageScreen>();
    s->SetSN(acc.sn);
    s->SetIP(acc.ip);
    s->template_num = acc.template_num;
    s->field_mask = acc.field_mask;
    s->window = acc.window;
    s->register_type = register_type;
    s->group = group;
    int display = 0;
    if (zv_gpDev_getDisplayNum_fromGroupNumDevNum(register_type, group, s->window, &display) == 0)
      s->display_num = display;
    set_heard(*s, 1, rx::now_time_t());
    s->act_state = GetParamIni().custom_mode == 1 ? 3 : 1;
    s->SetExtraWindow(extra_window ? extra_window : "");

    bool existed = false, was_offline = false;
    CTriageScreen now_known;
    ScreenRefresher refresher;
    {
      std::lock_guard lock(m_lock);
      if (CTriageScreen* known = FindScreenLocked(s->sn, -1)) {
        if (known->online && !same(known->ip, s->ip)) {
          // A screen on line keeps its address against a newcomer with its
          // SN, unless the address server put it there or it fell silent.
          auto listed = m_listedScreens.find(std::string_view(s->sn));
          const bool listed_there = listed != m_listedScreens.end() && listed->second == s->ip;
          // The monitor runs at intervals, so an entry may be past the silence limit and still be
          // marked on line; this test does not wait for the next check.
          const bool silent = rx::steady_ms() - known->heard_ms > kScreenSilenceMs;
          if (!listed_there && !silent) {
            SS_LOG_WARN("Lcd_CheckIn of %s from %s refused: the screen is on line at %s", s->sn,
                        s->ip, known->ip);
            return 0;
          }
        }
        existed = true;
        // Read before the entry is set on line below, because the redraw at the end depends on the
        // earlier state.
        was_offline = known->online == 0;
        known->register_type = s->register_type;
        known->group = s->group;
        known->window = s->window;
        std::memcpy(known->ip, s->ip, sizeof known->ip);
        known->template_num = s->template_num;
        known->field_mask = s->field_mask;
        known->act_state = s->act_state;
        std::memcpy(known->extra_window, s->extra_window, sizeof known->extra_window);
        // Zero means no number was found for the group and window; the earlier one then stays.
        if (s->display_num) known->display_num = s->display_num;
        known->online = 1;
        known->last_change = s->last_change;
        known->heard_ms = s->heard_ms;
        now_known = *known;
      } else {
        // The rest of the method works with this copy, which stays valid once the lock is free. It
        // has to be taken before s is moved away.
        now_known = *s;
        m_screens.push_back(std::move(s));
      }
      SaveScreenToDatabase(now_known);
      // The function is copied here and called after the lock is released: the redraw looks the
      // screen up through FindScreen, which takes the same lock.
      refresher = m_refresher;
    }
    zv_action_Send_Lcd_CheckInOk(now_known.ip);
    notify_page(WindowRole::ScreenSettings, WM_RX_SCREENS_CHANGED);

    // A template 51 screen that sends first_register as "0", or as text without a leading number,
    // is taken but not redrawn. With "1", or with null or empty text, it goes on to the test
    // below.
    if (!empty(first_register) && now_known.template_num == 51 &&
        leading_number(first_register) == 0) {
      SS_LOG_INFO("%s not first reg", now_known.ip);
      return 1;
    }
    // The redraw is for a known screen coming back; a new screen and one that was already on line
    // get none.
    if (existed && was_offline && refresher)
      refresher(now_known.extra_window, now_known.sn, now_known.window);
    return 1;
  } catch (const std::bad_alloc&) {
    SS_LOG_ERROR("memory is not enough!");
    return 0;
  }
}

// Here account is compared with the IP, and every screen at that IP changes. Setting a screen off
// line restarts its silence time too, as both cases go through set_heard.
int CDeviceManage::SetScreenOnline(const char* account, int online, std::time_t when) {
  if (empty(account)) return 0;
  std::lock_guard lock(m_lock);
  int found = 0;
  for (const auto& s : m_screens) {
    if (!same(s->ip, account)) continue;
    set_heard(*s, online ? 1 : 0, when);
    found = 1;
  }
  return found;
}

bool CDeviceManage::IsKnownCaller(const char* ip) const {
  if (empty(ip)) return false;
  std::lock_guard lock(m_lock);
  for (const auto& c : m_callers)
    if (same(c->ip, ip)) return true;
  return false;
}

bool CDeviceManage::IsKnownDevice(const char* ip) const {
  if (empty(ip)) return false;
  // Asked before the lock below is taken, as IsKnownCaller takes m_lock itself and one thread
  // cannot lock the mutex twice. Saved handsets of an earlier run count as known devices too,
  // though not as known callers.
  if (IsKnownCaller(ip)) return true;
  std::lock_guard lock(m_lock);
  for (const auto& s : m_screens)
    if (same(s->ip, ip)) return true;
  for (const auto& a : m_audios)
    if (same(a->ip, ip)) return true;
  for (const auto& c : m_savedCallers)
    if (same(c->ip, ip)) return true;
  return false;
}

int CDeviceManage::SaveScreenToDatabase(const CTriageScreen& screen) const {
  if (!m_db || empty(screen.sn) || empty(screen.ip)) return 0;
  const ss_db_param key[] = {ss_db_text(screen.sn)};
  // The parameters follow the order of the question marks, so the serial number comes last in the
  // update and first in the insert.
  const ss_db_param update[] = {ss_db_int(screen.register_type), ss_db_int(screen.group),
                                ss_db_int(screen.window),        ss_db_text(screen.ip),
                                ss_db_int(screen.act_state),     ss_db_text(screen.sn)};
  const ss_db_param insert[] = {ss_db_text(screen.sn),   ss_db_int(screen.register_type),
                                ss_db_int(screen.group), ss_db_int(screen.window),
                                ss_db_text(screen.ip),   ss_db_int(screen.act_state)};
  // The look-up and the write as one step of the database.
  m_db->lock(m_db);
  SS_DB_RESULT* out = nullptr;
  int rows = m_db->query_params(m_db, "select SerialNum from zvqy_screen where SerialNum = ?", key,
                                1, &out);
  ss_db_result_free(out);
  // With a row count other than 0 or 1, as after a failed look-up, nothing is written, rc stays -1
  // and the result is 0. No path returns before the unlock.
  int rc = -1;
  if (rows == 1)
    rc = m_db->execute_params(m_db,
                              "update zvqy_screen set DevType = ?, GroupNum = ?, DeviceNum = ?, "
                              "IP = ?, ActState = ? where SerialNum = ?",
                              update, 6);
  else if (rows == 0)
    rc = m_db->execute_params(m_db,
                              "insert into zvqy_screen (SerialNum,DevType,GroupNum,DeviceNum,IP,"
                              "ActState) values (?,?,?,?,?,?)",
                              insert, 6);
  m_db->unlock(m_db);
  return rc >= 0 ? 1 : 0;
}

// ---- doctor login at the caller handsets -------------------------------------------

int CDeviceManage::CheckLogin(const CallerLoginRequest& req, CDataManage* data,
                              std::string* doctor_code, std::string* doctor_name) const {
  // The order of the tests decides which code the handset gets: master number and host window come
  // first, the user name before the password, and a doctor already at the host window last. The
  // two output texts are set on kLoginOk alone.
  const int master = TriageCfg_MasterNum();
  if (master == 0) return kLoginNoMaster;
  if (req.master_num != master) return kLoginForeignMaster;
  const int master_window = CSysCfg::GetMasterWindow();
  if (req.window == master_window) return kLoginHostWindow;
  if (!data) return kLoginUnknownUser;
  // The record's fields change under the manager's lock (reloads, logins).
  auto lock = data->Lock();
  DoctorPtr d = data->FindDoctorByUserName(req.login_code);
  if (!d) return kLoginUnknownUser;
  if (std::strcmp(d->password, req.password) != 0) return kLoginWrongPassword;
  if (d->login_window == master_window) return kLoginDoctorAtHost;
  *doctor_code = d->code;
  *doctor_name = d->name;
  return kLoginOk;
}

// A return_code left at 0 means that the handset gets no answer, which OnPD_Login relies on. That
// is the case for a negative window and when memory runs out; a refusal sets the code from
// CheckLogin.
int CDeviceManage::OnReceive_Login(CallerLoginRequest* req) {
  if (!req) return 0;
  req->doctor_id[0] = '\0';
  req->doctor_name[0] = '\0';
  req->return_code = 0;
  if (req->window < 0) {
    SS_LOG_WARN("PD_Login of %s from %s not answered: window %d is no window", req->sn, req->ip,
                req->window);
    return 0;
  }
  CDataManage* data = GetDataManage();
  std::string code, name;
  std::vector<std::string> cancel_ips;
  try {
    // Held from the check until the doctors' windows are set, so that two logins, or a login and a
    // logout, cannot mix their handset and doctor changes. It is taken before m_lock here and in
    // OnReceive_LoginCancel; the reverse order could deadlock.
    std::lock_guard login(m_loginLock);
    int rc = CheckLogin(*req, data, &code, &name);
    if (rc != kLoginOk) {
      SS_LOG_INFO("PD_Login of %s (SN %s, window %d) refused: %d", req->login_code, req->sn,
                  req->window, rc);
      req->return_code = rc;
      return 0;
    }
    auto c = std::make_unique<CTriageCaller>();
    c->group = req->group;
    c->window = req->window;
    c->SetSN(req->sn);
    c->SetIP(req->ip);
    c->SetDoctorCode(code);
    c->login = 1;
    c->caller_type = req->caller_type;
    int display = 0;
    if (zv_gpDev_getDisplayNum_fromGroupNumDevNum(0, c->group, c->window, &display) == 0)
      c->display_num = display;

    // Doctors whose handset is logged out here.
    std::vector<std::string> freed;
    {
      std::lock_guard lock(m_lock);
      c->SaveToDatabase(m_db);
      bool known = false;
      // Say doctor A is at handset 1, window 3. If doctor B logs in at handset 2 for the same
      // group and window, handset 1 is removed and told to log out, and A is freed. If instead A
      // logs in at handset 2 for window 5, handset 1 goes the same way, but A is not freed, as the
      // window is set to 5 below.
      for (auto it = m_callers.begin(); it != m_callers.end();) {
        CTriageCaller* x = it->get();
        if (!known && same(x->sn, c->sn)) {
          // The same handset logs in again, perhaps with another doctor.
          known = true;
          x->group = c->group;
          x->window = c->window;
          std::memcpy(x->ip, c->ip, sizeof x->ip);
          x->caller_type = c->caller_type;
          if (!same(x->doctor_code, c->doctor_code)) {
            // Another doctor takes over this handset, so the earlier one has to lose the window;
            // an entry already logged out has nobody to free.
            if (x->login && x->doctor_code[0]) freed.emplace_back(x->doctor_code);
            std::memcpy(x->doctor_code, c->doctor_code, sizeof x->doctor_code);
          }
          if (c->display_num) x->display_num = c->display_num;
          x->login = 1;
          ++it;
        } else if ((x->group == c->group && x->window == c->window) ||
                   (x->doctor_code[0] && same(x->doctor_code, c->doctor_code))) {
          // The window is taken over, or the doctor moves here.
          SS_LOG_INFO("caller %s (group %d, window %d, doctor %s) logged out by the login at %s",
                      x->sn, x->group, x->window, x->doctor_code, c->sn);
          if (x->login && x->doctor_code[0] && !same(x->doctor_code, c->doctor_code))
            freed.emplace_back(x->doctor_code);
          // The handset logging in now is not told to log out.
          if (x->ip[0] && !same(x->ip, c->ip)) cancel_ips.emplace_back(x->ip);
          x->login = 0;
          // The entry is stored with its login mark cleared before it is erased, so that a later
          // start does not ask this handset to log in again.
          x->SaveToDatabase(m_db);
          it = m_callers.erase(it);
        } else {
          ++it;
        }
      }
      if (!known) m_callers.push_back(std::move(c));
    }
    // data cannot be null here, because CheckLogin refuses every login without it. The windows are
    // set with m_lock free but still under the login lock; -1 takes a doctor's window away.
    for (const std::string& f : freed) data->SetDoctorLoginWindow(f.c_str(), -1);
    if (!data->SetDoctorLoginWindow(code.c_str(), req->window))
      SS_LOG_WARN("doctor %s is gone: its login at window %d is not kept", code.c_str(),
                  req->window);
  } catch (const std::bad_alloc&) {
    SS_LOG_ERROR("memory is not enough!");
    return 0;
  }
  for (const std::string& ip : cancel_ips) zv_action_Send_LoginCancel(ip.c_str());
  data->NotifyDoctors();
  SS_LOG_INFO("doctor %s logged in at caller %s (%s), group %d, window %d", code.c_str(), req->sn,
              req->ip, req->group, req->window);
  rx::gbk_copy(req->doctor_id, sizeof req->doctor_id, code);
  rx::gbk_copy(req->doctor_name, sizeof req->doctor_name, name);
  req->return_code = kLoginOk;
  return 1;
}

// Gives 0 for a refused message, -1 for an unknown handset or a type outside 1 to 3, otherwise the
// caller type. A message whose doctor, group or window does not fit the entry changes nothing, yet
// the type is still returned.
int CDeviceManage::OnReceive_LoginCancel(int master_num, int group, int window, const char* sn,
                                         const char* doctor_code, const char* from_ip) {
  if (!sn || !doctor_code) return 0;
  if (master_num != TriageCfg_MasterNum()) {
    SS_LOG_WARN("LoginCancel of %s refused: master number %d is not ours", sn, master_num);
    return 0;
  }
  CDataManage* data = GetDataManage();
  int type = 0;
  bool logged_out = false;
  {
    std::lock_guard login(m_loginLock);
    std::string freed;
    {
      std::lock_guard lock(m_lock);
      CTriageCaller* c = FindCallerLocked(sn);
      if (!c) {
        SS_LOG_INFO("LoginCancel of %s: no such caller", sn);
        return -1;
      }
      if (from_ip && !same(c->ip, from_ip)) {
        SS_LOG_WARN("LoginCancel of %s refused: sent from %s, the caller is at %s", sn, from_ip,
                    c->ip);
        return 0;
      }
      if (same(c->doctor_code, doctor_code) && c->group == group && c->window == window) {
        // A second logout finds login 0 and frees nobody, so a doctor who has since logged in
        // elsewhere keeps the new window.
        if (c->login && c->doctor_code[0]) freed = c->doctor_code;
        c->login = 0;
        c->SaveToDatabase(m_db);
        logged_out = true;
      }
      type = c->caller_type;
    }
    if (logged_out && data && !freed.empty()) data->SetDoctorLoginWindow(freed.c_str(), -1);
  }
  if (logged_out) {
    SS_LOG_INFO("doctor %s logged out at caller %s, group %d, window %d", doctor_code, sn, group,
                window);
    if (data) data->NotifyDoctors();
  }
  return type >= 1 && type <= 3 ? type : -1;
}

namespace {

// A message without GroupNum gives -1. Login and logout both use this, so a handset that leaves
// the field out of both still fits its own entry.
int optional_group(const zv_netio_msg* msg) {
  int group = -1;
  return TriageMsgInt(msg, "GroupNum", &group) ? group : -1;
}

}  // namespace

int CDeviceManage::OnPD_Login(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  CallerLoginRequest req;
  const char* bad = TriageMsgFirstMissing(
      msg, {TriageMsgTextField("LoginCode", req.login_code),
            TriageMsgTextField("PassWord", req.password),
            TriageMsgNumberField("CallerType", &req.caller_type), TriageMsgTextField("Ip", req.ip),
            TriageMsgNumberField("MstNum", &req.master_num),
            TriageMsgNumberField("DeviceNum", &req.window),
            TriageMsgTextField("SN", req.sn, /*non_empty=*/true)});
  if (bad) {
    SS_LOG_WARN("PD_Login from %s not answered: %s missing or too long", peer->ip, bad);
    return 0;
  }
  req.group = optional_group(msg);
  // The handset is bound to its Ip: only the handset at that address may
  // claim it, or patient pages and logouts would go to someone else.
  if (!same(req.ip, peer->ip)) {
    SS_LOG_WARN("PD_Login of %s refused: it came from %s, not from its Ip %s", req.sn, peer->ip,
                req.ip);
    return 0;
  }
  SS_LOG_INFO("PD_Login from %s: user %s, SN %s, caller type %d, group %d, window %d", req.ip,
              req.login_code, req.sn, req.caller_type, req.group, req.window);
  int ok = OnReceive_Login(&req);
  // Refusals are answered too, with their code and empty doctor texts; the follow-up runs after
  // the reply to a successful login.
  if (req.return_code == 0) return 0;
  zv_action_Send_PD_LoginOK(req.ip, req.return_code, req.doctor_id, req.doctor_name);
  if (!ok) return 0;
  LoginFollowUp follow_up;
  std::optional<CTriageCaller> caller;
  {
    std::lock_guard lock(m_lock);
    // Both are copied under the lock and used without it, so the follow-up may call back into the
    // manager. The look-up can come up empty if another login has removed the entry meanwhile.
    follow_up = m_loginFollowUp;
    caller = copy_of(FindCallerLocked(req.sn));
  }
  if (follow_up && caller) follow_up(*caller);
  return 1;
}

int CDeviceManage::OnLoginCancel(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  int master = 0, window = 0;
  char sn[kDeviceTextSize], code[kDeviceTextSize];
  const char* bad = TriageMsgFirstMissing(
      msg, {TriageMsgNumberField("MstNum", &master), TriageMsgNumberField("DeviceNum", &window),
            TriageMsgTextField("SN", sn)});
  // The doctor's key has two names.
  if (!bad && !TriageMsgText(msg, "DoctorId", code, sizeof code) &&
      !TriageMsgText(msg, "DoctorCode", code, sizeof code))
    bad = "DoctorId";
  if (bad) {
    SS_LOG_WARN("LoginCancel from %s not taken: %s missing or too long", peer->ip, bad);
    return 0;
  }
  return OnReceive_LoginCancel(master, optional_group(msg), window, sn, code, peer->ip);
}

// ---- seams ------------------------------------------------------------------------

void CDeviceManage::SetLoginFollowUp(LoginFollowUp follow_up) {
  std::lock_guard lock(m_lock);
  m_loginFollowUp = std::move(follow_up);
}

void CDeviceManage::SetScreenRefresher(ScreenRefresher refresher) {
  std::lock_guard lock(m_lock);
  // A check-in that has already copied the old function may still call it after this, so what that
  // function refers to must live on until such calls have ended.
  m_refresher = std::move(refresher);
}

void CDeviceManage::SetSerialPort(std::shared_ptr<ISerialPort> port) {
  std::shared_ptr<ISerialPort> old;
  {
    std::lock_guard lock(m_lock);
    old = std::exchange(m_serialPort, std::move(port));
  }
  // Setting the same port again must not close it, hence the comparison. GetSerialPort takes
  // m_lock, so this runs after the block above.
  if (old && old != GetSerialPort()) old->Close();
}

std::shared_ptr<ISerialPort> CDeviceManage::GetSerialPort() const {
  std::lock_guard lock(m_lock);
  return m_serialPort;
}

// ---- the local queue tables ----------------------------------------------------------

int ClearLocalDatabase() {
  ILocalDb* db = GetLocalDb();
  // The chain stops at the first delete that fails, and that failure, like a missing database, is
  // logged and returned as 0.
  bool ok = db && db->Transaction([db] {
    return db->Execute("Delete from zvqy_patient", nullptr, 0) >= 0 &&
           db->Execute("Delete from zvqy_doctor", nullptr, 0) >= 0 &&
           db->Execute("Delete from zvqy_dispensary", nullptr, 0) >= 0;
  });
  if (!ok) SS_LOG_ERROR("local queue tables not emptied");
  return ok ? 1 : 0;
}
