/*
 * Opens a pseudo-terminal pair and plays the device on its master side. The constructor unlocks
 * the slave, keeps one descriptor of it open and makes the line raw; the other methods work
 * through these two descriptors. Sending and receiving rely on the master being non-blocking:
 * receive() and send() try the transfer first and poll only when nothing moved.
 */
#include "support/serial_pty.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace rx::test {

namespace {

bool make_raw(int fd) {
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_iflag = 0;
  t.c_oflag = 0;
  t.c_lflag = 0;
  t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | CSTOPB)) | CS8 | CREAD | CLOCAL;
  // With both at 0 a read on the slave does not wait for a first byte or run a timer.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return ioctl(fd, TCSETS2, &t) == 0;
}

// Rounds down and stops at 0: 2.7 ms left gives 2, a time already passed gives 0. A negative
// result would make poll() wait without limit.
int left_ms(std::chrono::steady_clock::time_point end) {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(end -
                                                                 std::chrono::steady_clock::now());
  return d.count() > 0 ? static_cast<int>(d.count()) : 0;
}

}  // namespace

SerialPty::SerialPty() {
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
  if (slave_ >= 0 && !make_raw(slave_)) {
    close(slave_);
    slave_ = -1;
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

SerialPty::~SerialPty() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool SerialPty::link_as(const std::string& path) const {
  // symlink() fails on a name that exists, so the old one goes first; a name that was not there is
  // no error.
  unlink(path.c_str());
  return symlink(slave_path_.c_str(), path.c_str()) == 0;
}

bool SerialPty::send(const Bytes& bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    struct pollfd p{master_, POLLOUT, 0};
    // The second is the limit of one wait for room, not of the whole call. On false, the first
    // `done` bytes have already gone out.
    if (poll(&p, 1, 1000) == 0) return false;
  }
  return true;
}

SerialPty::Bytes SerialPty::receive(size_t count, std::chrono::milliseconds timeout) const {
  Bytes out;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (out.size() < count) {
    unsigned char buf[4096];
    // Asks for no more than is still wanted, so bytes beyond `count` stay queued for the next
    // call.
    ssize_t n = read(master_, buf, std::min(sizeof buf, count - out.size()));
    if (n > 0) {
      out.insert(out.end(), buf, buf + n);
      continue;
    }
    int left = left_ms(end);
    if (left == 0) break;
    struct pollfd p{master_, POLLIN, 0};
    poll(&p, 1, left);
  }
  return out;
}

SerialPty::Bytes SerialPty::receive_any(std::chrono::milliseconds timeout) const {
  Bytes out;
  struct pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return out;
  unsigned char buf[4096];
  // Drains until the non-blocking read has nothing more to give; on a blocking master this would
  // hang.
  for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  return out;
}

SerialPty::Settings SerialPty::settings() const {
  Settings s;
  struct termios2 t;
  // On failure the defaults go back, which no working 8N1 line matches: 0 baud, parity and flow
  // control on.
  if (ioctl(slave_, TCGETS2, &t) != 0) return s;
  s.baud = t.c_ospeed;
  switch (t.c_cflag & CSIZE) {
    case CS5: s.data_bits = 5; break;
    case CS6: s.data_bits = 6; break;
    case CS7: s.data_bits = 7; break;
    default: s.data_bits = 8; break;
  }
  s.parity = t.c_cflag & PARENB;
  s.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  s.raw = (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
          (t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF)) == 0 &&
          (t.c_oflag & OPOST) == 0;
  s.flow_control = (t.c_cflag & CRTSCTS) || (t.c_iflag & (IXON | IXOFF));
  return s;
}

}  // namespace rx::test
