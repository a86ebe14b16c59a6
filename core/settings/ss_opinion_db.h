// The core's own connection to the MySQL database on the address server
// ("kestor"): one handle for the program, opened at start by the main window
// and reconnected on demand after a failed query.
#pragma once
#include <string>

#include "ss_db.h"

// "mysql://<user>:<password>@<ip>:3306/kestor" with the account of the
// [ServerDB] settings (CSysCfg). Empty when the fields cannot make a URL.
std::string zv_db_server_url(const char* ip);

// Opens the handle on `url` (GBK connection) when there is none, else the
// connection when it is closed. 1 when connected; 0 (logged, with the
// password masked) when the URL is bad or the connection fails, and the
// handle is then released. A different URL replaces the handle.
int zv_db_init(const char* url);

// Runs a query under the handle's lock with `count` values bound to the "?"
// marks in order (params may be NULL when count is 0); *out, when not NULL,
// receives the result set (free it with ss_db_result_free). Opens the
// connection first when it was dropped. The query's result: rows kept, or -1
// without SQL or handle, when the connection cannot be opened or the query
// fails. A failed query drops the connection; the next query opens a new one.
int zv_db_query(const char* sql, const ss_db_param* params, int count, SS_DB_RESULT** out);
inline int zv_db_query(const char* sql, SS_DB_RESULT** out) {
  return zv_db_query(sql, nullptr, 0, out);
}

// Waits for the handle's background thread, closes the connection and frees
// the handle. Nothing when there is none.
void zv_db_release();

// True while a handle exists (its connection may be closed).
bool zv_db_ready();
