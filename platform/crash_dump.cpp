#include "platform/crash_dump.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace rx {
namespace {

// Everything below runs inside a signal handler: plain system calls and
// fixed buffers only (localtime_r and snprintf are the two allowances).

std::atomic<CrashReportFn> g_report{nullptr};
std::atomic<int> g_state{0};  // 0 none, 1 writing, 2 written
bool g_installed = false;
alignas(16) char g_alt_stack[64 * 1024];

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    data += w;
    n -= static_cast<size_t>(w);
  }
}

void put(int fd, const char* text) { write_all(fd, text, std::strlen(text)); }

void copy_file(int out, const char* path) {
  int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(in, buf, sizeof buf)) > 0) write_all(out, buf, static_cast<size_t>(n));
  ::close(in);
}

void format_name(char* out, size_t size, const char* dir, const std::tm& t, long pid, long tid) {
  std::snprintf(out, size, "%s//%s-%s-%04d%02d%02d-%02d%02d%02d-%ld-%ld.dmp", dir, "test", "v1.0",
                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, pid, tid);
}

bool write_dump(int sig, const siginfo_t* info, char* dir, size_t dir_size, char* file,
                size_t file_size) {
  if (!::getcwd(dir, dir_size)) std::snprintf(dir, dir_size, ".");
  std::time_t now = ::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  const long pid = static_cast<long>(::getpid());
  const long tid = static_cast<long>(::gettid());
  format_name(file, file_size, dir, t, pid, tid);
  int fd = ::open(file, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  char line[256];
  // An abort has no faulting address.
  const void* address = info && sig != SIGABRT ? info->si_addr : nullptr;
  std::snprintf(line, sizeof line,
                "fault dump\nsignal: %d (%s)\naddress: %p\npid: %ld\nthread: %ld\n"
                "time: %04d-%02d-%02d %02d:%02d:%02d\n\nbacktrace:\n",
                sig, signal_name(sig), address, pid, tid, t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  put(fd, line);
  void* frames[128];
  int n = ::backtrace(frames, 128);
  ::backtrace_symbols_fd(frames, n, fd);
  put(fd, "\nmemory map:\n");
  copy_file(fd, "/proc/self/maps");
  ::fsync(fd);
  ::close(fd);
  return true;
}

void handler(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  int expected = 0;
  if (g_state.compare_exchange_strong(expected, 1)) {
    if (!tracer_attached()) {
      static char dir[PATH_MAX];
      static char file[PATH_MAX + 128];
      bool opened = write_dump(sig, info, dir, sizeof dir, file, sizeof file);
      put(2, opened ? file : "fault dump could not be written");
      put(2, "\n");
      CrashReportFn report = g_report.load();
      if (report) {
        // A report that hangs (a lock the fault left taken) still ends.
        ::alarm(5);
        report(dir, file, opened);
      }
    }
    g_state.store(2);
  } else {
    // Another thread writes the dump; let it finish before the process ends.
    for (int i = 0; i < 500 && g_state.load() != 2; ++i) {
      struct timespec ts{0, 10 * 1000 * 1000};
      ::nanosleep(&ts, nullptr);
    }
  }
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  errno = saved_errno;
  ::raise(sig);
}

}  // namespace

std::string crash_dump_name(const std::string& dir, const std::tm& when, long pid, long tid) {
  char buf[PATH_MAX + 128];
  format_name(buf, sizeof buf, dir.c_str(), when, pid, tid);
  return buf;
}

bool tracer_attached() {
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char* p = std::strstr(buf, "TracerPid:");
  if (!p) return false;
  p += 10;
  while (*p == ' ' || *p == '\t') ++p;
  return *p >= '1' && *p <= '9';
}

void install_crash_dump(CrashReportFn report) {
  g_report.store(report);
  if (g_installed) return;
  g_installed = true;
  // backtrace() loads its unwinder on first use; do that now, not in the handler.
  void* warm[4];
  ::backtrace(warm, 4);
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_sigaction = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

}  // namespace rx
