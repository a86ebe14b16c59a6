/*
 * Gives the update cycle one connect and disconnect over two kinds of HIS source. ZV_HISDB_new
 * builds the inner source by the option's kind; his_connect and his_disconnect reach it through
 * source_step and then record the outcome in the connected flag. For a database, a successful
 * source_connect keeps the source mutex locked until source_disconnect, so the two calls must pair
 * up on one thread. ZV_HISDB_db and ZV_HISDB_client hand out the inner connection or client.
 */
#include "ZV_HISDB.h"

#include <cstdlib>

#include "ss_log.h"

namespace {

// Rows one HIS query keeps on a cycle's connection.
constexpr int kCycleRowLimit = 3000;

bool is_demo(const ZV_HisDBSource* s) { return ZV_HisOption_dbType(s->option) == ZV_HIS_DB_DEMO; }

ss_db* open_db(const ZV_HisOption* option) {
  return ss_db_new_with_timeouts(ZV_HisOption_url(option), option->charset,
                                 option->connect_timeout, option->query_timeout);
}

// The demo source already has its db from ZV_HisDBSource_new, so connecting it only takes the
// mutex; other types open a new connection each time.
int source_connect(ZV_HisDBSource* s) {
  if (!s) return -1;
  if (s->connected) return 0;
  ss_mutex_lock(&s->mutex);
  if (!is_demo(s)) {
    s->db = open_db(s->option);
    if (s->db) s->db->conf->max_rows = kCycleRowLimit;
  }
  if (s->db) {
    s->connected = 1;
    return 0;  // the mutex stays held until disconnect
  }
  s->connected = 0;
  // A failed connect must give the mutex back, since source_disconnect returns early for an
  // unconnected source and would not unlock it.
  ss_mutex_unlock(&s->mutex);
  return -1;
}

int source_disconnect(ZV_HisDBSource* s) {
  if (!s) return -1;
  if (!s->connected) return 0;
  if (!is_demo(s)) {
    ss_db_free(s->db);
    s->db = nullptr;
  }
  s->connected = 0;
  ss_mutex_unlock(&s->mutex);
  return 0;
}

// The source's own connect (or disconnect), by its kind: what it returns,
// -1 for an unknown kind. A web service needs no connecting.
int source_step(ZV_HISDB* his, bool connect) {
  switch (ZV_HISDB_kind(his)) {
    case ZV_HIS_SOURCE_DB: {
      auto* s = static_cast<ZV_HisDBSource*>(his->source);
      return connect ? s->connect(s) : s->disconnect(s);
    }
    case ZV_HIS_SOURCE_WEBSERVICE:
      return connect ? 0 : ZV_WebServiceClient_stop(static_cast<ZV_WebServiceClient*>(his->source));
    default:
      return -1;
  }
}

void set_connected(ZV_HISDB* his, int connected) {
  ss_mutex_lock(&his->mutex);
  his->connected = connected;
  ss_mutex_unlock(&his->mutex);
}

int his_connect(ZV_HISDB* his) {
  if (!his) return -1;
  if (his->connected) return 0;
  // The HIS mutex is not held during the connect itself, which may last as long as the timeouts;
  // set_connected takes it only to write the flag.
  const int rc = source_step(his, true);
  set_connected(his, rc == 0 ? 1 : 0);
  return rc;
}

int his_disconnect(ZV_HISDB* his) {
  if (!his) return -1;
  if (!his->connected) return 0;
  const int rc = source_step(his, false);
  // Cleared even when the step failed, so the next his_connect tries again instead of returning at
  // once.
  set_connected(his, 0);
  return rc;
}

}  // namespace

extern "C" {

ZV_HisDBSource* ZV_HisDBSource_new(ZV_HisOption* option) {
  if (!option || option->source_kind != ZV_HIS_SOURCE_DB || !ZV_HisOption_url(option))
    return nullptr;
  ss_db* test = open_db(option);
  if (!test) return nullptr;
  auto* s = static_cast<ZV_HisDBSource*>(std::calloc(1, sizeof(ZV_HisDBSource)));
  if (!s) {
    ss_db_free(test);
    return nullptr;
  }
  ss_mutex_create(&s->mutex);
  // Must be set before is_demo below, which reads s->option.
  s->option = option;
  s->connect = source_connect;
  s->disconnect = source_disconnect;
  if (is_demo(s)) {
    test->conf->max_rows = option->max_records;
    s->db = test;
  } else {
    ss_db_free(test);
  }
  return s;
}

void ZV_HisDBSource_free(ZV_HisDBSource* s) {
  if (!s) return;
  // Releases the mutex if a connect still holds it, before it is destroyed; after that only the
  // demo source has a db left to close.
  source_disconnect(s);
  ss_db_free(s->db);
  s->db = nullptr;
  ss_mutex_destroy(&s->mutex);
  std::free(s);
}

ZV_HISDB* ZV_HISDB_new(ZV_HisOption* option) {
  if (!option) return nullptr;
  void* source = nullptr;
  if (option->source_kind == ZV_HIS_SOURCE_DB) {
    source = ZV_HisDBSource_new(option);
    if (!source) {
      // The URL is logged only in masked form; the masked copy is freed here.
      char* masked = ss_db_mask_secrets(ZV_HisOption_url(option));
      SS_LOG_ERROR("Can not connect to HIS database using url [%s]", masked ? masked : "");
      std::free(masked);
      return nullptr;
    }
  } else if (option->source_kind == ZV_HIS_SOURCE_WEBSERVICE) {
    const auto* p = static_cast<const ZV_HisWSParam*>(option->source_param);
    source = p ? ZV_WebServiceClient_new(p->host, p->port) : nullptr;
    if (!source) {
      SS_LOG_ERROR("Can not connect to HIS database using webservice [%s:%d]",
                   p && p->host ? p->host : "", p ? p->port : 0);
      return nullptr;
    }
  } else {
    return nullptr;
  }
  auto* his = static_cast<ZV_HISDB*>(std::calloc(1, sizeof(ZV_HISDB)));
  if (!his) {
    // source is an untyped pointer, so the option's kind picks the matching free.
    if (option->source_kind == ZV_HIS_SOURCE_DB)
      ZV_HisDBSource_free(static_cast<ZV_HisDBSource*>(source));
    else
      ZV_WebServiceClient_free(static_cast<ZV_WebServiceClient*>(source));
    return nullptr;
  }
  ss_mutex_create(&his->mutex);
  his->source = source;
  his->option = option;
  his->connect = his_connect;
  his->disconnect = his_disconnect;
  return his;
}

void ZV_HISDB_free(ZV_HISDB* his) {
  if (!his) return;
  ss_mutex_lock(&his->mutex);
  switch (ZV_HISDB_kind(his)) {
    case ZV_HIS_SOURCE_DB:
      ZV_HisDBSource_free(static_cast<ZV_HisDBSource*>(his->source));
      break;
    case ZV_HIS_SOURCE_WEBSERVICE: {
      auto* c = static_cast<ZV_WebServiceClient*>(his->source);
      ZV_WebServiceClient_stop(c);
      ZV_WebServiceClient_free(c);
      break;
    }
    default:
      break;
  }
  his->source = nullptr;
  his->connected = 0;
  ss_mutex_unlock(&his->mutex);
  ss_mutex_destroy(&his->mutex);
  std::free(his);
}

// The -1 for NULL lets the three accessors below test only the kind before they use his.
int ZV_HISDB_kind(const ZV_HISDB* his) {
  return his && his->option ? his->option->source_kind : -1;
}

int ZV_HISDB_dbType(const ZV_HISDB* his) {
  return ZV_HISDB_kind(his) == ZV_HIS_SOURCE_DB ? ZV_HisOption_dbType(his->option) : -1;
}

ss_db* ZV_HISDB_db(const ZV_HISDB* his) {
  if (ZV_HISDB_kind(his) != ZV_HIS_SOURCE_DB || !his->connected || !his->source) return nullptr;
  auto* s = static_cast<const ZV_HisDBSource*>(his->source);
  return s->connected ? s->db : nullptr;
}

// Given out even while his is not connected; a caller that needs a connection checks the flag
// itself.
ZV_WebServiceClient* ZV_HISDB_client(const ZV_HISDB* his) {
  if (ZV_HISDB_kind(his) != ZV_HIS_SOURCE_WEBSERVICE) return nullptr;
  return static_cast<ZV_WebServiceClient*>(his->source);
}

}  // extern "C"
