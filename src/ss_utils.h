/* Text and time utilities: pinyin initials of GBK names, blank trimming, and
 * local time texts read from the injectable wall clock. */
#ifndef SS_UTILS_H
#define SS_UTILS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of an initials buffer (`abbr` columns). */
#define SS_UTILS_ABBR_SIZE 32
/* The local time text of the databases and the log. */
#define SS_UTILS_TIME_FORMAT "%Y-%m-%d %H:%M:%S"
/* Room for any time text the helpers make with the usual formats. */
#define SS_UTILS_TIME_SIZE 32

/* Initials of the GBK text `text` into `abbr`: each Chinese character gives
 * the lower-case first letter of its (most common) pinyin reading; every other
 * character (ASCII, digits, symbols, characters without a reading) is copied
 * as it is; a broken double-byte sequence or a stray byte becomes '?'.
 * Writes at most size-1 bytes, always terminated, and never a partial
 * character. Returns the length written; a NULL text gives "" and 0; -1 when
 * abbr is NULL or size is 0. Callers pass SS_UTILS_ABBR_SIZE. */
int SS_Utils_getAbbr(const char* text, char* abbr, size_t size);

/* Removes leading and trailing blanks (space and characters 9 to 13) from `s`
 * in place; the text moves to the start of the buffer. Returns s (NULL stays
 * NULL). Safe on GBK: no trail byte is a blank. */
char* SS_Utils_trim(char* s);

/* Seconds since the epoch on the wall clock. */
int64_t SS_Utils_now(void);

/* The local time of `t` formatted with strftime `fmt` (NULL or "" is
 * SS_UTILS_TIME_FORMAT) into buf. Returns the length, or -1 (buf "" when size
 * is not 0) for a NULL buf, size 0, or a result that does not fit. */
int SS_Utils_formatTime(int64_t t, const char* fmt, char* buf, size_t size);

/* SS_Utils_formatTime of the current wall time. */
int SS_Utils_nowText(const char* fmt, char* buf, size_t size);

/* Today's first second (00:00:00) and last second (23:59:59), local time,
 * formatted as SS_Utils_formatTime does. */
int SS_Utils_dayStart(const char* fmt, char* buf, size_t size);
int SS_Utils_dayEnd(const char* fmt, char* buf, size_t size);

/* Parses the local time text `text` with strptime `fmt` (NULL or "" is
 * SS_UTILS_TIME_FORMAT) into *out. Whatever follows the parsed part (such as
 * the fraction of a second some databases append) is ignored. 0, or -1 for a
 * NULL argument, a text that does not match, or a date that does not exist
 * (2026-02-30); *out is then untouched. */
int SS_Utils_parseTime(const char* text, const char* fmt, int64_t* out);

/* Parses `text` with `in_fmt`, adds `seconds` (may be negative or 0) and
 * formats the result with `out_fmt` into buf. Returns the length, or -1 (buf
 * "" when size is not 0) when the text does not parse or the result does not
 * fit. With 0 seconds it converts a time text between formats. */
int SS_Utils_shiftTime(const char* text, const char* in_fmt, int64_t seconds,
                       const char* out_fmt, char* buf, size_t size);

#ifdef __cplusplus
}
#endif
#endif
