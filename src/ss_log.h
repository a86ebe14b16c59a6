/* The process-wide log file. Lines below the threshold (INFO after start) are
 * not written; each line is flushed at once; past 0xFFFFF bytes the file
 * rotates to "<name>.1" .. "<name>.29". */
#ifndef SS_LOG_H
#define SS_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SS_LOG_LEVEL_TRACE = 0,
  SS_LOG_LEVEL_DEBUG = 1,
  SS_LOG_LEVEL_INFO = 2,
  SS_LOG_LEVEL_WARN = 3,
  SS_LOG_LEVEL_ERROR = 4,
  SS_LOG_LEVEL_FATAL = 5
};

/* Starts the log on `name` (NULL or "" gives "ss_log.log"), threshold INFO.
 * When already started only the settings are reset. -1 when the file cannot be
 * opened; the log then stays stopped and every call does nothing. */
int ss_log_init(const char* name);

/* Writes one line when started, level >= threshold and fmt is not empty.
 * Safe from any thread, also while another thread closes the log. Returns 0. */
int ss_log_printf(int level, const char* file, int line, const char* func,
                  const char* fmt, ...) __attribute__((format(printf, 5, 6)));

/* Writes the stop banner and closes the file. Returns 0. */
int ss_log_close(void);

/* Sets the lowest level written (tests, diagnostics). */
void ss_log_set_level(int level);
int ss_log_get_level(void);

#define SS_LOG(level, ...) ss_log_printf((level), __FILE__, __LINE__, __func__, __VA_ARGS__)
#define SS_LOG_TRACE(...) SS_LOG(SS_LOG_LEVEL_TRACE, __VA_ARGS__)
#define SS_LOG_DEBUG(...) SS_LOG(SS_LOG_LEVEL_DEBUG, __VA_ARGS__)
#define SS_LOG_INFO(...) SS_LOG(SS_LOG_LEVEL_INFO, __VA_ARGS__)
#define SS_LOG_WARN(...) SS_LOG(SS_LOG_LEVEL_WARN, __VA_ARGS__)
#define SS_LOG_ERROR(...) SS_LOG(SS_LOG_LEVEL_ERROR, __VA_ARGS__)
#define SS_LOG_FATAL(...) SS_LOG(SS_LOG_LEVEL_FATAL, __VA_ARGS__)

#ifdef __cplusplus
}
#endif
#endif
