// Any HIS row values through the imports' row functions (the dispensary
// import's dispensaries, staff accounts and patients; the inspection
// import's items, devices, rooms and charges) into a queue database (SQLite
// in memory): the import stores a row or refuses it, and a stored patient is
// found by its SN with its dispensary.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "fuzz_home.h"
#include "src/ss_db.h"
#include "src/zvinsp_item.h"
#include "src/zvinsp_patient.h"
#include "src/zvinsp_room.h"
#include "src/zvqy_dispensary.h"

namespace {

ZV_TriageDB* g_db;

int Count(const std::string& sn, const std::string& dispensary) {
  SS_DB_RESULT* r = nullptr;
  const ss_db_param params[] = {ss_db_text(sn.c_str()), ss_db_text(dispensary.c_str())};
  int n = ss_db_query(g_db->database,
                      "select count(*) from zvqy_patient where sn = ? and dispensary_name = ?",
                      params, 2, &r);
  int count = -1;
  if (n > 0) count = ss_db_value_as_int(ss_db_result_cell(r, 0, 0));
  ss_db_result_free(r);
  return count;
}

bool IsTime(const std::string& t) {
  static const char kForm[] = "dddd-dd-dd dd:dd:dd";
  if (t.size() < 19) return false;
  for (size_t i = 0; i < 19; ++i)
    if (kForm[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != kForm[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = EnterFuzzHome("his");
  setenv("RXQUEUE_HOME", (dir + "/").c_str(), 1);
  setenv("ZV_WORK_ROOT", (dir + "/Work/").c_str(), 1);
  // In memory: the rows, not the disk, are what is fuzzed.
  g_db = ZV_TriageDB_new_at(":memory:", ZV_TRIAGEDB_LAYOUT_FULL);
  if (!g_db) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (const int inspection = in.ConsumeIntegralInRange(0, 4)) {
    using Import = int (*)(int, ZV_TriageDB*, const char* const*, int, int);
    static const Import kImports[] = {_import_zvinsp_item, _import_zvinsp_device,
                                      _import_zvinsp_room, _import_zvinsp_patient};
    const int update = in.ConsumeIntegralInRange(0, 1);
    std::vector<std::string> values;
    const int count = in.ConsumeIntegralInRange(0, 9);
    for (int i = 0; i < count; ++i) values.push_back(in.ConsumeRandomLengthString(48));
    std::vector<const char*> ptrs;
    for (const std::string& v : values) ptrs.push_back(v.c_str());
    const int r = kImports[inspection - 1](ZV_TRIAGEDB_LAYOUT_FULL, g_db, ptrs.data(), count, update);
    (void)r;
    // A second import of the same values leaves what the first stored.
    kImports[inspection - 1](ZV_TRIAGEDB_LAYOUT_FULL, g_db, ptrs.data(), count, update);
    if (in.ConsumeBool()) {
      g_db->execute(g_db, "delete from zvinsp_patient");
      g_db->execute(g_db, "delete from zvinsp_item");
      g_db->execute(g_db, "delete from zvinsp_device");
      g_db->execute(g_db, "delete from zvinsp_room");
    }
    return 0;
  }
  const int window = in.ConsumeIntegral<int>();
  const int act = in.ConsumeIntegral<int>();
  const int state = in.ConsumeIntegral<int>();
  const std::string dispensary = in.ConsumeRandomLengthString(64);
  const std::string code = in.ConsumeRandomLengthString(64);
  const std::string time = in.ConsumeRandomLengthString(40);
  const std::string name = in.ConsumeRandomLengthString(64);
  const std::string sn = in.ConsumeRandomLengthString(64);
  const std::string ticket = in.ConsumeRandomLengthString(32);
  const std::string password = in.ConsumeRemainingBytesAsString();

  int r = _import_zvqy_dispensary(dispensary.c_str(), g_db, code.c_str());
  if (r != 0 && r != -1) __builtin_trap();
  r = zvqy_doctor_import(name.c_str(), code.c_str(), g_db, dispensary.c_str(), password.c_str());
  if (r != 0 && r != -1) __builtin_trap();
  r = zvqy_patient_import(dispensary.c_str(), time.c_str(), g_db, state, code.c_str(),
                          name.c_str(), sn.c_str(), ticket.c_str(), window, act);
  if (r != 0 && r != -1) __builtin_trap();
  // Texts reach the database whole, up to their first NUL.
  if (r == 0 && sn.find('\0') == std::string::npos && dispensary.find('\0') == std::string::npos &&
      Count(sn, dispensary) != 1)
    __builtin_trap();
  zvqy_patient_next_id(g_db);
  // A second import of the same row is not newer (for a register time in
  // the HIS format; the column's type may rewrite other texts).
  if (r == 0 && IsTime(time) && zvqy_patient_import(dispensary.c_str(), time.c_str(), g_db, state, code.c_str(),
                                    name.c_str(), sn.c_str(), ticket.c_str(), window, act) != -1)
    __builtin_trap();
  g_db->execute(g_db, "delete from zvqy_patient");
  g_db->execute(g_db, "delete from zvqy_doctor");
  g_db->execute(g_db, "delete from zvqy_dispensary");
  return 0;
}
