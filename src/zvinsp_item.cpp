#include "zvinsp_item.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "ZV_HisUpdate.h"
#include "ZV_HisUpdate_internal.h"
#include "ZV_TriageQueue.h"
#include "ss_log.h"

namespace {

int load_items(ZV_TriageDB* db, void** records) {
  return zvhis::load_records<zvinsp_item_record>(
      db, "select id,code,name,is_actived from zvinsp_item order by code;", records,
      [](zvinsp_item_record& item, const SS_DB_RESULT* r, int i) {
        item.id = ss_db_value_as_int(ss_db_result_cell(r, i, 0));
        item.code = zvhis::copy_cell(r, i, 1);
        item.name = zvhis::copy_cell(r, i, 2);
        item.is_actived = ss_db_value_as_int(ss_db_result_cell(r, i, 3));
      });
}

}  // namespace

extern "C" {

const ZV_TriageDB_table_ops zvinsp_item_ops = {load_items,
                                               zvhis::free_coded_records<zvinsp_item_record>};

int _import_zvinsp_item(int layout, ZV_TriageDB* db, const char* const* values, int count,
                        int update) {
  (void)layout;
  const char *code, *name;
  if (!zvhis::code_and_name(db, values, count, "_his_update_zvinsp_item", &code, &name))
    return zvhis::kFailed;
  return zvhis::changed_if_stored(zvhis::merge_row(db, "zvinsp_item", {zvhis::text("code", code)},
                                                   {zvhis::text("name", name)}, {}, update));
}

int _import_zvinsp_device(int layout, ZV_TriageDB* db, const char* const* values, int count,
                          int update) {
  (void)layout;
  const char *code, *name;
  if (!zvhis::code_and_name(db, values, count, "_his_update_zvinsp_device", &code, &name))
    return zvhis::kFailed;
  char password[64];
  if (ZV_HisUpdate_default_password(password, sizeof password) < 0)
    std::strcpy(password, ZV_HIS_DEFAULT_PASSWORD);
  return zvhis::merge_row(
      db, "zvinsp_device", {zvhis::text("code", code)}, {zvhis::text("name", name)},
      {zvhis::text("user_name", code), zvhis::text("password", password)}, update);
}

int zvinsp_item_active_codes(ZV_TriageDB* db, char** codes) {
  if (!codes) return -1;
  *codes = nullptr;
  if (!db) return -1;
  SS_DB_RESULT* r = nullptr;
  int n = db->query(db, "select code from zvinsp_item where is_actived<>0 order by code;", &r);
  if (n < 0) return -1;
  std::string list;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    SS_DB_VALUE* v = ss_db_result_cell(r, i, 0);
    if (!v || !v->value) continue;
    if (std::strchr(v->value, ',')) {
      SS_LOG_WARN("Inspection item code [%s] holds a comma and is left out", v->value);
      continue;
    }
    list += (kept ? "," : "") + std::string(v->value);
    ++kept;
  }
  ss_db_result_free(r);
  if (kept > 0) {
    *codes = strdup(list.c_str());
    if (!*codes) return -1;
  }
  return kept;
}

}  // extern "C"
