/* The client of the HIS web service: made with the service's host and
 * port. Every call fails until the client is started; stop ends its use.
 * The SOAP transport is not built yet, so even a started client answers
 * no call: nothing in the program starts one. */
#ifndef ZV_WEBSERVICECLIENT_H
#define ZV_WEBSERVICECLIENT_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZV_WebServiceClient ZV_WebServiceClient;
struct ZV_WebServiceClient {
  char* host;
  int port;
  int started;
};

/* A stopped client, or NULL for an empty host or a port not above 1024. */
ZV_WebServiceClient* ZV_WebServiceClient_new(const char* host, int port);
/* 0 (the client counts as started). -1 for NULL. */
int ZV_WebServiceClient_start(ZV_WebServiceClient* client);
/* 0; a stopped client fails its calls again. -1 for NULL. */
int ZV_WebServiceClient_stop(ZV_WebServiceClient* client);
void ZV_WebServiceClient_free(ZV_WebServiceClient* client);

/* One web-service operation by name (getDepartmentInfo, ...): -1 before
 * start, and -1 with a WARN line after it while no transport exists. */
int ZV_WebServiceClient_call(ZV_WebServiceClient* client, const char* operation);

#ifdef __cplusplus
}
#endif
#endif
