/* The program's local queue database: one SQLite file,
 * "<program dir>talkmesh/database/zv_triagequeue.db", holding the tables the
 * HIS import fills, the inspection tables and the dispensary queue tables.
 * Every statement runs under the object's recursive mutex.
 *
 * Table and column names passed to the operations must be plain identifiers
 * (letters, digits, '_'); they come from the program's own constants. Every
 * value goes into SQL as a bound parameter. */
#ifndef ZV_TRIAGEDB_H
#define ZV_TRIAGEDB_H

#include "ss_db.h"
#include "ss_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Table layouts: the short one goes with a database HIS source, the full one
 * with the local-only queue of the dispensary host. */
enum { ZV_TRIAGEDB_LAYOUT_SHORT = 0, ZV_TRIAGEDB_LAYOUT_FULL = 1 };

#define ZV_TRIAGEDB_FILE_NAME "zv_triagequeue.db"

typedef struct ZV_TriageDB ZV_TriageDB;

/* One import operation of the HIS import: the layout flag, the database, the
 * row's texts in the order its HIS statement reads them (NULL for an empty
 * text), their count and the update flag. 0 stored, -1 refused or failed. */
typedef int (*ZV_TriageDB_import_fn)(int layout, ZV_TriageDB* db, const char* const* values,
                                     int count, int flag);

/* The import operations, filled by the HIS import modules (NULL until
 * then). */
typedef struct ZV_TriageDB_imports {
  ZV_TriageDB_import_fn import_zvinsp_item;
  ZV_TriageDB_import_fn import_zvinsp_room;
  ZV_TriageDB_import_fn import_zvinsp_device;
  ZV_TriageDB_import_fn import_zvinsp_patient;
  ZV_TriageDB_import_fn import_zv_department;
  ZV_TriageDB_import_fn import_zv_type;
  ZV_TriageDB_import_fn import_zv_doctor;
  ZV_TriageDB_import_fn import_zv_nurse;
  ZV_TriageDB_import_fn import_zv_patient;
  ZV_TriageDB_import_fn import_zv_inpatient;
  ZV_TriageDB_import_fn import_zv_dashboard_data;
  ZV_TriageDB_import_fn import_zv_dashboard_message;
} ZV_TriageDB_imports;

/* The operations of one table's module (inspection items, departments, ...),
 * filled by that module. */
typedef struct ZV_TriageDB_table_ops {
  /* Reads the table's rows into a new array of the module's records in
   * *records; the number of records, or -1. */
  int (*load_all)(ZV_TriageDB* db, void** records);
  /* Frees an array made by load_all; NULL is allowed. */
  void (*free_all)(void* records, int count);
} ZV_TriageDB_table_ops;

/* What the table modules provide (NULL until a module provides it), as
 * fields of ZV_TriageDB_modules and of each object. */
#define ZV_TRIAGEDB_MODULE_FIELDS                \
  const ZV_TriageDB_table_ops* insp_item_ops;    \
  const ZV_TriageDB_table_ops* department_ops;   \
  const ZV_TriageDB_table_ops* type_ops;         \
  const ZV_TriageDB_table_ops* doctor_ops;       \
  const ZV_TriageDB_table_ops* room_ops;         \
  const ZV_TriageDB_table_ops* patient_ops;      \
  ZV_TriageDB_imports imports;

/* The set registered; each new object copies the set of that time. */
typedef struct ZV_TriageDB_modules {
  ZV_TRIAGEDB_MODULE_FIELDS
} ZV_TriageDB_modules;

struct ZV_TriageDB {
  ss_mutex mutex; /* serialises every statement; recursive */
  ss_db* database;

  /* The back end's execute under the mutex: changed-row count, -1 for an
   * empty SQL text (the database is not touched), no database or an
   * error. */
  int (*execute)(ZV_TriageDB* db, const char* sql);
  /* *out = NULL, then the back end's query under the mutex: row count, -1
   * as execute. */
  int (*query)(ZV_TriageDB* db, const char* sql, SS_DB_RESULT** out);
  /* "begin transaction;", "rollback transaction;", "commit transaction;":
   * 0 or -1. */
  int (*begin)(ZV_TriageDB* db);
  int (*rollback)(ZV_TriageDB* db);
  int (*commit)(ZV_TriageDB* db);
  /* max(id) + 1; 1 for an empty table; -1 on error. Another thread may take
   * the same id before the caller's insert: use execute_with_next_id, or
   * hold lock() across both. */
  int (*next_id)(ZV_TriageDB* db, const char* table);
  /* The id of the first row whose `column` equals `value`; 0 when no row,
   * -1 on error. */
  int (*id_by_field)(ZV_TriageDB* db, const char* table, const char* column, const char* value);
  /* Each empties its tables in one transaction under the mutex: 0, or -1
   * with every table as it was. A table this file does not have is
   * skipped. */
  int (*clear_triage)(ZV_TriageDB* db); /* rooms, patients, staff, types, ... */
  int (*clear_inspection)(ZV_TriageDB* db);
  int (*clear_inpatients)(ZV_TriageDB* db);
  int (*clear_dispensaries)(ZV_TriageDB* db);
  int (*clear_dispensary_staff)(ZV_TriageDB* db);
  int (*clear_dispensary_patients)(ZV_TriageDB* db);
  int (*clear_dashboard)(ZV_TriageDB* db);
  /* Row count of the table, -1 on error. */
  int (*count)(ZV_TriageDB* db, const char* table);
  /* The ticket number of today (local date of the wall clock): the one
   * `code` already has today when it has one, else the highest of today
   * plus 1 (compared as numbers), else 1. -1 on error. The table needs the
   * columns code, ticket_number and last_modify. The same caution as for
   * next_id applies: see execute_with_next_ticket. */
  int (*next_ticket_number)(ZV_TriageDB* db, const char* table, const char* code);

  /* Operations of the table modules. */
  ZV_TRIAGEDB_MODULE_FIELDS

  int layout; /* ZV_TRIAGEDB_LAYOUT_* */

  /* execute and query with `count` values bound to the "?" marks in order. */
  int (*execute_params)(ZV_TriageDB* db, const char* sql, const ss_db_param* params, int count);
  int (*query_params)(ZV_TriageDB* db, const char* sql, const ss_db_param* params, int count,
                      SS_DB_RESULT** out);
  /* Takes and releases the mutex, for callers that run several statements
   * as one step. Recursive; 0, or -1 for a NULL object. */
  int (*lock)(ZV_TriageDB* db);
  int (*unlock)(ZV_TriageDB* db);
  /* Under the mutex: takes next_id(table) and runs `sql` with that id bound
   * to its first "?" and `params` to the following ones. The id used, or
   * -1 (nothing changed). */
  int (*execute_with_next_id)(ZV_TriageDB* db, const char* table, const char* sql,
                              const ss_db_param* params, int count);
  /* Under the mutex: takes next_ticket_number(table, code) and runs `sql`
   * with that number bound to its first "?" and `params` to the following
   * ones. The ticket number used, or -1. */
  int (*execute_with_next_ticket)(ZV_TriageDB* db, const char* table, const char* code,
                                  const char* sql, const ss_db_param* params, int count);
};

/* Opens (creating when missing) the program's file with the given layout
 * (0 short, any other value full), making its folder when missing, and
 * brings its tables up to date. NULL (with an ERROR line) when the file
 * cannot be opened, is damaged (SQLite's quick check; the file is left
 * untouched) or its tables cannot be made. */
ZV_TriageDB* ZV_TriageDB_new(int layout);

/* Why the last open of this process failed (a damaged file is named with
 * what SQLite found in it), "" after a successful one. The text stays valid
 * on the calling thread until its next call. */
const char* ZV_TriageDB_open_error(void);

/* As ZV_TriageDB_new on the file `path`. NULL for a NULL or empty path
 * ("Invalid local DB name!"). */
ZV_TriageDB* ZV_TriageDB_new_at(const char* path, int layout);

/* Under its mutex closes the database, then frees the mutex and the object.
 * Nobody may use the object any more. NULL is allowed. */
void ZV_TriageDB_free(ZV_TriageDB* db);

/* Registers what the table modules provide for objects made from now on
 * (NULL clears it), and reads it back. */
void ZV_TriageDB_set_modules(const ZV_TriageDB_modules* modules);
ZV_TriageDB_modules ZV_TriageDB_get_modules(void);

#ifdef __cplusplus
}
#endif
#endif
