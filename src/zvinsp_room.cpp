#include "zvinsp_room.h"

#include <string>

#include "ZV_HisUpdate_internal.h"

extern "C" {

int _import_zvinsp_room(int layout, ZV_TriageDB* db, const char* const* values, int count,
                        int update) {
  (void)layout;
  const char *code, *name;
  if (!zvhis::code_and_name(db, values, count, "_his_update_zvinsp_room", &code, &name))
    return zvhis::kFailed;
  const std::string abbr = zvhis::abbr_of(name);
  return zvhis::merge_row(db, "zvinsp_room", {zvhis::text("code", code)},
                          {zvhis::text("name", name), zvhis::text("abbr", abbr.c_str(), true)}, {},
                          update);
}

}  // extern "C"
