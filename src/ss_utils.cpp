/*
 * Reduces GBK text to pinyin initials, trims blanks in place, and converts between local time
 * texts and epoch seconds. The functions that write time text meet in format_tm, most of them
 * through format_local, which first breaks epoch seconds into local fields. When a conversion
 * fails, the output buffer is emptied and -1 returned. Current time comes from the rx clock
 * functions, so the day bounds follow that clock too.
 */
#include "ss_utils.h"

#include <cstring>
#include <ctime>

#include "platform/clock.h"

namespace {

#include "ss_pinyin_table.inc"

constexpr unsigned char kFirstLead = 0x81;
constexpr unsigned char kFirstTrail = 0x40;

bool is_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool is_trail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }
bool is_blank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// First pinyin letter of a double-byte code, or 0 when it has none.
char initial_of(unsigned char lead, unsigned char trail) {
  // Callers must have checked both bytes with is_lead and is_trail, or the index leaves the table.
  // The pair 0xB0 0xA1 reads row 47, column 97.
  char c = kPinyinInitials[lead - kFirstLead][trail - kFirstTrail];
  return c >= 'a' && c <= 'z' ? c : 0;
}

const char* format_or_default(const char* fmt) {
  return fmt && *fmt ? fmt : SS_UTILS_TIME_FORMAT;
}

int fail_text(char* buf, size_t size) {
  if (buf && size) buf[0] = '\0';
  return -1;
}

int format_tm(const std::tm& tm, const char* fmt, char* buf, size_t size) {
  if (!buf || size == 0) return -1;
  // strftime gives 0 both for "does not fit" and for an empty result; the
  // default format never yields an empty text, so 0 is a failure here.
  size_t n = std::strftime(buf, size, format_or_default(fmt), &tm);
  // strftime leaves the buffer's contents undefined when it returns 0, so the text is emptied.
  if (n == 0) return fail_text(buf, size);
  return static_cast<int>(n);
}

int format_local(std::time_t t, const char* fmt, char* buf, size_t size) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return fail_text(buf, size);
  return format_tm(tm, fmt, buf, size);
}

// Today at the given time of day, normalised through mktime so the fields
// (weekday, DST flag) agree with the date.
int format_today_at(int hour, int min, int sec, const char* fmt, char* buf, size_t size) {
  std::tm tm = rx::now_local();
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // The flag from now_local belongs to the current hour. Kept at noon on the day summer time
  // starts, it would turn 00:00 into 23:00 of the day before; -1 makes mktime work it out.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return format_local(t, fmt, buf, size);
}

}  // namespace

extern "C" {

int SS_Utils_getAbbr(const char* text, char* abbr, size_t size) {
  if (!abbr || size == 0) return -1;
  size_t n = 0;
  const size_t room = size - 1;
  const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    unsigned char c = p[0];
    if (c < 0x80) {
      if (n + 1 > room) break;
      abbr[n++] = static_cast<char>(c);
      ++p;
    } else if (is_lead(c) && is_trail(p[1])) {
      if (char letter = initial_of(c, p[1])) {
        if (n + 1 > room) break;
        abbr[n++] = letter;
      } else {
        // A pair is copied whole or not at all: with size 4 and n at 2, room is 3 and the loop
        // stops.
        if (n + 2 > room) break;
        abbr[n++] = static_cast<char>(c);
        abbr[n++] = static_cast<char>(p[1]);
      }
      p += 2;
    } else {
      // A lead byte without a valid trail, or a byte that starts nothing.
      if (n + 1 > room) break;
      // One byte is consumed, so 0x81 followed by '1' gives "?1". After a lead byte at the very
      // end, p[1] is the terminator, which is no valid trail, so the walk stays inside the text.
      abbr[n++] = '?';
      ++p;
    }
  }
  abbr[n] = '\0';
  return static_cast<int>(n);
}

char* SS_Utils_trim(char* s) {
  if (!s) return s;
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  size_t len = std::strlen(s);
  size_t begin = 0;
  while (begin < len && is_blank(u[begin])) ++begin;
  size_t end = len;
  while (end > begin && is_blank(u[end - 1])) --end;
  // The ranges may overlap, hence memmove. For "  ab " begin is 2 and end is 4, so two bytes move
  // and the terminator lands at index 2. An all-blank text has begin equal to end and becomes "".
  if (begin > 0) std::memmove(s, s + begin, end - begin);
  s[end - begin] = '\0';
  return s;
}

int64_t SS_Utils_now(void) { return static_cast<int64_t>(rx::now_time_t()); }

int SS_Utils_formatTime(int64_t t, const char* fmt, char* buf, size_t size) {
  if (!buf || size == 0) return -1;
  return format_local(static_cast<std::time_t>(t), fmt, buf, size);
}

int SS_Utils_nowText(const char* fmt, char* buf, size_t size) {
  if (!buf || size == 0) return -1;
  std::tm tm = rx::now_local();
  return format_tm(tm, fmt, buf, size);
}

int SS_Utils_dayStart(const char* fmt, char* buf, size_t size) {
  if (!buf || size == 0) return -1;
  return format_today_at(0, 0, 0, fmt, buf, size);
}

int SS_Utils_dayEnd(const char* fmt, char* buf, size_t size) {
  if (!buf || size == 0) return -1;
  return format_today_at(23, 59, 59, fmt, buf, size);
}

int SS_Utils_parseTime(const char* text, const char* fmt, int64_t* out) {
  if (!text || !out) return -1;
  std::tm tm{};
  if (!strptime(text, format_or_default(fmt), &tm)) return -1;
  // Saved first because mktime normalises tm in place. A time-only format leaves tm_mday at 0,
  // which mktime rolls back a day, so it is refused as well. Hours are not compared: a time in the
  // hour skipped by a clock change can shift and still pass.
  const int year = tm.tm_year, mon = tm.tm_mon, mday = tm.tm_mday;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // mktime rolls an impossible date over (Feb 30 -> Mar 2); refuse it.
  if (tm.tm_year != year || tm.tm_mon != mon || tm.tm_mday != mday) return -1;
  *out = static_cast<int64_t>(t);
  return 0;
}

int SS_Utils_shiftTime(const char* text, const char* in_fmt, int64_t seconds,
                       const char* out_fmt, char* buf, size_t size) {
  if (!buf || size == 0) return -1;
  int64_t t = 0;
  if (SS_Utils_parseTime(text, in_fmt, &t) != 0) return fail_text(buf, size);
  // The shift is in elapsed seconds: 86400 across a clock change lands on a different wall-clock
  // hour.
  return format_local(static_cast<std::time_t>(t + seconds), out_fmt, buf, size);
}

}  // extern "C"
