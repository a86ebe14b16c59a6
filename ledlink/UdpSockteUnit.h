// The UDP socket calls every card command is made of: open a local socket,
// send one datagram, read one datagram without waiting, and a one-shot send
// and read. The five are exported so a host can speak its own frames.
//
// Only sockets that SocketOpen made and SocketClose has not closed yet are
// acted on; any other number (a file or socket of the host) is left alone.
#pragma once

#include <netinet/in.h>

#include <cstdint>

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

// Who may answer a datagram sent to ip:port: that address from that port.
// A broadcast target has no one address; any sender from that port answers.
struct ReplyPeer {
  bool valid = false;  // false: the text is no address, nothing answers
  bool broadcast = false;
  std::uint32_t addr = 0;  // network order
  std::uint16_t port = 0;  // network order
};
ReplyPeer ReplyPeerOf(const char* ip, int port);

// Whether a datagram of `length` bytes from `from` is the reply of `card`:
// not empty, and sent from the card's address and port.
bool IsReplyFrom(const ReplyPeer& card, const sockaddr_in& from, long long length);

// Waits up to 1000 ms (by the library's steady clock) for the reply of
// `card`: its length, or -1 when none came. Datagrams from anyone else are
// read and dropped.
int WaitReply(int sock, const ReplyPeer& card, unsigned char* buf, int capacity);

// Sends a whole datagram: 0, or -2 when the send failed.
int SendDatagram(int sock, const char* ip, int port, const unsigned char* data, int length);
