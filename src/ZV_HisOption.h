/* The HIS option: where the hospital information system lies and what the
 * triage queue loads from it on every update cycle. Texts are GBK. */
#ifndef ZV_HISOPTION_H
#define ZV_HISOPTION_H

#ifdef __cplusplus
extern "C" {
#endif

/* HIS database types. */
enum {
  ZV_HIS_DB_SQLSERVER = 0,
  ZV_HIS_DB_SYBASE = 1,
  ZV_HIS_DB_MYSQL = 2,
  ZV_HIS_DB_ORACLE = 3,
  ZV_HIS_DB_DEMO = 4 /* the SQLite file _HIS_DEMO_ beside the local database */
};

/* Source kinds. */
enum { ZV_HIS_SOURCE_DB = 0, ZV_HIS_SOURCE_WEBSERVICE = 1 };

/* Dispensary modes. */
enum {
  ZV_HIS_DISPENSARY_NONE = 0,
  ZV_HIS_DISPENSARY = 1,
  ZV_HIS_BLOOD_COLLECTION = 2,
  ZV_HIS_INFUSION = 3
};

/* Setter slots. */
enum {
  ZV_HIS_SET_OUTPATIENT = 0,
  ZV_HIS_SET_INPATIENT = 1,
  ZV_HIS_SET_INSPECTION = 2,
  ZV_HIS_SET_DISPENSARY = 3,
  ZV_HIS_SET_DASHBOARD = 4,
  ZV_HIS_SET_UPDATE_INTERVAL = 5,
  ZV_HIS_SET_MAX_RECORDS = 6,
  ZV_HIS_SET_CHARSET = 7,
  ZV_HIS_SET_START_TIME = 8,
  ZV_HIS_SET_HIS_VARIANT = 9,
  ZV_HIS_SET_SIGN_STATE = 10,
  ZV_HIS_SET_SLOTS = 11
};

#define ZV_HIS_DSN_NAME "ZVHISdsn"
#define ZV_HIS_DEMO_FILE "_HIS_DEMO_"
#define ZV_HIS_UPDATE_INTERVAL_MIN 10
#define ZV_HIS_UPDATE_INTERVAL_MAX 120

typedef struct ZV_HisOption ZV_HisOption;

/* A setter slot: `value` points to an int, or is the start-time text for
 * slot 8. 0, or -1 (the field unchanged). */
typedef int (*ZV_HisOption_setter)(ZV_HisOption* option, const void* value);

/* Kind-0 parameters. */
typedef struct ZV_HisDBParam {
  int type;  /* ZV_HIS_DB_* */
  char* url; /* holds the password: never logged unmasked */
} ZV_HisDBParam;

/* Kind-1 parameters. */
typedef struct ZV_HisWSParam {
  char* host;
  int port;
} ZV_HisWSParam;

struct ZV_HisOption {
  int outpatient;   /* non-zero: load outpatients each cycle */
  int inpatient;    /* non-zero: load inpatients each cycle */
  int inspection;   /* non-zero: load inspection patients each cycle */
  int dispensary;   /* ZV_HIS_DISPENSARY_* */
  int dashboard;    /* non-zero: load the dashboard tables each cycle */
  int sign_state;   /* state of newly loaded dispensary patients: 0 or 4 */
  int his_variant;  /* column set the HIS offers */
  int charset;      /* SS_DB_CHARSET_* */
  int source_kind;  /* ZV_HIS_SOURCE_* */
  void* source_param; /* ZV_HisDBParam* or ZV_HisWSParam* */
  int time_format_kind; /* 0 dashed date, 1 compact date with colon time, 2 compact */
  char time_format[32]; /* strftime format of HIS time texts */
  int time_text_length;
  int date_length;
  int update_interval; /* seconds between cycles */
  int max_records;     /* row limit of one HIS query */
  char* start_time;    /* first query time in time_format, owned; NULL */
  ZV_HisOption_setter set[ZV_HIS_SET_SLOTS];
  /* Seconds the HIS may take to take a connection and to answer a query
   * (SS_DB_CONNECT_TIMEOUT_DEFAULT and SS_DB_QUERY_TIMEOUT_DEFAULT at
   * first; below 1: those defaults). */
  int connect_timeout;
  int query_timeout;
};

/* A kind-0 option with the defaults, or NULL (ERROR "Invalid database
 * connect parameters\n"). Except for the demo type (4), server, user,
 * password and database name must be given (Oracle needs no database
 * name), and for types 0 to 3 the driver too: the data source "ZVHISdsn"
 * is made for it first. Values that the ODBC connection string cannot
 * carry safely (a '}') are refused; others with ';', '{' or outer blanks
 * are braced. MySQL: `server` may carry the port as "host:port". */
ZV_HisOption* ZV_HisOption_newDBOption(const char* driver, const char* server, int type,
                                       const char* user, const char* password,
                                       const char* dbname);

/* A kind-1 option for the web service at host:port; NULL for an empty host
 * or a port not above 1024. */
ZV_HisOption* ZV_HisOption_newWSOption(const char* host, int port);

/* The record with the defaults and its slots filled, without a source. */
ZV_HisOption* ZV_HisOption_new(void);

/* A deep copy (parameters and start time included), or NULL. */
ZV_HisOption* ZV_HisOption_clone(const ZV_HisOption* option);

/* Frees an option with its parameters and start time. NULL is allowed. */
void ZV_HisOption_free(ZV_HisOption* option);

/* The application's current option (one process-wide pointer, NULL at
 * first). Set replaces the pointer without freeing the old one. */
ZV_HisOption* ZV_HisOption_current(void);
void ZV_HisOption_set_current(ZV_HisOption* option);

/* Frees the current option and clears the pointer. Queues keep their own
 * copy of the option, so this never pulls one from under a running
 * update thread. */
void ZV_HisOption_destroy(void);

/* Slot call for an int value: option->set[slot](option, &value). -1 for a
 * NULL option or a slot outside 0..10. */
int ZV_HisOption_setInt(ZV_HisOption* option, int slot, int value);

/* The database type of a kind-0 option, else -1. */
int ZV_HisOption_dbType(const ZV_HisOption* option);
/* The URL of a kind-0 option, else NULL. */
const char* ZV_HisOption_url(const ZV_HisOption* option);

#ifdef __cplusplus
}
#endif
#endif
