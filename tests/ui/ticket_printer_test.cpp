// The ticket printer's template and drawing, on an image: nothing is sent
// to a printer here.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstring>
#include <string>
#include <vector>

#include "TicketPrinter.h"
#include "patient_fixture.h"
#include "qtext.h"

using namespace Qt::StringLiterals;

namespace rx::test {
namespace {

// The dispensary mode's default ticket.
const std::string kTemplate =
    "启衡取药叫号系统|5|0|7|楷体_GB2312|0#票号：|0|15|5|宋体|0#[票号]|23|13|9|宋体|1#姓名：|0|25|5|"
    "宋体|0#[姓名]|23|25|5|宋体|0#等待人数：|0|35|5|宋体|0#[等待人数]|23|35|5|宋体|0#取票时间：|0|"
    "45|5|宋体|0#[取票时间]|23|45|5|宋体|0#温馨提示：|0|55|5|宋体|0#请耐心等候语音播报，|23|55|5|"
    "宋体|0#前往相应窗口取药|23|65|5|宋体|0";

// The fixture adds the dispensary that the patients in these tests name, after the base class has
// done its own set-up.
class TicketPrinter : public PatientHome {
 protected:
  void SetUp() override {
    PatientHome::SetUp();
    AddDispensary("西药房", -1);
  }
};

TEST_F(TicketPrinter, TheTemplateSplitsIntoItemsWithPositionSizeFontAndStyle) {
  // Items are split at '#' and their six fields at '|': text, x, y, size, font, style. In
  // "[票号]|23|13|9|宋体|1" the 9 is the size and the last 1 means bold.
  const auto items = CTicketPrinter::ParseTemplate(kTemplate);
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items[0].text, u"启衡取药叫号系统"_s);
  EXPECT_EQ(items[0].x_mm, 5);
  EXPECT_EQ(items[0].y_mm, 0);
  EXPECT_EQ(items[0].size_mm, 7);
  EXPECT_EQ(items[0].font, u"楷体_GB2312"_s);
  EXPECT_EQ(items[2].text, u"[票号]"_s);
  EXPECT_EQ(items[2].size_mm, 9);
  EXPECT_EQ(items[2].style, CTicketPrinter::StyleBold);
  EXPECT_EQ(items[11].text, u"前往相应窗口取药"_s);
  EXPECT_EQ(items[11].y_mm, 65);
  // Incomplete items are left out.
  EXPECT_EQ(CTicketPrinter::ParseTemplate("甲|1|2#乙|1|2|3|宋体|0").size(), 1u);
  EXPECT_TRUE(CTicketPrinter::ParseTemplate("").empty());
}

// The name holds both separators, so it comes out whole only if the template is split before its
// placeholders are filled; filling first would cut "李#四|x" at the '#'.
TEST_F(TicketPrinter, ThePatientsFieldsFillTheItemsAndCannotChangeTheLayout) {
  Add({"S01", "K1", "张三", "1", "西药房", PATIENT_WAITING});
  CPatientPtr p = Add({"S02", "K2", "李#四|x", "2", "西药房", PATIENT_WAITING});
  p->PutText(PatientText::kRegisterTime, "2026-03-03 08:30:00");
  ASSERT_EQ(p->SaveToDatabase(), 1);
  CTicketPrinter printer(1.0, 1.0, kTemplate);
  const auto items = printer.Layout(*p);
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items[2].text, u"2"_s);
  EXPECT_EQ(items[4].text, u"李#四|x"_s);
  EXPECT_EQ(items[6].text, u"1"_s);  // one waiting patient registered before
  // The printed time is not the register time 08:30:00 stored above.
  EXPECT_EQ(items[8].text, u"2026-03-03 09:05:07"_s);
}

TEST_F(TicketPrinter, ItemsAreDrawnAtTheirPlaceInMillimetres) {
  CPatientPtr p = Add({"S01", "K1", "张三", "8", "西药房", PATIENT_WAITING});
  CTicketPrinter printer(1.0, 1.0, "[票号]|10|10|8|宋体|1");
  QImage image(400, 400, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&image);
    printer.Draw(painter, printer.Layout(*p), 4.0, 4.0);  // 4 dots per millimetre
  }
  // Ink only inside the item's box: from (40, 40), 32 dots high.
  int inside = 0, outside = 0;
  // At 4 dots per millimetre, 10 mm is dot 40 and 8 mm is 32 dots, so the box spans rows 40 to 72.
  // The check accepts rows 38 to 80 and has no right-hand limit, since the width depends on the
  // font.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == qRgb(255, 255, 255)) continue;
      (x >= 38 && y >= 38 && y <= 40 + 40 ? inside : outside)++;
    }
  // Without this, an image left blank would pass.
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace rx::test
