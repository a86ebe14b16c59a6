#include "zvinsp_patient.h"

#include <string>

#include "ZV_HisUpdate_internal.h"
#include "ss_log.h"

extern "C" {

int _import_zvinsp_patient(int layout, ZV_TriageDB* db, const char* const* values, int count,
                           int update) {
  (void)layout;
  const char* charge_code = zvhis::value_at(values, count, 0);
  const char* code = zvhis::value_at(values, count, 1);
  const char* name = zvhis::value_at(values, count, 2);
  const char* abbr = zvhis::value_at(values, count, 3);
  const char* item_code = zvhis::value_at(values, count, 4);
  const char* device_code = zvhis::value_at(values, count, 5);
  const char* last_modify = zvhis::value_at(values, count, 6);
  if (!db || !charge_code || !code || !name || !item_code || !last_modify) {
    zvhis::refuse("_his_update_zvinsp_patient");
    return zvhis::kFailed;
  }
  zvhis::LocalLock lock(db);
  const int item_id = db->id_by_field(db, "zvinsp_item", "code", item_code);
  if (item_id <= 0) {
    SS_LOG_DEBUG("Invalid item code[%s]\n", item_code);
    return zvhis::kFailed;
  }
  const int device_id = device_code ? db->id_by_field(db, "zvinsp_device", "code", device_code) : 0;
  const std::string initials = abbr ? abbr : zvhis::abbr_of(name);
  return zvhis::merge_row(
      db, "zvinsp_patient",
      {zvhis::text("charge_code", charge_code), zvhis::text("last_modify", last_modify)}, {},
      {zvhis::text("code", code), zvhis::text("name", name), zvhis::text("abbr", initials.c_str()),
       zvhis::number("item_id", item_id),
       device_id > 0 ? zvhis::number("device_id", device_id) : zvhis::null_field("device_id")},
      update);
}

}  // extern "C"
