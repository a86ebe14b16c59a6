#include "platform/process.h"

#include <climits>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace rx {

std::string self_exe_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

pid_t spawn_detached(const std::string& path, const std::string& argv0) {
  std::string name = argv0.empty() ? path : argv0;
  char* argv[] = {name.data(), nullptr};
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  // Only the standard streams go to the new process.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

pid_t respawn_self() {
  // /proc/self/exe stays valid when the file was replaced or moved.
  return spawn_detached("/proc/self/exe", self_exe_path());
}

}  // namespace rx
