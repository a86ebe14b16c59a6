/* The triage queue: the local queue database and, optionally, a HIS source
 * with its update thread, which once per update interval connects to the
 * HIS, copies base data and new patients into the local tables and tells
 * the application through one event handler.
 *
 * One queue is current for the process. The functions without a queue
 * argument work on it; while one of them runs, the queue it uses is not
 * freed: replacing or destroying the current queue stops its update thread
 * and then waits for those users before freeing it. Neither may be called
 * from an update thread or from inside zv_triage_with_db. */
#ifndef ZV_TRIAGEQUEUE_H
#define ZV_TRIAGEQUEUE_H

#include <stddef.h>

#include "ZV_HISDB.h"
#include "ZV_HisOption.h"
#include "ZV_TriageDB.h"
#include "ss_db.h"
#include "ss_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Events: handler(event, value); value points to a count valid only during
 * the call, or is NULL. 8 is never raised. */
enum {
  ZV_TRIAGE_EVENT_BASEINFO_LOADED = 1,
  ZV_TRIAGE_EVENT_PATIENT_NEW = 2,
  ZV_TRIAGE_EVENT_HIS_CONNECT_FAILED = 3,
  ZV_TRIAGE_EVENT_INPATIENT_NEW = 4,
  ZV_TRIAGE_EVENT_INSP_PATIENT_NEW = 5,
  ZV_TRIAGE_EVENT_HIS_CONNECT_OK = 6,
  ZVQY_EVENT_DISPENSARY_BASEINFO = 7,
  ZVQY_EVENT_PATIENT_NEW = 9,
  ZV_TRIAGE_EVENT_DASHBOARD_UPDATED = 10
};

typedef int (*ZV_TriageEventCallback)(int event, int* value);

/* Room of a last-query time text. */
#define ZV_TRIAGE_TIME_SIZE 20

/* Last-query files in <program dir>talkmesh/temp/. */
#define ZV_TRIAGE_LAST_QUERY_FILE "_ZV_TRIAGE_LAST_QUERY_"
#define ZV_TRIAGE_LAST_QUERY_INPATIENT_FILE "_ZV_TRIAGE_LAST_QUERY_INPATIENT_"
#define ZV_TRIAGE_LAST_QUERY_INSP_PATIENT_FILE "_ZV_TRIAGE_LAST_QUERY_INSP_PATIENT_"

/* Spacing of the base-data loads and the outpatient purges. */
#define ZV_TRIAGE_BASEINFO_SPACING_MS 86400000LL
#define ZV_TRIAGE_PURGE_SPACING_S 864000LL
/* How long stopping a queue waits for its update thread. A thread still in
 * a HIS call then is left to end by itself (within the HIS time-outs) and
 * frees the queue; it raises no more events. */
#define ZV_TRIAGE_STOP_WAIT_MS 2000

struct ZV_TriageQueue_impl;

typedef struct ZV_TriageQueue ZV_TriageQueue;
struct ZV_TriageQueue {
  ss_mutex mutex;  /* guards the handler and the flags; held across the HIS connect */
  ZV_TriageDB* db; /* owned */
  ZV_HISDB* his;   /* owned; NULL for a local-only queue */
  char* insp_items; /* active inspection item codes, a comma list */
  int insp_item_count;
  char insp_last_query_time[ZV_TRIAGE_TIME_SIZE];
  char insp_last_query_file[268];
  void* departments; /* records of the department table module */
  int department_count;
  char last_query_time[ZV_TRIAGE_TIME_SIZE]; /* outpatients */
  char last_query_file[260];
  char inpatient_last_query_time[ZV_TRIAGE_TIME_SIZE];
  char inpatient_last_query_file[260];
  ss_thread update_thread;
  int running;     /* 1 from creation until destroy; read with zv_triage_is_running */
  int ready;       /* the update thread works only while set */
  int base_reload; /* the next cycle reloads base data inside the 24-hour spacing */
  ZV_TriageEventCallback event_callback;
  struct ZV_TriageQueue_impl* impl;
};

/* The loaders the update thread calls, filled by the import modules; an
 * empty slot loads nothing (0). Each returns the rows read (or imported),
 * 0, or -1 on failure; a loader runs on the update thread with the HIS
 * source connected (it checks ZV_HISDB_db itself) and stops early when
 * zv_triage_is_running turns 0. A loader that runs its own transaction
 * holds queue->db->lock from begin to commit, so that no other thread's
 * statement lands inside it. */
typedef int (*ZV_TriageLoader)(ZV_TriageQueue* queue);
typedef struct ZV_TriageLoaders {
  /* base data, inside one local transaction */
  ZV_TriageLoader load_department;
  ZV_TriageLoader load_doctor;
  ZV_TriageLoader load_type;  /* outpatients only */
  ZV_TriageLoader load_nurse; /* inpatients only */
  /* inspection base load: items and devices, its own transaction */
  ZV_TriageLoader load_insp_base;
  /* dispensary base load (dispensaries and their staff), its own
   * transaction; `clear` is 0 */
  int (*load_dispensary_base)(ZV_TriageQueue* queue, int clear);
  /* every cycle, each when its option flag is set */
  ZV_TriageLoader load_patient;
  ZV_TriageLoader load_inpatient;
  ZV_TriageLoader load_insp_patient;
  ZV_TriageLoader load_dispensary_patient;
  ZV_TriageLoader load_dashboard;
  /* refills queue->insp_items at start */
  ZV_TriageLoader reload_insp_items;
  /* When set: the base loaders called between begin and store on this
   * thread only read the HIS (their counts as usual) and keep the rows;
   * store writes them, inside the base load's local lock and transaction,
   * so the lock is not held while the HIS answers. */
  void (*base_batch_begin)(void);
  void (*base_batch_store)(ZV_TriageQueue* queue);
} ZV_TriageLoaders;

/* Registers the loaders for every queue from the next cycle on (NULL
 * empties the table). A module that fills some slots reads the table,
 * sets its slots and registers it again. */
void zv_triage_set_loaders(const ZV_TriageLoaders* loaders);
ZV_TriageLoaders zv_triage_get_loaders(void);

/* A queue: opens the local database with the layout (0 short, else full)
 * and takes over `his` (NULL: a local-only queue without a thread), whose
 * option must outlive the queue. With a HIS source, sets up the last-query
 * times of the loads its option asks for (start_time, in the HIS time
 * format, as their given time) and starts the update thread, which works
 * only while the queue is current and ready. NULL when the local database
 * cannot be opened; `his` then stays with the caller. */
ZV_TriageQueue* ZV_TriageQueue_new(int layout, ZV_HISDB* his, const char* start_time);

/* Makes `queue` current (the application does so after creating one
 * itself). The previous current queue is neither stopped nor freed. */
void zv_triage_set_current(ZV_TriageQueue* queue);
/* The current queue; for looking only (it may be replaced at any time). */
ZV_TriageQueue* zv_triage_current(void);

/* Stops and frees the current queue, after its users are done; nothing
 * without one. */
void ZV_TriageQueue_destroy(void);

/* Builds the HIS source from a copy of the option (NULL: none), replaces
 * the current queue with a new one and sets it ready. 0 or -1. A failing
 * HIS source leaves the current queue as it was; a failing local database
 * leaves no current queue. */
int zv_triage_start(const ZV_HisOption* option);

/* Under the queue mutex: ready and base reload requested. 0. */
int zv_triage_set_ready(void);
/* Under the queue mutex: the handler (NULL: the default one). -1 without
 * a current queue. */
int zv_triage_set_event_callback(ZV_TriageEventCallback handler);
/* The handler new queues start with, so that no event of a first cycle
 * goes to the default one (NULL: _default_event_callback). */
void zv_triage_set_default_event_callback(ZV_TriageEventCallback handler);
/* 1 when a current queue exists and is ready. */
int zv_triage_is_ready(void);

/* The local database's execute on one statement: its result, or -1
 * without a current queue or database. */
int zv_triage_exec_sql(const char* sql);
/* The same with bound parameters, and the local query (row count, -1). */
int zv_triage_exec_params(const char* sql, const ss_db_param* params, int count);
int zv_triage_query(const char* sql, const ss_db_param* params, int count, SS_DB_RESULT** out);
/* Runs fn(db, arg) on the current queue's local database while the queue
 * is held: fn's result, or -1 without a queue or database. */
int zv_triage_with_db(int (*fn)(ZV_TriageDB* db, void* arg), void* arg);

/* Under the queue mutex refills the cached departments through the
 * department module's load-all: its result, -1 without a queue, database
 * or module. */
int zv_triage_reload_departments(void);

/* The handler in force until the application registers its own: one DEBUG
 * line per event. 0. */
int _default_event_callback(int event, int* value);

/* The last-query time of one load into time_buf (`size` bytes, room for
 * the HIS time text): a `given` time is written to `file` and used; else
 * the file's text when it was written today; else today's midnight in the
 * option's time format (the file is then left alone). 0, or -1 for a
 * missing argument or a buffer too small. */
int zv_triage_last_query_time(const char* file, const ZV_HisOption* settings, char* time_buf,
                              size_t size, const char* given);

/* The path of a last-query file by its name; "" when it does not fit. */
int zv_triage_last_query_path(const char* name, char* buf, size_t size);

/* The set of the base-data imports: a row was inserted or changed. */
void zv_triage_set_base_changed(void);
/* The stop wait in ms (below 1: ZV_TRIAGE_STOP_WAIT_MS). */
void zv_triage_set_stop_wait(int ms);

/* Forgets the last base-data load and the last purge, as at program
 * start. */
void zv_triage_reset_spacing(void);

/* ---- The update thread. */

/* One cycle on `queue`: connect (events 6 / 3), base data, the loads of
 * the option's flags, disconnect. 0 when it ran, 1 when the queue is not
 * current and ready (nothing done), -1 without a HIS source. */
int zv_triage_update_pass(ZV_TriageQueue* queue);
/* Cycles completed by the queue's thread. */
int zv_triage_cycle_count(const ZV_TriageQueue* queue);
/* Times the thread, between cycles, has read the clock and gone on
 * waiting. */
int zv_triage_idle_checks(const ZV_TriageQueue* queue);
/* Wakes the thread to look at the clock and its flags again. */
void zv_triage_wake(ZV_TriageQueue* queue);
/* 1 while the queue runs (0 once destroy began). */
int zv_triage_is_running(const ZV_TriageQueue* queue);
/* The HIS option of the queue's source, or NULL. */
const ZV_HisOption* zv_triage_option(const ZV_TriageQueue* queue);

#ifdef __cplusplus
}
#endif
#endif
