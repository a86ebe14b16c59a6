// Restarting the computer, and running a program with a fixed argument list.
// Tests install a recorder with set_rebooter(), so nothing they do reboots.
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace rx {

// Runs argv[0] (looked up on PATH when it holds no '/') with exactly these
// arguments, no shell, and waits for it. Its exit status, or -1 when it could
// not be started or did not exit normally.
int run_command(const std::vector<std::string>& argv);

// The steps of a reboot go through this, so tests can record them.
class Rebooter {
 public:
  virtual ~Rebooter() = default;
  // Runs a command and waits for it; result as run_command.
  virtual int run(const std::vector<std::string>& argv) = 0;
  virtual void pause(std::chrono::milliseconds d) = 0;
};

// Installs `r` (nullptr restores the real one). The caller keeps it alive.
void set_rebooter(Rebooter* r);

// True when SS_REBOOT_DISABLED starts with Y, y, T, t or 1.
bool reboot_disabled_by_env();

// The installation's shutdown script, "<work root>kestor/bin/zv_shutdown.sh".
std::string shutdown_script_path();

// Runs the shutdown script when present (with /bin/sh), asks the system to
// restart, and after 3.5 s forces the restart (services are not waited for).
// Does not check reboot_disabled_by_env(); callers do.
void reboot_system();

}  // namespace rx
