#include "zvqy_dispensary.h"

#include "ZV_HisUpdate_internal.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/format.h"
#include "ss_log.h"
#include "ss_utils.h"

namespace {

using zvhis::abbr_of;
using zvhis::cell_text;
using zvhis::LocalLock;
using zvhis::local_time;
using zvhis::rendered;
using zvhis::trimmed_into;

// Register times are compared on this many characters ("%Y-%m-%d %H:%M:%S").
constexpr size_t kTimeLength = 19;

bool empty(const char* s) { return !s || !*s; }

std::string text(const char* s) { return s ? s : ""; }

// A trimmed cell for an import argument: NULL for an empty text.
const char* arg(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

const char* local_format() { return SS_UTILS_TIME_FORMAT; }

const char* his_format(const zvqy_his* his) {
  return his->time_format && *his->time_format ? his->time_format : local_format();
}

// A one-row lookup: 1 found, 0 not, -1 failed.
int exists(ZV_TriageDB* db, const char* sql, const char* key) {
  ss_db_param p = ss_db_text(key);
  SS_DB_RESULT* r = nullptr;
  int n = db->query_params(db, sql, &p, 1, &r);
  ss_db_result_free(r);
  return n < 0 ? -1 : n > 0 ? 1 : 0;
}

bool usable(const zvqy_his* his, ZV_TriageDB* db) {
  return his && his->db && db && db->database && zvqy_his_table(his->mode, ZVQY_TABLE_PATIENT);
}

// Runs a base statement on the HIS: the result (may be NULL for no rows) and
// the row count, or -1 with the WARN text.
int fetch_base(const zvqy_his* his, ZV_TriageDB* db, char* sql, const char* what,
               SS_DB_RESULT** out) {
  *out = nullptr;
  if (!usable(his, db) || !sql) {
    std::free(sql);
    return -1;
  }
  int n = ss_db_query(his->db, sql, nullptr, 0, out);
  std::free(sql);
  if (n < 0) {
    SS_LOG_WARN("Can not get %s info from HIS database using db connection!", what);
    return -1;
  }
  return n;
}

void store_dispensaries(ZV_TriageDB* db, const SS_DB_RESULT* r) {
  LocalLock lock(db);
  for (int i = 0; r && i < r->nrows; ++i) {
    std::string code = cell_text(r, i, 0), name = cell_text(r, i, 1);
    _import_zvqy_dispensary(arg(name), db, arg(code));
  }
}

void store_doctors(ZV_TriageDB* db, const SS_DB_RESULT* r) {
  LocalLock lock(db);
  for (int i = 0; r && i < r->nrows; ++i) {
    std::string code = cell_text(r, i, 0), name = cell_text(r, i, 1), username = cell_text(r, i, 2),
                password = cell_text(r, i, 3);
    zvqy_doctor_import(arg(username), arg(code), db, arg(name), arg(password));
  }
}

// One HIS patient as the import takes it.
struct HisPatient {
  const char* dispensary_name;
  const char* register_time;
  const char* code;
  const char* name;
  const char* sn;
  const char* ticket_no;
  int window;
  int act;
};

// A HIS text cell as cell_text gives it (trimmed, "" for NULL), into `out`.
void trimmed(const SS_DB_TEXTS* r, int row, int col, std::string& out) {
  trimmed_into(ss_db_texts_cell(r, row, col, nullptr), out);
}

bool differs(const SS_DB_RESULT* r, int col, const char* value) {
  SS_DB_VALUE* v = ss_db_result_cell(r, 0, col);
  return text(v ? v->value : nullptr) != text(value);
}

int stored_int(const SS_DB_RESULT* r, int col) {
  return ss_db_value_as_int(ss_db_result_cell(r, 0, col));
}

// A new row: its id, then the values. Most rows of an import are new: the
// second form stores them in one statement and leaves a present sn alone.
#define ZVQY_PATIENT_INSERT                                                       \
  "INSERT INTO zvqy_patient(id,sn,code,name,abbr,dispensary_name,register_time," \
  "ticket_number,window,act,state,ticket_time) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"
constexpr char kInsert[] = ZVQY_PATIENT_INSERT;
constexpr char kInsertNew[] = ZVQY_PATIENT_INSERT " ON CONFLICT(sn) DO NOTHING";
#undef ZVQY_PATIENT_INSERT

// The merge of one patient. With next_id the caller holds the local lock
// for the whole batch and hands out the ids itself; without it each insert
// takes the next free id under the lock.
int import_patient(ZV_TriageDB* db, const HisPatient& p, int sign_state, int* next_id) {
  if (!db || empty(p.code) || empty(p.name) || empty(p.sn) || empty(p.dispensary_name) ||
      empty(p.register_time))
    return -1;
  LocalLock lock(db);
  ss_db_param key = ss_db_text(p.sn);
  char his_time[kTimeLength + 1];  // the register time's first characters
  const size_t time_length = strnlen(p.register_time, kTimeLength);
  std::memcpy(his_time, p.register_time, time_length);
  his_time[time_length] = '\0';
  char abbr[SS_UTILS_ABBR_SIZE] = "";
  SS_Utils_getAbbr(p.name, abbr, sizeof abbr);
  // The id (set below), then the row.
  ss_db_param fields[] = {ss_db_int(0),
                          ss_db_text(p.sn),
                          ss_db_text(p.code),
                          ss_db_text(p.name),
                          ss_db_text(abbr),
                          ss_db_text(p.dispensary_name),
                          ss_db_text(p.register_time),
                          ss_db_text(empty(p.ticket_no) ? nullptr : p.ticket_no),
                          ss_db_int(p.window),
                          ss_db_int(p.act),
                          ss_db_int(sign_state),
                          ss_db_text(his_time)};
  constexpr int kCount = sizeof fields / sizeof fields[0];
  const ss_db_param* row = fields + 1;  // without the id
  if (next_id) {
    fields[0] = ss_db_int(*next_id);
    const int stored = db->execute_params(db, kInsertNew, fields, kCount);
    if (stored < 0) return -1;
    if (stored == 1) {
      ++*next_id;
      return 0;
    }
  }
  SS_DB_RESULT* r = nullptr;
  int n = db->query_params(db,
                           "select sn,code,name,dispensary_name,register_time,ticket_number,"
                           "window,act,ticket_time from zvqy_patient where sn = ?",
                           &key, 1, &r);
  if (n < 0) return -1;

  if (n == 0) {
    ss_db_result_free(r);
    if (!next_id)
      return db->execute_with_next_id(db, "zvqy_patient", kInsert, row, kCount - 1) < 0 ? -1 : 0;
    fields[0] = ss_db_int(*next_id);
    if (db->execute_params(db, kInsert, fields, kCount) != 1) return -1;
    ++*next_id;
    return 0;
  }

  SS_DB_VALUE* stored = ss_db_result_cell(r, 0, 4);
  const std::string stored_time = text(stored ? stored->value : nullptr).substr(0, kTimeLength);
  const bool marked = ss_db_result_cell(r, 0, 8) != nullptr;
  if (stored_time.compare(his_time) >= 0) {
    ss_db_result_free(r);
    // Rows an older version imported lack the HIS time; give it to them so
    // that they count for the start of the next query.
    if (!marked) {
      ss_db_param fill[] = {ss_db_text(his_time), key};
      db->execute_params(
          db, "update zvqy_patient set ticket_time=? where sn=? and ticket_time is null", fill, 2);
    }
    return -1;
  }

  std::string sql = "update zvqy_patient set register_time=?,ticket_time=?";
  std::vector<ss_db_param> values{ss_db_text(p.register_time), ss_db_text(his_time)};
  if (differs(r, 1, p.code)) {
    sql += ",code=?";
    values.push_back(ss_db_text(p.code));
  }
  if (differs(r, 2, p.name)) {
    sql += ",name=?,abbr=?";
    values.push_back(ss_db_text(p.name));
    values.push_back(ss_db_text(abbr));
  }
  if (differs(r, 3, p.dispensary_name)) {
    sql += ",dispensary_name=?";
    values.push_back(ss_db_text(p.dispensary_name));
  }
  if (!empty(p.ticket_no) && differs(r, 5, p.ticket_no)) {
    sql += ",ticket_number=?";
    values.push_back(ss_db_text(p.ticket_no));
  }
  if (stored_int(r, 6) != p.window) {
    sql += ",window=?";
    values.push_back(ss_db_int(p.window));
  }
  if (stored_int(r, 7) != p.act) {
    sql += ",act=?";
    values.push_back(ss_db_int(p.act));
  }
  ss_db_result_free(r);
  sql += " where sn=?";
  values.push_back(key);
  return db->execute_params(db, sql.c_str(), values.data(), static_cast<int>(values.size())) == 1
             ? 0
             : -1;
}

// The HIS side of the queue's database source between connect and
// disconnect; false without a connected database source.
bool his_of(ZV_TriageQueue* queue, zvqy_his* out) {
  if (!queue || !queue->db || !queue->his) return false;
  if (ZV_HISDB_kind(queue->his) != ZV_HIS_SOURCE_DB) return false;
  const ZV_HisOption* option = zv_triage_option(queue);
  ss_db* db = ZV_HISDB_db(queue->his);
  if (!option || !db) return false;
  *out = zvqy_his{};
  out->db = db;
  out->db_type = ZV_HISDB_dbType(queue->his);
  out->mode = option->dispensary;
  out->time_format_kind = option->time_format_kind;
  out->time_format = option->time_format;
  out->max_rows = option->max_records;
  out->sign_state = option->sign_state;
  out->running = [](void* q) { return zv_triage_is_running(static_cast<ZV_TriageQueue*>(q)); };
  out->running_arg = queue;
  return true;
}

}  // namespace

extern "C" {

const char* zvqy_his_table(int mode, int which) {
  static const char* const kTables[3][3] = {
      {"zvqy_dispensary", "zvqy_doctor", "zvqy_patient"},
      {"zvcx_dispensary", "zvcx_doctor", "zvcx_patient"},
      {"zvsy_dispensary", "zvsy_doctor", "zvsy_patient"},
  };
  if (mode == 0 || which < ZVQY_TABLE_DISPENSARY || which > ZVQY_TABLE_PATIENT) return nullptr;
  const int set = mode == 2 ? 1 : mode == 3 ? 2 : 0;
  return kTables[set][which];
}

char* zvqy_dispensary_sql(int db_type, int mode) {
  const char* table = zvqy_his_table(mode, ZVQY_TABLE_DISPENSARY);
  if (!table) return nullptr;
  if (db_type == ZV_HIS_DB_SYBASE)
    return zvhis::dup_text(rx::format("select code,ltrim(rtrim(name)) from %s order by code", table));
  return zvhis::dup_text(rx::format("select code,name from %s order by code;", table));
}

char* zvqy_doctor_sql(int db_type, int mode) {
  const char* table = zvqy_his_table(mode, ZVQY_TABLE_DOCTOR);
  if (!table) return nullptr;
  return zvhis::dup_text(rx::format("select code,name,username,password from %s order by code%s", table,
                        db_type == ZV_HIS_DB_SYBASE ? "" : ";"));
}

namespace {

// Where the next page of a day with more rows than one query keeps starts:
// after the last row of a full page, by (register time, sequence). Update
// thread only; one per process, like the HIS connection.
struct PageCursor {
  bool active = false;
  std::string day;   // local date the cursor belongs to
  int mode = 0, db_type = -1;
  std::string time;  // the last row's HIS register time, as the HIS gave it
  std::string key;   // its sequence; "" after a first page (its ties come again)
};
std::mutex g_page_mutex;
PageCursor g_page;

}  // namespace

static char* patient_sql(int db_type, int mode, int time_format_kind, int max_rows, bool page) {
  const char* table = zvqy_his_table(mode, ZVQY_TABLE_PATIENT);
  if (!table || db_type < ZV_HIS_DB_SQLSERVER || db_type > ZV_HIS_DB_DEMO) return nullptr;
  // A limit of 0 means no limit, as for the database layer's row limit.
  std::string sql = zvhis::select_start(db_type, max_rows);
  sql += rx::format(
      " code,name,sequence,dispensary_name,register_time,ticket_no,window_no,state from %s "
      "where ",
      table);
  if (!zvhis::append_time_range(sql, db_type, "register_time", time_format_kind)) return nullptr;
  if (page) {
    // After the last row of the previous page, in the same time form.
    const std::string column = zvhis::time_column(db_type, "register_time");
    const std::string value =
        zvhis::bound_time(db_type, zvhis::oracle_time_pattern(time_format_kind));
    sql += "AND (" + column + " > " + value + " OR (" + column + " = " + value +
           " AND sequence > ?)) order by register_time,sequence ";
  } else {
    sql += "order by register_time ";
  }
  zvhis::append_statement_end(sql, db_type, max_rows);
  return zvhis::dup_text(sql);
}

char* zvqy_patient_sql(int db_type, int mode, int time_format_kind, int max_rows) {
  return patient_sql(db_type, mode, time_format_kind, max_rows, false);
}

char* zvqy_patient_page_sql(int db_type, int mode, int time_format_kind, int max_rows) {
  return patient_sql(db_type, mode, time_format_kind, max_rows, true);
}

void zvqy_patient_page_reset(void) {
  std::lock_guard<std::mutex> lock(g_page_mutex);
  g_page = PageCursor{};
}

int _import_zvqy_dispensary(const char* name, ZV_TriageDB* db, const char* code) {
  if (!db || empty(code) || empty(name)) {
    SS_LOG_DEBUG("Invalid NULL argument in _his_update_zvqy_dispensary");
    return -1;
  }
  LocalLock lock(db);
  // A present dispensary keeps its name and group: the operator may have
  // set them here.
  int found = exists(db, "select code,name,abbr from zvqy_dispensary where code=?;", code);
  if (found != 0) return found > 0 ? 0 : -1;
  const std::string abbr = abbr_of(name);
  ss_db_param values[] = {ss_db_text(code), ss_db_text(name), ss_db_text(abbr.c_str())};
  return db->execute_params(db, "INSERT INTO zvqy_dispensary (code,name,abbr) VALUES(?,?,?);",
                            values, 3) == 1
             ? 0
             : -1;
}

int zvqy_doctor_import(const char* username, const char* code, ZV_TriageDB* db, const char* name,
                       const char* password) {
  if (!db || empty(code) || empty(name) || empty(username)) {
    SS_LOG_DEBUG("Invalid NULL argument in _his_update_zvqy_doctor");
    return -1;
  }
  LocalLock lock(db);
  int found = exists(db, "select code,name,username,password from zvqy_doctor where code=?;", code);
  if (found != 0) return found > 0 ? 0 : -1;
  ss_db_param values[] = {ss_db_text(code), ss_db_text(name), ss_db_text(username),
                          ss_db_text(password)};
  return db->execute_params(db,
                            "INSERT INTO zvqy_doctor (code,name,username,password) "
                            "VALUES(?,?,?,?);",
                            values, 4) == 1
             ? 0
             : -1;
}

int zvqy_patient_import(const char* dispensary_name, const char* register_time, ZV_TriageDB* db,
                        int sign_state, const char* code, const char* name, const char* sn,
                        const char* ticket_no, int window, int act) {
  HisPatient p{dispensary_name, register_time, code, name, sn, ticket_no, window, act};
  return import_patient(db, p, sign_state, nullptr);
}

int zvqy_patient_next_id(ZV_TriageDB* db) {
  if (!db) return 1;
  int id = db->next_id(db, "zvqy_patient");
  return id > 0 ? id : 1;
}

// Reads one base table from the HIS and stores what came.
static int load_base_table(const zvqy_his* his, ZV_TriageDB* db,
                           char* (*make_sql)(int db_type, int mode),
                           const char* what, void (*store)(ZV_TriageDB*, const SS_DB_RESULT*)) {
  SS_DB_RESULT* r = nullptr;
  int n = fetch_base(his, db, his ? make_sql(his->db_type, his->mode) : nullptr, what, &r);
  if (n > 0) store(db, r);
  ss_db_result_free(r);
  return n;
}

int zvqy_load_dispensaries(const zvqy_his* his, ZV_TriageDB* db) {
  return load_base_table(his, db, zvqy_dispensary_sql, "dispensary", store_dispensaries);
}

int zvqy_load_doctors(const zvqy_his* his, ZV_TriageDB* db) {
  return load_base_table(his, db, zvqy_doctor_sql, "zvqy_doctor", store_doctors);
}

int zvqy_load_base_from(const zvqy_his* his, ZV_TriageDB* db) {
  if (!usable(his, db)) return his && his->mode == 0 && db ? 0 : -1;
  // Both HIS reads come first: the local lock is not held while the HIS
  // answers.
  SS_DB_RESULT* dispensaries = nullptr;
  SS_DB_RESULT* doctors = nullptr;
  int n = fetch_base(his, db, zvqy_dispensary_sql(his->db_type, his->mode), "dispensary",
                     &dispensaries);
  int staff =
      fetch_base(his, db, zvqy_doctor_sql(his->db_type, his->mode), "zvqy_doctor", &doctors);
  {
    LocalLock lock(db);
    const bool began = db->begin(db) == 0;
    if (n > 0) store_dispensaries(db, dispensaries);
    if (staff > 0) store_doctors(db, doctors);
    if (began && db->commit(db) != 0) {
      db->rollback(db);
      n = -1;
    }
  }
  // A failed read is no success: the next cycle asks again. What was read
  // is kept (the imports keep rows already present).
  if (n >= 0 && staff < 0) n = -1;
  if (n > 0) n += staff;
  ss_db_result_free(dispensaries);
  ss_db_result_free(doctors);
  return n;
}

int zvqy_patient_start_time(ZV_TriageDB* db, char* buf, size_t size) {
  char day_start[SS_UTILS_TIME_SIZE], day_end[SS_UTILS_TIME_SIZE];
  SS_Utils_dayStart(local_format(), day_start, sizeof day_start);
  SS_Utils_dayEnd(local_format(), day_end, sizeof day_end);
  std::string start = day_start;
  int rc = -1;
  if (db) {
    ss_db_param bounds[] = {ss_db_text(day_start), ss_db_text(day_end)};
    SS_DB_RESULT* r = nullptr;
    int n = db->query_params(db,
                             "select max(ticket_time) from zvqy_patient where ticket_time>=? "
                             "and ticket_time<=?;",
                             bounds, 2, &r);
    if (n >= 0) {
      rc = 0;
      SS_DB_VALUE* v = ss_db_result_cell(r, 0, 0);
      char back[SS_UTILS_TIME_SIZE];
      if (v && v->value &&
          SS_Utils_shiftTime(v->value, local_format(), -ZVQY_PATIENT_OVERLAP, local_format(), back,
                             sizeof back) > 0 &&
          start.compare(back) < 0)
        start = back;
    }
    ss_db_result_free(r);
  }
  if (!buf || size <= start.size()) return -1;
  std::memcpy(buf, start.c_str(), start.size() + 1);
  return rc;
}

int zvqy_load_patients(const zvqy_his* his, ZV_TriageDB* db) {
  if (!usable(his, db)) return 0;
  char today[SS_UTILS_TIME_SIZE];
  SS_Utils_dayStart(local_format(), today, sizeof today);
  PageCursor page;
  {
    std::lock_guard<std::mutex> lock(g_page_mutex);
    if (g_page.active && g_page.day == today && g_page.mode == his->mode &&
        g_page.db_type == his->db_type)
      page = g_page;
  }
  char* statement =
      page.active
          ? zvqy_patient_page_sql(his->db_type, his->mode, his->time_format_kind, his->max_rows)
          : zvqy_patient_sql(his->db_type, his->mode, his->time_format_kind, his->max_rows);
  if (!statement) {
    SS_LOG_WARN("No zvqy_patient statement for HIS database type[%d] time format kind[%d]",
                his->db_type, his->time_format_kind);
    return 0;
  }
  const std::string sql = statement;
  std::free(statement);

  char local_start[SS_UTILS_TIME_SIZE];
  zvqy_patient_start_time(db, local_start, sizeof local_start);
  char start[SS_UTILS_TIME_SIZE], end[SS_UTILS_TIME_SIZE];
  if (SS_Utils_shiftTime(local_start, local_format(), 0, his_format(his), start, sizeof start) <
          0 ||
      SS_Utils_nowText(his_format(his), end, sizeof end) < 0) {
    SS_LOG_WARN("Invalid HIS time format[%s]", his_format(his));
    return 0;
  }
  std::vector<std::string> values{start, end};
  if (page.active) values.insert(values.end(), {page.time, page.time, page.key});
  SS_LOG_DEBUG("SQL zvqy_patient =%s", rendered(sql, values).c_str());

  std::vector<ss_db_param> bounds;
  for (const std::string& v : values) bounds.push_back(ss_db_text(v.c_str()));
  // Texts only: a day's rows are read whole before the local lock is taken.
  SS_DB_TEXTS* r = nullptr;
  int rows =
      ss_db_query_texts(his->db, sql.c_str(), bounds.data(), static_cast<int>(bounds.size()), &r);
  if (rows < 0) {
    SS_LOG_WARN("Can not get zvqy_patient info from HIS database using db connection!");
    return 0;
  }
  {
    // A full page leaves rows of the window unread: the next load goes on
    // after its last row instead of reading the same page again.
    std::lock_guard<std::mutex> lock(g_page_mutex);
    const int held = ss_db_texts_rows(r);
    if (his->max_rows > 0 && rows >= his->max_rows && held > 0) {
      std::string time, key;
      trimmed(r, held - 1, 4, time);
      if (page.active) trimmed(r, held - 1, 2, key);
      g_page = PageCursor{true, today, his->mode, his->db_type, time, key};
    } else {
      g_page = PageCursor{};
    }
  }
  int count = 0;
  bool stopped = false;
  if (ss_db_texts_rows(r) > 0) {
    LocalLock lock(db);
    const bool began = db->begin(db) == 0;
    int next_id = zvqy_patient_next_id(db);
    // Kept from row to row, so that a row costs no allocation.
    std::string code, name, sn, dispensary, ticket, his_time;
    for (int i = 0; i < ss_db_texts_rows(r); ++i) {
      if (his->running && !his->running(his->running_arg)) {
        stopped = true;
        break;
      }
      trimmed(r, i, 0, code);
      trimmed(r, i, 1, name);
      trimmed(r, i, 2, sn);
      trimmed(r, i, 3, dispensary);
      trimmed(r, i, 4, his_time);
      trimmed(r, i, 5, ticket);
      const std::string time = his_time.empty() ? his_time : local_time(his_time, his_format(his));
      HisPatient p{arg(dispensary),
                   arg(time),
                   arg(code),
                   arg(name),
                   arg(sn),
                   arg(ticket),
                   ss_db_text_as_int(ss_db_texts_cell(r, i, 6, nullptr)),
                   ss_db_text_as_int(ss_db_texts_cell(r, i, 7, nullptr))};
      if (import_patient(db, p, his->sign_state, &next_id) == 0) ++count;
    }
    if (began && db->commit(db) != 0) {
      SS_LOG_WARN("Can not commit the zvqy_patient import");
      db->rollback(db);
      count = 0;
    }
  }
  SS_LOG_DEBUG("SQL zvqy_patient count=%d", rows);
  ss_db_texts_free(r);
  return stopped ? 0 : count;
}

int _load_zvqy_dispensary(ZV_TriageQueue* queue) {
  zvqy_his his;
  return his_of(queue, &his) ? zvqy_load_dispensaries(&his, queue->db) : -1;
}

int _load_zvqy_doctor(ZV_TriageQueue* queue) {
  zvqy_his his;
  return his_of(queue, &his) ? zvqy_load_doctors(&his, queue->db) : -1;
}

int zvqy_load_base(ZV_TriageQueue* queue, int clear) {
  (void)clear;
  zvqy_his his;
  if (!his_of(queue, &his) || his.mode == 0) return 0;
  return zvqy_load_base_from(&his, queue->db);
}

int load_zvqy_patient(ZV_TriageQueue* queue) {
  zvqy_his his;
  if (!his_of(queue, &his) || !zv_triage_is_running(queue)) return 0;
  return zvqy_load_patients(&his, queue->db);
}

void zvqy_dispensary_register_loaders(void) {
  ZV_TriageLoaders loaders = zv_triage_get_loaders();
  loaders.load_dispensary_base = zvqy_load_base;
  loaders.load_dispensary_patient = load_zvqy_patient;
  zv_triage_set_loaders(&loaders);
}

}  // extern "C"
