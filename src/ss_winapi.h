/* Platform services of the service library: ODBC data sources and the
 * installed ODBC drivers, through unixODBC's installer library. */
#ifndef SS_WINAPI_H
#define SS_WINAPI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registers or updates the system data source `dsn` for `driver` (a name
 * the driver manager lists) with the server, database and port that the
 * driver's family reads from a data source. `server` may carry a port as
 * "host:port" or "host,port". The password is never written: connection
 * strings carry it. The user is not written either, for the same reason.
 *
 * The driver's own set-up routine is used when it has one; otherwise the
 * entries are written directly, into the system odbc.ini (made when
 * missing), or, when that file cannot be written, the user's odbc.ini.
 * 0, or -1 (with an ERROR line) for a missing name, a driver that is not
 * installed, a value holding a line break, or a write that failed. */
int SS_Win_createOdbcDataSource(const char* dsn, const char* driver, const char* server,
                                const char* user, const char* password, const char* database);

/* SS_Win_createOdbcDataSource for the HIS data source "ZVHISdsn". */
int SS_Win_createOdbcDSN(const char* driver, const char* server, const char* user,
                         const char* password, const char* database);

/* The installed ODBC drivers as a list of NUL-terminated names ending with
 * an empty name, in `buf` of `size` bytes. The number of names, 0 when
 * none, -1 when the list cannot be read or does not fit. */
int SS_Win_getOdbcDrivers(char* buf, size_t size);

#ifdef __cplusplus
}
#endif
#endif
