#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ss_utils.h"
#include "support/fake_clock.h"

namespace {

std::string abbr_of(const char* text, size_t size = SS_UTILS_ABBR_SIZE) {
  char buf[64];
  EXPECT_LE(size, sizeof(buf));
  int n = SS_Utils_getAbbr(text, buf, size);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
  return buf;
}

struct AbbrCase {
  const char* text;
  const char* abbr;
};

TEST(SsUtilsAbbr, GivesTheFirstPinyinLetterOfEveryChineseCharacter) {
  const AbbrCase cases[] = {
      {"张三", "zs"},
      {"欧阳娜娜", "oynn"},
      {"长孙无忌", "zswj"},  // polyphonic: the most common reading
      {"重庆", "zq"},
      {"尉迟恭", "wcg"},
      // Outside the 3755 most common characters (GB2312 level 2, GBK only,
      // traditional forms, extension A in the last row).
      {"陶喆", "tz"},
      {"王堃", "wk"},
      {"朱镕基", "zrj"},
      {"李玥", "ly"},
      {"张祎", "zy"},
      {"周璟", "zj"},
      {"郭珺", "gj"},
      {"赵赟", "zy"},
      {"覃乜郇", "tmh"},
      {"張國榮", "zgr"},
      {"刘䶮", "ly"},
      {"龘齉", "dn"},
  };
  for (const auto& c : cases) EXPECT_EQ(abbr_of(c.text), c.abbr) << c.abbr;
}

TEST(SsUtilsAbbr, KeepsLettersDigitsAndSymbolsAsTheyAre) {
  const AbbrCase cases[] = {
      {"", ""},
      {"Tom Lee 123", "Tom Lee 123"},
      {"3号窗口", "3hck"},
      {"A李B王", "AlBw"},
      {"张（三）", "z（s）"},       // full-width brackets stay two bytes
      {"兙〇", "兙〇"},             // characters without a Mandarin reading
      {"O'Brien-王", "O'Brien-w"},
  };
  for (const auto& c : cases) EXPECT_EQ(abbr_of(c.text), c.abbr) << c.text;
}

TEST(SsUtilsAbbr, ReplacesBrokenBytesWithoutReadingPastTheEnd) {
  EXPECT_EQ(abbr_of("张\xB0"), "z?");          // lead byte at the end
  EXPECT_EQ(abbr_of("a\x80z\xFF"), "a?z?");     // bytes that start nothing
  EXPECT_EQ(abbr_of("\xB0\x30" "1"), "?01");    // lead with an invalid trail
  EXPECT_EQ(abbr_of("\xB0\x7F"), "?\x7F");
}

TEST(SsUtilsAbbr, CutsAtTheBufferWithoutSplittingACharacter) {
  std::string forty_chinese;
  for (int i = 0; i < 40; ++i) forty_chinese += "张";
  EXPECT_EQ(abbr_of(forty_chinese.c_str()), std::string(31, 'z'));

  std::string brackets;
  for (int i = 0; i < 20; ++i) brackets += "（";
  // 1 + 15 * 2 = 31 bytes fit; with two ASCII in front the 15th bracket
  // would be cut in half, so it is left out whole and nothing follows it.
  std::string fit = "a" + brackets;
  EXPECT_EQ(abbr_of(fit.c_str()), fit.substr(0, 31));
  std::string odd = "ab" + brackets + "z";
  EXPECT_EQ(abbr_of(odd.c_str()), odd.substr(0, 30));

  EXPECT_EQ(abbr_of("张三", 2), "z");
  EXPECT_EQ(abbr_of("（", 2), "");
  EXPECT_EQ(abbr_of("张三", 1), "");
}

TEST(SsUtilsAbbr, RefusesAMissingBufferAndTakesAMissingText) {
  char buf[4] = "xyz";
  EXPECT_EQ(SS_Utils_getAbbr("张", nullptr, 32), -1);
  EXPECT_EQ(SS_Utils_getAbbr("张", buf, 0), -1);
  EXPECT_STREQ(buf, "xyz");
  EXPECT_EQ(SS_Utils_getAbbr(nullptr, buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "");
}

// GB2312 level 1 (B0A1..D7F9) is ordered by pinyin, so the letter of each
// code follows from the first code of its letter. Polyphonic characters are
// filed there under another reading than their most common one (长 under c,
// 曾 under z), so a handful may differ; anything more means a broken table.
TEST(SsUtilsAbbr, AgreesWithThePinyinOrderOfTheCommonCharacters) {
  const struct {
    unsigned code;
    char letter;
  } firsts[] = {{0xB0A1, 'a'}, {0xB0C5, 'b'}, {0xB2C1, 'c'}, {0xB4EE, 'd'}, {0xB6EA, 'e'},
                {0xB7A2, 'f'}, {0xB8C1, 'g'}, {0xB9FE, 'h'}, {0xBBF7, 'j'}, {0xBFA6, 'k'},
                {0xC0AC, 'l'}, {0xC2E8, 'm'}, {0xC4C3, 'n'}, {0xC5B6, 'o'}, {0xC5BE, 'p'},
                {0xC6DA, 'q'}, {0xC8BB, 'r'}, {0xC8F6, 's'}, {0xCBFA, 't'}, {0xCDDA, 'w'},
                {0xCEF4, 'x'}, {0xD1B9, 'y'}, {0xD4D1, 'z'}};
  int total = 0, differ = 0;
  for (unsigned lead = 0xB0; lead <= 0xD7; ++lead) {
    for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
      unsigned code = lead << 8 | trail;
      if (code > 0xD7F9) break;
      char expected = 0;
      for (const auto& f : firsts)
        if (f.code <= code) expected = f.letter;
      const char text[] = {static_cast<char>(lead), static_cast<char>(trail), 0};
      std::string got = abbr_of(text);
      ASSERT_EQ(got.size(), 1u) << std::hex << code;
      ++total;
      differ += got[0] != expected;
    }
  }
  EXPECT_EQ(total, 3755);
  EXPECT_LE(differ, 25);
}

TEST(SsUtilsAbbr, GivesALetterToEveryHanCharacterOfTheExtendedRows) {
  // Rows 0x81..0xA0 hold only Han characters; nearly all have a reading.
  int total = 0, with_letter = 0;
  for (unsigned lead = 0x81; lead <= 0xA0; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const char text[] = {static_cast<char>(lead), static_cast<char>(trail), 0};
      std::string got = abbr_of(text);
      ++total;
      with_letter += got.size() == 1 && got[0] >= 'a' && got[0] <= 'z';
    }
  }
  EXPECT_EQ(total, 32 * 190);
  EXPECT_GE(with_letter, total - 10);
}

struct TrimCase {
  const char* in;
  const char* out;
};

TEST(SsUtilsTrim, RemovesLeadingAndTrailingBlanksInPlace) {
  const TrimCase cases[] = {
      {"", ""},
      {"   ", ""},
      {"abc", "abc"},
      {"  abc  ", "abc"},
      {"\t\n\v\f\r x \r\n", "x"},
      {" a b ", "a b"},
      {"  张三\t", "张三"},
      {"\x01x\x0E", "\x01x\x0E"},  // other control characters are not blanks
  };
  for (const auto& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_EQ(SS_Utils_trim(buf), buf);
    EXPECT_STREQ(buf, c.out) << '[' << c.in << ']';
  }
  EXPECT_EQ(SS_Utils_trim(nullptr), nullptr);
}

class SsUtilsTime : public ::testing::Test {
 protected:
  rx::test::FakeClock clock_{2026, 3, 3, 9, 5, 7};
  char buf_[SS_UTILS_TIME_SIZE] = {};
};

TEST_F(SsUtilsTime, FormatsTheClockInTheGivenFormat) {
  EXPECT_EQ(SS_Utils_nowText(nullptr, buf_, sizeof(buf_)), 19);
  EXPECT_STREQ(buf_, "2026-03-03 09:05:07");
  EXPECT_EQ(SS_Utils_nowText("", buf_, sizeof(buf_)), 19);
  EXPECT_STREQ(buf_, "2026-03-03 09:05:07");
  SS_Utils_nowText("%Y-%m-%d", buf_, sizeof(buf_));
  EXPECT_STREQ(buf_, "2026-03-03");
  SS_Utils_nowText("%Y%m%d%H:%M:%S", buf_, sizeof(buf_));
  EXPECT_STREQ(buf_, "2026030309:05:07");
  SS_Utils_nowText("%Y%m%d%H%M%S", buf_, sizeof(buf_));
  EXPECT_STREQ(buf_, "20260303090507");

  clock_.advance(std::chrono::seconds(3600));
  SS_Utils_nowText(SS_UTILS_TIME_FORMAT, buf_, sizeof(buf_));
  EXPECT_STREQ(buf_, "2026-03-03 10:05:07");
}

TEST_F(SsUtilsTime, DayBoundsAreTheWholeDayInEveryFormat) {
  const struct {
    const char* fmt;
    const char* start;
    const char* end;
  } cases[] = {
      {SS_UTILS_TIME_FORMAT, "2026-03-03 00:00:00", "2026-03-03 23:59:59"},
      {"%Y%m%d%H:%M:%S", "2026030300:00:00", "2026030323:59:59"},
      {"%Y%m%d%H%M%S", "20260303000000", "20260303235959"},
  };
  for (const auto& c : cases) {
    EXPECT_GT(SS_Utils_dayStart(c.fmt, buf_, sizeof(buf_)), 0);
    EXPECT_STREQ(buf_, c.start);
    EXPECT_GT(SS_Utils_dayEnd(c.fmt, buf_, sizeof(buf_)), 0);
    EXPECT_STREQ(buf_, c.end);
  }
  clock_.set_local(2026, 12, 31, 23, 59, 59);
  SS_Utils_dayStart(nullptr, buf_, sizeof(buf_));
  EXPECT_STREQ(buf_, "2026-12-31 00:00:00");
}

TEST_F(SsUtilsTime, ParsesLocalTimesBackToTheClock) {
  int64_t t = 0;
  ASSERT_EQ(SS_Utils_parseTime("2026-03-03 09:05:07", nullptr, &t), 0);
  EXPECT_EQ(t, SS_Utils_now());
  ASSERT_EQ(SS_Utils_parseTime("2026-03-03 09:05:07.000", SS_UTILS_TIME_FORMAT, &t), 0);
  EXPECT_EQ(t, SS_Utils_now());
  ASSERT_EQ(SS_Utils_parseTime("20260303090507", "%Y%m%d%H%M%S", &t), 0);
  EXPECT_EQ(t, SS_Utils_now());
  ASSERT_EQ(SS_Utils_parseTime("2026030309:05:07", "%Y%m%d%H:%M:%S", &t), 0);
  EXPECT_EQ(t, SS_Utils_now());

  EXPECT_EQ(SS_Utils_formatTime(SS_Utils_now() - 864000, nullptr, buf_, sizeof(buf_)), 19);
  EXPECT_STREQ(buf_, "2026-02-21 09:05:07");
}

TEST_F(SsUtilsTime, RefusesTextsThatAreNoTime) {
  const char* bad[] = {"", "2026-03-03", "garbage", "2026-13-01 00:00:00",
                       "2026-02-30 10:00:00", "2026-03-03 24:00:00"};
  for (const char* text : bad) {
    int64_t t = 42;
    EXPECT_EQ(SS_Utils_parseTime(text, nullptr, &t), -1) << text;
    EXPECT_EQ(t, 42) << text;
  }
  int64_t t = 0;
  EXPECT_EQ(SS_Utils_parseTime(nullptr, nullptr, &t), -1);
  EXPECT_EQ(SS_Utils_parseTime("2026-03-03 09:05:07", nullptr, nullptr), -1);
}

TEST_F(SsUtilsTime, ShiftsAndConvertsTimeTexts) {
  EXPECT_EQ(SS_Utils_shiftTime("2026-03-03 00:05:00", nullptr, -600, nullptr, buf_,
                               sizeof(buf_)),
            19);
  EXPECT_STREQ(buf_, "2026-03-02 23:55:00");
  SS_Utils_shiftTime("2026-03-03 09:05:07", nullptr, 0, "%Y%m%d%H%M%S", buf_, sizeof(buf_));
  EXPECT_STREQ(buf_, "20260303090507");
  SS_Utils_shiftTime("2026-02-28 23:59:59", nullptr, 1, nullptr, buf_, sizeof(buf_));
  EXPECT_STREQ(buf_, "2026-03-01 00:00:00");

  std::strcpy(buf_, "old");
  EXPECT_EQ(SS_Utils_shiftTime("nonsense", nullptr, 0, nullptr, buf_, sizeof(buf_)), -1);
  EXPECT_STREQ(buf_, "");
}

TEST_F(SsUtilsTime, ReportsABufferTooSmallWithAnEmptyText) {
  char small[19];
  std::strcpy(small, "old");
  EXPECT_EQ(SS_Utils_nowText(nullptr, small, sizeof(small)), -1);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(SS_Utils_dayEnd(nullptr, small, sizeof(small)), -1);
  EXPECT_EQ(SS_Utils_formatTime(0, nullptr, small, sizeof(small)), -1);
  EXPECT_EQ(SS_Utils_nowText(nullptr, nullptr, 32), -1);
  EXPECT_EQ(SS_Utils_dayStart(nullptr, buf_, 0), -1);
  EXPECT_EQ(SS_Utils_shiftTime("2026-03-03 09:05:07", nullptr, 0, nullptr, small,
                               sizeof(small)),
            -1);
}

}  // namespace
