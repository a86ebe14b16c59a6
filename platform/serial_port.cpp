#include "platform/serial_port.h"

// termios2 sets any baud rate, not only the B-constants; it cannot share a
// unit with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace rx {

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// n of "COMn", 0 when the name is not one.
int com_number(std::string_view name) {
  if (name.size() < 4 || name.size() > 12 || !ascii_iequal(name.substr(0, 3), "COM")) return 0;
  long n = 0;
  for (char c : name.substr(3)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
    if (n > INT_MAX) return 0;
  }
  return static_cast<int>(n);
}

int remaining_ms(std::chrono::steady_clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      end - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::string serial_port_path(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  int n = com_number(name);
  if (n < 1) return "";
  const char* dir = std::getenv("SERIAL_PORT_DIR");
  if (dir && *dir) {
    std::string path(dir);
    if (path.back() != '/') path += '/';
    return path + "COM" + std::to_string(n);
  }
  return "/dev/ttyS" + std::to_string(n - 1);
}

SerialLine::~SerialLine() { close(); }

bool SerialLine::fail(const char* what) {
  error_ = path_ + ": " + what;
  if (errno) error_ += std::string(": ") + std::strerror(errno);
  close();
  return false;
}

bool SerialLine::open(std::string_view name, int baud) {
  close();
  error_.clear();
  path_ = serial_port_path(name);
  errno = 0;
  if (path_.empty()) {
    error_ = "\"" + std::string(name) + "\" is not a serial port name";
    return false;
  }
  if (baud <= 0) return fail("baud rate must be above 0");
  fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return fail("cannot open");

  struct termios2 t;
  if (ioctl(fd_, TCGETS2, &t) != 0) return fail("not a serial line");
  // Held by one user: flock keeps out every opener of ours (root too), the
  // tty's own exclusive mode everybody else.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) return fail("in use");
  ioctl(fd_, TIOCEXCL);

  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                 INPCK | IUCLC | IMAXBEL);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = t.c_ospeed = static_cast<speed_t>(baud);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (ioctl(fd_, TCSETS2, &t) != 0) return fail("cannot set the line");

  int rts = TIOCM_RTS;
  ioctl(fd_, TIOCMBIS, &rts);  // a pty has no modem lines
  ioctl(fd_, TCFLSH, TCIOFLUSH);
  return true;
}

void SerialLine::close() {
  if (fd_ < 0) return;
  int saved = errno;
  ioctl(fd_, TIOCNXCL);  // the mode outlives us on a tty others hold open
  ::close(fd_);
  fd_ = -1;
  errno = saved;
}

int SerialLine::available() const {
  if (fd_ < 0) return -1;
  int n = 0;
  if (ioctl(fd_, FIONREAD, &n) != 0) return -1;
  return n;
}

long SerialLine::read(void* buf, size_t n, int timeout_ms) {
  if (fd_ < 0) return -1;
  if (n == 0) return 0;
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got > 0) return got;
    if (got == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return -1;
    if (timeout_ms <= 0) return 0;
    struct pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r == 0 ? 0 : -1;
    if (p.revents & (POLLERR | POLLNVAL)) return -1;
    timeout_ms = 0;  // one more try without waiting
  }
}

bool SerialLine::write(const void* data, size_t n, int timeout_ms) {
  if (fd_ < 0) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    ssize_t put = ::write(fd_, p, n);
    if (put > 0) {
      p += put;
      n -= static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) return false;
    int left = remaining_ms(end);
    if (left == 0) return false;
    struct pollfd pf{fd_, POLLOUT, 0};
    int r = poll(&pf, 1, left);
    if (r < 0 && errno != EINTR) return false;
    if (r > 0 && (pf.revents & (POLLERR | POLLNVAL))) return false;
  }
  return true;
}

void SerialLine::purge(bool receive, bool send) {
  if (fd_ < 0 || (!receive && !send)) return;
  ioctl(fd_, TCFLSH, receive && send ? TCIOFLUSH : receive ? TCIFLUSH : TCOFLUSH);
}

}  // namespace rx
