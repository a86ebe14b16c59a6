/*
 * Opens the local SQLite file, brings its tables to the chosen layout and hands out a ZV_TriageDB
 * whose function pointers run the statements. Opening keeps a fixed order: integrity check,
 * journal mode, function pointers and mutex, tables, then the columns an older file lacks. A
 * statement goes through argument checks, takes the handle's mutex and reaches ss_db. Numbering
 * and clearing hold that mutex over several statements which lock it again, so they need a mutex
 * the same thread can take repeatedly. The record modules are process-wide and copied into a
 * handle at opening, so they must be set first.
 */
#include "ZV_TriageDB.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "ss_log.h"

namespace {

// Tables of both layouts. Every statement keeps an existing file's data.
const char* const kShared[] = {
    "CREATE TABLE IF NOT EXISTS zv_room_caller('room_id' integer  NOT NULL default "
    "0,`caller_number` integer  NOT NULL default 0,'GroupNum' integer  default 1);",
    "CREATE TABLE IF NOT EXISTS zvinsp_item('id' integer PRIMARY KEY NOT NULL,`code` varchar(20) "
    "UNIQUE  NOT NULL,`name` varchar(64) NOT NULL,'is_actived' integer default 0);",
    "CREATE TABLE IF NOT EXISTS zvinsp_device('id' integer PRIMARY KEY NOT NULL,`code` varchar(20) "
    "UNIQUE  NOT NULL,`name` varchar(20) NOT NULL,`user_name` varchar(20) NOT NULL,`password` "
    "varchar(20) NOT NULL);",
    "CREATE TABLE IF NOT EXISTS zvinsp_device_caller('id' integer PRIMARY KEY NOT NULL,'device_id' "
    "integer,'caller_number' integer);",
    "CREATE TABLE IF NOT EXISTS zvinsp_device_and_item ('id' integer PRIMARY KEY NOT "
    "NULL,'device_id' integer NOT NULL,'item_id' integer NOT NULL);",
    "CREATE TABLE IF NOT EXISTS zvinsp_room ('id' integer PRIMARY KEY NOT NULL,'code' varchar(20) "
    "NOT NULL,'name' varchar(20) NOT NULL,'abbr' varchar(10),'number' integer );",
    "CREATE TABLE IF NOT EXISTS zvinsp_device_in_room ('id' integer PRIMARY KEY NOT "
    "NULL,'device_id' integer NOT NULL,'room_id' integer NOT NULL);",
    "CREATE TABLE IF NOT EXISTS zvinsp_patient( 'id' integer PRIMARY KEY NOT NULL,'charge_code' "
    "varchar(20) NOT NULL,'code' varchar(20) NOT NULL,`name` varchar(20) NOT NULL,`abbr` "
    "varchar(10) ,`item_id` integer,`device_id` integer,`last_modify` datetime NOT "
    "NULL,`ticket_number` varchar(20),`ticket_time` datetime,`call_time` datetime,`end_time` "
    "datetime,`state` integer default 0,`queue_ahead` integer default 0,'queue_time' datetime "
    ",'pass_count' integer default 0,'queue_state'integer default 0);",
    "CREATE TABLE IF NOT EXISTS zv_room(`id` integer PRIMARY KEY NOT NULL,`number` integer,`name` "
    "varchar(20),`message` varchar(256),`area_id` integer NOT NULL default 1);",
    "create table if not exists zv_audio (`area_id` integer not null,`audio_ip` "
    "varchar(16),`department_id` integer);",
    "create table if not exists zv_area (`id` integer PRIMARY KEY not null);",
    "CREATE TABLE IF NOT EXISTS zv_inpatient(`id` integer PRIMARY KEY NOT NULL,`code` varchar(20) "
    "UNIQUE NOT NULL,`name` varchar(20) NOT NULL,`abbr` varchar(10),`sex` integer NOT "
    "NULL,`birthday` datetime NOT NULL,`checkin_date` datetime NOT NULL,`checkout_date` "
    "datetime,`zone_number` integer NOT NULL,`room_number` varchar(20),`bed_number` "
    "varchar(20),`doctor` varchar(20) NOT NULL,`care_level` integer NOT NULL,`condition` "
    "varchar(20),`note` varchar(50),`last_modify` datetime NOT NULL,'v1' VARCHAR(256),'v2' "
    "VARCHAR(256),'v3' VARCHAR(256),'v4' VARCHAR(256),'v5' VARCHAR(256),'v6' VARCHAR(256),'v7' "
    "VARCHAR(256),'v8' VARCHAR(256),'v9' VARCHAR(256),'v10' VARCHAR(256),'v11' VARCHAR(256),'v12' "
    "VARCHAR(256),'v13' VARCHAR(256),'v14' VARCHAR(256),'v15' VARCHAR(256),'v16' "
    "VARCHAR(256),'v17' VARCHAR(256),'v18' VARCHAR(256),'v19' VARCHAR(256),'v20' VARCHAR(256));",
    "CREATE TABLE IF NOT EXISTS zvqy_dispensary('code' varchar(20)  ,'name'varchar(20) not "
    "null,'abbr' varchar(20),'group_number' integer default 0) ;",
    "CREATE TABLE IF NOT EXISTS zvqy_doctor('code' varchar(20)  not null,'name'varchar(20) not "
    "null,'username' varchar(10) not null,'password' varchar(20), 'state' integer default 0 );",
    "CREATE TABLE IF NOT EXISTS zvqy_patient('sn' varchar(20)  PRIMARY KEY NOT NULL,'code' "
    "varchar(20)  not null,'name'varchar(20) not null,'abbr'varchar(20) not null,'dispensary_name' "
    "varchar(20) not null,'register_time' datetime not null,'ticket_number' "
    "varchar(20),'ticket_time' datetime ,'window' integer default 0,'doctor_code' "
    "varchar(20),'state' integer default 0,'call_time' datetime,'end_time' datetime,'id' integer   "
    "NOT NULL,'act'integer default 0);",
    "CREATE TABLE IF NOT EXISTS zv_dashboard_data('area' integer PRIMARY KEY NOT NULL,'title' "
    "varchar(16),'k1' varchar(16),'v1' varchar(16),'k2' varchar(16),'v2' varchar(16),'k3' "
    "varchar(16),'v3' varchar(16),'k4' varchar(16),'v4' varchar(16));",
    "CREATE TABLE IF NOT EXISTS zv_dashboard_message('title' varchar(16) PRIMARY KEY NOT "
    "NULL,'message' varchar(1024));",
    "CREATE TABLE IF NOT EXISTS zv_inpatient_key ('number'ingeger PRIMARY KEY NOT NULL ,'name' "
    "VARCHAR(128));",
};

// The full layout (local-only queue).
const char* const kFull[] = {
    "CREATE TABLE IF NOT EXISTS zv_department(`id` integer PRIMARY KEY NOT NULL,`code` varchar(20) "
    "UNIQUE  NOT NULL,`name` varchar(32) NOT NULL,`abbr` varchar(16) NOT NULL,`ticket_prefix` "
    "varchar(4),`is_actived` integer default 0,`area_id` integer NOT NULL default 1);",
    "CREATE TABLE IF NOT EXISTS zv_type(`id` integer PRIMARY KEY NOT NULL,`name` varchar(32) NOT "
    "NULL,`abbr` varchar(16) NOT NULL,`department_code` varchar(20) ,`department_id` "
    "integer,`isExpert` integer default 0);",
    "CREATE TABLE IF NOT EXISTS zv_doctor(`id` integer PRIMARY KEY NOT NULL,`code` varchar(20) NOT "
    "NULL,`name` varchar(20) NOT NULL,`abbr` varchar(10) NOT NULL,`title` varchar(20) ,`sex` "
    "varchar(20) ,`username` varchar(20) NOT NULL,`password` varchar(20) NOT NULL,`login_state` "
    "integer NOT NULL default 0,`department_code` varchar(20));",
    "CREATE TABLE IF NOT EXISTS zv_doctor_department('id' integer PRIMARY KEY NOT NULL,'doctor_id' "
    "integer,'department_id' integer,'type_id' integer);",
    "CREATE TABLE IF NOT EXISTS zv_patient(`id` integer PRIMARY KEY NOT NULL,`sn` varchar(20) NOT "
    "NULL,`code` varchar(20) ,`sscard` varchar(20), `name` varchar(20),`abbr` "
    "varchar(10),`department_id` integer,`type_id` integer,`doctor_id` integer,`register_time` "
    "datetime NOT NULL,`state` integer default 0,`ticket_number` varchar(20),`ticket_order` "
    "integer default 0,`ticket_time` datetime,`call_time` datetime,`treat_time` "
    "datetime,`reg_state` integer default 0,`queue_ahead` integer default 0,'calling_doctorid' "
    "integer default 0,'queue_time' datetime);",
};

// The short layout (database HIS source); it empties zv_debug on every open.
const char* const kShort[] = {
    "CREATE TABLE IF NOT EXISTS zv_version (`name` varchar(20) PRIMARY KEY  NOT NULL,`version` int "
    "NOT NULL default 0);",
    "CREATE TABLE IF NOT EXISTS zv_department(`code` varchar(20) ,`name` varchar(32) );",
    "CREATE TABLE IF NOT EXISTS zv_type(`name` varchar(32) ,`department_code` varchar(20),`code` "
    "varchar(20) );",
    "CREATE TABLE IF NOT EXISTS zv_doctor(`code` varchar(20) ,`name` varchar(20) ,`title` "
    "varchar(20) ,`sex` varchar(10),`department_code` varchar(20));",
    "CREATE TABLE IF NOT EXISTS zv_nurse(`code` varchar(20) ,`name` varchar(20) ,`title` "
    "varchar(20) ,`sex` varchar(10),`department_code` varchar(20));",
    "CREATE TABLE IF NOT EXISTS zv_patient('sn' varchar(20) ,`code` varchar(20) ,`sscard` "
    "varchar(20) ,`name` varchar(20),`department_code` varchar(20),`type_name` "
    "varchar(32),`doctor_code` varchar(20),`register_time` datetime ,`ticket_number` "
    "varchar(20),`ticket_order` integer default 0,`state` integer default 0,`type_code` "
    "varchar(20));",
    "CREATE TABLE IF NOT EXISTS zv_debug(`name` varchar(20) ,`message` varchar(200));",
    "delete from zv_debug;",
};

// Columns that files of older versions lack, added after the tables are made.
struct AddedColumn {
  const char* table;
  const char* column;
  // Pasted unchanged after the column name in the ALTER TABLE, so it also carries the default,
  // which SQLite then gives to the rows already stored.
  const char* type;
  // Set for a table that only the full layout makes. In the short layout the lookup would fail on
  // the missing table and count as an error.
  bool full_only;
};

// A new file needs some of these too, because the CREATE statements differ by layout: the full
// zv_type has no code, the full zv_patient no type_name or type_code, and the short zv_patient no
// queue_time.
const AddedColumn kAddedColumns[] = {
    {"zv_doctor_department", "type_id", " integer default 0", true},
    {"zvinsp_patient", "queue_ahead", "integer default 0 ", false},
    {"zvinsp_patient", "pass_count", "integer default 0 ", false},
    {"zvinsp_patient", "queue_state", "integer default 0 ", false},
    {"zvinsp_patient", "queue_time", "datetime", false},
    {"zv_doctor", "sex", "varchar(10)", false},
    {"zv_doctor", "title", "varchar(20)", false},
    {"zv_doctor", "department_code", "varchar(20)", false},
    {"zv_patient", "type_name", "varchar(32)", false},
    {"zv_patient", "queue_time", "datetime", false},
    {"zvqy_dispensary", "group_number", " integer default 0", false},
    {"zv_type", "code", " varchar(20)", false},
    {"zv_patient", "type_code", " varchar(20)", false},
    {"zvqy_patient", "act", " integer default 0", false},
};

// The twenty extra inpatient values come together: all are added when v1 is
// missing.
constexpr int kInpatientExtras = 20;
const char kInpatientExtraType[] = " varchar(256)";

// Names from both layouts together: zv_nurse and zv_debug are made only by the short one.
// clear_tables skips a table the file lacks, so one list serves both.
const char* const kTriageTables[] = {"zv_room",  "zv_patient",    "zv_doctor", "zv_nurse",
                                     "zv_type",  "zv_department", "zv_area",   "zv_audio",
                                     "zv_debug", "zv_room_caller"};
const char* const kInspectionTables[] = {"zvinsp_item", "zvinsp_device", "zvinsp_room",
                                         "zvinsp_patient"};
// The upper case of the second name does no harm: has_table compares without case and SQLite
// resolves table names the same way.
const char* const kInpatientTables[] = {"zv_inpatient", "ZV_INPATIENT_KEY"};
const char* const kDispensaryTables[] = {"zvqy_dispensary"};
const char* const kDispensaryStaffTables[] = {"zvqy_doctor"};
const char* const kDispensaryPatientTables[] = {"zvqy_patient"};
const char* const kDashboardTables[] = {"zv_dashboard_data", "zv_dashboard_message"};

// Guards g_modules, which is replaced and copied as a whole, so a reader gets one complete set and
// never a mixture of two.
std::mutex g_modules_mutex;
ZV_TriageDB_modules g_modules{};

// Holds the handle's mutex for a scope, so that every early return releases it. It is the mutex
// that the public lock and unlock work on, so a caller's own hold also keeps out the statements of
// other threads. Scopes nest: a numbering function holds one while each of its queries opens
// another.
class Locked {
 public:
  explicit Locked(ZV_TriageDB* db) : db_(db) { ss_mutex_lock(&db_->mutex); }
  ~Locked() { ss_mutex_unlock(&db_->mutex); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  ZV_TriageDB* db_;
};

bool blank_sql(const char* sql) {
  if (!sql) return true;
  // Read as unsigned char because isspace is undefined for negative values, which bytes above 0x7F
  // would give where char is signed.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(sql); *p; ++p)
    if (!std::isspace(*p)) return false;
  return true;
}

// Table and column names cannot be bound, so only plain identifiers get
// into a statement.
bool valid_name(const char* name) {
  // The length limit also keeps the finished statement inside the 256 byte buffer of with_name.
  // The id lookup with two names of 64 characters comes to 153.
  if (!name || !*name || std::strlen(name) > 64) return false;
  if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (const char* p = name; *p; ++p)
    if (!(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')) return false;
  return true;
}

// The default column is itself a valid name, so callers that have only a table pass the second
// test unaffected.
bool check_names(const char* table, const char* column = "id") {
  if (valid_name(table) && valid_name(column)) return true;
  SS_LOG_ERROR("Invalid table or column name[%s][%s]\n", table ? table : "", column ? column : "");
  return false;
}

// The common way to ss_db for everything that changes data. A negative result means failure;
// otherwise the caller gets what ss_db_execute returned.
int db_execute_params(ZV_TriageDB* db, const char* sql, const ss_db_param* params, int count) {
  if (!db || blank_sql(sql)) {
    SS_LOG_ERROR("Invalid SQL statements[%s]\n", sql ? sql : "");
    return -1;
  }
  Locked lock(db);
  // Tested only once the mutex is held, since ZV_TriageDB_free clears the pointer under the same
  // mutex.
  if (!db->database) return -1;
  return ss_db_execute(db->database, sql, params, count);
}

int db_query_params(ZV_TriageDB* db, const char* sql, const ss_db_param* params, int count,
                    SS_DB_RESULT** out) {
  // Cleared before any check, so a refused call leaves NULL behind instead of an old pointer the
  // caller might free again.
  if (out) *out = nullptr;
  if (!db || blank_sql(sql)) {
    SS_LOG_ERROR("Invalid SQL statements[%s]\n", sql ? sql : "");
    return -1;
  }
  Locked lock(db);
  if (!db->database) return -1;
  return ss_db_query(db->database, sql, params, count, out);
}

int db_execute(ZV_TriageDB* db, const char* sql) { return db_execute_params(db, sql, nullptr, 0); }

int db_query(ZV_TriageDB* db, const char* sql, SS_DB_RESULT** out) {
  return db_query_params(db, sql, nullptr, 0, out);
}

// Reduces a result to 0 or -1, which is what lets callers test a commit with == 0.
int status(int rc) { return rc < 0 ? -1 : 0; }

// Each of these three takes the mutex for its own statement only. All threads share one
// connection, so a group stays whole only when the caller holds the mutex from begin to commit or
// rollback, as clear_tables does.
int db_begin(ZV_TriageDB* db) { return status(db_execute(db, "begin transaction;")); }
int db_rollback(ZV_TriageDB* db) { return status(db_execute(db, "rollback transaction;")); }
int db_commit(ZV_TriageDB* db) { return status(db_execute(db, "commit transaction;")); }

// Every successful lock needs its own unlock from the same thread, including nested ones.
int db_lock(ZV_TriageDB* db) { return db ? ss_mutex_lock(&db->mutex) : -1; }
int db_unlock(ZV_TriageDB* db) { return db ? ss_mutex_unlock(&db->mutex) : -1; }

// The first cell of a one-value query: 1 with *value set (0 for an SQL NULL
// or no row, *is_null telling which), -1 on error.
int query_value(ZV_TriageDB* db, const std::string& sql, const ss_db_param* params, int count,
                long long* value, bool* is_null) {
  SS_DB_RESULT* r = nullptr;
  int n = db_query_params(db, sql.c_str(), params, count, &r);
  if (n < 0) return -1;
  // With no row there may be no cell, which is treated like an SQL NULL. Both outputs are taken
  // before the result is freed.
  SS_DB_VALUE* cell = ss_db_result_cell(r, 0, 0);
  *is_null = !cell || !cell->value;
  *value = ss_db_value_as_int64(cell);
  ss_db_result_free(r);
  return 1;
}

// Fills one or two %s marks; with a single mark the second argument is ignored. Names go in
// unquoted, so they must have passed check_names or be constants of this program. Longer text
// would be cut at 255 characters.
std::string with_name(const char* fmt, const char* a, const char* b = "") {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// Turns a 64-bit value into an int result in which -1 means failure: 2147483647 passes, while
// 2147483648 and any negative value become -1.
int clamp_id(long long v) { return v < 0 || v > 0x7FFFFFFF ? -1 : static_cast<int>(v); }

// Gives the highest id plus one, so 41 leads to 42, and the id of a deleted last row is given out
// again. The number is not reserved: for an insert use db_execute_with_next_id, which keeps the
// mutex until the row is written.
int db_next_id(ZV_TriageDB* db, const char* table) {
  if (!db || !check_names(table)) return -1;
  long long max = 0;
  bool is_null = true;
  if (query_value(db, with_name("select max(id) from %s;", table), nullptr, 0, &max, &is_null) < 0)
    return -1;
  // max() over an empty table yields one row holding NULL, so numbering starts at 1.
  return is_null ? 1 : clamp_id(max + 1);
}

// Returns the id, 0 when no row matches and -1 on an error. Since db_next_id starts at 1, 0 is
// free to mean not found. When several rows match, the first one the query returns is used; no
// order is set.
int db_id_by_field(ZV_TriageDB* db, const char* table, const char* column, const char* value) {
  if (!db || !check_names(table, column)) return -1;
  ss_db_param p = ss_db_text(value);
  long long id = 0;
  bool is_null = true;
  if (query_value(db, with_name("select id from %s where %s=?;", table, column), &p, 1, &id,
                  &is_null) < 0)
    return -1;
  return is_null ? 0 : clamp_id(id);
}

int db_count(ZV_TriageDB* db, const char* table) {
  if (!db || !check_names(table)) return -1;
  long long n = 0;
  bool is_null = true;
  if (query_value(db, with_name("select count(*) from %s;", table), nullptr, 0, &n, &is_null) < 0)
    return -1;
  // A table with more rows than an int can hold reports -1, the same as a failed query.
  return clamp_id(n);
}

// Today's local date from the wall clock, as the last_modify texts begin.
std::string today() {
  std::tm tm = rx::now_local();
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Gives a code its ticket for today: the one it already holds, else the day's highest plus one. A
// repeated call for a code whose ticket is stored therefore does not use up a new number.
int db_next_ticket_number(ZV_TriageDB* db, const char* table, const char* code) {
  if (!db || !check_names(table)) return -1;
  // A date alone works as the lower bound because the times are compared as text: "2024-05-06
  // 08:00:00" is longer than "2024-05-06" and sorts after it, while "2024-05-05 23:59:59" sorts
  // before it.
  const std::string day = today();
  // Held across both queries so that no other thread using this handle can store a ticket between
  // them.
  Locked lock(db);
  long long n = 0;
  bool is_null = true;
  ss_db_param own[] = {ss_db_text(code), ss_db_text(day.c_str())};
  if (query_value(
          db, with_name("select ticket_number from %s where code =? and last_modify >=?;", table),
          own, 2, &n, &is_null) < 0)
    return -1;
  // A row of today without a ticket, or with one that does not read above zero, falls through to a
  // new number.
  if (!is_null && n > 0) return clamp_id(n);
  // Ticket numbers are texts; compared as texts "9" would follow "10".
  ss_db_param since = ss_db_text(day.c_str());
  if (query_value(db,
                  with_name("select max(cast(ticket_number as integer)) from %s where "
                            "last_modify >=?;",
                            table),
                  &since, 1, &n, &is_null) < 0)
    return -1;
  // Numbering restarts each day: with no row changed today the maximum is NULL and the result is
  // 1. With tickets "9" and "10" the cast makes the maximum 10 and the result 11.
  return is_null || n < 0 ? 1 : clamp_id(n + 1);
}

// Runs `sql` with `first` bound before the caller's parameters.
int execute_with_first(ZV_TriageDB* db, int first, const char* sql, const ss_db_param* params,
                       int count) {
  if (count < 0 || (count > 0 && !params)) return -1;
  // The bindings go by position, so the first mark in the caller's statement must be the one for
  // the number, and the caller's own values follow from the second mark on.
  std::vector<ss_db_param> all;
  all.reserve(static_cast<size_t>(count) + 1);
  all.push_back(ss_db_int(first));
  for (int i = 0; i < count; ++i) all.push_back(params[i]);
  if (db_execute_params(db, sql, all.data(), static_cast<int>(all.size())) < 0) return -1;
  // The caller gets the number that was bound, not a row count, so it learns the id or ticket its
  // row received.
  return first;
}

int db_execute_with_next_id(ZV_TriageDB* db, const char* table, const char* sql,
                            const ss_db_param* params, int count) {
  if (!db) return -1;
  // Choosing the id and writing the row happen under one hold. Without it two threads could read
  // the same maximum and both insert with the same id.
  Locked lock(db);
  int id = db_next_id(db, table);
  if (id < 0) return -1;
  return execute_with_first(db, id, sql, params, count);
}

int db_execute_with_next_ticket(ZV_TriageDB* db, const char* table, const char* code,
                                const char* sql, const ss_db_param* params, int count) {
  if (!db) return -1;
  // Held until the statement has run, so that two callers cannot be given the same new ticket
  // before either has stored it.
  Locked lock(db);
  int ticket = db_next_ticket_number(db, table, code);
  if (ticket < 0) return -1;
  return execute_with_first(db, ticket, sql, params, count);
}

// 1 when the file has the table, 0 when not, -1 on error.
int has_table(ZV_TriageDB* db, const char* table) {
  // A table name can be bound here because it is compared as a value in sqlite_master and not used
  // as an identifier.
  ss_db_param p = ss_db_text(table);
  long long n = 0;
  bool is_null = true;
  if (query_value(db,
                  "select count(*) from sqlite_master where type='table' and name=? collate "
                  "nocase;",
                  &p, 1, &n, &is_null) < 0)
    return -1;
  return n > 0 ? 1 : 0;
}

// Empties the tables in one transaction, held under the mutex throughout.
template <size_t N>
int clear_tables(ZV_TriageDB* db, const char* const (&tables)[N]) {
  if (!db) return -1;
  Locked lock(db);
  // SQLite refuses a begin inside an open transaction, so a call made within one returns -1 here
  // and leaves the outer transaction alone.
  if (!db->database || db_begin(db) < 0) return -1;
  for (const char* table : tables) {
    int present = has_table(db, table);
    if (present == 0) continue;
    // One failure undoes the deletes already done, so either all tables present are emptied or
    // none is.
    if (present < 0 || db_execute(db, with_name("delete from %s;", table).c_str()) < 0) {
      db_rollback(db);
      return -1;
    }
  }
  // A commit can fail and leave the transaction open, for instance while another connection keeps
  // the file busy. The rollback closes it so that the next begin can succeed.
  if (db_commit(db) < 0) {
    db_rollback(db);
    return -1;
  }
  return 0;
}

int db_clear_triage(ZV_TriageDB* db) { return clear_tables(db, kTriageTables); }
int db_clear_inspection(ZV_TriageDB* db) { return clear_tables(db, kInspectionTables); }
int db_clear_inpatients(ZV_TriageDB* db) { return clear_tables(db, kInpatientTables); }
int db_clear_dispensaries(ZV_TriageDB* db) { return clear_tables(db, kDispensaryTables); }
int db_clear_dispensary_staff(ZV_TriageDB* db) { return clear_tables(db, kDispensaryStaffTables); }
int db_clear_dispensary_patients(ZV_TriageDB* db) {
  return clear_tables(db, kDispensaryPatientTables);
}
int db_clear_dashboard(ZV_TriageDB* db) { return clear_tables(db, kDashboardTables); }

template <size_t N>
bool run_all(ZV_TriageDB* db, const char* const (&statements)[N]) {
  // Runs in list order and stops at the first failure. The order matters in kShort, where zv_debug
  // must exist before the delete that empties it.
  for (const char* sql : statements)
    if (db_execute(db, sql) < 0) return false;
  return true;
}

// Makes the shared tables and those of one layout in a single transaction, so a failure leaves no
// half-made layout. A table that already exists keeps its columns as they are; add_missing_columns
// sees to those afterwards.
bool create_tables(ZV_TriageDB* db, bool full) {
  Locked lock(db);
  if (db_begin(db) < 0) return false;
  bool ok = run_all(db, kShared) && (full ? run_all(db, kFull) : run_all(db, kShort));
  if (ok && db_commit(db) == 0) return true;
  db_rollback(db);
  return false;
}

// 1 when the table has the column, 0 when not, -1 when the table cannot be
// read.
int has_column(ZV_TriageDB* db, const char* table, const char* column) {
  SS_DB_RESULT* r = nullptr;
  // The count makes SQLite return one row even for an empty table, so there is a result to take
  // the column names from. A missing table makes the query fail, which is reported as -1 and not
  // as a missing column.
  int n = db_query(db, with_name("select count(*),* from %s limit 1", table).c_str(), &r);
  if (n < 0) return -1;
  int found = 0;
  // Column names are compared without case, as SQLite treats them. The count column comes first
  // and matches no plain identifier.
  for (int c = 0; r && c < r->ncols && !found; ++c)
    if (r->cols[c].name && strcasecmp(r->cols[c].name, column) == 0) found = 1;
  ss_db_result_free(r);
  return found;
}

// Adds the given columns, all of one type, in one transaction: either every column is there
// afterwards or none of them. This is what allows v1 to stand for all twenty inpatient values.
bool add_columns(ZV_TriageDB* db, const char* table, const std::vector<std::string>& columns,
                 const char* type) {
  Locked lock(db);
  if (db_begin(db) < 0) return false;
  for (const std::string& column : columns) {
    char sql[256];
    std::snprintf(sql, sizeof sql, "alter TABLE %s add column %s %s;", table, column.c_str(), type);
    if (db_execute(db, sql) < 0) {
      db_rollback(db);
      return false;
    }
  }
  if (db_commit(db) == 0) return true;
  db_rollback(db);
  return false;
}

// Brings tables made by older versions up to date. Runs after the tables
// are made, so a table an old file lacks already has every column.
bool add_missing_columns(ZV_TriageDB* db, bool full) {
  bool ok = true;
  for (const AddedColumn& c : kAddedColumns) {
    // Must come before has_column, which would report the absent table as an error.
    if (c.full_only && !full) continue;
    // Each missing column gets a transaction of its own, so one that cannot be added does not undo
    // the others. In the assignments below, ok stands last so that the work is still done after an
    // earlier failure.
    int present = has_column(db, c.table, c.column);
    if (present == 0)
      ok = add_columns(db, c.table, {c.column}, c.type) && ok;
    else if (present < 0)
      ok = false;
  }
  int present = has_column(db, "zv_inpatient", "v1");
  if (present == 0) {
    std::vector<std::string> extras;
    // Counts from 1, giving v1 to v20, the names the CREATE statement of zv_inpatient uses.
    for (int i = 1; i <= kInpatientExtras; ++i) extras.push_back("v" + std::to_string(i));
    ok = add_columns(db, "zv_inpatient", extras, kInpatientExtraType) && ok;
  } else if (present < 0) {
    ok = false;
  }
  return ok;
}

// Needs no open database, but has to run before the handle is returned, because callers reach the
// functions only through these pointers.
void fill_operations(ZV_TriageDB* db) {
  db->execute = db_execute;
  db->query = db_query;
  db->begin = db_begin;
  db->rollback = db_rollback;
  db->commit = db_commit;
  db->next_id = db_next_id;
  db->id_by_field = db_id_by_field;
  db->clear_triage = db_clear_triage;
  db->clear_inspection = db_clear_inspection;
  db->clear_inpatients = db_clear_inpatients;
  db->clear_dispensaries = db_clear_dispensaries;
  db->clear_dispensary_staff = db_clear_dispensary_staff;
  db->clear_dispensary_patients = db_clear_dispensary_patients;
  db->clear_dashboard = db_clear_dashboard;
  db->count = db_count;
  db->next_ticket_number = db_next_ticket_number;
  // A copy taken at this moment: a later ZV_TriageDB_set_modules does not reach handles that are
  // already open.
  ZV_TriageDB_modules m = ZV_TriageDB_get_modules();
  db->insp_item_ops = m.insp_item_ops;
  db->department_ops = m.department_ops;
  db->type_ops = m.type_ops;
  db->doctor_ops = m.doctor_ops;
  db->room_ops = m.room_ops;
  db->patient_ops = m.patient_ops;
  db->imports = m.imports;
  db->execute_params = db_execute_params;
  db->query_params = db_query_params;
  db->lock = db_lock;
  db->unlock = db_unlock;
  db->execute_with_next_id = db_execute_with_next_id;
  db->execute_with_next_ticket = db_execute_with_next_ticket;
}

// The error text is kept outside any handle, because a failed opening returns none. It belongs to
// the whole process, so the latest opening on any thread replaces it.
std::mutex g_open_error_mutex;
std::string g_open_error;

void set_open_error(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_open_error_mutex);
  g_open_error = text;
}

// "" when SQLite finds the file sound (an empty or new file is), else what
// it found. A file that is no database fails the check itself.
std::string damage_of(ss_db* handle) {
  SS_DB_RESULT* r = nullptr;
  // quick_check answers with a single row "ok", or with one row for each problem found. Only the
  // first is kept, which is enough for the message.
  const int n = ss_db_query(handle, "PRAGMA quick_check;", nullptr, 0, &r);
  std::string found;
  if (n < 0) {
    found = ss_db_error(handle);
  } else {
    const SS_DB_VALUE* v = ss_db_result_cell(r, 0, 0);
    const std::string first = v && v->value ? v->value : "";
    // An empty or missing answer still has to count as damage, so it gets a text of its own; an
    // empty return value means sound.
    if (first != "ok") found = first.empty() ? "check failed" : first;
  }
  ss_db_result_free(r);
  return found;
}

// Every save is one transaction, and a commit with the rollback journal
// syncs four times (journal, folder, journal header, database). With the
// write-ahead log at synchronous FULL a commit syncs once and is as durable.
void use_write_ahead_log(ss_db* handle, const char* path) {
  SS_DB_RESULT* r = nullptr;
  // SQLite answers with the mode now in force, not with an error, when it cannot switch, so the
  // returned text has to be compared. The mode cannot be changed to WAL inside a transaction, so
  // this runs before create_tables begins one.
  const int n = ss_db_query(handle, "PRAGMA journal_mode=WAL;", nullptr, 0, &r);
  const SS_DB_VALUE* v = n > 0 ? ss_db_result_cell(r, 0, 0) : nullptr;
  if (!v || !v->value || std::strcmp(v->value, "wal") != 0)
    SS_LOG_WARN("Local database %s keeps its rollback journal", path);
  ss_db_result_free(r);
  // The journal mode is stored in the file, but synchronous holds only for this connection and is
  // set again at each opening. It is set whether or not the switch to WAL succeeded.
  ss_db_execute(handle, "PRAGMA synchronous=FULL;", nullptr, 0);
}

}  // namespace

extern "C" {

const char* ZV_TriageDB_open_error(void) {
  // One copy for each thread, so the returned pointer stays valid after the lock is released,
  // until the same thread calls this function again.
  static thread_local std::string copy;
  std::lock_guard<std::mutex> lock(g_open_error_mutex);
  copy = g_open_error;
  return copy.c_str();
}

// Opens or creates the file at path and returns a handle the caller releases with
// ZV_TriageDB_free. On failure it returns NULL and leaves the reason for ZV_TriageDB_open_error.
// Columns that cannot be added only cause a warning, and the handle is still returned.
ZV_TriageDB* ZV_TriageDB_new_at(const char* path, int layout) {
  if (!path || !*path) {
    SS_LOG_ERROR("Invalid local DB name!");
    set_open_error("Invalid local DB name!");
    return nullptr;
  }
  // Any layout value other than the short one counts as full.
  const bool full = layout != ZV_TRIAGEDB_LAYOUT_SHORT;
  rx::make_parent_dirs(path);
  struct stat st;
  // Looked up before the file is opened, since making the tables gives it content. A file that
  // does not exist yet fails stat and so is not reported as empty.
  const bool was_empty = ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  const std::string url = std::string("sqlite://") + path;
  ss_db* handle = ss_db_new_with_charset(url.c_str(), SS_DB_CHARSET_DEFAULT);
  if (!handle) {
    SS_LOG_ERROR("Can not open local Sqlite3 database[%s]", rx::base_name(path));
    set_open_error(std::string("Can not open local database ") + path);
    return nullptr;
  }
  // A damaged file is left as it is for repair: no table is made in it.
  const std::string damage = damage_of(handle);
  if (!damage.empty()) {
    const std::string text = std::string("Local database ") + path + " is damaged (" + damage +
                             "); it is left as it is";
    SS_LOG_ERROR("%s", text.c_str());
    SS_LOG_ERROR("Can not open local Sqlite3 database[%s]", rx::base_name(path));
    set_open_error(text);
    // No ZV_TriageDB owns the connection yet, so it is freed directly. From the assignment to
    // db->database on, ZV_TriageDB_free does it.
    ss_db_free(handle);
    return nullptr;
  }
  if (was_empty)
    SS_LOG_ERROR("Local database %s was an empty file: it starts again with empty tables", path);
  use_write_ahead_log(handle, path);
  auto* db = new ZV_TriageDB();
  db->database = handle;
  db->layout = full ? ZV_TRIAGEDB_LAYOUT_FULL : ZV_TRIAGEDB_LAYOUT_SHORT;
  fill_operations(db);
  // The mutex has to exist first, because create_tables and each statement in it lock it.
  if (ss_mutex_create(&db->mutex) != 0 || !create_tables(db, full)) {
    // Opening is lazy in SQLite: a file that is no database fails here.
    SS_LOG_ERROR("Can not open local Sqlite3 database[%s]", rx::base_name(path));
    set_open_error(std::string("Can not make the tables of local database ") + path);
    ZV_TriageDB_free(db);
    return nullptr;
  }
  // Clears the text of an earlier failed attempt, so an empty text goes with a successful opening.
  set_open_error("");
  if (!add_missing_columns(db, full))
    SS_LOG_WARN("Local database[%s]: some columns could not be added\n", rx::base_name(path));
  return db;
}

ZV_TriageDB* ZV_TriageDB_new(int layout) {
  // The parts are joined without a separator, so the program directory has to end in one.
  const std::string path = rx::program_dir() + "talkmesh/database/" ZV_TRIAGEDB_FILE_NAME;
  return ZV_TriageDB_new_at(path.c_str(), layout);
}

// Waits for a statement in progress, then closes the connection and deletes the handle. Callers
// must make sure no other thread uses the handle from here on, because the mutex goes with it.
// NULL is ignored.
void ZV_TriageDB_free(ZV_TriageDB* db) {
  if (!db) return;
  ss_mutex_lock(&db->mutex);
  ss_db_free(db->database);
  db->database = nullptr;
  ss_mutex_unlock(&db->mutex);
  ss_mutex_destroy(&db->mutex);
  delete db;
}

void ZV_TriageDB_set_modules(const ZV_TriageDB_modules* modules) {
  std::lock_guard<std::mutex> lock(g_modules_mutex);
  // NULL resets to an empty set, so handles opened afterwards carry no record operations or
  // imports.
  g_modules = modules ? *modules : ZV_TriageDB_modules{};
}

ZV_TriageDB_modules ZV_TriageDB_get_modules(void) {
  std::lock_guard<std::mutex> lock(g_modules_mutex);
  return g_modules;
}

}  // extern "C"
