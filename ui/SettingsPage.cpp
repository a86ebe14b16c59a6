/*
 * Holds one replaceable routine that empties the local tables and runs it on request.
 */
#include "SettingsPage.h"

#include <mutex>
#include <utility>

#include "ss_log.h"

namespace {
std::mutex g_mutex;
LocalTablesClearer g_clearer;
}  // namespace

void SetLocalTablesClearer(LocalTablesClearer clearer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_clearer = std::move(clearer);
}

int ClearLocalTables() {
  LocalTablesClearer clearer;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copied under the lock and called after it is released, so a slow routine does not block
    // SetLocalTablesClearer, and the routine may call it itself.
    clearer = g_clearer;
  }
  if (!clearer) {
    SS_LOG_ERROR("No routine to empty the local queue tables");
    return 0;
  }
  return clearer();
}
