// ODBC back end of the database layer (unixODBC driver manager).
#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "ss_db.h"
#include "ss_db_internal.h"
#include "ss_log.h"

namespace {

// Found once when the connection opens; it decides which query odbc_insert_id sends.
enum class Dbms { kOther, kMysql, kSqlite, kSqlServer };

// The handles nest: the statement belongs to the connection and the connection to the environment,
// so they are released from the inside out. The conf pointer is borrowed and must stay valid as
// long as the connection, since each statement reads its timeout and each query its row limit from
// it.
struct OdbcConn {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  const ss_db_conf* conf = nullptr;
  Dbms dbms = Dbms::kOther;
  std::string err;
};

OdbcConn* as_conn(void* c) { return static_cast<OdbcConn*>(c); }

// "\n\t<state>:<record>:<native code>:<message>\n" for every diagnostic record.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  // Diagnostic records are numbered from 1, and the first number without a record ends the loop. A
  // message longer than the buffer is cut but still reported as a success, so its beginning is
  // kept.
  for (SQLSMALLINT rec = 1;; ++rec) {
    SQLCHAR state[8] = {0};
    SQLINTEGER native = 0;
    SQLCHAR msg[1024] = {0};
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, rec, state, &native, msg, sizeof msg, &len);
    if (!SQL_SUCCEEDED(rc)) break;
    char line[1200];
    std::snprintf(line, sizeof line, "\n\t%s:%ld:%ld:%s\n", reinterpret_cast<char*>(state),
                  static_cast<long>(rec), static_cast<long>(native), reinterpret_cast<char*>(msg));
    out += line;
  }
  return out;
}

// Text for a log line: the trailing newline comes from the log itself.
std::string for_log(const std::string& text) {
  // Needed where the text fills a "%s" at the end of a format: ss_log_printf adds its newline
  // there, and the one from diagnostics would leave an empty line.
  std::string t = ss_db_impl::mask(text);
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

// Has to be called right after the failing call, while the handle still exists: the next ODBC call
// on that handle discards its records. If the driver gave none, err gets a plain "<call> failed"
// text, so it is not empty after a failure.
void failed(OdbcConn* c, const char* what, SQLSMALLINT type, SQLHANDLE handle, const char* sql) {
  c->err = diagnostics(type, handle);
  if (c->err.empty()) c->err = std::string("\n\t") + what + " failed\n";
  SS_LOG_ERROR("ODBC: %s failed%s", what, for_log(c->err).c_str());
  if (sql) SS_LOG_ERROR("SQL[%s]\n", ss_db_impl::mask(sql).c_str());
}

// Also closes an open cursor. Resetting the handle makes a second call do nothing, so error paths
// may call it freely.
void free_stmt(OdbcConn* c) {
  if (c->stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, c->stmt);
  c->stmt = SQL_NULL_HSTMT;
}

// A fresh statement handle; the connection keeps one at a time.
bool new_stmt(OdbcConn* c) {
  free_stmt(c);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &c->stmt))) {
    // Marks that there is nothing to free. The reason for the failure is then read from the
    // connection, as there is no statement handle to ask.
    c->stmt = SQL_NULL_HSTMT;
    failed(c, "SQLAllocHandle", SQL_HANDLE_DBC, c->dbc, nullptr);
    return false;
  }
  // Set anew for each statement because each one gets a fresh handle. The result is not tested, so
  // a driver without this attribute goes on with no limit.
  if (c->conf && c->conf->query_timeout > 0)
    SQLSetStmtAttr(c->stmt, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(c->conf->query_timeout)), 0);
  return true;
}

// What a result column of an SQL type and size gives: the layer's value type,
// and the bytes its text takes with the NUL when the column is bound in row
// arrays; 0 when its size is not known to be small (long and unknown types
// are read cell by cell).
struct ColumnKind {
  int type;
  size_t width;
};

ColumnKind column_kind(SQLSMALLINT t, SQLULEN size) {
  constexpr SQLULEN kMaxChars = 2000;
  // A size of 0 means that the driver does not know it, so such a column cannot be given a fixed
  // buffer.
  const bool small = size > 0 && size <= kMaxChars;
  switch (t) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      // A character takes up to four bytes in the client's character set.
      return {SS_DB_STRING, small ? static_cast<size_t>(size) * 4 + 1 : 0};
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
      return {SS_DB_STRING, 0};
    case SQL_GUID:
      return {SS_DB_STRING, 64};
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIT:
      return {SS_DB_INT, 32};
    case SQL_BIGINT:
      return {SS_DB_LONGLONG, 32};
    case SQL_REAL:
    case SQL_FLOAT:
      return {SS_DB_FLOAT, 64};
    case SQL_DOUBLE:
      return {SS_DB_DOUBLE, 64};
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      // Three bytes above the digits leave room for a sign, the decimal point and the NUL, with 64
      // as the least: 10 digits give 64, 100 digits give 103.
      return {SS_DB_DOUBLE, size <= kMaxChars ? std::max<size_t>(64, size + 3) : 0};
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
      return {SS_DB_DATETIME, 64};
    default:
      // An unknown type is logged but does not fail the query; width 0 sends the whole result
      // through read_cells.
      SS_LOG_ERROR("Unsupport sql type: %d\n", static_cast<int>(t));
      return {SS_DB_STRING, 0};
  }
}

bool usable(OdbcConn* c, const char* sql) {
  return c && c->dbc != SQL_NULL_HDBC && ss_db_impl::sql_given(sql, c->err);
}

// Parameter storage that lives until the statement has run.
struct Bound {
  // SQLBindParameter keeps addresses and SQLExecute reads through them later, so the values cannot
  // be locals of bind_params. Every vector has one slot per parameter, whichever type that
  // parameter has.
  std::vector<SQLLEN> ind;
  std::vector<SQLINTEGER> ints;
  std::vector<SQLBIGINT> bigs;
  std::vector<SQLDOUBLE> dbls;
};

bool bind_params(OdbcConn* c, const ss_db_param* params, int count, Bound& b, const char* sql) {
  SQLSMALLINT expected = 0;
  // Some drivers cannot count the placeholders; the test is then skipped and a mismatch is left
  // for SQLExecute to report.
  if (SQL_SUCCEEDED(SQLNumParams(c->stmt, &expected)) && expected != count) {
    c->err = ss_db_impl::param_count_error(expected, count);
    SS_LOG_ERROR("ODBC: %s\n", c->err.c_str());
    SS_LOG_ERROR("SQL[%s]\n", ss_db_impl::mask(sql).c_str());
    return false;
  }
  const size_t n = static_cast<size_t>(count);
  // All vectors get their full size before the first address is taken, because growing one later
  // would move values that are already bound.
  b.ind.assign(n, 0);
  b.ints.assign(n, 0);
  b.bigs.assign(n, 0);
  b.dbls.assign(n, 0);
  for (int i = 0; i < count; ++i) {
    const ss_db_param& p = params[i];
    const size_t k = static_cast<size_t>(i);
    const SQLUSMALLINT no = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    switch (p.type) {
      case SS_DB_PARAM_TEXT:
        if (p.text) {
          SQLLEN len = static_cast<SQLLEN>(std::strlen(p.text));
          b.ind[k] = len;
          // Texts above 4000 bytes are declared as the long type. The declared size is at least 1,
          // as a size of 0 is not valid for a character type; an empty text is thus sent with size
          // 1 and length 0 and stays distinct from NULL.
          rc = SQLBindParameter(c->stmt, no, SQL_PARAM_INPUT, SQL_C_CHAR,
                                len > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR,
                                static_cast<SQLULEN>(len > 0 ? len : 1), 0,
                                const_cast<char*>(p.text), len, &b.ind[k]);
          break;
        }
        // A null text pointer is bound as SQL NULL.
        [[fallthrough]];
      case SS_DB_PARAM_NULL:
        // The indicator alone marks the value as NULL, so no buffer is given.
        b.ind[k] = SQL_NULL_DATA;
        rc = SQLBindParameter(c->stmt, no, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr,
                              0, &b.ind[k]);
        break;
      case SS_DB_PARAM_INT:
        // SQL_C_SLONG is read as 32 bits, so the value is narrowed into a slot of that size
        // instead of pointing at the 64-bit p.i.
        b.ints[k] = static_cast<SQLINTEGER>(p.i);
        rc = SQLBindParameter(c->stmt, no, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                              &b.ints[k], 0, &b.ind[k]);
        break;
      case SS_DB_PARAM_INT64:
        b.bigs[k] = static_cast<SQLBIGINT>(p.i);
        rc = SQLBindParameter(c->stmt, no, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                              &b.bigs[k], 0, &b.ind[k]);
        break;
      case SS_DB_PARAM_DOUBLE:
        b.dbls[k] = p.d;
        rc = SQLBindParameter(c->stmt, no, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                              &b.dbls[k], 0, &b.ind[k]);
        break;
      default:
        c->err = "unknown parameter type " + std::to_string(p.type);
        SS_LOG_ERROR("ODBC: %s\n", c->err.c_str());
        return false;
    }
    if (!SQL_SUCCEEDED(rc)) {
      failed(c, "SQLBindParameter", SQL_HANDLE_STMT, c->stmt, sql);
      return false;
    }
  }
  return true;
}

// Prepares, binds and runs one statement on a fresh handle. True when it
// ran (a statement that touched no rows included).
bool run(OdbcConn* c, const char* sql, const ss_db_param* params, int count, bool direct,
         Bound& b) {
  // Frees the previous statement first, which also lets go of every address bound to it. After a
  // failure further down the handle stays allocated, and the callers free it.
  if (!new_stmt(c)) return false;
  // Queries pass direct as true: they get a forward-only cursor, and without parameters they skip
  // the prepare step. exec_statement passes false, so its statements are prepared even when they
  // have no parameters.
  if (direct) {
    SQLSetStmtAttr(c->stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY),
                   0);
  }
  SQLRETURN rc;
  if (direct && count == 0) {
    rc = SQLExecDirect(c->stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
    // ODBC 3 answers an UPDATE or DELETE that matched no row with SQL_NO_DATA, which is not an
    // error.
    if (rc == SQL_NO_DATA || SQL_SUCCEEDED(rc)) return true;
    failed(c, "SQLExecDirect", SQL_HANDLE_STMT, c->stmt, sql);
    return false;
  }
  rc = SQLPrepare(c->stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    failed(c, "SQLPrepare", SQL_HANDLE_STMT, c->stmt, sql);
    return false;
  }
  if (!bind_params(c, params, count, b, sql)) return false;
  rc = SQLExecute(c->stmt);
  if (rc == SQL_NO_DATA || SQL_SUCCEEDED(rc)) return true;
  failed(c, "SQLExecute", SQL_HANDLE_STMT, c->stmt, sql);
  return false;
}

int exec_statement(OdbcConn* c, const char* sql, const ss_db_param* params, int count) {
  if (!usable(c, sql)) return -1;
  if (count < 0 || (count > 0 && !params)) return -1;
  Bound b;
  if (!run(c, sql, params, count, false, b)) {
    free_stmt(c);
    return -1;
  }
  SQLLEN changed = 0;
  // A driver that does not know the count answers -1, which is reported as 0 because the statement
  // itself has run. The count is read before free_stmt, as it is gone with the handle.
  if (!SQL_SUCCEEDED(SQLRowCount(c->stmt, &changed)) || changed < 0) changed = 0;
  free_stmt(c);
  return changed > INT_MAX ? INT_MAX : static_cast<int>(changed);
}

// Reads one cell whole, however long. False on error; *null for SQL NULL.
bool read_cell(OdbcConn* c, SQLUSMALLINT col, std::string& text, bool* null) {
  text.clear();
  *null = false;
  char buf[4096];
  for (;;) {
    SQLLEN ind = 0;
    // Each call gives the next part of the cell, and ind tells how much was left before that call.
    // For 5000 bytes, the first call reports 5000 and fills 4095; the second reports 905, which
    // fits and ends the loop.
    SQLRETURN rc = SQLGetData(c->stmt, col, SQL_C_CHAR, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) return true;  // every part read
    if (!SQL_SUCCEEDED(rc)) {
      failed(c, "SQLGetData", SQL_HANDLE_STMT, c->stmt, nullptr);
      return false;
    }
    if (ind == SQL_NULL_DATA) {
      *null = true;
      return true;
    }
    const SQLLEN room = static_cast<SQLLEN>(sizeof buf - 1);
    // SQL_NO_TOTAL means that more is left but its length is unknown. In both cases the buffer is
    // full up to its NUL, so exactly 4095 bytes are taken.
    if (ind == SQL_NO_TOTAL || ind > room) {
      text.append(buf, static_cast<size_t>(room));
      continue;
    }
    text.append(buf, static_cast<size_t>(ind));
    return true;
  }
}

// Rows one SQLFetch and cells one SQLGetData each: any column, however long.
bool read_cells(OdbcConn* c, SQLSMALLINT ncols, ss_db_impl::RowSink& rows, int max_rows,
                const char* sql) {
  // One string serves all cells; read_cell clears it each time.
  std::string text;
  while (!rows.full(max_rows)) {
    SQLRETURN rc = SQLFetch(c->stmt);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      failed(c, "SQLFetch", SQL_HANDLE_STMT, c->stmt, sql);
      return false;
    }
    rows.begin_row();
    // Goes from left to right because many drivers let SQLGetData read columns only in rising
    // order. ODBC counts columns from 1 and the sink from 0.
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(ncols); ++i) {
      bool null = false;
      if (!read_cell(c, i, text, &null)) return false;
      if (!null) rows.set_cell(i - 1, text.data(), text.size());
    }
  }
  return true;
}

// The first two values settle the query. The other two send query_statement on to read_cells,
// after a second run of the statement in the case of kTruncated.
enum class Blocks { kRead, kFailed, kUnsupported, kTruncated };

// Rows in blocks: every column bound to an array of `widths[i]`-byte texts,
// one SQLFetch for up to a block of rows. kUnsupported, with nothing read
// and the columns unbound, when the driver keeps no row arrays; kTruncated,
// with rows already given to `rows`, when a text did not fit its width.
Blocks read_blocks(OdbcConn* c, const std::vector<size_t>& widths, ss_db_impl::RowSink& rows,
                   int max_rows, const char* sql) {
  constexpr size_t kBlockBytes = 256 * 1024, kMaxBlockRows = 256;
  size_t row_bytes = 0;
  for (size_t w : widths) row_bytes += w;
  // Fits as many rows as 256 KiB can hold, between 1 and 256. Rows of 297 bytes would allow 882
  // and are held to 256; rows of 16002 bytes give 16; a row larger than the whole budget still
  // gets a block of 1.
  size_t block = std::clamp<size_t>(kBlockBytes / std::max<size_t>(row_bytes, 1), 1, kMaxBlockRows);
  // Avoids fetching rows that the limit would throw away.
  if (max_rows > 0) block = std::min(block, static_cast<size_t>(max_rows));
  SQLHSTMT st = c->stmt;
  auto set = [st](SQLINTEGER attr, SQLPOINTER value) {
    return SQL_SUCCEEDED(SQLSetStmtAttr(st, attr, value, 0));
  };
  // A driver may give fewer rows a block than asked (01S02): it says how many.
  SQLULEN size = 0;
  if (!set(SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN)) ||
      !set(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(block))) ||
      !SQL_SUCCEEDED(SQLGetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr)) || size < 1 ||
      size > block) {
    set(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(1)));
    // The array size was put back to 1 just above, because read_cells goes on with the same handle
    // and expects one row from each SQLFetch.
    return Blocks::kUnsupported;
  }
  // From here on the driver's own number counts; the buffers and offsets below are all sized by
  // it.
  block = static_cast<size_t>(size);
  const size_t ncols = widths.size();
  std::vector<size_t> at(ncols);
  // The data lies column by column: with widths 201 and 32 and 256 rows, the first column starts
  // at 0 and the second at 201 * 256 = 51456. Row r of a column is then r * width further on.
  for (size_t i = 0, off = 0; i < ncols; off += widths[i] * block, ++i) at[i] = off;
  std::vector<char> data(row_bytes * block);
  std::vector<SQLLEN> ind(ncols * block);
  std::vector<SQLUSMALLINT> status(block);
  SQLULEN fetched = 0;
  bool bound = set(SQL_ATTR_ROW_STATUS_PTR, status.data()) &&
               set(SQL_ATTR_ROWS_FETCHED_PTR, &fetched);
  for (size_t i = 0; bound && i < ncols; ++i) {
    // Each column has its own run of indicators, one per row, so that of row r in column i is
    // ind[i * block + r].
    bound = SQL_SUCCEEDED(SQLBindCol(st, static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR,
                                     data.data() + at[i], static_cast<SQLLEN>(widths[i]),
                                     ind.data() + i * block));
  }
  // The columns point into this frame's buffers: none stays bound after.
  auto unbind = [&] {
    // Runs on every way out after binding began. Besides dropping the addresses, it returns the
    // statement to single-row fetches for read_cells.
    SQLFreeStmt(st, SQL_UNBIND);
    set(SQL_ATTR_ROW_STATUS_PTR, nullptr);
    set(SQL_ATTR_ROWS_FETCHED_PTR, nullptr);
    set(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(1)));
  };
  if (!bound) {
    unbind();
    return Blocks::kUnsupported;
  }
  Blocks result = Blocks::kRead;
  while (result == Blocks::kRead && !rows.full(max_rows)) {
    fetched = 0;
    // Filled before each fetch, so that a driver which leaves an entry unwritten does not show the
    // state of a row from the block before.
    std::fill(status.begin(), status.end(), static_cast<SQLUSMALLINT>(SQL_ROW_SUCCESS));
    SQLRETURN rc = SQLFetch(st);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      failed(c, "SQLFetch", SQL_HANDLE_STMT, st, sql);
      result = Blocks::kFailed;
      break;
    }
    // Capped at the block size so that a wrong count from the driver cannot lead past the buffers.
    // The last block may hold fewer rows, and the row limit can be reached in the middle of one.
    for (size_t r = 0; r < std::min<size_t>(fetched, block) && !rows.full(max_rows); ++r) {
      if (status[r] == SQL_ROW_NOROW) continue;
      if (status[r] == SQL_ROW_ERROR) {
        failed(c, "SQLFetch", SQL_HANDLE_STMT, st, sql);
        result = Blocks::kFailed;
        break;
      }
      // Looks at all cells before the row is begun, so a cut text never leaves half a row in the
      // sink. The width includes the NUL: with 201 bytes a length of 200 fits, while 201 or an
      // unknown length counts as truncated.
      for (size_t i = 0; i < ncols; ++i) {
        const SQLLEN n = ind[i * block + r];
        if (n != SQL_NULL_DATA && (n < 0 || static_cast<size_t>(n) >= widths[i]))
          result = Blocks::kTruncated;
      }
      if (result != Blocks::kRead) break;
      rows.begin_row();
      for (size_t i = 0; i < ncols; ++i) {
        const SQLLEN n = ind[i * block + r];
        if (n != SQL_NULL_DATA)
          rows.set_cell(static_cast<int>(i), data.data() + at[i] + r * widths[i],
                        static_cast<size_t>(n));
      }
    }
  }
  unbind();
  return result;
}

int query_statement(OdbcConn* c, const char* sql, const ss_db_param* params, int count,
                    ss_db_impl::RowSink& rows) {
  if (!usable(c, sql)) return -1;
  if (count < 0 || (count > 0 && !params)) return -1;
  Bound b;
  // Frees the statement on every failure, so neither an open cursor nor an address inside b
  // outlives this call.
  auto fail = [&]() {
    free_stmt(c);
    return -1;
  };
  if (!run(c, sql, params, count, true, b)) return fail();
  SQLSMALLINT ncols = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(c->stmt, &ncols))) {
    failed(c, "SQLNumResultCols", SQL_HANDLE_STMT, c->stmt, sql);
    return fail();
  }
  // A statement without a result set, such as an UPDATE, is a success with 0 rows.
  if (ncols <= 0) {
    free_stmt(c);
    return 0;
  }
  // Columns of known small sizes are fetched in row arrays; a result with
  // any other column, cell by cell.
  std::vector<size_t> widths;
  bool in_blocks = true;
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(ncols); ++i) {
    SQLCHAR name[512] = {0};
    SQLSMALLINT name_len = 0, type = 0, decimals = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(c->stmt, i, name, sizeof name, &name_len, &type, &size,
                                      &decimals, &nullable))) {
      failed(c, "SQLDescribeCol", SQL_HANDLE_STMT, c->stmt, sql);
      return fail();
    }
    // For a name longer than the buffer the driver reports the full length, so the length of the
    // text really stored sets the limit.
    size_t len = std::min(static_cast<size_t>(name_len > 0 ? name_len : 0),
                          std::strlen(reinterpret_cast<char*>(name)));
    const ColumnKind kind = column_kind(type, size);
    rows.add_column(kind.type, reinterpret_cast<char*>(name), len,
                    static_cast<unsigned long>(size), decimals, nullable == SQL_NO_NULLS ? 0 : 1);
    widths.push_back(kind.width);
    // A single column of unknown width turns block reading off for the whole result, as all
    // columns of a fetch are read the same way.
    in_blocks = in_blocks && widths.back() > 0;
  }
  const int max_rows = c->conf ? c->conf->max_rows : 0;
  if (in_blocks) {
    switch (read_blocks(c, widths, rows, max_rows, sql)) {
      case Blocks::kRead:
        free_stmt(c);
        return rows.rows();
      case Blocks::kFailed:
        return fail();
      case Blocks::kUnsupported:
        // Nothing has been fetched yet, so read_cells can start at the first row of the statement
        // that already ran.
        break;
      case Blocks::kTruncated:
        // A text longer than its column's declared size (SQLite keeps
        // any): the statement runs again and is read cell by cell.
        rows.drop_rows();
        // Works on a new handle and binds the parameters again into the same b. The columns are
        // not described a second time, since the sink already has them.
        if (!run(c, sql, params, count, true, b)) return fail();
        break;
    }
  }
  // Reached when a column is too wide for blocks, or after either fallback above.
  if (!read_cells(c, ncols, rows, max_rows, sql)) return fail();
  free_stmt(c);
  return rows.rows();
}

Dbms dbms_of(SQLHDBC dbc) {
  SQLCHAR name[128] = {0};
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, &len))) return Dbms::kOther;
  std::string n(reinterpret_cast<char*>(name));
  // Compared in lower case because drivers differ in how they spell the name. A name that matches
  // none of the groups gives kOther, just as a failed SQLGetInfo does.
  for (auto& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (n.find("mysql") != std::string::npos || n.find("mariadb") != std::string::npos)
    return Dbms::kMysql;
  if (n.find("sqlite") != std::string::npos) return Dbms::kSqlite;
  if (n.find("sql server") != std::string::npos || n.find("adaptive server") != std::string::npos ||
      n.find("sybase") != std::string::npos)
    return Dbms::kSqlServer;
  return Dbms::kOther;
}

// Takes over c and deletes it, so the caller must not touch it again; the null result lets
// odbc_open return this call directly. The diagnostics are read first because they vanish with the
// handles.
void* connect_failed(OdbcConn* c, const char* what, SQLSMALLINT type, SQLHANDLE h) {
  std::string diag = h ? diagnostics(type, h) : std::string();
  SS_LOG_ERROR("ODBC: can not connect to database [%s]: %s failed%s",
               ss_db_impl::mask(c->conf->database).c_str(), what, for_log(diag).c_str());
  // The connection handle goes before its environment, which cannot be freed while it still has
  // one.
  if (c->dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, c->dbc);
  if (c->env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, c->env);
  delete c;
  return nullptr;
}

// The value of `key` in an ODBC connection string (braces dropped), or "".
std::string conn_value(const std::string& s, const char* key) {
  const size_t klen = std::strlen(key);
  size_t i = 0;
  while (i < s.size()) {
    size_t eq = s.find('=', i);
    if (eq == std::string::npos) break;
    std::string k = s.substr(i, eq - i);
    // Drops blanks after a semicolon, so "DSN=a; UID=b" yields the key "UID".
    k.erase(0, k.find_first_not_of(' '));
    size_t end;
    std::string v;
    // A value in braces may itself contain semicolons: "DRIVER={a;b};PORT=1" gives "a;b", and the
    // search goes on after the semicolon that follows the closing brace.
    if (eq + 1 < s.size() && s[eq + 1] == '{') {
      end = s.find('}', eq + 2);
      if (end == std::string::npos) end = s.size();
      v = s.substr(eq + 2, end - eq - 2);
      end = s.find(';', end);
    } else {
      end = s.find(';', eq + 1);
      v = s.substr(eq + 1, (end == std::string::npos ? s.size() : end) - eq - 1);
    }
    // Keywords match without regard to case, and the first match wins.
    if (k.size() == klen && strncasecmp(k.c_str(), key, klen) == 0) return v;
    if (end == std::string::npos) break;
    i = end + 1;
  }
  return "";
}

std::string lowered(std::string s) {
  // The cast to unsigned char matters because tolower is undefined for negative values, which
  // bytes of non-ASCII text can be where char is signed.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The MariaDB/MySQL drivers wait on a silent server's greeting and
// answers without end unless their own keywords ask for time-outs; they
// take them from the connection string only.
std::string with_driver_timeouts(const ss_db_conf* conf) {
  // For this back end the database setting holds a whole connection string.
  std::string s = conf->database;
  std::string driver = conn_value(s, "DRIVER");
  const std::string dsn = conn_value(s, "DSN");
  // A string that names only a DSN does not tell the driver, so it is looked up in that source's
  // odbc.ini entry. A DRIVER keyword in the string comes first.
  if (driver.empty() && !dsn.empty()) {
    char buf[256] = {0};
    SQLGetPrivateProfileString(dsn.c_str(), "Driver", "", buf, sizeof buf, "odbc.ini");
    driver = buf;
  }
  driver = lowered(driver);
  if (driver.find("mariadb") == std::string::npos && driver.find("mysql") == std::string::npos &&
      driver.find("maodbc") == std::string::npos && driver.find("myodbc") == std::string::npos)
    return s;
  // Leaves a value given in the string alone and adds nothing for zero or less. "DSN=shop" with
  // timeouts 5 and 30 becomes "DSN=shop;CONN_TIMEOUT=5;READ_TIMEOUT=30;WRITE_TIMEOUT=30;".
  auto add = [&s](const char* key, int seconds) {
    if (seconds <= 0 || !conn_value(s, key).empty()) return;
    if (!s.empty() && s.back() != ';') s += ';';
    s += std::string(key) + "=" + std::to_string(seconds) + ";";
  };
  add("CONN_TIMEOUT", conf->connect_timeout);
  add("READ_TIMEOUT", conf->query_timeout);
  add("WRITE_TIMEOUT", conf->query_timeout);
  return s;
}

void* odbc_open(const ss_db_conf* conf) {
  if (!conf) return nullptr;
  auto* c = new OdbcConn;
  c->conf = conf;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &c->env))) {
    // Reset so that connect_failed frees nothing; with no handle there are no diagnostics to read
    // either, hence the null argument.
    c->env = SQL_NULL_HENV;
    return connect_failed(c, "SQLAllocHandle", 0, nullptr);
  }
  // The version must be set before a connection handle is allocated, or the driver manager refuses
  // to allocate it.
  if (!SQL_SUCCEEDED(SQLSetEnvAttr(c->env, SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
    return connect_failed(c, "SQLSetEnvAttr", SQL_HANDLE_ENV, c->env);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, c->env, &c->dbc))) {
    c->dbc = SQL_NULL_HDBC;
    return connect_failed(c, "SQLAllocHandle", SQL_HANDLE_ENV, c->env);
  }
  // A server that takes the connection and never answers must not hold
  // the caller for good. Drivers that know none of these go on without.
  if (conf->connect_timeout > 0)
    SQLSetConnectAttr(c->dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(conf->connect_timeout)), 0);
  if (conf->query_timeout > 0)
    SQLSetConnectAttr(c->dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(conf->query_timeout)), 0);
  SQLCHAR out[1024];
  SQLSMALLINT out_len = 0;
  // A string of its own, because SQLDriverConnect takes a pointer to non-const characters. The
  // completed string that comes back in out is not used.
  std::string connection = with_driver_timeouts(conf);
  SQLRETURN rc = SQLDriverConnect(c->dbc, nullptr,
                                  reinterpret_cast<SQLCHAR*>(connection.data()),
                                  SQL_NTS, out, sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) return connect_failed(c, "SQLDriverConnect", SQL_HANDLE_DBC, c->dbc);
  // Possible only now, as the name of the server product is known once the connection stands.
  c->dbms = dbms_of(c->dbc);
  return c;
}

void odbc_close(void* conn) {
  OdbcConn* c = as_conn(conn);
  if (!c) return;
  SS_LOG_DEBUG("Calling odbc_close_conn()......\n");
  // The order is fixed: the statement goes first, then the connection is ended, and only then can
  // its handle and after that the environment be freed.
  free_stmt(c);
  SQLDisconnect(c->dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, c->dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, c->env);
  delete c;
}

// Tests only that there is a connection object and sends nothing to the server, so a lost
// connection shows up with the next statement.
int odbc_check(void* conn) { return conn ? 0 : -1; }

int odbc_execute(void* conn, const char* sql) { return exec_statement(as_conn(conn), sql, nullptr, 0); }

int odbc_execute_params(void* conn, const char* sql, const ss_db_param* params, int count) {
  return exec_statement(as_conn(conn), sql, params, count);
}

int odbc_query_into(void* conn, const char* sql, const ss_db_param* params, int count,
                    ss_db_impl::RowSink* rows) {
  return rows ? query_statement(as_conn(conn), sql, params, count, *rows) : -1;
}

int odbc_call(void* conn, const char* name, ss_db_call_param* params, int count) {
  return ss_db_impl::call_with_session_vars(conn, ss_db_odbc_ops, name, params, count);
}

// ODBC has no call for it; each server family names its own.
long long odbc_insert_id(void* conn) {
  OdbcConn* c = as_conn(conn);
  if (!c) return 0;
  const char* sql = nullptr;
  // Each query asks for the last id of this same session, so it must be sent on the connection
  // that did the insert. For an unknown server the answer is 0 and nothing is sent.
  switch (c->dbms) {
    case Dbms::kMysql:
      sql = "SELECT LAST_INSERT_ID()";
      break;
    case Dbms::kSqlite:
      sql = "SELECT last_insert_rowid()";
      break;
    case Dbms::kSqlServer:
      sql = "SELECT @@IDENTITY";
      break;
    case Dbms::kOther:
      return 0;
  }
  SS_DB_RESULT* r = nullptr;
  long long id = 0;
  // Runs as an ordinary query and so replaces the connection's current statement handle. The cell
  // is read only when at least one row came, and before the result is freed; otherwise the id
  // stays 0.
  if (ss_db_impl::query_result(odbc_query_into, c, sql, nullptr, 0, &r) > 0)
    id = ss_db_value_as_int64(ss_db_result_cell(r, 0, 0));
  ss_db_result_free(r);
  return id;
}

}  // namespace

// Filled by position in the order of ss_db_ops. odbc_query_into serves queries with and without
// parameters, since run chooses between direct and prepared execution.
extern "C" const ss_db_ops ss_db_odbc_ops = {
    odbc_open, odbc_close, odbc_check, odbc_execute,
    ss_db_impl::query_of<odbc_query_into>, odbc_call, odbc_insert_id, odbc_execute_params,
    ss_db_impl::query_params_of<odbc_query_into>, ss_db_impl::error_of<OdbcConn>, odbc_query_into,
};
