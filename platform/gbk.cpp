#include "platform/gbk.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace rx {
namespace {

// One conversion through iconv. On an invalid or incomplete sequence, writes
// `repl` and skips `skip` input bytes so the rest still converts.
std::string convert(const char* to, const char* from, const char* in, size_t len,
                    std::string_view repl, size_t skip) {
  std::string out;
  if (len == 0) return out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  std::vector<char> buf(len * 4 + 16);
  char* src = const_cast<char*>(in);
  size_t left = len;
  while (left > 0) {
    char* dst = buf.data();
    size_t room = buf.size();
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf.data(), static_cast<size_t>(dst - buf.data()));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: replace and step over the bad unit.
    out.append(repl);
    size_t step = skip < left ? skip : left;
    src += step;
    left -= step;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string gbk_to_utf8(std::string_view gbk) {
  return convert("UTF-8", "GBK", gbk.data(), gbk.size(), "\xEF\xBF\xBD", 1);
}

std::string utf8_to_gbk(std::string_view utf8) {
  // Step over one whole UTF-8 sequence when it has no GBK form.
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    size_t j = i;
    while (j < utf8.size() && static_cast<unsigned char>(utf8[j]) < 0x80) ++j;
    out += std::string_view(utf8).substr(i, j - i);
    if (j >= utf8.size()) break;
    unsigned char c = static_cast<unsigned char>(utf8[j]);
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (j + n > utf8.size()) n = utf8.size() - j;
    std::string part = convert("GBK", "UTF-8", utf8.data() + j, n, "?", n);
    out += part.empty() ? std::string("?") : part;
    i = j + n;
  }
  return out;
}

std::u16string gbk_to_utf16(std::string_view gbk) {
  std::string bytes =
      convert("UTF-16LE", "GBK", gbk.data(), gbk.size(), std::string_view("\xFD\xFF", 2), 1);
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

std::string utf16_to_gbk(std::u16string_view utf16) {
  std::string bytes;
  bytes.reserve(utf16.size() * 2);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char16_t c = utf16[i];
    // GBK holds nothing outside the BMP: a pair (or a lone surrogate) is one '?'.
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF)
        ++i;
      c = u'?';
    }
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  // A lone surrogate or an unmappable character is one 2-byte unit.
  return convert("GBK", "UTF-16LE", bytes.data(), bytes.size(), "?", 2);
}

std::string_view gbk_cut(std::string_view gbk, size_t max_bytes) {
  size_t i = 0;
  while (i < gbk.size()) {
    size_t n = (gbk_is_lead(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size()) ? 2 : 1;
    if (i + n > max_bytes) break;
    i += n;
  }
  return gbk.substr(0, i);
}

size_t gbk_copy(char* dst, size_t size, std::string_view src) {
  if (!dst || size == 0) return 0;
  std::string_view cut = gbk_cut(src, size - 1);
  // An empty view may have no data at all.
  if (!cut.empty()) std::memcpy(dst, cut.data(), cut.size());
  dst[cut.size()] = '\0';
  return cut.size();
}

}  // namespace rx
