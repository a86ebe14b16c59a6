#include "support/odbc_ini.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.h"
#include "support/odbc.h"

// unixODBC's own answer for the folder it reads the system files from.
extern "C" char* odbcinst_system_file_path(char* buffer);

namespace rx::test {

namespace {

std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

void put_env(const char* name, const std::optional<std::string>& v) {
  if (v)
    setenv(name, v->c_str(), 1);
  else
    unsetenv(name);
}

std::string process_dir() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/rx-odbc-ini-" + std::to_string(getpid());
}

}  // namespace

PrivateOdbcIni::PrivateOdbcIni() : dir_(process_dir()) {
  old_sys_ = get_env("ODBCSYSINI");
  old_user_ = get_env("ODBCINI");
  problem_ = ensure_odbc_drivers();
  const char* sys = std::getenv("ODBCSYSINI");
  std::ifstream in(std::string(sys && *sys ? sys : "/etc") + "/odbcinst.ini");
  std::ostringstream drivers;
  drivers << in.rdbuf();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  rx::make_dirs(dir_);
  {
    std::ofstream out(dir_ + "/odbcinst.ini", std::ios::trunc);
    out << drivers.str();
  }
  setenv("ODBCSYSINI", dir_.c_str(), 1);
  setenv("ODBCINI", user_ini().c_str(), 1);
  static char buf[4096];
  if (problem_.empty() && dir_ != odbcinst_system_file_path(buf))
    problem_ = "the ODBC driver manager already reads " + std::string(buf) +
               " in this process; run this test on its own";
}

PrivateOdbcIni::~PrivateOdbcIni() {
  put_env("ODBCSYSINI", old_sys_);
  put_env("ODBCINI", old_user_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void PrivateOdbcIni::set_drivers(std::initializer_list<std::string> names) {
  std::ofstream out(dir_ + "/odbcinst.ini", std::ios::trunc);
  for (const auto& n : names) out << "[" << n << "]\nDescription=" << n << "\n\n";
}

}  // namespace rx::test
