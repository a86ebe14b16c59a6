/*
 * Runs the triage queue on the local database and, when the settings or a request ask for it,
 * restarts it with an HIS source from a background thread. Connect builds an option from a copy of
 * the settings; the queue's events come back through zv_fn_event, as connection states for the
 * views or as import events for a handler. The managers' statements pass through qy_query and
 * qy_exec under one lock. Settings, state, views, thread and connecting each have a mutex;
 * m_connectMutex may be held while the settings or state mutex is taken, never the reverse.
 */
#include "HisManage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "LocalDb.h"
#include "SysCfg.h"
#include "ZV_HisLoaders.h"
#include "ZV_HisOption.h"
#include "ZV_TriageDB.h"
#include "ZV_TriageQueue.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "ss_log.h"
#include "ss_winapi.h"
#include "zvqy_dispensary.h"

namespace {

constexpr char kSection[] = "DBServer";
// Longest text SetSettings and SetHisIP keep, by way of cut().
constexpr size_t kTextMax = 31;

std::atomic<CHisManage*> g_instance{nullptr};

// One lock for every query of the core.
std::recursive_timed_mutex g_query_lock;

// Where events 7 and 9 go when not to the program's managers. Held while
// a call runs, so that replacing it waits for the call.
std::mutex g_event_mutex;
// Goes before the default handler below; while it is empty the default gets the events.
std::function<int(int)> g_event_handler;
std::atomic<int (*)(int)> g_default_event_handler{nullptr};

std::string cut(const std::string& s) { return std::string(rx::gbk_cut(s, kTextMax)); }

std::string lower(std::string s) {
  // The cast matters: a GBK byte above 127 can be a negative char, which std::tolower does not
  // accept.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Dispensary mode by [SystemConfig] UseMode.
int dispensary_mode(int use_mode) {
  switch (use_mode) {
    case 1:
      return ZV_HIS_INFUSION;
    case 2:
      return ZV_HIS_BLOOD_COLLECTION;
    // Every other UseMode, 0 included, counts as a dispensary.
    default:
      return ZV_HIS_DISPENSARY;
  }
}

// The server text the option takes for a database type: Oracle's service
// name, MySQL's address with its port, else the address.
std::string server_for(const CHisManage::Settings& s) {
  if (s.DBType == ZV_HIS_DB_ORACLE) return s.HisServer;
  // With HisIP "db1", port 3306 gives "db1:3306"; port 0 falls through to plain "db1".
  if (s.DBType == ZV_HIS_DB_MYSQL && s.Port > 0) return s.HisIP + ":" + std::to_string(s.Port);
  return s.HisIP;
}

// Waits at most wait_ms for the query lock. The lock is recursive, so a thread that holds it
// through LockQuery can still run statements. On a timeout the statement is logged with its
// secrets masked and is not run; the masked text is the caller's to free.
bool lock_query(int wait_ms, const char* sql) {
  if (g_query_lock.try_lock_for(std::chrono::milliseconds(wait_ms))) return true;
  char* masked = ss_db_mask_secrets(sql ? sql : "");
  SS_LOG_WARN("Local database busy: waited %d ms for the query lock, not run [%s]", wait_ms,
              masked ? masked : "");
  std::free(masked);
  return false;
}

void queue_event(int event) {
  // Held through the call, and not recursive: a handler must not call SetQueueEventHandler or
  // raise a queue event on its own thread.
  std::lock_guard<std::mutex> lock(g_event_mutex);
  if (g_event_handler)
    g_event_handler(event);
  else if (int (*handler)(int) = g_default_event_handler.load())
    handler(event);
}

// The core's ILocalDb over qy_query, so every statement of the managers
// takes the one query lock and reaches whichever queue is current.
class CHisLocalDb final : public ILocalDb {
 public:
  int Query(const char* sql, const ss_db_param* params, int count, SS_DB_RESULT** out) override {
    int n = CHisManage::qy_query(sql, out, params, count);
    // A timeout reaches the ILocalDb user as -1; other results pass unchanged.
    return n == CHisManage::kQueryTimeout ? -1 : n;
  }
  int Execute(const char* sql, const ss_db_param* params, int count) override {
    int n = CHisManage::qy_exec(sql, params, count);
    return n == CHisManage::kQueryTimeout ? -1 : n;
  }
  bool Transaction(const std::function<bool()>& body) override {
    // The lock is held over the whole body, so no other thread's statement through this class gets
    // in between. Statements of the body on this thread take the same lock again.
    if (!CHisManage::LockQuery()) return false;
    int rc = zv_triage_with_db(
        [](ZV_TriageDB* db, void* arg) {
          return RunTransaction(db, *static_cast<const std::function<bool()>*>(arg)) ? 1 : 0;
        },
        const_cast<std::function<bool()>*>(&body));
    // The const_cast only carries body through the void pointer; the lambda turns it back to const
    // before use.
    CHisManage::UnlockQuery();
    // True needs a 1, which the lambda returns when RunTransaction succeeded; any other result
    // counts as failed.
    return rc == 1;
  }
};

CHisLocalDb g_local_db;

}  // namespace

CHisManage::CHisManage() {
  LoadConfig();
  // The dispensary and HIS imports feed the queue unless someone (a tool, a
  // test) installed loaders of its own first.
  const ZV_TriageLoaders installed = zv_triage_get_loaders();
  if (!installed.load_dispensary_base) zvqy_dispensary_register_loaders();
  if (!installed.load_department) zv_his_register_loaders();
  // Loaders and callback are set before the queue starts, so that it finds them in place from its
  // first moment.
  zv_triage_set_default_event_callback(&CHisManage::zv_fn_event);
  // A null option starts the queue without an HIS source. A failure does not stop the
  // construction: the reason is kept for GetLocalDbError.
  if (zv_triage_start(nullptr) != 0) {
    SS_LOG_ERROR("Can not open the local queue database");
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_localDbError = ZV_TriageDB_open_error();
    if (m_localDbError.empty()) m_localDbError = "Can not open the local queue database";
  }
  // Set only now: a connection event raised during the start above finds no instance and is
  // dropped, while events 7 and 9 still reach their handler.
  g_instance = this;
  SetLocalDb(&g_local_db);
}

CHisManage::~CHisManage() {
  // Another ILocalDb may have been installed since; that one is left alone.
  if (GetLocalDb() == &g_local_db) SetLocalDb(nullptr);
  // The thread must end before the queue and the option go, as a pass may be using both.
  StopThread();
  {
    std::lock_guard<std::mutex> lock(m_connectMutex);
    ZV_TriageQueue_destroy();
    ZV_HisOption_destroy();
  }
  zv_triage_set_default_event_callback(nullptr);
  CHisManage* self = this;
  // Cleared only if it still points here, so that a manager created later stays reachable.
  g_instance.compare_exchange_strong(self, nullptr);
}

CHisManage* CHisManage::Instance() { return g_instance.load(); }

// ---------------------------------------------------------------- settings

CHisManage::Settings CHisManage::GetSettings() const {
  // Callers get a copy and work on one consistent set of values, whatever is changed meanwhile.
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  return m_settings;
}

void CHisManage::SetSettings(const Settings& s) {
  Settings c = s;
  // Cutting is done on a copy before the lock is taken; only the assignment needs it.
  for (std::string* t : {&c.HisIP, &c.HisServer, &c.DBName, &c.UserName, &c.Password}) *t = cut(*t);
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  m_settings = c;
}

// Changes the value in memory only, until SaveConfig writes it. Null counts as empty.
void CHisManage::SetHisIP(const char* ip) {
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  m_settings.HisIP = cut(ip ? ip : "");
}

int CHisManage::LoadConfig() {
  Settings s;
  s.DBConnect = CSysCfg::GetDBConnect();
  s.DBType = CSysCfg::GetDBType();
  s.DBVersion = CSysCfg::GetDBVersion();
  s.Port = CSysCfg::GetDBPort();
  s.UpdateInterval = CSysCfg::GetUpdateInterval();
  s.ConnectTimeout = CSysCfg::GetHisConnectTimeout();
  s.QueryTimeout = CSysCfg::GetHisQueryTimeout();
  s.HisIP = CSysCfg::GetText(kSection, "HisIP", "");
  s.HisServer = CSysCfg::GetText(kSection, "HisServer", "");
  s.DBName = CSysCfg::GetText(kSection, "DBName", "");
  s.UserName = CSysCfg::GetText(kSection, "UserName", "");
  s.Password = CSysCfg::GetText(kSection, "Password", "");
  // Goes through SetSettings so that stored texts are cut like typed ones.
  SetSettings(s);
  return 0;
}

int CHisManage::SaveConfig() {
  const Settings s = GetSettings();
  int rc = 0;
  // Results are gathered with |=, so one failing setter does not keep the others from running;
  // SaveAll is reached only if all of them returned 0.
  rc |= CSysCfg::SetDBConnect(s.DBConnect);
  rc |= CSysCfg::SetDBType(s.DBType);
  rc |= CSysCfg::SetDBVersion(s.DBVersion);
  rc |= CSysCfg::SetDBPort(s.Port);
  rc |= CSysCfg::SetUpdateInterval(s.UpdateInterval);
  rc |= CSysCfg::SetHisConnectTimeout(s.ConnectTimeout);
  rc |= CSysCfg::SetHisQueryTimeout(s.QueryTimeout);
  rc |= CSysCfg::SetText(kSection, "HisIP", s.HisIP.c_str());
  rc |= CSysCfg::SetText(kSection, "HisServer", s.HisServer.c_str());
  rc |= CSysCfg::SetText(kSection, "DBName", s.DBName.c_str());
  rc |= CSysCfg::SetText(kSection, "UserName", s.UserName.c_str());
  rc |= CSysCfg::SetText(kSection, "Password", s.Password.c_str());
  if (rc != 0) return -1;
  return CSysCfg::SaveAll() == 0 ? 0 : -1;
}

// ------------------------------------------------------------------ state

int CHisManage::GetState() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_state;
}

std::string CHisManage::GetLocalDbError() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_localDbError;
}

std::string CHisManage::GetStatusText() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_status;
}

bool CHisManage::IsIdle() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_idle;
}

// True from a successful start with an HIS option until OnCloseConnect. It does not mean
// connected: that is kConnected, set by event 6.
bool CHisManage::HasHisSource() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_hasSource;
}

int CHisManage::AttemptCount() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_attempts;
}

void CHisManage::RegisterView(CView* view) {
  if (!view) return;
  std::lock_guard<std::mutex> lock(m_viewsMutex);
  // A view is listed once however often it registers, so it gets one message per change.
  if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
}

void CHisManage::UnregisterView(CView* view) {
  std::lock_guard<std::mutex> lock(m_viewsMutex);
  m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

// Stores state and text and tells whether the state differs. A new text under the same state is
// kept but returns false, so views are not told of it.
bool CHisManage::ChangeState(int state, const std::string& text) {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  const bool changed = m_state != state;
  m_state = state;
  m_status = text;
  return changed;
}

void CHisManage::SetState(int state, const std::string& text, bool post) {
  if (ChangeState(state, text)) Notify(post);
}

void CHisManage::Notify(bool post) {
  std::vector<CView*> views;
  {
    std::lock_guard<std::mutex> lock(m_viewsMutex);
    // The messages go out from a copy: a view that registers or unregisters while answering needs
    // m_viewsMutex, which is not recursive.
    views = m_views;
  }
  for (CView* v : views) {
    // Posting returns at once; sending waits until the view has handled the message.
    if (post)
      v->PostMessage(WM_RX_HIS_STATE, 0, 0);
    else
      v->SendMessage(WM_RX_HIS_STATE, 0, 0);
  }
}

// ------------------------------------------------------------- connecting

int CHisManage::InitThread() {
  std::lock_guard<std::mutex> lock(m_threadMutex);
  // Already started, so a second call changes nothing.
  if (m_thread.joinable()) return 0;
  // Cleared for a start after StopThread; left set, the new thread would return at once.
  m_stop = false;
  try {
    m_thread = std::thread([this] { ThreadMain(); });
  } catch (...) {
    SS_LOG_ERROR("Can not start the HIS reconnect thread");
    return -1;
  }
  return 0;
}

void CHisManage::StopThread() {
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    m_stop = true;
    // Moved out under the lock but joined without it: ThreadMain needs m_threadMutex to see
    // m_stop. The join lasts until a pass under way has finished.
    t = std::move(m_thread);
  }
  m_wake.notify_all();
  if (t.joinable()) t.join();
}

void CHisManage::RequestConnect() {
  {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    // Two flags with two readers: m_connectFlag makes the next pass connect, m_woken ends the wait
    // before it. A request made during a pass leaves m_woken set, so the wait is skipped and
    // another pass follows.
    m_connectFlag = true;
    m_woken = true;
  }
  m_wake.notify_all();
}

void CHisManage::ThreadMain() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_threadMutex);
      if (m_stop) return;
    }
    // Every period from the start of a pass, on the steady clock; real waits
    // are cut into slices so that a moved clock is seen.
    const long long start = rx::steady_ms();
    ReconnectPass();
    std::unique_lock<std::mutex> lock(m_threadMutex);
    while (!m_stop && !m_woken) {
      long long left = kReconnectPeriodMs - (rx::steady_ms() - start);
      if (left <= 0) break;
      // With 1200 ms left the slices are 500, 500 and 200 ms.
      m_wake.wait_for(lock, std::chrono::milliseconds(std::min<long long>(left, 500)));
    }
    m_woken = false;
    if (m_stop) return;
  }
}

int CHisManage::ReconnectPass() {
  bool requested;
  {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    // Taken and cleared in one locked step, so each request is used by one pass and a later one is
    // not lost.
    requested = m_connectFlag;
    m_connectFlag = false;
  }
  const Settings s = GetSettings();
  const bool has = HasHisSource();
  // With DBConnect 1 and no source, each pass tries again until a start succeeds. A request
  // connects even if a source is there, which is how new settings take effect.
  if (requested || (s.DBConnect == 1 && !has)) {
    Connect();
    return 1;
  }
  // Connecting was switched off while a source was in use, so the queue goes back to the local
  // database.
  if (s.DBConnect == 0 && has) OnCloseConnect();
  return 0;
}

// Views are told with no lock of the manager held: a view's answer may
// need one (closing the connection from the window, for one).
void CHisManage::Connect() {
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_idle = false;
    ++m_attempts;
  }
  SetState(kConnecting, "正在连接HIS数据库...", false);
  bool failed_now = false;
  {
    std::lock_guard<std::mutex> guard(m_connectMutex);
    // True only if the state has just become kFailed. A successful start is not announced here:
    // the state stays kConnecting until event 6 or 3 arrives.
    failed_now = ConnectLocked();
  }
  if (failed_now) Notify(false);
}

// Call with m_connectMutex held: it replaces the current option and restarts the queue.
bool CHisManage::ConnectLocked() {
  const Settings s = GetSettings();
  const std::string driver = GetDriver(s.DBType, s.DBVersion);
  const std::string server = server_for(s);
  SS_LOG_INFO("Connect to HIS database: type[%d] version[%d] server[%s] database[%s]", s.DBType,
              s.DBVersion, server.c_str(), s.DBName.c_str());

  // The running queue has its own copy of the option, so the old one can
  // go first.
  ZV_HisOption_destroy();
  ZV_HisOption* opt =
      ZV_HisOption_newDBOption(driver.empty() ? nullptr : driver.c_str(), server.c_str(),
                               s.DBType, s.UserName.c_str(), s.Password.c_str(), s.DBName.c_str());
  ZV_HisOption_set_current(opt);
  bool ok = false;
  std::string why;
  // No option could be made, so the queue is not restarted and goes on as it was.
  if (!opt) {
    why = "HIS数据库连接参数错误";
  } else {
    ZV_HisOption_setInt(opt, ZV_HIS_SET_UPDATE_INTERVAL, s.UpdateInterval);
    ZV_HisOption_setInt(opt, ZV_HIS_SET_DISPENSARY, dispensary_mode(CSysCfg::GetUseMode()));
    ZV_HisOption_setInt(opt, ZV_HIS_SET_SIGN_STATE, CSysCfg::GetNeedSign() ? 4 : 0);
    // Zero or less keeps the timeout the option came with.
    if (s.ConnectTimeout > 0) opt->connect_timeout = s.ConnectTimeout;
    if (s.QueryTimeout > 0) opt->query_timeout = s.QueryTimeout;
    if (zv_triage_start(opt) == 0) {
      zv_triage_set_ready();
      zv_triage_set_event_callback(&CHisManage::zv_fn_event);
      ok = true;
    } else {
      why = "无法连接HIS数据库";
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Set on success only: after a failed first attempt it stays false, and the next pass tries
    // again.
    if (ok) m_hasSource = true;
    m_idle = true;
  }
  if (ok) return false;
  SS_LOG_ERROR("Connect to HIS database failed");
  // ChangeState takes m_stateMutex itself, so the block above has to end first. Connect does the
  // notifying.
  return ChangeState(kFailed, why);
}

void CHisManage::OnCloseConnect() {
  bool changed;
  {
    std::lock_guard<std::mutex> guard(m_connectMutex);
    // Without a source the queue already runs locally and needs no restart; the option and the
    // state are still reset.
    if (HasHisSource()) {
      if (zv_triage_start(nullptr) != 0) SS_LOG_ERROR("Can not open the local queue database");
      std::lock_guard<std::mutex> lock(m_stateMutex);
      m_hasSource = false;
    }
    ZV_HisOption_destroy();
    changed = ChangeState(kDisconnected, "HIS数据库已断开");
  }
  if (changed) Notify(false);
}

// ---------------------------------------------------------- local database

int CHisManage::qy_query(const char* sql, SS_DB_RESULT** out, const ss_db_param* params,
                         int count) {
  // Nulled before the wait, so that a caller also finds no result after a timeout.
  if (out) *out = nullptr;
  if (!lock_query(kQueryWaitMs, sql)) return kQueryTimeout;
  int n = zv_triage_query(sql, params, count, out);
  g_query_lock.unlock();
  return n;
}

int CHisManage::qy_exec(const char* sql, const ss_db_param* params, int count) {
  if (!lock_query(kQueryWaitMs, sql)) return kQueryTimeout;
  int n = zv_triage_exec_params(sql, params, count);
  g_query_lock.unlock();
  return n;
}

// After true, the same thread must call UnlockQuery once; after false it must not.
bool CHisManage::LockQuery(int wait_ms) { return lock_query(wait_ms, "LockQuery"); }

void CHisManage::UnlockQuery() { g_query_lock.unlock(); }

// ------------------------------------------------------------------- ODBC

std::string CHisManage::GetDriver(int type, int version) {
  (void)version;
  // Indexed by database type, best driver first within a row. Entries are lower case because the
  // installed names are lowered before the search.
  static const std::vector<std::vector<const char*>> kWanted = {
      {"odbc driver 18 for sql server", "odbc driver 17 for sql server",
       "sql server native client", "sql server", "freetds"},
      {"adaptive server enterprise", "sybase", "freetds"},
      {"mysql", "mariadb"},
      {"oracle"},
  };
  // An unknown type gives no driver; ConnectLocked then passes null for it.
  if (type < 0 || type >= static_cast<int>(kWanted.size())) return "";
  std::vector<char> buf(16384);
  if (SS_Win_getOdbcDrivers(buf.data(), buf.size()) <= 0) return "";
  // The wanted names form the outer loop, so preference beats the order of installation: with "SQL
  // Server" listed before "ODBC Driver 17 for SQL Server", the latter is returned.
  for (const char* want : kWanted[type]) {
    // The names lie one after another, each ended by a zero; an empty name ends the list.
    for (const char* p = buf.data(); *p; p += std::strlen(p) + 1) {
      // A part of the name is enough, and the name is returned in its installed spelling.
      if (lower(p).find(want) != std::string::npos) return p;
    }
  }
  return "";
}

std::string CHisManage::GetDriver() const {
  const Settings s = GetSettings();
  return GetDriver(s.DBType, s.DBVersion);
}

// ----------------------------------------------------------------- events

int CHisManage::zv_fn_event(int event, int* value) {
  (void)value;
  CHisManage* m = Instance();
  switch (event) {
    case 3:  // connect failed
      // Posted, so that the thread raising the event does not wait for the views.
      if (m) m->SetState(kFailed, "HIS数据库连接失败", true);
      break;
    case 6:  // connect OK
      if (m) m->SetState(kConnected, "HIS数据库已连接", true);
      break;
    case 7:  // dispensary base data
    case 9:  // new dispensary patients
      // Forwarded even when there is no manager instance.
      queue_event(event);
      break;
    default:
      break;
  }
  return 0;
}

void CHisManage::SetDefaultQueueEventHandler(int (*handler)(int event)) {
  // An atomic store, which does not wait for a running call as SetQueueEventHandler does.
  g_default_event_handler.store(handler);
}

void CHisManage::SetQueueEventHandler(std::function<int(int event)> handler) {
  std::lock_guard<std::mutex> lock(g_event_mutex);
  // An empty function hands the events back to the default handler.
  g_event_handler = std::move(handler);
}
