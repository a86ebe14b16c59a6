/* The HIS loaders of the triage queue's update thread: base data
 * (departments, registration types, doctors, nurses, inspection items and
 * devices), the incremental loads (outpatients, inpatients, inspection
 * patients) and the dashboard. Each reads the queue's connected HIS source
 * and hands every row, its texts trimmed and empty texts as NULL, to the
 * local database's import (ZV_HisUpdate.h; the built-in one when the
 * database's import table has none).
 *
 * A web-service source runs the matching client operation instead; a
 * failed one is logged ("Can not get <table> info from HIS database using
 * webservice!") and gives -1. */
#ifndef ZV_HISLOADERS_H
#define ZV_HISLOADERS_H

#include "ZV_TriageQueue.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The incremental loads. */
enum { ZV_HIS_LOAD_PATIENT = 0, ZV_HIS_LOAD_INPATIENT = 1, ZV_HIS_LOAD_INSP_PATIENT = 2 };

/* Base statements by HIS variant (1 and 2 differ). */
const char* zv_his_department_sql(void);
const char* zv_his_type_sql(int variant);
const char* zv_his_doctor_sql(int variant);
const char* zv_his_nurse_sql(void);
const char* zv_his_insp_item_sql(void);
const char* zv_his_insp_device_sql(void);

/* The statement of an incremental load, freed with free(); NULL for an
 * unknown load or database type (0..4), or an Oracle time-format kind other
 * than 0..2. Its "?" marks, bound in order: for inspection patients first
 * `item_count` active item codes (none: every item), then the start and
 * end time of the query as texts in the HIS time format. max_rows limits
 * SQL Server ("select top") and MySQL ("LIMIT"); 0 is no limit. HIS
 * variant 1 gives outpatients by code, with the type name from zv_type. */
char* zv_his_incremental_sql(int load, int db_type, int variant, int time_format_kind, int max_rows,
                             int item_count);

/* Dashboard area 1..7 by database type (SQL Server's "top 1", and its
 * equivalent elsewhere), freed with free(); NULL for another area or
 * type. */
char* zv_his_dashboard_sql(int area, int db_type);
const char* zv_his_dashboard_message_sql(void);

/* Base loaders: the number of HIS rows read (rows the import refused
 * count too), or -1 without queue, local database or a connected source,
 * or when the HIS query fails (WARN "Can not get <table> info from HIS
 * database using db connection!"). The nurse load reads a database source
 * only: 0 for the web service. */
int _load_his_department(ZV_TriageQueue* queue);
int _load_his_type(ZV_TriageQueue* queue);
int _load_his_doctor(ZV_TriageQueue* queue);
int _load_his_nurse(ZV_TriageQueue* queue);
int _load_insp_item(ZV_TriageQueue* queue);
int _load_insp_device(ZV_TriageQueue* queue);

/* The inspection base load: items and devices in one local transaction,
 * the sum of their non-negative counts; 0 without queue, local database,
 * HIS source or a connected one, or when the transaction cannot be
 * committed. */
int _load_insp_baseinfo(ZV_TriageQueue* queue);

/* Incremental loads, from the load's last-query time up to now: the rows
 * that were new or changed locally (the value of events 2, 4 and 5), or -1
 * as the base loaders. The rows are stored in one local transaction; once
 * it is committed, the newest HIS time read becomes the last-query time
 * (with its file), so rows are read again when the commit fails. 0 when
 * the queue stops during the load. */
int _load_his_patient(ZV_TriageQueue* queue);
int _load_his_inpatient(ZV_TriageQueue* queue);
int _load_insp_patient(ZV_TriageQueue* queue);

/* The dashboard: the seven areas and the messages, stored in one local
 * transaction; the rows new or changed (the value of event 10), or -1 when
 * every HIS query failed or the source is not usable. */
int _load_zv_dashboard(ZV_TriageQueue* queue);

/* Refills queue->insp_items with the active inspection item codes of the
 * local table, under the queue mutex: their number, or -1. */
int zv_triage_reload_insp_items(ZV_TriageQueue* queue);

/* Registers the import table (ZV_HisUpdate_register_imports) and fills
 * the update thread's base, inspection, patient, inpatient, dashboard and
 * inspection-item reload slots; the dispensary slots stay as they are. */
void zv_his_register_loaders(void);

#ifdef __cplusplus
}
#endif
#endif
