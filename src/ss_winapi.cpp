/*
 * Lists the installed ODBC drivers and registers data sources through the ODBC installer library.
 * A new source is tried in three ways, stopping at the first that works: the driver's own set-up
 * routine, the system odbc.ini, then the user's. The installer mutex is held from the driver check
 * to the last attempt, because the writes switch a process-wide mode. User name and password are
 * accepted but not stored in the source.
 */
#include "ss_winapi.h"

#include <fcntl.h>
#include <odbcinst.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ss_log.h"

namespace {

// The installer's configuration mode is one process-wide setting.
std::mutex g_installer_mutex;

std::string lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for the negative values that bytes
  // above 0x7F have in a signed char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// The installer returns names back to back, each with its terminator, and an empty name closes the
// list: "A\0B\0\0" gives two. A failed call gives an empty list, so every driver then counts as
// not installed. The caller holds g_installer_mutex.
std::vector<std::string> installed_drivers() {
  std::vector<std::string> names;
  std::vector<char> buf(16384);
  WORD out = 0;
  if (!SQLGetInstalledDrivers(buf.data(), static_cast<WORD>(buf.size() - 1), &out)) return names;
  buf[buf.size() - 1] = '\0';
  for (const char* p = buf.data(); *p && p < buf.data() + buf.size(); p += std::strlen(p) + 1)
    names.emplace_back(p);
  return names;
}

std::string installer_errors() {
  std::string text;
  // Error records are numbered from 1, and the installer keeps at most eight.
  for (WORD i = 1; i <= 8; ++i) {
    DWORD code = 0;
    char msg[512] = {0};
    WORD len = 0;
    if (SQLInstallerError(i, &code, msg, sizeof msg, &len) != SQL_SUCCESS) break;
    text += " [";
    text += msg;
    text += "]";
  }
  return text;
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// "host:port" or "host,port" into its parts; a server without a numeric
// tail is all host.
void split_server(const std::string& server, std::string* host, std::string* port) {
  // The last separator decides: "db1,1433" gives host "db1" and port "1433", while "db1:" and
  // "db1:main" stay whole because no digits-only tail follows.
  size_t sep = server.find_last_of(":,");
  if (sep != std::string::npos && sep + 1 < server.size() &&
      server.find_first_not_of("0123456789", sep + 1) == std::string::npos) {
    *host = server.substr(0, sep);
    *port = server.substr(sep + 1);
  } else {
    *host = server;
    port->clear();
  }
}

// What a data source of the driver's family holds. Never the password.
Attributes attributes_for(const std::string& driver, const std::string& server,
                          const std::string& database) {
  std::string name = lower(driver);
  std::string host, port;
  split_server(server, &host, &port);
  Attributes a;
  auto add = [&a](const char* k, const std::string& v) {
    // An empty value adds no entry, so a server without a port leaves the port key out instead of
    // writing it blank.
    if (!v.empty()) a.emplace_back(k, v);
  };
  // The order of these tests matters: "mysql server" also contains "sql server", so the MySQL test
  // has to come before that one.
  if (name.find("sqlite") != std::string::npos) {
    add("Database", database);
  } else if (name.find("oracle") != std::string::npos) {
    // Receives the server text whole, with any port still in it; the database name is not used for
    // this family.
    add("ServerName", server);
  } else if (name.find("mariadb") != std::string::npos || name.find("mysql") != std::string::npos) {
    add("SERVER", host);
    add("PORT", port);
    add("DATABASE", database);
  } else if (name.find("sql server") != std::string::npos) {
    // Microsoft's drivers take the port after a comma.
    add("Server", port.empty() ? host : host + "," + port);
    add("Database", database);
  } else {
    // FreeTDS, Sybase and the rest.
    add("Server", host);
    add("Port", port);
    add("Database", database);
  }
  return a;
}

// The driver's own set-up routine, when it has one.
bool config_through_setup(const std::string& dsn, const std::string& driver,
                          const Attributes& attrs) {
  // Builds the double-terminated list the installer expects, such as "DSN=x\0Server=h\0\0". The
  // terminators go in through push_back, because appending the literal "\0" would add nothing.
  std::string list = "DSN=" + dsn;
  list.push_back('\0');
  for (const auto& [k, v] : attrs) {
    list += k + "=" + v;
    list.push_back('\0');
  }
  list.push_back('\0');
  if (SQLConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, driver.c_str(), list.data())) return true;
  // Reached when the add is refused, as a driver may do for a name that already exists; this
  // request changes the existing source.
  return SQLConfigDataSource(nullptr, ODBC_CONFIG_SYS_DSN, driver.c_str(), list.data()) != 0;
}

// The driver manager writes only into an odbc.ini that exists.
void ensure_file(const std::string& path) {
  // Opened without O_TRUNC, so existing entries survive. A failure is not reported here; it shows
  // when the installer cannot write.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

std::string system_ini() {
  // ODBCSYSINI names a directory, unlike ODBCINI in user_ini, which names the file itself.
  const char* dir = std::getenv("ODBCSYSINI");
  return std::string(dir && *dir ? dir : "/etc") + "/odbc.ini";
}

std::string user_ini() {
  const char* file = std::getenv("ODBCINI");
  if (file && *file) return file;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.odbc.ini";
}

bool write_entries(UWORD mode, const std::string& ini, const std::string& dsn,
                   const std::string& driver, const Attributes& attrs) {
  // The path serves only to create the file. The installer calls below find their odbc.ini from
  // the mode, so ini must name the file that belongs to that mode.
  ensure_file(ini);
  SQLSetConfigMode(mode);
  bool ok = SQLWriteDSNToIni(dsn.c_str(), driver.c_str()) != 0;
  for (const auto& [k, v] : attrs) {
    if (!ok) break;
    ok = SQLWritePrivateProfileString(dsn.c_str(), k.c_str(), v.c_str(), "odbc.ini") != 0;
  }
  // Reached on success and failure alike, since the loop breaks instead of returning; otherwise
  // later installer calls in the process would stay limited to one kind of source.
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return ok;
}

}  // namespace

extern "C" {

int SS_Win_getOdbcDrivers(char* buf, size_t size) {
  if (!buf || size < 2) return -1;
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(g_installer_mutex);
    names = installed_drivers();
  }
  // Starts at 1 for the empty name that closes the list: drivers "A" and "BC" need 1 + 2 + 3 = 6
  // bytes. A buffer that is too small is left untouched, and no drivers gives "" and 0.
  size_t need = 1;
  for (const auto& n : names) need += n.size() + 1;
  if (need > size) return -1;
  char* p = buf;
  for (const auto& n : names) {
    std::memcpy(p, n.c_str(), n.size() + 1);
    p += n.size() + 1;
  }
  *p = '\0';
  return static_cast<int>(names.size());
}

int SS_Win_createOdbcDataSource(const char* dsn, const char* driver, const char* server,
                                const char* user, const char* password, const char* database) {
  (void)user;
  (void)password;
  if (!dsn || !*dsn || !driver || !*driver) {
    SS_LOG_ERROR("Can not create ODBC data source: no name or driver given\n");
    return -1;
  }
  std::string d = driver, s = server ? server : "", db = database ? database : "";
  // In an ini file a line break would end the entry and start another, and brackets or an equals
  // sign in the name would be read as section or key syntax.
  if (has_line_break(dsn) || has_line_break(d) || has_line_break(s) || has_line_break(db) ||
      std::strpbrk(dsn, "[]=")) {
    SS_LOG_ERROR("Can not create ODBC data source [%s]: a name or value holds a line break\n", dsn);
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_installer_mutex);
  bool known = false;
  // The match is exact, including case, although attributes_for ignores case when it picks the
  // family.
  for (const auto& n : installed_drivers()) known = known || n == d;
  if (!known) {
    SS_LOG_ERROR("Can not create ODBC data source [%s]: driver [%s] is not installed\n", dsn,
                 d.c_str());
    return -1;
  }
  Attributes attrs = attributes_for(d, s, db);
  if (config_through_setup(dsn, d, attrs)) return 0;
  if (write_entries(ODBC_SYSTEM_DSN, system_ini(), dsn, d, attrs)) return 0;
  if (write_entries(ODBC_USER_DSN, user_ini(), dsn, d, attrs)) {
    SS_LOG_WARN("ODBC data source [%s] written as a user data source\n", dsn);
    return 0;
  }
  SS_LOG_ERROR("Can not create ODBC data source [%s] for driver [%s]:%s\n", dsn, d.c_str(),
               installer_errors().c_str());
  return -1;
}

int SS_Win_createOdbcDSN(const char* driver, const char* server, const char* user,
                         const char* password, const char* database) {
  // The source name is fixed, so a later call works on the same data source instead of adding a
  // second.
  return SS_Win_createOdbcDataSource("ZVHISdsn", driver, server, user, password, database);
}

}  // extern "C"
