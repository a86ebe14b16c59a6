// Starting programs as independent processes.
#pragma once
#include <string>
#include <sys/types.h>

namespace rx {

// Full path of the running program (the target of /proc/self/exe), "" when
// it cannot be read.
std::string self_exe_path();

// Starts `path` with argv {argv0} only (argv0 empty: the path), the
// current environment and no descriptors beyond 0, 1 and 2. Does not wait.
// The new process id, or -1 when it could not be started.
pid_t spawn_detached(const std::string& path, const std::string& argv0 = {});

// Starts the running program again as a new process without arguments.
pid_t respawn_self();

}  // namespace rx
