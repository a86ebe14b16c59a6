// The fixture of the database handle tests, on a fresh folder or a fresh
// MariaDB database: the log at log/db.log and the handle `db_` freed after
// the test; with `kOdbc`, skipped where the ODBC drivers are missing.
// Header only, so the test support library does not link the service
// library.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "ss_db.h"
#include "ss_log.h"
#include "support/mariadb.h"
#include "support/odbc.h"

namespace rx::test {

template <class Home, bool kOdbc = false>
class DbTestOn : public Home {
 protected:
  void SetUp() override {
    Home::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    if (kOdbc) {
      std::string why = ensure_odbc_drivers();
      RX_NEED_SERVICE(why.empty(), why);
    }
    ASSERT_EQ(ss_log_init(this->path("log/db.log").c_str()), 0);
  }
  void TearDown() override {
    ss_db_free(db_);
    db_ = nullptr;
    ss_log_close();
    Home::TearDown();
  }
  std::string log() const { return this->read_file(this->path("log/db.log")); }

  ss_db* db_ = nullptr;
};

}  // namespace rx::test
