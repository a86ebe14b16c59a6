#include "TriageAudio.h"

#include "platform/clock.h"
#include "platform/gbk.h"

CTriageAudio::CTriageAudio() : last_change(rx::now_time_t()) {}

void CTriageAudio::SetSN(std::string_view text) { rx::gbk_copy(sn, sizeof sn, text); }

void CTriageAudio::SetIP(std::string_view text) { rx::gbk_copy(ip, sizeof ip, text); }

int CTriageAudio::SaveToDatabase(ZV_TriageDB* db) const {
  if (!db || !sn[0]) return 0;
  const ss_db_param key[] = {ss_db_text(sn)};
  const ss_db_param row[] = {ss_db_text(sn), ss_db_int(group), ss_db_text(ip),
                             ss_db_int(act_state)};
  // Delete and insert as one transaction, so a failed insert keeps the old row.
  db->lock(db);
  bool ok = db->begin(db) == 0;
  ok = ok && db->execute_params(db, "delete from zvqy_audio where SerialNum = ?", key, 1) >= 0;
  ok = ok && db->execute_params(db,
                                "insert into zvqy_audio (SerialNum,GroupNum,IP,ActState) "
                                "values (?,?,?,?)",
                                row, 4) >= 0;
  if (ok)
    ok = db->commit(db) == 0;
  else
    db->rollback(db);
  db->unlock(db);
  return ok ? 1 : 0;
}
