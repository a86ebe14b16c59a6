// Cost of the full patient load against a bare query of the same rows, and
// of picking the next waiting patient from a long waiting list.
//
//   patient_bench [rows] [waiting]     (100000 and 10000 by default)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DataManage.h"
#include "LocalDb.h"
#include "PatientManage.h"
#include "ZV_TriageDB.h"
#include "platform/clock.h"
#include "ss_db.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

const char* kLoadSql =
    "select sn, ticket_number, code, name, dispensary_name, window, state, register_time, "
    "call_time, end_time, id, act from zvqy_patient where register_time > ? order by "
    "register_time asc";

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  int waiting = argc > 2 ? std::atoi(argv[2]) : 10000;

  char dir_tmpl[] = "/tmp/patient-bench-XXXXXX";
  if (!mkdtemp(dir_tmpl)) return 1;
  std::string dir = dir_tmpl;
  ZV_TriageDB* db = ZV_TriageDB_new_at((dir + "/queue.db").c_str(), ZV_TRIAGEDB_LAYOUT_FULL);
  if (!db) return 1;
  CTriageLocalDb local(db);
  SetLocalDb(&local);

  std::tm tm = rx::now_local();
  char day[48];
  std::snprintf(day, sizeof day, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);

  db->execute(db, "insert into zvqy_dispensary(code, name, abbr, group_number) "
                  "values('XY', '西药房', 'xyf', 1)");
  db->begin(db);
  for (int i = 0; i < rows; ++i) {
    int sec = 600 + static_cast<int>(static_cast<long long>(i) * 80000 / (rows ? rows : 1));
    char sn[32], ticket[16], reg[64], call[64];
    std::snprintf(sn, sizeof sn, "B%09d", i);
    std::snprintf(ticket, sizeof ticket, "%d", i + 1);
    std::snprintf(reg, sizeof reg, "%s %02d:%02d:%02d", day, sec / 3600, sec / 60 % 60, sec % 60);
    std::snprintf(call, sizeof call, "%s %02d:%02d:%02d", day, (sec + 60) / 3600 % 24,
                  (sec + 60) / 60 % 60, (sec + 60) % 60);
    int state = i % 4;
    ss_db_param p[] = {ss_db_text(sn),   ss_db_text("C0001"), ss_db_text("张三"),
                       ss_db_text("zs"), ss_db_text("西药房"), ss_db_text(reg),
                       ss_db_text(ticket), ss_db_int(i % 8),   ss_db_int(state),
                       ss_db_text(state ? call : nullptr),      ss_db_int(i + 1)};
    db->execute_params(db,
                       "insert into zvqy_patient(sn, code, name, abbr, dispensary_name, "
                       "register_time, ticket_number, window, state, call_time, id) "
                       "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       p, 11);
  }
  db->commit(db);

  CDataManage data;
  SetDataManage(&data);
  data.LoadDispensaries();

  char after[64];
  std::snprintf(after, sizeof after, "%s 00:00:00", day);
  ss_db_param q[] = {ss_db_text(after)};
  auto t0 = Clock::now();
  SS_DB_RESULT* r = nullptr;
  int n = LocalQuery(kLoadSql, q, 1, &r);
  ss_db_result_free(r);
  double bare = ms_since(t0);

  CPatientManage manager;
  t0 = Clock::now();
  manager.LoadPatientFromDB(1);
  double load = ms_since(t0);
  size_t held = 0;
  for (int s = 0; s < 5; ++s) held += manager.GetPatients(s).size();
  std::printf("full load of %d rows (%zu held): %.1f ms; bare query of the same rows: %.1f ms "
              "(%.2fx)\n",
              n, held, load, bare, bare > 0 ? load / bare : 0.0);

  CPatientManage queue;
  for (int i = 0; i < waiting; ++i) {
    auto p = std::make_shared<CPatient>();
    char sn[32];
    std::snprintf(sn, sizeof sn, "W%09d", i);
    p->SetSn(sn);
    p->window = 5;
    queue.InsertPatient(p);
  }
  constexpr int kRounds = 2000;
  t0 = Clock::now();
  long found = 0;
  for (int i = 0; i < kRounds; ++i) found += queue.FindNextWaiting(3) != nullptr;
  double none = ms_since(t0) * 1000.0 / kRounds;
  t0 = Clock::now();
  for (int i = 0; i < kRounds; ++i) found += queue.FindNextWaiting(5) != nullptr;
  double own = ms_since(t0) * 1000.0 / kRounds;
  std::printf("FindNextWaiting with %d waiting: %.1f us when nobody fits, %.1f us for the "
              "window's first patient behind the whole list (%ld found)\n",
              waiting, none, own, found);

  SetDataManage(nullptr);
  SetLocalDb(nullptr);
  ZV_TriageDB_free(db);
  std::filesystem::remove_all(dir);
  return 0;
}
