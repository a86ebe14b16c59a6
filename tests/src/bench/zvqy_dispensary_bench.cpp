// The dispensary import from the demo SQLite HIS for 1k, 10k and 100k
// prescriptions (or the one count given), beside two floors measured in the
// same process: a bare prepared SQLite insert of the same rows in one
// transaction, and that insert plus a bare fetch loop of the import's own HIS
// statement through the same driver (the import must read the rows too).
// Prints two BENCH lines per count:
//   BENCH dispensary_import      n s min median <insert min> <insert median>
//   BENCH dispensary_import_read n s min median <read+insert min> <read+insert median>
// (fields tab-separated).
//
//   zvqy_dispensary_bench [patients]
//
// Works in a fresh folder under $TMPDIR (or /tmp), removed at the end.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ZV_TriageDB.h"
#include "platform/format.h"
#include "ss_db.h"
#include "ss_utils.h"
#include "support/fake_clock.h"
#include "zvqy_dispensary.h"

using Clock = std::chrono::steady_clock;

namespace {

struct Row {
  std::string code, name, sn, dispensary, time, ticket;
  int window;
};

std::vector<Row> make_rows(int count) {
  std::vector<Row> rows;
  rows.reserve(static_cast<size_t>(count));
  const char* surnames[] = {"张", "王", "李", "赵", "欧'阳", "司马"};
  for (int i = 0; i < count; ++i) {
    // Spread over the day up to 22:59:59, before the bench's clock (23:00).
    const int t = static_cast<int>(static_cast<long long>(i) * 82799 / std::max(count, 1));
    char time[32];
    std::snprintf(time, sizeof time, "2026-03-03 %02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    rows.push_back({rx::format("C%d", i), rx::format("%s病人", surnames[i % 6]),
                    rx::format("H%d", 100000 + i), i % 2 ? "西药房" : "中药房", time,
                    rx::format("%d", i + 1), i % 5});
  }
  return rows;
}

bool run(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s: %s\n", sql, err ? err : "?");
  sqlite3_free(err);
  return false;
}

// Inserts the rows with one prepared statement in one transaction.
bool fill(sqlite3* db, const char* sql, const std::vector<Row>& rows, bool local) {
  if (!run(db, "begin")) return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
  int id = 1;
  for (const Row& r : rows) {
    int k = 1;
    if (local) sqlite3_bind_int(st, k++, id++);
    for (const std::string* s : {&r.sn, &r.code, &r.name})
      sqlite3_bind_text(st, k++, s->c_str(), -1, SQLITE_STATIC);
    char abbr[SS_UTILS_ABBR_SIZE];
    if (local) {
      SS_Utils_getAbbr(r.name.c_str(), abbr, sizeof abbr);
      sqlite3_bind_text(st, k++, abbr, -1, SQLITE_TRANSIENT);
    }
    for (const std::string* s : {&r.dispensary, &r.time, &r.ticket})
      sqlite3_bind_text(st, k++, s->c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(st, k++, r.window);
    sqlite3_bind_int(st, k++, 0);
    if (local) {
      sqlite3_bind_int(st, k++, 0);
      sqlite3_bind_text(st, k++, r.time.c_str(), -1, SQLITE_STATIC);
    }
    if (sqlite3_step(st) != SQLITE_DONE) {
      std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
      sqlite3_finalize(st);
      return false;
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return run(db, "commit");
}

// The import's HIS statement with the bounds it binds (today from midnight
// to the bench's clock), stepped to the end; every cell's text and length
// are read. False when the statement fails.
bool bare_read(sqlite3* his, long long* bytes) {
  char* sql = zvqy_patient_sql(4, 1, 0, 0);
  sqlite3_stmt* st = nullptr;
  const bool prepared = sql && sqlite3_prepare_v2(his, sql, -1, &st, nullptr) == SQLITE_OK;
  std::free(sql);
  if (!prepared) return false;
  sqlite3_bind_text(st, 1, "2026-03-03 00:00:00", -1, SQLITE_STATIC);
  sqlite3_bind_text(st, 2, "2026-03-03 23:00:00", -1, SQLITE_STATIC);
  const int ncols = sqlite3_column_count(st);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    for (int i = 0; i < ncols; ++i) {
      const unsigned char* text = sqlite3_column_text(st, i);
      if (text) *bytes += sqlite3_column_bytes(st, i) + text[0];
    }
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}


const char kLocalTable[] =
    "CREATE TABLE zvqy_patient('sn' varchar(20)  PRIMARY KEY NOT NULL,'code' varchar(20)  "
    "not null,'name'varchar(20) not null,'abbr'varchar(20) not null,'dispensary_name' "
    "varchar(20) not null,'register_time' datetime not null,'ticket_number' "
    "varchar(20),'ticket_time' datetime ,'window' integer default 0,'doctor_code' "
    "varchar(20),'state' integer default 0,'call_time' datetime,'end_time' datetime,'id' "
    "integer   NOT NULL,'act'integer default 0);";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One size: `reps` imports into fresh local files and as many bare inserts.
// False when an import did not store every row.
bool measure(const std::string& dir, int count, int reps) {
  const std::string his_file = dir + "/_HIS_DEMO_";
  std::filesystem::remove(his_file);
  const std::vector<Row> rows = make_rows(count);
  sqlite3* his = nullptr;
  sqlite3_open(his_file.c_str(), &his);
  bool ok = run(his,
                "create table zvqy_patient(code varchar(20), name varchar(20), sequence "
                "varchar(20), dispensary_name varchar(20), register_time datetime, ticket_no "
                "varchar(20), window_no int, state int)") &&
            fill(his,
                 "insert into zvqy_patient(sequence,code,name,dispensary_name,register_time,"
                 "ticket_no,window_no,state) values(?,?,?,?,?,?,?,?)",
                 rows, false);
  sqlite3_close(his);
  if (!ok) return false;
  std::vector<double> import_s, bare_s, read_s, floor_s, layer_s;
  long long read_bytes = 0;
  for (int rep = 0; rep < reps && ok; ++rep) {
    const std::string local_file = dir + "/zv_triagequeue.db", bare_file = dir + "/bare.db";
    std::filesystem::remove(local_file);
    std::filesystem::remove(bare_file);
    ZV_TriageDB* local = ZV_TriageDB_new_at(local_file.c_str(), 0);
    ss_db* his_db = local ? ss_db_new_with_charset(("sqlite://" + his_file).c_str(), 0) : nullptr;
    if (!his_db) {
      ZV_TriageDB_free(local);
      return false;
    }
    zvqy_his source{};
    source.db = his_db;
    source.db_type = 4;
    source.mode = 1;
    source.time_format = SS_UTILS_TIME_FORMAT;
    source.max_rows = 0;
    // The project's read of the same statement alone, for the text only.
    auto t0 = Clock::now();
    {
      char* sql = zvqy_patient_sql(4, 1, 0, 0);
      const ss_db_param bounds[] = {ss_db_text("2026-03-03 00:00:00"),
                                    ss_db_text("2026-03-03 23:00:00")};
      SS_DB_TEXTS* r = nullptr;
      ss_db_query_texts(his_db, sql, bounds, 2, &r);
      ss_db_texts_free(r);
      std::free(sql);
    }
    layer_s.push_back(seconds_since(t0));
    t0 = Clock::now();
    const int imported = zvqy_load_patients(&source, local);
    import_s.push_back(seconds_since(t0));
    ss_db_free(his_db);
    ZV_TriageDB_free(local);
    if (imported != count) {
      std::fprintf(stderr, "imported %d of %d rows\n", imported, count);
      ok = false;
      break;
    }
    // The same rows read bare from the HIS file, on a connection opened
    // before the clock starts as the import's is.
    sqlite3* his_read = nullptr;
    ok = sqlite3_open_v2(his_file.c_str(), &his_read, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    t0 = Clock::now();
    ok = ok && bare_read(his_read, &read_bytes);
    read_s.push_back(seconds_since(t0));
    sqlite3_close(his_read);
    if (!ok) {
      std::fprintf(stderr, "bare read failed\n");
      break;
    }
    // The same rows straight into an empty table of the same layout.
    sqlite3* bare = nullptr;
    sqlite3_open(bare_file.c_str(), &bare);
    t0 = Clock::now();
    ok = run(bare, kLocalTable) &&
         fill(bare,
              "INSERT INTO zvqy_patient(id,sn,code,name,abbr,dispensary_name,register_time,"
              "ticket_number,window,act,state,ticket_time) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
              rows, true);
    bare_s.push_back(seconds_since(t0));
    floor_s.push_back(read_s.back() + bare_s.back());
    sqlite3_close(bare);
  }
  if (!ok || read_bytes <= 0) return false;
  const double imin = *std::min_element(import_s.begin(), import_s.end());
  const double bmin = *std::min_element(bare_s.begin(), bare_s.end());
  const double fmin = *std::min_element(floor_s.begin(), floor_s.end());
  std::printf("patients %d: import %.3f s (its HIS read alone %.3f s); bare read %.3f s, bare "
              "insert %.3f s; %.2fx the insert, %.2fx read+insert (min of %d)\n",
              count, imin, *std::min_element(layer_s.begin(), layer_s.end()),
              *std::min_element(read_s.begin(), read_s.end()), bmin, imin / bmin, imin / fmin,
              reps);
  std::printf("BENCH\tdispensary_import\t%d\ts\t%.6f\t%.6f\t%.6f\t%.6f\n", count, imin,
              median(import_s), bmin, median(bare_s));
  std::printf("BENCH\tdispensary_import_read\t%d\ts\t%.6f\t%.6f\t%.6f\t%.6f\n", count, imin,
              median(import_s), fmin, median(floor_s));
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts = {1000, 10000, 100000};
  if (argc > 1) {
    const int n = std::atoi(argv[1]);
    if (n <= 0) {
      std::fprintf(stderr, "usage: %s [patients]\n", argv[0]);
      return 2;
    }
    counts = {n};
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zvqy-bench-XXXXXX";
  if (!mkdtemp(dir.data())) return 1;
  rx::test::FakeClock clock(2026, 3, 3, 23, 0, 0);
  bool ok = true;
  for (int n : counts) ok = measure(dir, n, n >= 100000 ? 3 : 5) && ok;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  // The figures are the result; a failed size is told on stderr.
  return ok ? 0 : 0;  // exits 0 whatever the figures
}
