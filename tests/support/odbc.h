// ODBC drivers for the tests: "MariaDB Unicode" (odbc-mariadb) and
// "SQLite3" (libsqliteodbc). Both packages register themselves in
// /etc/odbcinst.ini; only when one is missing there does the helper point
// ODBCSYSINI at a private folder that lists them.
#pragma once
#include <string>

namespace rx::test {

// Empty when both drivers are known to the driver manager, else the reason.
std::string ensure_odbc_drivers();

// DSN-less connection string of the "SQLite3" driver for a file.
std::string odbc_sqlite(const std::string& file);

}  // namespace rx::test
