// A private pair of ODBC ini files for a test that writes data sources:
// ODBCSYSINI points at a folder whose odbcinst.ini lists the drivers the
// driver manager knows now, and ODBCINI at a user odbc.ini beside it. The
// old values come back and the folder goes when the object goes.
//
// The driver manager reads ODBCSYSINI once per process, so the folder is
// one per process; problem() says so when the driver manager fixed another
// folder earlier in this process.
#pragma once
#include <initializer_list>
#include <optional>
#include <string>

#include "support/mariadb.h"
#include "support/no_copy.h"

namespace rx::test {

class PrivateOdbcIni : NoCopy {
 public:
  PrivateOdbcIni();
  ~PrivateOdbcIni();

  // Empty when the drivers are usable, else the reason.
  const std::string& problem() const { return problem_; }
  std::string system_ini() const { return dir_ + "/odbc.ini"; }
  std::string user_ini() const { return dir_ + "/user-odbc.ini"; }
  // Replaces the driver list with exactly these names (no libraries), for
  // tests of driver choice.
  void set_drivers(std::initializer_list<std::string> names);

 private:
  std::string dir_;
  std::string problem_;
  std::optional<std::string> old_sys_, old_user_;
};

// Makes `ini` (a std::optional<PrivateOdbcIni>) the test's own pair of
// files; skips the test (fails it in CI) where the drivers are unusable.
#define RX_PRIVATE_ODBC_INI(ini)                                  \
  do {                                                            \
    (ini).emplace();                                              \
    RX_NEED_SERVICE((ini)->problem().empty(), (ini)->problem());  \
  } while (0)

}  // namespace rx::test
