// The HIS database settings page over a real store, the HIS connection
// manager with the local queue database, the demo HIS, ODBC with private
// ini files and the test MariaDB.
//
// The demo HIS is also reached as a "SQL Server": the private driver list
// names the SQLite ODBC driver so, which lets the page's own SQL Server
// path connect for real.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HisManage.h"
#include "IPAddressCtrl.h"
#include "SetHisDlg.h"
#include "SettingsPage.h"
#include "ZV_HisOption.h"
#include "settings_page_support.h"
#include "support/fake_clock.h"
#include "support/mariadb.h"
#include "support/odbc_ini.h"
#include "support/wait.h"

using namespace Qt::StringLiterals;

namespace {

// Compares the settings field by field, so a test can tell that a refused or declined save left
// the manager alone. A field added to Settings must be added here too, or a change to it goes
// unnoticed.
bool Same(const CHisManage::Settings& a, const CHisManage::Settings& b) {
  return a.DBConnect == b.DBConnect && a.DBType == b.DBType && a.DBVersion == b.DBVersion &&
         a.Port == b.Port && a.UpdateInterval == b.UpdateInterval && a.HisIP == b.HisIP &&
         a.HisServer == b.HisServer && a.DBName == b.DBName && a.UserName == b.UserName &&
         a.Password == b.Password;
}

// Fixture for the tests that need a manager. Settings are put into the store first, then make()
// builds the manager, then the page is built on it. The page is a local of the test body, so it is
// gone before TearDown() destroys the manager it points to.
class HisSettings : public rx::test::PageHome {
 protected:
  void SetUp() override {
    PageHome::SetUp();
    // This has to come first, because the driver list written below goes into the directory of
    // this private ini set.
    RX_PRIVATE_ODBC_INI(odbc_);
    // The SQLite driver under a SQL Server name, and the MariaDB driver the
    // MySQL type asks for.
    const std::string dir = odbc_->system_ini().substr(0, odbc_->system_ini().rfind('/'));
    // Replaces the whole driver list. The directory is the ini path up to its last slash, so
    // /a/b.ini gives /a.
    std::ofstream(dir + "/odbcinst.ini", std::ios::trunc)
        << "[SQL Server]\nDriver=libsqlite3odbc.so\nSetup=libsqlite3odbc.so\n\n"
           "[MariaDB Unicode]\nDriver=libmaodbc.so\n\n";
    // A failed assertion in SetUp() keeps the test body from running, but TearDown() still runs.
    // Resetting an optional that was never filled does nothing.
    demo_.emplace(root());
    ASSERT_TRUE(demo_->ok());
  }
  // The manager goes first, since it may still hold a connection to the demo HIS through the
  // private ODBC setup. The explicit resets also make all three go before the base class tears
  // down its own part, which plain member destruction would not.
  void TearDown() override {
    his_.reset();
    demo_.reset();
    odbc_.reset();
    PageHome::TearDown();
  }

  // Calling this again destroys the earlier manager, so references and pages made from it must not
  // be used after that. Helpers such as connected() dereference his_ and need this call first.
  CHisManage& make() {
    his_.emplace();
    return *his_;
  }
  // Type 4 is the demo HIS. It has no entry in the page's type list, so a page opened on it shows
  // no type selected.
  void demo_settings() {
    put("DBServer", {{"DBConnect", "1"}, {"DBType", "4"}, {"UpdateInterval", "10"}});
  }
  // Each text and number differs from what an empty store shows, for example port 3307 against
  // 5000 and 30 seconds against 2 minutes, so a value that was not loaded stands out.
  void mysql_settings() {
    put("DBServer", {{"DBConnect", "1"}, {"DBType", "2"}, {"DBVersion", "0"}, {"Port", "3307"},
                     {"UpdateInterval", "30"}, {"HisIP", "10.64.0.5"}, {"DBName", "his"},
                     {"UserName", "sa"}, {"Password", "s3cret"}});
  }
  bool connected() {
    return rx::test::wait_until([&] { return his_->GetState() == CHisManage::kConnected; });
  }
  // An assertion in a helper leaves only the helper. The test is marked as failed but goes on with
  // its next line.
  void fill_local_tables() { ASSERT_TRUE(rx::test::FillLocalTables()); }

  static QLineEdit* edit(const CSetHisDlg& page, int id) { return ctl<QLineEdit>(page, id); }
  static QComboBox* combo(const CSetHisDlg& page, int id) { return ctl<QComboBox>(page, id); }
  static QStringList items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  }
  // Selects by the item's data, not its row, then calls the page's handler directly, so the field
  // setup does not depend on a signal from the combo box.
  static void choose_type(CSetHisDlg& page, int type) {
    QComboBox* box = combo(page, CSetHisDlg::IDC_TYPE);
    box->setCurrentIndex(box->findData(type));
    page.OnSelchangeType();
  }
  // findData() gives -1 for data that is not in the list, and setting that index clears the
  // selection. A wrong number here therefore shows up as a missing choice, not as a neighbouring
  // entry.
  static void choose(QComboBox* box, int data) { box->setCurrentIndex(box->findData(data)); }
  static void click(const CSetHisDlg& page, int id) { ctl<QAbstractButton>(page, id)->click(); }
  // A SQL Server entry for the demo HIS file.
  static void enter_sql_server_demo(CSetHisDlg& page) {
    // The type must be chosen before the rest is entered, because switching it clears the user,
    // password, database name and version selection.
    choose_type(page, CSetHisDlg::kSqlServer);
    // Version data are not row numbers: the SQL Server list has three rows, yet 4 is a valid
    // choice in it.
    choose(combo(page, CSetHisDlg::IDC_VERSION), 4);
    edit(page, CSetHisDlg::IDC_IP)->setText(u"127.0.0.1"_s);
    // The SQLite driver behind the SQL Server name takes a file as its database, so the database
    // name field carries the path of the demo file.
    edit(page, CSetHisDlg::IDC_DBNAME)
        ->setText(QString::fromLatin1(rx::test::DemoHis::kRelativeFile));
    edit(page, CSetHisDlg::IDC_USER)->setText(u"sa"_s);
    edit(page, CSetHisDlg::IDC_PASSWORD)->setText(u"pw-9Zq"_s);
    choose(combo(page, CSetHisDlg::IDC_INTERVAL), 10);
  }

  // Declared in order of dependence, so that even implicit destruction, which runs backwards,
  // takes the manager before the demo HIS and the ODBC setup.
  std::optional<rx::test::PrivateOdbcIni> odbc_;
  std::optional<rx::test::DemoHis> demo_;
  std::optional<CHisManage> his_;
};

// ------------------------------------------------------------------ opening

TEST_F(HisSettings, OpensWithTheManagersValues) {
  mysql_settings();
  CSetHisDlg page(&make());
  // Without show() every isVisible() below would be false, because Qt reports a child as visible
  // only when its window is shown.
  page.show();
  QComboBox* type = combo(page, CSetHisDlg::IDC_TYPE);
  EXPECT_EQ(items(type),
            QStringList({u"Mircosoft SQL Server"_s, u"MySQL"_s, u"Oracle"_s, u"SyBase"_s}));
  EXPECT_EQ(type->currentText(), u"MySQL"_s);
  EXPECT_EQ(items(combo(page, CSetHisDlg::IDC_VERSION)), QStringList({u"MYSQL GE5"_s}));
  EXPECT_EQ(combo(page, CSetHisDlg::IDC_VERSION)->currentIndex(), 0);
  EXPECT_EQ(items(combo(page, CSetHisDlg::IDC_INTERVAL)),
            QStringList({u"10秒"_s, u"30秒"_s, u"1分钟"_s, u"2分钟"_s}));
  EXPECT_EQ(combo(page, CSetHisDlg::IDC_INTERVAL)->currentText(), u"30秒"_s);
  EXPECT_EQ(edit(page, CSetHisDlg::IDC_IP)->text(), u"10.64.0.5"_s);
  EXPECT_EQ(edit(page, CSetHisDlg::IDC_PORT)->text(), u"3307"_s);
  EXPECT_EQ(edit(page, CSetHisDlg::IDC_DBNAME)->text(), u"his"_s);
  EXPECT_EQ(edit(page, CSetHisDlg::IDC_USER)->text(), u"sa"_s);
  // The field holds the real password so that it can be saved again unchanged. Only the displayed
  // text is masked, which is why text() and displayText() are checked apart.
  QLineEdit* password = edit(page, CSetHisDlg::IDC_PASSWORD);
  EXPECT_EQ(password->text(), u"s3cret"_s);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_NE(password->displayText(), u"s3cret"_s);
  EXPECT_TRUE(ctl<QRadioButton>(page, CSetHisDlg::IDC_CONNECT_YES)->isChecked());
  EXPECT_TRUE(page.Control(CSetHisDlg::IDC_PORT)->isVisible());
  EXPECT_TRUE(page.Control(CSetHisDlg::IDC_IP)->isVisible());
  EXPECT_FALSE(page.Control(CSetHisDlg::IDC_SERVICE_NAME)->isVisible());
  EXPECT_EQ(ctl<QLabel>(page, CSetHisDlg::IDC_IP_LABEL)->text(), u"数据库IP地址："_s);
  for (int id : {CSetHisDlg::IDC_TYPE, CSetHisDlg::IDC_VERSION, CSetHisDlg::IDC_IP,
                 CSetHisDlg::IDC_USER, CSetHisDlg::IDC_PASSWORD, CSetHisDlg::IDC_DBNAME,
                 CSetHisDlg::IDC_INTERVAL, CSetHisDlg::IDC_TEST})
    EXPECT_TRUE(page.Control(id)->isEnabled()) << id;
  EXPECT_TRUE(boxes.shown.empty());
}

// For Oracle the service name takes over the address field's place: both have the same geometry
// and only one is visible at a time. Database name and port play no part for this type.
TEST_F(HisSettings, OracleShowsTheServiceNameInPlaceOfTheAddress) {
  put("DBServer", {{"DBConnect", "1"}, {"DBType", "3"}, {"DBVersion", "2"}, {"HisServer", "ORCL"},
                   {"Port", "1521"}});
  CSetHisDlg page(&make());
  page.show();
  // Version 2 is the third Oracle entry, after 8i and 9i.
  EXPECT_EQ(combo(page, CSetHisDlg::IDC_VERSION)->currentText(), u"Oracle10g"_s);
  EXPECT_EQ(ctl<QLabel>(page, CSetHisDlg::IDC_IP_LABEL)->text(), u"服务名"_s);
  EXPECT_FALSE(page.Control(CSetHisDlg::IDC_IP)->isVisible());
  EXPECT_TRUE(page.Control(CSetHisDlg::IDC_SERVICE_NAME)->isVisible());
  EXPECT_EQ(page.Control(CSetHisDlg::IDC_SERVICE_NAME)->geometry(),
            page.Control(CSetHisDlg::IDC_IP)->geometry());
  EXPECT_EQ(edit(page, CSetHisDlg::IDC_SERVICE_NAME)->text(), u"ORCL"_s);
  EXPECT_FALSE(page.Control(CSetHisDlg::IDC_DBNAME)->isEnabled());
  EXPECT_FALSE(page.Control(CSetHisDlg::IDC_PORT)->isVisible());
}

// The MySQL list has the single version 0, and 45 seconds falls between the 30 and 60 second
// entries. Neither is rounded to a near entry. Index -1 is Qt's value for no selection.
TEST_F(HisSettings, ValuesOutsideTheListsAreLeftUnselected) {
  put("DBServer", {{"DBType", "2"}, {"DBVersion", "9"}, {"UpdateInterval", "45"}});
  CSetHisDlg page(&make());
  EXPECT_EQ(combo(page, CSetHisDlg::IDC_VERSION)->currentIndex(), -1);
  EXPECT_EQ(combo(page, CSetHisDlg::IDC_INTERVAL)->currentIndex(), -1);
}

// Nothing is put into the store, so the page shows the manager's defaults. The version list
// depends on the type and stays empty while no type is selected.
TEST_F(HisSettings, DefaultSettingsShowNoTypeAndEveryFieldOff) {
  CSetHisDlg page(&make());
  EXPECT_EQ(combo(page, CSetHisDlg::IDC_TYPE)->currentIndex(), -1);
  EXPECT_EQ(combo(page, CSetHisDlg::IDC_VERSION)->count(), 0);
  EXPECT_EQ(combo(page, CSetHisDlg::IDC_INTERVAL)->currentText(), u"2分钟"_s);
  EXPECT_EQ(edit(page, CSetHisDlg::IDC_IP)->text(), QString());
  EXPECT_EQ(edit(page, CSetHisDlg::IDC_PORT)->text(), u"5000"_s);
  EXPECT_TRUE(ctl<QRadioButton>(page, CSetHisDlg::IDC_CONNECT_NO)->isChecked());
  for (int id : {CSetHisDlg::IDC_TYPE, CSetHisDlg::IDC_DBNAME, CSetHisDlg::IDC_TEST})
    EXPECT_FALSE(page.Control(id)->isEnabled()) << id;
}

TEST_F(HisSettings, ConnectRadiosSwitchTheFields) {
  mysql_settings();
  CSetHisDlg page(&make());
  const std::vector<int> fields = {
      CSetHisDlg::IDC_TYPE,     CSetHisDlg::IDC_VERSION,      CSetHisDlg::IDC_IP,
      CSetHisDlg::IDC_USER,     CSetHisDlg::IDC_PASSWORD,     CSetHisDlg::IDC_DBNAME,
      CSetHisDlg::IDC_INTERVAL, CSetHisDlg::IDC_SERVICE_NAME, CSetHisDlg::IDC_TEST};
  click(page, CSetHisDlg::IDC_CONNECT_NO);
  for (int id : fields) EXPECT_FALSE(page.Control(id)->isEnabled()) << id;
  // Save has to stay usable with the connection off, as that is how the off state gets stored.
  EXPECT_TRUE(page.Control(CSetHisDlg::IDC_SAVE)->isEnabled());
  click(page, CSetHisDlg::IDC_CONNECT_YES);
  for (int id : fields) EXPECT_TRUE(page.Control(id)->isEnabled()) << id;
  // Nothing reaches the manager before a button says so.
  EXPECT_EQ(his_->GetSettings().DBConnect, 1);
}

// One row of expectations for the fields after a switch to the given type. The service name has no
// column of its own, because it is expected to be shown exactly when the address is hidden.
struct TypeCase {
  int type;
  const char16_t* label;
  bool ip_shown, port_shown;
  // Types without a visible port field get 0. Types that show one get an empty field, so the user
  // has to enter a port.
  const char16_t* port_text;
  bool dbname_enabled;
  QStringList versions;
};

TEST_F(HisSettings, SwitchingTheTypeSetsUpItsFields) {
  // The order matters: the page opens on MySQL and the rows run Oracle, SQL Server, Sybase, MySQL,
  // so each row is a real change of type, the last one included.
  const TypeCase cases[] = {
      {CSetHisDlg::kOracle,
       u"服务名",
       false,
       false,
       u"0",
       false,
       {u"Oracle8i"_s, u"Oracle9i"_s, u"Oracle10g"_s, u"Oracle11g"_s}},
      {CSetHisDlg::kSqlServer,
       u"数据库IP地址",
       true,
       false,
       u"0",
       true,
       {u"Sql server 2000"_s, u"Sql server 2005"_s, u"Sql server 2008"_s}},
      {CSetHisDlg::kSybase,
       u"数据库IP地址",
       true,
       true,
       u"",
       true,
       {u"SyBase LT10"_s, u"SyBase GE10"_s}},
      {CSetHisDlg::kMySql, u"数据库IP地址", true, true, u"", true, {u"MYSQL GE5"_s}},
  };
  mysql_settings();
  CSetHisDlg page(&make());
  page.show();
  for (const TypeCase& c : cases) {
    // Refilled in each round, since the switch before has emptied them and an empty field would
    // prove nothing about clearing.
    edit(page, CSetHisDlg::IDC_USER)->setText(u"x"_s);
    edit(page, CSetHisDlg::IDC_SERVICE_NAME)->setText(u"x"_s);
    choose_type(page, c.type);
    EXPECT_EQ(ctl<QLabel>(page, CSetHisDlg::IDC_IP_LABEL)->text(), QString::fromUtf16(c.label));
    EXPECT_EQ(page.Control(CSetHisDlg::IDC_IP)->isVisible(), c.ip_shown) << c.type;
    EXPECT_EQ(page.Control(CSetHisDlg::IDC_SERVICE_NAME)->isVisible(), !c.ip_shown) << c.type;
    EXPECT_EQ(page.Control(CSetHisDlg::IDC_PORT)->isVisible(), c.port_shown) << c.type;
    EXPECT_EQ(page.Control(CSetHisDlg::IDC_PORT_LABEL)->isVisible(), c.port_shown) << c.type;
    EXPECT_EQ(edit(page, CSetHisDlg::IDC_PORT)->text(), QString::fromUtf16(c.port_text));
    EXPECT_EQ(page.Control(CSetHisDlg::IDC_DBNAME)->isEnabled(), c.dbname_enabled) << c.type;
    for (int id : {CSetHisDlg::IDC_USER, CSetHisDlg::IDC_PASSWORD, CSetHisDlg::IDC_DBNAME,
                   CSetHisDlg::IDC_SERVICE_NAME})
      EXPECT_EQ(edit(page, id)->text(), QString()) << c.type << " " << id;
    EXPECT_EQ(items(combo(page, CSetHisDlg::IDC_VERSION)), c.versions) << c.type;
    // No version is preselected after a switch, so saving needs a fresh choice.
    EXPECT_EQ(combo(page, CSetHisDlg::IDC_VERSION)->currentIndex(), -1) << c.type;
  }
  EXPECT_TRUE(boxes.shown.empty());
  // Four switches on the page have left the manager's type at MySQL. Only taking the page over
  // changes it.
  EXPECT_EQ(his_->GetSettings().DBType, 2);
}

// ------------------------------------------------------ taking the page

struct Refusal {
  // Selects the branch in the test that spoils the entry, and labels the failures. A name that
  // matches no branch ends up in the final else, the Sybase case.
  const char* name;
  const char16_t* message;
};

TEST_F(HisSettings, RefusedEntriesChangeNothing) {
  const Refusal cases[] = {
      {"no type", u"请选择数据库类型"},           {"no version", u"请选择数据库版本"},
      {"no address", u"请输入HIS IP地址"},        {"mysql port 0", u"请输入服务器端口"},
      {"sybase port empty", u"请输入服务器端口"},
  };
  mysql_settings();
  // Overrides this one key of the MySQL settings, so the other values stay valid and the page
  // opens with the connection off.
  put("DBServer", "DBConnect", "0");
  make();
  fill_local_tables();
  const CHisManage::Settings before = his_->GetSettings();
  for (const Refusal& c : cases) {
    const std::string name = c.name;
    boxes.shown.clear();
    // A new page for each case starts again from the manager's unchanged values, so only the one
    // entry spoiled below is wrong.
    CSetHisDlg page(&*his_);
    click(page, CSetHisDlg::IDC_CONNECT_YES);
    if (name == "no type") {
      // The type handler is not called here, so the other fields keep their valid values and only
      // the type is missing.
      combo(page, CSetHisDlg::IDC_TYPE)->setCurrentIndex(-1);
    } else if (name == "no version") {
      // The switch itself leaves the version unselected. The address is filled in so that it
      // cannot be the reason for the refusal.
      choose_type(page, CSetHisDlg::kSqlServer);
      edit(page, CSetHisDlg::IDC_IP)->setText(u"10.0.0.1"_s);
    } else if (name == "no address") {
      edit(page, CSetHisDlg::IDC_IP)->clear();
    } else if (name == "mysql port 0") {
      // A port of 0 is refused just like an empty one.
      edit(page, CSetHisDlg::IDC_PORT)->setText(u"0"_s);
    } else {
      // The switch empties the port. Version and address are then supplied, which leaves the port
      // as the only gap.
      choose_type(page, CSetHisDlg::kSybase);
      choose(combo(page, CSetHisDlg::IDC_VERSION), 1);
      edit(page, CSetHisDlg::IDC_IP)->setText(u"10.0.0.1"_s);
    }
    click(page, CSetHisDlg::IDC_SAVE);
    // Refused before the type question: no tables emptied.
    EXPECT_EQ(boxes.texts(), std::vector<QString>({QString::fromUtf16(c.message)})) << name;
    EXPECT_EQ(boxes.shown[0].title, u"提示"_s);
    EXPECT_TRUE(Same(his_->GetSettings(), before)) << name;
    EXPECT_EQ(rx::test::LocalTableRows(), 3) << name;
    // put() leaves no file at this path, so a file there would mean that something had been saved.
    EXPECT_FALSE(std::filesystem::exists(store_path())) << name;
  }
}

// Calls UpdateToManager() directly, which takes the entries into the manager without the message
// that follows a successful save.
TEST_F(HisSettings, SqlServerIgnoresThePortAndOracleTheAddress) {
  mysql_settings();
  make();
  fill_local_tables();
  CSetHisDlg page(&*his_);
  boxes.answers = {QMessageBox::Yes, QMessageBox::Ok};
  choose_type(page, CSetHisDlg::kSqlServer);
  choose(combo(page, CSetHisDlg::IDC_VERSION), 3);
  edit(page, CSetHisDlg::IDC_IP)->setText(u"10.0.0.2"_s);
  ASSERT_TRUE(page.UpdateToManager());
  EXPECT_EQ(rx::test::LocalTableRows(), 0);
  // The first change of type has emptied the tables. They are filled again so that the second
  // change can be seen to empty them too.
  fill_local_tables();
  CHisManage::Settings s = his_->GetSettings();
  EXPECT_EQ(s.DBType, 0);
  EXPECT_EQ(s.DBVersion, 3);
  // The manager held 3307 before, so the 0 shows that the old port was replaced and not kept.
  EXPECT_EQ(s.Port, 0);
  EXPECT_EQ(s.HisIP, "10.0.0.2");

  boxes.answers = {QMessageBox::Yes};
  choose_type(page, CSetHisDlg::kOracle);
  edit(page, CSetHisDlg::IDC_IP)->clear();  // no address at all
  choose(combo(page, CSetHisDlg::IDC_VERSION), 3);
  edit(page, CSetHisDlg::IDC_SERVICE_NAME)->setText(u"HISDB"_s);
  edit(page, CSetHisDlg::IDC_USER)->setText(u"his"_s);
  ASSERT_TRUE(page.UpdateToManager());
  s = his_->GetSettings();
  EXPECT_EQ(s.DBType, 3);
  EXPECT_EQ(s.HisServer, "HISDB");
  // The cleared address field arrives as 0.0.0.0. The same empty field is refused for MySQL, but
  // Oracle goes by the service name.
  EXPECT_EQ(s.HisIP, "0.0.0.0");
  EXPECT_EQ(s.UserName, "his");
  EXPECT_EQ(s.UpdateInterval, 30);  // the list kept its selection
  EXPECT_EQ(rx::test::LocalTableRows(), 0);
}

TEST_F(HisSettings, ChangingTheTypeAsksBeforeEmptyingTheLocalTables) {
  mysql_settings();
  make();
  fill_local_tables();
  const CHisManage::Settings before = his_->GetSettings();
  CSetHisDlg page(&*his_);
  choose_type(page, CSetHisDlg::kSqlServer);
  choose(combo(page, CSetHisDlg::IDC_VERSION), 2);
  edit(page, CSetHisDlg::IDC_IP)->setText(u"10.0.0.3"_s);
  edit(page, CSetHisDlg::IDC_DBNAME)->setText(u"his2"_s);
  edit(page, CSetHisDlg::IDC_USER)->setText(u"u"_s);
  edit(page, CSetHisDlg::IDC_PASSWORD)->setText(u"p-77"_s);

  // Answering No must leave the manager, the tables and the store as they were. The page keeps its
  // entries, so the second click below saves the same values without entering them again.
  boxes.answers = {QMessageBox::No};
  click(page, CSetHisDlg::IDC_SAVE);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, u"切换数据库类型会删除本地数据库文件，继续此操作吗？"_s);
  EXPECT_EQ(boxes.shown[0].title, u"警告"_s);
  EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
  EXPECT_EQ(boxes.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_TRUE(Same(his_->GetSettings(), before));
  EXPECT_EQ(rx::test::LocalTableRows(), 3);
  EXPECT_FALSE(std::filesystem::exists(store_path()));

  boxes.shown.clear();
  boxes.answers = {QMessageBox::Yes};
  click(page, CSetHisDlg::IDC_SAVE);
  // The question comes first and the success message second, so index 1 is the result of the save.
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[1].text, u"数据库设置保存成功！"_s);
  EXPECT_EQ(boxes.shown[1].title, QString());
  EXPECT_EQ(rx::test::LocalTableRows(), 0);
  const rx::test::StoreFile file = store_file();
  const auto& db = file.at("DBServer");
  EXPECT_EQ(db.at("DBType"), "0");
  EXPECT_EQ(db.at("DBVersion"), "2");
  EXPECT_EQ(db.at("HisIP"), "10.0.0.3");
  EXPECT_EQ(db.at("Port"), "0");
  EXPECT_EQ(db.at("DBName"), "his2");
  EXPECT_EQ(db.at("UserName"), "u");
  EXPECT_EQ(db.at("Password"), "p-77");
  EXPECT_EQ(db.at("UpdateInterval"), "30");
  EXPECT_EQ(db.at("DBConnect"), "1");
  // Saving the same type again does not ask.
  boxes.shown.clear();
  // The manager now holds the SQL Server type itself, so the page's type no longer differs from it
  // and only the success message appears.
  click(page, CSetHisDlg::IDC_SAVE);
  EXPECT_EQ(boxes.texts(), std::vector<QString>({u"数据库设置保存成功！"_s}));
  EXPECT_EQ(log().find("p-77"), std::string::npos);
}

// With the connection off the entries are not checked: no type is selected here, which would be
// refused if the connection were on. The stored type stays 4 and the local tables keep their rows.
TEST_F(HisSettings, NoClosesTheConnectionAndSavesWithoutChecks) {
  demo_settings();
  make();
  // Runs one connection pass on the test's own thread. The 1 says that an attempt was made, not
  // that it worked, so the state is waited for separately.
  ASSERT_EQ(his_->ReconnectPass(), 1);
  ASSERT_TRUE(connected());
  fill_local_tables();
  CSetHisDlg page(&*his_);
  EXPECT_EQ(combo(page, CSetHisDlg::IDC_TYPE)->currentIndex(), -1);  // the demo is no choice
  click(page, CSetHisDlg::IDC_CONNECT_NO);
  click(page, CSetHisDlg::IDC_SAVE);
  EXPECT_EQ(boxes.texts(), std::vector<QString>({u"数据库设置保存成功！"_s}));
  EXPECT_FALSE(his_->HasHisSource());
  EXPECT_EQ(his_->GetState(), CHisManage::kDisconnected);
  EXPECT_EQ(store_file().at("DBServer").at("DBConnect"), "0");
  EXPECT_EQ(store_file().at("DBServer").at("DBType"), "4");
  EXPECT_EQ(rx::test::LocalTableRows(), 3);
}

// The 40 letters are cut to 31. The user name has 30 letters and a character of more than one
// byte, which would be cut in half at 31, so it is dropped whole and 30 bytes remain.
TEST_F(HisSettings, TextsAreCutTo31Bytes) {
  mysql_settings();
  make();
  CSetHisDlg page(&*his_);
  edit(page, CSetHisDlg::IDC_DBNAME)->setText(QString(40, u'd'));
  edit(page, CSetHisDlg::IDC_USER)->setText(QString(30, u'u') + u"张"_s);  // would split at 31
  edit(page, CSetHisDlg::IDC_PASSWORD)->setText(u"密码"_s);
  ASSERT_TRUE(page.UpdateToManager());
  const CHisManage::Settings s = his_->GetSettings();
  EXPECT_EQ(s.DBName, std::string(31, 'd'));
  EXPECT_EQ(s.UserName, std::string(30, 'u'));
  EXPECT_EQ(s.Password, std::string("密码"));  // GBK
  EXPECT_TRUE(boxes.shown.empty());
}

// ------------------------------------------------------------------ 测试

TEST_F(HisSettings, TestConnectsAtOnceWithTheEnteredValues) {
  rx::test::FakeClock clock;  // the thread waits until it is woken
  demo_settings();
  make();
  ASSERT_EQ(his_->InitThread(), 0);
  // The first attempt has to be over before the page is used, so that the count of 2 further down
  // can only come from the test button.
  ASSERT_TRUE(rx::test::wait_until([&] { return his_->AttemptCount() == 1; }));
  ASSERT_TRUE(connected());
  const std::string file_before = read_file(store_path());

  CSetHisDlg page(&*his_);
  boxes.answers = {QMessageBox::Yes};
  enter_sql_server_demo(page);
  click(page, CSetHisDlg::IDC_TEST);
  EXPECT_EQ(boxes.texts(),
            std::vector<QString>({u"切换数据库类型会删除本地数据库文件，继续此操作吗？"_s}));
  // The state alone would not do, as it is already connected from the first attempt. The count
  // shows that a second attempt began, and the idle check that it has ended.
  ASSERT_TRUE(rx::test::wait_until([&] {
    return his_->AttemptCount() == 2 && his_->IsIdle() &&
           his_->GetState() == CHisManage::kConnected;
  })) << log();
  const ZV_HisOption* o = zv_triage_option(zv_triage_current());
  ASSERT_NE(o, nullptr);
  // The demo data is the same on both routes, so the type in the current option is what tells that
  // this connection took the SQL Server path.
  EXPECT_EQ(ZV_HisOption_dbType(o), ZV_HIS_DB_SQLSERVER);
  EXPECT_EQ(o->update_interval, 10);
  EXPECT_TRUE(rx::test::wait_until([&] { return demo_->patient_loads > 1; }));
  his_->StopThread();

  // Only the manager's memory changed.
  EXPECT_EQ(read_file(store_path()), file_before);
  const std::string text = log();
  EXPECT_NE(text.find("| SetHisDlg.cpp->CSetHisDlg::OnBnClickedButtonTest | Clicked ButtonTest\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("pw-9Zq"), std::string::npos) << text;
}

TEST_F(HisSettings, TestWhileAnAttemptIsUnderWayOnlyShowsTheTip) {
  // A server that takes the connection but never greets: the attempt
  // waits until the socket goes.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port is left at 0, so the system picks a free one, and getsockname() reads it back for the
  // settings below.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The system completes connections into the listen queue without an accept() call, so the client
  // counts as connected and then waits for a greeting that does not come.
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  mysql_settings();
  put("DBServer", "HisIP", "127.0.0.1");
  put("DBServer", "Port", std::to_string(ntohs(addr.sin_port)));
  make();
  // ReconnectPass() blocks while the server is silent, so it needs a thread of its own. The wait
  // below makes sure the attempt has begun before the button is clicked.
  std::thread attempt([&] { his_->ReconnectPass(); });
  ASSERT_TRUE(rx::test::wait_until([&] { return !his_->IsIdle(); }));

  CSetHisDlg page(&*his_);
  edit(page, CSetHisDlg::IDC_DBNAME)->setText(u"other"_s);
  click(page, CSetHisDlg::IDC_TEST);
  EXPECT_EQ(tip.tips, std::vector<std::u16string>({u"数据库正在处理中，请等待。。。"}));
  EXPECT_EQ(tip.tip_seconds, std::vector<int>({5}));
  // The entry "other" was not taken over: during an attempt the button leaves the settings alone
  // as well as starting nothing.
  EXPECT_EQ(his_->GetSettings().DBName, "his");
  // Closing the listener drops the queued connection, which ends the attempt. It has to come
  // before join(), which would otherwise wait on the blocked thread.
  close(listener);
  attempt.join();
  EXPECT_EQ(his_->GetState(), CHisManage::kFailed);
  EXPECT_EQ(his_->AttemptCount(), 1);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(HisSettings, TestReachesTheMariaDbHis) {
  const std::optional<rx::test::MariaDbServer> server = rx::test::mariadb_from_env();
  RX_NEED_SERVICE(server.has_value(), "no test MariaDB (RX_MYSQL_* unset)");
  rx::test::ScratchDatabase scratch(*server);
  ASSERT_TRUE(scratch.ok());
  ASSERT_TRUE(rx::test::mariadb_run(*server,
                                    "create table zvqy_dispensary(code varchar(20), name "
                                    "varchar(20)); create table zvqy_patient(code varchar(20), "
                                    "name varchar(20));",
                                    nullptr, scratch.name()));
  // Only this key is stored, so no type is set yet. Choosing MySQL then counts as a change of type
  // and brings up the question.
  put("DBServer", "DBConnect", "0");
  make();
  CSetHisDlg page(&*his_);
  click(page, CSetHisDlg::IDC_CONNECT_YES);
  boxes.answers = {QMessageBox::Yes};
  choose_type(page, CSetHisDlg::kMySql);
  choose(combo(page, CSetHisDlg::IDC_VERSION), 0);
  edit(page, CSetHisDlg::IDC_IP)->setText(QString::fromStdString(server->host));
  edit(page, CSetHisDlg::IDC_PORT)->setText(QString::number(server->port));
  edit(page, CSetHisDlg::IDC_DBNAME)->setText(QString::fromStdString(scratch.name()));
  edit(page, CSetHisDlg::IDC_USER)->setText(QString::fromStdString(server->user));
  edit(page, CSetHisDlg::IDC_PASSWORD)->setText(u"wrong-Pw4"_s);
  click(page, CSetHisDlg::IDC_TEST);
  // No manager thread is started in this test, so the click only requests the attempt and this
  // call carries it out.
  ASSERT_EQ(his_->ReconnectPass(), 1);
  EXPECT_EQ(his_->GetState(), CHisManage::kFailed);

  // The settings from the failed test stayed in the manager, type included. The second click is
  // therefore no change of type, and one prepared answer is enough for both.
  edit(page, CSetHisDlg::IDC_PASSWORD)->setText(QString::fromStdString(server->password));
  click(page, CSetHisDlg::IDC_TEST);
  ASSERT_EQ(his_->ReconnectPass(), 1);
  ASSERT_TRUE(connected()) << log();
  EXPECT_EQ(ZV_HisOption_dbType(zv_triage_option(zv_triage_current())), ZV_HIS_DB_MYSQL);
  const std::string text = log();
  EXPECT_EQ(text.find("wrong-Pw4"), std::string::npos) << text;
  // find() reports an empty string at position 0, so the check would fail for a server without a
  // password.
  if (!server->password.empty()) {
    EXPECT_EQ(text.find(server->password), std::string::npos);
  }
  EXPECT_EQ(boxes.texts(),
            std::vector<QString>({u"切换数据库类型会删除本地数据库文件，继续此操作吗？"_s}));
}

// --------------------------------------------------- closing, leaving

TEST_F(HisSettings, CloseMessageClosesTheConnectionForGood) {
  demo_settings();
  make();
  ASSERT_EQ(his_->ReconnectPass(), 1);
  ASSERT_TRUE(connected());
  CSetHisDlg page(&*his_);
  EXPECT_TRUE(ctl<QRadioButton>(page, CSetHisDlg::IDC_CONNECT_YES)->isChecked());
  EXPECT_EQ(page.HandleMessage(WM_RX_HIS_PAGE_CLOSE, 0, 0), 0);
  // Pins the number of the message, so that renumbering it is noticed here.
  EXPECT_EQ(WM_RX_HIS_PAGE_CLOSE, 1541u);
  EXPECT_FALSE(his_->HasHisSource());
  EXPECT_EQ(his_->GetState(), CHisManage::kDisconnected);
  EXPECT_TRUE(ctl<QRadioButton>(page, CSetHisDlg::IDC_CONNECT_NO)->isChecked());
  EXPECT_FALSE(ctl<QRadioButton>(page, CSetHisDlg::IDC_CONNECT_YES)->isChecked());
  for (int id : {CSetHisDlg::IDC_TYPE, CSetHisDlg::IDC_USER, CSetHisDlg::IDC_TEST})
    EXPECT_FALSE(page.Control(id)->isEnabled()) << id;
  // The 0 means that no attempt was made: after the close message a later pass does not bring the
  // connection back.
  EXPECT_EQ(his_->ReconnectPass(), 0);
  EXPECT_FALSE(his_->HasHisSource());
  // Other messages are not the page's.
  EXPECT_EQ(page.HandleMessage(WM_RX_PAGE_CONTAINER, 3, 0), 0);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(HisSettings, ExitGoesBackToThePageContainer) {
  CSetHisDlg page(&make());
  QSignalSpy spy(&page, &CSetHisDlg::containerMessage);
  click(page, CSetHisDlg::IDC_EXIT);
  ASSERT_EQ(spy.count(), 1);
  // The signal's arguments are compared as plain numbers, message first and then its two
  // parameters, so a changed constant fails here.
  EXPECT_EQ(spy[0][0].toUInt(), 1539u);
  EXPECT_EQ(spy[0][1].value<quintptr>(), 3u);
  EXPECT_EQ(spy[0][2].value<qintptr>(), 0);
}

// A plain TEST without the fixture, so no manager exists and the page is built without one.
// UpdateToManager() reports false, and the handlers pass by returning normally.
TEST(HisSettingsWithoutManager, ButtonsDoNothing) {
  ASSERT_EQ(CHisManage::Instance(), nullptr);
  CSetHisDlg page;
  EXPECT_FALSE(page.UpdateToManager());
  page.OnBnClickedButtonTest();
  page.OnBnClickedSave();
  page.OnCloseHisConnect();
}

}  // namespace
