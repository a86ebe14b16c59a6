#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "platform/gbk.h"

namespace {

// Narrow literals are GBK; u8 literals stay UTF-8.
std::string u8s(const char8_t* s) { return reinterpret_cast<const char*>(s); }

struct RoundTrip {
  const char* gbk;
  const char8_t* utf8;
  const char16_t* utf16;
};

TEST(Gbk, RoundTripsThroughUtf8AndUtf16) {
  const RoundTrip cases[] = {
      {"取药", u8"取药", u"取药"},
      {"输液室管理", u8"输液室管理", u"输液室管理"},
      {"抽血", u8"抽血", u"抽血"},
      {"A1号窗口", u8"A1号窗口", u"A1号窗口"},
      {"", u8"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(u8s(c.utf8));
    EXPECT_EQ(rx::gbk_to_utf8(c.gbk), u8s(c.utf8));
    EXPECT_EQ(rx::utf8_to_gbk(u8s(c.utf8)), c.gbk);
    EXPECT_EQ(rx::gbk_to_utf16(c.gbk), c.utf16);
    EXPECT_EQ(rx::utf16_to_gbk(c.utf16), c.gbk);
  }
  EXPECT_EQ(std::string("取药").size(), 4u);  // literals really are GBK
}

TEST(Gbk, InvalidInputIsReplacedNotDropped) {
  // A lone lead byte at the end, and a byte GBK never uses.
  EXPECT_EQ(rx::gbk_to_utf8("ab\x81"), u8s(u8"ab\uFFFD"));
  EXPECT_EQ(rx::gbk_to_utf8("\xFF" "x"), u8s(u8"\uFFFDx"));
  // Characters outside GBK, and broken UTF-8.
  EXPECT_EQ(rx::utf8_to_gbk(u8s(u8"a\U0001F600b")), "a?b");
  EXPECT_EQ(rx::utf8_to_gbk("a\xC3"), "a?");
  EXPECT_EQ(rx::utf16_to_gbk(u"x\xD800y"), "x?y");
  EXPECT_EQ(rx::utf16_to_gbk(u"a\U0001F600b"), "a?b");  // one character, one mark
  EXPECT_EQ(rx::gbk_to_utf16("\x81"), u"\uFFFD");
}

TEST(Gbk, CutNeverSplitsADoubleByteCharacter) {
  const std::string text = "A取药";  // 1 + 2 + 2 bytes
  struct {
    size_t max;
    const char* expected;
  } cases[] = {{0, ""}, {1, "A"}, {2, "A"}, {3, "A取"}, {4, "A取"}, {5, "A取药"}, {50, "A取药"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max);
    EXPECT_EQ(rx::gbk_cut(text, c.max), c.expected);
  }
  char buf[4];
  EXPECT_EQ(rx::gbk_copy(buf, sizeof buf, text), 3u);
  EXPECT_STREQ(buf, "A取");
  char one[1];
  EXPECT_EQ(rx::gbk_copy(one, sizeof one, text), 0u);
  EXPECT_STREQ(one, "");
}

TEST(Gbk, CopyIntoAFieldTakesNullAndEmptyTextsAsEmpty) {
  char field[4] = "xyz";
  EXPECT_EQ(rx::gbk_copy(field, sizeof field, std::string_view()), 0u);
  EXPECT_STREQ(field, "");
  std::strcpy(field, "xyz");
  EXPECT_EQ(rx::gbk_copy(field, static_cast<const char*>(nullptr)), 0u);
  EXPECT_STREQ(field, "");
  EXPECT_EQ(rx::gbk_copy(field, "A取药"), 3u);
  EXPECT_STREQ(field, "A取");
}

}  // namespace
