// Cost of the patient manager's hot paths beside their floors, measured in
// the same process:
//   - the start-up load of the day's patients, beside a bare sqlite3 select
//     of the same rows;
//   - the merge after a HIS import, with the day's patients held, beside a
//     bare sqlite3 select of the rows the merge reads;
//   - picking the next waiting patient and moving it to the called list;
//   - resident memory of the managers per patient held (a child process
//     each, so the figure is the load's own peak).
// Sizes 1,000, 10,000 and 100,000 patients.
//
//   patient_bench [max patients]     (100000 by default)
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DataManage.h"
#include "LocalDb.h"
#include "PatientManage.h"
#include "ZV_TriageDB.h"
#include "platform/clock.h"
#include "ss_db.h"
#include "ss_log.h"
#include "ss_utils.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

const char* kLoadSql =
    "select sn, ticket_number, code, name, dispensary_name, window, state, register_time, "
    "call_time, end_time, id, act from zvqy_patient where register_time > ? order by "
    "register_time asc";

struct Stats {
  double min = 0, median = 0;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

void bench_line(const char* path, int n, const char* unit, Stats project, Stats floor) {
  std::printf("BENCH\t%s\t%d\t%s\t%.6g\t%.6g\t%.6g\t%.6g\n", path, n, unit, project.min,
              project.median, floor.min, floor.median);
}

void bench_line_no_floor(const char* path, int n, const char* unit, double value) {
  std::printf("BENCH\t%s\t%d\t%s\t%.6g\t%.6g\t-\t-\n", path, n, unit, value, value);
}

std::string today() {
  std::tm tm = rx::now_local();
  char day[48];
  std::snprintf(day, sizeof day, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return day;
}

std::string time_of_day(const std::string& day, int sec) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", day.c_str(), sec / 3600, sec / 60 % 60,
                sec % 60);
  return text;
}

// `rows` patients of today, spread from 00:10 to 22:20, as a HIS import
// leaves them.
void fill(ZV_TriageDB* db, const std::string& day, int rows, int first = 0, int first_sec = 600,
          int span = 80000) {
  db->begin(db);
  for (int i = first; i < first + rows; ++i) {
    int sec = first_sec + static_cast<int>(static_cast<long long>(i - first) * span / rows);
    char sn[32], ticket[16], code[16];
    std::snprintf(sn, sizeof sn, "B%09d", i);
    std::snprintf(ticket, sizeof ticket, "%d", i + 1);
    std::snprintf(code, sizeof code, "C%06d", i);
    std::string reg = time_of_day(day, sec);
    std::string call = time_of_day(day, std::min(sec + 60, 86399));
    int state = i % 4;
    ss_db_param p[] = {ss_db_text(sn),     ss_db_text(code),        ss_db_text("张三丰"),
                       ss_db_text("zsf"),  ss_db_text("西药房"),    ss_db_text(reg.c_str()),
                       ss_db_text(ticket), ss_db_int(i % 8),        ss_db_int(state),
                       ss_db_text(state ? call.c_str() : nullptr),  ss_db_int(i + 1)};
    db->execute_params(db,
                       "insert into zvqy_patient(sn, code, name, abbr, dispensary_name, "
                       "register_time, ticket_number, window, state, call_time, id) "
                       "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       p, 11);
  }
  db->commit(db);
}

// The floor: the same select on a plain sqlite3 connection, every cell
// read.
class BareSelect {
 public:
  explicit BareSelect(const std::string& file) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~BareSelect() { sqlite3_close(db_); }
  // Rows read (and a checksum the compiler cannot drop).
  long run(const char* after) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, kLoadSql, -1, &st, nullptr) != SQLITE_OK) return -1;
    sqlite3_bind_text(st, 1, after, -1, SQLITE_TRANSIENT);
    long rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < 12; ++c) {
        if (c == 5 || c == 6 || c == 10 || c == 11)
          sum_ += sqlite3_column_int(st, c);
        else if (const unsigned char* t = sqlite3_column_text(st, c))
          sum_ += t[0];
      }
      ++rows;
    }
    sqlite3_finalize(st);
    return rows;
  }
  long sum() const { return sum_; }
  // One autocommitted update of each of those rows (what saving a new
  // patient costs the database).
  void touch_rows(int first, int count) {
    sqlite3_stmt* st = nullptr;
    // A value that really changes: SQLite writes nothing for an update
    // that leaves the row as it was.
    if (sqlite3_prepare_v2(db_, "update zvqy_patient set abbr = ? where sn = ?", -1, &st,
                           nullptr) != SQLITE_OK)
      return;
    for (int i = first; i < first + count; ++i) {
      char sn[32], abbr[32];
      std::snprintf(sn, sizeof sn, "B%09d", i);
      std::snprintf(abbr, sizeof abbr, "t%ld", ++touches_);
      sqlite3_bind_text(st, 1, abbr, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, sn, -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }

 private:
  sqlite3* db_ = nullptr;
  long sum_ = 0;
  long touches_ = 0;
};

std::string make_dir() {
  char tmpl[] = "/tmp/patient-bench-XXXXXX";
  if (!mkdtemp(tmpl)) std::exit(1);
  return tmpl;
}

// A queue database with `rows` patients of today (made when `fill`), the
// program's local database and dispensary manager on it.
struct Site {
  std::string dir, file, day;
  bool owner;
  ZV_TriageDB* db = nullptr;
  CTriageLocalDb* local = nullptr;
  CDataManage* data = nullptr;

  Site(const std::string& folder, int rows, bool fill_rows, bool own)
      : dir(folder), file(folder + "/queue.db"), day(today()), owner(own) {
    db = ZV_TriageDB_new_at(file.c_str(), ZV_TRIAGEDB_LAYOUT_FULL);
    if (!db) std::exit(1);
    local = new CTriageLocalDb(db);
    SetLocalDb(local);
    if (fill_rows) {
      db->execute(db, "insert into zvqy_dispensary(code, name, abbr, group_number) "
                      "values('XY', '西药房', 'xyf', 1)");
      fill(db, day, rows);
    }
    data = new CDataManage;
    SetDataManage(data);
    data->LoadDispensaries();
  }
  explicit Site(int rows) : Site(make_dir(), rows, true, true) {}
  ~Site() {
    SetDataManage(nullptr);
    delete data;
    SetLocalDb(nullptr);
    delete local;
    ZV_TriageDB_free(db);
    if (owner) std::filesystem::remove_all(dir);
  }
};

constexpr int kReps = 5;

void bench_load(int n) {
  Site site(n);
  BareSelect bare(site.file);
  std::string after = site.day + " 00:00:00";
  char shifted[SS_UTILS_TIME_SIZE];
  SS_Utils_shiftTime(after.c_str(), SS_UTILS_TIME_FORMAT, -600, SS_UTILS_TIME_FORMAT, shifted,
                     sizeof shifted);
  std::vector<double> project, floor;
  CPatientManage manager;
  for (int rep = 0; rep < kReps; ++rep) {
    auto t0 = Clock::now();
    bare.run(shifted);
    floor.push_back(seconds_since(t0));
    t0 = Clock::now();
    manager.LoadPatientFromDB(1);
    project.push_back(seconds_since(t0));
  }
  size_t held = 0;
  for (int s = 0; s < 5; ++s) held += manager.GetPatients(s).size();
  // For the reader: the project's query layer alone on the same rows, in
  // the pages the load reads them in.
  std::vector<double> layer;
  for (int rep = 0; rep < kReps; ++rep) {
    auto t0 = Clock::now();
    long long last = 0;
    for (;;) {
      ss_db_param q[] = {ss_db_text(shifted), ss_db_int64(last), ss_db_int(512)};
      SS_DB_RESULT* r = nullptr;
      int got = LocalQuery("select sn, ticket_number, code, name, dispensary_name, window, "
                           "state, register_time, call_time, end_time, id, act, rowid from "
                           "zvqy_patient where register_time > ? and rowid > ? order by rowid "
                           "limit ?",
                           q, 3, &r);
      if (got <= 0 || !r) {
        ss_db_result_free(r);
        break;
      }
      last = ss_db_value_as_int64(ss_db_result_cell(r, r->nrows - 1, 12));
      bool more = r->nrows == 512;
      ss_db_result_free(r);
      if (!more) break;
    }
    layer.push_back(seconds_since(t0));
  }
  std::printf("start-up load of %d rows: %zu held; the query layer alone takes %.3g s\n", n,
              held, stats(layer).median);
  bench_line("patients start-up load", n, "s", stats(project), stats(floor));

  // The merge after a HIS import that rewrote the rows of the last ten
  // minutes (the patients are held already).
  project.clear();
  floor.clear();
  long merged_rows = 0;
  for (int rep = 0; rep < kReps; ++rep) {
    std::string from = manager.GetLastLoadTime();
    SS_Utils_shiftTime(from.c_str(), SS_UTILS_TIME_FORMAT, -600, SS_UTILS_TIME_FORMAT, shifted,
                       sizeof shifted);
    ss_db_param u[] = {ss_db_text(rep % 2 ? "张三丰" : "李四"), ss_db_text(shifted)};
    site.db->execute_params(site.db, "update zvqy_patient set name = ? where register_time > ?",
                            u, 2);
    auto t0 = Clock::now();
    manager.LoadPatientFromDB(0);
    project.push_back(seconds_since(t0));
    t0 = Clock::now();
    merged_rows = bare.run(shifted);
    floor.push_back(seconds_since(t0));
  }
  std::printf("merge after a HIS import with %d held: %ld rows read (checksum %ld)\n", n,
              merged_rows, bare.sum() % 10);
  bench_line("patients merge after HIS import", n, "s", stats(project), stats(floor));

  // The merge taking in new patients (1% more, at least 10): each is saved
  // once, so its floor adds one durable update per new row to the select.
  project.clear();
  floor.clear();
  int imported = std::max(10, n / 100);
  for (int rep = 0; rep < kReps; ++rep) {
    int first = n + rep * imported;
    fill(site.db, site.day, imported, first, 80700 + rep * 60, 50);
    std::string from = manager.GetLastLoadTime();
    SS_Utils_shiftTime(from.c_str(), SS_UTILS_TIME_FORMAT, -600, SS_UTILS_TIME_FORMAT, shifted,
                       sizeof shifted);
    auto t0 = Clock::now();
    manager.LoadPatientFromDB(0);
    project.push_back(seconds_since(t0));
    t0 = Clock::now();
    bare.run(shifted);
    bare.touch_rows(first, imported);
    floor.push_back(seconds_since(t0));
  }
  bench_line("patients merge of new HIS patients", n, "s", stats(project), stats(floor));

  // Call next: find the first waiting patient of a window and move it to
  // the called list, as a handset's "call next" does with its lists.
  project.clear();
  constexpr int kCalls = 200;
  for (int rep = 0; rep < kReps; ++rep) {
    std::vector<CPatientPtr> moved;
    auto t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      CPatientPtr p = manager.FindNextWaiting(4);
      if (!p) break;
      {
        auto lock = manager.Lock();
        p->state = PATIENT_CALLED;
      }
      manager.InsertPatient(p);
      moved.push_back(p);
    }
    double spent = seconds_since(t0);
    if (!moved.empty()) project.push_back(spent / static_cast<double>(moved.size()));
    for (const CPatientPtr& p : moved) {  // back to the waiting list's end
      {
        auto lock = manager.Lock();
        p->state = PATIENT_WAITING;
      }
      manager.InsertPatient(p);
    }
  }
  if (project.empty()) return;
  Stats s = stats(project);
  std::printf("next waiting to called with %d held: %.3g s each\n", n, s.median);
  std::printf("BENCH\tpatients pick and move next waiting\t%d\ts\t%.6g\t%.6g\t-\t-\n", n, s.min,
              s.median);
}

// A value of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const char* key) {
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, key, n) == 0 && line[n] == ':') kb = std::atol(line + n + 1);
    std::fclose(f);
  }
  return kb;
}

// Runs `body` in a child process and waits for it.
template <typename F>
void in_child(F body) {
  pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  waitpid(child, nullptr, 0);
}

// Peak resident memory the managers add while loading n patients, in a
// child process that did nothing else (the rows are written by another), in
// bytes per patient: in total and beyond the bytes of their texts.
void bench_memory(int n) {
  std::string dir = make_dir();
  in_child([&] { Site site(dir, n, true, false); });
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return;
  in_child([&] {
    close(pipe_fd[0]);
    double result[2] = {0, 0};
    {
      Site site(dir, n, false, false);
      // The peak starts again from here.
      if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
      }
      long before = status_kb("VmRSS");
      auto* manager = new CPatientManage;
      manager->LoadPatientFromDB(1);
      long added_kb = status_kb("VmHWM") - before;
      size_t texts = 0, held = 0;
      {
        auto lock = manager->Lock();
        for (int s = 0; s < 5; ++s)
          for (const CPatientPtr& p : manager->GetListByState(s)->patients) {
            ++held;
            for (int t = 0; t < kPatientTexts; ++t)
              texts += std::strlen(p->Text(static_cast<PatientText>(t))) + 1;
          }
      }
      if (held) {
        result[0] = added_kb * 1024.0 / held;
        result[1] = result[0] - static_cast<double>(texts) / held;
      }
      delete manager;
    }
    ssize_t w = write(pipe_fd[1], result, sizeof result);
    (void)w;
  });
  close(pipe_fd[1]);
  double result[2] = {0, 0};
  ssize_t r = read(pipe_fd[0], result, sizeof result);
  close(pipe_fd[0]);
  std::filesystem::remove_all(dir);
  if (r != sizeof result) return;
  std::printf("peak resident memory with %d patients: %.0f B each, %.0f B beyond their texts\n",
              n, result[0], result[1]);
  bench_line_no_floor("patients peak resident memory per patient", n, "B", result[0]);
  bench_line_no_floor("patients resident memory beyond the texts", n, "B", result[1]);
}

}  // namespace

int main(int argc, char** argv) {
  int max = argc > 1 ? std::atoi(argv[1]) : 100000;
  ss_log_set_level(SS_LOG_LEVEL_ERROR);
  for (int n : {1000, 10000, 100000})
    if (n <= max) bench_memory(n);
  for (int n : {1000, 10000, 100000})
    if (n <= max) bench_load(n);
  return 0;
}
