/*
 * Checks how message text is parsed and how values are read from it, without sockets or a started
 * library. Some tests call Message directly; the others wrap a parsed Message in a zv_netio_msg
 * and go through the exported C functions, which report by return code and output buffer. The
 * expected return codes are 0 for a value read, 1 for a string that was cut and -1 for a missing
 * key or bad argument.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/talkmesh/netio_message.h"
#include "talkmesh_win32_lib.h"

using rx::talkmesh::Message;

namespace {

// The action is copied out first, because the return statement moves the message away and it must
// not be read after that.
zv_netio_msg make(const std::string& text) {
  auto m = Message::parse(text.data(), text.size());
  EXPECT_TRUE(m.has_value()) << text;
  std::string action(m->action());
  return zv_netio_msg{std::move(*m), action};
}

struct FormCase {
  const char* name;
  std::string text;
};

// Makes failures show the form's name instead of the struct's bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class LineForms : public ::testing::TestWithParam<FormCase> {};

// Each form carries the same six lines, so one set of expectations fits all. The Name value
// contains a blank and a colon, which checks that a line is split at its first colon only and that
// just the blank after that colon is dropped.
TEST_P(LineForms, ReadTheSameValues) {
  zv_netio_msg msg = make(GetParam().text);
  EXPECT_STREQ(dll_zv_netio_msg_action(&msg), "Lcd_CheckIn");
  int v = 0;
  ASSERT_EQ(dll_zv_netio_action_pair_get_int_value(&msg, "GroupNum", &v), 0);
  EXPECT_EQ(v, 12);
  ASSERT_EQ(dll_zv_netio_action_pair_get_int_value(&msg, "Area", &v), 0);
  EXPECT_EQ(v, -3);
  char buf[64];
  ASSERT_EQ(dll_zv_netio_action_pair_get_str_value(&msg, "Account", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "SN1,1,0,0,51,7,0,2,127.0.0.5,0");
  ASSERT_EQ(dll_zv_netio_action_pair_get_str_value(&msg, "Name", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "张三 a:b");
  // A key with nothing after the colon is present: the result is 0 with an empty string, unlike
  // the -1 for a missing key.
  ASSERT_EQ(dll_zv_netio_action_pair_get_str_value(&msg, "Empty", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

// The last form ends right after "Empty:", so the final line must count without a line end. It
// also mixes lines with and without the blank.
INSTANTIATE_TEST_SUITE_P(
    Message, LineForms,
    ::testing::Values(
        FormCase{"NoBlankCrLf",
                 "Action:Lcd_CheckIn\r\nGroupNum:12\r\nArea:-3\r\nAccount:SN1,1,0,0,51,7,0,2,"
                 "127.0.0.5,0\r\nName:张三 a:b\r\nEmpty:\r\n"},
        FormCase{"BlankCrLf",
                 "Action: Lcd_CheckIn\r\nGroupNum: 12\r\nArea: -3\r\nAccount: SN1,1,0,0,51,7,0,"
                 "2,127.0.0.5,0\r\nName: 张三 a:b\r\nEmpty: \r\n"},
        FormCase{"BareLfNoLastTerminator",
                 "Action:Lcd_CheckIn\nGroupNum: 12\nArea:-3\nAccount:SN1,1,0,0,51,7,0,2,127.0."
                 "0.5,0\nName: 张三 a:b\nEmpty:"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first line must be exactly "Action", a colon and a non-empty value. Key case matters, a
// later Action line does not help, and a leading NUL leaves no text at all. That entry gives its
// length, 11, because a string built from the bare literal would stop at the NUL.
TEST(Message, WithoutAnActionFirstLineIsRefused) {
  const std::string bad[] = {
      "",
      "\r\n",
      "GroupNum:1\r\nAction:X\r\n",
      "Action:\r\nGroupNum:1\r\n",
      "Action\r\n",
      ":X\r\n",
      "action:X\r\n",
      std::string("\0Action:X\r\n", 11),
      "\xff\xfe\x01\x02\x03 junk",
  };
  for (const std::string& t : bad) EXPECT_FALSE(Message::parse(t.data(), t.size())) << t;
}

// The length covers 10 bytes of Action line, 7 of Key line, the NUL and 9 bytes after it, 27 in
// all, so parse is really handed the part it has to ignore.
TEST(Message, TextEndsAtTheFirstNul) {
  std::string t("Action:A\r\nKey:1\r\n\0Other:2\r\n", 27);
  auto m = Message::parse(t.data(), t.size());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text(), "Action:A\r\nKey:1\r\n");
  EXPECT_FALSE(m->find("Other"));
}

// Of the six lines, three are kept: Action and both Key lines. The line without a colon, the empty
// one and the one with an empty key are skipped. A duplicate is therefore stored and counted, but
// find returns the first.
TEST(Message, FirstLineOfAKeyWinsAndOddLinesAreSkipped) {
  std::string t = "Action:A\r\nno colon here\r\n\r\nKey:1\r\nKey:2\r\n:orphan\r\n";
  auto m = Message::parse(t.data(), t.size());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->find("Key"), "1");
  EXPECT_EQ(m->size(), 3u);
}

// Surrounding blanks and one leading sign are accepted; any other extra character refuses the
// whole text instead of reading the leading digits. 2147483647 is the last value that fits, and
// 2147483648 is refused rather than wrapped.
TEST(Message, IntegerValuesAreDecimal32Bit) {
  struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"0", true, 0},          {"42", true, 42},       {" 7 ", true, 7},
               {"+5", true, 5},          {"-2147483648", true, INT32_MIN},
               {"2147483647", true, INT32_MAX},                 {"2147483648", false, 0},
               {"", false, 0},           {"12abc", false, 0},    {"0x10", false, 0},
               {"+-1", false, 0},        {"1 2", false, 0},      {"-", false, 0}};
  for (const auto& c : cases) {
    auto v = Message::to_int(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (c.ok && v) {
      EXPECT_EQ(*v, c.value) << c.text;
    }
  }
}

// The two getters differ on a miss: the integer output keeps its old value, so a caller can preset
// a default, while the string buffer is set to an empty string.
TEST(KeyLookup, MissingKeyOrNonNumberReportsMissingAndLeavesTheOutput) {
  zv_netio_msg msg = make("Action:A\r\nText:abc\r\n");
  int v = 99;
  EXPECT_EQ(dll_zv_netio_action_pair_get_int_value(&msg, "Nope", &v), -1);
  EXPECT_EQ(dll_zv_netio_action_pair_get_int_value(&msg, "Text", &v), -1);
  EXPECT_EQ(v, 99);
  char buf[8] = "xxxxxxx";
  EXPECT_EQ(dll_zv_netio_action_pair_get_str_value(&msg, "Nope", buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");
}

TEST(KeyLookup, TooSmallBufferIsCutAtACharacterBoundaryAndNeverOverrun) {
  // "ab" then three double-byte characters: 8 bytes.
  zv_netio_msg msg = make("Action:A\r\nName:ab张三丰\r\n");
  // The size includes the terminator. With size 6 there is room for 5 bytes: "ab" and one
  // character use 4, and half of the next is not written, so the result is the same as for size 5.
  // The full 8 bytes need size 9.
  struct {
    int size;
    const char* expect;
    int result;
  } cases[] = {{1, "", 1},        {2, "a", 1},      {4, "ab", 1},       {5, "ab张", 1},
               {6, "ab张", 1},    {8, "ab张三", 1}, {9, "ab张三丰", 0}, {20, "ab张三丰", 0}};
  for (const auto& c : cases) {
    char buf[32];
    // The fill marks untouched bytes, so the loop below can see a write at or beyond the size that
    // was passed, although the real array is larger.
    std::memset(buf, 'G', sizeof buf);
    EXPECT_EQ(dll_zv_netio_action_pair_get_str_value(&msg, "Name", buf, c.size), c.result)
        << c.size;
    EXPECT_STREQ(buf, c.expect) << c.size;
    for (int i = c.size; i < static_cast<int>(sizeof buf); ++i) ASSERT_EQ(buf[i], 'G') << c.size;
  }
}

// One argument is bad in each call and the key exists, so the -1 can only come from that argument.
TEST(KeyLookup, BadArgumentsAreRefused) {
  zv_netio_msg msg = make("Action:A\r\nK:1\r\n");
  char buf[4];
  int v;
  EXPECT_EQ(dll_zv_netio_action_pair_get_str_value(&msg, "K", buf, 0), -1);
  EXPECT_EQ(dll_zv_netio_action_pair_get_str_value(&msg, "K", nullptr, 4), -1);
  EXPECT_EQ(dll_zv_netio_action_pair_get_str_value(nullptr, "K", buf, 4), -1);
  EXPECT_EQ(dll_zv_netio_action_pair_get_str_value(&msg, nullptr, buf, 4), -1);
  EXPECT_EQ(dll_zv_netio_action_pair_get_int_value(nullptr, "K", &v), -1);
  EXPECT_EQ(dll_zv_netio_action_pair_get_int_value(&msg, "K", nullptr), -1);
}

}  // namespace
