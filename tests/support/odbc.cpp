#include "support/odbc.h"

#include <glob.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace rx::test {

namespace {

const char* const kMariaDb = "MariaDB Unicode";
const char* const kSqlite = "SQLite3";

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool lists(const std::string& ini, const char* driver) {
  return ini.find(std::string("[") + driver + "]") != std::string::npos;
}

std::string find_library(const char* name) {
  std::string found;
  for (const char* pattern : {"/usr/lib/*/odbc/", "/usr/lib/odbc/", "/usr/lib64/odbc/",
                              "/usr/local/lib/odbc/"}) {
    glob_t g{};
    std::string p = std::string(pattern) + name;
    if (glob(p.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0) found = g.gl_pathv[0];
    globfree(&g);
    if (!found.empty()) break;
  }
  return found;
}

}  // namespace

std::string ensure_odbc_drivers() {
  const char* sys = std::getenv("ODBCSYSINI");
  std::string ini = read_all(std::string(sys && *sys ? sys : "/etc") + "/odbcinst.ini");
  if (lists(ini, kMariaDb) && lists(ini, kSqlite)) return "";

  std::string maria = find_library("libmaodbc.so");
  std::string lite = find_library("libsqlite3odbc.so");
  if (maria.empty() || lite.empty())
    return "ODBC drivers missing: install odbc-mariadb and libsqliteodbc";
  std::string dir = "/tmp/rx-odbc-" + std::to_string(getuid());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string tmp = dir + "/odbcinst.ini." + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << "[" << kMariaDb << "]\nDriver=" << maria << "\n\n[" << kSqlite << "]\nDriver=" << lite
        << "\n";
  }
  std::filesystem::rename(tmp, dir + "/odbcinst.ini", ec);
  if (ec) return "cannot write " + dir + "/odbcinst.ini";
  setenv("ODBCSYSINI", dir.c_str(), 1);
  return "";
}

std::string odbc_sqlite(const std::string& file) { return "DRIVER={SQLite3};Database=" + file + ";"; }

}  // namespace rx::test
