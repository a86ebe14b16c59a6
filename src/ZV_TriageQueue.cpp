#include "ZV_TriageQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/paths.h"
#include "ss_log.h"
#include "ss_utils.h"

struct ZV_TriageQueue_impl {
  std::mutex wait_mutex;  // for the thread's waits only
  std::condition_variable wake;
  bool woken = false;
  int users = 0;                // guarded by g_mutex
  std::atomic<int> cycles{0};
  std::atomic<int> idle_checks{0};
  ZV_HisOption* owned_option = nullptr;  // the copy zv_triage_start made
  // The update thread's end; a thread still in a HIS call when the stop
  // wait runs out is left the queue to free (orphaned).
  std::mutex life_mutex;
  std::condition_variable life_cv;
  bool thread_done = false;
  bool orphaned = false;
};

namespace {

// The current queue and the count of its users.
std::mutex g_mutex;
std::condition_variable g_users_done;
ZV_TriageQueue* g_current = nullptr;

// Serialises replacing and destroying the current queue.
std::mutex g_start_mutex;

std::mutex g_loaders_mutex;
ZV_TriageLoaders g_loaders{};

std::atomic<ZV_TriageEventCallback> g_default_handler{nullptr};

// Base-data spacing and purges outlive a queue.
std::atomic<uint64_t> g_last_base_ms{0};
std::atomic<int> g_base_changed{0};
std::atomic<int64_t> g_last_purge_s{0};

// The queue whose update thread this is, and the queues this thread holds.
thread_local ZV_TriageQueue* t_update_queue = nullptr;
thread_local int t_refs = 0;

constexpr int kNotReadyWaitMs = 500;
constexpr char kBusyTimeout[] = "PRAGMA busy_timeout = 5000;";
constexpr int kSleepSliceMs = 500;

int load_flag(const int* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
void store_flag(int* p, int v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

uint64_t wall_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   rx::clock().wall().time_since_epoch())
                                   .count());
}

ZV_TriageLoaders loaders() {
  std::lock_guard<std::mutex> lock(g_loaders_mutex);
  return g_loaders;
}

int run(ZV_TriageLoader fn, ZV_TriageQueue* q) { return fn ? fn(q) : 0; }

// A hold on the current queue: it is not freed while held.
class Hold {
 public:
  Hold() {
    std::lock_guard<std::mutex> lock(g_mutex);
    q_ = g_current;
    if (q_) {
      ++q_->impl->users;
      ++t_refs;
    }
  }
  ~Hold() {
    if (!q_) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    --q_->impl->users;
    --t_refs;
    g_users_done.notify_all();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ZV_TriageQueue* get() const { return q_; }

 private:
  ZV_TriageQueue* q_ = nullptr;
};

bool is_current_and_ready(ZV_TriageQueue* q) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return q == g_current && load_flag(&q->ready);
}

void wake(ZV_TriageQueue* q) {
  {
    std::lock_guard<std::mutex> lock(q->impl->wait_mutex);
    q->impl->woken = true;
  }
  q->impl->wake.notify_all();
}

// Waits up to `ms` real milliseconds or until woken or stopped.
void nap(ZV_TriageQueue* q, long long ms) {
  std::unique_lock<std::mutex> lock(q->impl->wait_mutex);
  q->impl->wake.wait_for(lock, std::chrono::milliseconds(ms),
                         [q] { return q->impl->woken || !load_flag(&q->running); });
  q->impl->woken = false;
}

int interval_s(const ZV_TriageQueue* q) {
  const ZV_HisOption* o = zv_triage_option(q);
  int n = o ? o->update_interval : ZV_HIS_UPDATE_INTERVAL_MIN;
  return std::clamp(n, ZV_HIS_UPDATE_INTERVAL_MIN, ZV_HIS_UPDATE_INTERVAL_MAX);
}

// The update interval on the steady clock, counted from the disconnect
// (`start`); the interval is read again after each slice.
void wait_interval(ZV_TriageQueue* q, long long start) {
  while (load_flag(&q->running)) {
    long long left = interval_s(q) * 1000LL - (rx::steady_ms() - start);
    if (left <= 0) break;
    ++q->impl->idle_checks;
    nap(q, std::min<long long>(left, kSleepSliceMs));
  }
}

// Raises an event through the queue's handler. Events 3 and 6 come with
// the queue mutex already held by the caller.
void raise(ZV_TriageQueue* q, int event, int* value) {
  // A stopped queue tells nobody: its handler's objects may be gone.
  if (t_update_queue == q && !load_flag(&q->running)) return;
  ss_mutex_lock(&q->mutex);
  ZV_TriageEventCallback h = q->event_callback;
  if (event == ZV_TRIAGE_EVENT_HIS_CONNECT_OK || event == ZV_TRIAGE_EVENT_HIS_CONNECT_FAILED) {
    if (h) h(event, value);
    ss_mutex_unlock(&q->mutex);
    return;
  }
  ss_mutex_unlock(&q->mutex);
  if (h) h(event, value);
}

void raise_count(ZV_TriageQueue* q, int event, int n) {
  int value = n;
  raise(q, event, &value);
}

void raise_base_changed(ZV_TriageQueue* q, int n) {
  g_last_base_ms = wall_ms();
  int expected = 1;
  if (g_base_changed.compare_exchange_strong(expected, 0))
    raise_count(q, ZV_TRIAGE_EVENT_BASEINFO_LOADED, n);
}

int load_his_baseinfo(ZV_TriageQueue* q) {
  const uint64_t since = wall_ms() - g_last_base_ms.load();  // unsigned: a clock set back runs it
  if (since < static_cast<uint64_t>(ZV_TRIAGE_BASEINFO_SPACING_MS) && !load_flag(&q->base_reload))
    return 0;
  SS_LOG_DEBUG("load_his_baseinfo start");
  SS_LOG_DEBUG("HIS_CONNECT start");
  if (!q->db || !q->his) {
    SS_LOG_DEBUG("load_his_baseinfo end!");
    return 0;
  }
  if (!q->his->connected) {
    SS_LOG_DEBUG("HIS_DISCONNECT ");
    SS_LOG_DEBUG("load_his_baseinfo end!");
    return 0;
  }
  SS_LOG_DEBUG("HIS IS CONNECT !");
  const ZV_HisOption* o = q->his->option;
  const ZV_TriageLoaders l = loaders();
  int result = 0;
  if (o->outpatient || o->inpatient) {
    // The HIS is read first when the loaders can keep their rows, so the
    // local lock is not held while it answers.
    const bool batch = l.base_batch_begin && l.base_batch_store;
    if (batch) l.base_batch_begin();
    else q->db->lock(q->db);
    if (!batch) q->db->begin(q->db);
    int sum = 0;
    auto add = [&sum](int n) { sum += n > 0 ? n : 0; };
    add(run(l.load_department, q));
    add(run(l.load_doctor, q));
    if (o->outpatient) add(run(l.load_type, q));
    if (o->inpatient) add(run(l.load_nurse, q));
    if (batch) {
      // Held across the transaction, so no other thread's statement lands in it.
      q->db->lock(q->db);
      q->db->begin(q->db);
      l.base_batch_store(q);
    }
    q->db->commit(q->db);
    q->db->unlock(q->db);
    if (sum != 0) raise_base_changed(q, sum);
    result = sum;
  }
  if (o->inspection) {
    int n = run(l.load_insp_base, q);
    if (n > 0) raise_base_changed(q, n);
    result = n;
  }
  if (o->dispensary) {
    int n = l.load_dispensary_base ? l.load_dispensary_base(q, 0) : 0;
    // A failed load (-1) is no count: the next cycle asks again.
    if (n > 0) {
      g_last_base_ms = wall_ms();
      raise_count(q, ZVQY_EVENT_DISPENSARY_BASEINFO, n);
    }
    result = n;
  }
  ss_mutex_lock(&q->mutex);
  store_flag(&q->base_reload, 0);
  store_flag(&q->ready, 1);
  ss_mutex_unlock(&q->mutex);
  SS_LOG_DEBUG("HIS_DISCONNECT ");
  SS_LOG_DEBUG("load_his_baseinfo end!");
  return result;
}

void purge_outpatients(ZV_TriageQueue* q) {
  const int64_t now = SS_Utils_now();
  if (now - g_last_purge_s.load() <= ZV_TRIAGE_PURGE_SPACING_S) return;
  char before[SS_UTILS_TIME_SIZE];
  if (SS_Utils_formatTime(now - ZV_TRIAGE_PURGE_SPACING_S, SS_UTILS_TIME_FORMAT, before,
                          sizeof before) < 0)
    return;
  ss_db_param p = ss_db_text(before);
  q->db->execute_params(q->db, "delete from zv_patient where register_time < ?;", &p, 1);
  g_last_purge_s = now;
}

void load_if(ZV_TriageQueue* q, int flag, ZV_TriageLoader fn, int event) {
  if (!flag) return;
  int n = run(fn, q);
  if (n > 0) raise_count(q, event, n);
}

void release_queue(ZV_TriageQueue* q);

int update_thread(void* arg) {
  auto* q = static_cast<ZV_TriageQueue*>(arg);
  t_update_queue = q;
  while (load_flag(&q->running)) {
    if (zv_triage_update_pass(q) == 1) {
      nap(q, kNotReadyWaitMs);
      continue;
    }
    const long long disconnected = rx::steady_ms();
    ++q->impl->cycles;
    wait_interval(q, disconnected);
  }
  t_update_queue = nullptr;
  bool orphan;
  {
    std::lock_guard<std::mutex> lock(q->impl->life_mutex);
    q->impl->thread_done = true;
    orphan = q->impl->orphaned;
  }
  q->impl->life_cv.notify_all();
  if (orphan) {
    SS_LOG_WARN("HIS update thread ended after its queue was stopped; freeing it now\n");
    release_queue(q);
  }
  return 0;
}

void free_departments(ZV_TriageQueue* q) {
  if (q->departments) {
    const ZV_TriageDB_table_ops* ops = q->db ? q->db->department_ops : nullptr;
    if (ops && ops->free_all)
      ops->free_all(q->departments, q->department_count);
    else
      std::free(q->departments);
  }
  q->departments = nullptr;
  q->department_count = 0;
}

std::atomic<int> g_stop_wait_ms{ZV_TRIAGE_STOP_WAIT_MS};

// Stops the update thread, waiting at most the stop wait for it. False
// when it is still in a HIS call: it then frees the queue itself when the
// call returns (bounded by the HIS time-outs), and nobody else may.
bool stop_thread(ZV_TriageQueue* q) {
  ZV_TriageQueue_impl* impl = q->impl;
  {
    std::lock_guard<std::mutex> lock(impl->life_mutex);
    if (impl->orphaned) return false;
  }
  if (q->his && q->update_thread) {
    ss_mutex_lock(&q->mutex);
    store_flag(&q->running, 0);
    ss_mutex_unlock(&q->mutex);
    wake(q);
    std::unique_lock<std::mutex> lock(impl->life_mutex);
    if (!impl->life_cv.wait_for(lock, std::chrono::milliseconds(g_stop_wait_ms.load()),
                                [impl] { return impl->thread_done; })) {
      ss_thread_detach(&q->update_thread);
      impl->orphaned = true;
      SS_LOG_WARN("HIS update thread did not stop within %d ms (a HIS call hangs); left to "
                  "end by itself\n",
                  g_stop_wait_ms.load());
      return false;
    }
    lock.unlock();
    ss_thread_join(&q->update_thread, nullptr);
  }
  store_flag(&q->running, 0);
  return true;
}

// Frees a queue nobody can reach any more, once its users are done.
void free_queue(ZV_TriageQueue* q) {
  SS_LOG_DEBUG("Calling ZV_TriageQueue_destroy\n");
  if (stop_thread(q)) release_queue(q);
}

void release_queue(ZV_TriageQueue* q) {
  {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_users_done.wait(lock, [q] { return q->impl->users == 0; });
  }
  ss_mutex_lock(&q->mutex);
  ZV_HISDB_free(q->his);
  q->his = nullptr;
  free_departments(q);
  ZV_TriageDB_free(q->db);
  q->db = nullptr;
  std::free(q->insp_items);
  q->insp_items = nullptr;
  ss_mutex_unlock(&q->mutex);
  ss_mutex_destroy(&q->mutex);
  ZV_HisOption_free(q->impl->owned_option);
  delete q->impl;
  std::free(q);
  SS_LOG_DEBUG("Kestor triage Queue service stoped!");
}

// Replacing or destroying the current queue waits for its users and its
// thread: never from those.
bool may_replace(const char* what) {
  if (t_update_queue || t_refs > 0) {
    SS_LOG_ERROR("%s can not run on the update thread or while the queue is held\n", what);
    return false;
  }
  return true;
}

void set_time_settings_midnight(const ZV_HisOption* o, char* buf) {
  const size_t date = static_cast<size_t>(o->date_length);
  const size_t len = std::strlen(buf);
  switch (o->time_format_kind) {
    case 0:
      if (date + 1 + 8 <= len) std::memcpy(buf + date + 1, "00:00:00", 8);
      break;
    case 1:
      if (date + 8 <= len) std::memcpy(buf + date, "00:00:00", 8);
      break;
    case 2:
      if (date + 6 <= len) std::memcpy(buf + date, "000000", 6);
      break;
    default:
      break;
  }
}

void init_last_query(ZV_TriageQueue* q, const char* name, char* file, size_t file_size,
                     char* time, const char* start_time) {
  if (zv_triage_last_query_path(name, file, file_size) < 0) {
    SS_LOG_ERROR("Last query file path of [%s] is too long\n", name);
    return;
  }
  zv_triage_last_query_time(file, q->his->option, time, ZV_TRIAGE_TIME_SIZE, start_time);
}

}  // namespace

extern "C" {

void zv_triage_set_loaders(const ZV_TriageLoaders* l) {
  std::lock_guard<std::mutex> lock(g_loaders_mutex);
  g_loaders = l ? *l : ZV_TriageLoaders{};
}

ZV_TriageLoaders zv_triage_get_loaders(void) { return loaders(); }

int _default_event_callback(int event, int* value) {
  const int v = value ? *value : 0;
  // The loads of new rows, with the last-query time they reached.
  struct NewRows {
    int event;
    const char* what;
    char (ZV_TriageQueue::*time)[ZV_TRIAGE_TIME_SIZE];
  };
  static constexpr NewRows kNewRows[] = {
      {ZV_TRIAGE_EVENT_PATIENT_NEW, "patient", &ZV_TriageQueue::last_query_time},
      {ZV_TRIAGE_EVENT_INPATIENT_NEW, "inpatient", &ZV_TriageQueue::inpatient_last_query_time},
      {ZV_TRIAGE_EVENT_INSP_PATIENT_NEW, "zvinsp_patient", &ZV_TriageQueue::insp_last_query_time}};
  for (const NewRows& rows : kNewRows) {
    if (rows.event != event) continue;
    std::string time;
    {
      Hold hold;
      if (ZV_TriageQueue* q = hold.get()) time = q->*rows.time;
    }
    SS_LOG_DEBUG("GOT UI EVENT---Loaded [%d] new %s,last_modify=%s\n", v, rows.what, time.c_str());
    return 0;
  }
  switch (event) {
    case ZV_TRIAGE_EVENT_BASEINFO_LOADED:
      SS_LOG_DEBUG("GOT UI EVENT---Loaded [%d] baseinfo\n", v);
      break;
    case ZV_TRIAGE_EVENT_HIS_CONNECT_FAILED:
      SS_LOG_DEBUG("GOT UI EVENT---His connect failed!\n");
      break;
    case ZV_TRIAGE_EVENT_HIS_CONNECT_OK:
      SS_LOG_DEBUG("GOT UI EVENT---His connect OK!\n");
      break;
    case ZVQY_EVENT_DISPENSARY_BASEINFO:
      SS_LOG_DEBUG("GOT UI EVENT---Loaded [%d] new zvqy_dispensary_base\n", v);
      break;
    case 8:
      break;
    case ZVQY_EVENT_PATIENT_NEW:
      SS_LOG_DEBUG("GOT UI EVENT---Loaded [%d] new zvqy_patient\n", v);
      break;
    case ZV_TRIAGE_EVENT_DASHBOARD_UPDATED:
      SS_LOG_DEBUG("GOT UI EVENT---zv_dashboard updated\n");
      break;
    default:
      SS_LOG_DEBUG("Got unknow eventid[%d]\n", event);
      break;
  }
  return 0;
}

int zv_triage_last_query_path(const char* name, char* buf, size_t size) {
  if (!name || !buf || size == 0) return -1;
  buf[0] = '\0';
  const std::string dir = rx::program_dir() + "talkmesh/temp/";
  rx::make_dirs(dir);
  const std::string path = dir + name;
  if (path.size() + 1 > size) return -1;
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return 0;
}

int zv_triage_last_query_time(const char* file, const ZV_HisOption* o, char* buf, size_t size,
                              const char* given) {
  if (!file || !*file || !o || !buf) return -1;
  const size_t len = static_cast<size_t>(std::max(o->time_text_length, 0));
  if (size < len + 1) return -1;
  if (given) {
    const size_t n = std::min(std::strlen(given), len);
    if (FILE* f = std::fopen(file, "wb")) {
      std::fwrite(given, 1, n, f);
      std::fclose(f);
    } else {
      SS_LOG_ERROR("Can not write last query file [%s]\n", file);
    }
    std::memcpy(buf, given, n);
    buf[n] = '\0';
    return 0;
  }
  char now[SS_UTILS_TIME_SIZE];
  if (SS_Utils_nowText(o->time_format, now, sizeof now) < 0) return -1;
  if (FILE* f = std::fopen(file, "rb")) {
    char stored[SS_UTILS_TIME_SIZE] = {0};
    const size_t got = std::fread(stored, 1, std::min(len, sizeof stored - 1), f);
    std::fclose(f);
    const size_t date = static_cast<size_t>(std::max(o->date_length, 0));
    if (got == len && date <= len && std::memcmp(stored, now, date) == 0) {
      std::memcpy(buf, stored, len);
      buf[len] = '\0';
      return 0;
    }
  }
  set_time_settings_midnight(o, now);
  std::snprintf(buf, size, "%s", now);
  return 0;
}

ZV_TriageQueue* ZV_TriageQueue_new(int layout, ZV_HISDB* his, const char* start_time) {
  ZV_TriageDB* db = ZV_TriageDB_new(layout);
  if (!db) {
    SS_LOG_ERROR("Can not open local database[%s]!", ZV_TRIAGEDB_FILE_NAME);
    return nullptr;
  }
  // While a replaced queue's users finish, two handles share the file:
  // each waits for the other's lock instead of failing.
  db->execute(db, kBusyTimeout);
  auto* q = static_cast<ZV_TriageQueue*>(std::calloc(1, sizeof(ZV_TriageQueue)));
  if (!q) {
    ZV_TriageDB_free(db);
    return nullptr;
  }
  q->impl = new ZV_TriageQueue_impl;
  ss_mutex_create(&q->mutex);
  q->db = db;
  q->his = his;
  ZV_TriageEventCallback h = g_default_handler.load();
  q->event_callback = h ? h : _default_event_callback;
  if (!his || !his->option) {
    SS_LOG_DEBUG("No HIS database connected!");
    return q;
  }
  const ZV_HisOption* o = his->option;
  if (o->outpatient)
    init_last_query(q, ZV_TRIAGE_LAST_QUERY_FILE, q->last_query_file, sizeof q->last_query_file,
                    q->last_query_time, start_time);
  if (o->inpatient)
    init_last_query(q, ZV_TRIAGE_LAST_QUERY_INPATIENT_FILE, q->inpatient_last_query_file,
                    sizeof q->inpatient_last_query_file, q->inpatient_last_query_time,
                    start_time);
  if (o->inspection)
    init_last_query(q, ZV_TRIAGE_LAST_QUERY_INSP_PATIENT_FILE, q->insp_last_query_file,
                    sizeof q->insp_last_query_file, q->insp_last_query_time, start_time);
  store_flag(&q->running, 1);
  if (ss_thread_create(&q->update_thread, update_thread, q) != 0) {
    SS_LOG_ERROR("Can not start the HIS update thread\n");
    store_flag(&q->running, 0);
  }
  return q;
}

void zv_triage_set_current(ZV_TriageQueue* queue) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_current = queue;
}

ZV_TriageQueue* zv_triage_current(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_current;
}

void ZV_TriageQueue_destroy(void) {
  if (!may_replace("ZV_TriageQueue_destroy")) return;
  std::lock_guard<std::mutex> start(g_start_mutex);
  ZV_TriageQueue* q = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    q = g_current;
    g_current = nullptr;
  }
  if (q) free_queue(q);
}

int zv_triage_start(const ZV_HisOption* option) {
  if (!may_replace("zv_triage_start")) return -1;
  ZV_HisOption* own = nullptr;
  ZV_HISDB* his = nullptr;
  if (option) {
    own = ZV_HisOption_clone(option);
    his = own ? ZV_HISDB_new(own) : nullptr;
    if (!his) {
      ZV_HisOption_free(own);
      return -1;
    }
  } else {
    SS_LOG_DEBUG("No HIS connection enabled!\n");
  }
  std::lock_guard<std::mutex> start(g_start_mutex);
  ZV_TriageQueue* old = zv_triage_current();
  // The old thread ends before the new one can run; its users may go on
  // until the new queue has taken its place.
  if (old) stop_thread(old);
  const int layout = own ? own->source_kind : ZV_TRIAGEDB_LAYOUT_FULL;
  // The old handle stays idle while the new one makes its tables, which
  // happens before the new handle waits for locks.
  if (old && old->db) old->db->lock(old->db);
  ZV_TriageQueue* q = ZV_TriageQueue_new(layout, his, own ? own->start_time : nullptr);
  if (old && old->db) old->db->unlock(old->db);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_current = q;
  }
  if (old) free_queue(old);
  if (!q) {
    SS_LOG_ERROR("Start Kestor Triage Queue service failed!");
    ZV_HISDB_free(his);
    ZV_HisOption_free(own);
    return -1;
  }
  q->impl->owned_option = own;
  if (own) {
    if (own->outpatient && own->source_kind == ZV_HIS_SOURCE_WEBSERVICE &&
        q->db->count(q->db, "zv_department") > 0)
      zv_triage_reload_departments();
    if (own->inspection && q->db->count(q->db, "zvinsp_item") > 0) {
      ZV_TriageLoader reload = loaders().reload_insp_items;
      if (reload) reload(q);
    }
  }
  ss_mutex_lock(&q->mutex);
  store_flag(&q->ready, 1);
  ss_mutex_unlock(&q->mutex);
  wake(q);
  return 0;
}

int zv_triage_set_ready(void) {
  Hold hold;
  ZV_TriageQueue* q = hold.get();
  if (!q) return 0;
  ss_mutex_lock(&q->mutex);
  store_flag(&q->ready, 1);
  store_flag(&q->base_reload, 1);
  ss_mutex_unlock(&q->mutex);
  wake(q);
  return 0;
}

int zv_triage_set_event_callback(ZV_TriageEventCallback handler) {
  Hold hold;
  ZV_TriageQueue* q = hold.get();
  if (!q) return -1;
  ss_mutex_lock(&q->mutex);
  q->event_callback = handler ? handler : _default_event_callback;
  ss_mutex_unlock(&q->mutex);
  return 0;
}

void zv_triage_set_default_event_callback(ZV_TriageEventCallback handler) {
  g_default_handler = handler;
}

int zv_triage_is_ready(void) {
  Hold hold;
  return hold.get() && load_flag(&hold.get()->ready) ? 1 : 0;
}

int zv_triage_exec_sql(const char* sql) {
  Hold hold;
  ZV_TriageQueue* q = hold.get();
  if (!q || !q->db) return -1;
  return q->db->execute(q->db, sql);
}

int zv_triage_exec_params(const char* sql, const ss_db_param* params, int count) {
  Hold hold;
  ZV_TriageQueue* q = hold.get();
  if (!q || !q->db) return -1;
  return q->db->execute_params(q->db, sql, params, count);
}

int zv_triage_query(const char* sql, const ss_db_param* params, int count, SS_DB_RESULT** out) {
  if (out) *out = nullptr;
  Hold hold;
  ZV_TriageQueue* q = hold.get();
  if (!q || !q->db || !out) return -1;
  return q->db->query_params(q->db, sql, params, count, out);
}

int zv_triage_with_db(int (*fn)(ZV_TriageDB* db, void* arg), void* arg) {
  Hold hold;
  ZV_TriageQueue* q = hold.get();
  if (!q || !q->db || !fn) return -1;
  return fn(q->db, arg);
}

int zv_triage_reload_departments(void) {
  Hold hold;
  ZV_TriageQueue* q = hold.get();
  if (!q || !q->db) return -1;
  const ZV_TriageDB_table_ops* ops = q->db->department_ops;
  if (!ops || !ops->load_all) return -1;
  ss_mutex_lock(&q->mutex);
  free_departments(q);
  void* records = nullptr;
  int n = ops->load_all(q->db, &records);
  if (n >= 0) {
    q->departments = records;
    q->department_count = n;
  }
  ss_mutex_unlock(&q->mutex);
  return n;
}

void zv_triage_set_base_changed(void) { g_base_changed = 1; }

void zv_triage_set_stop_wait(int ms) { g_stop_wait_ms = ms > 0 ? ms : ZV_TRIAGE_STOP_WAIT_MS; }

void zv_triage_reset_spacing(void) {
  g_last_base_ms = 0;
  g_last_purge_s = 0;
  g_base_changed = 0;
}

int zv_triage_update_pass(ZV_TriageQueue* q) {
  if (!q || !q->his) return -1;
  if (!is_current_and_ready(q)) return 1;
  ZV_HISDB* his = q->his;
  // The cycle's events lock the queue while the database source's mutex is
  // held (connect to disconnect), so that mutex is taken before the queue's
  // here too: one lock order on this thread. It is recursive, so the connect
  // takes it again and keeps it after this extra hold is given back.
  ZV_HisDBSource* src = ZV_HISDB_kind(his) == ZV_HIS_SOURCE_DB && his->source
                            ? static_cast<ZV_HisDBSource*>(his->source)
                            : nullptr;
  if (src) ss_mutex_lock(&src->mutex);
  ss_mutex_lock(&q->mutex);
  int rc = his->connect(his);
  if (src)
    raise(q, rc == 0 ? ZV_TRIAGE_EVENT_HIS_CONNECT_OK : ZV_TRIAGE_EVENT_HIS_CONNECT_FAILED,
          nullptr);
  ss_mutex_unlock(&q->mutex);
  if (src) ss_mutex_unlock(&src->mutex);
  // Stopped while the HIS kept us waiting: nothing more this cycle.
  auto stopped = [q] { return t_update_queue == q && !load_flag(&q->running); };
  if (stopped()) {
    his->disconnect(his);
    return 0;
  }

  load_his_baseinfo(q);
  if (stopped()) {
    his->disconnect(his);
    return 0;
  }

  const ZV_HisOption* o = his->option;
  const ZV_TriageLoaders l = loaders();
  if (o->outpatient) {
    purge_outpatients(q);
    load_if(q, 1, l.load_patient, ZV_TRIAGE_EVENT_PATIENT_NEW);
  }
  load_if(q, o->inpatient, l.load_inpatient, ZV_TRIAGE_EVENT_INPATIENT_NEW);
  load_if(q, o->inspection, l.load_insp_patient, ZV_TRIAGE_EVENT_INSP_PATIENT_NEW);
  load_if(q, o->dispensary, l.load_dispensary_patient, ZVQY_EVENT_PATIENT_NEW);
  load_if(q, o->dashboard, l.load_dashboard, ZV_TRIAGE_EVENT_DASHBOARD_UPDATED);

  his->disconnect(his);
  return 0;
}

int zv_triage_cycle_count(const ZV_TriageQueue* q) { return q ? q->impl->cycles.load() : 0; }

int zv_triage_idle_checks(const ZV_TriageQueue* q) { return q ? q->impl->idle_checks.load() : 0; }

void zv_triage_wake(ZV_TriageQueue* q) {
  if (q) wake(q);
}

int zv_triage_is_running(const ZV_TriageQueue* q) { return q ? load_flag(&q->running) : 0; }

const ZV_HisOption* zv_triage_option(const ZV_TriageQueue* q) {
  return q && q->his ? q->his->option : nullptr;
}

}  // extern "C"
