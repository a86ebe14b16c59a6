/*
 * Holds the host, port and started flag of a client. No call reaches the service: it ends with -1
 * in either state, and a started client also logs a warning.
 */
#include "ZV_WebServiceClient.h"

#include <cstdlib>
#include <cstring>

#include "ss_log.h"

extern "C" {

ZV_WebServiceClient* ZV_WebServiceClient_new(const char* host, int port) {
  if (!host || !*host || port <= 1024) return nullptr;
  auto* c = static_cast<ZV_WebServiceClient*>(std::calloc(1, sizeof(ZV_WebServiceClient)));
  if (!c) return nullptr;
  // The client keeps its own copy, so the caller's text may go away; ZV_WebServiceClient_free
  // releases it.
  c->host = strdup(host);
  if (!c->host) {
    std::free(c);
    return nullptr;
  }
  c->port = port;
  return c;
}

int ZV_WebServiceClient_start(ZV_WebServiceClient* client) {
  if (!client) return -1;
  client->started = 1;
  return 0;
}

int ZV_WebServiceClient_stop(ZV_WebServiceClient* client) {
  if (!client) return -1;
  client->started = 0;
  return 0;
}

void ZV_WebServiceClient_free(ZV_WebServiceClient* client) {
  if (!client) return;
  std::free(client->host);
  std::free(client);
}

int ZV_WebServiceClient_call(ZV_WebServiceClient* client, const char* operation) {
  // An unstarted client fails silently here.
  if (!client || !client->started) return -1;
  SS_LOG_WARN("Web service operation [%s] is not available on %s:%d\n",
              operation ? operation : "", client->host, client->port);
  return -1;
}

}  // extern "C"
