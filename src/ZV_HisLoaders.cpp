/*
 * Copies HIS data into the local triage database: base tables, patients, inpatients, inspection
 * patients and the dashboard. Each loader resolves the queue's connected source with source_of,
 * reads the HIS rows into memory, then takes the local lock and feeds them to an import function.
 * Base loaders share load_base and can be collected into one batch per thread; the three patient
 * loaders share load_incremental, which queries from a last-query time and moves it once the rows
 * are in. Web-service sources only make their calls and yield no rows here.
 * zv_his_register_loaders enters the functions in the loader table.
 */
#include "ZV_HisLoaders.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZV_HisUpdate.h"
#include "ZV_HisUpdate_internal.h"
#include "ZV_WebServiceClient.h"
#include "platform/format.h"
#include "ss_log.h"
#include "ss_utils.h"
#include "zvinsp_item.h"
#include "zvinsp_patient.h"

namespace {

using zvhis::append_statement_end;
using zvhis::append_time_range;
using zvhis::cell_text;
using zvhis::local_time;
using zvhis::rendered;
using zvhis::select_start;

const char* local_format() { return SS_UTILS_TIME_FORMAT; }

// What a loader reads from: the queue's connected source.
struct Source {
  ZV_TriageQueue* q = nullptr;
  const ZV_HisOption* option = nullptr;
  int kind = -1;
  ss_db* db = nullptr;                    // database source
  ZV_WebServiceClient* client = nullptr;  // web service
  int db_type = -1;

  int layout() const { return kind; }
  // With no format in the option, HIS times are read and written in the local form.
  const char* his_format() const {
    return option->time_format[0] ? option->time_format : local_format();
  }
};

bool source_of(ZV_TriageQueue* q, Source* s) {
  // Besides the HIS source, the local database has to be open, because the loaders write to it.
  if (!q || !q->db || !q->db->database || !q->his) return false;
  const ZV_HisOption* option = zv_triage_option(q);
  if (!option) return false;
  *s = Source{};
  s->q = q;
  s->option = option;
  s->kind = ZV_HISDB_kind(q->his);
  switch (s->kind) {
    case ZV_HIS_SOURCE_DB:
      // ZV_HISDB_db gives NULL unless the source is connected, so the pointer test is enough here.
      // ZV_HISDB_client gives the client in either state, hence the extra flag test in the next
      // case.
      s->db = ZV_HISDB_db(q->his);
      s->db_type = ZV_HISDB_dbType(q->his);
      return s->db != nullptr;
    case ZV_HIS_SOURCE_WEBSERVICE:
      s->client = ZV_HISDB_client(q->his);
      return s->client != nullptr && q->his->connected;
    default:
      return false;
  }
}

std::vector<std::string> row_texts(const SS_DB_RESULT* r, int row, int ncols) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(ncols));
  for (int c = 0; c < ncols; ++c) out.push_back(cell_text(r, row, c));
  return out;
}

// The import arguments of a row: NULL for an empty text.
std::vector<const char*> args(const std::vector<std::string>& texts) {
  // The pointers refer into texts, so texts must outlive the result and stay unchanged while it is
  // used.
  std::vector<const char*> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(t.empty() ? nullptr : t.c_str());
  return out;
}

using Slot = ZV_TriageDB_import_fn ZV_TriageDB_imports::*;

// The local database's import, or the built-in one when its table has none.
ZV_TriageDB_import_fn import_of(ZV_TriageDB* db, Slot slot, ZV_TriageDB_import_fn builtin) {
  // slot is a pointer to member, which lets the constant tables below name an import. It is looked
  // up when rows are stored, so an entry changed at run time takes effect.
  ZV_TriageDB_import_fn fn = db->imports.*slot;
  return fn ? fn : builtin;
}

// One web-service operation: -1 (logged) when it failed, else 0 (the client
// hands over no rows).
int ws_call(const Source& s, const char* operation, const char* word) {
  // A base without an operation, such as kNurses, has nothing to ask and counts as zero rows, not
  // as a failure.
  if (!operation) return 0;
  if (ZV_WebServiceClient_call(s.client, operation) != 0) {
    SS_LOG_WARN("Can not get %s info from HIS database using webservice!", word);
    return -1;
  }
  return 0;
}

// What one base loader reads and where it goes.
struct Base {
  const char* word;       // of the failure line
  const char* operation;  // web-service operation; NULL: database only
  Slot slot;
  ZV_TriageDB_import_fn builtin;
  int ncols;
};

// The column count must fit the matching statement, in the order the import expects; the statement
// variants select null where a column is not offered, which keeps the positions fixed.
const Base kDepartments{"department", "getDepartmentInfo",
                        &ZV_TriageDB_imports::import_zv_department, _import_zv_department,
                        ZV_HIS_DEPARTMENT_VALUES};
const Base kTypes{"zv_type", "getTypeInfo", &ZV_TriageDB_imports::import_zv_type, _import_zv_type,
                  ZV_HIS_TYPE_VALUES};
const Base kDoctors{"zv_doctor", "getDoctorInfo", &ZV_TriageDB_imports::import_zv_doctor,
                    _import_zv_doctor, ZV_HIS_DOCTOR_VALUES};
// Nurses use ZV_HIS_DOCTOR_VALUES because their statement has the same five columns as the
// doctors' one.
const Base kNurses{"zv_nurse", nullptr, &ZV_TriageDB_imports::import_zv_nurse, _import_zv_nurse,
                   ZV_HIS_DOCTOR_VALUES};
const Base kItems{"item", "getItemInfo", &ZV_TriageDB_imports::import_zvinsp_item,
                  _import_zvinsp_item, ZVINSP_ITEM_VALUES};
const Base kDevices{"zvinsp_device", "getInspDeviceInfo",
                    &ZV_TriageDB_imports::import_zvinsp_device, _import_zvinsp_device,
                    ZVINSP_DEVICE_VALUES};

// Runs a base statement: the row count (the result in *out, NULL for no
// rows), or -1 (logged).
int fetch(const Source& s, const char* sql, const Base& b, SS_DB_RESULT** out) {
  *out = nullptr;
  // The result is 0 or -1 with *out NULL, so callers that store only for a positive count never
  // reach store with a web service.
  if (s.kind == ZV_HIS_SOURCE_WEBSERVICE) return ws_call(s, b.operation, b.word);
  int n = ss_db_query(s.db, sql, nullptr, 0, out);
  if (n < 0) {
    SS_LOG_WARN("Can not get %s info from HIS database using db connection!", b.word);
    return -1;
  }
  return n;
}

void store(const Source& s, const Base& b, const SS_DB_RESULT* r) {
  ZV_TriageDB* db = s.q->db;
  // The lock is taken here even when the caller has it, as _load_insp_baseinfo does, so it has to
  // allow nesting on one thread.
  zvhis::LocalLock lock(db);
  const ZV_TriageDB_import_fn fn = import_of(db, b.slot, b.builtin);
  for (int i = 0; r && i < r->nrows; ++i) {
    const std::vector<std::string> texts = row_texts(r, i, b.ncols);
    const std::vector<const char*> values = args(texts);
    fn(s.layout(), db, values.data(), b.ncols, 1);
  }
}

// Rows read ahead for the base load's one transaction (this thread only).
struct Pending {
  // An entry owns r until batch_store frees it. b points at one of the constants above and so
  // stays valid. Storing needs only the queue and the kind from s, not the HIS connection.
  Source s;
  const Base* b;
  SS_DB_RESULT* r;
};
thread_local std::vector<Pending>* t_batch = nullptr;

void batch_begin() {
  // From here on load_base in this thread reads but does not store. A second begin keeps the rows
  // already collected.
  if (!t_batch) t_batch = new std::vector<Pending>;
}

void batch_store(ZV_TriageQueue*) {
  std::vector<Pending>* batch = t_batch;
  // Detached first, so that later load_base calls store at once again instead of adding to a batch
  // that is about to be deleted.
  t_batch = nullptr;
  if (!batch) return;
  // Rows are stored in the order the loaders ran, because each load_base appended its result at
  // the end.
  for (const Pending& p : *batch) {
    store(p.s, *p.b, p.r);
    ss_db_result_free(p.r);
  }
  delete batch;
}

int load_base(ZV_TriageQueue* q, const char* sql, const Base& b) {
  Source s;
  if (!source_of(q, &s)) return -1;
  SS_DB_RESULT* r = nullptr;
  int n = fetch(s, sql, b, &r);
  // The batch takes r over here, so this path must not reach the ss_db_result_free below. The
  // count returned is rows read, in both paths, and in this one nothing is stored yet.
  if (n > 0 && t_batch) {
    t_batch->push_back({s, &b, r});
    return n;
  }
  if (n > 0) store(s, b, r);
  ss_db_result_free(r);
  return n;
}

// Commits a transaction that began; false (rolled back, logged) when the
// commit fails.
bool finish(ZV_TriageDB* db, bool began, const char* what) {
  // When begin failed there is nothing to commit or roll back, so the import counts as kept.
  if (!began) return true;
  if (db->commit(db) == 0) return true;
  SS_LOG_WARN("Can not commit the %s import", what);
  db->rollback(db);
  return false;
}

// ------------------------------------------------------------ incremental

struct Incremental {
  int load;
  const char* word;
  const char* operation;
  const char* file_name;
  // This column must also be in time_cols: load_incremental converts those to the local form first
  // and then parses this one with local_format. For patients it is 7, register_time, counted from
  // 0.
  int time_col;                // the HIS time that moves the last-query time
  std::vector<int> time_cols;  // stored in the local time form
  Slot slot;
  ZV_TriageDB_import_fn builtin;
  int ncols;  // the HIS statement's columns
};

const Incremental kPatients{ZV_HIS_LOAD_PATIENT,
                            "zv_patient",
                            "getPatientInfo",
                            ZV_TRIAGE_LAST_QUERY_FILE,
                            7,
                            {7},
                            &ZV_TriageDB_imports::import_zv_patient,
                            _import_zv_patient,
                            ZV_HIS_PATIENT_VALUES};
// Columns 4, 5, 6 and 14 are birthday, checkin_date, checkout_date and last_modify. The column
// count leaves out the extras, which add_inpatient_extras appends afterwards to reach
// ZV_HIS_INPATIENT_VALUES.
const Incremental kInpatients{ZV_HIS_LOAD_INPATIENT,
                              "zv_inpatient",
                              "getInpatientInfo",
                              ZV_TRIAGE_LAST_QUERY_INPATIENT_FILE,
                              14,
                              {4, 5, 6, 14},
                              &ZV_TriageDB_imports::import_zv_inpatient,
                              _import_zv_inpatient,
                              ZV_HIS_INPATIENT_VALUES - ZV_HIS_INPATIENT_EXTRAS};
const Incremental kInspPatients{ZV_HIS_LOAD_INSP_PATIENT,
                                "zvINSP_patient",
                                "getInspPatientInfo",
                                ZV_TRIAGE_LAST_QUERY_INSP_PATIENT_FILE,
                                6,
                                {6},
                                &ZV_TriageDB_imports::import_zvinsp_patient,
                                _import_zvinsp_patient,
                                ZVINSP_PATIENT_VALUES};

// Points into the queue's own buffers, so writing through it changes the queue. The sizes travel
// along because sizeof on the pointers would not give them.
struct LastQuery {
  char* time;
  size_t time_size;
  char* file;
  size_t file_size;
};

LastQuery last_query_of(ZV_TriageQueue* q, int load) {
  switch (load) {
    case ZV_HIS_LOAD_PATIENT:
      return {q->last_query_time, sizeof q->last_query_time, q->last_query_file,
              sizeof q->last_query_file};
    case ZV_HIS_LOAD_INPATIENT:
      return {q->inpatient_last_query_time, sizeof q->inpatient_last_query_time,
              q->inpatient_last_query_file, sizeof q->inpatient_last_query_file};
    default:
      return {q->insp_last_query_time, sizeof q->insp_last_query_time, q->insp_last_query_file,
              sizeof q->insp_last_query_file};
  }
}

// The active item codes the queue holds.
std::vector<std::string> active_items(ZV_TriageQueue* q) {
  std::string list;
  // The text is copied under the mutex, since zv_triage_reload_insp_items frees and replaces it;
  // the splitting below then needs no lock.
  ss_mutex_lock(&q->mutex);
  if (q->insp_items) list = q->insp_items;
  ss_mutex_unlock(&q->mutex);
  std::vector<std::string> out;
  size_t at = 0;
  // Empty pieces are dropped. For "A1,,B2" the loop takes A1 at 0, finds nothing at 3, takes B2 at
  // 4, and ends with at = 7, past the size of 6.
  while (!list.empty() && at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    if (comma > at) out.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

const char kInpatientExtSql[] =
    "select v1,v2,v3,v4,v5,v6,v7,v8,v9,v10,v11,v12,v13,v14,v15,v16,v17,v18,v19,v20 from "
    "zv_inpatient_ext where code = ?";

// The extra values of each inpatient row, appended to its texts. A HIS
// without the extra table gives none.
void add_inpatient_extras(const Source& s, std::vector<std::vector<std::string>>* rows) {
  // After the first failed query no further one is sent, so a HIS without the table costs one
  // query and not one for each row.
  bool asking = true;
  for (auto& row : *rows) {
    // Blank values are appended when the lookup is skipped, fails or finds nothing, so the rows
    // all end with the same width.
    std::vector<std::string> extras(ZV_HIS_INPATIENT_EXTRAS);
    if (asking && !row[0].empty() && zv_triage_is_running(s.q)) {
      ss_db_param code = ss_db_text(row[0].c_str());
      SS_DB_RESULT* r = nullptr;
      int n = ss_db_query(s.db, kInpatientExtSql, &code, 1, &r);
      if (n < 0) {
        SS_LOG_DEBUG("Can not get zv_inpatient_ext info from HIS database using db connection!");
        asking = false;
      } else if (n > 0) {
        extras = row_texts(r, 0, ZV_HIS_INPATIENT_EXTRAS);
      }
      ss_db_result_free(r);
    }
    row.insert(row.end(), extras.begin(), extras.end());
  }
}

int load_incremental(ZV_TriageQueue* q, const Incremental& inc) {
  Source s;
  if (!source_of(q, &s)) return -1;
  if (!zv_triage_is_running(q)) return 0;
  if (s.kind == ZV_HIS_SOURCE_WEBSERVICE) return ws_call(s, inc.operation, inc.word) < 0 ? -1 : 0;

  LastQuery last = last_query_of(q, inc.load);
  // Applies only while the queue holds no time: the path is built if it is still empty, and the
  // helper is called without a new time. Once a time is in memory, later cycles use that one.
  if (!last.time[0]) {
    if (!last.file[0]) zv_triage_last_query_path(inc.file_name, last.file, last.file_size);
    zv_triage_last_query_time(last.file, s.option, last.time, last.time_size, nullptr);
  }
  // Taken once, so the number of placeholders in the statement and the number of bound codes agree
  // even if the list is reloaded meanwhile.
  const std::vector<std::string> items =
      inc.load == ZV_HIS_LOAD_INSP_PATIENT ? active_items(q) : std::vector<std::string>{};
  char* statement =
      zv_his_incremental_sql(inc.load, s.db_type, s.option->his_variant, s.option->time_format_kind,
                             s.option->max_records, static_cast<int>(items.size()));
  if (!statement) {
    SS_LOG_WARN("No %s statement for HIS database type[%d] time format kind[%d]", inc.word,
                s.db_type, s.option->time_format_kind);
    return -1;
  }
  const std::string sql = statement;
  std::free(statement);

  char end[SS_UTILS_TIME_SIZE];
  // The range ends at this machine's current time, written in the HIS form; the statement text is
  // already complete, so the time goes in as a parameter.
  if (SS_Utils_nowText(s.his_format(), end, sizeof end) < 0) {
    SS_LOG_WARN("Invalid HIS time format[%s]", s.his_format());
    return -1;
  }
  // The values follow the placeholders from left to right: item codes, then start and end, so two
  // codes make four parameters. bound is complete before the first c_str is taken, because a later
  // push_back could move the strings.
  std::vector<std::string> bound = items;
  bound.push_back(last.time);
  bound.push_back(end);
  std::vector<ss_db_param> params;
  for (const std::string& b : bound) params.push_back(ss_db_text(b.c_str()));
  SS_LOG_DEBUG("SQL %s =%s", inc.word, rendered(sql, bound).c_str());

  SS_DB_RESULT* r = nullptr;
  const int read =
      ss_db_query(s.db, sql.c_str(), params.data(), static_cast<int>(params.size()), &r);
  if (read < 0) {
    SS_LOG_WARN("Can not get %s info from HIS database using db connection!", inc.word);
    return -1;
  }
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; r && i < r->nrows; ++i) {
    std::vector<std::string> texts = row_texts(r, i, inc.ncols);
    // Converted now, so that the import and the search for the newest time below both see the
    // local form.
    for (int c : inc.time_cols) texts[c] = local_time(texts[c], s.his_format());
    rows.push_back(std::move(texts));
  }
  ss_db_result_free(r);
  if (rows.empty()) return 0;
  // This asks the HIS once per row, so it runs before the local lock is taken.
  if (inc.load == ZV_HIS_LOAD_INPATIENT) add_inpatient_extras(s, &rows);

  ZV_TriageDB* db = q->db;
  int count = 0;
  bool stopped = false, committed = false, have_newest = false;
  int64_t newest = 0;
  {
    zvhis::LocalLock lock(db);
    const bool began = db->begin(db) == 0;
    const ZV_TriageDB_import_fn fn = import_of(db, inc.slot, inc.builtin);
    bool failed = false;
    for (const auto& row : rows) {
      // A stop ends the loop but does not undo it: rows already imported are committed and the
      // time may move past them, although the function then returns 0.
      if (!zv_triage_is_running(q)) {
        stopped = true;
        break;
      }
      const std::vector<const char*> values = args(row);
      const int rc = fn(s.layout(), db, values.data(), static_cast<int>(values.size()), 1);
      if (rc == ZV_HIS_IMPORT_STORED) ++count;
      // The rows come in time order: the last-query time stays before the
      // first row that could not be stored, so the next cycle reads it again.
      if (rc == ZV_HIS_IMPORT_FAILED && !failed) {
        failed = true;
        SS_LOG_WARN("A %s row was not stored; the next query reads it again", inc.word);
      }
      // Later rows are still imported after a failure, but they no longer move the time. With rows
      // at 09:00, 09:01 and 09:02 where the middle one fails, the third is still tried and newest
      // stays at 09:00.
      if (failed) continue;
      int64_t t = 0;
      // A time that cannot be parsed leaves newest as it was. Rows that are neither stored nor
      // failed do move it, so they need not be read again.
      if (SS_Utils_parseTime(row[static_cast<size_t>(inc.time_col)].c_str(), local_format(), &t) ==
              0 &&
          (!have_newest || t > newest)) {
        newest = t;
        have_newest = true;
      }
    }
    committed = finish(db, began, inc.word);
  }
  // After a failed commit the last-query time stays where it was, so the next cycle reads the same
  // rows again.
  if (!committed) return 0;
  // The next query starts at the newest row read; rows of that very second
  // are read again and found unchanged.
  int64_t start = 0;
  // The time only moves forward: a newest equal to or older than the start changes nothing. A
  // start that cannot be parsed gives way to the newest time found.
  const bool later = SS_Utils_parseTime(last.time, s.his_format(), &start) != 0 || newest > start;
  char given[SS_UTILS_TIME_SIZE];
  if (have_newest && later && SS_Utils_formatTime(newest, s.his_format(), given, sizeof given) > 0)
    zv_triage_last_query_time(last.file, s.option, last.time, last.time_size, given);
  SS_LOG_DEBUG("SQL %s count=%d", inc.word, read);
  return stopped ? 0 : count;
}

// ------------------------------------------------------------- dashboard

const char* const kDashboardColumns[] = {"title", "k1", "v1", "k2", "v2", "k3", "v3", "k4", "v4"};

// The columns each area's HIS table offers.
std::vector<const char*> area_columns(int area) {
  // This order is both the column order of the select in zv_his_dashboard_sql and the cell order
  // read by area_values, so one list drives both. An unknown area gives an empty list, for which
  // no statement is built.
  switch (area) {
    case 1:
      return {"k1", "v1", "k2", "v2", "k3", "v3"};
    case 2:
    case 3:
    case 4:
      return {"title", "k1", "v1", "k2", "v2"};
    case 5:
      return {"title", "k1", "v1", "k2", "v2", "k3", "v3", "k4", "v4"};
    case 6:
    case 7:
      return {"title", "v1", "v2", "v3", "v4"};
    default:
      return {};
  }
}

// The local values of one area row: area, then title, k1 ... v4.
std::vector<std::string> area_values(int area, const SS_DB_RESULT* r) {
  std::vector<std::string> out(ZV_HIS_DASHBOARD_DATA_VALUES);
  out[0] = std::to_string(area);
  const std::vector<const char*> columns = area_columns(area);
  // Each cell is placed by its column name. For area 6 the cells title, v1, v2, v3 and v4 go to
  // slots 1, 3, 5, 7 and 9; the k slots stay empty and reach the import as NULL.
  for (size_t c = 0; c < columns.size(); ++c)
    for (size_t k = 0; k < std::size(kDashboardColumns); ++k)
      if (std::strcmp(columns[c], kDashboardColumns[k]) == 0)
        out[k + 1] = cell_text(r, 0, static_cast<int>(c));
  return out;
}

}  // namespace

extern "C" {

const char* zv_his_department_sql(void) {
  return "select code,name from zv_department order by code;";
}

const char* zv_his_type_sql(int variant) {
  // Both forms give three columns; where the HIS offers no code, a null holds its place.
  return variant == 1 ? "select name,department_code,code from zv_type ;"
                      : "select name,department_code,null from zv_type ;";
}

const char* zv_his_doctor_sql(int variant) {
  // Variants 1 and 2 put nulls for title and sex, so department_code stays the fifth column for
  // the import.
  return variant == 1 || variant == 2
             ? "select code,name,null,null,department_code from zv_doctor ;"
             : "select code,name,title,sex,department_code from zv_doctor ;";
}

const char* zv_his_nurse_sql(void) {
  return "select code,name,title,sex, department_code from zv_nurse ;";
}

const char* zv_his_insp_item_sql(void) {
  return "select code,name from zvinsp_item order by code;";
}

const char* zv_his_insp_device_sql(void) {
  return "select code,name from zvinsp_device order by code;";
}

char* zv_his_incremental_sql(int load, int db_type, int variant, int time_format_kind, int max_rows,
                             int item_count) {
  // The range test relies on the database type constants being consecutive, from
  // ZV_HIS_DB_SQLSERVER up to ZV_HIS_DB_DEMO. The text returned at the end belongs to the caller;
  // load_incremental releases it with std::free.
  if (db_type < ZV_HIS_DB_SQLSERVER || db_type > ZV_HIS_DB_DEMO || item_count < 0) return nullptr;
  std::string sql = select_start(db_type, max_rows);
  std::string column;
  switch (load) {
    case ZV_HIS_LOAD_PATIENT:
      if (variant == 1) {
        // The left join keeps patients whose type_code has no zv_type row; their type name is then
        // NULL. The patient code fills both the sn and the code column, so the twelve positions
        // match the other variant.
        sql +=
            " zv_patient.code as sn,zv_patient.code,null,zv_patient.name,"
            "zv_patient.department_code,zv_type.name,zv_patient.doctor_code,"
            "zv_patient.register_time,zv_patient.ticket_number,null,zv_patient.state,"
            "zv_patient.type_code from zv_patient left join zv_type on "
            "zv_type.code=zv_patient.type_code where ";
        column = "zv_patient.register_time";
      } else {
        sql +=
            " sn,code,sscard,name,department_code,type_name,doctor_code,register_time,"
            "ticket_number,ticket_order,state,null from zv_patient where ";
        column = "register_time";
      }
      break;
    case ZV_HIS_LOAD_INPATIENT:
      // MySQL reserves the word condition.
      sql += rx::format(
          "code,name,abbr,sex,birthday,checkin_date,checkout_date,zone_number,room_number,"
          "bed_number,doctor,care_level,%s,note,last_modify from zv_inpatient where ",
          db_type == ZV_HIS_DB_MYSQL ? "`condition`" : "condition");
      column = "last_modify";
      break;
    case ZV_HIS_LOAD_INSP_PATIENT:
      sql +=
          " charge_code,code,name,abbr,item_code,device_code,last_modify from zvinsp_patient "
          "where ";
      // Three codes give "item_code in ( ?,?,? ) AND ". With none there is no item condition, so
      // rows of every item are read. These placeholders come before those of the time range, which
      // fixes the binding order in load_incremental.
      if (item_count == 1) {
        sql += "item_code=? AND ";
      } else if (item_count > 1) {
        sql += "item_code in ( ?";
        for (int i = 1; i < item_count; ++i) sql += ",?";
        sql += " ) AND ";
      }
      column = "last_modify";
      break;
    default:
      return nullptr;
  }
  if (!append_time_range(sql, db_type, column.c_str(), time_format_kind)) return nullptr;
  if (load == ZV_HIS_LOAD_INPATIENT) sql += "AND checkout_date is null ";
  // load_incremental relies on ascending time when it holds the last-query time before the first
  // row that failed.
  sql += "order by " + column + " ";
  append_statement_end(sql, db_type, max_rows);
  return zvhis::dup_text(sql);
}

char* zv_his_dashboard_sql(int area, int db_type) {
  const std::vector<const char*> columns = area_columns(area);
  if (columns.empty() || db_type < ZV_HIS_DB_SQLSERVER || db_type > ZV_HIS_DB_DEMO) return nullptr;
  std::string list;
  for (const char* c : columns) list += (list.empty() ? "" : ",") + std::string(c);
  // The dialects limit the read to one row in their own way, with top, rownum or limit;
  // area_values reads only row 0.
  switch (db_type) {
    case ZV_HIS_DB_SQLSERVER:
    case ZV_HIS_DB_SYBASE:
      return zvhis::dup_text(rx::format("select top 1 %s from zv_dashboard_area%d ;", list.c_str(), area));
    case ZV_HIS_DB_ORACLE:
      return zvhis::dup_text(
          rx::format("select %s from zv_dashboard_area%d where rownum<=1", list.c_str(), area));
    default:
      return zvhis::dup_text(rx::format("select %s from zv_dashboard_area%d limit 1;", list.c_str(), area));
  }
}

const char* zv_his_dashboard_message_sql(void) {
  return "select title,message from zv_dashboard_message;";
}

int _load_his_department(ZV_TriageQueue* queue) {
  return load_base(queue, zv_his_department_sql(), kDepartments);
}

int _load_his_type(ZV_TriageQueue* queue) {
  // Without an option the variant falls back to 0, and load_base then returns -1 because source_of
  // needs the option too.
  const ZV_HisOption* o = zv_triage_option(queue);
  return load_base(queue, zv_his_type_sql(o ? o->his_variant : 0), kTypes);
}

int _load_his_doctor(ZV_TriageQueue* queue) {
  const ZV_HisOption* o = zv_triage_option(queue);
  return load_base(queue, zv_his_doctor_sql(o ? o->his_variant : 0), kDoctors);
}

int _load_his_nurse(ZV_TriageQueue* queue) { return load_base(queue, zv_his_nurse_sql(), kNurses); }

int _load_insp_item(ZV_TriageQueue* queue) {
  return load_base(queue, zv_his_insp_item_sql(), kItems);
}

int _load_insp_device(ZV_TriageQueue* queue) {
  return load_base(queue, zv_his_insp_device_sql(), kDevices);
}

int _load_insp_baseinfo(ZV_TriageQueue* queue) {
  Source s;
  // Gives 0 where the other loaders give -1, so a caller cannot tell a missing source from one
  // without rows.
  if (!source_of(queue, &s)) return 0;
  // The HIS answers first, so the local lock is not held while it does.
  SS_DB_RESULT* items = nullptr;
  SS_DB_RESULT* devices = nullptr;
  const int n_items = fetch(s, zv_his_insp_item_sql(), kItems, &items);
  const int n_devices = fetch(s, zv_his_insp_device_sql(), kDevices, &devices);
  bool committed;
  {
    ZV_TriageDB* db = queue->db;
    zvhis::LocalLock lock(db);
    const bool began = db->begin(db) == 0;
    // The two reads are independent: if the items give 5 rows and the devices fail with -1, the
    // items are still stored and the result is 5. This path stores directly and does not use the
    // batch.
    if (n_items > 0) store(s, kItems, items);
    if (n_devices > 0) store(s, kDevices, devices);
    committed = finish(db, began, "inspection base");
  }
  ss_db_result_free(items);
  ss_db_result_free(devices);
  if (!committed) return 0;
  return (n_items > 0 ? n_items : 0) + (n_devices > 0 ? n_devices : 0);
}

int _load_his_patient(ZV_TriageQueue* queue) { return load_incremental(queue, kPatients); }

int _load_his_inpatient(ZV_TriageQueue* queue) { return load_incremental(queue, kInpatients); }

int _load_insp_patient(ZV_TriageQueue* queue) { return load_incremental(queue, kInspPatients); }

int _load_zv_dashboard(ZV_TriageQueue* queue) {
  Source s;
  if (!source_of(queue, &s)) return -1;
  if (s.kind == ZV_HIS_SOURCE_WEBSERVICE) {
    const int data = ws_call(s, "getAllDashboardData", "zv_dashboard_data");
    const int messages = ws_call(s, "getAllDashboardMessage", "zv_dashboard_message");
    // One working call is enough for success, much as a single good query sets any in the database
    // branch below.
    return data < 0 && messages < 0 ? -1 : 0;
  }
  std::vector<std::vector<std::string>> areas;
  bool any = false;
  for (int area = 1; area <= 7; ++area) {
    char* sql = zv_his_dashboard_sql(area, s.db_type);
    SS_DB_RESULT* r = nullptr;
    // An area for which no statement can be built is treated like a failed query: it is logged and
    // the next area is tried.
    const int n = sql ? ss_db_query(s.db, sql, nullptr, 0, &r) : -1;
    std::free(sql);
    if (n < 0) {
      SS_LOG_WARN("Can not get zv_dashboard_area%d info from HIS database using db connection!",
                  area);
    } else {
      any = true;
      // The cells are copied out because r is freed before the local import starts. An area
      // without a row adds nothing, so no import runs for it.
      if (n > 0) areas.push_back(area_values(area, r));
    }
    ss_db_result_free(r);
  }
  std::vector<std::vector<std::string>> messages;
  SS_DB_RESULT* r = nullptr;
  if (ss_db_query(s.db, zv_his_dashboard_message_sql(), nullptr, 0, &r) < 0) {
    SS_LOG_WARN("Can not get zv_dashboard_message info from HIS database using db connection!");
  } else {
    any = true;
    for (int i = 0; r && i < r->nrows; ++i)
      messages.push_back(row_texts(r, i, ZV_HIS_DASHBOARD_MESSAGE_VALUES));
  }
  ss_db_result_free(r);
  if (!any) return -1;

  ZV_TriageDB* db = queue->db;
  int count = 0;
  bool committed;
  {
    zvhis::LocalLock lock(db);
    // The areas and messages share one transaction, so a failed commit rolls back both and the
    // result is 0.
    const bool began = db->begin(db) == 0;
    const ZV_TriageDB_import_fn data =
        import_of(db, &ZV_TriageDB_imports::import_zv_dashboard_data, _import_zv_dashboard_data);
    const ZV_TriageDB_import_fn message = import_of(
        db, &ZV_TriageDB_imports::import_zv_dashboard_message, _import_zv_dashboard_message);
    for (const auto& row : areas) {
      const std::vector<const char*> values = args(row);
      if (data(s.layout(), db, values.data(), static_cast<int>(values.size()), 1) ==
          ZV_HIS_IMPORT_STORED)
        ++count;
    }
    for (const auto& row : messages) {
      const std::vector<const char*> values = args(row);
      if (message(s.layout(), db, values.data(), static_cast<int>(values.size()), 1) ==
          ZV_HIS_IMPORT_STORED)
        ++count;
    }
    committed = finish(db, began, "zv_dashboard");
  }
  return committed ? count : 0;
}

int zv_triage_reload_insp_items(ZV_TriageQueue* queue) {
  if (!queue || !queue->db) return -1;
  // Read before the queue mutex is taken: its holders may wait for the
  // local database.
  char* codes = nullptr;
  const int n = zvinsp_item_active_codes(queue->db, &codes);
  // When the codes cannot be read, the queue keeps its old list and count.
  if (n < 0) return -1;
  ss_mutex_lock(&queue->mutex);
  // The queue takes codes over and frees it at the next reload. Text and count change under one
  // lock, so a reader that holds the mutex sees a matching pair and never a freed text.
  std::free(queue->insp_items);
  queue->insp_items = codes;
  queue->insp_item_count = n;
  ss_mutex_unlock(&queue->mutex);
  return n;
}

void zv_his_register_loaders(void) {
  ZV_HisUpdate_register_imports();
  // Starts from the present table, so entries that are not assigned below keep their values when
  // it is set again.
  ZV_TriageLoaders l = zv_triage_get_loaders();
  l.load_department = _load_his_department;
  l.load_doctor = _load_his_doctor;
  l.load_type = _load_his_type;
  l.load_nurse = _load_his_nurse;
  l.load_insp_base = _load_insp_baseinfo;
  l.load_patient = _load_his_patient;
  l.load_inpatient = _load_his_inpatient;
  l.load_insp_patient = _load_insp_patient;
  l.load_dashboard = _load_zv_dashboard;
  l.reload_insp_items = zv_triage_reload_insp_items;
  l.base_batch_begin = batch_begin;
  l.base_batch_store = batch_store;
  zv_triage_set_loaders(&l);
}

}  // extern "C"
