// SQLite back end of the database layer.
#include <sqlite3.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/gbk.h"
#include "ss_db.h"
#include "ss_db_internal.h"
#include "ss_log.h"

namespace {

// Prepared single statements by their text, so that a statement run again
// (an import's per-row lookup and insert) is only reset and bound again.
constexpr size_t kCachedStatements = 64;

// Holds one open connection. conf is a borrowed pointer that run reads on each call, so the
// configuration must outlive the connection. There is no destructor to release db or the cached
// statements; sqlite_close does that in the order SQLite needs.
struct SqliteConn {
  SqliteConn(sqlite3* d, const ss_db_conf* cf) : db(d), conf(cf) {}
  sqlite3* db = nullptr;
  const ss_db_conf* conf = nullptr;
  int err_code = 0;
  char err[512] = {0};
  // is_transparent, together with std::equal_to<>, lets find take a string_view, so a cache lookup
  // does not build a std::string from the SQL text.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Owns its statements. The keys are copies of the SQL text, so the caller's buffer may go away
  // after the run.
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> cache;

  // Leaves every statement pointer taken from the cache dangling, so it may run only when no
  // cached statement is in use.
  void clear_cache() {
    for (auto& [sql, st] : cache) sqlite3_finalize(st);
    cache.clear();
  }
};

SqliteConn* as_conn(void* c) { return static_cast<SqliteConn*>(c); }

void clear_error(SqliteConn* c) {
  c->err_code = 0;
  c->err[0] = '\0';
}

void set_error(SqliteConn* c, int code, const char* text) {
  c->err_code = code;
  rx::gbk_copy(c->err, sizeof c->err, text ? text : "");
}

// Records and logs the connection's current SQLite error.
void sqlite_failed(SqliteConn* c, const char* sql, bool log_sql) {
  // The message belongs to SQLite and can change with the next call on the connection, so
  // set_error copies it at once.
  int code = sqlite3_errcode(c->db);
  const char* msg = sqlite3_errmsg(c->db);
  set_error(c, code, msg);
  SS_LOG_ERROR("SQLLITE Error[%d][%s]\n", code, msg && *msg ? msg : "[Unknow error]");
  if (log_sql) SS_LOG_ERROR("SQL[%s]\n", ss_db_impl::mask(sql).c_str());
}

// For mistakes found here rather than by SQLite: the connection holds no matching error then, so
// the code is SQLITE_MISUSE and the caller supplies the text.
void usage_failed(SqliteConn* c, const std::string& why, const char* sql) {
  set_error(c, SQLITE_MISUSE, why.c_str());
  SS_LOG_ERROR("SQLLITE Error[%d][%s]\n", SQLITE_MISUSE, why.c_str());
  SS_LOG_ERROR("SQL[%s]\n", ss_db_impl::mask(sql).c_str());
}

bool bind_params(SqliteConn* c, sqlite3_stmt* st, const ss_db_param* params, int count,
                 const char* sql) {
  // SQLite reports the highest parameter index, not the number of placeholders: "a = ?1 or b = ?1"
  // expects one value. A count of 0 is checked too, so a placeholder left without a value is
  // refused here.
  int expected = sqlite3_bind_parameter_count(st);
  if (expected != count) {
    usage_failed(c, ss_db_impl::param_count_error(expected, count), sql);
    return false;
  }
  // Parameter indexes start at 1, so params[0] binds to index 1. A failure part way leaves earlier
  // values bound; run clears them through done_with.
  for (int i = 0; i < count; ++i) {
    const ss_db_param& p = params[i];
    int rc = SQLITE_OK;
    switch (p.type) {
      case SS_DB_PARAM_TEXT:
        // The caller's text outlives the statement's run: every statement
        // is reset with its bindings cleared, or finalized, before run ends.
        rc = p.text ? sqlite3_bind_text(st, i + 1, p.text, -1, SQLITE_STATIC)
                    : sqlite3_bind_null(st, i + 1);
        break;
      case SS_DB_PARAM_INT:
        rc = sqlite3_bind_int(st, i + 1, static_cast<int>(p.i));
        break;
      case SS_DB_PARAM_INT64:
        rc = sqlite3_bind_int64(st, i + 1, p.i);
        break;
      case SS_DB_PARAM_DOUBLE:
        rc = sqlite3_bind_double(st, i + 1, p.d);
        break;
      case SS_DB_PARAM_NULL:
        rc = sqlite3_bind_null(st, i + 1);
        break;
      default:
        usage_failed(c, "unknown parameter type " + std::to_string(p.type), sql);
        return false;
    }
    if (rc != SQLITE_OK) {
      sqlite_failed(c, sql, true);
      return false;
    }
  }
  return true;
}

// True when `tail` holds another statement (not only blanks or comments).
bool more_statements(sqlite3* db, const char* tail) {
  // Compiles the tail without running it. Blanks or a comment give no statement and the loop moves
  // on to the rest. Text that does not compile counts as another statement, so run refuses the
  // parameters.
  while (tail && *tail) {
    sqlite3_stmt* st = nullptr;
    const char* rest = nullptr;
    if (sqlite3_prepare_v2(db, tail, -1, &st, &rest) != SQLITE_OK) return true;
    if (st) {
      sqlite3_finalize(st);
      return true;
    }
    tail = rest;
  }
  return false;
}

// Runs every statement of `sql` in turn. Parameters bind to the only
// statement; rows go to `rows` when given. Returns the rows changed, or -1.
long long run(SqliteConn* c, const char* sql, const ss_db_param* params, int count,
              ss_db_impl::RowSink* rows, bool log_sql) {
  if (!c || !c->db) return -1;
  clear_error(c);
  if (ss_db_impl::blank_sql(sql)) {
    set_error(c, SQLITE_MISUSE, "empty SQL");
    SS_LOG_ERROR("Invalid SQL statements[%s]\n", sql ? sql : "");
    return -1;
  }
  const int max_rows = c->conf ? c->conf->max_rows : 0;
  long long changed = 0;
  const char* next = sql;
  while (next && *next) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    bool cached = false;
    // Only the first pass can hit, because the key is the whole text. Cached texts hold a single
    // statement, so tail is set to the terminator and the loop ends after this one.
    if (next == sql) {
      auto hit = c->cache.find(std::string_view(sql));
      if (hit != c->cache.end()) {
        st = hit->second;
        tail = sql + std::strlen(sql);
        cached = true;
      }
    }
    if (!st) {
      // Each statement is compiled after the one before it has run, so "create table t(a); insert
      // into t values(1)" finds its table. On a failure here the earlier statements have already
      // run, and nothing rolls them back.
      if (sqlite3_prepare_v2(c->db, next, -1, &st, &tail) != SQLITE_OK) {
        sqlite_failed(c, sql, log_sql);
        return -1;
      }
      if (!st) {  // only blanks or a comment left
        next = tail;
        continue;
      }
      // Only a whole text of one statement is kept for later.
      if (next == sql && ss_db_impl::blank_sql(tail)) {
        // A full cache is emptied as a whole: the 65th text finalizes the other 64 and is stored
        // alone. This must come before emplace, or the new statement would be finalized with them.
        if (c->cache.size() >= kCachedStatements) c->clear_cache();
        c->cache.emplace(sql, st);
        cached = true;
      }
    }
    // Cached statements are reset, never finalized, here.
    auto done_with = [&] {
      if (cached) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
      } else {
        sqlite3_finalize(st);
      }
    };
    // Checked before the first step, so a refused script has changed nothing. A cached statement
    // is known to stand alone and skips the extra compile.
    if (count > 0 && !cached && more_statements(c->db, tail)) {
      done_with();
      usage_failed(c, "parameters bind to one statement only", sql);
      return -1;
    }
    if (!bind_params(c, st, params, count, sql)) {
      done_with();
      return -1;
    }
    // Example: an update of 3 rows followed by "commit" moves the total by 3 and then by 0, so run
    // returns 3 and does not count the update twice.
    const sqlite3_int64 before = sqlite3_total_changes64(c->db);
    const int ncols = sqlite3_column_count(st);
    // The first result set that yields a row fixes the columns. Later ones are appended when their
    // column count matches; otherwise they are stepped through and their rows dropped.
    bool collect = rows && ncols > 0 && (rows->columns() == 0 || rows->columns() == ncols);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (!collect) continue;
      if (rows->columns() == 0) {
        for (int i = 0; i < ncols; ++i) {
          const char* name = sqlite3_column_name(st, i);
          rows->add_column(SS_DB_STRING, name, name ? std::strlen(name) : 0, 0, 0, 1);
        }
      }
      rows->begin_row();
      for (int i = 0; i < ncols; ++i) {
        // The type is asked only when there is no text: NULL and an empty
        // blob both give none, and each call takes the connection's mutex.
        const unsigned char* text = sqlite3_column_text(st, i);
        // A NULL cell stays as begin_row made it, while an empty blob still reaches set_cell, with
        // a null pointer and length 0.
        if (!text && sqlite3_column_type(st, i) == SQLITE_NULL) continue;
        // Asked after sqlite3_column_text, because the conversion to text settles the length: the
        // integer 120 gives 3 bytes.
        int len = sqlite3_column_bytes(st, i);
        rows->set_cell(i, reinterpret_cast<const char*>(text), static_cast<size_t>(len));
      }
      if (rows->full(max_rows)) {
        // Reaching the row limit is a success, so SQLITE_DONE replaces SQLITE_ROW and the error
        // branch below is passed over.
        rc = SQLITE_DONE;
        break;
      }
    }
    if (rc != SQLITE_DONE) {
      // Comes before done_with, whose calls on the statement could replace the connection's error.
      sqlite_failed(c, sql, log_sql);
      done_with();
      return -1;
    }
    // Only a statement that changed rows makes sqlite3_changes its own;
    // after "begin" or DDL it still tells an earlier statement's count.
    if (sqlite3_total_changes64(c->db) != before) changed += sqlite3_changes64(c->db);
    done_with();
    next = tail;
  }
  return changed;
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647. Callers sort out negative results
// first.
int clamp_int(long long n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

void* sqlite_open(const ss_db_conf* conf) {
  if (!conf) return nullptr;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(conf->database, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    SS_LOG_ERROR("Error opening SQLLITE database[%s].\n", conf->database);
    SS_LOG_ERROR("SQLLITE Error[%d][%s]\n", rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // SQLite usually hands back a handle even when opening fails, and it must be closed. A null
    // handle, as when memory runs out, is accepted by sqlite3_close.
    sqlite3_close(db);
    return nullptr;
  }
  SS_LOG_DEBUG("SQLLITE database[%s] open OK.\n", conf->database);
  return new SqliteConn(db, conf);
}

void sqlite_close(void* conn) {
  SqliteConn* c = as_conn(conn);
  if (!c) return;
  SS_LOG_DEBUG("Calling sqlite_close_conn()......\n");
  // sqlite3_close refuses with SQLITE_BUSY while statements remain unfinalized, which would leave
  // the database open after its handle is gone.
  c->clear_cache();
  sqlite3_close(c->db);
  delete c;
}

int sqlite_check(void* conn) { return conn ? 0 : -1; }

int sqlite_execute(void* conn, const char* sql) {
  long long n = run(as_conn(conn), sql, nullptr, 0, nullptr, true);
  return n < 0 ? -1 : clamp_int(n);
}

int sqlite_execute_params(void* conn, const char* sql, const ss_db_param* params, int count) {
  // Rejected before run clears the error, so the connection keeps the text of an earlier failure.
  if (count < 0 || (count > 0 && !params)) return -1;
  long long n = run(as_conn(conn), sql, params, count, nullptr, true);
  return n < 0 ? -1 : clamp_int(n);
}

int sqlite_query_into(void* conn, const char* sql, const ss_db_param* params, int count,
                      ss_db_impl::RowSink* rows) {
  if (count < 0 || (count > 0 && !params) || !rows) return -1;
  if (run(as_conn(conn), sql, params, count, rows, false) < 0) return -1;
  // The result is the number of rows held by the sink; the change count from run serves only as a
  // failure test.
  return rows->rows();
}

int sqlite_call(void* conn, const char*, ss_db_call_param*, int) {
  SqliteConn* c = as_conn(conn);
  if (!c) return -1;
  set_error(c, SQLITE_ERROR, "SQLite has no stored procedures");
  SS_LOG_ERROR("SQLLITE Error[%d][%s]\n", SQLITE_ERROR, c->err);
  return -1;
}

long long sqlite_insert_id(void* conn) {
  SqliteConn* c = as_conn(conn);
  // SQLite keeps this value per connection until another insert succeeds, so read it before any
  // further insert. It is 0 when none has been made.
  return c && c->db ? sqlite3_last_insert_rowid(c->db) : 0;
}

}  // namespace

// Initialised by position, so the entries must follow the field order of ss_db_ops. Both query
// wrappers and the last entry share sqlite_query_into.
extern "C" const ss_db_ops ss_db_sqlite_ops = {
    sqlite_open, sqlite_close, sqlite_check, sqlite_execute,
    ss_db_impl::query_of<sqlite_query_into>, sqlite_call, sqlite_insert_id, sqlite_execute_params,
    ss_db_impl::query_params_of<sqlite_query_into>, ss_db_impl::error_of<SqliteConn>,
    sqlite_query_into,
};
