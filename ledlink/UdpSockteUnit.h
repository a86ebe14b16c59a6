// The UDP socket calls every card command is made of: open a local socket,
// send one datagram, read one datagram without waiting, and a one-shot send
// and read. The five are exported so a host can speak its own frames.
#pragma once

#include "ledlink_api.h"

// Socket errors are kept per thread as the codes the host's platform
// reports; 10035 is "would block" (a read with nothing waiting).
constexpr int kWouldBlock = 10035;

// A UDP socket bound to 0.0.0.0:local_port with broadcast on; negative when
// it cannot be made (-2), bound (-3) or set to broadcast (-4).
LEDLINK_API int SocketOpen(int local_port);
LEDLINK_API int SocketClose(int sock);
// The first `length` bytes of the byte array (data, data_high = index of its
// last byte) as one datagram to ip:port. 0, -1 socket error, -3 not sent
// whole (a failed send, or more bytes asked for than the array holds).
LEDLINK_API int SendData(int sock, const char* ip, int port, const unsigned char* data,
                         int data_high, int length);
// One waiting datagram: at most `capacity` bytes copied into buf, its full
// length returned; -1 when none is waiting.
LEDLINK_API int ReadData(int sock, unsigned char* buf, int capacity);
// Opens a socket on local_port, sends the first `length` bytes of the array,
// waits 50 ms and reads one datagram back into the array. The reply length,
// -1 when nothing came, the socket's code, or -4 when the send failed.
LEDLINK_API int funDataSend(int local_port, const char* ip, int port, int length,
                            unsigned char* buf, int buf_high);

// The socket error of this thread's last socket call (0 after a success).
int LastSocketError();

// Waits up to 1000 ms (by the library clock) for a datagram of at least one
// byte; its length, or -1 when none came.
int WaitReply(int sock, unsigned char* buf, int capacity);

// Sends a whole datagram: 0, or -2 when the send failed.
int SendDatagram(int sock, const char* ip, int port, const unsigned char* data, int length);
