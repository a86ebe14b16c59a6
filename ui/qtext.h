// Text between the core (GBK bytes) and the widgets (UTF-16 QString).
// Every UI file converts through these two calls; Qt's own 8-bit
// conversions assume UTF-8 and would garble GBK.
#pragma once
#include <QString>

#include <string>
#include <string_view>

#include "platform/gbk.h"

namespace rx {

inline QString qt_from_gbk(std::string_view gbk) {
  const std::u16string u = gbk_to_utf16(gbk);
  return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

// A null pointer is an empty text.
inline QString qt_from_gbk(const char* gbk) {
  return gbk ? qt_from_gbk(std::string_view(gbk)) : QString();
}

inline std::string qt_to_gbk(const QString& text) {
  return utf16_to_gbk(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size())));
}

}  // namespace rx
