#include "zvinsp_item.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "ZV_HisUpdate.h"
#include "ZV_HisUpdate_internal.h"
#include "ZV_TriageQueue.h"
#include "ss_log.h"

namespace {

char* copy_cell(const SS_DB_RESULT* r, int row, int col) {
  SS_DB_VALUE* v = ss_db_result_cell(r, row, col);
  return strdup(v && v->value ? v->value : "");
}

int load_items(ZV_TriageDB* db, void** records) {
  if (!records) return -1;
  *records = nullptr;
  if (!db) return -1;
  SS_DB_RESULT* r = nullptr;
  int n = db->query(db, "select id,code,name,is_actived from zvinsp_item order by code;", &r);
  if (n < 0) return -1;
  auto* items =
      static_cast<zvinsp_item_record*>(std::calloc(n > 0 ? n : 1, sizeof(zvinsp_item_record)));
  if (!items) {
    ss_db_result_free(r);
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    items[i].id = ss_db_value_as_int(ss_db_result_cell(r, i, 0));
    items[i].code = copy_cell(r, i, 1);
    items[i].name = copy_cell(r, i, 2);
    items[i].is_actived = ss_db_value_as_int(ss_db_result_cell(r, i, 3));
  }
  ss_db_result_free(r);
  *records = items;
  return n;
}

void free_items(void* records, int count) {
  auto* items = static_cast<zvinsp_item_record*>(records);
  for (int i = 0; items && i < count; ++i) {
    std::free(items[i].code);
    std::free(items[i].name);
  }
  std::free(items);
}

}  // namespace

extern "C" {

const ZV_TriageDB_table_ops zvinsp_item_ops = {load_items, free_items};

int _import_zvinsp_item(int layout, ZV_TriageDB* db, const char* const* values, int count,
                        int update) {
  (void)layout;
  const char* code = zvhis::value_at(values, count, 0);
  const char* name = zvhis::value_at(values, count, 1);
  if (!db || !code || !name) {
    zvhis::refuse("_his_update_zvinsp_item");
    return zvhis::kFailed;
  }
  int rc = zvhis::merge_row(db, "zvinsp_item", {zvhis::text("code", code)},
                            {zvhis::text("name", name)}, {}, update);
  if (rc == zvhis::kStored) zv_triage_set_base_changed();
  return rc;
}

int _import_zvinsp_device(int layout, ZV_TriageDB* db, const char* const* values, int count,
                          int update) {
  (void)layout;
  const char* code = zvhis::value_at(values, count, 0);
  const char* name = zvhis::value_at(values, count, 1);
  if (!db || !code || !name) {
    zvhis::refuse("_his_update_zvinsp_device");
    return zvhis::kFailed;
  }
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
