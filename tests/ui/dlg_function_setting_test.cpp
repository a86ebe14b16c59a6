// The HIS reporting page over a real configuration store in a temporary home.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <string>

#include "DlgFunctionSetting.h"
#include "DlgTip.h"
#include "SysCfg.h"
#include "support/config_store.h"
#include "support/temp_home.h"

using namespace Qt::StringLiterals;

namespace {

// Each test starts with its own temporary home and a new store attached, so a page can be built at
// once and nothing saved carries over to the next test.
class DlgFunctionSetting : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // The home has to exist before the store is attached. A null store is a fatal failure, which
    // makes googletest skip the test body instead of running it without a store.
    ASSERT_NE(store_ = rx::test::AttachNewStore(), nullptr);
  }
  void TearDown() override {
    // Undone in reverse order of SetUp: the store lets go before its home is torn down.
    rx::test::DetachStore(store_);
    TempHome::TearDown();
  }

  // Looks the section up first and the key inside it. An absent key gives "<missing>" and a key
  // stored with no text gives "", so tests can tell a refused save from an empty address that was
  // saved.
  std::string stored(const char* key) const {
    const ini_config_item* it = ini_config_find(ini_config_find(store_, "SystemConfig"), key);
    return it && it->value ? it->value : "<missing>";
  }
  std::string file() const { return read_file(path("talkmesh/config/ZV_CONFIG")); }

  // Goes through the widgets as a user would, so the page's own click handling decides what is
  // stored and which tip appears.
  static void Save(CDlgFunctionSetting& page, bool on, const QString& address) {
    page.EnableBox()->setChecked(on);
    page.AddressEdit()->setText(address);
    QTest::mouseClick(page.SaveButton(), Qt::LeftButton);
  }

  ini_config* store_ = nullptr;
  CDlgTip tip_;
};

TEST_F(DlgFunctionSetting, ShowsItsControlsAndTheStoredSettings) {
  // Stored before the page is built, because the page is never told to reload. The value "yes"
  // must load as on, although a save writes "TRUE".
  ASSERT_EQ(ini_config_set_string(store_, "SystemConfig", "PostPatientStateToHis", "yes"), 0);
  ASSERT_EQ(ini_config_set_string(store_, "SystemConfig", "HisWebServiceAddress",
                                  "http://10.0.0.8/药房/ws"),
            0);
  CDlgFunctionSetting page;
  EXPECT_EQ(page.findChild<QGroupBox*>()->title(), u"回传已取药病人给HIS"_s);
  EXPECT_EQ(page.EnableBox()->text(), u"启用"_s);
  EXPECT_EQ(page.SaveButton()->text(), u"保存"_s);
  EXPECT_TRUE(page.EnableBox()->isChecked());
  EXPECT_EQ(page.AddressEdit()->text(), u"http://10.0.0.8/药房/ws"_s);
}

TEST_F(DlgFunctionSetting, WithNothingStoredReportingIsOffAndTheAddressEmpty) {
  CDlgFunctionSetting page;
  EXPECT_FALSE(page.EnableBox()->isChecked());
  EXPECT_EQ(page.AddressEdit()->text(), QString());
}

TEST_F(DlgFunctionSetting, SavesBothKeysAsGbkAndWritesTheFile) {
  CDlgFunctionSetting page;
  page.show();
  Save(page, true, u"  任意文本 not-a-url "_s);  // stored as typed
  EXPECT_EQ(stored("PostPatientStateToHis"), "TRUE");
  EXPECT_EQ(stored("HisWebServiceAddress"), "  任意文本 not-a-url ");
  EXPECT_EQ(tip_.Text(), u"保存成功"_s);
  EXPECT_EQ(tip_.HideTimerInterval(), 5000);
  // stored() asks the store and file() reads the disk, so both must agree. The blanks around the
  // address survive and each line ends in CRLF.
  EXPECT_NE(file().find("PostPatientStateToHis=TRUE\r\n"), std::string::npos) << file();
  EXPECT_NE(file().find("HisWebServiceAddress=  任意文本 not-a-url \r\n"), std::string::npos);
}

TEST_F(DlgFunctionSetting, ReportingOffWithAnEmptyAddressStoresBoth) {
  // With an old address present, the "" expected below can only come from the save replacing it.
  ASSERT_EQ(ini_config_set_string(store_, "SystemConfig", "HisWebServiceAddress", "http://old"), 0);
  CDlgFunctionSetting page;
  Save(page, false, QString());
  EXPECT_EQ(stored("PostPatientStateToHis"), "FALSE");
  EXPECT_EQ(stored("HisWebServiceAddress"), "");
  EXPECT_EQ(tip_.Text(), u"保存成功"_s);
}

TEST_F(DlgFunctionSetting, ReportingOnWithAnEmptyAddressStoresNothingAndSaysSo) {
  CDlgFunctionSetting page;
  Save(page, true, QString());
  // Only the address is at fault, yet neither key may be written: a refusal is all or nothing.
  EXPECT_EQ(stored("PostPatientStateToHis"), "<missing>");
  EXPECT_EQ(stored("HisWebServiceAddress"), "<missing>");
  EXPECT_EQ(tip_.Text(), u"请填写合法的His Web service地址！"_s);
  EXPECT_EQ(tip_.HideTimerInterval(), 5000);
  EXPECT_EQ(file().find("PostPatientStateToHis"), std::string::npos);
}

TEST_F(DlgFunctionSetting, AStoreThatCannotBeWrittenIsReportedAsAFailure) {
  CDlgFunctionSetting page;
  // Detached after the page is built, so loading works and only the save meets the missing store.
  // store_ still points to it for TearDown.
  CSysCfg::Attach(nullptr);
  Save(page, true, u"http://10.0.0.8/ws"_s);
  EXPECT_EQ(tip_.Text(), u"保存失败"_s);
}

TEST_F(DlgFunctionSetting, TheAddressIsReadIntoFiveHundredAndElevenBytes) {
  // One-byte letters make bytes and characters count alike: 600 go in and 511 come out.
  const std::string longest(600, 'a');
  ASSERT_EQ(ini_config_set_string(store_, "SystemConfig", "HisWebServiceAddress", longest.c_str()),
            0);
  CDlgFunctionSetting page;
  EXPECT_EQ(page.AddressEdit()->text().size(), 511);
}

TEST_F(DlgFunctionSetting, WithoutATipWindowSavingStillWorks) {
  CDlgFunctionSetting page;
  // tip_ still exists but is no longer the registered tip window, so its empty text below shows
  // that no message reached it.
  SetWellKnownWindow(WindowRole::Tip, nullptr);
  Save(page, true, u"http://his"_s);
  EXPECT_EQ(stored("HisWebServiceAddress"), "http://his");
  EXPECT_EQ(tip_.Text(), QString());
  // Registered again so that the fixture ends in the state it was built in.
  SetWellKnownWindow(WindowRole::Tip, tip_.View());
}

}  // namespace
