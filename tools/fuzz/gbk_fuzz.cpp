// Any bytes through the GBK conversions and cuts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/gbk.h"

namespace {

// Checks the byte pattern alone, not the code point. The lead byte gives the length: 0xE4 >> 4 is
// 14, so two bytes of the form 10xxxxxx must follow. A stray continuation byte or a character cut
// off at the end fails; empty text passes.
bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  const std::string utf8 = rx::gbk_to_utf8(in);
  if (!ValidUtf8(utf8)) __builtin_trap();
  // What came from GBK goes back without growing past the replacement marks.
  const std::string back = rx::utf8_to_gbk(utf8);
  if (back.size() > 2 * size) __builtin_trap();
  // These results are dropped: the calls only have to survive any input, including bytes that are
  // not UTF-8.
  rx::gbk_to_utf16(in);
  rx::gbk_to_utf8(rx::utf8_to_gbk(in));

  // An odd last byte is left out, and memcpy is used because the input may not be aligned for
  // char16_t.
  std::u16string wide(size / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * 2);
  rx::gbk_to_utf16(rx::utf16_to_gbk(wide));

  // The limits run from nothing to one past the end; size - 1 is guarded because it would wrap at
  // size 0.
  for (size_t max : {size_t{0}, size_t{1}, size_t{2}, size / 2, size > 0 ? size - 1 : 0, size,
                     size + 1}) {
    const std::string_view cut = rx::gbk_cut(in, max);
    if (cut.size() > max || cut.data() != in.data()) __builtin_trap();
    // At most the half of one character is left out.
    if (cut.size() + 1 < std::min(max, size)) __builtin_trap();
    char buf[64];
    const size_t cap = std::min(max, sizeof buf);
    if (cap == 0) continue;
    // The filler shows whether gbk_copy writes at or beyond cap.
    std::memset(buf, 0x5a, sizeof buf);
    const size_t n = rx::gbk_copy(buf, cap, in);
    if (n >= cap || buf[n] != '\0' || std::memcmp(buf, in.data(), n) != 0) __builtin_trap();
    for (size_t i = cap; i < sizeof buf; ++i)
      if (buf[i] != 0x5a) __builtin_trap();
  }
  return 0;
}
