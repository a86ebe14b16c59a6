#include "ZV_HisOption.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "ss_db.h"
#include "ss_log.h"
#include "ss_utils.h"
#include "ss_winapi.h"

namespace {

std::atomic<ZV_HisOption*> g_current{nullptr};

char* dup(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s) + 1;
  auto* p = static_cast<char*>(std::malloc(n));
  if (p) std::memcpy(p, s, n);
  return p;
}

bool given(const char* s) { return s && *s; }

int int_of(const void* value, int* out) {
  if (!value) return -1;
  *out = *static_cast<const int*>(value);
  return 0;
}

int set_outpatient(ZV_HisOption* o, const void* v) { return o ? int_of(v, &o->outpatient) : -1; }
int set_inpatient(ZV_HisOption* o, const void* v) { return o ? int_of(v, &o->inpatient) : -1; }
int set_inspection(ZV_HisOption* o, const void* v) { return o ? int_of(v, &o->inspection) : -1; }
int set_dispensary(ZV_HisOption* o, const void* v) { return o ? int_of(v, &o->dispensary) : -1; }
int set_dashboard(ZV_HisOption* o, const void* v) { return o ? int_of(v, &o->dashboard) : -1; }
int set_his_variant(ZV_HisOption* o, const void* v) { return o ? int_of(v, &o->his_variant) : -1; }
int set_sign_state(ZV_HisOption* o, const void* v) { return o ? int_of(v, &o->sign_state) : -1; }

// An int option that `valid` accepts; any other value is refused after
// `log_refusal(value)`.
template <class Valid, class LogRefusal>
int set_checked(ZV_HisOption* o, const void* v, int ZV_HisOption::*field, Valid valid,
                LogRefusal log_refusal) {
  int n = 0;
  if (!o || int_of(v, &n) != 0) return -1;
  if (!valid(n)) {
    log_refusal(n);
    return -1;
  }
  o->*field = n;
  return 0;
}

int _setHisUpdateInterval(ZV_HisOption* o, const void* v) {
  return set_checked(
      o, v, &ZV_HisOption::update_interval,
      [](int n) { return n >= ZV_HIS_UPDATE_INTERVAL_MIN && n <= ZV_HIS_UPDATE_INTERVAL_MAX; },
      [](int) {
        SS_LOG_ERROR("HIS update interval must be in [%d ~ %d]\n", ZV_HIS_UPDATE_INTERVAL_MIN,
                     ZV_HIS_UPDATE_INTERVAL_MAX);
      });
}

int _setQueryMaxRecords(ZV_HisOption* o, const void* v) {
  return set_checked(
      o, v, &ZV_HisOption::max_records, [](int n) { return n >= 0; },
      [](int) { SS_LOG_ERROR("HIS Max records must >= 0 \n"); });
}

int _setCharset(ZV_HisOption* o, const void* v) {
  return set_checked(
      o, v, &ZV_HisOption::charset,
      [](int n) { return n >= SS_DB_CHARSET_DEFAULT && n <= SS_DB_CHARSET_UTF8; },
      [](int n) { SS_LOG_ERROR("Unknow charset[%d]\n", n); });
}

// The start time comes as "%Y-%m-%d %H:%M:%S" and is kept in the option's
// own time format.
int _setStartTime(ZV_HisOption* o, const void* v) {
  const char* text = static_cast<const char*>(v);
  if (!o || !text || std::strlen(text) < 19) return -1;
  char buf[SS_UTILS_TIME_SIZE];
  if (SS_Utils_shiftTime(text, SS_UTILS_TIME_FORMAT, 0, o->time_format, buf, sizeof buf) < 0)
    return -1;
  char* copy = dup(buf);
  if (!copy) return -1;
  std::free(o->start_time);
  o->start_time = copy;
  return 0;
}

const ZV_HisOption_setter kSetters[ZV_HIS_SET_SLOTS] = {
    set_outpatient,        set_inpatient,       set_inspection, set_dispensary,
    set_dashboard,         _setHisUpdateInterval, _setQueryMaxRecords, _setCharset,
    _setStartTime,         set_his_variant,     set_sign_state};

void free_params(ZV_HisOption* o) {
  if (!o->source_param) return;
  if (o->source_kind == ZV_HIS_SOURCE_DB) {
    std::free(static_cast<ZV_HisDBParam*>(o->source_param)->url);
  } else if (o->source_kind == ZV_HIS_SOURCE_WEBSERVICE) {
    std::free(static_cast<ZV_HisWSParam*>(o->source_param)->host);
  }
  std::free(o->source_param);
  o->source_param = nullptr;
}

// A value for an ODBC connection string: as it is, braced when it holds a
// separator or outer blanks, refused (false) when it holds a '}', which no
// form can carry to every driver.
bool odbc_value(const char* v, std::string* out) {
  std::string s = v ? v : "";
  if (s.find('}') != std::string::npos) return false;
  bool blank_edge = !s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) ||
                                   std::isspace(static_cast<unsigned char>(s.back())));
  if (s.find_first_of(";{") != std::string::npos || blank_edge)
    *out = "{" + s + "}";
  else
    *out = s;
  return true;
}

const char* kind_name(int type) {
  switch (type) {
    case ZV_HIS_DB_SQLSERVER:
      return "SQL Server";
    case ZV_HIS_DB_SYBASE:
      return "Sybase";
    case ZV_HIS_DB_ORACLE:
      return "Oracle";
    default:
      return "MySQL";
  }
}

std::string odbc_url(int type, const char* server, const char* user, const char* password,
                     const char* dbname) {
  std::string s, u, p, d;
  if (!odbc_value(server, &s) || !odbc_value(user, &u) || !odbc_value(password, &p) ||
      !odbc_value(dbname, &d)) {
    SS_LOG_ERROR("A value for the ODBC connection string holds '}'\n");
    return "";
  }
  std::string dsn = std::string("DSN=") + ZV_HIS_DSN_NAME;
  switch (type) {
    case ZV_HIS_DB_SQLSERVER:
      return "odbc://" + dsn + ";UID=" + u + ";PWD=" + p + ";database=" + d;
    case ZV_HIS_DB_SYBASE:
      return "odbc://" + dsn + ";NetworkAddress=" + s + ";UID=" + u + ";PWD=" + p +
             ";database=" + d + ";charset=cp850";
    case ZV_HIS_DB_ORACLE:
      return "odbc://" + dsn + ";UID=" + u + ";PWD=" + p + ";OSAuthent=0";
    default:
      return "";
  }
}

std::string demo_url() {
  std::string dir = rx::program_dir() + "talkmesh/database/";
  if (rx::make_dirs(dir) != 0) SS_LOG_ERROR("Can not create folder [%s]\n", dir.c_str());
  return "sqlite://" + dir + ZV_HIS_DEMO_FILE;
}

std::string build_url(const char* driver, const char* server, int type, const char* user,
                      const char* password, const char* dbname) {
  switch (type) {
    case ZV_HIS_DB_SQLSERVER:
    case ZV_HIS_DB_SYBASE:
    case ZV_HIS_DB_MYSQL:
    case ZV_HIS_DB_ORACLE: {
      std::string url;
      if (type == ZV_HIS_DB_MYSQL) {
        char* built = ss_db_url_build("mysql", user, password, server, dbname);
        if (built) url = built;
        std::free(built);
      } else {
        url = odbc_url(type, server, user, password, dbname);
      }
      if (url.empty()) return "";
      if (!given(driver) || SS_Win_createOdbcDSN(driver, server, user, password, dbname) != 0) {
        if (type != ZV_HIS_DB_MYSQL)
          SS_LOG_ERROR("Create %s ODBC data source [%s] failed!\n", kind_name(type),
                       ZV_HIS_DSN_NAME);
        return "";
      }
      return url;
    }
    case ZV_HIS_DB_DEMO:
      return demo_url();
    default:
      return "";
  }
}

}  // namespace

extern "C" {

ZV_HisOption* ZV_HisOption_new(void) {
  auto* o = static_cast<ZV_HisOption*>(std::calloc(1, sizeof(ZV_HisOption)));
  if (!o) return nullptr;
  o->charset = SS_DB_CHARSET_GBK;
  o->source_kind = ZV_HIS_SOURCE_DB;
  o->time_format_kind = 0;
  std::strcpy(o->time_format, SS_UTILS_TIME_FORMAT);
  o->time_text_length = 19;
  o->date_length = 10;
  o->update_interval = ZV_HIS_UPDATE_INTERVAL_MIN;
  o->max_records = 3000;
  o->connect_timeout = SS_DB_CONNECT_TIMEOUT_DEFAULT;
  o->query_timeout = SS_DB_QUERY_TIMEOUT_DEFAULT;
  for (int i = 0; i < ZV_HIS_SET_SLOTS; ++i) o->set[i] = kSetters[i];
  return o;
}

ZV_HisOption* ZV_HisOption_newDBOption(const char* driver, const char* server, int type,
                                       const char* user, const char* password,
                                       const char* dbname) {
  std::string url;
  bool complete = type == -1 || type == ZV_HIS_DB_DEMO ||
                  (given(server) && given(user) && given(password) &&
                   (given(dbname) || type == ZV_HIS_DB_ORACLE));
  if (complete) url = build_url(driver, server, type, user, password, dbname);
  if (!url.empty()) {
    ZV_HisOption* o = ZV_HisOption_new();
    auto* p = static_cast<ZV_HisDBParam*>(std::calloc(1, sizeof(ZV_HisDBParam)));
    char* copy = dup(url.c_str());
    if (o && p && copy) {
      p->type = type;
      p->url = copy;
      o->source_kind = ZV_HIS_SOURCE_DB;
      o->source_param = p;
      return o;
    }
    ZV_HisOption_free(o);
    std::free(p);
    std::free(copy);
  }
  SS_LOG_ERROR("Invalid database connect parameters\n");
  return nullptr;
}

ZV_HisOption* ZV_HisOption_newWSOption(const char* host, int port) {
  if (!given(host) || port <= 1024) {
    SS_LOG_ERROR("Invalid web service parameters\n");
    return nullptr;
  }
  ZV_HisOption* o = ZV_HisOption_new();
  auto* p = static_cast<ZV_HisWSParam*>(std::calloc(1, sizeof(ZV_HisWSParam)));
  char* copy = dup(host);
  if (!o || !p || !copy) {
    ZV_HisOption_free(o);
    std::free(p);
    std::free(copy);
    return nullptr;
  }
  p->host = copy;
  p->port = port;
  o->source_kind = ZV_HIS_SOURCE_WEBSERVICE;
  o->source_param = p;
  return o;
}

ZV_HisOption* ZV_HisOption_clone(const ZV_HisOption* src) {
  if (!src) return nullptr;
  auto* o = static_cast<ZV_HisOption*>(std::malloc(sizeof(ZV_HisOption)));
  if (!o) return nullptr;
  *o = *src;
  o->source_param = nullptr;
  o->start_time = nullptr;
  bool ok = true;
  if (src->start_time) ok = (o->start_time = dup(src->start_time)) != nullptr;
  if (ok && src->source_param && src->source_kind == ZV_HIS_SOURCE_DB) {
    const auto* from = static_cast<const ZV_HisDBParam*>(src->source_param);
    auto* p = static_cast<ZV_HisDBParam*>(std::calloc(1, sizeof(ZV_HisDBParam)));
    ok = p != nullptr;
    if (p) {
      p->type = from->type;
      p->url = dup(from->url);
      o->source_param = p;
      ok = !from->url || p->url;
    }
  } else if (ok && src->source_param && src->source_kind == ZV_HIS_SOURCE_WEBSERVICE) {
    const auto* from = static_cast<const ZV_HisWSParam*>(src->source_param);
    auto* p = static_cast<ZV_HisWSParam*>(std::calloc(1, sizeof(ZV_HisWSParam)));
    ok = p != nullptr;
    if (p) {
      p->host = dup(from->host);
      p->port = from->port;
      o->source_param = p;
      ok = !from->host || p->host;
    }
  }
  if (!ok) {
    ZV_HisOption_free(o);
    return nullptr;
  }
  return o;
}

void ZV_HisOption_free(ZV_HisOption* o) {
  if (!o) return;
  free_params(o);
  std::free(o->start_time);
  std::free(o);
}

ZV_HisOption* ZV_HisOption_current(void) { return g_current.load(); }

void ZV_HisOption_set_current(ZV_HisOption* option) { g_current.store(option); }

void ZV_HisOption_destroy(void) { ZV_HisOption_free(g_current.exchange(nullptr)); }

int ZV_HisOption_setInt(ZV_HisOption* option, int slot, int value) {
  if (!option || slot < 0 || slot >= ZV_HIS_SET_SLOTS || !option->set[slot]) return -1;
  return option->set[slot](option, &value);
}

int ZV_HisOption_dbType(const ZV_HisOption* o) {
  if (!o || o->source_kind != ZV_HIS_SOURCE_DB || !o->source_param) return -1;
  return static_cast<const ZV_HisDBParam*>(o->source_param)->type;
}

const char* ZV_HisOption_url(const ZV_HisOption* o) {
  if (!o || o->source_kind != ZV_HIS_SOURCE_DB || !o->source_param) return nullptr;
  return static_cast<const ZV_HisDBParam*>(o->source_param)->url;
}

}  // extern "C"
