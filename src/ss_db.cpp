/*
 * Gives the program one database handle over several drivers. A URL is parsed into a ss_db_conf,
 * its scheme picks a table of driver functions, and calls on the handle run through that table
 * under the handle's mutex. Drivers push columns and rows into a sink, which becomes either an
 * SS_DB_RESULT with converting cells or a lighter SS_DB_TEXTS; both keep their cell texts in arena
 * blocks and are freed as a whole. An optional keep-alive thread shares the mutex and the
 * connection and reopens a dead one, so it has to end before the handle is torn down.
 */
#include "ss_db.h"

#include "platform/format.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "ss_db_internal.h"
#include "ss_log.h"

// Wakes the keep-alive thread when it is stopped.
struct ss_db_keep_alive {
  // The running flag is atomic and not guarded by this. The stopper holds it while notifying, so
  // that the wake-up cannot fall between the thread's look at the flag and its wait.
  std::mutex m;
  std::condition_variable cv;
  long long last_pass_ms = 0;  // steady clock; set by the starter
};

namespace {

// ---------------------------------------------------------------- values

bool has_text(const char* text) { return text && std::strcmp(text, "NULL") != 0; }

// The word NULL as text counts as no value, just like a missing text: the number conversions then
// give 0 and ss_db_value_as_string gives NULL.
bool has_text(const SS_DB_VALUE* v) { return v && has_text(v->value); }

// Unlike strtoull this does not wrap a negative number: "-5" stops at the sign and gives 0.
// Anything after the digits is ignored.
unsigned long long parse_uint64_clamped(const char* s) {
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  if (*s == '+') ++s;
  unsigned long long n = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    unsigned d = static_cast<unsigned>(*s - '0');
    // Tested before multiplying, as n * 10 + d could wrap. At n = 1844674407370955161 a digit 5
    // still fits and gives exactly ULLONG_MAX; for a digit 6 the limit is one lower, so the
    // maximum is returned.
    if (n > (ULLONG_MAX - d) / 10) return ULLONG_MAX;
    n = n * 10 + d;
  }
  return n;
}

// -------------------------------------------------------------- helpers

using rx::format;

// The copy comes from malloc and its owner releases it with free. NULL when memory runs out.
char* dup_text(const char* s, size_t len) {
  char* p = static_cast<char*>(std::malloc(len + 1));
  if (!p) return nullptr;
  std::memcpy(p, s, len);
  p[len] = '\0';
  return p;
}

char* dup_string(const std::string& s) { return dup_text(s.data(), s.size()); }

// Only the text is folded to lower case, so a capital letter in word would never match.
bool ieq_prefix(std::string_view text, size_t pos, std::string_view word) {
  if (pos + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[pos + i])) != word[i]) return false;
  }
  return true;
}

// Used by the log mask to find whole words and by procedure_name_ok to admit names; a change here
// alters both.
bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// End (exclusive) of a secret value starting at `pos`, and where its masked
// part begins and ends (quotes and braces stay visible).
struct ValueSpan {
  // Equal when there is nothing to hide; mask_keyed then writes no stars.
  size_t begin, end;
};

ValueSpan value_span(std::string_view t, size_t pos) {
  if (pos >= t.size()) return {pos, pos};
  char c = t[pos];
  if (c == '\'' || c == '"' || c == '`') {
    size_t i = pos + 1;
    while (i < t.size()) {
      // A backslash pair or a doubled quote belongs to the value and is stepped over as two
      // characters: for 'a''b' the span is a''b. Without a closing quote it runs to the end of the
      // text.
      if (t[i] == '\\' && i + 1 < t.size()) {
        i += 2;
      } else if (t[i] == c && i + 1 < t.size() && t[i + 1] == c) {
        i += 2;
      } else if (t[i] == c) {
        break;
      } else {
        ++i;
      }
    }
    return {pos + 1, i};
  }
  if (c == '{') {
    size_t i = pos + 1;
    while (i < t.size()) {
      // A doubled closing brace is part of the value, so {a}}b} is hidden as a whole and not cut
      // after the a.
      if (t[i] == '}' && i + 1 < t.size() && t[i + 1] == '}') {
        i += 2;
      } else if (t[i] == '}') {
        break;
      } else {
        ++i;
      }
    }
    return {pos + 1, i};
  }
  if (c == '?') return {pos, pos};  // a parameter marker holds no secret
  // An unquoted value runs to the next ';' or line end, blanks and commas included: "pwd=a b, c;x"
  // becomes "pwd=***;x".
  size_t i = pos;
  while (i < t.size() && t[i] != ';' && t[i] != '\n') ++i;
  return {pos, i};
}

size_t skip_blanks(std::string_view t, size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  return i;
}

// Masks "pwd=...", "password=...", "password('...')" and "identified by '...'".
std::string mask_keyed(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    // A key has to be a whole word: the test here looks at the character before it, the one after
    // the key search at the character behind it.
    bool boundary = i == 0 || !word_char(in[i - 1]);
    size_t klen = 0;
    bool call_form = false;
    if (boundary) {
      if (ieq_prefix(in, i, "identified by")) {
        klen = 13;
      } else if (ieq_prefix(in, i, "password")) {
        klen = 8;
        call_form = true;
      } else if (ieq_prefix(in, i, "passwd")) {
        klen = 6;
      } else if (ieq_prefix(in, i, "pwd")) {
        klen = 3;
      }
      if (klen && i + klen < in.size() && word_char(in[i + klen])) klen = 0;
    }
    if (!klen) {
      out += in[i++];
      continue;
    }
    size_t j = i + klen;
    // "identified by" takes its value after a blank, without '='. A quote behind it opens the
    // value, so it must not be skipped like the closing quote of a column name.
    bool is_by = in[i] == 'i' || in[i] == 'I';
    if (!is_by && j < in.size() && (in[j] == '`' || in[j] == '"' || in[j] == '\'' || in[j] == ']'))
      ++j;  // a quoted column name
    j = skip_blanks(in, j);
    bool keyed = is_by && j > i + klen;
    if (!is_by && j < in.size() && (in[j] == '=' || (call_form && in[j] == '('))) {
      ++j;
      j = skip_blanks(in, j);
      keyed = true;
    }
    // Plain text, such as the word password in a sentence. It is copied with the blanks already
    // passed; klen is above 0 here, so the scan moves on.
    if (!keyed) {
      out.append(in.substr(i, j - i));
      i = j;
      continue;
    }
    ValueSpan v = value_span(in, j);
    // The key, the sign and an opening quote are copied as they stand, and the scan resumes at the
    // closing quote: password = 'ab' gives password = '***'.
    out.append(in.substr(i, v.begin - i));
    if (v.end > v.begin) out += "***";
    i = v.end;
  }
  return out;
}

// Masks the password of every "<scheme>://user:password@..." in the text.
// A password may hold blanks, '@', ':' and '/', so the field runs from the
// user's ':' to the last '@' of the line that a '/' still follows: in a log
// line this may hide more than the password, never less.
std::string mask_url_credentials(std::string_view in) {
  std::string out;
  size_t done = 0;
  size_t sep = in.find("://");
  while (sep != std::string_view::npos) {
    // Walks back over the letters of the scheme name, but not past done: the text before it has
    // already been written out.
    size_t word = sep;
    while (word > done && std::isalpha(static_cast<unsigned char>(in[word - 1]))) --word;
    std::string_view scheme = in.substr(word, sep - word);
    const size_t start = sep + 3;
    size_t next = start;
    if (!(scheme.size() == 4 && ieq_prefix(scheme, 0, "odbc")) &&
        !(scheme.size() == 6 && ieq_prefix(scheme, 0, "sqlite"))) {
      size_t stop = in.find('\n', start);
      if (stop == std::string_view::npos) stop = in.size();
      std::string_view rest = in.substr(start, stop - start);
      size_t at = ss_db_impl::credentials_end(rest);
      size_t colon = rest.find(':');
      if (at != std::string_view::npos && colon != std::string_view::npos && colon < at &&
          colon + 1 < at) {
        out.append(in.substr(done, start + colon + 1 - done));
        out += "***";
        done = start + at;
        // Searching on from the '@' keeps a "://" inside the password from being taken for another
        // URL.
        next = done;
      }
    }
    sep = in.find("://", next);
  }
  out.append(in.substr(done));
  return out;
}

// ------------------------------------------------------------ URL parsing

struct SchemeName {
  const char* name;
  int index;
};

const SchemeName kSchemes[] = {{"mysql", SS_DB_SCHEMA_MYSQL},   {"berkeley", SS_DB_SCHEMA_BERKELEY},
                               {"oracle", SS_DB_SCHEMA_ORACLE}, {"db2", SS_DB_SCHEMA_DB2},
                               {"mssql", SS_DB_SCHEMA_MSSQL},   {"odbc", SS_DB_SCHEMA_ODBC},
                               {"sqlite", SS_DB_SCHEMA_SQLITE}};

int scheme_index(std::string_view name) {
  for (const auto& s : kSchemes) {
    if (name == s.name) return s.index;
  }
  return -1;
}

// Copies a field, or says why it does not fit.
bool put_field(char* dst, size_t size, std::string_view src) {
  // One byte is kept for the terminator, so a field of size 4 takes 3 characters. A longer text is
  // refused, not cut.
  if (src.size() >= size) return false;
  if (!src.empty()) std::memcpy(dst, src.data(), src.size());
  dst[src.size()] = '\0';
  return true;
}

bool parse_port(std::string_view text, unsigned short* port) {
  // Five digits cannot overflow n, and 65536 to 99999 are caught after the loop. An empty text, as
  // in "host:", is refused; 0 is accepted.
  if (text.empty() || text.size() > 5) return false;
  unsigned long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n > 65535) return false;
  *port = static_cast<unsigned short>(n);
  return true;
}

// The caller frees the returned conf. Fields the URL does not name stay zero, among them a port
// left out. On failure conf is freed here and why holds the reason.
ss_db_conf* parse_url(std::string_view u, std::string* why) {
  auto* conf = static_cast<ss_db_conf*>(std::calloc(1, sizeof(ss_db_conf)));
  if (!conf) {
    *why = "out of memory";
    return nullptr;
  }
  conf->connect_timeout = SS_DB_CONNECT_TIMEOUT_DEFAULT;
  conf->query_timeout = SS_DB_QUERY_TIMEOUT_DEFAULT;
  auto fail = [&](std::string reason) -> ss_db_conf* {
    *why = std::move(reason);
    std::free(conf);
    return nullptr;
  };
  const std::string name_width = std::to_string(SS_DB_NAME_SIZE - 1);
  const std::string field_width = std::to_string(SS_DB_FIELD_SIZE - 1);

  // An ODBC connection string, like the sqlite path below, is kept whole in database, since it may
  // hold ':', '@' or '/' that the general split would take for separators. An odbc text under 24
  // characters goes on to that split.
  if (u.starts_with("odbc://") && u.size() >= 24) {
    conf->schema = SS_DB_SCHEMA_ODBC;
    if (!put_field(conf->database, sizeof conf->database, u.substr(7)))
      return fail("connection string longer than " + name_width + " characters");
    return conf;
  }
  if (u.starts_with("sqlite://")) {
    conf->schema = SS_DB_SCHEMA_SQLITE;
    std::string_view path = u.substr(9);
    if (path.empty()) return fail("no file path");
    if (!put_field(conf->database, sizeof conf->database, path))
      return fail("file path longer than " + name_width + " characters");
    return conf;
  }
  if (u.size() <= 6) return fail("too short");
  // Without a ':' the scheme is the whole text and colon + 1 wraps to 0, so even the bare word
  // berkeley fails the test for "//".
  size_t colon = u.find(':');
  std::string_view scheme = u.substr(0, colon);
  int index = scheme_index(scheme);
  if (index < 0) {
    SS_LOG_ERROR("Unknow Schema[%.*s]\n", static_cast<int>(scheme.size()), scheme.data());
    return fail("");
  }
  conf->schema = index;
  if (u.substr(colon + 1, 2) != "//") return fail("\"//\" missing after the scheme");
  std::string_view rest = u.substr(colon + 3);
  // In u:a@b@h:3306/d the second '@' ends the credentials: they are u:a@b, the address is h:3306
  // and the database d. Without an '@' user and password stay empty.
  size_t at = ss_db_impl::credentials_end(rest);
  std::string_view creds, after = rest;
  if (at != std::string_view::npos) {
    creds = rest.substr(0, at);
    after = rest.substr(at + 1);
  }
  size_t slash = after.find('/');
  if (slash == std::string_view::npos) return fail("\"/\" missing before the database name");
  std::string_view address = after.substr(0, slash);
  std::string_view database = after.substr(slash + 1);

  std::string_view user = creds, password;
  // The first ':' splits, so a password may hold more of them but a user none.
  size_t ucolon = creds.find(':');
  if (ucolon != std::string_view::npos) {
    user = creds.substr(0, ucolon);
    password = creds.substr(ucolon + 1);
  }
  std::string_view host = address;
  size_t acolon = address.find(':');
  if (acolon != std::string_view::npos) {
    host = address.substr(0, acolon);
    if (!parse_port(address.substr(acolon + 1), &conf->port))
      return fail("port must be a number from 0 to 65535");
  }
  if (!put_field(conf->user, sizeof conf->user, user))
    return fail("user longer than " + field_width + " characters");
  if (!put_field(conf->password, sizeof conf->password, password))
    return fail("password longer than " + field_width + " characters");
  if (!put_field(conf->host, sizeof conf->host, host))
    return fail("host longer than " + field_width + " characters");
  if (!put_field(conf->database, sizeof conf->database, database))
    return fail("database name longer than " + name_width + " characters");
  return conf;
}

// ------------------------------------------------------------- keep-alive

bool running(const ss_db* db) { return __atomic_load_n(&db->keep_alive_running, __ATOMIC_ACQUIRE); }

// Waits in steps of up to 500 ms, which stop_keep_alive cuts short, and runs a pass once 60000 ms
// have gone by since the last one began. The first pass comes a full interval after the start,
// because last begins with the starter's time.
int keep_alive_main(void* arg) {
  auto* db = static_cast<ss_db*>(arg);
  constexpr long long kIntervalMs = 60'000;
  long long last = db->keep_alive->last_pass_ms;
  while (running(db)) {
    {
      std::unique_lock<std::mutex> lk(db->keep_alive->m);
      db->keep_alive->cv.wait_for(lk, std::chrono::milliseconds(500), [db] { return !running(db); });
    }
    if (!running(db)) break;
    if (rx::steady_ms() - last < kIntervalMs) continue;
    last = rx::steady_ms();
    ss_db_keep_alive_pass(db);
  }
  return 0;
}

int start_keep_alive(ss_db* db) {
  if (!db) return -1;
  ss_mutex_lock(&db->mutex);
  // A second start succeeds without making a second thread.
  if (db->keep_alive_thread) {
    ss_mutex_unlock(&db->mutex);
    return 0;
  }
  // Set before the thread exists, because keep_alive_main ends at once when it finds the flag 0. A
  // failed create takes it back.
  __atomic_store_n(&db->keep_alive_running, 1, __ATOMIC_RELEASE);
  db->keep_alive->last_pass_ms = rx::steady_ms();
  int rc = ss_thread_create(&db->keep_alive_thread, keep_alive_main, db);
  if (rc != 0) __atomic_store_n(&db->keep_alive_running, 0, __ATOMIC_RELEASE);
  ss_mutex_unlock(&db->mutex);
  return rc == 0 ? 0 : -1;
}

int stop_keep_alive(ss_db* db) {
  if (!db) return 0;
  ss_mutex_lock(&db->mutex);
  __atomic_store_n(&db->keep_alive_running, 0, __ATOMIC_RELEASE);
  ss_thread thread = db->keep_alive_thread;
  // Taking the thread out of the handle under the mutex lets only one of several stoppers join it.
  db->keep_alive_thread = nullptr;
  ss_mutex_unlock(&db->mutex);
  {
    std::lock_guard<std::mutex> lk(db->keep_alive->m);
    db->keep_alive->cv.notify_all();
  }
  // Joined with the handle's mutex released, since a pass may be waiting for it. For the same
  // reason a caller must not hold that mutex, and the keep-alive thread must not stop itself.
  if (thread) ss_thread_join(&thread, nullptr);
  return 0;
}

// The mutex is held over the close, the 100 ms pause and the open, so other callers wait instead
// of meeting a closed connection. When the open fails, conn stays NULL and calls through locked
// return their fallback until a later reconnect succeeds.
int reconnect(ss_db* db) {
  if (!db) return -1;
  ss_mutex_lock(&db->mutex);
  db->ops->close(db->conn);
  db->conn = nullptr;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  db->conn = db->ops->open(db->conf);
  int rc = db->conn ? 0 : -1;
  ss_mutex_unlock(&db->mutex);
  return rc;
}

// Binds a stored-procedure IN value by its declared type.
bool call_param(const ss_db_call_param& p, ss_db_param* out) {
  if (p.type < 0 || p.type > SS_DB_DATETIME) return false;
  if (!p.value) {
    *out = ss_db_null();
    return true;
  }
  *out = ss_db_text(p.value);
  char* end = nullptr;
  // strtoll and strtod set errno on a range error but do not clear it on success, so an old value
  // would spoil the test.
  errno = 0;
  // A number is bound as one only when the whole text parses within range: "12" becomes an int64,
  // while "12a", "" or a value past the 64-bit range stays text. SS_DB_ULONGLONG has no case here
  // and stays text too.
  switch (p.type) {
    case SS_DB_INT:
    case SS_DB_UINT:
    case SS_DB_LONG:
    case SS_DB_ULONG:
    case SS_DB_LONGLONG: {
      long long n = std::strtoll(p.value, &end, 10);
      if (*p.value && end && *end == '\0' && errno == 0) *out = ss_db_int64(n);
      break;
    }
    case SS_DB_FLOAT:
    case SS_DB_DOUBLE: {
      double d = std::strtod(p.value, &end);
      if (*p.value && end && *end == '\0' && errno == 0) *out = ss_db_double(d);
      break;
    }
    default:
      break;
  }
  return true;
}

// The name is written into the call statement as it is, not bound, hence only word characters, '.'
// and '$'. Quoted names are refused.
bool procedure_name_ok(const char* name) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p) {
    if (!word_char(*p) && *p != '.' && *p != '$') return false;
  }
  return true;
}

}  // namespace

namespace ss_db_impl {

// Both passes are needed: the first finds a password by its place in a URL, the second by its key,
// such as the pwd= of an ODBC string, which the first leaves alone.
std::string mask(std::string_view text) { return mask_keyed(mask_url_credentials(text)); }

// Shared by parse_url and the log mask, so both agree on where a password ends. In u:p@h/d@x the
// '@' at 7 has no '/' behind it, so 3 is returned. If that holds for every '@', the last one is
// returned; without any, npos.
size_t credentials_end(std::string_view rest) {
  size_t last = rest.rfind('@');
  if (last == std::string_view::npos) return last;
  // The address and database hold no '@' before their '/', so the
  // credentials end at the last '@' that a '/' still follows.
  for (size_t at = last;; --at) {
    if (rest[at] == '@' && rest.find('/', at + 1) != std::string_view::npos) return at;
    if (at == 0) break;
  }
  return last;
}

bool blank_sql(const char* sql) {
  if (!sql) return true;
  for (const char* p = sql; *p; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

bool sql_given(const char* sql, std::string& err) {
  // Cleared for good SQL as well, so that the error of an earlier statement does not linger.
  err.clear();
  if (!blank_sql(sql)) return true;
  err = "empty SQL";
  SS_LOG_ERROR("Invalid SQL statements[%s]\n", sql ? sql : "");
  return false;
}

// A block of an arena; its bytes follow the header.
struct Arena::Block {
  // The chain runs from the newest block to the oldest, and only the newest is still being filled.
  Block* next;
  size_t size;
};

namespace {

// What a result set is underneath: the public part first, then the blocks
// its rows, cells and texts live in.
struct OwnedResult {
  // Has to stay the first member: ss_db_result_free is given a pointer to it and casts that back
  // to OwnedResult to reach the blocks.
  SS_DB_RESULT pub;
  Arena::Block* blocks;
};

constexpr size_t kBlockBytes = 64 * 1024;

// A cell with no text and every conversion set.
constexpr SS_DB_VALUE kEmptyValue = {
    nullptr,
    ss_db_value_as_uint,
    ss_db_value_as_int,
    ss_db_value_as_long,
    ss_db_value_as_ulong,
    ss_db_value_as_int64,
    ss_db_value_as_uint64,
    ss_db_value_as_float,
    ss_db_value_as_double,
    ss_db_value_as_time,
    ss_db_value_as_string,
};

// Memory from malloc and from the arena is not cleared, so set_cell and ss_db_value_new both start
// a cell here.
void init_value(SS_DB_VALUE* v) { *v = kEmptyValue; }

}  // namespace

void Arena::free_blocks(Block* first) {
  for (Block* b = first; b;) {
    Block* next = b->next;
    std::free(b);
    b = next;
  }
}

void Arena::clear() { free_blocks(release()); }

// The caller owns the chain from here on and gives it to free_blocks. The arena is empty
// afterwards, and its next take starts a new block.
Arena::Block* Arena::release() {
  Block* b = blocks_;
  blocks_ = nullptr;
  at_ = end_ = nullptr;
  return b;
}

void* Arena::take(size_t n, size_t align) {
  constexpr size_t kMaxAlign = alignof(std::max_align_t);
  // Rounded up so that the bytes behind the header have the strictest standard alignment. A new
  // block then needs no padding for such types, and n + kHeader is enough for a large request.
  constexpr size_t kHeader = (sizeof(Block) + kMaxAlign - 1) / kMaxAlign * kMaxAlign;
  auto room = [&] {
    const auto at = reinterpret_cast<uintptr_t>(at_);
    // Padding and n must fit together: at address 13 with align 8 the next multiple is 16, so n +
    // 3 bytes have to be left.
    return (at + align - 1) / align * align - at + n <= static_cast<size_t>(end_ - at_);
  };
  if (!at_ || !room()) {
    // A request too large for a normal block gets one cut to its size. The unused end of the
    // previous block is given up, but pointers into it stay valid, as blocks are never moved.
    size_t size = n > kBlockBytes - kHeader ? n + kHeader : kBlockBytes;
    auto* b = static_cast<Block*>(std::malloc(size));
    if (!b) throw std::bad_alloc();
    b->next = blocks_;
    b->size = size;
    blocks_ = b;
    at_ = reinterpret_cast<char*>(b) + kHeader;
    end_ = reinterpret_cast<char*>(b) + size;
  }
  const auto at = reinterpret_cast<uintptr_t>(at_);
  char* p = at_ + ((at + align - 1) / align * align - at);
  at_ = p + n;
  return p;
}

ResultBuilder::~ResultBuilder() { clear(); }

void ResultBuilder::drop_rows() {
  // The row pointers lead into the arena, so both go together. The columns stay for rows still to
  // come.
  rows_.clear();
  arena_.clear();
}

void ResultBuilder::clear() {
  drop_rows();
  // Column names are separate malloc copies outside the arena, so drop_rows does not reach them.
  for (auto& c : cols_) std::free(c.name);
  cols_.clear();
}

void ResultBuilder::add_column(int type, const char* name, size_t name_len, unsigned long size,
                               int decimals, int nullable) {
  SS_DB_COLUMN c{};
  c.type = type;
  c.name = dup_text(name ? name : "", name ? name_len : 0);
  c.size = size;
  c.decimals = decimals;
  c.nullable = nullable;
  cols_.push_back(c);
}

void ResultBuilder::begin_row() {
  // The row is as wide as the columns known now, so all of them have to be added before the first
  // row. Without columns it still gets one slot. The zeroing below makes a cell that is never set
  // a NULL pointer.
  size_t n = cols_.empty() ? 1 : cols_.size();
  auto** row = static_cast<SS_DB_VALUE**>(arena_.take(n * sizeof(SS_DB_VALUE*)));
  std::memset(row, 0, n * sizeof(SS_DB_VALUE*));
  rows_.push_back(row);
}

void ResultBuilder::set_cell(int col, const char* text, size_t len) {
  if (rows_.empty() || col < 0 || col >= columns()) return;
  auto* cell = static_cast<SS_DB_VALUE*>(arena_.take(sizeof(SS_DB_VALUE)));
  init_value(cell);
  // An empty text leaves value NULL, just as a NULL text does. A cell that was never set differs
  // from both: the row holds no cell for it.
  if (text && len > 0) {
    char* copy = static_cast<char*>(arena_.take(len + 1));
    std::memcpy(copy, text, len);
    copy[len] = 0;
    cell->value = copy;
  }
  rows_.back()[col] = cell;  // a cell set twice keeps its last text
}

int ResultBuilder::hand_over(SS_DB_RESULT** out) {
  // Counted first, because release empties the builder.
  const int n = rows();
  SS_DB_RESULT* r = release();
  if (out)
    *out = r;
  else
    ss_db_result_free(r);
  return n;
}

SS_DB_RESULT* ResultBuilder::release() {
  // Without rows there is no result set: the caller gets NULL beside a count of 0, and the columns
  // are dropped.
  if (rows_.empty()) {
    clear();
    return nullptr;
  }
  auto* owned = static_cast<OwnedResult*>(std::calloc(1, sizeof(OwnedResult)));
  if (!owned) throw std::bad_alloc();
  SS_DB_RESULT* r = &owned->pub;
  r->nrows = rows();
  r->ncols = columns();
  r->cols = static_cast<SS_DB_COLUMN*>(std::calloc(cols_.empty() ? 1 : cols_.size(),
                                                   sizeof(SS_DB_COLUMN)));
  // A flat copy passes the name pointers on to the result, which is why cols_ is cleared below
  // without freeing them; ss_db_result_free does that.
  std::memcpy(r->cols, cols_.data(), cols_.size() * sizeof(SS_DB_COLUMN));
  r->rows = static_cast<SS_DB_VALUE***>(std::calloc(rows_.size(), sizeof(SS_DB_VALUE**)));
  std::memcpy(r->rows, rows_.data(), rows_.size() * sizeof(SS_DB_VALUE**));
  owned->blocks = arena_.release();
  cols_.clear();
  rows_.clear();
  return r;
}

int query_result(QueryInto into, void* conn, const char* sql, const ss_db_param* params, int count,
                 SS_DB_RESULT** out) {
  if (out) *out = nullptr;
  ResultBuilder rows;
  // A negative answer leaves *out NULL, and the builder's destructor frees whatever was read.
  // Otherwise the driver's own number is returned, not a count made here.
  const int n = into(conn, sql, params, count, &rows);
  if (n < 0) return -1;
  rows.hand_over(out);
  return n;
}

std::string param_count_error(int expected, int given) {
  return format("the statement has %d parameter marks but %d values were given", expected, given);
}

// Passes the parameters through session variables. An IN and an OUT parameter give "set
// @v_tmp0=?", "call p(@v_tmp0,@v_tmp1);" and "select @v_tmp0,@v_tmp1;". The variables belong to
// the connection, so no other call may use it between these statements.
int call_with_session_vars(void* conn, const ss_db_ops& ops, const char* name,
                           ss_db_call_param* params, int count) {
  if (!conn) return -1;
  if (!procedure_name_ok(name)) {
    SS_LOG_ERROR("Invalid procedure name[%s]\n", name ? name : "");
    return -1;
  }
  if (count < 0 || (count > 0 && !params)) return -1;
  std::vector<ss_db_param> bound;
  std::string set_sql;
  for (int i = 0; i < count; ++i) {
    // dir is a bit mask: a parameter with both bits is set here and read back at the end. All
    // types are checked in this loop, so an unknown one returns before a statement is sent.
    if (!(params[i].dir & SS_DB_PARAM_IN)) continue;
    ss_db_param p;
    if (!call_param(params[i], &p)) {
      SS_LOG_ERROR(" ERROR: Unknow type[%d]\t", params[i].type);
      return -1;
    }
    set_sql += set_sql.empty() ? "set " : ", ";
    set_sql += format("@v_tmp%d=?", i);
    bound.push_back(p);
  }
  if (!set_sql.empty()) {
    SS_LOG_DEBUG("Pre SQL[%s]", set_sql.c_str());
    if (ops.execute_params(conn, set_sql.c_str(), bound.data(), static_cast<int>(bound.size())) < 0)
      return -1;
  }
  std::string vars;
  // Each parameter gets a variable whatever its direction, so column i of the select below is
  // parameter i.
  for (int i = 0; i < count; ++i) vars += format(i ? ",@v_tmp%d" : "@v_tmp%d", i);
  std::string call_sql = count ? format("call %s(%s);", name, vars.c_str()) : format("call %s();", name);
  SS_LOG_DEBUG("Call SQL[%s]", call_sql.c_str());
  if (ops.execute(conn, call_sql.c_str()) < 0) return -1;
  if (count == 0) return 0;
  std::string post_sql = format("select %s;", vars.c_str());
  SS_LOG_DEBUG("Post SQL[%s]", post_sql.c_str());
  SS_DB_RESULT* res = nullptr;
  if (ops.query(conn, post_sql.c_str(), &res) < 0) return -1;
  for (int i = 0; i < count; ++i) {
    if (!(params[i].dir & SS_DB_PARAM_OUT)) continue;
    SS_DB_VALUE* cell = ss_db_result_cell(res, 0, i);
    // The caller releases out with ss_db_value_free; a pointer already there is overwritten. A
    // cell without text gives a value without text, a missing cell gives NULL.
    params[i].out = cell ? ss_db_value_new(cell->value ? cell->value : "",
                                           cell->value ? std::strlen(cell->value) : 0)
                         : nullptr;
  }
  ss_db_result_free(res);
  return 0;
}

}  // namespace ss_db_impl

// Texts and cells in an arena, a pointer per row: no allocation per cell,
// no copy as the table grows, and no conversions.
struct SS_DB_TEXTS {
  struct Cell {
    const char* text;  // NULL for an SQL NULL
    size_t len;
  };
  int nrows = 0;
  int ncols = 0;
  std::vector<Cell*> rows;
  ss_db_impl::Arena arena;
};

namespace {

class TextsBuilder final : public ss_db_impl::RowSink {
 public:
  void add_column(int, const char*, size_t, unsigned long, int, int) override { ++t_->ncols; }
  int columns() const override { return t_->ncols; }
  int rows() const override { return t_->nrows; }
  void begin_row() override {
    using Cell = SS_DB_TEXTS::Cell;
    const size_t n = static_cast<size_t>(t_->ncols);
    auto* row = static_cast<Cell*>(t_->arena.take(std::max<size_t>(n, 1) * sizeof(Cell),
                                                  alignof(Cell)));
    // Arena bytes are not cleared, so cells that are never set have to be made NULL here.
    std::fill(row, row + n, Cell{nullptr, 0});
    t_->rows.push_back(row);
    ++t_->nrows;
  }
  void set_cell(int col, const char* text, size_t len) override {
    if (t_->nrows == 0 || col < 0 || col >= t_->ncols) return;
    // A NULL text is stored as an empty one, so a cell reads as NULL only when set_cell was never
    // called for it.
    len = text ? len : 0;
    auto* copy = static_cast<char*>(t_->arena.take(len + 1, 1));
    if (len) std::memcpy(copy, text, len);
    copy[len] = '\0';
    t_->rows.back()[col] = {copy, len};
  }
  void drop_rows() override {
    t_->nrows = 0;
    t_->rows.clear();
    t_->arena.clear();
  }
  // The table, or NULL when no row came.
  SS_DB_TEXTS* release() { return t_->nrows == 0 ? nullptr : t_.release(); }

 private:
  // Once release has given the table away this is NULL and the builder must not be used again.
  // Without rows the table is freed together with the builder.
  std::unique_ptr<SS_DB_TEXTS> t_ = std::make_unique<SS_DB_TEXTS>();
};

}  // namespace

extern "C" {

// ------------------------------------------------------------ conversions

unsigned int ss_db_value_as_uint(const SS_DB_VALUE* v) {
  return has_text(v) ? static_cast<unsigned int>(std::strtoul(v->value, nullptr, 10)) : 0;
}
int ss_db_value_as_int(const SS_DB_VALUE* v) { return ss_db_text_as_int(v ? v->value : nullptr); }
// strtol stops at the first character that is not part of the number: "12abc" gives 12, and "abc"
// gives 0, the same as no value.
int ss_db_text_as_int(const char* text) {
  return has_text(text) ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0;
}
long ss_db_value_as_long(const SS_DB_VALUE* v) {
  return has_text(v) ? std::strtol(v->value, nullptr, 10) : 0;
}
unsigned long ss_db_value_as_ulong(const SS_DB_VALUE* v) {
  return has_text(v) ? std::strtoul(v->value, nullptr, 10) : 0;
}
long long ss_db_value_as_int64(const SS_DB_VALUE* v) {
  return has_text(v) ? std::strtoll(v->value, nullptr, 10) : 0;
}
unsigned long long ss_db_value_as_uint64(const SS_DB_VALUE* v) {
  return has_text(v) ? parse_uint64_clamped(v->value) : 0;
}
float ss_db_value_as_float(const SS_DB_VALUE* v) {
  return has_text(v) ? static_cast<float>(std::atof(v->value)) : 0.0f;
}
double ss_db_value_as_double(const SS_DB_VALUE* v) { return has_text(v) ? std::atof(v->value) : 0.0; }
long long ss_db_value_as_time(const SS_DB_VALUE* v) {
  if (!has_text(v)) return 0;
  std::tm tm{};
  // Text after the seconds is ignored, while a date without a time does not match and gives 0.
  if (!strptime(v->value, "%Y-%m-%d %H:%M:%S", &tm)) return 0;
  // Lets mktime find out whether daylight saving was in force; the text is read as local time.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : static_cast<long long>(t);
}
const char* ss_db_value_as_string(const SS_DB_VALUE* v) { return has_text(v) ? v->value : nullptr; }

SS_DB_VALUE* ss_db_value_new(const char* text, size_t len) {
  auto* v = static_cast<SS_DB_VALUE*>(std::malloc(sizeof(SS_DB_VALUE)));
  if (!v) return nullptr;
  ss_db_impl::init_value(v);
  if (text && len > 0) v->value = dup_text(text, len);
  return v;
}

// For values from ss_db_value_new only. The cells of a result set live in arena blocks and go with
// ss_db_result_free.
void ss_db_value_free(SS_DB_VALUE* v) {
  if (!v) return;
  std::free(v->value);
  std::free(v);
}

// The names stand in the order of the type numbers, SS_DB_DATETIME last, so a new type needs its
// name at the matching place.
const char* ss_db_type_name(int type) {
  static const char* const kNames[] = {"SS_DB_INT",       "SS_DB_UINT",      "SS_DB_LONG",
                                       "SS_DB_ULONG",     "SS_DB_LONGLONG",  "SS_DB_ULONGLONG",
                                       "SS_DB_FLOAT",     "SS_DB_DOUBLE",    "SS_DB_STRING",
                                       "SS_DB_DATETIME"};
  return type >= 0 && type <= SS_DB_DATETIME ? kNames[type] : "SS_DB_UNKNOWN";
}

// ------------------------------------------------------------ result sets

void ss_db_result_free(SS_DB_RESULT* result) {
  if (!result) return;
  // Every result set is made by the builder: its cells go with its blocks.
  auto* owned = reinterpret_cast<ss_db_impl::OwnedResult*>(result);
  ss_db_impl::Arena::free_blocks(owned->blocks);
  std::free(result->rows);
  if (result->cols) {
    for (int c = 0; c < result->ncols; ++c) std::free(result->cols[c].name);
  }
  std::free(result->cols);
  std::free(owned);
}

// NULL stands for a position outside the set as well as for a cell that was never set.
SS_DB_VALUE* ss_db_result_cell(const SS_DB_RESULT* result, int row, int col) {
  if (!result || row < 0 || row >= result->nrows || col < 0 || col >= result->ncols) return nullptr;
  return result->rows[row] ? result->rows[row][col] : nullptr;
}

void ss_db_result_dump(const SS_DB_RESULT* result) {
  // Tested first, so that the whole table is not turned into text for a log level that would drop
  // it.
  if (!result || ss_log_get_level() > SS_LOG_LEVEL_DEBUG) return;
  const std::string rule(79, '=');
  std::string t = rule + "\n";
  t += format("There are [%d] rows and [%d] columns\n", result->nrows, result->ncols);
  t += rule + "\n";
  for (int c = 0; c < result->ncols; ++c) {
    t += format("%s[%s]\t", result->cols[c].name ? result->cols[c].name : "",
                ss_db_type_name(result->cols[c].type));
  }
  t += "\n";
  for (int r = 0; r < result->nrows; ++r) {
    for (int c = 0; c < result->ncols; ++c) {
      const SS_DB_VALUE* v = ss_db_result_cell(result, r, c);
      t += v ? std::string(v->value ? v->value : "") + "\t" : "NULL\t";
    }
    t += "\n";
  }
  t += rule;
  SS_LOG_DEBUG("\n>>>>>>>>>>>>SS_DB_RESULT DUMP>>>>>>>>>>>>\n%s\n", t.c_str());
}

// -------------------------------------------------------------------- URLs

ss_db_conf* ss_db_conf_new(const char* url) {
  if (!url) {
    SS_LOG_ERROR("Invalid database URL: none given\n");
    return nullptr;
  }
  std::string why;
  ss_db_conf* conf = parse_url(url, &why);
  // An empty reason means parse_url has already logged the unknown scheme.
  if (!conf && !why.empty())
    SS_LOG_ERROR("Invalid database URL[%s]: %s\n", ss_db_impl::mask(url).c_str(), why.c_str());
  return conf;
}

void ss_db_conf_free(ss_db_conf* conf) { std::free(conf); }

char* ss_db_url_build(const char* scheme, const char* user, const char* password,
                      const char* address, const char* database) {
  std::string s = scheme ? scheme : "";
  std::string u = user ? user : "", p = password ? password : "";
  std::string a = address ? address : "", d = database ? database : "";
  std::string url = s + "://";
  if (!u.empty() || !p.empty()) {
    url += u;
    if (!p.empty()) url.append(":").append(p);
    url += '@';
  }
  url.append(a).append("/").append(d);
  // Nothing is escaped, so the URL is read back and compared part by part. User a:b with password
  // c gives a:b:c, which parses as user a and password b:c and is refused.
  std::string why;
  ss_db_conf* conf = parse_url(url, &why);
  std::string address_back;
  if (conf) {
    address_back = conf->host;
    // The ':' test keeps an explicit port 0 in the comparison. The port comes back as a plain
    // number, so h:03306 returns as h:3306 and does not match.
    if (conf->port || a.find(':') != std::string::npos)
      address_back.append(":").append(std::to_string(conf->port));
  }
  bool same = conf && conf->user == u && conf->password == p && conf->database == d &&
              address_back == a;
  if (conf && !same) {
    why = u.find(':') != std::string::npos
              ? "a ':' in the user cannot be told from the password"
              : "an '@' or '/' in the address or database cannot be told from the credentials";
  }
  ss_db_conf_free(conf);
  if (!same) {
    SS_LOG_ERROR("Can not build database URL[%s]: %s\n", ss_db_impl::mask(url).c_str(),
                 why.empty() ? "unknown scheme" : why.c_str());
    return nullptr;
  }
  return dup_string(url);
}

char* ss_db_mask_secrets(const char* text) {
  return text ? dup_string(ss_db_impl::mask(text)) : nullptr;
}

// ---------------------------------------------------------------- handles

ss_db* ss_db_new_with_charset(const char* url, int charset) {
  return ss_db_new_with_timeouts(url, charset, 0, 0);
}

ss_db* ss_db_new_with_timeouts(const char* url, int charset, int connect_timeout,
                               int query_timeout) {
  ss_db_conf* conf = ss_db_conf_new(url);
  if (!conf) return nullptr;
  conf->charset = charset;
  // 0 or less keeps the default from parse_url; ss_db_new_with_charset relies on this for both
  // time-outs.
  if (connect_timeout > 0) conf->connect_timeout = connect_timeout;
  if (query_timeout > 0) conf->query_timeout = query_timeout;
  const ss_db_ops* ops = nullptr;
  switch (conf->schema) {
    case SS_DB_SCHEMA_MYSQL:
      ops = &ss_db_mysql_ops;
      break;
    case SS_DB_SCHEMA_ODBC:
      ops = &ss_db_odbc_ops;
      break;
    case SS_DB_SCHEMA_SQLITE:
      ops = &ss_db_sqlite_ops;
      break;
    default:
      SS_LOG_ERROR("Not support yet for URL [%s]\n", ss_db_impl::mask(url).c_str());
      ss_db_conf_free(conf);
      return nullptr;
  }
  auto* db = static_cast<ss_db*>(std::calloc(1, sizeof(ss_db)));
  if (!db) {
    ss_db_conf_free(conf);
    return nullptr;
  }
  db->conf = conf;
  db->ops = ops;
  db->start_keep_alive = start_keep_alive;
  db->stop_keep_alive = stop_keep_alive;
  db->reconnect = reconnect;
  db->keep_alive = new ss_db_keep_alive;
  ss_mutex_create(&db->mutex);
  // Opened last: the mutex and keep_alive exist by now, so a failed open can be undone by
  // ss_db_free, which skips the NULL connection. The keep-alive thread runs only after
  // start_keep_alive is called.
  db->conn = ops->open(conf);
  if (db->conn) return db;
  ss_db_free(db);
  return nullptr;
}

void ss_db_free(ss_db* db) {
  if (!db) return;
  // The thread uses the connection, the mutex and keep_alive, so it has to end before any of them
  // goes. Other users of the handle must be done by then too.
  stop_keep_alive(db);
  ss_mutex_lock(&db->mutex);
  if (db->conn) db->ops->close(db->conn);
  db->conn = nullptr;
  ss_mutex_unlock(&db->mutex);
  ss_db_conf_free(db->conf);
  ss_mutex_destroy(&db->mutex);
  delete db->keep_alive;
  std::free(db);
}

int ss_db_keep_alive_pass(ss_db* db) {
  if (!db) return -1;
  ss_mutex_lock(&db->mutex);
  int rc = 0;
  SS_DB_RESULT* res = nullptr;
  // A NULL connection left by a failed reconnect counts as dead, so each pass tries again. The
  // result is 0 for a live connection, 1 for a reopened one and -1 for a failure. reconnect locks
  // the mutex this thread already holds, so ss_mutex has to allow nested locking.
  if (!db->conn || db->ops->query(db->conn, "select 1;", &res) < 0)
    rc = reconnect(db) == 0 ? 1 : -1;
  ss_db_result_free(res);
  ss_mutex_unlock(&db->mutex);
  return rc;
}

}  // extern "C"

namespace {

// `op(conn)` under the handle's mutex; `none` for a NULL handle or
// connection.
template <class R, class Op>
R locked(ss_db* db, R none, Op op) {
  // The lock covers a single operation. Calls that belong together, such as an insert and
  // ss_db_insert_id, need the caller to keep other threads off the handle.
  if (!db) return none;
  ss_mutex_lock(&db->mutex);
  R r = db->conn ? op(db->conn) : none;
  ss_mutex_unlock(&db->mutex);
  return r;
}

}  // namespace

extern "C" {

int ss_db_execute(ss_db* db, const char* sql, const ss_db_param* params, int count) {
  return locked(db, -1, [&](void* conn) {
    // With a count of 0 or less the plain call is used and params is not looked at.
    return count > 0 ? db->ops->execute_params(conn, sql, params, count)
                     : db->ops->execute(conn, sql);
  });
}

int ss_db_query(ss_db* db, const char* sql, const ss_db_param* params, int count,
                SS_DB_RESULT** out) {
  // Cleared before the lock, so it is NULL even when there is no connection and the driver is
  // never asked.
  if (out) *out = nullptr;
  return locked(db, -1, [&](void* conn) {
    return count > 0 ? db->ops->query_params(conn, sql, params, count, out)
                     : db->ops->query(conn, sql, out);
  });
}

int ss_db_query_texts(ss_db* db, const char* sql, const ss_db_param* params, int count,
                      SS_DB_TEXTS** out) {
  if (out) *out = nullptr;
  TextsBuilder rows;
  // The driver fills the builder under the lock; handing the table out touches only the builder
  // and can follow the unlock.
  const int rc = locked(db, -1, [&](void* conn) {
    return db->ops->query_into(conn, sql, params, count, &rows);
  });
  if (rc < 0) return -1;
  SS_DB_TEXTS* t = rows.release();
  if (out)
    *out = t;
  else
    ss_db_texts_free(t);
  return rc;
}

int ss_db_texts_rows(const SS_DB_TEXTS* texts) { return texts ? texts->nrows : 0; }

int ss_db_texts_cols(const SS_DB_TEXTS* texts) { return texts ? texts->ncols : 0; }

const char* ss_db_texts_cell(const SS_DB_TEXTS* texts, int row, int col, size_t* len) {
  if (len) *len = 0;
  if (!texts || row < 0 || row >= texts->nrows || col < 0 || col >= texts->ncols) return nullptr;
  // The text belongs to the table and is valid until ss_db_texts_free. An SQL NULL gives a NULL
  // pointer, an empty text a pointer to its terminator, both with length 0.
  const SS_DB_TEXTS::Cell& cell = texts->rows[static_cast<size_t>(row)][col];
  if (cell.text && len) *len = cell.len;
  return cell.text;
}

void ss_db_texts_free(SS_DB_TEXTS* texts) { delete texts; }

long long ss_db_insert_id(ss_db* db) {
  return locked(db, 0LL, [&](void* conn) { return db->ops->insert_id(conn); });
}

const char* ss_db_error(ss_db* db) {
  // Without a connection there is no driver to ask and the text is empty, so an empty text is no
  // proof of success.
  const char* e = locked(db, "", [&](void* conn) { return db->ops->error(conn); });
  return e ? e : "";
}

}  // extern "C"
