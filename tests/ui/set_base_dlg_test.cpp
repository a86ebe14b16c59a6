// The base settings page over a real store, the intercom library started on
// a loopback address (its named settings in memory) and, where the page
// closes the HIS connection, the HIS connection manager on the demo HIS.
//
// The library binds 127.83.<test index + 1>.x, the loopback range of
// ui_tests.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HisManage.h"
#include "IPAddressCtrl.h"
#include "PatientManage.h"
#include "SetBaseDlg.h"
#include "SetHisDlg.h"
#include "SettingsPage.h"
#include "settings_page_support.h"
#include "support/talkmesh_host.h"
#include "support/test_net.h"
#include "support/wait.h"
#include "talkmesh_win32_lib.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kNet = 83;

using rx::test::MemorySettings;
using rx::test::TalkmeshHost;

// Fixture that puts a page between a store on disk, a running intercom host and a HIS manager. A
// page takes its values while it is constructed, so a test arranges the settings, ips_ and
// adapters_ first and calls open() afterwards; what a later change does is seen by opening another
// page.
class BaseSettings : public rx::test::PageHome {
 protected:
  void SetUp() override {
    PageHome::SetUp();
    // The settings live in one shared instance, so they are emptied here and again in TearDown.
    // This has to come before the host starts, because the tests later find the host's number 7 in
    // them.
    MemorySettings::instance().reset();
    ip1_ = rx::test::test_ip(kNet, 1);
    ip2_ = rx::test::test_ip(kNet, 2);
    // The last argument is the host number. The page shows it as "7", while the library's own
    // setting holds 7000.
    host_ = std::make_unique<TalkmeshHost>(ip1_, 5020, 7);
    ASSERT_EQ(host_->start_result(), 0);
    // The active address comes first, so an untouched page has index 0 selected and index 1 is a
    // real change.
    ips_ = {ip1_, ip2_};
    // Registers a pointer to a fixture member. TearDown takes it back while patients_ still
    // exists.
    SetPatientManage(&patients_);
    // The local queue database, its tables filled.
    demo_.emplace(root());
    ASSERT_TRUE(demo_->ok());
    his_.emplace();
    // After this LocalTableRows() gives 3, the count that refused, cancelled and plain saves must
    // leave alone and a confirmed system change must bring to 0.
    ASSERT_TRUE(rx::test::FillLocalTables());
  }
  void TearDown() override {
    // Taken down against the order of SetUp: the manager goes before the demo HIS it may be
    // connected to.
    his_.reset();
    demo_.reset();
    SetPatientManage(nullptr);
    host_.reset();
    MemorySettings::instance().reset();
    PageHome::TearDown();
  }

  // The library's own calls, with the address list and the adapters of the
  // test (the machine's own interfaces vary).
  CSetBaseDlg::Intercom intercom() {
    // Starts from the real library calls and replaces just the two that list addresses, so setting
    // a number or rebinding still reaches the running host. The lambdas hold `this`, so a page
    // must not outlive the fixture.
    CSetBaseDlg::Intercom i = CSetBaseDlg::Intercom::Library();
    // Reports the full length in *count even when it exceeds max. With nine addresses and room for
    // eight, eight are copied and the count says 9, so the caller has to bound its own reading.
    i.getNetDevIpList = [this](char(*ips)[32], int max, int* count) {
      if (list_fails_) return -1;
      *count = static_cast<int>(ips_.size());
      for (int k = 0; k < max && k < *count; ++k) rx::gbk_copy(ips[k], 32, ips_[k]);
      return 0;
    };
    // Used by the page when the list call above fails; see list_fails_.
    i.usefulAdapters = [this](std::vector<AdapterInfo>& list) {
      list = adapters_;
      return list.size();
    };
    return i;
  }
  std::unique_ptr<CSetBaseDlg> open() { return std::make_unique<CSetBaseDlg>(nullptr, intercom()); }

  // True when control `lower` lies wholly under control `upper` (laid out).
  static bool Below(CSetBaseDlg& page, int lower, int upper) {
    // Showing or hiding controls leaves the layout pending. Without activating it the rectangles
    // compared could be those from before the change.
    page.layout()->activate();
    // QRect::bottom() is the last row inside the rectangle: a control at y 10 with height 20 ends
    // at 29, and one starting at 30 passes. Geometry is relative to the parent, so both controls
    // need the same one.
    return page.Control(lower)->geometry().top() >= page.Control(upper)->geometry().bottom();
  }

  static QLineEdit* edit(const CSetBaseDlg& page, int id) { return ctl<QLineEdit>(page, id); }
  static QCheckBox* check(const CSetBaseDlg& page, int id) { return ctl<QCheckBox>(page, id); }
  static QRadioButton* radio(const CSetBaseDlg& page, int id) {
    return ctl<QRadioButton>(page, id);
  }
  static QComboBox* ips(const CSetBaseDlg& page) {
    return ctl<QComboBox>(page, CSetBaseDlg::IDC_LOCAL_IP);
  }
  // Keeps the order of the box, so comparing the result checks the sequence as well as the texts.
  static QStringList items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  }
  // click() runs the page's handler before it returns, so boxes, store and library can be checked
  // right after. The button must be usable again after a refused save as well as a successful one.
  static void save(CSetBaseDlg& page) {
    QPushButton* b = ctl<QPushButton>(page, CSetBaseDlg::IDC_SAVE);
    b->click();
    EXPECT_TRUE(b->isEnabled());
  }
  // The stored settings the page shows, as a baseline file.
  void baseline() {
    // Stores what a save would otherwise add by itself, such as the ticket template. Without this,
    // a comparison of the file before and after would list more than the test's own edits.
    put("Print", "Text", CSetBaseDlg::DefaultTicketText(0));
    put("SystemConfig", {{"UseMode", "0"}, {"SystemType", "0"}, {"PassTime", "15"},
                         {"CallNums", "6"}, {"NeedSign", "0"}});
    // Set to 1 because a confirmed system change stores 0; a value still at 1 shows that no such
    // change took place.
    put("DBServer", "DBConnect", "1");
    MemorySettings::instance().put(TM_SETTING_ADDRESSBOX_IP, "127.83.0.9");
    // Writes the file the tests compare with. A failed ASSERT leaves just this helper, not the
    // calling test, though the test is still marked as failed.
    ASSERT_EQ(CSysCfg::SaveAll(), 0);
  }
  // Reads setting 0 straight from the library, past the page. The value is the host number times
  // 1000: 7 reads as 7000 and 12 as 12000. A failed read gives nullopt, which equals none of the
  // expected numbers.
  static std::optional<int> master_value() {
    int v = 0, len = 0;
    if (zv_setting_get(0, &v, sizeof v, &len) != 0) return std::nullopt;
    return v;
  }
  std::vector<QString> messages() const { return boxes.texts(); }

  std::string ip1_, ip2_;
  std::unique_ptr<TalkmeshHost> host_;
  // Read through `this` at the moment a page asks, so a change here reaches the next page opened.
  std::vector<std::string> ips_;
  // Makes the address list call return -1, which sends the page to adapters_.
  bool list_fails_ = false;
  std::vector<AdapterInfo> adapters_;
  CPatientManage patients_;
  std::optional<rx::test::DemoHis> demo_;
  std::optional<CHisManage> his_;
};

// ------------------------------------------------------------------ opening

TEST_F(BaseSettings, OpensWithTheStoredValues) {
  // Apart from PrintOnSign these differ from what an empty store shows (15 and 6, the switches
  // off), so a field that ignored the store would be noticed.
  put("SystemConfig", {{"UseMode", "1"}, {"PassTime", "20"}, {"CallNums", "4"}, {"NeedSign", "1"},
                       {"PrintOnSign", "0"}, {"PrePass", "1"}, {"MasterWindow", "3"}});
  MemorySettings::instance().put(TM_SETTING_ADDRESSBOX_IP, "127.83.0.9");
  auto page = open();

  EXPECT_TRUE(radio(*page, CSetBaseDlg::IDC_USE_INFUSION)->isChecked());
  EXPECT_EQ(edit(*page, CSetBaseDlg::IDC_HOST_NUMBER)->text(), u"7"_s);
  // The library hands out addresses as GBK bytes, hence the conversion before comparing with the
  // texts of the box.
  EXPECT_EQ(items(ips(*page)), QStringList({rx::qt_from_gbk(ip1_), rx::qt_from_gbk(ip2_)}));
  EXPECT_EQ(ips(*page)->currentText(), rx::qt_from_gbk(ip1_));
  EXPECT_EQ(edit(*page, CSetBaseDlg::IDC_ADDRESS_SERVER_IP)->text(), u"127.83.0.9"_s);
  EXPECT_EQ(edit(*page, CSetBaseDlg::IDC_PASS_TIME)->text(), u"20"_s);
  EXPECT_EQ(edit(*page, CSetBaseDlg::IDC_CALL_NUMS)->text(), u"4"_s);
  EXPECT_TRUE(check(*page, CSetBaseDlg::IDC_NEED_SIGN)->isChecked());
  EXPECT_FALSE(check(*page, CSetBaseDlg::IDC_PRINT_ON_SIGN)->isChecked());
  EXPECT_TRUE(check(*page, CSetBaseDlg::IDC_PRE_PASS)->isChecked());
  // Window mode follows from the stored number: MasterWindow 3 switches it on and fills the field
  // with 3, while a store without a number leaves it off.
  EXPECT_TRUE(check(*page, CSetBaseDlg::IDC_WINDOW_MODE)->isChecked());
  EXPECT_EQ(edit(*page, CSetBaseDlg::IDC_WINDOW_NUMBER)->text(), u"3"_s);
  EXPECT_TRUE(edit(*page, CSetBaseDlg::IDC_WINDOW_NUMBER)->isEnabled());
  EXPECT_TRUE(boxes.shown.empty());

  // isVisible() is false for every child of a window not yet shown, so without this the first loop
  // would pass whatever the page hides.
  page->show();
  for (int id :
       {CSetBaseDlg::IDC_CALL_LABEL, CSetBaseDlg::IDC_CALL_MANUAL, CSetBaseDlg::IDC_CALL_AUTO,
        CSetBaseDlg::IDC_WINDOW_MODE, CSetBaseDlg::IDC_WINDOW_NUMBER, CSetBaseDlg::IDC_WINDOW_LABEL,
        CSetBaseDlg::IDC_WINDOW_NOTE, CSetBaseDlg::IDC_OUT_LOG, CSetBaseDlg::IDC_LOCAL_IP_ADDRESS})
    EXPECT_FALSE(page->Control(id)->isVisible()) << id;
  for (int id :
       {CSetBaseDlg::IDC_USE_BLOOD, CSetBaseDlg::IDC_HOST_NUMBER, CSetBaseDlg::IDC_LOCAL_IP,
        CSetBaseDlg::IDC_ADDRESS_SERVER_IP, CSetBaseDlg::IDC_PASS_TIME, CSetBaseDlg::IDC_CALL_NUMS,
        CSetBaseDlg::IDC_NEED_SIGN, CSetBaseDlg::IDC_PRE_PASS, CSetBaseDlg::IDC_SAVE})
    EXPECT_TRUE(page->Control(id)->isVisible()) << id;
  // Manual calling: the switches, then "保存" and "取消" side by side below them.
  EXPECT_TRUE(Below(*page, CSetBaseDlg::IDC_PRE_PASS, CSetBaseDlg::IDC_NEED_SIGN));
  EXPECT_TRUE(Below(*page, CSetBaseDlg::IDC_SAVE, CSetBaseDlg::IDC_PRE_PASS));
  EXPECT_EQ(page->Control(CSetBaseDlg::IDC_CANCEL)->y(), page->Control(CSetBaseDlg::IDC_SAVE)->y());
  EXPECT_GT(page->Control(CSetBaseDlg::IDC_CANCEL)->x(), page->Control(CSetBaseDlg::IDC_SAVE)->x());
  EXPECT_EQ(ctl<QLabel>(*page, CSetBaseDlg::IDC_USE_LABEL)->text(), u"系统用途："_s);

  // The searched pieces end in a newline where a number or address closes the line, so an address
  // ending in .1 can't be matched by one ending in .10.
  const std::string text = log();
  EXPECT_NE(text.find("| SetBaseDlg.cpp->CSetBaseDlg::InitCtrl | zv_devCtr_getActiveNetDevIp "
                      "Active IP is " +
                      ip1_ + "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("|ERROR |"), std::string::npos);
  EXPECT_NE(text.find("| zv_devCtr_getNetDevIpList.size 2, return code is 0\n"), std::string::npos);
  EXPECT_NE(text.find("| Find ActiveIP is " + ip1_ + "\n"), std::string::npos);
  EXPECT_NE(text.find("| Local Number is 7\n"), std::string::npos);
}

TEST_F(BaseSettings, AnEmptyStoreShowsTheDefaults) {
  // SetUp's host already carries number 7. It has to go first, then the settings are emptied, and
  // a host with number 0 starts on the clean settings.
  host_.reset();
  MemorySettings::instance().reset();
  host_ = std::make_unique<TalkmeshHost>(ip1_, 5020, 0);  // no host number
  auto page = open();
  EXPECT_TRUE(radio(*page, CSetBaseDlg::IDC_USE_DISPENSARY)->isChecked());
  EXPECT_TRUE(radio(*page, CSetBaseDlg::IDC_CALL_MANUAL)->isChecked());
  EXPECT_EQ(edit(*page, CSetBaseDlg::IDC_HOST_NUMBER)->text(), QString());
  EXPECT_EQ(edit(*page, CSetBaseDlg::IDC_ADDRESS_SERVER_IP)->text(), QString());
  EXPECT_EQ(edit(*page, CSetBaseDlg::IDC_PASS_TIME)->text(), u"15"_s);
  EXPECT_EQ(edit(*page, CSetBaseDlg::IDC_CALL_NUMS)->text(), u"6"_s);
  for (int id : {CSetBaseDlg::IDC_NEED_SIGN, CSetBaseDlg::IDC_PRINT_ON_SIGN,
                 CSetBaseDlg::IDC_PRE_PASS, CSetBaseDlg::IDC_WINDOW_MODE})
    EXPECT_FALSE(check(*page, id)->isChecked()) << id;
  // The number field follows the window mode box, which is off here.
  EXPECT_FALSE(edit(*page, CSetBaseDlg::IDC_WINDOW_NUMBER)->isEnabled());
  const std::string text = log();
  // A number or address that can't be read leaves its field blank and is reported in the log
  // alone.
  EXPECT_NE(text.find("| Get Local Number error\n"), std::string::npos) << text;
  EXPECT_NE(text.find("| zv_setting_get ADDRESSBOX IP return : -1\n"), std::string::npos);
}

TEST_F(BaseSettings, LocalIpListShowsAtMostEightAddresses) {
  ips_.clear();
  // Addresses .1 to .9, one more than the page shows.
  for (int i = 1; i <= 9; ++i) ips_.push_back(rx::test::test_ip(kNet, i));
  host_.reset();
  // The active address is the one the host runs on. Taking the fourth entry proves that the page
  // looks it up, since index 0 would also be the result of no search.
  host_ = std::make_unique<TalkmeshHost>(ips_[3], 5020, 7);
  auto page = open();
  ASSERT_EQ(ips(*page)->count(), 8);
  EXPECT_EQ(ips(*page)->itemText(7), rx::qt_from_gbk(ips_[7]));
  EXPECT_EQ(ips(*page)->currentIndex(), 3);
  // The log carries the count as reported, 9, although the box stops at 8.
  EXPECT_NE(log().find("| zv_devCtr_getNetDevIpList.size 9, return code is 0\n"),
            std::string::npos);
}

TEST_F(BaseSettings, LocalIpListFallsBackToThePhysicalAdapters) {
  list_fails_ = true;
  // Two adapters with one and two addresses. The active one is the last of the second adapter, so
  // finding it takes a walk through every address, not just the first of each adapter.
  adapters_ = {
      {"eth0", "e1000", "", 6, {{"192.0.2.10", "255.255.255.0"}}, {}},
      {"wlan0", "iwl", "", 71, {{"198.51.100.4", "255.255.255.0"}, {ip1_, "255.0.0.0"}}, {}}};
  auto page = open();
  // The addresses are joined in adapter order: eth0 gives index 0, wlan0 gives 1 and 2, and the
  // active address is therefore at 2.
  EXPECT_EQ(items(ips(*page)),
            QStringList({u"192.0.2.10"_s, u"198.51.100.4"_s, rx::qt_from_gbk(ip1_)}));
  EXPECT_EQ(ips(*page)->currentIndex(), 2);
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_NE(log().find("| zv_devCtr_getNetDevIpList Filed\n"), std::string::npos);

  // Without the active address the first is taken.
  adapters_[1].ips.pop_back();
  // No adapter has the active address any more, so opening the page brings up the warning box; its
  // answer must be queued beforehand.
  boxes.answers = {QMessageBox::Ok};
  auto other = open();
  EXPECT_EQ(ips(*other)->currentIndex(), 0);
}

// One answer of the library about its active address, and what the page makes of it.
struct ActiveCase {
  const char* name;
  std::string active;  // "" for none
  // Whether the address is also put into the list offered to the page.
  bool listed;
  bool warned;
};

TEST_F(BaseSettings, AnActiveAddressOutsideTheListAsksForAnotherOne) {
  const ActiveCase cases[] = {
      {"listed", "127.83.1.1", true, false},
      {"missing", "192.0.2.77", false, true},
      {"unset", "0.0.0.0", false, false},
      {"none", "", false, false},
  };
  for (const ActiveCase& c : cases) {
    // The recorders add up over the loop, so each case starts them empty.
    boxes.shown.clear();
    splash.shows.clear();
    CSetBaseDlg::Intercom i = intercom();
    // Holds the case by reference, which works because the page using it is gone before the loop
    // moves on.
    i.getActiveNetDevIp = [&c](char* buf, int size) {
      rx::gbk_copy(buf, static_cast<size_t>(size), c.active);
      return c.active.empty() ? -1 : 0;
    };
    // The active address goes second, so a match must give index 1 and can't be confused with the
    // fallback to 0.
    if (c.listed)
      ips_ = {ip2_, c.active};
    else
      ips_ = {ip2_};
    // The box appears during construction, which is why the replaced call and the list are ready
    // before this line.
    CSetBaseDlg page(nullptr, i);
    if (c.warned) {
      ASSERT_EQ(boxes.shown.size(), 1u) << c.name;
      EXPECT_EQ(boxes.shown[0].text,
                u"软件设置中的IP与本机不符,请前往设置--基本设置页面,重新选择本机IP并保存"_s);
      EXPECT_EQ(boxes.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
      // The splash is asked once to hide when the box comes up, and in the cases without a box it
      // isn't touched.
      EXPECT_EQ(splash.shows, std::vector<WPARAM>({RX_SW_HIDE})) << c.name;
    } else {
      EXPECT_TRUE(boxes.shown.empty()) << c.name;
      EXPECT_TRUE(splash.shows.empty()) << c.name;
    }
    EXPECT_EQ(ips(page)->currentIndex(), c.listed ? 1 : 0) << c.name;
  }
}

TEST_F(BaseSettings, OutsideTheDispensaryTheCallingModeIsManual) {
  // SystemType 1 is automatic calling. UseMode is not stored, so the page opens on the dispensary,
  // where that mode is allowed.
  put("SystemConfig", "SystemType", "1");
  auto page = open();
  page->show();
  QRadioButton* manual = radio(*page, CSetBaseDlg::IDC_CALL_MANUAL);
  QRadioButton* automatic = radio(*page, CSetBaseDlg::IDC_CALL_AUTO);
  EXPECT_TRUE(automatic->isChecked());
  EXPECT_TRUE(automatic->isEnabled());
  // Automatic calling: no switches, "保存" right below the called count.
  EXPECT_TRUE(Below(*page, CSetBaseDlg::IDC_SAVE, CSetBaseDlg::IDC_CALL_NUMS));
  EXPECT_FALSE(page->Control(CSetBaseDlg::IDC_NEED_SIGN)->isVisible());
  EXPECT_FALSE(page->Control(CSetBaseDlg::IDC_PRE_PASS)->isVisible());
  EXPECT_TRUE(page->Control(CSetBaseDlg::IDC_PASS_TIME)->isVisible());

  // Either use forces manual calling and locks both radio buttons, and the switches that belong to
  // manual calling come back into the layout.
  for (int id : {CSetBaseDlg::IDC_USE_INFUSION, CSetBaseDlg::IDC_USE_BLOOD}) {
    radio(*page, id)->click();
    EXPECT_TRUE(manual->isChecked()) << id;
    EXPECT_FALSE(manual->isEnabled()) << id;
    EXPECT_FALSE(automatic->isEnabled()) << id;
    EXPECT_TRUE(page->Control(CSetBaseDlg::IDC_PRE_PASS)->isVisible()) << id;
    EXPECT_TRUE(Below(*page, CSetBaseDlg::IDC_SAVE, CSetBaseDlg::IDC_PRE_PASS)) << id;
  }
  // Going back unlocks the choice but doesn't bring the automatic mode back: manual stays checked.
  radio(*page, CSetBaseDlg::IDC_USE_DISPENSARY)->click();
  EXPECT_TRUE(manual->isEnabled());
  EXPECT_TRUE(manual->isChecked());
  // Nothing is stored by a click.
  EXPECT_EQ(stored("SystemConfig", "SystemType"), "1");
  // This is what stored() gives for a key not in the store; the clicks above have not created one.
  EXPECT_EQ(stored("SystemConfig", "UseMode"), "<missing>");
}

// ------------------------------------------------------------------- saving

TEST_F(BaseSettings, SaveWritesOnlyWhatChangedAndAsksForARestart) {
  baseline();
  // Taken after baseline(), so the later comparison holds just what this save wrote.
  const rx::test::StoreFile before = store_file();
  auto page = open();
  // The edits go to two places: the first two to the settings file, the other three to the
  // intercom library.
  edit(*page, CSetBaseDlg::IDC_PASS_TIME)->setText(u"30"_s);
  check(*page, CSetBaseDlg::IDC_PRINT_ON_SIGN)->setChecked(true);
  edit(*page, CSetBaseDlg::IDC_HOST_NUMBER)->setText(u"12"_s);
  edit(*page, CSetBaseDlg::IDC_ADDRESS_SERVER_IP)->setText(u"127.83.0.10"_s);
  ips(*page)->setCurrentIndex(1);
  // Edits alone reach nothing.
  EXPECT_EQ(CSysCfg::GetPassTime(), 15);
  // live() is the value in force now and saved() the one written for good; both are checked
  // because a save has to reach the second.
  EXPECT_EQ(MemorySettings::instance().live(TM_SETTING_MASTER_NUMBER), "7");

  save(*page);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, u"配置成功，请重启此软件"_s);
  EXPECT_EQ(boxes.shown[0].title, u"提示"_s);
  EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Information);
  // Neither use nor calling mode changed, so there was no question and the local tables kept their
  // rows.
  EXPECT_EQ(rx::test::LocalTableRows(), 3);

  const rx::test::StoreFile after = store_file();
  // Lists keys that differ between the two files. Writing an unedited value in another form would
  // show up here as well.
  EXPECT_EQ(rx::test::ChangedKeys(before, after),
            std::vector<std::string>({"SystemConfig.PassTime", "SystemConfig.PrintOnSign"}));
  EXPECT_EQ(after.at("SystemConfig").at("PassTime"), "30");
  EXPECT_EQ(after.at("SystemConfig").at("PrintOnSign"), "1");
  EXPECT_EQ(after.at("DBServer").at("DBConnect"), "1");
  // The intercom settings were saved with the file.
  EXPECT_EQ(MemorySettings::instance().saved(TM_SETTING_MASTER_NUMBER), "12");
  EXPECT_EQ(MemorySettings::instance().saved(TM_SETTING_ADDRESSBOX_IP), "127.83.0.10");
  EXPECT_EQ(master_value(), 12000);
  char active[32] = {};
  // Asks the library itself: choosing the second address and saving has moved the running host to
  // it.
  ASSERT_EQ(zv_devCtr_getActiveNetDevIp(active, sizeof active), 0);
  EXPECT_EQ(active, ip2_);

  // A second save with nothing changed leaves the file as it is.
  const std::string file = read_file(store_path());
  // Compared as raw bytes, so even a changed order of keys would count.
  save(*page);
  EXPECT_EQ(read_file(store_path()), file);
}

TEST_F(BaseSettings, AFreshStoreGetsTheTicketTemplateOfTheUseMode) {
  auto page = open();
  save(*page);
  EXPECT_EQ(messages(), std::vector<QString>({u"配置成功，请重启此软件"_s}));
  EXPECT_EQ(CSysCfg::GetText("Print", "Text", ""), CSetBaseDlg::DefaultTicketText(0));
  const std::string ticket = CSetBaseDlg::DefaultTicketText(0);
  // rfind with position 0 looks at the start alone, so this is a "begins with" check.
  EXPECT_EQ(ticket.rfind("启衡取药叫号系统|5|0|7|楷体_GB2312|0#票号：|0|15|5|宋体|0#", 0), 0u);
  EXPECT_EQ(ticket.substr(ticket.size() - std::string("前往相应窗口取药|23|65|5|宋体|0").size()),
            "前往相应窗口取药|23|65|5|宋体|0");
  // Cuts off the last element, 31 bytes with two bytes to a Chinese character: 8 characters (16),
  // "|23|65|5|" (9), 2 characters (4) and "|0" (2). What remains is shared by the three templates.
  const std::string head = ticket.substr(0, ticket.size() - 31);
  EXPECT_EQ(CSetBaseDlg::DefaultTicketText(1), head + "前往相应窗口输液|23|65|5|宋体|0");
  EXPECT_EQ(CSetBaseDlg::DefaultTicketText(2), head + "前往相应窗口采血|23|65|5|宋体|0");
  // A mode beyond 0 to 2 falls back to the dispensary template.
  EXPECT_EQ(std::string(CSetBaseDlg::DefaultTicketText(5)), ticket);
}

// A text typed as host number and the value the library should then hold, a thousand times the
// number: "600" gives 600000.
struct HostNumberCase {
  const char* text;
  int stored;  // 0: refused
};

// Covers both ends of the range and texts that are no whole number. "12ab" is refused although it
// begins with digits, so the entire text has to be a number.
TEST_F(BaseSettings, HostNumberMustLieFromOneTo600) {
  const HostNumberCase cases[] = {{"0", 0},  {"601", 0},  {"abc", 0},  {"", 0},
                                  {"-3", 0}, {"12ab", 0}, {"1", 1000}, {"600", 600000}};
  for (const HostNumberCase& c : cases) {
    boxes.shown.clear();
    // An accepted case leaves its own number behind, so each round starts again from 7.
    MemorySettings::instance().put(TM_SETTING_MASTER_NUMBER, "7");
    auto page = open();
    edit(*page, CSetBaseDlg::IDC_HOST_NUMBER)->setText(QString::fromLatin1(c.text));
    // A second, valid edit shows whether a refusal stops the whole save: it must stay at 15 when
    // the number is refused and become 25 when it is accepted.
    edit(*page, CSetBaseDlg::IDC_PASS_TIME)->setText(u"25"_s);
    save(*page);
    ASSERT_EQ(boxes.shown.size(), 1u) << c.text;
    if (c.stored == 0) {
      EXPECT_EQ(boxes.shown[0].text, u"设置失败，主机编号范围为：1到600"_s) << c.text;
      EXPECT_EQ(boxes.shown[0].title, u"提示"_s);
      EXPECT_EQ(master_value(), 7000) << c.text;
      EXPECT_EQ(CSysCfg::GetPassTime(), 15) << c.text;
    } else {
      EXPECT_EQ(boxes.shown[0].text, u"配置成功，请重启此软件"_s) << c.text;
      EXPECT_EQ(master_value(), c.stored) << c.text;
      EXPECT_EQ(CSysCfg::GetPassTime(), 25);
      // Puts the pass time back so that a round doesn't depend on which case ran before it.
      put("SystemConfig", "PassTime", "15");
    }
  }
}

// One bad entry and the message it must bring.
struct RefusalCase {
  const char* name;
  // The control that receives the text; the other fields keep valid values, so the message can be
  // traced to this one.
  int control;
  const char* text;
  // Switched on for the window number cases, since that number matters just in window mode.
  bool window_mode;
  const char16_t* message;
};

TEST_F(BaseSettings, BadInputIsRefusedBeforeAnythingChanges) {
  const RefusalCase cases[] = {
      {"window empty", CSetBaseDlg::IDC_WINDOW_NUMBER, "", true, u"请输入正确的窗口号"},
      {"window 0", CSetBaseDlg::IDC_WINDOW_NUMBER, "0", true, u"请输入正确的窗口号"},
      {"pass time 0", CSetBaseDlg::IDC_PASS_TIME, "0", false, u"请输入正确的过号时间"},
      {"pass time empty", CSetBaseDlg::IDC_PASS_TIME, "", false, u"请输入正确的过号时间"},
      {"called 0", CSetBaseDlg::IDC_CALL_NUMS, "0", false, u"请输入正确的个数"},
      {"called empty", CSetBaseDlg::IDC_CALL_NUMS, "", false, u"请输入正确的个数"},
  };
  baseline();
  const std::string file = read_file(store_path());
  for (const RefusalCase& c : cases) {
    boxes.shown.clear();
    auto page = open();
    // A changed use mode too: the refusal comes before the question.
    radio(*page, CSetBaseDlg::IDC_USE_BLOOD)->click();
    // A valid change that a save would pass to the library. The number still being 7 afterwards
    // shows that the checks come before the first write.
    edit(*page, CSetBaseDlg::IDC_HOST_NUMBER)->setText(u"9"_s);
    check(*page, CSetBaseDlg::IDC_WINDOW_MODE)->setChecked(c.window_mode);
    edit(*page, c.control)->setText(QString::fromLatin1(c.text));
    save(*page);
    // Exactly one message: the new use mode would also call for the question about the local
    // tables, and that question must not have been asked.
    EXPECT_EQ(messages(), std::vector<QString>({QString::fromUtf16(c.message)})) << c.name;
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(rx::test::LocalTableRows(), 3) << c.name;
    EXPECT_EQ(CSysCfg::GetUseMode(), 0) << c.name;
    EXPECT_EQ(CSysCfg::GetDBConnect(), 1) << c.name;
    EXPECT_EQ(MemorySettings::instance().live(TM_SETTING_MASTER_NUMBER), "7") << c.name;
    EXPECT_EQ(MemorySettings::instance().live(TM_SETTING_ADDRESSBOX_IP), "127.83.0.9");
    EXPECT_EQ(read_file(store_path()), file) << c.name;
  }
}

TEST_F(BaseSettings, WindowModeStoresTheWindowNumber) {
  auto page = open();
  check(*page, CSetBaseDlg::IDC_WINDOW_MODE)->click();
  EXPECT_TRUE(edit(*page, CSetBaseDlg::IDC_WINDOW_NUMBER)->isEnabled());
  edit(*page, CSetBaseDlg::IDC_WINDOW_NUMBER)->setText(u"4"_s);
  save(*page);
  EXPECT_EQ(CSysCfg::GetMasterWindow(), 4);
  check(*page, CSetBaseDlg::IDC_WINDOW_MODE)->click();
  EXPECT_FALSE(edit(*page, CSetBaseDlg::IDC_WINDOW_NUMBER)->isEnabled());
  save(*page);
  // Switching the mode off stores 0 rather than dropping the key, and 0 is read back as no window
  // mode.
  EXPECT_EQ(CSysCfg::GetMasterWindow(), 0);
  EXPECT_EQ(store_file().at("SystemConfig").at("MasterWindow"), "0");
}

// A library call that fails during a save. The name selects in the loop how the failure is brought
// about.
struct IntercomRefusal {
  const char* name;
  const char16_t* message;  // null: logged only
};

// Whichever call fails, the save ends there: the pass time and host number keep their values and
// the library's settings are not saved.
TEST_F(BaseSettings, IntercomRefusalsStopTheSave) {
  const IntercomRefusal cases[] = {
      {"address server", u"设置地址盒IP失败"},
      {"local address", nullptr},
      {"host number", u"设置本机编号失败"},
  };
  for (const IntercomRefusal& c : cases) {
    const std::string name = c.name;
    boxes.shown.clear();
    CSetBaseDlg::Intercom i = intercom();
    if (name == "address server") {
      // The settings fail only while index 1, the address server, is being set. The real call runs
      // and returns its own error, and the other indexes work as usual.
      i.settingSet = [](int index, const void* data, int len) {
        if (index == 1) MemorySettings::instance().set_failing(true);
        int rc = zv_setting_set(index, data, len);
        MemorySettings::instance().set_failing(false);
        return rc;
      };
    } else if (name == "host number") {
      // Index 0 is the host number, the same one master_value() reads. Any result but 0 has to be
      // taken as a refusal, so 1 serves here.
      i.settingSet = [](int index, const void* data, int len) {
        return index == 0 ? 1 : zv_setting_set(index, data, len);
      };
    } else {
      ips_ = {ip1_, "192.0.2.1"};  // not an address of this machine
    }
    CSetBaseDlg page(nullptr, i);
    // The second address is picked just for the rebind case; the others keep the active one, so
    // that step can't be what stops them.
    ips(page)->setCurrentIndex(name == "local address" ? 1 : 0);
    edit(page, CSetBaseDlg::IDC_PASS_TIME)->setText(u"44"_s);
    edit(page, CSetBaseDlg::IDC_HOST_NUMBER)->setText(u"9"_s);
    save(page);
    if (c.message) {
      EXPECT_EQ(messages(), std::vector<QString>({QString::fromUtf16(c.message)})) << name;
      EXPECT_EQ(boxes.shown[0].title, u"提示"_s);
    } else {
      EXPECT_TRUE(boxes.shown.empty()) << name;
      EXPECT_NE(log().find("| SetBaseDlg.cpp->CSetBaseDlg::OnBnClickedOk | save active net ip "
                           "192.0.2.1 error, return -1\n"),
                std::string::npos)
          << log();
    }
    // The later values were not written.
    EXPECT_EQ(CSysCfg::GetPassTime(), 15) << name;
    EXPECT_EQ(master_value(), 7000) << name;
    EXPECT_EQ(MemorySettings::instance().saves(), 0) << name;
  }
  // The failed rebind kept the old address.
  char active[32] = {};
  // The replaced hooks don't cover this call, so it tells where the host really runs after the
  // refused address.
  ASSERT_EQ(zv_devCtr_getActiveNetDevIp(active, sizeof active), 0);
  EXPECT_EQ(active, ip1_);
}

TEST_F(BaseSettings, AFailedFileWriteIsNotReportedAsSuccess) {
  auto page = open();
  // A file where the store's folder should be: nothing can be written.
  std::error_code ec;
  // The folder has to go before a file can take its name. The error code overload keeps a failure
  // here from throwing.
  std::filesystem::remove_all(path("talkmesh/config"), ec);
  write_file(path("talkmesh/config"), "x");
  edit(*page, CSetBaseDlg::IDC_PASS_TIME)->setText(u"40"_s);
  save(*page);
  // A single message: the failure replaces the success text and doesn't come in addition to it.
  EXPECT_EQ(messages(), std::vector<QString>({u"配置文件保存失败"_s}));
  EXPECT_EQ(CSysCfg::GetPassTime(), 40);  // kept for the next save
  EXPECT_NE(log().find("| Save the configuration file failed\n"), std::string::npos);
}

// ----------------------------------------------------- changing the system

TEST_F(BaseSettings, CancellingTheSystemChangeKeepsEverything) {
  baseline();
  const std::string file = read_file(store_path());
  auto page = open();
  // A mode change together with an ordinary edit, to show that Cancel drops both and not just the
  // mode.
  radio(*page, CSetBaseDlg::IDC_USE_INFUSION)->click();
  edit(*page, CSetBaseDlg::IDC_PASS_TIME)->setText(u"30"_s);
  // Queued before the click, because the question is asked and answered while the handler runs.
  boxes.answers = {QMessageBox::Cancel};
  save(*page);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, u"切换系统类型会删除本地数据库文件，确认继续？"_s);
  EXPECT_EQ(boxes.shown[0].title, u"警告"_s);
  EXPECT_EQ(boxes.shown[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(rx::test::LocalTableRows(), 3);
  EXPECT_EQ(CSysCfg::GetUseMode(), 0);
  EXPECT_EQ(CSysCfg::GetPassTime(), 15);
  EXPECT_EQ(CSysCfg::GetDBConnect(), 1);
  EXPECT_EQ(read_file(store_path()), file);
}

TEST_F(BaseSettings, OnlyTheCallingModeChangedAlsoAsks) {
  baseline();
  auto page = open();
  radio(*page, CSetBaseDlg::IDC_CALL_AUTO)->click();  // hidden, but still a value
  save(*page);
  // The question comes first and the success message second. No answer is queued here, and the
  // recorder's own answer lets the save go on.
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].text, u"切换系统类型会删除本地数据库文件，确认继续？"_s);
  EXPECT_EQ(boxes.shown[1].text, u"配置成功，请重启此软件"_s);
  EXPECT_EQ(rx::test::LocalTableRows(), 0);
  const rx::test::StoreFile file = store_file();
  // The calling mode alone has the full effect: the tables are emptied and DBConnect goes from 1
  // to 0, while UseMode stays 0.
  EXPECT_EQ(file.at("SystemConfig").at("SystemType"), "1");
  EXPECT_EQ(file.at("DBServer").at("DBConnect"), "0");
  EXPECT_EQ(file.at("SystemConfig").at("UseMode"), "0");
}

TEST_F(BaseSettings, ConfirmedSystemChangeClosesTheHisAndEmptiesTheLocalTables) {
  // A manager connected to the demo HIS.
  his_.reset();
  // Stored before the new manager is made, so that it starts with the connection switched on.
  put("DBServer", {{"DBConnect", "1"}, {"DBType", "4"}, {"UpdateInterval", "10"}});
  his_.emplace();
  // Runs one pass of the reconnect work by hand. It gives 1 when it acts on the connection, and 0
  // further down once DBConnect is 0.
  ASSERT_EQ(his_->ReconnectPass(), 1);
  // The connected state may come some time after the pass returns, so the test waits for it.
  ASSERT_TRUE(rx::test::wait_until([&] { return his_->GetState() == CHisManage::kConnected; }));
  ASSERT_EQ(rx::test::LocalTableRows(), 3);

  // Declared before the page that is given a pointer to it, and therefore destroyed after it.
  CSetHisDlg his_page(&*his_);
  auto page = open();
  page->SetHisPage(&his_page);
  radio(*page, CSetBaseDlg::IDC_USE_BLOOD)->click();
  save(*page);
  EXPECT_EQ(messages(), std::vector<QString>({u"切换系统类型会删除本地数据库文件，确认继续？"_s,
                                              u"配置成功，请重启此软件"_s}));
  // The HIS page closed the connection and now says "否".
  EXPECT_FALSE(his_->HasHisSource());
  EXPECT_EQ(his_->GetState(), CHisManage::kDisconnected);
  EXPECT_TRUE(
      qobject_cast<QRadioButton*>(his_page.Control(CSetHisDlg::IDC_CONNECT_NO))->isChecked());
  EXPECT_FALSE(his_page.Control(CSetHisDlg::IDC_TEST)->isEnabled());
  // The reconnect thread leaves it closed.
  EXPECT_EQ(his_->GetSettings().DBConnect, 0);
  // With DBConnect at 0 a pass does nothing. Had the manager kept its earlier settings, this pass
  // would open the connection again.
  EXPECT_EQ(his_->ReconnectPass(), 0);
  EXPECT_FALSE(his_->HasHisSource());

  for (const char* t : {"zvqy_patient", "zvqy_doctor", "zvqy_dispensary"})
    EXPECT_EQ(rx::test::LocalRows(t), 0) << t;
  const rx::test::StoreFile file = store_file();
  EXPECT_EQ(file.at("DBServer").at("DBConnect"), "0");
  EXPECT_EQ(file.at("SystemConfig").at("UseMode"), "2");
  // The template follows the new use: mode 2 brings the blood collection text.
  EXPECT_EQ(file.at("Print").at("Text"), CSetBaseDlg::DefaultTicketText(2));
}

// --------------------------------------------------------- sign-in guard

TEST_F(BaseSettings, SignInStaysOnWhilePatientsAreNotSignedIn) {
  // The guard goes by the stored switch, so it has to be in the store before the page opens.
  put("SystemConfig", "NeedSign", "1");
  for (const char* sn : {"s1", "s2", "s3"}) {
    auto p = std::make_shared<CPatient>();
    p->SetSn(sn);
    // State 4 is what the guard counts. Three patients get it and the fourth keeps its first
    // state, so the tip must say 3, not 4.
    p->state = 4;
    ASSERT_EQ(patients_.InsertPatient(p), 1);
  }
  auto waiting = std::make_shared<CPatient>();
  waiting->SetSn("s4");
  ASSERT_EQ(patients_.InsertPatient(waiting), 1);

  auto page = open();
  QCheckBox* sign = check(*page, CSetBaseDlg::IDC_NEED_SIGN);
  sign->click();
  // The click itself clears the box; the page sets it again when it refuses.
  EXPECT_TRUE(sign->isChecked());
  EXPECT_EQ(tip.tips, std::vector<std::u16string>({u"还有3个病人未签到，现在不能取消签到功能"}));
  EXPECT_EQ(tip.tip_seconds, std::vector<int>({5}));

  // With everyone signed in the switch may go off.
  for (const auto& p : patients_.GetPatients(4)) patients_.RemoveFromList(p);
  sign->click();
  EXPECT_FALSE(sign->isChecked());
  // Still the one tip from the refused click.
  EXPECT_EQ(tip.tips.size(), 1u);
  // Switching on again is never held.
  sign->click();
  EXPECT_TRUE(sign->isChecked());
  EXPECT_TRUE(boxes.shown.empty());
}

// The same kind of patient is in line, but NeedSign is not stored. Switching on and off again
// before a save must go through, so the guard can't be looking at the box alone.
TEST_F(BaseSettings, SignInSwitchNotYetStoredIsNotGuarded) {
  auto p = std::make_shared<CPatient>();
  p->SetSn("s1");
  p->state = 4;
  ASSERT_EQ(patients_.InsertPatient(p), 1);
  auto page = open();
  QCheckBox* sign = check(*page, CSetBaseDlg::IDC_NEED_SIGN);
  sign->click();
  sign->click();
  EXPECT_FALSE(sign->isChecked());
  EXPECT_TRUE(tip.tips.empty());
}

TEST_F(BaseSettings, CancelGoesBackToThePageContainer) {
  auto page = open();
  // The signal carries what the page container acts on, so all three arguments are checked by
  // value.
  QSignalSpy spy(page.get(), &CSetBaseDlg::containerMessage);
  ctl<QPushButton>(*page, CSetBaseDlg::IDC_CANCEL)->click();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].toUInt(), 1539u);
  EXPECT_EQ(spy[0][1].value<quintptr>(), 3u);
  EXPECT_EQ(spy[0][2].value<qintptr>(), 0);
  EXPECT_TRUE(boxes.shown.empty());
}

// ------------------------------------------------------------ IP control

TEST(IPAddressCtrl, ReadsBlankFieldsAsZeroAndRefusesFieldsAbove255) {
  CIPAddressCtrl ip;
  // Starts at 1 so that the 0 expected from a blank control must have been written by the call.
  uint32_t v = 1;
  // The result is the number of fields filled in, not success or failure, so 0 means that all four
  // are blank.
  EXPECT_EQ(ip.GetAddress(&v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(ip.IsBlank());
  // One byte to a field, the highest first: 0x0A is 10, 0x40 is 64, then 0 and 5.
  ip.SetAddress(0x0A400005);
  EXPECT_EQ(ip.text(), u"10.64.0.5"_s);
  EXPECT_EQ(ip.GetAddress(&v), 4);
  EXPECT_EQ(v, 0x0A400005u);
  ip.setText(u"10..3"_s);
  EXPECT_EQ(ip.GetAddress(&v), 2);
  EXPECT_EQ(v, 0x0A000300u);
  int pos = 0;
  // A field above 255, a fifth field, a letter, and a single field that is too large. Each is
  // Invalid, which stops the typing, rather than Intermediate.
  for (QString bad : {u"256.1.1.1"_s, u"1.2.3.4.5"_s, u"a.1"_s, u"1234"_s}) {
    EXPECT_EQ(ip.validator()->validate(bad, pos), QValidator::Invalid) << bad.toStdString();
  }
  // Variables rather than literals, because validate() takes its text by non-const reference. An
  // unfinished address must be Intermediate or nobody could type past it.
  QString partial = u"192.168."_s, full = u"192.168.0.1"_s;
  EXPECT_EQ(ip.validator()->validate(partial, pos), QValidator::Intermediate);
  EXPECT_EQ(ip.validator()->validate(full, pos), QValidator::Acceptable);
  ip.ClearAddress();
  EXPECT_TRUE(ip.IsBlank());
}

}  // namespace
