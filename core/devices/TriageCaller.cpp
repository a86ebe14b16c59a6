#include "TriageCaller.h"

#include "LocalDb.h"
#include "platform/gbk.h"

void CTriageCaller::SetSN(std::string_view text) { rx::gbk_copy(sn, sizeof sn, text); }

void CTriageCaller::SetIP(std::string_view text) { rx::gbk_copy(ip, sizeof ip, text); }

void CTriageCaller::SetDoctorCode(std::string_view text) {
  rx::gbk_copy(doctor_code, sizeof doctor_code, text);
}

int CTriageCaller::SaveToDatabase(ZV_TriageDB* db) const {
  if (!db || !sn[0]) return 0;
  const ss_db_param key[] = {ss_db_text(sn)};
  const ss_db_param row[] = {ss_db_text(sn),    ss_db_text(ip),   ss_db_int(group),
                             ss_db_int(window), ss_db_int(login), ss_db_text(doctor_code)};
  // Delete and insert as one transaction, so a failed insert keeps the old row.
  bool ok = CTriageLocalDb(db).Transaction([&] {
    return db->execute_params(db, "delete from zvqy_caller where SN = ?", key, 1) >= 0 &&
           db->execute_params(db,
                                "insert into zvqy_caller (SN,IP,GroupNum,WindowNum,IsLogin,"
                                "DoctorCode) values (?,?,?,?,?,?)",
                                row, 6) >= 0;
  });
  return ok ? 1 : 0;
}
