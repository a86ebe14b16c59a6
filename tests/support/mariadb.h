// The MariaDB server of the tests. scripts/test starts a private server
// (scripts/services/mariadb) and exports where it listens in RX_MYSQL_HOST,
// RX_MYSQL_PORT, RX_MYSQL_USER, RX_MYSQL_PASSWORD, RX_MYSQL_DB,
// RX_MYSQL_SOCKET, RX_MYSQL_PIDFILE, RX_MYSQL_DIR and RX_MYSQL_SERVICE. The
// user may create databases and users.
//
// Without those variables a test that needs the server is skipped, except
// in CI (CI=true), where it fails: RX_NEED_SERVICE does either.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/no_copy.h"
#include "support/temp_home.h"

namespace rx::test {

// True when the environment says CI=true.
bool in_ci();

// Skips the test, or fails it in CI, when `ok` is false.
#define RX_NEED_SERVICE(ok, why)         \
  do {                                   \
    if (!(ok)) {                         \
      if (::rx::test::in_ci()) {         \
        FAIL() << (why);                 \
      } else {                           \
        GTEST_SKIP() << (why);           \
      }                                  \
    }                                    \
  } while (0)

struct MariaDbServer {
  std::string host;
  int port = 0;
  std::string user, password, database, socket, pidfile, dir, service;

  // "mysql://user:password@host:port/<db>"; db defaults to `database`.
  std::string url(const std::string& db = "") const;
  // DSN-less connection string for the "MariaDB Unicode" ODBC driver,
  // e.g. odbc(db, "CHARSET=gbk").
  std::string odbc(const std::string& db = "", const std::string& extra = "") const;
};

// The server of the RX_MYSQL_* variables; nullopt when they are missing.
std::optional<MariaDbServer> mariadb_from_env();

// Runs SQL with the mariadb client as the server's user (in `db` when not
// empty). True on success; the rows (tab-separated, no header) or the
// client's error go to *out.
bool mariadb_run(const MariaDbServer& s, const std::string& sql, std::string* out = nullptr,
                 const std::string& db = "");

// A database of its own (utf8mb4) for one test, dropped when it goes.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(const MariaDbServer& s);
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }

 private:
  MariaDbServer server_;
  std::string name_;
  bool ok_ = false;
};

// Makes `scratch` a fresh database on the server of the RX_MYSQL_* variables
// and gives its URL for a GBK client, straight or (odbc) through the ODBC
// driver. Empty when it cannot: `why` says so where the server or the
// drivers are missing (a skip), and stays empty where the database failed.
std::string scratch_gbk_url(std::optional<ScratchDatabase>& scratch, bool odbc,
                            std::string& why);

// Sets `url` to scratch_gbk_url's; skips the test (fails it in CI) where the
// server or the drivers are missing, fails it where the database failed.
#define RX_SCRATCH_GBK_URL(url, scratch, odbc)                            \
  do {                                                                    \
    std::string why_;                                                     \
    (url) = ::rx::test::scratch_gbk_url((scratch), (odbc), why_);         \
    RX_NEED_SERVICE(why_.empty(), why_);                                  \
    ASSERT_FALSE((url).empty());                                          \
  } while (0)

// Fixture: a TempHome and a fresh database on the shared test server.
class MariaDbTest : public TempHome {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The fixture's own set-up, run by SetUp once the server and the fresh
  // database are there (not when the test was skipped or failed).
  virtual void SetUpOnServer() {}

  const MariaDbServer& server() const { return server_; }
  // Name of the fresh database.
  const std::string& db() const { return scratch_->name(); }
  std::string url() const { return server_.url(db()); }
  std::string odbc(const std::string& extra = "") const { return server_.odbc(db(), extra); }
  // Runs SQL in the fresh database (see mariadb_run).
  bool sql(const std::string& statements, std::string* out = nullptr) const;
  // Deletes every row of the tables.
  bool clean(std::initializer_list<std::string> tables) const;

 private:
  MariaDbServer server_;
  std::optional<ScratchDatabase> scratch_;
};

// A server of its own for a test that stops and restarts it, started
// through the service script in a temporary folder. The destructor stops
// it and removes the folder.
class PrivateMariaDb : NoCopy {
 public:
  PrivateMariaDb();
  ~PrivateMariaDb();

  // A fresh server; false with the reason in *why.
  bool start(std::string* why = nullptr);
  bool stop();
  // The same data and port again.
  bool resume();
  const MariaDbServer& server() const { return server_; }

 private:
  bool service(const char* action, std::string* out);
  std::string script_, dir_;
  MariaDbServer server_;
  bool running_ = false;
};

}  // namespace rx::test
