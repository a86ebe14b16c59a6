/* Inspection patients: the import of one HIS charge. As in ZV_HisUpdate.h. */
#ifndef ZVINSP_PATIENT_H
#define ZVINSP_PATIENT_H

#include "ZV_TriageDB.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Values: charge_code, code, name, abbr, item_code, device_code,
 * last_modify. */
enum { ZVINSP_PATIENT_VALUES = 7 };

/* Keyed by charge code and last modify: a charge the HIS changed comes as
 * a new row, one already stored is left as it is. Charge code, code, name,
 * item code and last modify are required; the item must be a local one
 * ("Invalid item code[%s]\n"). The device is resolved by code (NULL when
 * missing or unknown). Without a HIS abbr the initials of the name are
 * stored; ticket number and queue state are left to the queue. */
int _import_zvinsp_patient(int layout, ZV_TriageDB* db, const char* const* values, int count,
                           int update);

#ifdef __cplusplus
}
#endif
#endif
