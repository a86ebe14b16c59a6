// One running instance per user: an exclusive flock on a named lock file in
// the user's runtime folder. The kernel drops the lock when the holder
// exits, however it ends, so a crashed instance never blocks the next one.
#pragma once
#include <string>

namespace rx {

// $XDG_RUNTIME_DIR with a trailing '/', else "/tmp/rxqueue-<uid>/" (made
// with mode 0700 when missing).
std::string runtime_dir();

class InstanceLock {
 public:
  enum Result { Acquired, Exists, Failed };

  InstanceLock() = default;
  ~InstanceLock();  // Release
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes "<runtime dir><name>.lock". Exists: someone (another process or
  // another object here) holds it. Failed: the file cannot be made; nobody
  // is known to hold it. A held lock is released first.
  Result Acquire(const std::string& name);
  void Release();
  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace rx
