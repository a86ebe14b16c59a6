#include "ZV_HisUpdate.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ZV_HisUpdate_internal.h"
#include "ZV_TriageQueue.h"
#include "platform/format.h"
#include "ss_log.h"
#include "ss_utils.h"
#include "zvinsp_item.h"
#include "zvinsp_patient.h"
#include "zvinsp_room.h"

namespace zvhis {

const char* value_at(const char* const* values, int count, int i) {
  if (!values || i < 0 || i >= count) return nullptr;
  const char* v = values[i];
  return v && *v ? v : nullptr;
}

void trimmed_into(const char* text, std::string& out) {
  out.assign(text ? text : "");
  SS_Utils_trim(out.data());
  out.resize(std::strlen(out.c_str()));
}

std::string cell_text(const SS_DB_RESULT* r, int row, int col) {
  SS_DB_VALUE* v = ss_db_result_cell(r, row, col);
  std::string s;
  trimmed_into(v ? v->value : nullptr, s);
  return s;
}

namespace {

// True when `t` is already a whole, real local time "YYYY-MM-DD hh:mm:ss",
// which reading it back would give unchanged (and the time-zone file is
// looked at on every conversion, so imports skip it).
bool is_plain_time(const std::string& t) {
  if (t.size() != 19) return false;
  static const char kShape[] = "dddd-dd-dd dd:dd:dd";
  for (size_t i = 0; i < 19; ++i) {
    if (kShape[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != kShape[i]) return false;
  }
  auto num = [&t](size_t at, size_t n) { return std::stoi(t.substr(at, n)); };
  const int year = num(0, 4), month = num(5, 2), day = num(8, 2);
  if (year < 1971 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  return num(11, 2) < 24 && num(14, 2) < 60 && num(17, 2) < 60;
}

}  // namespace

std::string local_time(const std::string& his_text, const char* his_fmt) {
  if (his_text.empty()) return his_text;
  if (is_plain_time(his_text)) return his_text;
  char buf[SS_UTILS_TIME_SIZE];
  const char* local = SS_UTILS_TIME_FORMAT;
  if (SS_Utils_shiftTime(his_text.c_str(), local, 0, local, buf, sizeof buf) > 0) return buf;
  if (SS_Utils_shiftTime(his_text.c_str(), his_fmt, 0, local, buf, sizeof buf) > 0) return buf;
  return his_text;
}

std::string rendered(const std::string& sql, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  for (char c : sql) {
    if (c != '?' || next >= values.size()) {
      out += c;
      continue;
    }
    out += '\'';
    for (char v : values[next]) out += v == '\'' ? std::string("''") : std::string(1, v);
    out += '\'';
    ++next;
  }
  return out;
}

std::string abbr_of(const char* name) {
  char buf[SS_UTILS_ABBR_SIZE];
  SS_Utils_getAbbr(name, buf, sizeof buf);
  return buf;
}

int to_int(const char* text) {
  if (!text || !*text) return 0;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end || errno || v < INT_MIN || v > INT_MAX) return 0;
  return static_cast<int>(v);
}

void refuse(const char* what) { SS_LOG_DEBUG("Invalid NULL argument in %s", what); }

bool code_and_name(ZV_TriageDB* db, const char* const* values, int count, const char* what,
                   const char** code, const char** name) {
  *code = value_at(values, count, 0);
  *name = value_at(values, count, 1);
  if (db && *code && *name) return true;
  refuse(what);
  return false;
}

int changed_if_stored(int rc) {
  if (rc == kStored) zv_triage_set_base_changed();
  return rc;
}

char* copy_cell(const SS_DB_RESULT* r, int row, int col) {
  SS_DB_VALUE* v = ss_db_result_cell(r, row, col);
  return strdup(v && v->value ? v->value : "");
}

namespace {

bool differs(const SS_DB_VALUE* cell, const ss_db_param& value) {
  const char* stored = cell ? cell->value : nullptr;
  switch (value.type) {
    case SS_DB_PARAM_TEXT:
      return !stored || std::strcmp(stored, value.text) != 0;
    case SS_DB_PARAM_INT:
    case SS_DB_PARAM_INT64:
      return !stored || ss_db_value_as_int64(cell) != value.i;
    case SS_DB_PARAM_DOUBLE:
      return !stored || ss_db_value_as_double(cell) != value.d;
    default:
      return stored != nullptr;
  }
}

}  // namespace

int merge_row(ZV_TriageDB* db, const char* table, const std::vector<Field>& key,
              const std::vector<Field>& fields, const std::vector<Field>& insert_only, int update) {
  if (!db || !table || key.empty()) return kFailed;
  std::string where;
  std::vector<ss_db_param> where_params;
  for (const Field& k : key) {
    where += where.empty() ? " where " : " and ";
    where += k.column;
    if (k.value.type == SS_DB_PARAM_NULL) {
      where += " is null";
    } else {
      where += "=?";
      where_params.push_back(k.value);
    }
  }
  std::string columns;
  for (const Field& f : fields) columns += (columns.empty() ? "" : ",") + std::string(f.column);
  if (columns.empty()) columns = "1";

  LocalLock lock(db);
  SS_DB_RESULT* r = nullptr;
  const std::string select = "select " + columns + " from " + table + where + ";";
  int n = db->query_params(db, select.c_str(), where_params.data(),
                           static_cast<int>(where_params.size()), &r);
  if (n < 0) return kFailed;

  if (n == 0) {
    ss_db_result_free(r);
    std::string names, marks;
    std::vector<ss_db_param> params;
    for (const auto* group : {&key, &fields, &insert_only}) {
      for (const Field& f : *group) {
        names += (names.empty() ? "" : ",") + std::string(f.column);
        marks += marks.empty() ? "?" : ",?";
        params.push_back(f.value);
      }
    }
    const std::string insert =
        "INSERT INTO " + std::string(table) + " (" + names + ") VALUES(" + marks + ");";
    return db->execute_params(db, insert.c_str(), params.data(), static_cast<int>(params.size())) ==
                   1
               ? kStored
               : kFailed;
  }

  std::string set;
  std::vector<ss_db_param> params;
  bool written = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    const bool write =
        f.follows ? written : differs(ss_db_result_cell(r, 0, static_cast<int>(i)), f.value);
    if (write) {
      set += (set.empty() ? "" : ",") + std::string(f.column) + "=?";
      params.push_back(f.value);
    }
    written = write;
  }
  ss_db_result_free(r);
  if (set.empty() || !update) return kUnchanged;
  params.insert(params.end(), where_params.begin(), where_params.end());
  const std::string sql = "UPDATE " + std::string(table) + " SET " + set + where + ";";
  return db->execute_params(db, sql.c_str(), params.data(), static_cast<int>(params.size())) > 0
             ? kStored
             : kFailed;
}

char* dup_text(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

std::string select_start(int db_type, int max_rows) {
  return db_type == ZV_HIS_DB_SQLSERVER && max_rows > 0 ? rx::format("select top %d ", max_rows)
                                                        : std::string("select ");
}

const char* oracle_time_pattern(int time_format_kind) {
  static const char* const kPatterns[] = {"yyyy-MM-dd hh24:mi:ss", "yyyyMMddhh24:mi:ss",
                                          "yyyyMMddhh24miss"};
  return time_format_kind >= 0 && time_format_kind <= 2 ? kPatterns[time_format_kind] : nullptr;
}

std::string bound_time(int db_type, const char* oracle_pattern) {
  switch (db_type) {
    case ZV_HIS_DB_SQLSERVER:
      return "convert(datetime,?)";
    case ZV_HIS_DB_MYSQL:
      return "UNIX_TIMESTAMP(?)";
    case ZV_HIS_DB_ORACLE:
      return rx::format("TO_DATE(?, '%s')", oracle_pattern ? oracle_pattern : "");
    default:
      return "?";
  }
}

std::string time_column(int db_type, const char* column) {
  return db_type == ZV_HIS_DB_MYSQL ? rx::format("UNIX_TIMESTAMP(%s)", column) : column;
}

bool append_time_range(std::string& sql, int db_type, const char* column, int time_format_kind) {
  if (db_type == ZV_HIS_DB_SYBASE || db_type == ZV_HIS_DB_DEMO) {
    sql += rx::format("%s >= ? AND  %s <= ? ", column, column);
    return true;
  }
  const char* pattern = oracle_time_pattern(time_format_kind);
  if (db_type == ZV_HIS_DB_ORACLE && !pattern) return false;
  const std::string value = bound_time(db_type, pattern);
  sql += time_column(db_type, column) + " BETWEEN " + value + " AND " + value + " ";
  return true;
}

void append_statement_end(std::string& sql, int db_type, int max_rows) {
  if (db_type == ZV_HIS_DB_SQLSERVER || db_type == ZV_HIS_DB_DEMO)
    sql += ";";
  else if (db_type == ZV_HIS_DB_MYSQL)
    sql += max_rows > 0 ? rx::format("LIMIT %d;", max_rows) : std::string(";");
}

}  // namespace zvhis

namespace {

using zvhis::Field;
using zvhis::kFailed;
using zvhis::kStored;
using zvhis::null_field;
using zvhis::number;
using zvhis::text;
using zvhis::value_at;

std::mutex g_password_mutex;
std::string g_password = ZV_HIS_DEFAULT_PASSWORD;

std::string default_password() {
  std::lock_guard<std::mutex> lock(g_password_mutex);
  return g_password;
}

bool full(int layout) { return layout != ZV_TRIAGEDB_LAYOUT_SHORT; }

// A NULL-or-id field: the id of `value` in table.column, NULL when there is
// none (or no value).
Field id_field(ZV_TriageDB* db, const char* column, const char* table, const char* key_column,
               const char* value) {
  int id = value ? db->id_by_field(db, table, key_column, value) : 0;
  return id > 0 ? number(column, id) : null_field(column);
}

// Staff: doctors and nurses share their columns.
int import_staff(const char* table, const char* what, bool account, int layout, ZV_TriageDB* db,
                 const char* const* values, int count, int update) {
  const char *code, *name;
  if (!zvhis::code_and_name(db, values, count, what, &code, &name)) return kFailed;
  const char* title = value_at(values, count, 2);
  const char* sex = value_at(values, count, 3);
  const char* department = value_at(values, count, 4);
  const std::string abbr = zvhis::abbr_of(name);
  const std::string password = default_password();
  std::vector<Field> fields{text("name", name)};
  if (full(layout)) fields.push_back(text("abbr", abbr.c_str(), true));
  fields.push_back(text("title", title));
  fields.push_back(text("sex", sex));
  fields.push_back(text("department_code", department));
  std::vector<Field> insert_only;
  if (full(layout) && account) {
    insert_only.push_back(text("username", code));
    insert_only.push_back(text("password", password.c_str()));
  }
  return zvhis::changed_if_stored(
      zvhis::merge_row(db, table, {text("code", code)}, fields, insert_only, update));
}

int load_departments(ZV_TriageDB* db, void** records) {
  return zvhis::load_records<ZV_HisDepartment>(
      db, "select code,name from zv_department order by code;", records,
      [](ZV_HisDepartment& d, const SS_DB_RESULT* r, int i) {
        d.code = zvhis::copy_cell(r, i, 0);
        d.name = zvhis::copy_cell(r, i, 1);
      });
}

}  // namespace

extern "C" {

const ZV_TriageDB_table_ops ZV_HisUpdate_department_ops = {
    load_departments, zvhis::free_coded_records<ZV_HisDepartment>};

int _import_zv_department(int layout, ZV_TriageDB* db, const char* const* values, int count,
                          int update) {
  const char *code, *name;
  if (!zvhis::code_and_name(db, values, count, "_his_update_zv_department", &code, &name))
    return kFailed;
  const std::string abbr = zvhis::abbr_of(name);
  std::vector<Field> fields{text("name", name)};
  std::vector<Field> insert_only;
  if (full(layout)) {
    fields.push_back(text("abbr", abbr.c_str(), true));
    insert_only.push_back(null_field("ticket_prefix"));
  }
  return zvhis::changed_if_stored(
      zvhis::merge_row(db, "zv_department", {text("code", code)}, fields, insert_only, update));
}

int _import_zv_type(int layout, ZV_TriageDB* db, const char* const* values, int count, int update) {
  const char* name = value_at(values, count, 0);
  const char* department = value_at(values, count, 1);
  const char* code = value_at(values, count, 2);
  if (!db || !name) {
    zvhis::refuse("_his_update_zv_type");
    return kFailed;
  }
  const std::vector<Field> key{text("name", name), text("department_code", department)};
  if (!full(layout))
    return zvhis::changed_if_stored(
        zvhis::merge_row(db, "zv_type", key, {text("code", code)}, {}, update));
  zvhis::LocalLock lock(db);
  Field department_id = id_field(db, "department_id", "zv_department", "code", department);
  if (department && department_id.value.type == SS_DB_PARAM_NULL) {
    SS_LOG_DEBUG("Invalid department code[%s]", department);
    return kFailed;
  }
  const std::string abbr = zvhis::abbr_of(name);
  return zvhis::changed_if_stored(zvhis::merge_row(db, "zv_type", key,
                                                   {text("code", code), department_id},
                                                   {text("abbr", abbr.c_str())}, update));
}

int _import_zv_doctor(int layout, ZV_TriageDB* db, const char* const* values, int count,
                      int update) {
  return import_staff("zv_doctor", "_his_update_zv_doctor", true, layout, db, values, count,
                      update);
}

int _import_zv_nurse(int layout, ZV_TriageDB* db, const char* const* values, int count,
                     int update) {
  return import_staff("zv_nurse", "_his_update_zv_nurse", false, layout, db, values, count, update);
}

int _import_zv_patient(int layout, ZV_TriageDB* db, const char* const* values, int count,
                       int update) {
  const char* v[ZV_HIS_PATIENT_VALUES];
  for (int i = 0; i < ZV_HIS_PATIENT_VALUES; ++i) v[i] = value_at(values, count, i);
  const char* sn = v[0];
  const char* register_time = v[7];
  if (!db || !sn || !register_time) {
    zvhis::refuse("_his_update_zv_patient");
    return kFailed;
  }
  const char* department = v[4];
  std::vector<Field> fields{text("code", v[1]), text("sscard", v[2]), text("name", v[3])};
  const std::string abbr = zvhis::abbr_of(v[3]);
  zvhis::LocalLock lock(db);
  if (full(layout)) {
    fields.push_back(text("abbr", v[3] ? abbr.c_str() : nullptr, true));
    fields.push_back(id_field(db, "department_id", "zv_department", "code", department));
    // A type is known by its name within its department.
    Field type_id = null_field("type_id");
    if (v[5]) {
      ss_db_param p[] = {ss_db_text(v[5]), ss_db_text(department)};
      SS_DB_RESULT* r = nullptr;
      const char* sql = department
                            ? "select id from zv_type where name=? and department_code=?;"
                            : "select id from zv_type where name=? and department_code is null;";
      if (db->query_params(db, sql, p, department ? 2 : 1, &r) > 0) {
        int id = ss_db_value_as_int(ss_db_result_cell(r, 0, 0));
        if (id > 0) type_id = number("type_id", id);
      }
      ss_db_result_free(r);
    }
    fields.push_back(type_id);
    fields.push_back(id_field(db, "doctor_id", "zv_doctor", "code", v[6]));
  } else {
    fields.push_back(text("department_code", department));
    fields.push_back(text("type_name", v[5]));
    fields.push_back(text("doctor_code", v[6]));
  }
  fields.push_back(text("register_time", register_time));
  fields.push_back(text("ticket_number", v[8]));
  fields.push_back(number("ticket_order", zvhis::to_int(v[9])));
  if (!full(layout)) fields.push_back(text("type_code", v[11]));
  // The state is the queue's once the patient is here.
  return zvhis::merge_row(db, "zv_patient", {text("sn", sn)}, fields,
                          {number("state", zvhis::to_int(v[10]))}, update);
}

int _import_zv_inpatient(int layout, ZV_TriageDB* db, const char* const* values, int count,
                         int update) {
  (void)layout;  // one inpatient table in both layouts
  const char* v[ZV_HIS_INPATIENT_VALUES];
  for (int i = 0; i < ZV_HIS_INPATIENT_VALUES; ++i) v[i] = value_at(values, count, i);
  if (!db || !v[0] || !v[1] || !v[4] || !v[5] || !v[10] || !v[14]) {
    zvhis::refuse("_his_update_zv_inpatient");
    return kFailed;
  }
  const std::string abbr = v[2] ? v[2] : zvhis::abbr_of(v[1]);
  std::vector<Field> fields{text("name", v[1]),
                            text("abbr", abbr.c_str()),
                            number("sex", zvhis::to_int(v[3])),
                            text("birthday", v[4]),
                            text("checkin_date", v[5]),
                            text("checkout_date", v[6]),
                            number("zone_number", zvhis::to_int(v[7])),
                            text("room_number", v[8]),
                            text("bed_number", v[9]),
                            text("doctor", v[10]),
                            number("care_level", zvhis::to_int(v[11])),
                            text("condition", v[12]),
                            text("note", v[13]),
                            text("last_modify", v[14])};
  static const char* const kExtras[ZV_HIS_INPATIENT_EXTRAS] = {
      "v1",  "v2",  "v3",  "v4",  "v5",  "v6",  "v7",  "v8",  "v9",  "v10",
      "v11", "v12", "v13", "v14", "v15", "v16", "v17", "v18", "v19", "v20"};
  for (int i = 0; i < ZV_HIS_INPATIENT_EXTRAS; ++i) fields.push_back(text(kExtras[i], v[15 + i]));
  return zvhis::merge_row(db, "zv_inpatient", {text("code", v[0])}, fields, {}, update);
}

int _import_zv_dashboard_data(int layout, ZV_TriageDB* db, const char* const* values, int count,
                              int update) {
  (void)layout;
  const char* area = value_at(values, count, 0);
  if (!db || !area || zvhis::to_int(area) <= 0) {
    zvhis::refuse("_his_update_zv_dashboard_data");
    return kFailed;
  }
  static const char* const kColumns[] = {"title", "k1", "v1", "k2", "v2", "k3", "v3", "k4", "v4"};
  std::vector<Field> fields;
  for (int i = 0; i < 9; ++i) fields.push_back(text(kColumns[i], value_at(values, count, i + 1)));
  return zvhis::merge_row(db, "zv_dashboard_data", {number("area", zvhis::to_int(area))}, fields,
                          {}, update);
}

int _import_zv_dashboard_message(int layout, ZV_TriageDB* db, const char* const* values, int count,
                                 int update) {
  (void)layout;
  const char* title = value_at(values, count, 0);
  if (!db || !title) {
    zvhis::refuse("_his_update_zv_dashboard_message");
    return kFailed;
  }
  return zvhis::merge_row(db, "zv_dashboard_message", {text("title", title)},
                          {text("message", value_at(values, count, 1))}, {}, update);
}

void ZV_HisUpdate_set_default_password(const char* password) {
  std::lock_guard<std::mutex> lock(g_password_mutex);
  g_password = password && *password ? password : ZV_HIS_DEFAULT_PASSWORD;
}

int ZV_HisUpdate_default_password(char* buf, size_t size) {
  const std::string p = default_password();
  if (!buf || size <= p.size()) return -1;
  std::memcpy(buf, p.c_str(), p.size() + 1);
  return static_cast<int>(p.size());
}

void ZV_HisUpdate_register_imports(void) {
  ZV_TriageDB_modules m = ZV_TriageDB_get_modules();
  // Designated in the table's own order.
  m.imports = ZV_TriageDB_imports{
      .import_zvinsp_item = _import_zvinsp_item,
      .import_zvinsp_room = _import_zvinsp_room,
      .import_zvinsp_device = _import_zvinsp_device,
      .import_zvinsp_patient = _import_zvinsp_patient,
      .import_zv_department = _import_zv_department,
      .import_zv_type = _import_zv_type,
      .import_zv_doctor = _import_zv_doctor,
      .import_zv_nurse = _import_zv_nurse,
      .import_zv_patient = _import_zv_patient,
      .import_zv_inpatient = _import_zv_inpatient,
      .import_zv_dashboard_data = _import_zv_dashboard_data,
      .import_zv_dashboard_message = _import_zv_dashboard_message,
  };
  m.department_ops = &ZV_HisUpdate_department_ops;
  m.insp_item_ops = &zvinsp_item_ops;
  ZV_TriageDB_set_modules(&m);
}

}  // extern "C"
