// Template names and windows, the privacy mask of names and the lines of
// the main-screen content, without a network.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lcd_fixture.h"

namespace {

using rx::test::LcdTest;

TEST(LcdTemplates, NameByTemplateNumber) {
  // A number without a name of its own gives a general text that carries the number, negative and
  // largest int included, so a wrong setting can be read off the name.
  const struct {
    int tmpl;
    std::u16string name;
  } table[] = {
      {5, u"取药主显示屏"},
      {6, u"取药窗口屏"},
      {18, u"取药主显示屏2"},
      {20, u"取药主显示屏3"},
      {30, u"取药等候显示屏2"},
      {31, u"取药过号显示屏"},
      {37, u"等候条形显示屏"},
      {51, u"等侯显示屏-蓝橙配色"},
      {52, u"窗口显示屏-分屏版"},
      {0, u"非取药模板(0)"},
      {7, u"非取药模板(7)"},
      {-3, u"非取药模板(-3)"},
      {2147483647, u"非取药模板(2147483647)"},
  };
  for (const auto& row : table) {
    CTriageScreen s;
    s.template_num = row.tmpl;
    EXPECT_EQ(s.GetTemplateName(), row.name) << row.tmpl;
  }
}

// Three groups of templates: those that show every window, those that show just the screen's own
// (6, 30 and 52), and unknown numbers, which show none, not even window 4 where the screen stands.
TEST(LcdTemplates, WindowsATemplateShows) {
  const struct {
    int tmpl;
    int own, other;  // ShowsWindow for the screen's window 4 and for window 9
  } table[] = {{5, 1, 1}, {18, 1, 1}, {20, 1, 1}, {31, 1, 1}, {37, 1, 1}, {51, 1, 1},
               {6, 1, 0}, {30, 1, 0}, {52, 1, 0}, {0, 0, 0},  {19, 0, 0}, {99, 0, 0}};
  for (const auto& row : table) {
    CTriageScreen s;
    s.template_num = row.tmpl;
    s.window = 4;
    EXPECT_EQ(s.ShowsWindow(4), row.own) << row.tmpl;
    EXPECT_EQ(s.ShowsWindow(9), row.other) << row.tmpl;
  }
}

TEST(LcdTemplates, ScreenWithoutAGroupShowsEveryGroup) {
  // A newly built screen has no group and accepts group 3. Once group is 2 the match is exact, and
  // -1 as the argument is no wildcard.
  CTriageScreen s;
  EXPECT_TRUE(s.ShowsGroup(3));
  s.group = 2;
  EXPECT_TRUE(s.ShowsGroup(2));
  EXPECT_FALSE(s.ShowsGroup(3));
  EXPECT_FALSE(s.ShowsGroup(-1));
}

TEST(LcdTemplates, ExtraWindowNumberReadsTheLeadingNumber) {
  CTriageScreen s;
  for (auto [text, number] :
       {std::pair{"", 0}, {"9", 9}, {"12a", 12}, {"x", 0}, {"999999999999999", 0}}) {
    // Zero stands for no usable number: empty text, no leading digit, or a value too large for an
    // int. "12a" gives 12, as reading stops at the first character that is no digit.
    s.SetExtraWindow(text);
    EXPECT_EQ(s.ExtraWindowNumber(), number) << text;
  }
}

// ---- privacy mask ----------------------------------------------------------------

TEST(LcdMaskName, HidesTheSecondCharacterOrTheFirstOfTwo) {
  // The mask counts characters, not bytes: one stays as it is, of two the first is hidden, and of
  // three or more the second. The star is one byte, so hiding a two-byte character shortens the
  // name: 欧阳娜娜 goes from 8 bytes to 7. The cut to 15 bytes applies to the masked text.
  const struct {
    const char* name;
    const char* masked;
  } table[] = {
      {"", ""},
      {"张", "张"},
      {"张三", "*三"},
      {"张三丰", "张*丰"},
      {"欧阳娜娜", "欧*娜娜"},
      {"A", "A"},
      {"Al", "*l"},
      {"Bob", "B*b"},
      {"Smith", "S*ith"},
      {"A张", "*张"},
      {"张A", "*A"},
      {"李A三", "李*三"},
      {"Christopher Columbus", "C*ristopher Col"},  // 15 bytes
      {"司马相如长卿蜀郡", "司*相如长卿蜀郡"},      // 2 + 1 + 12 = 15 bytes
      {"司马相如长卿蜀郡人", "司*相如长卿蜀郡"},    // 17 bytes cut to 15
      {"AB司马相如长卿蜀郡", "A*司马相如长卿"},     // cut to 14, not into a character
  };
  for (const auto& row : table) {
    std::string masked = CTriageScreen::MaskName(row.name);
    EXPECT_EQ(masked, row.masked) << rx::gbk_to_utf8(row.name);
    EXPECT_LE(masked.size(), kMaskedNameMax);
  }
}

TEST(LcdMaskName, LoneLeadByteCountsAsOneCharacter) {
  // 0x81 opens a two-byte GBK character, but here the text ends after it. Counted as a character,
  // it makes "ab\x81" three long, so the b is hidden and the read doesn't run past the end.
  EXPECT_EQ(CTriageScreen::MaskName("ab\x81"), "a*\x81");
  EXPECT_EQ(CTriageScreen::MaskName("\x81"), "\x81");
}

TEST(LcdMaskName, IntoABufferKeepsWholeCharacters) {
  char out[16];
  // Filled with 'x' first, so a missing terminator would show as extra characters in the
  // comparison.
  std::memset(out, 'x', sizeof out);
  CTriageScreen::MaskName("欧阳娜娜", out, sizeof out);
  EXPECT_STREQ(out, "欧*娜娜");
  // Five bytes leave four for text. 欧 and the star take three, and the next character needs two,
  // so the result stops at three bytes.
  char small[5];
  CTriageScreen::MaskName("欧阳娜娜", small, sizeof small);
  EXPECT_STREQ(small, "欧*");  // 4 bytes would split 娜
  // A null name clears the buffer, which still held the previous result.
  CTriageScreen::MaskName(nullptr, out, sizeof out);
  EXPECT_STREQ(out, "");
}

// ---- main-screen lines -------------------------------------------------------------

PatientNotice Notice() {
  PatientNotice n;
  n.id = 7;
  n.new_window = 3;
  // Differs from new_window, so the expected "256:3" proves that the window line shows the new
  // window.
  n.old_window = 0;
  std::strcpy(n.ticket_number, "A001");
  std::strcpy(n.name, "张三丰");
  std::strcpy(n.dispensary_name, "西药房");
  std::strcpy(n.state_text, "请取药");
  return n;
}

TEST(LcdMainLines, EachBitGivesItsLineInTableOrder) {
  const PatientNotice n = Notice();
  const struct {
    int mask;
    bool privacy;
    std::string lines;
  } table[] = {
      {0, false, ""},
      {1, false, "1:A001\r\n"},
      {2, false, "2:张三丰\r\n"},
      {2, true, "2:张*丰\r\n"},
      {128, false, "128:西药房\r\n"},
      {256, false, "256:3\r\n"},
      {512, false, "512:请取药\r\n"},
      {512 | 256 | 128 | 2 | 1, true, "1:A001\r\n2:张*丰\r\n128:西药房\r\n256:3\r\n512:请取药\r\n"},
      // Bits the main screen has no line for give nothing.
      {4 | 8 | 64 | 1024, false, ""},
  };
  for (const auto& row : table)
    EXPECT_EQ(CTriageScreen::MainLines(n, row.mask, row.privacy), row.lines) << row.mask;
}

TEST(LcdMainLines, LineBreakInATextNeverMakesALineOfItsOwn) {
  PatientNotice n = Notice();
  std::strcpy(n.name, "X\r\n256:9");
  std::strcpy(n.ticket_number, "A\n1");
  EXPECT_EQ(CTriageScreen::MainLines(n, 1 | 2 | 256, false), "1:A 1\r\n2:X  256:9\r\n256:3\r\n");
}

TEST(LcdMainLines, UnterminatedTextsStopAtTheirField) {
  PatientNotice n = Notice();
  // Fills the field to its last byte and leaves no terminator. The expected 32 characters are the
  // size of the field, so reading must be bounded by that size and not run on into the next
  // member.
  std::memset(n.ticket_number, 'T', sizeof n.ticket_number);
  EXPECT_EQ(CTriageScreen::MainLines(n, 1, false), "1:" + std::string(32, 'T') + "\r\n");
}

class LcdPrivacy : public LcdTest {};

TEST_F(LcdPrivacy, OnlyTheValueOneMasksNames) {
  // With nothing set yet, privacy is off. Of the texts tried afterwards, "1" alone turns it on;
  // "2" and the empty text count as off.
  EXPECT_FALSE(CTriageScreen::PrivacyOn());
  for (auto [value, on] : {std::pair{"1", true}, {"0", false}, {"2", false}, {"", false}}) {
    ASSERT_EQ(CSysCfg::SetText("ScreenConfig", "PatientPrivacyProtect", value), 0);
    EXPECT_EQ(CTriageScreen::PrivacyOn(), on) << value;
  }
}

TEST_F(LcdPrivacy, NoticeOfAPatientCarriesItsTextsWindowAndState) {
  auto p = Add({.sn = "S1",
                .state = PATIENT_CALLED,
                .window = 4,
                .group = 2,
                .ticket = "A009",
                .name = "李四",
                .id = 12,
                .time = "2026-03-03 09:01:02"});
  // A notice made from a stored patient describes no change: op is 0, and the old and new window
  // and state are the same. The redraw of a screen can therefore send it like a real notice.
  PatientNotice n = PatientNoticeOf(*p);
  EXPECT_STREQ(n.sn, "S1");
  EXPECT_EQ(n.group, 2);
  EXPECT_EQ(n.op, 0);
  EXPECT_EQ(n.old_window, 4);
  EXPECT_EQ(n.new_window, 4);
  EXPECT_EQ(n.old_state, PATIENT_CALLED);
  EXPECT_EQ(n.new_state, PATIENT_CALLED);
  EXPECT_STREQ(n.ticket_number, "A009");
  EXPECT_STREQ(n.name, "李四");
  EXPECT_STREQ(n.dispensary_name, "西药房");
  EXPECT_STREQ(n.state_time, "2026-03-03 09:01:02");
  EXPECT_EQ(n.id, 12);
  EXPECT_STREQ(n.state_text, "请取药");
}

}  // namespace
