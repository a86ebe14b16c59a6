// Small helpers shared by the HIS import tests: result rows as texts, and a
// recorder for the triage queue's event callback. Header only, so the test
// support library does not link the service library.
#pragma once
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ZV_HisOption.h"
#include "ss_db.h"

namespace rx::test {

using Rows = std::vector<std::vector<std::string>>;
using Events = std::vector<std::pair<int, int>>;

// The outpatient tables of a HIS source, in the columns the loaders read.
inline const char* const kHisOutpatientTables[] = {
    "create table zv_department(code varchar(20), name varchar(32))",
    "create table zv_type(name varchar(32), department_code varchar(20), code varchar(20))",
    "create table zv_doctor(code varchar(20), name varchar(20), title varchar(20), sex "
    "varchar(10), department_code varchar(20))",
    "create table zv_nurse(code varchar(20), name varchar(20), title varchar(20), sex "
    "varchar(10), department_code varchar(20))",
    "create table zv_patient(sn varchar(20), code varchar(20), sscard varchar(20), name "
    "varchar(20), department_code varchar(20), type_name varchar(32), doctor_code varchar(20), "
    "register_time datetime, ticket_number varchar(20), ticket_order int, state int, type_code "
    "varchar(20))",
};

// Makes `opt` the demo HIS option (which makes the demo file's folder under
// `root`) and opens the demo file; null when either fails.
inline ss_db* OpenDemoHis(const std::string& root, ZV_HisOption*& opt) {
  opt = ZV_HisOption_newDBOption(nullptr, nullptr, ZV_HIS_DB_DEMO, nullptr, nullptr, nullptr);
  if (!opt) return nullptr;
  return ss_db_new_with_charset(("sqlite://" + root + "talkmesh/database/" ZV_HIS_DEMO_FILE).c_str(),
                                0);
}

// Frees a malloc'ed text and returns it ("<null>" for NULL).
inline std::string take(char* s) {
  std::string out = s ? s : "<null>";
  std::free(s);
  return out;
}

// Every cell as text ("NULL" for an SQL NULL); frees the result.
inline Rows rows_of(SS_DB_RESULT* r) {
  Rows out;
  for (int i = 0; r && i < r->nrows; ++i) {
    std::vector<std::string> row;
    for (int c = 0; c < r->ncols; ++c) {
      SS_DB_VALUE* v = ss_db_result_cell(r, i, c);
      row.push_back(v ? (v->value ? v->value : "") : "NULL");
    }
    out.push_back(row);
  }
  ss_db_result_free(r);
  return out;
}

// How many rows a query gives (negative on failure); frees them.
inline int count_rows(ss_db* db, const char* sql) {
  SS_DB_RESULT* r = nullptr;
  int n = ss_db_query(db, sql, nullptr, 0, &r);
  ss_db_result_free(r);
  return n;
}

inline std::mutex g_recorded_events_mutex;
inline Events g_recorded_events;

// An event callback that records (event, value or -1), from any thread.
inline int record_event(int event, int* value) {
  std::lock_guard<std::mutex> lock(g_recorded_events_mutex);
  g_recorded_events.emplace_back(event, value ? *value : -1);
  return 0;
}

// The events recorded since the last call.
inline Events take_events() {
  std::lock_guard<std::mutex> lock(g_recorded_events_mutex);
  return std::exchange(g_recorded_events, {});
}

}  // namespace rx::test
