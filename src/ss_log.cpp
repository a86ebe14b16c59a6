/*
 * Keeps one process-wide log file, with the settings and the stream in g_log behind one mutex.
 * ss_log_init opens the stream and sets started; from then on ss_log_printf filters by level,
 * rotates a full file, writes the line and flushes it. ss_log_close writes a last banner, closes
 * the stream and clears started, after which a new ss_log_init can open a file again. Only started
 * is read without the mutex, as a quick way out while the log is stopped.
 */
#include "ss_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/paths.h"
#include "ss_thread.h"

namespace {

const char* const kLevelNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
constexpr long kRotateBytes = 0xFFFFF;
constexpr size_t kPathMax = 254;

struct LogState {
  std::atomic<int> started{0};
  int level = SS_LOG_LEVEL_INFO;
  char path[kPathMax + 1] = {0};
  int file_count = 30;
  FILE* stream = nullptr;
  // Exactly fits "YYYY-MM-DD HH:MM:SS": 19 characters and the NUL.
  char time_stamp[20] = {0};
};

LogState g_log;

// The mutex lives for the whole process: a thread may still be inside
// ss_log_printf while another closes the log, so it is never destroyed.
ss_mutex* log_mutex() {
  static ss_mutex m = [] {
    ss_mutex x = nullptr;
    ss_mutex_create(&x);
    return x;
  }();
  return &m;
}

struct Guard {
  Guard() { ss_mutex_lock(log_mutex()); }
  ~Guard() { ss_mutex_unlock(log_mutex()); }
};

const char* level_name(int level) {
  return (level >= 0 && level <= SS_LOG_LEVEL_FATAL) ? kLevelNames[level] : "";
}

void refresh_time_stamp() {
  std::tm tm = rx::now_local();
  std::strftime(g_log.time_stamp, sizeof g_log.time_stamp, "%Y-%m-%d %H:%M:%S", &tm);
}

bool is_file(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void rotate_names() {
  const std::string base = g_log.path;
  // Goes from the oldest name down so that no rename lands on a file still to be moved: with 30
  // files, ".29" is removed, ".28" becomes ".29", and last the base name becomes ".1".
  for (int i = g_log.file_count - 1; i >= 0; --i) {
    std::string name = i == 0 ? base : base + "." + std::to_string(i);
    if (!is_file(name)) continue;
    if (i == g_log.file_count - 1)
      std::remove(name.c_str());
    else
      std::rename(name.c_str(), (base + "." + std::to_string(i + 1)).c_str());
  }
}

void write_banner(const char* text) {
  Guard g;
  if (!g_log.stream) return;
  refresh_time_stamp();
  char line[256];
  int len = std::snprintf(line, sizeof line, "%s %s Log level[%s]", g_log.time_stamp, text,
                          level_name(g_log.level));
  if (len < 0) return;
  // Centres the banner in 78 columns: a 53-character line gets (78 - 53) / 2 = 12 leading spaces.
  if (len < 78) std::fprintf(g_log.stream, "%*s", (78 - len) / 2, "");
  std::fprintf(g_log.stream, "%s\n", line);
  std::fflush(g_log.stream);
}

}  // namespace

extern "C" {

int ss_log_init(const char* name) {
  {
    Guard g;
    g_log.level = SS_LOG_LEVEL_INFO;
    std::string path = rx::native_path(name && *name ? name : "ss_log.log");
    std::snprintf(g_log.path, sizeof g_log.path, "%s", path.c_str());
    g_log.file_count = 30;
    if (!g_log.started.load()) {
      rx::make_parent_dirs(g_log.path);
      g_log.stream = std::fopen(g_log.path, "a+");
      if (!g_log.stream) return -1;
      // Count what an earlier run left, so rotation sees the real size.
      std::fseek(g_log.stream, 0, SEEK_END);
      g_log.started.store(1);
    }
  }
  // write_banner takes the mutex itself, so it is called only after the block above has released
  // it.
  write_banner("Start log system.");
  return 0;
}

int ss_log_printf(int level, const char* file, int line, const char* func, const char* fmt, ...) {
  if (!fmt || !*fmt || !g_log.started.load(std::memory_order_relaxed)) return 0;
  Guard g;
  // Tested again under the mutex, because another thread may have closed the log since the first
  // look.
  if (!g_log.started.load() || level < g_log.level) return 0;
  if (g_log.stream && std::ftell(g_log.stream) > kRotateBytes) {
    std::fclose(g_log.stream);
    rotate_names();
    // A failed reopen leaves no stream; lines are lost until the next start.
    g_log.stream = std::fopen(g_log.path, "w");
  }
  if (!g_log.stream) return 0;
  refresh_time_stamp();
  std::fprintf(g_log.stream, "%s |%-6s|%4d| %s->%s | ", g_log.time_stamp, level_name(level), line,
               rx::base_name(file), func ? func : "");
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(g_log.stream, fmt, ap);
  va_end(ap);
  // Looks at the format, not at the finished text: "%s" with an argument ending in a newline still
  // gets another one.
  if (fmt[std::strlen(fmt) - 1] != '\n') std::fputc('\n', g_log.stream);
  std::fflush(g_log.stream);
  return 0;
}

int ss_log_close(void) {
  if (!g_log.started.load()) return 0;
  write_banner("Stop log system.");
  Guard g;
  if (g_log.stream) std::fclose(g_log.stream);
  g_log.stream = nullptr;
  g_log.started.store(0);
  return 0;
}

void ss_log_set_level(int level) {
  Guard g;
  g_log.level = level;
}

int ss_log_get_level(void) {
  Guard g;
  return g_log.level;
}

}  // extern "C"
