#include <gtest/gtest.h>

#include <string>

#include "ParamIni.h"
#include "platform/paths.h"
#include "support/temp_home.h"

namespace {

class ParamIni : public rx::test::TempHome {
 protected:
  std::string ini_path() { return path("param.ini"); }
};

// The same settings in the three forms a site's editor may save.
const char kGbkText[] =
    "[系统]\r\n用户定制=1\r\n只保留今天数据=0\r\n"
    "[自动叫号]\r\n窗口最大人数=4\r\n"
    "[澜屿医院]\r\n串口号=3\r\n波特率=19200\r\n颜色=2\r\n亮度=7\r\n3号窗口屏地址=12\r\n"
    "[取药主显示屏3]\r\n呼叫最大人数=2\r\n等待最大人数=8\r\n过号最大人数=5\r\n";
const char16_t kUtf16Text[] =
    u"[系统]\r\n用户定制=1\r\n只保留今天数据=0\r\n"
    u"[自动叫号]\r\n窗口最大人数=4\r\n"
    u"[澜屿医院]\r\n串口号=3\r\n波特率=19200\r\n颜色=2\r\n亮度=7\r\n3号窗口屏地址=12\r\n"
    u"[取药主显示屏3]\r\n呼叫最大人数=2\r\n等待最大人数=8\r\n过号最大人数=5\r\n";
const char8_t kUtf8Text[] =
    u8"[系统]\r\n用户定制=1\r\n只保留今天数据=0\r\n"
    u8"[自动叫号]\r\n窗口最大人数=4\r\n"
    u8"[澜屿医院]\r\n串口号=3\r\n波特率=19200\r\n颜色=2\r\n亮度=7\r\n3号窗口屏地址=12\r\n"
    u8"[取药主显示屏3]\r\n呼叫最大人数=2\r\n等待最大人数=8\r\n过号最大人数=5\r\n";

std::string utf16le_with_bom(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The numeric settings in the order the file's sections hold them.
struct Values {
  int custom_mode, keep_today_only, auto_call_max_per_window;
  int led_com_port, led_baud_rate, led_color, led_brightness;
  int screen3_called_rows, screen3_waiting_rows, screen3_passed_rows;
};

void expect_values(const ParamIniSettings& s, const Values& v) {
  EXPECT_EQ(s.custom_mode, v.custom_mode);
  EXPECT_EQ(s.keep_today_only, v.keep_today_only);
  EXPECT_EQ(s.auto_call_max_per_window, v.auto_call_max_per_window);
  EXPECT_EQ(s.led_com_port, v.led_com_port);
  EXPECT_EQ(s.led_baud_rate, v.led_baud_rate);
  EXPECT_EQ(s.led_color, v.led_color);
  EXPECT_EQ(s.led_brightness, v.led_brightness);
  EXPECT_EQ(s.screen3_called_rows, v.screen3_called_rows);
  EXPECT_EQ(s.screen3_waiting_rows, v.screen3_waiting_rows);
  EXPECT_EQ(s.screen3_passed_rows, v.screen3_passed_rows);
}

TEST_F(ParamIni, MissingFileIsCreatedEmptyAndEveryDefaultHolds) {
  ASSERT_FALSE(rx::file_exists(ini_path()));
  EXPECT_EQ(LoadParamIni(), 1);
  ASSERT_TRUE(rx::file_exists(ini_path()));
  EXPECT_EQ(read_file(ini_path()), "");

  const ParamIniSettings& s = GetParamIni();
  EXPECT_EQ(s.path, ini_path());
  expect_values(s, {0, 1, 0, 1, 9600, 1, 16, 1, 30, 30});
  EXPECT_EQ(GetWindowSignAddress(7), 7);
}

TEST_F(ParamIni, ExistingFileIsReadAndLeftAsItIs) {
  write_file(ini_path(), "[澜屿医院]\r\n波特率=4800\r\n");
  EXPECT_EQ(LoadParamIni(), 1);
  EXPECT_EQ(GetParamIni().led_baud_rate, 4800);
  EXPECT_EQ(GetParamIni().led_brightness, 16);
  EXPECT_EQ(read_file(ini_path()), "[澜屿医院]\r\n波特率=4800\r\n");
}

TEST_F(ParamIni, GbkUtf8AndUtf16FilesReadTheSameValues) {
  const std::string forms[] = {
      kGbkText,
      "\xEF\xBB\xBF" + std::string(reinterpret_cast<const char*>(kUtf8Text)),
      utf16le_with_bom(kUtf16Text),
      std::string(reinterpret_cast<const char*>(kUtf8Text)),  // Notepad's UTF-8, no mark
  };
  const char* const encodings[] = {"GBK", "UTF-8 with BOM", "UTF-16LE", "UTF-8"};
  int form = 0;
  for (const std::string& bytes : forms) {
    write_file(ini_path(), bytes);
    ASSERT_EQ(LoadParamIni(), 1);
    const ParamIniSettings& s = GetParamIni();
    EXPECT_EQ(s.encoding, encodings[form++]);
    EXPECT_EQ(s.error, "");
    expect_values(s, {1, 0, 4, 3, 19200, 2, 7, 2, 8, 5});
    EXPECT_EQ(GetWindowSignAddress(3), 12);
    EXPECT_EQ(GetWindowSignAddress(4), 4);
  }
}

TEST_F(ParamIni, GbkThatIsAlsoValidUtf8IsToldByItsSectionNames) {
  // "[系统]" in GBK happens to be valid UTF-8 ("Ïµ"+"Í³"): its names decide.
  write_file(ini_path(), "[系统]\r\n只保留今天数据=0\r\n");
  ASSERT_EQ(LoadParamIni(), 1);
  EXPECT_EQ(GetParamIni().encoding, "GBK");
  EXPECT_EQ(GetParamIni().keep_today_only, 0);
}

TEST_F(ParamIni, EmptyCutOrGarbageFileIsAClearErrorAndKeepsTheDefaults) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"empty", "", "is empty"},
      {"cut short", "[系统]\r\n用户定制=1\r\n只保留今天数据=", "只保留今天数据= is not a number"},
      {"garbage", std::string("\x7f" "ELF\0\x02\x01", 7), "holds none of its sections"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    write_file(ini_path(), cs.bytes);
    ASSERT_EQ(LoadParamIni(), 1);
    const ParamIniSettings& s = GetParamIni();
    EXPECT_NE(s.error.find(cs.says), std::string::npos) << s.error;
    EXPECT_EQ(s.keep_today_only, 1);
    EXPECT_EQ(read_file(ini_path()), cs.bytes);  // the file is never rewritten
  }
}

TEST_F(ParamIni, SignAddressIsReadAtEachUse) {
  ASSERT_EQ(LoadParamIni(), 1);
  EXPECT_EQ(GetWindowSignAddress(2), 2);
  write_file(ini_path(), "[澜屿医院]\n2号窗口屏地址=21\n");
  EXPECT_EQ(GetWindowSignAddress(2), 21);
}

TEST(ProfileIni, IntegersReadLikeThePlatformProfileRead) {
  CProfileIni ini;
  ini.Parse(
      "; comment\n"
      "orphan=1\n"
      "[ Sec ]\n"
      "  num = 42 \n"
      "neg=-7\n"
      "mixed=12abc\n"
      "word=abc\n"
      "empty=\n"
      "quoted=\"15\"\n"
      "hex=0x10\n"
      "dup=1\n"
      "dup=2\n"
      "[unclosed\n"
      "after=3\n");
  EXPECT_EQ(ini.GetInt("sec", "NUM", -1), 42);
  EXPECT_EQ(ini.GetInt("Sec", "neg", 0), -7);
  EXPECT_EQ(ini.GetInt("Sec", "mixed", 0), 12);
  EXPECT_EQ(ini.GetInt("Sec", "word", 5), 0);
  EXPECT_EQ(ini.GetInt("Sec", "empty", 5), 5);
  EXPECT_EQ(ini.GetInt("Sec", "quoted", 0), 15);
  EXPECT_EQ(ini.GetInt("Sec", "hex", 9), 0);
  EXPECT_EQ(ini.GetInt("Sec", "dup", 0), 1);
  EXPECT_EQ(ini.GetInt("Sec", "missing", 77), 77);
  EXPECT_EQ(ini.GetInt("Other", "num", 77), 77);
  EXPECT_EQ(ini.GetInt("", "orphan", 77), 77);
  // A line after a broken section header still belongs to the last section.
  EXPECT_EQ(ini.GetInt("Sec", "after", 0), 3);
}

TEST(ProfileIni, DoubleByteNamesMatchExactlyEvenWhenTrailBytesLookLikeAscii) {
  // 癩 is 0xB0 0x5D (a ']' trail byte), 丄 is 0x81 0x41 (an 'A' trail byte).
  CProfileIni ini;
  ini.Parse("[癩区]\n丄=1\n[啊]\nk=2\n");
  EXPECT_EQ(ini.GetInt("癩区", "丄", 0), 1);
  EXPECT_EQ(ini.GetInt("啊", "K", 0), 2);
  EXPECT_EQ(ini.GetInt("癩区", "\x81\x61", 0), 0);  // 'a' in place of the trail 'A'
}

}  // namespace
