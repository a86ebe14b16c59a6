#include "ss_opinion_db.h"

#include <cstdlib>
#include <mutex>

#include "SysCfg.h"
#include "ss_log.h"

namespace {

// Guards the handle's life: a query never runs on a handle being freed.
std::mutex g_mutex;
ss_db* g_db = nullptr;
std::string g_url;

std::string masked(const char* url) {
  char* m = ss_db_mask_secrets(url);
  std::string s = m ? m : "";
  std::free(m);
  return s;
}

void release_locked() {
  ss_db_free(g_db);  // stops the keep-alive thread first
  g_db = nullptr;
  g_url.clear();
}

}  // namespace

std::string zv_db_server_url(const char* ip) {
  if (!ip || !*ip) return "";
  std::string user = CSysCfg::GetServerDbUser();
  std::string password = CSysCfg::GetServerDbPassword();
  std::string address = std::string(ip) + ":3306";
  char* url = ss_db_url_build("mysql", user.c_str(), password.c_str(), address.c_str(), "kestor");
  std::string s = url ? url : "";
  std::free(url);
  return s;
}

int zv_db_init(const char* url) {
  const std::string shown = masked(url ? url : "");
  std::lock_guard<std::mutex> g(g_mutex);
  if (g_db && (!url || g_url != url)) release_locked();
  if (!g_db) {
    ss_db_conf* conf = url ? ss_db_conf_new(url) : nullptr;
    if (!conf) {
      SS_LOG_ERROR("new db(%s) error", shown.c_str());
      return 0;
    }
    ss_db_conf_free(conf);
    // The handle opens its first connection as it is made.
    g_db = ss_db_new_with_charset(url, SS_DB_CHARSET_GBK);
    if (g_db) g_url = url;
  } else {
    ss_mutex_lock(&g_db->mutex);
    if (!g_db->conn) g_db->conn = g_db->ops->open(g_db->conf);
    bool open = g_db->conn != nullptr;
    ss_mutex_unlock(&g_db->mutex);
    if (!open) release_locked();
  }
  if (!g_db) {
    SS_LOG_ERROR("db(%s) connect failed!", shown.c_str());
    return 0;
  }
  SS_LOG_INFO("db(%s) connect success!", shown.c_str());
  return 1;
}

int zv_db_query(const char* sql, const ss_db_param* params, int count, SS_DB_RESULT** out) {
  if (out) *out = nullptr;
  std::lock_guard<std::mutex> g(g_mutex);
  if (!sql || !g_db) return -1;
  ss_db* db = g_db;
  ss_mutex_lock(&db->mutex);
  if (!db->conn) {
    db->conn = db->ops->open(db->conf);
    if (!db->conn) {
      ss_mutex_unlock(&db->mutex);
      SS_LOG_ERROR("open db connect error!");
      return -1;
    }
  }
  SS_DB_RESULT* res = nullptr;
  int rc = count > 0 ? db->ops->query_params(db->conn, sql, params, count, &res)
                     : db->ops->query(db->conn, sql, &res);
  if (rc == -1) {
    SS_LOG_WARN("close given connection and ready to reconnect");
    db->ops->close(db->conn);
    db->conn = nullptr;
    ss_db_result_free(res);
    res = nullptr;
  }
  ss_mutex_unlock(&db->mutex);
  if (out)
    *out = res;
  else
    ss_db_result_free(res);
  return rc;
}

void zv_db_release() {
  std::lock_guard<std::mutex> g(g_mutex);
  release_locked();
}

bool zv_db_ready() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_db != nullptr;
}
