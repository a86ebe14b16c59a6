// The service library's log for a test: written to `file` at debug level.
// Header only, so the test support library does not link the service
// library.
#pragma once
#include <string>

#include "ss_log.h"

namespace rx::test {

// True when the log is open; ss_log_close() ends it.
inline bool OpenDebugLog(const std::string& file) {
  if (ss_log_init(file.c_str()) != 0) return false;
  ss_log_set_level(SS_LOG_LEVEL_DEBUG);
  return true;
}

}  // namespace rx::test
