/* The HIS import: one operation per local table that stores a row the HIS
 * loaders read, inserting it when its key is new and updating what changed
 * when it is present. Texts are GBK as the HIS gives them; every value goes
 * into SQL as a bound parameter.
 *
 * Every import has the form of ZV_TriageDB_import_fn:
 *   (layout, db, values, count, update)
 * layout  ZV_TRIAGEDB_LAYOUT_SHORT (database HIS source) or _FULL (web
 *         service), the source kind;
 * values  the row's texts in the order of its HIS statement; NULL or an
 *         empty text is a missing value (stored as NULL); values past
 *         `count` are missing;
 * update  non-zero: a present row takes the changed values; 0 keeps it.
 * Result  ZV_HIS_IMPORT_STORED (0) inserted or changed, _UNCHANGED (1) the
 *         row is present as it is (or was kept), _FAILED (-1) refused (a
 *         required value missing, logged at DEBUG) or a failed statement.
 *
 * The department, type, doctor, nurse and inspection-item imports set the
 * queue's base-data-changed flag whenever they store a row. */
#ifndef ZV_HISUPDATE_H
#define ZV_HISUPDATE_H

#include <stddef.h>

#include "ZV_TriageDB.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { ZV_HIS_IMPORT_STORED = 0, ZV_HIS_IMPORT_UNCHANGED = 1, ZV_HIS_IMPORT_FAILED = -1 };

/* Value counts and orders. */
enum {
  ZV_HIS_DEPARTMENT_VALUES = 2, /* code, name */
  ZV_HIS_TYPE_VALUES = 3,       /* name, department_code, code */
  ZV_HIS_DOCTOR_VALUES = 5,     /* code, name, title, sex, department_code (nurses alike) */
  /* sn, code, sscard, name, department_code, type_name, doctor_code,
   * register_time, ticket_number, ticket_order, state, type_code */
  ZV_HIS_PATIENT_VALUES = 12,
  /* code, name, abbr, sex, birthday, checkin_date, checkout_date,
   * zone_number, room_number, bed_number, doctor, care_level, condition,
   * note, last_modify, then v1 ... v20 */
  ZV_HIS_INPATIENT_VALUES = 35,
  ZV_HIS_INPATIENT_EXTRAS = 20,
  /* area (a number), title, k1, v1, k2, v2, k3, v3, k4, v4 */
  ZV_HIS_DASHBOARD_DATA_VALUES = 10,
  ZV_HIS_DASHBOARD_MESSAGE_VALUES = 2 /* title, message */
};

/* Full layout: by code; a new department gets the initials of its name
 * and no ticket prefix. Short layout: code and name. A present code with
 * another name takes the new name (and its initials). Refuses a missing
 * code or name (DEBUG "Invalid NULL argument in _his_update_zv_department"). */
int _import_zv_department(int layout, ZV_TriageDB* db, const char* const* values, int count,
                          int update);

/* Keyed by name and department code (a missing department code matches
 * only types without one); a present type takes a changed code. The full
 * layout stores the initials and the department's id, and refuses an
 * unknown department code ("Invalid department code[%s]"). */
int _import_zv_type(int layout, ZV_TriageDB* db, const char* const* values, int count, int update);

/* Keyed by code: name (with its initials in the full layout), title, sex
 * and department code, each written only when it changed; a missing one is
 * NULL. A new full-layout doctor signs in with the code as user name and
 * the default password (ZV_HisUpdate_set_default_password). */
int _import_zv_doctor(int layout, ZV_TriageDB* db, const char* const* values, int count,
                      int update);

/* As doctors, without an account (short layout: the only one with nurses). */
int _import_zv_nurse(int layout, ZV_TriageDB* db, const char* const* values, int count, int update);

/* Outpatients, keyed by sn; sn and register_time are required. A present
 * patient takes the changed HIS values; its state stays as the queue set
 * it. The full layout stores the initials and resolves the department,
 * type and doctor ids (NULL when unknown). */
int _import_zv_patient(int layout, ZV_TriageDB* db, const char* const* values, int count,
                       int update);

/* Inpatients, keyed by code; code, name, birthday, checkin_date, doctor
 * and last_modify are required. Without a HIS abbr the initials of the
 * name are stored. */
int _import_zv_inpatient(int layout, ZV_TriageDB* db, const char* const* values, int count,
                         int update);

/* One dashboard area (keyed by its number) and one dashboard message
 * (keyed by title). */
int _import_zv_dashboard_data(int layout, ZV_TriageDB* db, const char* const* values, int count,
                              int update);
int _import_zv_dashboard_message(int layout, ZV_TriageDB* db, const char* const* values, int count,
                                 int update);

/* The password new full-layout doctors and new inspection devices get
 * (default "3591"). NULL or "" restores the default. */
#define ZV_HIS_DEFAULT_PASSWORD "3591"
void ZV_HisUpdate_set_default_password(const char* password);
/* Copies the current one into buf: its length, or -1 when it does not
 * fit. */
int ZV_HisUpdate_default_password(char* buf, size_t size);

/* A department of the local table, as the queue caches them. */
typedef struct ZV_HisDepartment {
  char* code;
  char* name;
} ZV_HisDepartment;

/* load_all: every local department by code, as ZV_HisDepartment records;
 * free_all frees them. */
extern const ZV_TriageDB_table_ops ZV_HisUpdate_department_ops;

/* Registers the import table in its order (inspection item, room, device
 * and patient, department, type, doctor, nurse, outpatient, inpatient,
 * dashboard data and message) with the department and inspection-item
 * operations, for local databases opened from now on. Other modules'
 * entries stay. */
void ZV_HisUpdate_register_imports(void);

#ifdef __cplusplus
}
#endif
#endif
