// MySQL back end of the database layer (MariaDB client library).
#include <mysql.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ss_db.h"
#include "ss_db_internal.h"
#include "ss_log.h"

namespace {

// One open connection, passed through the operation table as void*. The conf pointer is borrowed
// and read again by each query that returns rows, so the configuration must outlive the
// connection. The object owns the MYSQL handle until mysql_close_conn releases both.
struct MysqlConn {
  MysqlConn(MYSQL* m, const ss_db_conf* cf) : mysql(m), conf(cf) {}
  MYSQL* mysql = nullptr;
  const ss_db_conf* conf = nullptr;
  std::string err;
};

MysqlConn* as_conn(void* c) { return static_cast<MysqlConn*>(c); }

// Turns an empty setting into a null pointer, for which the client library uses its own default.
const char* or_null(const char* s) { return s && *s ? s : nullptr; }

// Picks only the type label of a column; the cells themselves are handed on as text. The unsigned
// flag matters for integers alone, and types not named here, such as blobs, count as strings.
int convert_type(enum enum_field_types t, unsigned int flags) {
  const bool is_unsigned = flags & UNSIGNED_FLAG;
  switch (t) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_DOUBLE:
      return SS_DB_DOUBLE;
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
      return is_unsigned ? SS_DB_UINT : SS_DB_INT;
    case MYSQL_TYPE_FLOAT:
      return SS_DB_FLOAT;
    case MYSQL_TYPE_LONGLONG:
      return is_unsigned ? SS_DB_ULONGLONG : SS_DB_LONGLONG;
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_TIMESTAMP2:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIME2:
      return SS_DB_DATETIME;
    default:
      return SS_DB_STRING;
  }
}

void add_columns(ss_db_impl::RowSink& rows, MYSQL_FIELD* fields, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    const MYSQL_FIELD& f = fields[i];
    rows.add_column(convert_type(f.type, f.flags), f.name, f.name_length, f.length, f.decimals,
                    (f.flags & NOT_NULL_FLAG) ? 0 : 1);
  }
}

// The library reports "no count" as the unsigned value of -1, which must be tested before the
// upper limit or it would come out as INT_MAX. A count of 3000000000 gives 2147483647.
int clamp_int(unsigned long long n) {
  return n == static_cast<unsigned long long>(-1) ? -1 : n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// Copies the message before anything else, since the text belongs to the library's handle and is
// gone once that handle is used again or closed.
void statement_failed(MysqlConn* c, const char* error, const char* sql) {
  c->err = error ? error : "";
  SS_LOG_ERROR("执行SQL语句出错,%s\n", c->err.c_str());
  SS_LOG_ERROR("SQL[%s]\n", ss_db_impl::mask(sql ? sql : "").c_str());
}

// The protocol allows no new command while results of the last one are pending, so whatever a
// multi-result statement or a procedure left is read and thrown away. A result without rows gives
// a null pointer here, which mysql_free_result accepts.
void drain_results(MYSQL* m) {
  while (mysql_more_results(m) && mysql_next_result(m) == 0) {
    MYSQL_RES* r = mysql_store_result(m);
    mysql_free_result(r);
  }
}

bool usable(MysqlConn* c, const char* sql) {
  return c && c->mysql && ss_db_impl::sql_given(sql, c->err);
}

// Text protocol: the statement's result rows go to `rows` when given.
long long run_text(MysqlConn* c, const char* sql, ss_db_impl::RowSink* rows) {
  if (!usable(c, sql)) return -1;
  MYSQL* m = c->mysql;
  if (mysql_real_query(m, sql, std::strlen(sql)) != 0) {
    statement_failed(c, mysql_error(m), sql);
    return -1;
  }
  long long result = 0;
  // No fields means a statement without a result set, such as an INSERT. A caller that asked for
  // rows gets 0, one that did not gets the number of affected rows.
  if (mysql_field_count(m) == 0) {
    result = rows ? 0 : static_cast<long long>(clamp_int(mysql_affected_rows(m)));
  } else {
    MYSQL_RES* res = mysql_store_result(m);
    // Fields were announced but no result came, so reading it failed. Later results are still
    // drained to leave the connection ready for the next statement.
    if (!res) {
      statement_failed(c, mysql_error(m), sql);
      drain_results(m);
      return -1;
    }
    if (rows) {
      unsigned n = mysql_num_fields(res);
      add_columns(*rows, mysql_fetch_fields(res), n);
      const int max_rows = c->conf ? c->conf->max_rows : 0;
      MYSQL_ROW row;
      // The limit is tested before the fetch, so no row is taken and then dropped. The whole
      // result is already in client memory, which makes stopping early harmless to the connection.
      while (!rows->full(max_rows) && (row = mysql_fetch_row(res))) {
        unsigned long* lens = mysql_fetch_lengths(res);
        rows->begin_row();
        for (unsigned i = 0; i < n; ++i) {
          // SQL NULL arrives as a null pointer and its cell is left unset. The length is passed
          // along because a value may contain zero bytes.
          if (row[i]) rows->set_cell(static_cast<int>(i), row[i], lens[i]);
        }
      }
      result = rows->rows();
    } else {
      result = static_cast<long long>(mysql_num_rows(res));
    }
    mysql_free_result(res);
  }
  drain_results(m);
  return result;
}

// Prepared statement with bound parameters.
long long run_prepared(MysqlConn* c, const char* sql, const ss_db_param* params, int count,
                       ss_db_impl::RowSink* rows) {
  if (!usable(c, sql)) return -1;
  if (count < 0 || (count > 0 && !params)) return -1;
  MYSQL_STMT* st = mysql_stmt_init(c->mysql);
  if (!st) {
    statement_failed(c, mysql_error(c->mysql), sql);
    return -1;
  }
  // Closes the statement on every return below. The return value of fail() is worked out before
  // the destructor runs, so the error text is still there to be copied.
  struct Closer {
    MYSQL_STMT* st;
    ~Closer() { mysql_stmt_close(st); }
  } closer{st};
  auto fail = [&]() -> long long {
    statement_failed(c, mysql_stmt_error(st), sql);
    return -1;
  };
  if (mysql_stmt_prepare(st, sql, std::strlen(sql)) != 0) return fail();
  int expected = static_cast<int>(mysql_stmt_param_count(st));
  // mysql_stmt_bind_param reads as many entries as the statement has placeholders, whatever the
  // array holds, so a shorter array would be read past its end.
  if (expected != count) {
    statement_failed(c, ss_db_impl::param_count_error(expected, count).c_str(), sql);
    return -1;
  }
  // These vectors get their final size here and must not grow: the bind entries keep pointers into
  // in_len and in_int until the statement has run. Creating the entries this way also zeroes the
  // fields that are not set below.
  std::vector<MYSQL_BIND> in(static_cast<size_t>(count));
  std::vector<unsigned long> in_len(static_cast<size_t>(count));
  std::vector<int> in_int(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const ss_db_param& p = params[i];
    MYSQL_BIND& b = in[static_cast<size_t>(i)];
    switch (p.type) {
      case SS_DB_PARAM_TEXT:
        if (p.text) {
          in_len[static_cast<size_t>(i)] = std::strlen(p.text);
          b.buffer_type = MYSQL_TYPE_STRING;
          b.buffer = const_cast<char*>(p.text);
          b.buffer_length = in_len[static_cast<size_t>(i)];
          b.length = &in_len[static_cast<size_t>(i)];
        } else {
          b.buffer_type = MYSQL_TYPE_NULL;
        }
        break;
      case SS_DB_PARAM_INT:
        // MYSQL_TYPE_LONG is read as a four-byte integer, so the 64-bit p.i is first copied into
        // an int of its own.
        in_int[static_cast<size_t>(i)] = static_cast<int>(p.i);
        b.buffer_type = MYSQL_TYPE_LONG;
        b.buffer = &in_int[static_cast<size_t>(i)];
        break;
      case SS_DB_PARAM_INT64:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        // Points straight into the caller's array, which is enough because the statement runs
        // before this function returns.
        b.buffer = const_cast<long long*>(&p.i);
        break;
      case SS_DB_PARAM_DOUBLE:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = const_cast<double*>(&p.d);
        break;
      case SS_DB_PARAM_NULL:
        b.buffer_type = MYSQL_TYPE_NULL;
        break;
      default:
        statement_failed(c, ("unknown parameter type " + std::to_string(p.type)).c_str(), sql);
        return -1;
    }
  }
  if (count > 0 && mysql_stmt_bind_param(st, in.data()) != 0) return fail();
  if (mysql_stmt_execute(st) != 0) return fail();

  MYSQL_RES* meta = mysql_stmt_result_metadata(st);
  // Without metadata there is no result set; the answer is then the same as in run_text.
  if (!meta) return rows ? 0 : clamp_int(mysql_stmt_affected_rows(st));
  struct MetaFree {
    MYSQL_RES* r;
    ~MetaFree() { mysql_free_result(r); }
  } meta_free{meta};
  // Brings the whole result to the client, without which mysql_stmt_num_rows would not know the
  // full count.
  if (mysql_stmt_store_result(st) != 0) return fail();
  if (!rows) return static_cast<long long>(mysql_stmt_num_rows(st));

  const unsigned n = mysql_num_fields(meta);
  add_columns(*rows, mysql_fetch_fields(meta), n);
  // Every column comes as text; a cell longer than its buffer is fetched
  // again whole.
  constexpr unsigned long kCell = 256;
  std::vector<MYSQL_BIND> out(n);
  std::memset(out.data(), 0, out.size() * sizeof(MYSQL_BIND));
  // Each inner buffer keeps its size, as the bind entries below point at its data for all fetches.
  std::vector<std::vector<char>> buf(n, std::vector<char>(kCell));
  std::vector<unsigned long> len(n);
  std::vector<my_bool> is_null(n), error(n);
  for (unsigned i = 0; i < n; ++i) {
    out[i].buffer_type = MYSQL_TYPE_STRING;
    out[i].buffer = buf[i].data();
    out[i].buffer_length = kCell;
    out[i].length = &len[i];
    out[i].is_null = &is_null[i];
    out[i].error = &error[i];
  }
  if (n > 0 && mysql_stmt_bind_result(st, out.data()) != 0) return fail();
  const int max_rows = c->conf ? c->conf->max_rows : 0;
  while (!rows->full(max_rows)) {
    int rc = mysql_stmt_fetch(st);
    if (rc == MYSQL_NO_DATA) break;
    // Only 1 is an error. MYSQL_DATA_TRUNCATED also gets past this line, and the lengths then show
    // which cells have to be fetched again.
    if (rc == 1) return fail();
    rows->begin_row();
    for (unsigned i = 0; i < n; ++i) {
      if (is_null[i]) continue;
      // The length is that of the full value, not of the part copied. 256 bytes just fit, since no
      // NUL is needed; a value of 300 bytes goes on to a 300-byte buffer and is read again from
      // offset 0.
      if (len[i] <= kCell) {
        rows->set_cell(static_cast<int>(i), buf[i].data(), len[i]);
        continue;
      }
      std::vector<char> whole(len[i]);
      MYSQL_BIND b;
      std::memset(&b, 0, sizeof b);
      unsigned long got = 0;
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = whole.data();
      b.buffer_length = len[i];
      b.length = &got;
      if (mysql_stmt_fetch_column(st, &b, i, 0) != 0) return fail();
      rows->set_cell(static_cast<int>(i), whole.data(), std::min(got, len[i]));
    }
  }
  return rows->rows();
}

void* mysql_open(const ss_db_conf* conf) {
  static std::once_flag once;
  // mysql_library_init must not run in two threads at once, which could happen if it were left to
  // the first mysql_init calls.
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
  if (!conf) return nullptr;
  MYSQL* m = mysql_init(nullptr);
  if (!m) return nullptr;
  // A server that takes the connection and never answers must not hold
  // the caller for good.
  const unsigned connect_s = static_cast<unsigned>(conf->connect_timeout > 0 ? conf->connect_timeout : 0);
  const unsigned query_s = static_cast<unsigned>(conf->query_timeout > 0 ? conf->query_timeout : 0);
  // Options count only when set before mysql_real_connect. A timeout of zero or less sets none and
  // keeps the library's default.
  if (connect_s) mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &connect_s);
  if (query_s) {
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &query_s);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &query_s);
  }
  if (!mysql_real_connect(m, or_null(conf->host), or_null(conf->user), or_null(conf->password),
                          or_null(conf->database), conf->port, nullptr, 0)) {
    SS_LOG_ERROR("MYSQL: can not connect to database!!\n\t%s\n",
                 ss_db_impl::mask(mysql_error(m)).c_str());
    mysql_close(m);
    return nullptr;
  }
  const char* charset = nullptr;
  switch (conf->charset) {
    case SS_DB_CHARSET_GBK:
      charset = "gbk";
      break;
    case SS_DB_CHARSET_GB2312:
      charset = "gb2312";
      break;
    case SS_DB_CHARSET_UTF8:
      charset = "utf8";
      break;
    default:
      break;
  }
  // A refused character set is logged, but the connection is still handed out and keeps the set it
  // had.
  if (charset && mysql_set_character_set(m, charset) != 0)
    SS_LOG_ERROR("MYSQL: can not set character set %s\n\t%s\n", charset, mysql_error(m));
  // The caller owns the object and gives it back through mysql_close_conn.
  return new MysqlConn(m, conf);
}

void mysql_close_conn(void* conn) {
  MysqlConn* c = as_conn(conn);
  if (!c) return;
  mysql_close(c->mysql);
  delete c;
}

// Makes a round trip to the server, so a lost connection is noticed here and not first in a
// statement.
int mysql_check(void* conn) {
  MysqlConn* c = as_conn(conn);
  if (!c || !c->mysql) return -1;
  if (mysql_ping(c->mysql) != 0) {
    c->err = mysql_error(c->mysql);
    SS_LOG_ERROR("MYSQL: database check failed!\n\t%s\n", c->err.c_str());
    return -1;
  }
  return 0;
}

// Narrows a count for the int interface: each negative value becomes -1, and counts above INT_MAX
// stop there.
int to_int(long long n) { return n < 0 ? -1 : n > INT_MAX ? INT_MAX : static_cast<int>(n); }

int mysql_execute(void* conn, const char* sql) {
  return to_int(run_text(as_conn(conn), sql, nullptr));
}

int mysql_execute_params(void* conn, const char* sql, const ss_db_param* params, int count) {
  return to_int(run_prepared(as_conn(conn), sql, params, count, nullptr));
}

// Ignores the parameters; they are in the signature so that it matches prepared_into and fits the
// query template in the table below.
int text_into(void* conn, const char* sql, const ss_db_param*, int, ss_db_impl::RowSink* rows) {
  return to_int(run_text(as_conn(conn), sql, rows));
}

int prepared_into(void* conn, const char* sql, const ss_db_param* params, int count,
                  ss_db_impl::RowSink* rows) {
  return to_int(run_prepared(as_conn(conn), sql, params, count, rows));
}

// The text protocol without parameters, as ss_db_query picks it.
int mysql_query_into(void* conn, const char* sql, const ss_db_param* params, int count,
                     ss_db_impl::RowSink* rows) {
  // A null sink has to stop here, because run_text and run_prepared take it to mean that only a
  // count is wanted.
  if (!rows) return -1;
  return count == 0 ? text_into(conn, sql, params, count, rows)
                    : prepared_into(conn, sql, params, count, rows);
}

int mysql_call(void* conn, const char* name, ss_db_call_param* params, int count) {
  return ss_db_impl::call_with_session_vars(conn, ss_db_mysql_ops, name, params, count);
}

// The id belongs to this connection's most recent statement, so it has to be asked for before
// another one runs.
long long mysql_last_id(void* conn) {
  MysqlConn* c = as_conn(conn);
  return c && c->mysql ? static_cast<long long>(mysql_insert_id(c->mysql)) : 0;
}

}  // namespace

// The entries are matched by position, so their order must follow the members of ss_db_ops.
extern "C" const ss_db_ops ss_db_mysql_ops = {
    mysql_open, mysql_close_conn, mysql_check, mysql_execute,
    ss_db_impl::query_of<text_into>, mysql_call, mysql_last_id, mysql_execute_params,
    ss_db_impl::query_params_of<prepared_into>, ss_db_impl::error_of<MysqlConn>, mysql_query_into,
};
