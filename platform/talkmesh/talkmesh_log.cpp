/*
 * Formats the library's log lines and passes them to one host callback, held in an atomic pointer
 * so that it can be replaced while other threads log.
 */
#include "platform/talkmesh/talkmesh_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/talkmesh/talkmesh_win32_lib.h"

namespace {
std::atomic<zv_talkmesh_log_fn> g_log{nullptr};
}

extern "C" void zv_talkmesh_set_log(zv_talkmesh_log_fn fn) { g_log.store(fn); }

namespace rx::talkmesh {

void log_printf(int level, const char* file, int line, const char* func, const char* fmt, ...) {
  zv_talkmesh_log_fn fn = g_log.load();
  if (!fn) return;
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  // Text past 1023 bytes is cut and still terminated.
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  fn(level, file, line, func, text);
}

}  // namespace rx::talkmesh
