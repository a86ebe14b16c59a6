/* Inspection items and devices of the HIS: their imports, the items' table
 * operations and the active item codes the inspection-patient load asks
 * for. Imports as in ZV_HisUpdate.h. */
#ifndef ZVINSP_ITEM_H
#define ZVINSP_ITEM_H

#include "ZV_TriageDB.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Values: code, name. */
enum { ZVINSP_ITEM_VALUES = 2, ZVINSP_DEVICE_VALUES = 2 };

/* Keyed by code; a present item takes a changed name. A new item is not
 * active. Sets the base-data-changed flag when it stores. */
int _import_zvinsp_item(int layout, ZV_TriageDB* db, const char* const* values, int count,
                        int update);

/* Keyed by code; a present device takes a changed name. A new device signs
 * in with its code as user name and the default password. */
int _import_zvinsp_device(int layout, ZV_TriageDB* db, const char* const* values, int count,
                          int update);

/* An inspection item of the local table. */
typedef struct zvinsp_item_record {
  int id;
  char* code;
  char* name;
  int is_actived;
} zvinsp_item_record;

/* load_all: every local item by code, as zvinsp_item_record; free_all
 * frees them. */
extern const ZV_TriageDB_table_ops zvinsp_item_ops;

/* The codes of the active items, by code, as a new comma list in *codes
 * (NULL for none; freed with free()). A code holding a comma cannot be
 * told apart in the list and is left out (WARN). The number of codes, or
 * -1 (*codes NULL). */
int zvinsp_item_active_codes(ZV_TriageDB* db, char** codes);

#ifdef __cplusplus
}
#endif
#endif
