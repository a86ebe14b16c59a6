// Typed text inside a LIKE pattern (with escape '\'): the wildcards and the
// escape character itself are escaped, so the text matches literally.
#pragma once
#include <string>

inline std::string LikeLiteral(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}
