/*
 * Checks what the software information dialog displays and the GBK conversions used for its texts.
 * An install setting reader feeds the device record, and the dialog takes its values from that
 * record when it is constructed, so a test sets the reader, creates the record and only then
 * builds the dialog. Reader and record are shared by the whole process, which is why the fixture
 * resets both after each test. The version text is also tested on its own, with fixed dates and
 * times.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "DlgSoftware.h"
#include "qtext.h"
#include "ss_device_info.h"

using namespace Qt::StringLiterals;

namespace {

class DlgSoftware : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeDeviceRecord();
    SetInstallSettingReader({});
  }

  static QString Value(const CDlgSoftware& dlg, int id) {
    QLabel* label = dlg.ValueLabel(id);
    return label ? label->text() : u"<none>"_s;
  }
};

TEST_F(DlgSoftware, VersionTextComesFromTheBuildDateAndTime) {
  // "Nov 17 2020" and "15:48:06" give 20201117 and 1548, the seconds being dropped. Short input is
  // not rejected: "Nov" with "1" has no year, month 11 and day 00, hence "1100_1".
  const std::vector<std::tuple<const char*, const char*, std::string>> cases = {
      {"Nov 17 2020", "15:48:06", "1.4.8_20201117_1548"},
      {"Jul  7 2021", "09:05:59", "1.4.8_20210707_0905"},  // blank-padded day
      {"Jan  1 2024", "00:00:00", "1.4.8_20240101_0000"},
      {"Dec 31 1999", "23:59:59", "1.4.8_19991231_2359"},
      {"Foo 12 2022", "12:34:56", "1.4.8_20220012_1234"},  // unknown month: 00
      {"", "", "1.4.8_0000_"},                             // nothing to read
      {"Nov", "1", "1.4.8_1100_1"},
  };
  for (const auto& [date, time, want] : cases)
    EXPECT_EQ(CDlgSoftware::VersionText(date, time), want) << date << " " << time;
}

TEST_F(DlgSoftware, VersionOfThisBuildHasTheSameForm) {
  const std::string v = CDlgSoftware::BuildVersionText();
  // The length is a fatal check because v[14] is read below. Six characters of prefix and eight of
  // date put the second underscore at index 14.
  ASSERT_EQ(v.size(), std::string("1.4.8_20201117_1548").size());
  EXPECT_EQ(v.substr(0, 6), "1.4.8_");
  EXPECT_EQ(v[14], '_');
}

TEST_F(DlgSoftware, WithoutADeviceRecordEveryValueKeepsItsPlaceholder) {
  ASSERT_EQ(GetDeviceRecord(), nullptr);
  CDlgSoftware dlg;
  EXPECT_EQ(dlg.windowTitle(), u"软件信息"_s);
  // The version is in the list too: without a record even that label keeps its placeholder,
  // although its text comes from the build.
  for (int id : {CDlgSoftware::IDC_SOFTWARE_NAME, CDlgSoftware::IDC_SOFTWARE_MODEL,
                 CDlgSoftware::IDC_SERIAL_NUMBER, CDlgSoftware::IDC_USER_ACCOUNT,
                 CDlgSoftware::IDC_VERSION, CDlgSoftware::IDC_CORE_SOFTWARE})
    EXPECT_EQ(Value(dlg, id), u"静态"_s) << id;
  EXPECT_EQ(dlg.ValueLabel(1), nullptr);
}

TEST_F(DlgSoftware, ShowsTheDeviceRecordTheVersionAndTheCoreTitle) {
  // The record holds GBK text, as the settings give it.
  const std::map<std::string, std::string> settings = {
      {"SoftwareName", "取药排队"}, {"SoftwareModel", "RXQ-200"},
      {"SerialNumber", "SN-0042"}, {"UserAccount", "药房"}};
  // The reader keeps a reference to the local map, so it must not be called once this test has
  // returned. Keys the map lacks fall back to the caller's default.
  SetInstallSettingReader([&settings](const char* key, const char* def) {
    const auto it = settings.find(key);
    return it == settings.end() ? std::string(def) : it->second;
  });
  int context = 0;
  // Has to come before the dialog, which is not refreshed afterwards.
  ASSERT_EQ(CreateDeviceRecord(&context), 1);

  CDlgSoftware dlg;
  EXPECT_EQ(Value(dlg, CDlgSoftware::IDC_SOFTWARE_NAME), u"取药排队"_s);
  EXPECT_EQ(Value(dlg, CDlgSoftware::IDC_SOFTWARE_MODEL), u"RXQ-200"_s);
  EXPECT_EQ(Value(dlg, CDlgSoftware::IDC_SERIAL_NUMBER), u"SN-0042"_s);
  EXPECT_EQ(Value(dlg, CDlgSoftware::IDC_USER_ACCOUNT), u"药房"_s);
  EXPECT_EQ(Value(dlg, CDlgSoftware::IDC_VERSION), rx::qt_from_gbk(CDlgSoftware::BuildVersionText()));
  EXPECT_EQ(Value(dlg, CDlgSoftware::IDC_CORE_SOFTWARE), CDlgSoftware::CoreSoftwareTitle());
  EXPECT_TRUE(CDlgSoftware::CoreSoftwareTitle().endsWith(u" 1.4.8"_s));

  // The model line stays hidden.
  dlg.show();
  // A child of a hidden window is never visible, so the dialog is shown first. The name label is
  // the control that proves the model line is hidden by itself.
  EXPECT_FALSE(dlg.ValueLabel(CDlgSoftware::IDC_SOFTWARE_MODEL)->isVisible());
  EXPECT_TRUE(dlg.ValueLabel(CDlgSoftware::IDC_SOFTWARE_NAME)->isVisible());
}

TEST_F(DlgSoftware, OkClosesTheDialog) {
  CDlgSoftware dlg;
  dlg.show();
  auto* box = dlg.findChild<QDialogButtonBox*>();
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->buttons().size(), 1);
  QPushButton* ok = qobject_cast<QPushButton*>(box->buttons()[0]);
  EXPECT_EQ(ok->text(), u"确定"_s);
  QTest::mouseClick(ok, Qt::LeftButton);
  // A new QDialog has the result Rejected, so Accepted can only come from the click.
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_FALSE(dlg.isVisible());
}

TEST(QtText, GbkRoundTripsThroughQString) {
  const QString text = rx::qt_from_gbk("一号窗口 A001");
  EXPECT_EQ(text, u"一号窗口 A001"_s);
  EXPECT_EQ(rx::qt_to_gbk(text), std::string("一号窗口 A001"));
  // The cast picks the pointer overload, as a bare nullptr does not name one.
  EXPECT_EQ(rx::qt_from_gbk(static_cast<const char*>(nullptr)), QString());
  // A character GBK cannot hold becomes '?', a bad byte U+FFFD.
  EXPECT_EQ(rx::qt_to_gbk(u"a\u0E01b"_s), std::string("a?b"));
  EXPECT_EQ(rx::qt_from_gbk(std::string("\xFF", 1)), QString(QChar(0xFFFD)));
}

}  // namespace
