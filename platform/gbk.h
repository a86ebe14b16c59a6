// GBK <-> UTF-8 / UTF-16 conversion. All 8-bit text of the system is GBK.
// Invalid input never fails: a bad byte becomes U+FFFD (to Unicode) and a
// character GBK cannot hold becomes '?' (to GBK).
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace rx {

std::string gbk_to_utf8(std::string_view gbk);
std::string utf8_to_gbk(std::string_view utf8);
std::u16string gbk_to_utf16(std::string_view gbk);
std::string utf16_to_gbk(std::u16string_view utf16);

// Longest prefix of `gbk` of at most `max_bytes` bytes that does not split a
// double-byte character.
std::string_view gbk_cut(std::string_view gbk, size_t max_bytes);

// Copies at most size-1 bytes of `src` into `dst` without splitting a
// double-byte character, always terminated. Returns the bytes copied.
size_t gbk_copy(char* dst, size_t size, std::string_view src);
// The same into a whole array, the bounded copy of a record's text field; a
// null `src` copies "".
template <size_t N>
size_t gbk_copy(char (&dst)[N], const char* src) {
  return gbk_copy(dst, N, std::string_view(src ? src : ""));
}
// The text of a record's field array, up to its terminator or its end.
template <size_t N>
std::string_view field_text(const char (&text)[N]) {
  return {text, strnlen(text, N)};
}

// True when byte `c` starts a double-byte GBK character.
inline bool gbk_is_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

}  // namespace rx
