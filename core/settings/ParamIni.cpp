/*
 * Turns the bytes of param.ini into GBK text, splits them into sections and items, and fills the
 * one settings object that GetParamIni hands out. Load reads the file and passes it to Parse,
 * which decodes first, so that Find and GetInt compare GBK names with GBK names. LoadParamIni
 * creates a missing file, reads it, records what was wrong and then takes each value or its
 * default. GetWindowSignAddress shares only the path with those settings and parses the file again
 * on each call.
 */
#include "ParamIni.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "platform/gbk.h"
#include "platform/paths.h"
#include "ss_log.h"

namespace {

// Tests the byte values 9 to 13 and the space directly, so the result depends neither on the
// locale nor on the sign of char for bytes from 0x80 up.
bool is_blank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive for ASCII only. A double-byte character compares exactly:
// its trail byte may look like an ASCII letter.
bool names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Both bytes of a pair are compared here and stepped over together. A lead byte at the very
    // end has no partner and falls through to the single-byte comparison.
    if (rx::gbk_is_lead(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// First `c` that is a character of its own, not the trail byte of a
// double-byte character (']' can be one).
size_t gbk_find(std::string_view s, char c) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == c) return i;
    if (rx::gbk_is_lead(static_cast<unsigned char>(s[i]))) ++i;
  }
  return std::string_view::npos;
}

// True when `bytes` is well-formed UTF-8 (an incomplete last character
// counts, as in a file cut short) with at least one non-ASCII character.
bool looks_utf8(std::string_view bytes) {
  bool wide = false;
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // n is the number of continuation bytes the lead byte announces, 9 marking a byte that can't
    // start a character. For 0xE4, masking with 0xF0 gives 0xE0, so n is 2 and the character takes
    // three bytes.
    size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    // The lead bytes 0xC0 and 0xC1 could only encode ASCII in two bytes, which UTF-8 forbids.
    if (n == 9 || (n == 1 && c < 0xC2)) return false;
    if (n) wide = true;
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= bytes.size()) return wide;  // cut inside the last character
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return wide;
}

// Matched byte for byte against GBK text, so these literals have to be GBK in the running program
// too.
const char* const kKnownSections[] = {"系统", "自动叫号", "澜屿医院", "取药主显示屏3"};

// How many of the known section names appear as "[name]" in GBK text.
int known_sections(const std::string& gbk) {
  int n = 0;
  for (const char* name : kKnownSections)
    if (gbk.find(std::string("[") + name + "]") != std::string::npos) ++n;
  return n;
}

// Returns the text as GBK and names the encoding it took. A byte order mark decides first, then
// UTF-8 validity together with the section names; what remains, pure ASCII included, passes
// through unchanged as GBK.
std::string decode(std::string_view bytes, std::string* encoding) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    // Starts behind the two-byte mark and joins each pair low byte first: 0x41 0x00 becomes
    // 0x0041. An odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    *encoding = "UTF-16LE";
    return rx::utf16_to_gbk(text);
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    *encoding = "UTF-8 with BOM";
    return rx::utf8_to_gbk(bytes.substr(3));
  }
  // Without a mark: Notepad's UTF-8 is told by its validity. GBK text that
  // is valid UTF-8 too is rare; the known section names decide then.
  if (looks_utf8(bytes)) {
    std::string as_utf8 = rx::utf8_to_gbk(bytes);
    const std::string as_gbk(bytes);
    // A tie goes to UTF-8, so a valid UTF-8 file with none of the known sections is still read as
    // UTF-8.
    if (known_sections(as_utf8) >= known_sections(as_gbk)) {
      *encoding = "UTF-8";
      return as_utf8;
    }
  }
  *encoding = "GBK";
  return std::string(bytes);
}

std::string param_ini_path() { return rx::program_dir() + "param.ini"; }

const char kSystem[] = "系统";
const char kAutoCall[] = "自动叫号";
const char kLed[] = "澜屿医院";
const char kScreen3[] = "取药主显示屏3";

}  // namespace

// Known sections present in the file read.
int known_sections_read(const CProfileIni& ini) {
  int n = 0;
  for (const char* name : kKnownSections) n += ini.HasSection(name) ? 1 : 0;
  return n;
}

// False means only that the file could not be opened; the sections are then empty and lookups find
// nothing. An empty file loads with true.
bool CProfileIni::Load(const std::string& path) {
  sections_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Parse(bytes);
  return true;
}

void CProfileIni::Parse(std::string_view bytes) {
  sections_.clear();
  std::string text = decode(bytes, &encoding_);
  std::string_view rest = text;
  // Points into sections_, which may move its elements when it grows. It stays valid because it is
  // set again right after each push_back.
  Section* current = nullptr;
  while (!rest.empty()) {
    size_t end = rest.find_first_of("\r\n");
    std::string_view line = trim(rest.substr(0, end));
    // Cuts at a single CR or LF. With CRLF the LF left over yields an empty line, which the next
    // check skips.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = gbk_find(line.substr(1), ']');
      if (close == std::string_view::npos) continue;
      // close counts from behind the opening bracket, so it is also the length of the name: "[ab]"
      // gives close 2 and the name "ab".
      sections_.push_back({std::string(trim(line.substr(1, close))), {}});
      current = &sections_.back();
      continue;
    }
    if (!current) continue;
    size_t eq = line.find('=');  // '=' is never a trail byte
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    // Takes off one matching pair of quotes after trimming, so blanks inside the quotes survive.
    // The size check keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    current->items.push_back({std::string(key), std::string(value)});
  }
}

bool CProfileIni::HasSection(std::string_view section) const {
  for (const Section& s : sections_)
    if (names_equal(s.name, section)) return true;
  return false;
}

// The first match in file order wins. Sections repeated under one name are searched one after the
// other, as if joined. The pointer refers to the stored item and holds until the next Load or
// Parse.
const std::string* CProfileIni::Find(std::string_view section, std::string_view key) const {
  for (const Section& s : sections_) {
    if (!names_equal(s.name, section)) continue;
    for (const Item& it : s.items)
      if (names_equal(it.key, key)) return &it.value;
  }
  return nullptr;
}

int CProfileIni::GetInt(std::string_view section, std::string_view key, int def) const {
  const std::string* v = Find(section, key);
  // The default covers a missing or empty value only. Otherwise the leading digits count: "12ab"
  // gives 12, and text without digits gives 0.
  if (!v || v->empty()) return def;
  const char* p = v->c_str();
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  // Wraps to 32 bits, as the platform's read does.
  unsigned n = 0;
  while (*p >= '0' && *p <= '9') n = n * 10u + static_cast<unsigned>(*p++ - '0');
  // Negates in unsigned arithmetic, where wrapping is defined: "-5" gives 0u - 5, which converts
  // to -5.
  return static_cast<int>(neg ? 0u - n : n);
}

ParamIniSettings& GetParamIni() {
  static ParamIniSettings settings;
  return settings;
}

// Returns 0 only when there is no path; an unreadable file or bad values still give 1, with the
// reasons in s.error.
int LoadParamIni() {
  ParamIniSettings& s = GetParamIni();
  // Resets the object in place: references from GetParamIni stay valid, and error text from an
  // earlier load doesn't mix with the new.
  s = ParamIniSettings{};
  s.path = param_ini_path();
  if (s.path.empty()) return 0;

  // O_EXCL makes the open fail with EEXIST on an existing file, so its content is untouched and
  // created is true only when this call made the file.
  int fd = open(s.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  const bool created = fd >= 0;
  if (fd >= 0)
    close(fd);
  else if (errno != EEXIST)
    SS_LOG_WARN("create %s failed, errno %d", s.path.c_str(), errno);

  auto problem = [&s](const std::string& what) {
    SS_LOG_ERROR("param.ini [%s] %s", s.path.c_str(), what.c_str());
    if (!s.error.empty()) s.error += "; ";
    s.error += what;
  };
  CProfileIni ini;
  std::error_code ec;
  const auto size = std::filesystem::file_size(s.path, ec);
  if (!ini.Load(s.path)) {
    problem("can not be read: every value takes its default");
  } else if (!ec && size == 0 && !created) {
    // A file created just above is empty too, but that is a normal first start and isn't reported.
    problem("is empty: every value takes its default");
  } else if (!ec && size > 0 &&
             known_sections_read(ini) == 0) {
    problem("holds none of its sections (" + ini.Encoding() +
            " read): every value takes its default");
  }
  s.encoding = ini.Encoding();
  SS_LOG_INFO("param.ini [%s] read as %s", s.path.c_str(), s.encoding.c_str());
  // Checks for a digit after an optional sign before calling GetInt, which would turn plain text
  // into 0 instead of the default.
  auto get = [&](const char* section, const char* key, int def) {
    const std::string* v = ini.Find(section, key);
    if (v && !v->empty()) {
      const char* p = v->c_str();
      if (*p == '-' || *p == '+') ++p;
      if (*p >= '0' && *p <= '9') return ini.GetInt(section, key, def);
    }
    // A missing key takes its default silently; a key that is present but empty or not numeric is
    // reported as well.
    if (v) problem(std::string("[") + section + "] " + key + "=" + *v +
                   " is not a number: default " + std::to_string(def) + " used");
    return def;
  };
  s.custom_mode = get(kSystem, "用户定制", 0);
  s.keep_today_only = get(kSystem, "只保留今天数据", 1);
  s.auto_call_max_per_window = get(kAutoCall, "窗口最大人数", 0);
  s.led_com_port = get(kLed, "串口号", 1);
  s.led_baud_rate = get(kLed, "波特率", 9600);
  s.led_color = get(kLed, "颜色", 1);
  s.led_brightness = get(kLed, "亮度", 16);
  s.screen3_called_rows = get(kScreen3, "呼叫最大人数", 1);
  s.screen3_waiting_rows = get(kScreen3, "等待最大人数", 30);
  s.screen3_passed_rows = get(kScreen3, "过号最大人数", 30);
  return 1;
}

// Reads the file afresh, so an edited address counts without a reload. The window number is its
// own default: window 3 without an entry, or with no readable file, gives 3.
int GetWindowSignAddress(int window) {
  const std::string& loaded = GetParamIni().path;
  CProfileIni ini;
  ini.Load(loaded.empty() ? param_ini_path() : loaded);
  char key[64];
  std::snprintf(key, sizeof key, "%d号窗口屏地址", window);
  return ini.GetInt(kLed, key, window);
}
