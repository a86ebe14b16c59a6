// The library's own log lines, handed to the callback the host set.
#pragma once

namespace rx::talkmesh {

void log_printf(int level, const char* file, int line, const char* func, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

}  // namespace rx::talkmesh

#define TM_LOG(level, ...) ::rx::talkmesh::log_printf((level), __FILE__, __LINE__, __func__, __VA_ARGS__)
#define TM_LOG_DEBUG(...) TM_LOG(1, __VA_ARGS__)
#define TM_LOG_INFO(...) TM_LOG(2, __VA_ARGS__)
#define TM_LOG_WARN(...) TM_LOG(3, __VA_ARGS__)
#define TM_LOG_ERROR(...) TM_LOG(4, __VA_ARGS__)
