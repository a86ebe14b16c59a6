/* The dispensary import: copies the HIS's dispensaries, dispensary staff and
 * today's patients into the local tables zvqy_dispensary, zvqy_doctor and
 * zvqy_patient. The update thread runs it with a database HIS source. Texts
 * are GBK as the HIS gives them.
 *
 * HIS source tables by dispensary mode (any other non-zero mode reads as 1):
 *   1 dispensary        zvqy_dispensary zvqy_doctor zvqy_patient
 *   2 blood collection  zvcx_dispensary zvcx_doctor zvcx_patient
 *   3 infusion          zvsy_dispensary zvsy_doctor zvsy_patient
 *
 * Patients that came from the HIS carry `ticket_time`: the register time as
 * the HIS last gave it. Patients registered at the host never have one, so
 * only HIS rows decide where the next HIS query starts. */
#ifndef ZVQY_DISPENSARY_H
#define ZVQY_DISPENSARY_H

#include "ZV_TriageDB.h"
#include "ZV_TriageQueue.h"
#include "ss_db.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Seconds of the newest HIS patient that the next query reads again. */
#define ZVQY_PATIENT_OVERLAP 600

/* Which of a mode's HIS tables. */
enum { ZVQY_TABLE_DISPENSARY = 0, ZVQY_TABLE_DOCTOR = 1, ZVQY_TABLE_PATIENT = 2 };

/* The HIS table of `which` for the dispensary mode; NULL for mode 0 or an
 * unknown `which`. */
const char* zvqy_his_table(int mode, int which);

/* HIS statements, freed with free(). db_type is the HIS database type (0 SQL
 * Server, 1 Sybase, 2 MySQL, 3 Oracle, 4 the demo SQLite file). NULL for
 * mode 0 or a type outside 0..4.
 *
 * The patient statement has two "?" marks, the start and end time of the
 * query as texts in the HIS time format, to be bound in that order. It is
 * NULL as well for an Oracle source whose time-format kind is not 0, 1 or
 * 2. max_rows limits SQL Server ("select top") and MySQL ("LIMIT"). */
char* zvqy_dispensary_sql(int db_type, int mode);
char* zvqy_doctor_sql(int db_type, int mode);
char* zvqy_patient_sql(int db_type, int mode, int time_format_kind, int max_rows);
/* The next page of a window that held more than max_rows patients: three
 * more marks after the start and end, the last row's register time (twice)
 * and its sequence; rows after it by (register_time, sequence), in that
 * order. */
char* zvqy_patient_page_sql(int db_type, int mode, int time_format_kind, int max_rows);
/* Forgets where the next page would start (the next load starts from the
 * overlap again). */
void zvqy_patient_page_reset(void);

/* Stores a HIS dispensary unless its code is present (a present row is kept
 * as it is). 0 stored or present; -1 for a missing or empty argument
 * (DEBUG "Invalid NULL argument in _his_update_zvqy_dispensary") or a failed
 * statement. */
int _import_zvqy_dispensary(const char* name, ZV_TriageDB* db, const char* code);

/* Stores a HIS staff account unless its code is present (kept as it is).
 * code, name and username must be non-empty; password may be NULL. 0 or
 * -1. */
int zvqy_doctor_import(const char* username, const char* code, ZV_TriageDB* db, const char* name,
                       const char* password);

/* Merges one HIS patient, keyed by sn:
 *  - no row: inserts it with the next id, the initials of the name, the
 *    ticket number (NULL when empty), window, act, state = sign_state;
 *  - a row whose register time (first 19 characters) is older than the
 *    HIS's: updates the register time and those of code, name (with its
 *    initials), dispensary name, window and act that differ, and the ticket
 *    number when the HIS gives one. The queue state is never touched;
 *  - a row that is not older: nothing (-1).
 * 0 inserted or updated; -1 for a missing or empty db, code, name, sn,
 * dispensary name or register time, a row that is not newer, or a failed
 * statement. */
int zvqy_patient_import(const char* dispensary_name, const char* register_time, ZV_TriageDB* db,
                        int sign_state, const char* code, const char* name, const char* sn,
                        const char* ticket_no, int window, int act);

/* max(id) + 1 of zvqy_patient; 1 for an empty table or a failed query. */
int zvqy_patient_next_id(ZV_TriageDB* db);

/* What one load needs from the HIS side. */
typedef struct zvqy_his {
  ss_db* db;               /* the open HIS connection */
  int db_type;             /* 0..4 as above */
  int mode;                /* dispensary mode; 0 loads nothing */
  int time_format_kind;    /* 0 dashed date, 1 compact date with colon time, 2 compact */
  const char* time_format; /* strftime format of HIS times; NULL or "" for the local one */
  int max_rows;            /* row limit of one patient query */
  int sign_state;          /* state of new patients: 0, or 4 not signed in */
  /* Asked between rows of the patient load: 0 stops it. NULL: never
   * stops. */
  int (*running)(void* arg);
  void* running_arg;
} zvqy_his;

/* Reads the HIS dispensaries / staff and imports each row. The number of
 * HIS rows read, or -1 without a connection or database, for mode 0, or
 * when the HIS query fails (WARN "Can not get dispensary info from HIS
 * database using db connection!" / "Can not get zvqy_doctor info from HIS
 * database using db connection!"). */
int zvqy_load_dispensaries(const zvqy_his* his, ZV_TriageDB* db);
int zvqy_load_doctors(const zvqy_his* his, ZV_TriageDB* db);

/* The base pair in one local transaction: the dispensary count plus the
 * staff count when that is above 0. A negative result rolls back. 0 for
 * mode 0. */
int zvqy_load_base_from(const zvqy_his* his, ZV_TriageDB* db);

/* Today's HIS patients from the newest HIS time of the local day minus the
 * overlap (or from the day's start) up to now, merged in one local
 * transaction. The number of patients inserted or updated; 0 when there is
 * nothing to do, the query fails, or `running` said stop. */
int zvqy_load_patients(const zvqy_his* his, ZV_TriageDB* db);

/* The start time of the next patient query in the local format "%Y-%m-%d
 * %H:%M:%S" into buf (at least 20 bytes): the newest HIS register time of
 * today minus the overlap, never before today's start; today's start when
 * no HIS patient of today is stored. 0, or -1 (the local query failed; buf
 * then holds today's start). */
int zvqy_patient_start_time(ZV_TriageDB* db, char* buf, size_t size);

/* ---- On the triage queue: the update thread's loaders. Each works with a
 * connected database HIS source of the queue and reads the option's
 * dispensary mode, database type, time format, row limit and sign state. */

/* The HIS dispensaries / staff into the local tables: rows read, or -1 (no
 * queue, no local database, no HIS source, not a connected database source,
 * dispensary mode 0, or the query failed). */
int _load_zvqy_dispensary(ZV_TriageQueue* queue);
int _load_zvqy_doctor(ZV_TriageQueue* queue);

/* The dispensary base load (the value of event 7): 0 without queue, local
 * database, HIS source or a connected database source, or for mode 0; else
 * as zvqy_load_base_from. Present rows are always kept, so `clear` changes
 * nothing. */
int zvqy_load_base(ZV_TriageQueue* queue, int clear);

/* The patient load (the value of event 9): as zvqy_load_patients; 0 when
 * not applicable or when the queue is stopping. */
int load_zvqy_patient(ZV_TriageQueue* queue);

/* Fills the dispensary slots of the update thread's loaders (the others
 * stay as they are). Called once before the first queue starts. */
void zvqy_dispensary_register_loaders(void);

#ifdef __cplusplus
}
#endif
#endif
