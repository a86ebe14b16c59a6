/* The database layer: one handle type opened from a URL, with SQLite, MySQL
 * and ODBC back ends behind an operation table. Queries return a result set
 * of text cells with conversions. All SQL and all cell texts are 8-bit (GBK
 * for the Chinese data).
 *
 * URLs:
 *   sqlite://<file path>
 *   odbc://<ODBC connection string of at least 17 characters>
 *   <scheme>://[user[:password]@]host[:port]/database
 *     scheme: mysql, berkeley, oracle, db2, mssql, odbc, sqlite
 *
 * Every value that comes from outside the program goes into SQL as a bound
 * parameter (execute_params / query_params, or ss_db_execute / ss_db_query).
 */
#ifndef SS_DB_H
#define SS_DB_H

#include <stddef.h>

#include "ss_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Connection character sets (MySQL back end). */
enum {
  SS_DB_CHARSET_DEFAULT = 0, /* the server's default */
  SS_DB_CHARSET_GBK = 1,
  SS_DB_CHARSET_GB2312 = 2,
  SS_DB_CHARSET_UTF8 = 3
};

/* Scheme indexes. Only mysql, odbc and sqlite have a back end. */
enum {
  SS_DB_SCHEMA_MYSQL = 0,
  SS_DB_SCHEMA_BERKELEY = 1,
  SS_DB_SCHEMA_ORACLE = 2,
  SS_DB_SCHEMA_DB2 = 3,
  SS_DB_SCHEMA_MSSQL = 4,
  SS_DB_SCHEMA_ODBC = 5,
  SS_DB_SCHEMA_SQLITE = 6
};

/* Field sizes with their terminating NUL: user, password and host hold 31
 * characters; the database name, ODBC connection string or SQLite path 1023.
 * A URL with a longer field is refused. */
#define SS_DB_FIELD_SIZE 32
#define SS_DB_NAME_SIZE 1024

/* A parsed URL. */
typedef struct ss_db_conf {
  int charset;  /* SS_DB_CHARSET_* */
  int schema;   /* SS_DB_SCHEMA_* */
  char user[SS_DB_FIELD_SIZE];
  char password[SS_DB_FIELD_SIZE];
  char host[SS_DB_FIELD_SIZE];
  unsigned short port; /* 0: the client's default */
  char database[SS_DB_NAME_SIZE]; /* or the connection string / file path */
  int max_rows;        /* rows a query keeps; 0 = no limit */
  /* Seconds a back end waits for a server (MySQL and ODBC): to connect or
   * log in, and for each answer of a query (MySQL: each read and write).
   * A URL gives the defaults below; 0 waits without limit. */
  int connect_timeout;
  int query_timeout;
} ss_db_conf;

#define SS_DB_CONNECT_TIMEOUT_DEFAULT 5
#define SS_DB_QUERY_TIMEOUT_DEFAULT 30

/* Value types of result columns; ss_db_type_name gives the dump names. */
enum {
  SS_DB_INT = 0,
  SS_DB_UINT = 1,
  SS_DB_LONG = 2,
  SS_DB_ULONG = 3,
  SS_DB_LONGLONG = 4,
  SS_DB_ULONGLONG = 5,
  SS_DB_FLOAT = 6,
  SS_DB_DOUBLE = 7,
  SS_DB_STRING = 8,
  SS_DB_DATETIME = 9
};

/* One cell. `value` is the cell's own copy of its text, NULL for an empty
 * text. Every conversion gives 0 (or NULL) when the cell or its text is
 * absent or the text is exactly "NULL"; the conversions accept a NULL cell,
 * so ss_db_value_as_int(cell) is safe where cell->as_int(cell) is not. */
typedef struct SS_DB_VALUE SS_DB_VALUE;
struct SS_DB_VALUE {
  char* value;
  unsigned int (*as_uint)(const SS_DB_VALUE* v);
  int (*as_int)(const SS_DB_VALUE* v);
  long (*as_long)(const SS_DB_VALUE* v);
  unsigned long (*as_ulong)(const SS_DB_VALUE* v);
  long long (*as_int64)(const SS_DB_VALUE* v);
  unsigned long long (*as_uint64)(const SS_DB_VALUE* v);
  float (*as_float)(const SS_DB_VALUE* v);
  double (*as_double)(const SS_DB_VALUE* v);
  long long (*as_time)(const SS_DB_VALUE* v); /* local "%Y-%m-%d %H:%M:%S" */
  const char* (*as_string)(const SS_DB_VALUE* v);
};

typedef struct SS_DB_COLUMN {
  int type;   /* SS_DB_INT ... SS_DB_DATETIME */
  char* name;
  unsigned long size;
  int decimals;
  int nullable;
} SS_DB_COLUMN;

/* A result set. rows[r][c] is a cell, NULL for an SQL NULL. */
typedef struct SS_DB_RESULT {
  int nrows;
  int ncols;
  SS_DB_COLUMN* cols;
  SS_DB_VALUE*** rows;
} SS_DB_RESULT;

/* A typed parameter bound to the next "?" of a statement. */
enum {
  SS_DB_PARAM_NULL = 0,
  SS_DB_PARAM_TEXT = 1,   /* NUL-terminated 8-bit text; NULL binds SQL NULL */
  SS_DB_PARAM_INT = 2,    /* 32-bit */
  SS_DB_PARAM_INT64 = 3,
  SS_DB_PARAM_DOUBLE = 4
};

typedef struct ss_db_param {
  int type;
  const char* text;
  long long i;
  double d;
} ss_db_param;

static inline ss_db_param ss_db_null(void) {
  ss_db_param p = {SS_DB_PARAM_NULL, NULL, 0, 0.0};
  return p;
}
static inline ss_db_param ss_db_text(const char* s) {
  ss_db_param p = {s ? SS_DB_PARAM_TEXT : SS_DB_PARAM_NULL, s, 0, 0.0};
  return p;
}
static inline ss_db_param ss_db_int(int v) {
  ss_db_param p = {SS_DB_PARAM_INT, NULL, v, 0.0};
  return p;
}
static inline ss_db_param ss_db_int64(long long v) {
  ss_db_param p = {SS_DB_PARAM_INT64, NULL, v, 0.0};
  return p;
}
static inline ss_db_param ss_db_double(double v) {
  ss_db_param p = {SS_DB_PARAM_DOUBLE, NULL, 0, v};
  return p;
}

/* Stored-procedure parameters of the call slot. IN values are given as text
 * and bound by their type; OUT parameters receive a copy of their cell (or
 * NULL), which the caller frees with ss_db_value_free. */
enum { SS_DB_PARAM_IN = 1, SS_DB_PARAM_OUT = 2, SS_DB_PARAM_INOUT = 3 };

typedef struct ss_db_call_param {
  int dir;           /* SS_DB_PARAM_IN / _OUT / _INOUT */
  int type;          /* SS_DB_INT ... SS_DB_DATETIME */
  const char* value; /* IN value; NULL binds SQL NULL */
  SS_DB_VALUE* out;  /* OUT value */
} ss_db_call_param;

/* A result of texts only, for reads of many rows: each cell is its bytes
 * and length, with no conversions. See ss_db_query_texts. */
typedef struct SS_DB_TEXTS SS_DB_TEXTS;

/* Where a back end puts the rows of a query (inside the layer only). */
struct ss_db_sink;

/* A back end. One static table per back end; `conn` is the back end's own
 * connection. open keeps the configuration pointer (its max_rows is read on
 * every query), so the configuration must outlive the connection. */
typedef struct ss_db_ops {
  /* New connection or NULL. */
  void* (*open)(const ss_db_conf* conf);
  /* Closes and frees the connection; NULL is allowed. */
  void (*close)(void* conn);
  /* 0 alive, -1 not. */
  int (*check)(void* conn);
  /* Rows changed by this statement (0 for statements that change none), -1
   * on error. */
  int (*execute)(void* conn, const char* sql);
  /* Number of rows kept, -1 on error. *out is NULL unless a row came. */
  int (*query)(void* conn, const char* sql, SS_DB_RESULT** out);
  /* Stored procedure: 0 or -1. */
  int (*call)(void* conn, const char* name, ss_db_call_param* params, int count);
  /* The row id of the last insert on this connection. */
  long long (*insert_id)(void* conn);
  /* As execute and query, with `count` parameters bound to the "?" marks
   * of one statement in order. */
  int (*execute_params)(void* conn, const char* sql, const ss_db_param* params, int count);
  int (*query_params)(void* conn, const char* sql, const ss_db_param* params, int count,
                      SS_DB_RESULT** out);
  /* The last error text of the connection ("" when none). */
  const char* (*error)(void* conn);
  /* As query_params (as query when count is 0), the columns and rows going
   * to the layer's sink. */
  int (*query_into)(void* conn, const char* sql, const ss_db_param* params, int count,
                    struct ss_db_sink* sink);
} ss_db_ops;

extern const ss_db_ops ss_db_sqlite_ops;
extern const ss_db_ops ss_db_mysql_ops;
extern const ss_db_ops ss_db_odbc_ops;

struct ss_db_keep_alive;

/* A handle. Users that call the operation table directly with `conn` hold
 * `mutex` while they do when the keep-alive thread may run: the keep-alive
 * and reconnect replace `conn` only under it. ss_db_execute / ss_db_query
 * take it themselves. */
typedef struct ss_db ss_db;
struct ss_db {
  ss_db_conf* conf;
  const ss_db_ops* ops;
  void* conn;
  int keep_alive_running;
  ss_mutex mutex;
  ss_thread keep_alive_thread;
  /* Starts the thread that checks the connection every 60 s and reconnects
   * when the check fails. 0, or -1 when it cannot start. */
  int (*start_keep_alive)(ss_db* db);
  /* Stops the thread and waits for it. 0. */
  int (*stop_keep_alive)(ss_db* db);
  /* Under the mutex: closes the connection, waits 100 ms and opens a new
   * one. 0, or -1 when the new one cannot be opened (conn is then NULL and
   * every operation fails until a later reconnect succeeds). */
  int (*reconnect)(ss_db* db);
  struct ss_db_keep_alive* keep_alive;
};

/* Parses a URL. NULL (with an ERROR line) for a bad URL. */
ss_db_conf* ss_db_conf_new(const char* url);
void ss_db_conf_free(ss_db_conf* conf);

/* Builds "<scheme>://user:password@address/database" so that it parses back
 * into the same fields (address is "host" or "host:port"; an empty user
 * gives no credentials). NULL with an ERROR line when a field cannot be
 * told apart: a ':' in the user, or an '@' or '/' in the address or
 * database. The result is freed with free(). */
char* ss_db_url_build(const char* scheme, const char* user, const char* password,
                      const char* address, const char* database);

/* Opens a handle: parses the URL, keeps the charset, picks the back end by
 * scheme and opens the connection. NULL for a bad URL, a scheme without a
 * back end, or when the open fails. */
ss_db* ss_db_new_with_charset(const char* url, int charset);
/* As ss_db_new_with_charset with the server time-outs in seconds (a value
 * below 1 keeps the default). */
ss_db* ss_db_new_with_timeouts(const char* url, int charset, int connect_timeout,
                               int query_timeout);

/* Stops the keep-alive, closes the connection, frees everything. NULL is
 * allowed. */
void ss_db_free(ss_db* db);

/* One pass of the keep-alive: under the mutex runs "select 1;" and
 * reconnects when it fails. 0 alive, 1 reconnected, -1 still no
 * connection. */
int ss_db_keep_alive_pass(ss_db* db);

/* The handle's operations under its mutex, with bound parameters (params may
 * be NULL when count is 0). Same results as the slots; -1 for a NULL handle
 * or connection. */
int ss_db_execute(ss_db* db, const char* sql, const ss_db_param* params, int count);
int ss_db_query(ss_db* db, const char* sql, const ss_db_param* params, int count,
                SS_DB_RESULT** out);
/* As ss_db_query, the rows kept as texts only: *out (NULL when no row came)
 * is freed with ss_db_texts_free. */
int ss_db_query_texts(ss_db* db, const char* sql, const ss_db_param* params, int count,
                      SS_DB_TEXTS** out);
long long ss_db_insert_id(ss_db* db);
/* The connection's last error text ("" when none or no connection). Valid
 * until the next operation on the handle. */
const char* ss_db_error(ss_db* db);

/* Frees a result set and everything in it; NULL is allowed. */
void ss_db_result_free(SS_DB_RESULT* result);
/* Logs the result set as a table at DEBUG. */
void ss_db_result_dump(const SS_DB_RESULT* result);
/* The cell at (row, col), NULL for an SQL NULL or outside the result. */
SS_DB_VALUE* ss_db_result_cell(const SS_DB_RESULT* result, int row, int col);

/* Rows and columns of a text result (0 for NULL). */
int ss_db_texts_rows(const SS_DB_TEXTS* texts);
int ss_db_texts_cols(const SS_DB_TEXTS* texts);
/* The text at (row, col), NUL-terminated, its length in *len when len is
 * given: "" for an empty text, NULL for an SQL NULL or outside the
 * result. */
const char* ss_db_texts_cell(const SS_DB_TEXTS* texts, int row, int col, size_t* len);
/* NULL is allowed. */
void ss_db_texts_free(SS_DB_TEXTS* texts);

/* "SS_DB_INT" ... "SS_DB_DATETIME"; "SS_DB_UNKNOWN" outside the range. */
const char* ss_db_type_name(int type);

/* A cell holding a copy of `len` bytes of text (empty gives no text). */
SS_DB_VALUE* ss_db_value_new(const char* text, size_t len);
void ss_db_value_free(SS_DB_VALUE* v);

unsigned int ss_db_value_as_uint(const SS_DB_VALUE* v);
int ss_db_value_as_int(const SS_DB_VALUE* v);
long ss_db_value_as_long(const SS_DB_VALUE* v);
unsigned long ss_db_value_as_ulong(const SS_DB_VALUE* v);
long long ss_db_value_as_int64(const SS_DB_VALUE* v);
unsigned long long ss_db_value_as_uint64(const SS_DB_VALUE* v);
float ss_db_value_as_float(const SS_DB_VALUE* v);
double ss_db_value_as_double(const SS_DB_VALUE* v);
long long ss_db_value_as_time(const SS_DB_VALUE* v);
const char* ss_db_value_as_string(const SS_DB_VALUE* v);
/* ss_db_value_as_int of a cell holding `text` (NULL for none). */
int ss_db_text_as_int(const char* text);

/* A copy of `text` (a URL, connection string or SQL statement) with every
 * password replaced by "***", for logs. Freed with free(). */
char* ss_db_mask_secrets(const char* text);

#ifdef __cplusplus
}
#endif
#endif
