// What the HIS import modules share: value access, initials, and the
// look-up-then-insert-or-update step of one local row. Not part of the C
// interface.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "ZV_HisOption.h"
#include "ZV_TriageDB.h"
#include "ss_db.h"

namespace zvhis {

// The i-th import value; NULL when it is missing or empty.
const char* value_at(const char* const* values, int count, int i);

// Initials of a GBK name (SS_Utils_getAbbr); "" for NULL.
std::string abbr_of(const char* name);

// A whole decimal number, else 0 (NULL, empty or not a number).
int to_int(const char* text);

// DEBUG "Invalid NULL argument in <what>".
void refuse(const char* what);

// The code and name (values 0 and 1) an import of a coded row starts with;
// false, after refuse(what), when either or the database is missing.
bool code_and_name(ZV_TriageDB* db, const char* const* values, int count, const char* what,
                   const char** code, const char** name);

// A HIS cell as trimmed text ("" for NULL).
std::string cell_text(const SS_DB_RESULT* r, int row, int col);
// `text` trimmed ("" for NULL) into `out`, reusing its room.
void trimmed_into(const char* text, std::string& out);

// A HIS time in the local "%Y-%m-%d %H:%M:%S" form; as given when it reads in
// neither the local nor the HIS format (his_fmt).
std::string local_time(const std::string& his_text, const char* his_fmt);

// The statement with its bound values written in as quoted texts (embedded
// quotes doubled), for the log only.
std::string rendered(const std::string& sql, const std::vector<std::string>& values);

// Holds the local database's mutex across a group of statements, so that the
// application's own statements neither fall into an import's transaction nor
// are undone by its rollback.
class LocalLock {
 public:
  explicit LocalLock(ZV_TriageDB* db) : db_(db) { db_->lock(db_); }
  ~LocalLock() { db_->unlock(db_); }
  LocalLock(const LocalLock&) = delete;
  LocalLock& operator=(const LocalLock&) = delete;

 private:
  ZV_TriageDB* db_;
};

// One column and its value. A field that `follows` is not compared: it is
// written together with the field before it (the initials with the name).
struct Field {
  const char* column;
  ss_db_param value;
  bool follows = false;
};

inline Field text(const char* column, const char* value, bool follows = false) {
  return Field{column, ss_db_text(value), follows};
}
inline Field number(const char* column, int value) { return Field{column, ss_db_int(value)}; }
inline Field null_field(const char* column) { return Field{column, ss_db_null()}; }

// ---- table operations (ZV_TriageDB_table_ops) of the local records

// A malloc'd copy of a local cell ("" for NULL); NULL when memory runs out.
char* copy_cell(const SS_DB_RESULT* r, int row, int col);

// A load_all: the rows of `select` as a calloc'd array of Record, each
// filled by fill(record, result, row). The count, or -1 (*records NULL).
template <class Record, class Fill>
int load_records(ZV_TriageDB* db, const char* select, void** records, Fill fill) {
  if (!records) return -1;
  *records = nullptr;
  if (!db) return -1;
  SS_DB_RESULT* r = nullptr;
  const int n = db->query(db, select, &r);
  if (n < 0) return -1;
  auto* out = static_cast<Record*>(std::calloc(n > 0 ? n : 1, sizeof(Record)));
  if (!out) {
    ss_db_result_free(r);
    return -1;
  }
  for (int i = 0; i < n; ++i) fill(out[i], r, i);
  ss_db_result_free(r);
  *records = out;
  return n;
}

// The free_all of records that own a code and a name.
template <class Record>
void free_coded_records(void* records, int count) {
  auto* d = static_cast<Record*>(records);
  for (int i = 0; d && i < count; ++i) {
    std::free(d[i].code);
    std::free(d[i].name);
  }
  std::free(d);
}

// Results of the imports.
constexpr int kStored = 0;     // inserted or changed
constexpr int kUnchanged = 1;  // present as it is (or kept: update flag 0)
constexpr int kFailed = -1;

// rc, after flagging the base data as changed when it is kStored.
int changed_if_stored(int rc);

// Looks the row up by `key` (a NULL key value matches NULL). None: inserts
// key, fields and insert_only. Present: with `update` set, writes the fields
// whose stored value differs (and their followers). kStored, kUnchanged or
// kFailed. Table and column names are the program's own constants.
int merge_row(ZV_TriageDB* db, const char* table, const std::vector<Field>& key,
              const std::vector<Field>& fields, const std::vector<Field>& insert_only, int update);

// ---- statements read from the HIS database (types ZV_HIS_DB_*)

// A malloc'd copy for the C interface; NULL when memory runs out.
char* dup_text(const std::string& s);
// "select top N " for SQL Server with a row limit (max_rows > 0), else
// "select ".
std::string select_start(int db_type, int max_rows);
// The Oracle pattern of the HIS time format kind 0..2; NULL for others.
const char* oracle_time_pattern(int time_format_kind);
// A bound time (the "?" mark) and a time column in the forms the database
// type compares.
std::string bound_time(int db_type, const char* oracle_pattern);
std::string time_column(int db_type, const char* column);
// Appends "<column> between the two bound times" in the database type's
// form, ending in a blank. False, nothing appended, for an Oracle time
// format kind other than 0..2.
bool append_time_range(std::string& sql, int db_type, const char* column, int time_format_kind);
// Appends the end after the order clause: ";" for SQL Server and the demo
// file; for MySQL "LIMIT n;" with a row limit, else ";"; nothing for the
// others (their limit is in the select or the driver's row limit).
void append_statement_end(std::string& sql, int db_type, int max_rows);

}  // namespace zvhis
