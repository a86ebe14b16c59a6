/*
 * Gives tests a MariaDB server to work on, either one named by the RX_MYSQL_* variables or a
 * private one run by the service script. Both routes end in server_from, which turns name and
 * value pairs into a MariaDbServer, taken from the environment or from the script's export line.
 * SQL goes through the mariadb command line client, started by a shell, so whatever varies in the
 * command is quoted or is a number. A ScratchDatabase needs a reachable server for its whole
 * lifetime, because it creates its database when constructed and drops it when destroyed.
 */
#include "support/mariadb.h"
#include "support/odbc.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace rx::test {

namespace {

// An unset variable and an empty one both come back as "", so callers test only for empty.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting opened again: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Runs a shell command; its standard output goes to *out. Its exit status,
// -1 when it could not run or did not exit.
int run_command(const std::string& cmd, std::string* out) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // The output is read to its end first, so the command cannot block on a full pipe while pclose
  // waits for it.
  int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same with its errors in *out too.
int run_shell(const std::string& cmd, std::string* out) { return run_command(cmd + " 2>&1", out); }

// NAME=VALUE pairs of the service's "export ..." line (printf %q quoting).
std::map<std::string, std::string> parse_exports(const std::string& text) {
  std::map<std::string, std::string> vars;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("export ", 0) != 0) continue;
    std::istringstream words(line.substr(7));
    for (std::string w; words >> w;) {
      size_t eq = w.find('=');
      if (eq == std::string::npos) continue;
      std::string value;
      for (size_t i = eq + 1; i < w.size(); ++i) {
        // A backslash is dropped and the character after it kept as it is, so a\$b gives a$b. A
        // backslash at the very end of the word stays.
        if (w[i] == '\\' && i + 1 < w.size()) ++i;
        value += w[i];
      }
      vars[w.substr(0, eq)] = value;
    }
  }
  return vars;
}

std::optional<MariaDbServer> server_from(const std::map<std::string, std::string>& v) {
  auto get = [&](const char* k) {
    auto it = v.find(k);
    return it == v.end() ? std::string() : it->second;
  };
  MariaDbServer s;
  s.host = get("RX_MYSQL_HOST");
  s.port = std::atoi(get("RX_MYSQL_PORT").c_str());
  s.user = get("RX_MYSQL_USER");
  s.password = get("RX_MYSQL_PASSWORD");
  s.database = get("RX_MYSQL_DB");
  s.socket = get("RX_MYSQL_SOCKET");
  s.pidfile = get("RX_MYSQL_PIDFILE");
  s.dir = get("RX_MYSQL_DIR");
  s.service = get("RX_MYSQL_SERVICE");
  // Host, port, user and database are required. A missing port reads as 0 through atoi and is
  // refused here, while an empty password or socket is accepted.
  if (s.host.empty() || s.port <= 0 || s.user.empty() || s.database.empty()) return std::nullopt;
  return s;
}

std::atomic<int> g_scratch_counter{0};

}  // namespace

bool in_ci() { return env("CI") == "true"; }

std::string MariaDbServer::url(const std::string& db) const {
  return "mysql://" + user + ":" + password + "@" + host + ":" + std::to_string(port) + "/" +
         (db.empty() ? database : db);
}

std::string MariaDbServer::odbc(const std::string& db, const std::string& extra) const {
  std::string s = "DRIVER={MariaDB Unicode};SERVER=" + host + ";PORT=" + std::to_string(port) +
                  ";DATABASE=" + (db.empty() ? database : db) + ";UID=" + user + ";PWD=" + password +
                  ";";
  // Adds the closing semicolon only when extra lacks one: CHARSET=gbk and CHARSET=gbk; give the
  // same string.
  if (!extra.empty()) s += extra + (extra.back() == ';' ? "" : ";");
  return s;
}

std::optional<MariaDbServer> mariadb_from_env() {
  std::map<std::string, std::string> v;
  for (const char* k : {"RX_MYSQL_HOST", "RX_MYSQL_PORT", "RX_MYSQL_USER", "RX_MYSQL_PASSWORD",
                        "RX_MYSQL_DB", "RX_MYSQL_SOCKET", "RX_MYSQL_PIDFILE", "RX_MYSQL_DIR",
                        "RX_MYSQL_SERVICE"})
    v[k] = env(k);
  return server_from(v);
}

std::string scratch_gbk_url(std::optional<ScratchDatabase>& scratch, bool odbc,
                            std::string& why) {
  auto server = mariadb_from_env();
  if (!server) {
    why = "no MariaDB server (RX_MYSQL_* unset)";
    return "";
  }
  // The caller owns the scratch database and must keep it as long as the URL is in use, since
  // destroying it drops the database.
  scratch.emplace(*server);
  if (!scratch->ok()) return "";
  if (!odbc) return server->url(scratch->name());
  why = ensure_odbc_drivers();
  if (!why.empty()) return "";
  return "odbc://" + server->odbc(scratch->name(), "CHARSET=gbk");
}

bool mariadb_run(const MariaDbServer& s, const std::string& sql, std::string* out,
                 const std::string& db) {
  // The client finds the password in MYSQL_PWD, set for this one command, so it needs no password
  // option and does not prompt. --no-defaults has to be the first option, and it keeps the
  // machine's option files from changing the result.
  std::string cmd = "MYSQL_PWD=" + shell_quote(s.password) +
                    " mariadb --no-defaults --protocol=TCP --batch --skip-column-names" +
                    " --default-character-set=utf8mb4 -h " + shell_quote(s.host) + " -P " +
                    std::to_string(s.port) + " -u " + shell_quote(s.user) + " -e " +
                    shell_quote(sql);
  if (!db.empty()) {
    cmd += ' ';
    cmd += shell_quote(db);
  }
  return run_shell(cmd, out) == 0;
}

ScratchDatabase::ScratchDatabase(const MariaDbServer& s) : server_(s) {
  // The process id separates test programs running at once and the counter separates databases
  // within one, as in rxt_4711_0 and then rxt_4711_1. Process ids get reused, so a leftover of the
  // same name is dropped before creating.
  name_ = "rxt_" + std::to_string(getpid()) + "_" + std::to_string(g_scratch_counter++);
  ok_ = mariadb_run(server_, "DROP DATABASE IF EXISTS `" + name_ + "`; CREATE DATABASE `" + name_ +
                                 "` CHARACTER SET utf8mb4;");
}

ScratchDatabase::~ScratchDatabase() {
  if (ok_) mariadb_run(server_, "DROP DATABASE IF EXISTS `" + name_ + "`;");
}

void MariaDbTest::SetUp() {
  TempHome::SetUp();
  auto s = mariadb_from_env();
  RX_NEED_SERVICE(s.has_value(), "no MariaDB server: RX_MYSQL_* are not set (run scripts/test)");
  server_ = *s;
  scratch_.emplace(server_);
  ASSERT_TRUE(scratch_->ok()) << "cannot create a database on " << server_.host << ":"
                              << server_.port;
  SetUpOnServer();
}

void MariaDbTest::TearDown() {
  // The database is dropped while the fixture's server_ and home folder still exist.
  scratch_.reset();
  TempHome::TearDown();
}

bool MariaDbTest::sql(const std::string& statements, std::string* out) const {
  return mariadb_run(server_, statements, out, db());
}

bool MariaDbTest::clean(std::initializer_list<std::string> tables) const {
  std::string stmts;
  // Tables are emptied in the order given, so rows that refer to another table by foreign key must
  // come first in the list.
  for (const auto& t : tables) stmts += "DELETE FROM `" + t + "`;";
  return sql(stmts);
}

PrivateMariaDb::PrivateMariaDb() {
  script_ = env("RX_MYSQL_SERVICE");
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/rx-mariadb-XXXXXX";
  // mkdtemp writes the final name into tmpl itself. On failure dir_ stays empty, which makes start
  // refuse and the destructor skip the removal.
  if (mkdtemp(tmpl.data())) dir_ = tmpl;
}

PrivateMariaDb::~PrivateMariaDb() {
  if (running_) stop();
  if (!dir_.empty()) {
    std::error_code ec;
    // The error_code form reports a failed removal through ec instead of throwing out of the
    // destructor.
    std::filesystem::remove_all(dir_, ec);
  }
}

bool PrivateMariaDb::service(const char* action, std::string* out) {
  std::string log = dir_ + "/service.log";
  // Errors are appended to the log rather than mixed into the output, because start and resume
  // parse that output for the export line.
  std::string cmd = "RX_MYSQL_DIR=" + shell_quote(dir_ + "/server") + " bash " +
                    shell_quote(script_) + " " + action + " 2>>" + shell_quote(log);
  return run_command(cmd, out) == 0;
}

bool PrivateMariaDb::start(std::string* why) {
  if (script_.empty() || dir_.empty()) {
    if (why) *why = "no service script: RX_MYSQL_SERVICE is not set (run scripts/test)";
    return false;
  }
  std::string out;
  if (!service("start", &out)) {
    if (why) *why = "the service script failed; see " + dir_ + "/service.log";
    return false;
  }
  // Set before the address is parsed, so the destructor stops the server even when start returns
  // false below.
  running_ = true;
  auto s = server_from(parse_exports(out));
  if (!s) {
    if (why) *why = "the service script printed no address: " + out;
    return false;
  }
  server_ = *s;
  return true;
}

bool PrivateMariaDb::stop() {
  // Cleared before the script runs, so the destructor does not try a second stop if this one
  // fails.
  running_ = false;
  return service("stop", nullptr);
}

bool PrivateMariaDb::resume() {
  std::string out;
  if (!service("resume", &out)) return false;
  running_ = true;
  auto s = server_from(parse_exports(out));
  // server_ is left as start filled it, so resuming counts as a success only on the same port,
  // where URLs built earlier still lead to the server.
  return s && s->port == server_.port;
}

}  // namespace rx::test
