#include "GenComm.h"

// termios2 (asm/termbits.h) instead of <termios.h>: it carries any baud rate,
// also the card rates 14400, 28800 and 76800 that have no B-constant.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "LedClock.h"

namespace {

constexpr int kReadChunk = 256;

// Handles opened here and not closed yet.
std::mutex g_open_mu;
std::set<int> g_open;

bool is_open_handle(int handle) {
  if (handle <= 0) return false;
  std::lock_guard<std::mutex> lock(g_open_mu);
  return g_open.count(handle) != 0;
}

// "COMn" with n >= 1 (no sign, no leading zero): n, else 0.
long com_number(const std::string& name) {
  if (name.size() < 4) return 0;
  if ((name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm') return 0;
  if (name[3] < '1' || name[3] > '9' || name.size() > 12) return 0;
  long n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

// Line settings: binary, no flow control, no parity check; a read returns at
// once with what is queued.
bool apply_settings(int fd, int baud, int parity, int data_bits, int stop_bits) {
  if (baud <= 0) return false;
  const unsigned cflag = comm_cflag(parity, data_bits, stop_bits);
  if (cflag == 0) return false;
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag = cflag | BOTHER;
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  std::memset(t.c_cc, 0, sizeof t.c_cc);
  t.c_cc[VEOF] = 0x1A;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
  // A pseudo-terminal keeps 8 bits without parity whatever it is told.
  return ioctl(fd, TCSETS2, &t) == 0;
}

// Modem lines: DTR on, RTS off. A pseudo-terminal has neither.
void set_modem_lines(int fd) {
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  (void)ioctl(fd, TIOCMBIS, &dtr);
  (void)ioctl(fd, TIOCMBIC, &rts);
}

int open_port(const std::string& name, int baud, int parity, int data_bits, int stop_bits) {
  const std::string path = serial_port_path(name);
  if (path.empty()) return 0;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  if (fd == 0) {  // 0 is "not open" to the host
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    if (moved < 0) return 0;
    fd = moved;
  }
  // Not shared: one open handle per port among the processes that lock it,
  // and the tty refuses further opens by unprivileged programs.
  if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return 0;
  }
  (void)ioctl(fd, TIOCEXCL);
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 ||
      !apply_settings(fd, baud, parity, data_bits, stop_bits)) {
    (void)ioctl(fd, TIOCNXCL);
    close(fd);
    return 0;
  }
  set_modem_lines(fd);
  std::lock_guard<std::mutex> lock(g_open_mu);
  g_open.insert(fd);
  return fd;
}

// One poll loop: the first poll that finds queued input reads it and
// returns; otherwise pause and poll again, `polls` times in all.
int read_polled(int handle, unsigned char* buffer, int size, int polls, int pause_ms) {
  if (!is_open_handle(handle) || buffer == nullptr || size <= 0) return 0;
  unsigned char chunk[kReadChunk];
  const int want = std::min(size, kReadChunk);
  for (int i = 0; i < polls; ++i) {
    int queued = 0;
    if (ioctl(handle, FIONREAD, &queued) == 0 && queued > 0) {
      ssize_t n = read(handle, chunk, static_cast<size_t>(want));
      if (n > 0) {
        std::memcpy(buffer, chunk, static_cast<size_t>(n));
        return static_cast<int>(n);
      }
    }
    led_clock().sleep_ms(pause_ms);
  }
  return 0;
}

}  // namespace

unsigned comm_cflag(int parity, int data_bits, int stop_bits) {
  if (data_bits < 4 || data_bits > 8) data_bits = 8;
  tcflag_t cflag = CREAD | CLOCAL;
  switch (data_bits) {
    case 5: cflag |= CS5; break;
    case 6: cflag |= CS6; break;
    case 7: cflag |= CS7; break;
    case 8: cflag |= CS8; break;
    default: return 0;  // 4 data bits: no line driver takes them
  }
  if (stop_bits == 2) cflag |= CSTOPB;
  switch (static_cast<unsigned char>(parity) | 0x20) {
    case 'e': cflag |= PARENB; break;
    case 'o': cflag |= PARENB | PARODD; break;
    case 'm': cflag |= PARENB | PARODD | CMSPAR; break;
    case 's': cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  return cflag;
}

std::string serial_port_path(const std::string& name) {
  if (long n = com_number(name); n > 0) {
    const char* dir = std::getenv("SERIAL_PORT_DIR");
    if (dir && *dir) {
      std::string d = dir;
      if (d.back() != '/') d += '/';
      return d + "COM" + std::to_string(n);
    }
    return "/dev/ttyS" + std::to_string(n - 1);
  }
  if (!name.empty() && name[0] == '/') return name;
  return "";
}

LEDLINK_API int CommPortOpen(const char* name, int baud, int parity, int data_bits, int stop_bits) {
  if (name == nullptr) return 0;
  try {
    return open_port(name, baud, parity, data_bits, stop_bits);
  } catch (...) {
    return 0;
  }
}

LEDLINK_API int portOpen(const char* name, int baud, int parity, int data_bits, int stop_bits) {
  if (name == nullptr) return 0;
  std::int32_t len = 0;
  std::memcpy(&len, name - 4, sizeof len);
  // A port name is short; a length outside that is not a counted text.
  if (len <= 0 || len > 4096) return 0;
  try {
    // The NUL after the text bounds the read should the length be larger.
    return open_port(std::string(name, strnlen(name, static_cast<size_t>(len))), baud, parity,
                     data_bits, stop_bits);
  } catch (...) {
    return 0;
  }
}

LEDLINK_API void portClose(int handle) {
  {
    std::lock_guard<std::mutex> lock(g_open_mu);
    if (handle <= 0 || g_open.erase(handle) == 0) return;
  }
  (void)ioctl(handle, TIOCNXCL);
  close(handle);
}

LEDLINK_API int Send(int handle, const unsigned char* bytes, int high, int count) {
  if (!is_open_handle(handle) || count < 0 || count > static_cast<long long>(high) + 1) return 0;
  if (count > 0 && bytes == nullptr) return 0;
  size_t done = 0;
  const size_t total = static_cast<size_t>(count);
  while (done < total) {
    ssize_t n = write(handle, bytes + done, total - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += static_cast<size_t>(n);
  }
  return 1;
}

LEDLINK_API int Gets(int handle, unsigned char* buffer, int high) {
  // A buffer of more than 256 bytes is read 256 at a time anyway.
  const int size = high < 0 ? 0 : (high >= kReadChunk ? kReadChunk : high + 1);
  return read_polled(handle, buffer, size, 51, 20);
}

int GetsLong(int handle, unsigned char* buffer, int size) {
  return read_polled(handle, buffer, size, 11, 100);
}

void ComFlush(int handle) {
  unsigned char discard[kReadChunk];
  (void)read_polled(handle, discard, kReadChunk, 3, 10);
}
