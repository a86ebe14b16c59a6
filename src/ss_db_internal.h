// Helpers shared by the database layer and its back ends (not a public API).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ss_db.h"

// Where a back end puts the columns and rows of a query: a result set of
// cells, or a table of texts only.
struct ss_db_sink {
  virtual ~ss_db_sink() = default;
  virtual void add_column(int type, const char* name, size_t name_len, unsigned long size,
                          int decimals, int nullable) = 0;
  virtual int columns() const = 0;
  virtual int rows() const = 0;
  // True when `max_rows` (0 = no limit) rows are kept already.
  bool full(int max_rows) const { return max_rows > 0 && rows() >= max_rows; }
  // Starts a row of columns() cells, all SQL NULL until set.
  virtual void begin_row() = 0;
  // A cell of the current row; a cell set twice keeps its last text.
  virtual void set_cell(int col, const char* text, size_t len) = 0;
  // Forgets the rows given so far; the columns stay.
  virtual void drop_rows() = 0;
};

namespace ss_db_impl {

using RowSink = ss_db_sink;

// The text with every password replaced by "***".
std::string mask(std::string_view text);

// Position of the '@' that ends the credentials of "user:password@host/db"
// (the text after "//"), or npos when there are none.
size_t credentials_end(std::string_view rest);

// True for an absent SQL text or one of blanks only.
bool blank_sql(const char* sql);

// Clears a connection's last error; for a blank SQL text sets it to "empty
// SQL", logs the text and gives false.
bool sql_given(const char* sql, std::string& err);

// Memory handed out from a few large blocks and freed all at once.
class Arena {
 public:
  struct Block;
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { clear(); }
  // `n` bytes aligned to `align` (a power of two up to that of any type),
  // from the current block or a new one.
  void* take(size_t n, size_t align = alignof(std::max_align_t));
  void clear();
  // The blocks, to be freed with free_blocks; the arena is empty after.
  Block* release();
  static void free_blocks(Block* first);

 private:
  Block* blocks_ = nullptr;  // newest first
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// Collects columns and rows and hands them over as an SS_DB_RESULT. Rows,
// cells and texts live in a few large blocks owned by the result, so a
// query of many rows costs a handful of allocations, not two per cell.
class ResultBuilder final : public RowSink {
 public:
  ResultBuilder() = default;
  ResultBuilder(const ResultBuilder&) = delete;
  ResultBuilder& operator=(const ResultBuilder&) = delete;
  ~ResultBuilder() override;

  void add_column(int type, const char* name, size_t name_len, unsigned long size, int decimals,
                  int nullable) override;
  int columns() const override { return static_cast<int>(cols_.size()); }
  int rows() const override { return static_cast<int>(rows_.size()); }
  void begin_row() override;
  void set_cell(int col, const char* text, size_t len) override;
  void drop_rows() override;

  // The result set, or NULL when no row came. The builder is empty after.
  SS_DB_RESULT* release();
  // The row count; the result set goes to *out, or is freed when out is
  // NULL. The builder is empty after.
  int hand_over(SS_DB_RESULT** out);

 private:
  void clear();
  std::vector<SS_DB_COLUMN> cols_;
  std::vector<SS_DB_VALUE**> rows_;
  Arena arena_;  // rows, cells and texts; the result set owns it after
};

// A back end's query into a sink: the row count, or -1.
using QueryInto = int (*)(void* conn, const char* sql, const ss_db_param* params, int count,
                          RowSink* sink);

// A back end's query_params slot on top of its query_into: the rows as a
// result set in *out (NULL when none came or on error).
int query_result(QueryInto into, void* conn, const char* sql, const ss_db_param* params, int count,
                 SS_DB_RESULT** out);

// The query and query_params slots of a back end, on top of its query_into.
template <QueryInto into>
int query_of(void* conn, const char* sql, SS_DB_RESULT** out) {
  return query_result(into, conn, sql, nullptr, 0, out);
}
template <QueryInto into>
int query_params_of(void* conn, const char* sql, const ss_db_param* params, int count,
                    SS_DB_RESULT** out) {
  return query_result(into, conn, sql, params, count, out);
}

// The error slot of a back end whose connection keeps its last error in
// `err` ("" without a connection).
inline const char* text_of(const std::string& s) { return s.c_str(); }
inline const char* text_of(const char* s) { return s; }
template <class Conn>
const char* error_of(void* conn) {
  const Conn* c = static_cast<const Conn*>(conn);
  return c ? text_of(c->err) : "";
}

// Count of "?" the caller gave against what the statement holds.
std::string param_count_error(int expected, int given);

// The stored-procedure call through session variables, on top of a back
// end's execute_params and query_params (MySQL and ODBC to a MySQL server).
int call_with_session_vars(void* conn, const ss_db_ops& ops, const char* name,
                           ss_db_call_param* params, int count);

}  // namespace ss_db_impl
