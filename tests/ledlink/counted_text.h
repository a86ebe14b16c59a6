// A host string as the library receives it: reference count and length in
// the 8 bytes before the first character, a NUL after the last. The buffer
// is exactly that size, so a read past the text shows under the sanitizer.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ledtest {

struct CountedText {
  explicit CountedText(const std::string& s) : mem(8 + s.size() + 1, 0) {
    const std::int32_t refs = 1, len = static_cast<std::int32_t>(s.size());
    std::memcpy(mem.data(), &refs, 4);
    std::memcpy(mem.data() + 4, &len, 4);
    std::memcpy(mem.data() + 8, s.data(), s.size());
  }
  const char* text() const { return mem.data() + 8; }
  std::vector<char> mem;
};

}  // namespace ledtest
