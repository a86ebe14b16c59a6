/* Inspection rooms: the import of one room. As in ZV_HisUpdate.h. */
#ifndef ZVINSP_ROOM_H
#define ZVINSP_ROOM_H

#include "ZV_TriageDB.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Values: code, name. */
enum { ZVINSP_ROOM_VALUES = 2 };

/* Keyed by code; a present room takes a changed name with its initials.
 * The room number stays as the operator set it. */
int _import_zvinsp_room(int layout, ZV_TriageDB* db, const char* const* values, int count,
                        int update);

#ifdef __cplusplus
}
#endif
#endif
