#include "platform/reboot.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace rx {
namespace {

class SystemRebooter final : public Rebooter {
 public:
  int run(const std::vector<std::string>& argv) override { return run_command(argv); }
  void pause(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

SystemRebooter g_system;
std::atomic<Rebooter*> g_rebooter{&g_system};

}  // namespace

int run_command(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void set_rebooter(Rebooter* r) { g_rebooter.store(r ? r : &g_system); }

bool reboot_disabled_by_env() {
  const char* v = std::getenv("SS_REBOOT_DISABLED");
  if (!v) return false;
  switch (v[0]) {
    case 'Y': case 'y': case 'T': case 't': case '1': return true;
    default: return false;
  }
}

std::string shutdown_script_path() { return work_root() + "kestor/bin/zv_shutdown.sh"; }

void reboot_system() {
  Rebooter* r = g_rebooter.load();
  std::string script = shutdown_script_path();
  if (file_exists(script)) r->run({"/bin/sh", script});
  r->run({"shutdown", "-r", "now"});
  r->pause(std::chrono::milliseconds(3500));
  r->run({"systemctl", "reboot", "--force"});
}

}  // namespace rx
