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
  const ss_db_param row[] = {ss_db_text(sn),    ss_db_text(ip),   ss_db_int(group),
                             ss_db_int(window), ss_db_int(login), ss_db_text(doctor_code)};
  return ReplaceRow(db, "zvqy_caller", "SN", sn, "SN,IP,GroupNum,WindowNum,IsLogin,DoctorCode", row,
                    6);
}
