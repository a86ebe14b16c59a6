/* The HIS source: the connection that the update thread opens at the start
 * of each cycle and closes at its end, over a database (kind 0) or the web
 * service (kind 1). */
#ifndef ZV_HISDB_H
#define ZV_HISDB_H

#include "ZV_HisOption.h"
#include "ZV_WebServiceClient.h"
#include "ss_db.h"
#include "ss_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The database source. Its mutex is held from a successful connect to the
 * disconnect, so that the whole cycle runs under it (recursive, same
 * thread). */
typedef struct ZV_HisDBSource ZV_HisDBSource;
struct ZV_HisDBSource {
  ss_mutex mutex;
  ss_db* db; /* between connect and disconnect; the demo file for good */
  int connected;
  ZV_HisOption* option; /* not owned */
  int (*connect)(ZV_HisDBSource* source);
  int (*disconnect)(ZV_HisDBSource* source);
};

/* Opens a test connection with the option's URL and charset: NULL when it
 * fails or the option is not kind 0. The demo file stays open (row limit =
 * the option's maximum rows); other test connections are closed at once. */
ZV_HisDBSource* ZV_HisDBSource_new(ZV_HisOption* option);
/* Disconnects, closes the demo file, frees. NULL is allowed. */
void ZV_HisDBSource_free(ZV_HisDBSource* source);

typedef struct ZV_HISDB ZV_HISDB;
struct ZV_HISDB {
  ss_mutex mutex; /* guards `connected` and the free */
  void* source;   /* ZV_HisDBSource* (kind 0) or ZV_WebServiceClient* (kind 1) */
  ZV_HisOption* option; /* not owned */
  int connected;
  /* 0 or -1. Connect of a connected source gives 0 at once; disconnect of
   * a disconnected one too. */
  int (*connect)(ZV_HISDB* his);
  int (*disconnect)(ZV_HISDB* his);
};

/* A HIS source for the option, or NULL (logged) when the database cannot
 * be reached, the web-service client cannot be made, or the kind is
 * unknown. */
ZV_HISDB* ZV_HISDB_new(ZV_HisOption* option);
/* Under its mutex stops the inner source, then frees. NULL is allowed. */
void ZV_HISDB_free(ZV_HISDB* his);

/* The source kind (ZV_HIS_SOURCE_*), -1 for NULL. */
int ZV_HISDB_kind(const ZV_HISDB* his);
/* The HIS database type of a database source, else -1. */
int ZV_HISDB_dbType(const ZV_HISDB* his);
/* The open database connection of a connected database source, else NULL.
 * For the update thread between connect and disconnect. */
ss_db* ZV_HISDB_db(const ZV_HISDB* his);
/* The web-service client of a kind-1 source, else NULL. */
ZV_WebServiceClient* ZV_HISDB_client(const ZV_HISDB* his);

#ifdef __cplusplus
}
#endif
#endif
