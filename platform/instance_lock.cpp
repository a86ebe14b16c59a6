#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace rx {

std::string runtime_dir() {
  const char* env = std::getenv("XDG_RUNTIME_DIR");
  std::string dir;
  if (env && *env) {
    dir = env;
  } else {
    dir = "/tmp/rxqueue-" + std::to_string(static_cast<unsigned long>(getuid()));
  }
  if (dir.back() != '/') dir += '/';
  return dir;
}

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::Result InstanceLock::Acquire(const std::string& name) {
  Release();
  const std::string dir = runtime_dir();
  make_dirs(dir, 0700);
  path_ = dir + name + ".lock";
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? Exists : Failed;
  }
  fd_ = fd;
  return Acquired;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace rx
