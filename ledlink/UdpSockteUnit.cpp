#include "UdpSockteUnit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "LedClock.h"
#include "PicToData.h"

namespace {

thread_local int last_error = 0;

int error_code(int err) { return err == EAGAIN || err == EWOULDBLOCK ? kWouldBlock : 10000 + err; }

void note(bool ok) { last_error = ok ? 0 : error_code(errno); }

bool parse_address(const char* ip, int port, sockaddr_in& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  // A text that is no address fails the send instead of going out as the
  // broadcast address.
  return ip && inet_aton(ip, &addr.sin_addr) != 0;
}

// Sockets made by SocketOpen and not closed yet.
std::mutex g_open_mu;
std::set<int> g_open;

bool is_own_socket(int sock) {
  std::lock_guard<std::mutex> lock(g_open_mu);
  return g_open.count(sock) != 0;
}

bool refuse_foreign(int sock) {
  if (is_own_socket(sock)) return false;
  last_error = 10000 + EBADF;
  return true;
}

// Broadcast: the limited broadcast address, or the broadcast address of one
// of this computer's interfaces.
bool is_broadcast(in_addr a) {
  if (a.s_addr == htonl(INADDR_BROADCAST)) return true;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr ||
        i->ifa_broadaddr->sa_family != AF_INET)
      continue;
    found = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr == a.s_addr;
  }
  freeifaddrs(list);
  return found;
}

constexpr int kMaxDatagram = 4097;

// One waiting datagram (at most kMaxDatagram bytes kept) with its sender;
// its length, or -1 when none is waiting.
int read_from(int sock, unsigned char (&datagram)[kMaxDatagram], sockaddr_in& from) {
  const int flags = fcntl(sock, F_GETFL, 0);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(sock, F_SETFL, flags | O_NONBLOCK);
  from = sockaddr_in{};
  socklen_t from_len = sizeof from;
  const ssize_t n =
      recvfrom(sock, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
  note(n >= 0);
  return n < 0 ? -1 : static_cast<int>(n);
}

void copy_out(unsigned char* buf, int capacity, const unsigned char* datagram, int n) {
  if (buf && capacity > 0 && n > 0)
    std::memcpy(buf, datagram, static_cast<std::size_t>(n < capacity ? n : capacity));
}

// The first waiting datagram from the card, the others read and dropped;
// its length (0 for an empty one), or -1 when the card's reply is not there.
int take_reply(int sock, const ReplyPeer& card, unsigned char* buf, int capacity, bool empty_ok) {
  unsigned char datagram[kMaxDatagram];
  for (;;) {
    sockaddr_in from;
    const int n = read_from(sock, datagram, from);
    if (n < 0) return -1;
    if (IsReplyFrom(card, from, n) || (empty_ok && n == 0 && IsReplyFrom(card, from, 1))) {
      copy_out(buf, capacity, datagram, n);
      return n;
    }
  }
}

}  // namespace

int LastSocketError() { return last_error; }

LEDLINK_API int SocketOpen(int local_port) {
  // The platform's sockets need no start-up step.
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  note(s >= 0);
  if (s < 0) return -2;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<std::uint16_t>(local_port));
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  note(bound);
  if (!bound) {
    close(s);
    return -3;
  }
  const int on = 1;
  const bool broadcast = setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
  note(broadcast);
  if (!broadcast) {
    close(s);
    return -4;
  }
  std::lock_guard<std::mutex> lock(g_open_mu);
  g_open.insert(s);
  return s;
}

LEDLINK_API int SocketClose(int sock) {
  {
    std::lock_guard<std::mutex> lock(g_open_mu);
    if (g_open.erase(sock) == 0) {
      last_error = 10000 + EBADF;
      return 0;
    }
  }
  note(close(sock) == 0);
  return 0;
}

LEDLINK_API int SendData(int sock, const char* ip, int port, const unsigned char* data,
                         int data_high, int length) {
  long long sent = -1;
  sockaddr_in addr;
  if (refuse_foreign(sock)) {
    // not one of the library's sockets
  } else if (length < 0 || (!data && length > 0) || static_cast<long long>(length) > data_high + 1LL) {
    last_error = 10000 + EINVAL;  // the array does not hold what was asked for
  } else if (!parse_address(ip, port, addr)) {
    last_error = 10000 + EDESTADDRREQ;
  } else {
    sent = sendto(sock, data, static_cast<std::size_t>(length), 0,
                  reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    note(sent >= 0);
  }
  int result = 0;
  if (last_error != 0 && last_error != kWouldBlock) result = -1;
  if (sent < 0) result = -2;
  if (sent != length) result = -3;
  return result;
}

LEDLINK_API int ReadData(int sock, unsigned char* buf, int capacity) {
  if (refuse_foreign(sock)) return -1;
  unsigned char datagram[kMaxDatagram];
  sockaddr_in from;
  const int n = read_from(sock, datagram, from);
  copy_out(buf, capacity, datagram, n);
  return n;
}

LEDLINK_API int funDataSend(int local_port, const char* ip, int port, int length,
                            unsigned char* buf, int buf_high) {
  const int sock = SocketOpen(local_port);
  if (sock < 0) return sock;
  int result;
  if (SendData(sock, ip, port, buf, buf_high, length) != 0) {
    result = -4;
  } else {
    led_clock().sleep_ms(50);
    // Only the target answers; what others sent meanwhile is dropped.
    result = take_reply(sock, ReplyPeerOf(ip, port), buf, ArrayLength(buf_high), true);
  }
  SocketClose(sock);
  return result;
}

ReplyPeer ReplyPeerOf(const char* ip, int port) {
  ReplyPeer p;
  sockaddr_in a;
  if (!parse_address(ip, port, a)) return p;
  p.valid = true;
  p.addr = a.sin_addr.s_addr;
  p.port = a.sin_port;
  p.broadcast = is_broadcast(a.sin_addr);
  return p;
}

bool IsReplyFrom(const ReplyPeer& card, const sockaddr_in& from, long long length) {
  if (!card.valid || length <= 0 || from.sin_family != AF_INET) return false;
  if (from.sin_port != card.port) return false;
  return card.broadcast || from.sin_addr.s_addr == card.addr;
}

int WaitReply(int sock, const ReplyPeer& card, unsigned char* buf, int capacity) {
  if (!is_own_socket(sock)) return -1;
  const LedClock& clock = led_clock();
  const long long start = clock.steady_ms();
  while (clock.steady_ms() - start < 1000) {
    // An empty datagram counts as nothing received.
    const int n = take_reply(sock, card, buf, capacity, false);
    if (n > 0) return n;
    clock.sleep_ms(1);
  }
  return -1;
}

int SendDatagram(int sock, const char* ip, int port, const unsigned char* data, int length) {
  return SendData(sock, ip, port, data, length - 1, length) == 0 ? 0 : -2;
}
