// The word table by use mode.
#include <gtest/gtest.h>

#include "SysCfg.h"
#include "UseModeTerm.h"
#include "queue_fixture.h"

namespace rx::test {
namespace {

using WordTable = QueueTest;

TEST_F(WordTable, RowsFollowTheUseModeColumn) {
  // Modes 0, 1 and 2 give the words for medicine, infusion and blood drawing. Modes outside these,
  // here 7 and -1, are accepted and give pharmacy words.
  struct Case {
    int mode, row;
    const char* expected;
  } cases[] = {
      {0, 0, "取药"},         {1, 0, "输液"},         {2, 0, "抽血"},
      {0, 3, "已发放：%d"},   {2, 5, "已呼叫/已过号/已抽血列表"},
      {1, 9, "输液室 "},      {2, 17, "抽血室名称"},  {0, 20, "药房名"},
      {1, 20, "输液室"},      {7, 1, "药房管理"},     {-1, 10, "药房"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(CSysCfg::SetUseMode(c.mode), 0);
    EXPECT_STREQ(GetUseModeTermA(c.row), c.expected) << c.mode << "/" << c.row;
    EXPECT_EQ(GetUseModeTerm(c.row), rx::gbk_to_utf16(c.expected));
  }
}

TEST_F(WordTable, SpareRowsAreEmptyAndRowsOutsideTheTableGiveNothing) {
  ASSERT_EQ(CSysCfg::SetUseMode(1), 0);
  EXPECT_STREQ(GetUseModeTermA(21), "");
  EXPECT_STREQ(GetUseModeTermA(28), "");
  // Rows run from 0 to 28. The GBK form tells a spare row (empty text) from one outside the table
  // (null), so its callers must check for null; the UTF-16 form gives empty text for both.
  EXPECT_EQ(GetUseModeTermA(29), nullptr);
  EXPECT_EQ(GetUseModeTermA(-1), nullptr);
  EXPECT_EQ(GetUseModeTerm(-1), u"");
  EXPECT_EQ(GetUseModeTerm(28), u"");
}

}  // namespace
}  // namespace rx::test
