#include "support/pty_pair.h"

// termios2 reads back any baud rate, not just the B-constants.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace rx::test {

namespace {

bool make_raw(int fd) {
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | CSTOPB)) | CS8 | CREAD | CLOCAL;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return ioctl(fd, TCSETS2, &t) == 0;
}

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return;
  char name[128];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof name) != 0) {
    close(master_);
    master_ = -1;
    return;
  }
  slave_path_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0 || !make_raw(slave_) || !make_raw(master_)) {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
  }
  int fl = fcntl(master_, F_GETFL);
  if (fl >= 0) fcntl(master_, F_SETFL, fl | O_NONBLOCK);
}

PtyPair::~PtyPair() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool PtyPair::link_as(const std::string& path) const {
  unlink(path.c_str());
  return symlink(slave_path_.c_str(), path.c_str()) == 0;
}

bool PtyPair::write(const Bytes& bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      struct pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

Bytes PtyPair::read(std::chrono::milliseconds timeout) const {
  Bytes out;
  struct pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return out;
  unsigned char buf[4096];
  for (;;) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

Bytes PtyPair::read_exactly(size_t count, std::chrono::milliseconds timeout) const {
  Bytes out;
  const long long end = now_ms() + timeout.count();
  while (out.size() < count) {
    long long left = end - now_ms();
    if (left <= 0) break;
    struct pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    unsigned char buf[4096];
    size_t want = std::min(sizeof buf, count - out.size());
    ssize_t n = ::read(master_, buf, want);
    if (n > 0) out.insert(out.end(), buf, buf + n);
  }
  return out;
}

int PtyPair::queued_for_slave() const {
  int n = 0;
  if (ioctl(slave_, FIONREAD, &n) != 0) return -1;
  return n;
}

LineSettings PtyPair::settings() const {
  LineSettings s;
  struct termios2 t;
  if (ioctl(slave_, TCGETS2, &t) != 0) return s;
  s.baud = t.c_ospeed;
  switch (t.c_cflag & CSIZE) {
    case CS5: s.data_bits = 5; break;
    case CS6: s.data_bits = 6; break;
    case CS7: s.data_bits = 7; break;
    default: s.data_bits = 8; break;
  }
  if (t.c_cflag & PARENB) {
    const bool odd = t.c_cflag & PARODD;
    if (t.c_cflag & CMSPAR)
      s.parity = odd ? 'M' : 'S';
    else
      s.parity = odd ? 'O' : 'E';
  }
  s.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  s.raw = (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
          (t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP)) == 0 && (t.c_oflag & OPOST) == 0;
  s.flow_control = (t.c_cflag & CRTSCTS) || (t.c_iflag & (IXON | IXOFF));
  s.parity_check = t.c_iflag & INPCK;
  s.vmin = t.c_cc[VMIN];
  s.vtime = t.c_cc[VTIME];
  return s;
}

}  // namespace rx::test
