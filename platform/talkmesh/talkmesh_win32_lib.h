/* The intercom run-time library: device text messages over UDP, library
 * threads, named settings and device number lookups. Plain C calls; every
 * 8-bit text is GBK, every integer 32 bits.
 *
 * Messages: one message per UDP datagram, the text as it stands. A message is
 * lines "Key:Value" or "Key: Value" ended by CR LF (a bare LF is accepted); the
 * first line is "Action" with the message name, which chooses the handler.
 * The library keeps one UDP socket bound to the active local address on its
 * port (5020 unless the named setting TM_SETTING_PORT says otherwise).
 *
 * Settings live in the host's named-setting store, reached through the three
 * callbacks handed to the start call; the library caches none of them, so what
 * the host saved is what the next start reads. */
#ifndef TALKMESH_WIN32_LIB_H
#define TALKMESH_WIN32_LIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- host callbacks ---------------------------------------------------- */

/* Library event: event number, parameter 1, two values, parameter 5. */
typedef int (*zv_ua2ui_event_fn)(int event, int param1, int param2, int param3, int param5);
/* Named-setting store of the host: set(name, value), get(name, buffer, size,
 * default) and save(). 0 is success for all three; get fills the buffer with
 * the stored value, truncated to the buffer. */
typedef int (*zv_setting_set_fn)(const char* name, const char* value);
typedef int (*zv_setting_get_fn)(const char* name, char* buf, int size, const char* def);
typedef int (*zv_setting_save_fn)(void);

/* Named settings the library keeps in the host's store. */
#define TM_SETTING_MASTER_NUMBER "MASTER_NUMBER"    /* host number n (1..600) */
#define TM_SETTING_ADDRESSBOX_IP "ADDRESSBOX_IP"    /* address server IP text */
#define TM_SETTING_ACTIVE_IP "ACTIVE_NET_IP"        /* local address of the socket */
#define TM_SETTING_PORT "NETIO_PORT"                /* UDP port, default 5020 */
#define TM_SETTING_LIST_LOOPBACK "NETDEV_LOOPBACK"  /* 1: list loopback addresses */
/* Group and device of a display number: "GPDEV_<kind>_<display>" = "group,device". */
#define TM_SETTING_GPDEV_PREFIX "GPDEV_"

#define TM_DEFAULT_PORT 5020
/* Largest datagram sent or received. */
#define TM_MAX_DATAGRAM 65507

/* Error bits of dll_zv_err_code_get. */
#define TM_ERR_BIND 0x1 /* the network port could not be bound */

/* Library log lines go to this callback (levels 0 trace .. 5 fatal, as the
 * host's log). Without one they are dropped. Set it before the start. */
typedef void (*zv_talkmesh_log_fn)(int level, const char* file, int line, const char* func,
                                   const char* text);
void zv_talkmesh_set_log(zv_talkmesh_log_fn fn);

/* ---- start and stop ---------------------------------------------------- */

/* First call of all. Takes the host's device record (kept, never read) and
 * callbacks, reads the port and the active address from the store, binds the
 * socket and starts the receive thread and the handler threads.
 * 0 = started (a bind failure still starts: it sets TM_ERR_BIND); -1 when a
 * settings callback is missing, -2 when already started, -3 when a thread or
 * the wake-up descriptor cannot be made. */
int zv_talkmesh_start_kestor_ext2(void* reserved, void* device_record, zv_ua2ui_event_fn event_cb,
                                  zv_setting_set_fn set_cb, zv_setting_get_fn get_cb,
                                  zv_setting_save_fn save_cb, void* reserved2);

/* Stops reception, drops the datagrams not yet handled, waits for every
 * running handler and joins the receive and handler threads; closes the
 * socket and forgets the handlers and the host callbacks. After it returns no
 * handler runs and no callback is called. The host calls it at shutdown before
 * it frees what the handlers touch. 0, or -1 when called from a handler (it
 * would wait for itself). Stopping a stopped library does nothing. A new start
 * may follow. */
int zv_talkmesh_stop(void);

/* Error bits (TM_ERR_BIND). */
int dll_zv_err_code_get(void);

/* ---- threads ----------------------------------------------------------- */

typedef struct zv_thread* zv_thread_handle;
typedef int (*zv_thread_proc)(void* arg);

/* Starts proc(arg) on a new thread. The handle, or 0 on failure. */
zv_thread_handle dll_zv_create_thread(void* reserved, zv_thread_proc proc, void* arg,
                                      void* reserved2);
/* Waits until the thread has ended and frees the handle. 0; -1 for a null
 * handle or when called from that thread itself (nothing is done then). */
int dll_zv_close_thread(zv_thread_handle handle);
/* Marks the calling thread as one that sends messages. Every thread may send;
 * kept for callers that announce their threads. 0. */
int zv_thread_regiter(void);

/* ---- messages ---------------------------------------------------------- */

/* A received message, valid during the handler call. */
typedef struct zv_netio_msg zv_netio_msg;
/* The sender of a received message. */
typedef struct zv_netio_peer {
  char ip[32]; /* dotted text */
  int port;
} zv_netio_peer;

/* Runs on a library thread for each received message with its action.
 * Messages from one sender (one IP) are handled one at a time, in the order
 * they arrived; those of different senders may be handled at once. */
typedef int (*zv_action_handler)(const zv_netio_msg* msg, const zv_netio_peer* peer);

/* Registers (or replaces) the handler of an action. 0; -1 for a null or empty
 * action or a null handler. */
int dll_zv_netio_register_action_handler(const char* action, zv_action_handler handler);

/* Key lookups; either line form is read. 0 = found and stored; -1 = missing
 * (or bad arguments, or for the integer: not a decimal 32-bit integer).
 * The text lookup copies at most size-1 bytes and always terminates the
 * buffer; a value that does not fit is cut at a character boundary and the
 * result is 1 (not stored whole). */
int dll_zv_netio_action_pair_get_int_value(const zv_netio_msg* msg, const char* key, int* value);
int dll_zv_netio_action_pair_get_str_value(const zv_netio_msg* msg, const char* key, char* buf,
                                           int size);
/* The action name and the whole text of a received message. */
const char* dll_zv_netio_msg_action(const zv_netio_msg* msg);
const char* dll_zv_netio_msg_text(const zv_netio_msg* msg);

/* Sends len bytes of text (the terminator not counted) from the library's
 * socket to ip:port as one datagram. 0 = sent; -1 for bad arguments, a length
 * above TM_MAX_DATAGRAM, no bound socket or a failed send. */
int dll_zv_netio_msg_sendto3(const char* text, int len, const char* ip, int port);
/* Answers the sender of a received message. len is the buffer's length; the
 * text up to its terminator (at most len bytes) is sent. Results as sendto3. */
int dll_zv_netio_msg_sendto2(const char* text, int len, const zv_netio_peer* peer);

/* ---- settings ---------------------------------------------------------- */

/* Index 0: the 4-byte integer master number x 1000 (size >= 4, *len = 4);
 * index 1: the address server IP text (*len = its length). 0 = read; -1 when
 * not started, the setting is unset or empty, or the buffer is too small. */
int zv_setting_get(int index, void* buf, int size, int* len);
/* Index 0: a 4-byte integer, a positive multiple of 1000; index 1:
 * an IPv4 text of len bytes (len 0 clears it). 0, or -1 on failure. The value
 * reaches the host's file at the next zv_cfg_save. */
int zv_setting_set(int index, const void* data, int len);

/* Named integers ("VOICE_FIELD", "TIME1", ...) in the host's store. get
 * returns the stored decimal value or def when it is unset or not a number. */
int zv_cfg_getIntValue(const char* name, int def);
/* 0, or -1 when not started or the store refuses. */
int zv_cfg_setIntValue(const char* name, int value);
/* Saves the host's store (its save callback). 0, or -1. */
int zv_cfg_save(void);

/* ---- local addresses --------------------------------------------------- */

/* The local IPv4 addresses of the interfaces that are up (loopback only when
 * TM_SETTING_LIST_LOOPBACK is 1): the first max of them into ips, the number
 * found into *count (it may exceed max). 0 = filled (also with none found); -1
 * for bad arguments or when the addresses cannot be read. */
int zv_devCtr_getNetDevIpList(char (*ips)[32], int max, int* count);
/* The active local address into buf (at most size-1 bytes). 0, or -1 when not
 * started or the buffer is too small. */
int zv_devCtr_getActiveNetDevIp(char* buf, int size);
/* Rebinds the socket to ip and stores it as the active address. 0 when the
 * library now uses that address; -1 when not started, the text is no IPv4
 * address or the bind fails (the old socket then stays). */
int zv_devCtr_setActiveNetDevIp(const char* ip);

/* ---- group and device numbers ------------------------------------------ */

/* display = master number x 1000 + device; the group and device of that
 * display number are remembered (and kept in the store). 0, or -1 when the
 * master number is unset or device is outside 0..999 or group below 0. */
int zv_gpDev_getDisplayNum_fromGroupNumDevNum(int kind, int group, int device, int* display);
/* Group and device remembered for a display number in this run. -1 = not found. */
int zv_gpDev_getGroupNumDevNum_fromDisplayNum(int kind, int display, int* group, int* device);
/* The same, looking also into the host's store (numbers remembered in earlier
 * runs). -1 = not found. */
int zv_info_getGpDevInfo_fromDisplayNum_withQuery(int kind, int display, int* group,
                                                  int* device);

#ifdef __cplusplus
}
#endif
#endif
