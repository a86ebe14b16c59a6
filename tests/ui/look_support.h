// What the look tests share: one fixed font and style for the whole
// application while a test runs (the product keeps the desktop's), and
// intercom calls for the base settings page that answer from memory.
#pragma once
#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "SetBaseDlg.h"

namespace rx::test {

// Addresses named (never bound) by these tests lie in 127.81.0.0/16.
// WenQuanYi Zen Hei at a fixed pixel size, the Fusion style and its own
// palette; the application's font comes back when the object goes.
class FixedLooks {
 public:
  FixedLooks() : old_font_(QApplication::font()) {
    if (QApplication::style()->name().compare(u"fusion", Qt::CaseInsensitive) != 0)
      QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferFullHinting);
    QApplication::setFont(font);
  }
  ~FixedLooks() { QApplication::setFont(old_font_); }
  FixedLooks(const FixedLooks&) = delete;
  FixedLooks& operator=(const FixedLooks&) = delete;

 private:
  QFont old_font_;
};

// The base page's intercom: one local address, in use, and every setting
// call answered at once.
inline CSetBaseDlg::Intercom LoopbackIntercom() {
  // Fixed texts (not per test): they show in the golden pictures.
  static const std::string ip = "127.81.1.1";
  CSetBaseDlg::Intercom i;
  i.getActiveNetDevIp = [](char* buf, int size) {
    std::snprintf(buf, static_cast<size_t>(size), "%s", ip.c_str());
    return 0;
  };
  i.getNetDevIpList = [](char (*ips)[32], int max, int* count) {
    *count = 1;
    if (max > 0) std::snprintf(ips[0], 32, "%s", ip.c_str());
    return 0;
  };
  i.setActiveNetDevIp = [](const char*) { return 0; };
  i.settingGet = [](int, void* buf, int size, int* len) {
    const int n = std::snprintf(static_cast<char*>(buf), static_cast<size_t>(size), "%s",
                                "127.81.1.2");
    if (len) *len = n;
    return 0;
  };
  i.settingSet = [](int, const void*, int) { return 0; };
  i.masterNumber = []() -> std::optional<int> { return 1000; };
  i.usefulAdapters = [](std::vector<AdapterInfo>& list) {
    list.clear();
    return size_t{0};
  };
  return i;
}

}  // namespace rx::test
