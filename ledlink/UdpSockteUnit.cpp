#include "UdpSockteUnit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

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

long long elapsed_ms(double start, double now) {
  return std::llround(std::fabs(now - start) * 24 * 60 * 60 * 1000);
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
  return s;
}

LEDLINK_API int SocketClose(int sock) {
  note(close(sock) == 0);
  return 0;
}

LEDLINK_API int SendData(int sock, const char* ip, int port, const unsigned char* data,
                         int data_high, int length) {
  long long sent = -1;
  sockaddr_in addr;
  if (length < 0 || (!data && length > 0) || static_cast<long long>(length) > data_high + 1LL) {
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
  const int flags = fcntl(sock, F_GETFL, 0);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(sock, F_SETFL, flags | O_NONBLOCK);
  unsigned char datagram[4097];
  sockaddr_in from{};
  socklen_t from_len = sizeof from;
  const ssize_t n =
      recvfrom(sock, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
  note(n >= 0);
  if (n < 0) return -1;
  if (buf && capacity > 0) std::memcpy(buf, datagram, static_cast<std::size_t>(n < capacity ? n : capacity));
  return static_cast<int>(n);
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
    result = ReadData(sock, buf, ArrayLength(buf_high));
  }
  SocketClose(sock);
  return result;
}

int WaitReply(int sock, unsigned char* buf, int capacity) {
  const LedClock& clock = led_clock();
  const double start = clock.now();
  while (elapsed_ms(start, clock.now()) < 1000) {
    const int n = ReadData(sock, buf, capacity);
    if (n > 0) return n;
    clock.sleep_ms(1);
  }
  return -1;
}

int SendDatagram(int sock, const char* ip, int port, const unsigned char* data, int length) {
  return SendData(sock, ip, port, data, length - 1, length) == 0 ? 0 : -2;
}
