// The login dialog over a real configuration store, the registry store and
// the log, in a temporary home.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "LoginDlg.h"
#include "MessageBox.h"
#include "SysCfg.h"
#include "platform/registry.h"
#include "qtext.h"
#include "ss_ini_config.h"
#include "ss_log.h"
#include "support/config_store.h"
#include "support/temp_home.h"
#include "ui_fixture.h"

using namespace Qt::StringLiterals;

namespace {

// Drives the login dialog with synthetic clicks and keys and checks what it reports, what it
// stores and what must not leak from it. SetUp opens the log and a fresh store inside the
// temporary home, then hooks in a recorder that collects message boxes for the tests to read. A
// test fills the fields, presses the button or calls the timer handler directly, then reads
// Result(), the stored keys and the recorded boxes. A restart is imitated by saving the store,
// detaching it and attaching another one, so the order save, Close, Open matters.
class LoginDlg : public rx::test::TempHome {
 protected:
  // The home has to exist first, because the log path and the store lie in it. A fatal assertion
  // returns from the function it stands in and nothing more, so a failure inside Open() still lets
  // the recorder be installed.
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_EQ(ss_log_init(path("log/zv_dispensary.log").c_str()), 0);
    ss_log_set_level(SS_LOG_LEVEL_TRACE);
    Open();
    SetMessageBoxes(&boxes_);
  }
  // Runs in the reverse order of SetUp. The recorder is a member of the fixture, so it is unhooked
  // before the fixture goes; the store is detached while the log is still open, and the home goes
  // last because the log file lies in it.
  void TearDown() override {
    SetMessageBoxes(nullptr);
    Close();
    ss_log_close();
    TempHome::TearDown();
  }

  void Open() {
    // The assignment sits inside the assertion, so store_ takes the new pointer even when it is
    // null and the check fails.
    ASSERT_NE(store_ = rx::test::AttachNewStore(), nullptr);
  }
  // Leaves store_ pointing at the detached store, so Open() has to follow before Stored() or
  // Store() is used again.
  void Close() {
    rx::test::DetachStore(store_);
  }
  // Saves the store, as the program does at exit, and reads it back.
  void SaveAndReopen() {
    // On a failed save the function returns here with the old store still attached, so TearDown
    // still has a store to detach.
    ASSERT_EQ(ini_config_sync_withregcheck(store_, 1), 0);
    Close();
    Open();
  }
  // What a dialog shows of the stored login, as one value.
  struct Filled {
    // The defaults let an expected value name just what matters: the remembered login leaves out
    // auto_login and counting_down, which then compare as false.
    bool remember = false, auto_login = false;
    QString user, password, button;
    bool counting_down = false;
    // Compares member by member, so one EXPECT_EQ covers the whole state. On a mismatch googletest
    // finds PrintTo by argument-dependent lookup and prints both sides.
    bool operator==(const Filled&) const = default;
    friend void PrintTo(const Filled& f, std::ostream* os) {
      *os << "{remember " << f.remember << ", auto " << f.auto_login << ", user "
          << f.user.toStdString() << ", password " << f.password.toStdString() << ", button "
          << f.button.toStdString() << ", counting down " << f.counting_down << "}";
    }
  };
  // The values are matched to the members of Filled by position. Two swapped booleans or strings
  // would still compile, so both lists have to be changed together.
  static Filled FilledIn(CLogUI& dlg) {
    return {dlg.RememberBox()->isChecked(), dlg.AutoLoginBox()->isChecked(),
            dlg.UserNameEdit()->text(),     dlg.PasswordEdit()->text(),
            dlg.LoginButton()->text(),      dlg.IsAutoLoginTimerActive()};
  }

  // Ticks a box of a dialog that then closes, and saves and reopens the
  // store as the next start of the program sees it.
  template <class Box>
  void TickThenRestart(Box box) {
    {
      // The inner scope destroys the dialog before the store is saved and detached, so it cannot
      // outlive the store it wrote to.
      CLogUI dlg;
      // Box is a pointer to a member function such as &CLogUI::RememberBox; std::invoke calls it
      // on this dialog and yields the box to click.
      QTest::mouseClick(std::invoke(box, dlg), Qt::LeftButton);
    }
    // Its assertions end SaveAndReopen() but not the test, which is why callers wrap
    // TickThenRestart() in ASSERT_NO_FATAL_FAILURE.
    SaveAndReopen();
  }

  // Finds the section first and the key within it. An absent key and a key without a value both
  // give "<missing>", so tests can compare plain text in either case.
  std::string Stored(const char* key) const {
    const ini_config_item* it = ini_config_find(ini_config_find(store_, "SystemConfig"), key);
    return it && it->value ? it->value : "<missing>";
  }
  // Writes into the attached store without saving. A dialog built afterwards sees the value as if
  // an earlier session had left it.
  void Store(const char* key, const char* value) {
    ASSERT_EQ(ini_config_set_string(store_, "SystemConfig", key, value), 0);
  }

  // setText replaces the whole content and emits textChanged but not textEdited, so a dialog that
  // has to notice these changes cannot rely on textEdited alone.
  static void Enter(CLogUI& dlg, const QString& user, const QString& password) {
    dlg.UserNameEdit()->setText(user);
    dlg.PasswordEdit()->setText(password);
  }
  static void Press(CLogUI& dlg) { QTest::mouseClick(dlg.LoginButton(), Qt::LeftButton); }

  // Every value file of the registry store, end to end.
  static std::string RegistryText() {
    // The newline after each file keeps a search from matching across the end of one value and the
    // start of the next. The order of the files is unspecified, so the result is fit for
    // searching, not for comparing.
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(rx::registry_root()))
      if (e.is_regular_file()) all += read_file(e.path().string()) + '\n';
    return all;
  }

  QString LastBox() const { return boxes_.shown.empty() ? u"<none>"_s : boxes_.shown.back().text; }

  ini_config* store_ = nullptr;
  // Collects over the whole test, across several dialogs. Tests either count upwards or clear it
  // between cases.
  rx::test::MessageBoxRecorder boxes_;
};

TEST_F(LoginDlg, OpensEmptyWithTheLoginButtonAloneInItsRow) {
  CLogUI dlg;
  // A child reports isVisible() only when its window is shown too. Without this call the check on
  // the cancel button would pass whatever its state.
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), u"登陆"_s);
  EXPECT_EQ(dlg.LoginButton()->text(), u"登陆"_s);
  EXPECT_TRUE(dlg.LoginButton()->isDefault());
  EXPECT_EQ(dlg.CancelButton()->text(), u"取消"_s);
  EXPECT_FALSE(dlg.CancelButton()->isVisible());
  EXPECT_EQ(dlg.RememberBox()->text(), u"记住密码"_s);
  EXPECT_EQ(dlg.AutoLoginBox()->text(), u"自动登录"_s);
  EXPECT_FALSE(dlg.RememberBox()->isChecked());
  EXPECT_FALSE(dlg.AutoLoginBox()->isChecked());
  EXPECT_EQ(dlg.PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dlg.UserNameEdit()->text(), QString());
  EXPECT_EQ(dlg.PasswordEdit()->text(), QString());
  EXPECT_FALSE(dlg.IsAutoLoginTimerActive());
  EXPECT_EQ(dlg.focusWidget(), dlg.UserNameEdit());
  // The button takes the middle of the dialog.
  const int middle = dlg.LoginButton()->geometry().center().x();
  // Integer halving costs a pixel: a button 100 wide at x 100 has its centre at (100 + 199) / 2 =
  // 149, while a dialog 300 wide has its middle at 150.
  EXPECT_NEAR(middle, dlg.width() / 2, 2);
  // The controls carry their numeric ids as object names, and findChild looks them up by that
  // text.
  for (int id : {1355, 1356, 1, 2, 1639, 1640})
    EXPECT_NE(dlg.findChild<QWidget*>(QString::number(id)), nullptr) << id;
}

TEST_F(LoginDlg, AWrongEntryIsRefusedWithOneMessageAndTheDialogStaysOpen) {
  struct Case {
    QString user, password;
    int result;
    QString message;
  };
  // The cases follow the order of the checks: an empty name is refused first, then an unknown
  // name, then a wrong password. Names and passwords match exactly, so a capital letter or a
  // trailing space is enough to fail. An empty name leaves the result at kCancelled, the value a
  // new dialog starts with.
  const std::vector<Case> cases = {
      {u""_s, u"qorvt"_s, CLogUI::kCancelled, u"用户名不能为空"_s},
      {u""_s, u""_s, CLogUI::kCancelled, u"用户名不能为空"_s},
      {u"nobody"_s, u"qorvt"_s, CLogUI::kNoSuchUser, u"用户名不存在！"_s},
      {u"Admin"_s, u"qorvt"_s, CLogUI::kNoSuchUser, u"用户名不存在！"_s},
      {u"admin "_s, u"qorvt"_s, CLogUI::kNoSuchUser, u"用户名不存在！"_s},
      {u"admin"_s, u"qorvt2"_s, CLogUI::kWrongPassword, u"密码错误！"_s},
      {u"admin"_s, u""_s, CLogUI::kWrongPassword, u"密码错误！"_s},
      {u"admin"_s, u"QORVT"_s, CLogUI::kWrongPassword, u"密码错误！"_s},
  };
  for (const Case& c : cases) {
    // The recorder is shared by the cases, so it is emptied to make the count below belong to this
    // one. The dialog is new as well, because an empty name would keep the result of an earlier
    // press.
    boxes_.shown.clear();
    CLogUI dlg;
    dlg.show();
    Enter(dlg, c.user, c.password);
    Press(dlg);
    // Fatal, because the lines below index the first box.
    ASSERT_EQ(boxes_.shown.size(), 1u) << c.user.toStdString();
    EXPECT_EQ(boxes_.shown[0].title, u"错误"_s);
    EXPECT_EQ(boxes_.shown[0].text, c.message);
    EXPECT_EQ(boxes_.shown[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(dlg.Result(), c.result) << c.user.toStdString();
    EXPECT_TRUE(dlg.isVisible());
  }
}

TEST_F(LoginDlg, AttemptsAreUnlimitedAndAnEmptyNameKeepsTheLastResult) {
  CLogUI dlg;
  dlg.show();
  Enter(dlg, u"admin"_s, u"x"_s);
  for (int i = 0; i < 5; ++i) Press(dlg);
  // One box per press: none of the five is swallowed by a lock-out, and the dialog stays usable
  // for the correct entry further down.
  EXPECT_EQ(boxes_.shown.size(), 5u);
  EXPECT_EQ(dlg.Result(), CLogUI::kWrongPassword);
  Enter(dlg, u""_s, u"x"_s);
  Press(dlg);
  EXPECT_EQ(LastBox(), u"用户名不能为空"_s);
  EXPECT_EQ(dlg.Result(), CLogUI::kWrongPassword);
  Enter(dlg, u"admin"_s, u"qorvt"_s);
  Press(dlg);
  EXPECT_EQ(dlg.Result(), CLogUI::kLoggedIn);
  EXPECT_FALSE(dlg.isVisible());
  // Five wrong passwords and one empty name make six; the successful login adds no box.
  EXPECT_EQ(boxes_.shown.size(), 6u);
}

TEST_F(LoginDlg, TheBuiltInAccountLogsInThroughRun) {
  // Run() blocks in its own event loop, so the input is queued beforehand. The timer of 0 ms fires
  // once that loop runs, when the dialog is the active modal widget.
  QTimer::singleShot(0, [this] {
    auto* dlg = qobject_cast<CLogUI*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    Enter(*dlg, u"admin"_s, u"qorvt"_s);
    Press(*dlg);
  });
  EXPECT_EQ(CLogUI::Run(nullptr), CLogUI::kLoggedIn);
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(LoginDlg, EscapeAndTheCloseBoxCancel) {
  QTimer::singleShot(0, [] {
    QWidget* dlg = QApplication::activeModalWidget();
    ASSERT_NE(dlg, nullptr);
    QTest::keyClick(dlg, Qt::Key_Escape);
  });
  EXPECT_EQ(CLogUI::Run(nullptr), CLogUI::kCancelled);

  CLogUI dlg;
  dlg.show();
  // Moves the result away from kCancelled first. Otherwise the check after close() would also pass
  // if closing did not touch the result.
  Enter(dlg, u"nobody"_s, u""_s);
  Press(dlg);
  ASSERT_EQ(dlg.Result(), CLogUI::kNoSuchUser);
  dlg.close();
  EXPECT_EQ(dlg.Result(), CLogUI::kCancelled);
  EXPECT_FALSE(dlg.isVisible());
}

TEST_F(LoginDlg, EnterInEitherFieldChecksOnce) {
  CLogUI dlg;
  dlg.show();
  QApplication::setActiveWindow(&dlg);
  Enter(dlg, u"admin"_s, u"wrong"_s);
  // Return in a line edit can emit returnPressed and also reach the dialog's default button. A
  // count that rises by one per key shows that the two paths do not both run a check.
  QTest::keyClick(dlg.UserNameEdit(), Qt::Key_Return);
  EXPECT_EQ(boxes_.shown.size(), 1u);
  // Key_Enter is the key of the numeric keypad and has a different code from Key_Return.
  QTest::keyClick(dlg.PasswordEdit(), Qt::Key_Enter);
  EXPECT_EQ(boxes_.shown.size(), 2u);
  EXPECT_EQ(LastBox(), u"密码错误！"_s);
  dlg.PasswordEdit()->setText(u"qorvt"_s);
  QTest::keyClick(dlg.PasswordEdit(), Qt::Key_Return);
  EXPECT_EQ(boxes_.shown.size(), 2u);
  EXPECT_EQ(dlg.Result(), CLogUI::kLoggedIn);
}

TEST_F(LoginDlg, TheAccountComesFromTheRegistryStore) {
  // Non-ASCII text with a space inside has to come back unchanged, both from LoadAccount() and
  // through the QString fields of the dialog.
  ASSERT_TRUE(CLogUI::SaveAccount("药师", "秘密 1"));
  const CLogUI::Account a = CLogUI::LoadAccount();
  EXPECT_EQ(a.user_name, "药师");
  EXPECT_TRUE(CLogUI::VerifyPassword(a.password_hash, "秘密 1"));
  {
    CLogUI dlg;
    dlg.show();
    // Once another account is stored, the built-in name is unknown, so the refusal concerns the
    // name and not the password.
    Enter(dlg, u"admin"_s, u"qorvt"_s);
    Press(dlg);
    EXPECT_EQ(LastBox(), u"用户名不存在！"_s);
    Enter(dlg, u"药师"_s, u"秘密 2"_s);
    Press(dlg);
    EXPECT_EQ(LastBox(), u"密码错误！"_s);
    Enter(dlg, u"药师"_s, u"秘密 1"_s);
    Press(dlg);
    EXPECT_EQ(dlg.Result(), CLogUI::kLoggedIn);
  }
  // The values are the user's own files.
  for (const char* name : {CLogUI::kUserNameValue, CLogUI::kPasswordHashValue}) {
    // The word struct is needed because the function stat hides the type of the same name.
    struct stat st {};
    ASSERT_EQ(stat(rx::registry_value_path(CLogUI::kAccountKey, name).c_str(), &st), 0);
    // The mask drops the file type bits of st_mode; 0600 leaves reading and writing to the owner
    // and nothing to others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  // An empty stored name falls back to the built-in one; an empty password
  // is a password; without a stored hash the built-in password holds.
  ASSERT_TRUE(CLogUI::SaveAccount("", ""));
  EXPECT_EQ(CLogUI::LoadAccount().user_name, "admin");
  EXPECT_TRUE(CLogUI::VerifyPassword(CLogUI::LoadAccount().password_hash, ""));
  // Removes the hash alone. The empty name is still stored, so name and password now both come
  // from the built-in account.
  ASSERT_TRUE(rx::registry_delete(CLogUI::kAccountKey, CLogUI::kPasswordHashValue));
  EXPECT_EQ(CLogUI::LoadAccount().password_hash, CLogUI::kDefaultPasswordHash);
  EXPECT_TRUE(CLogUI::VerifyPassword(CLogUI::LoadAccount().password_hash, "qorvt"));
}

TEST_F(LoginDlg, TheStoreHoldsOnlyASaltedHashOfThePassword) {
  ASSERT_TRUE(CLogUI::SaveAccount("admin", "Zq7-secret"));
  const std::string first = CLogUI::LoadAccount().password_hash;
  ASSERT_TRUE(CLogUI::SaveAccount("admin", "Zq7-secret"));
  const std::string second = CLogUI::LoadAccount().password_hash;
  // rfind with position 0 can match at the start alone, so this is a test for a prefix.
  EXPECT_EQ(first.rfind("pbkdf2-sha256$100000$", 0), 0u) << first;
  EXPECT_NE(first, second);  // a new salt each time
  EXPECT_TRUE(CLogUI::VerifyPassword(first, "Zq7-secret"));
  EXPECT_TRUE(CLogUI::VerifyPassword(second, "Zq7-secret"));
  // Nothing, one letter in another case, one space too many and a mere beginning: near misses that
  // a trimming, truncating or case-blind comparison would let through.
  for (const char* wrong : {"", "Zq7-secreT", "Zq7-secret ", "Zq7"})
    EXPECT_FALSE(CLogUI::VerifyPassword(second, wrong)) << wrong;
  // Shows that the value name maps to a path, so the failed read below speaks of an absent value
  // and not of an unusable name.
  EXPECT_FALSE(rx::registry_value_path(CLogUI::kAccountKey, CLogUI::kClearPasswordValue).empty());
  std::vector<unsigned char> clear;
  EXPECT_FALSE(rx::registry_get(CLogUI::kAccountKey, CLogUI::kClearPasswordValue, clear));
  // Searches the raw files, so the text would be found under whatever value name it was written.
  EXPECT_EQ(RegistryText().find("Zq7-secret"), std::string::npos);
}

TEST_F(LoginDlg, AMalformedHashMatchesNoPassword) {
  const std::string good = CLogUI::kDefaultPasswordHash;
  // The offsets follow the layout: the algorithm name takes characters 0 to 12, so substr(13)
  // starts at its dollar sign, and with a count of six digits the part after the second dollar
  // sign starts at 21. The last entry replaces character 22 with a letter that is no hex digit.
  // The count 99999999999 does not fit into 32 bits.
  const std::vector<std::string> bad = {
      "", "qorvt", "pbkdf2-sha256$100000$", good.substr(0, good.size() - 2),
      "pbkdf2-sha1" + good.substr(13), "pbkdf2-sha256$0$" + good.substr(21),
      "pbkdf2-sha256$99999999999$" + good.substr(21), "pbkdf2-sha256$1x$" + good.substr(21),
      good + "00", good.substr(0, 22) + "g" + good.substr(23)};
  // The control: the undamaged hash matches, so the refusals that follow come from the damage.
  EXPECT_TRUE(CLogUI::VerifyPassword(good, "qorvt"));
  for (const std::string& h : bad) EXPECT_FALSE(CLogUI::VerifyPassword(h, "qorvt")) << h;
  // A damaged store refuses the login instead of falling back to a default.
  ASSERT_TRUE(rx::registry_set(CLogUI::kAccountKey, CLogUI::kPasswordHashValue,
                               std::vector<unsigned char>{'x'}));
  CLogUI dlg;
  dlg.show();
  // No name is stored here, so the built-in one applies and the refusal has to be kWrongPassword,
  // not kNoSuchUser.
  Enter(dlg, u"admin"_s, u"qorvt"_s);
  Press(dlg);
  EXPECT_EQ(dlg.Result(), CLogUI::kWrongPassword);
}

TEST_F(LoginDlg, AClearPasswordOfAnOlderStoreIsRewrittenAsAHashOnFirstRead) {
  const std::string old = "旧密码7";
  // Written past SaveAccount(), which would store a hash. A clear value with no hash beside it is
  // the state that triggers the rewriting.
  ASSERT_TRUE(rx::registry_set(CLogUI::kAccountKey, CLogUI::kClearPasswordValue,
                               std::vector<unsigned char>(old.begin(), old.end())));
  ASSERT_TRUE(rx::registry_set(CLogUI::kAccountKey, CLogUI::kUserNameValue,
                               std::vector<unsigned char>{'o', 'p'}));
  {
    CLogUI dlg;
    dlg.show();
    // The built-in password must not work here, although no hash was stored: the clear value takes
    // precedence over the default.
    Enter(dlg, u"op"_s, u"qorvt"_s);
    Press(dlg);
    EXPECT_EQ(dlg.Result(), CLogUI::kWrongPassword);
    Enter(dlg, u"op"_s, u"旧密码7"_s);
    Press(dlg);
    EXPECT_EQ(dlg.Result(), CLogUI::kLoggedIn);
  }
  std::vector<unsigned char> data;
  EXPECT_FALSE(rx::registry_get(CLogUI::kAccountKey, CLogUI::kClearPasswordValue, data));
  ASSERT_TRUE(rx::registry_get(CLogUI::kAccountKey, CLogUI::kPasswordHashValue, data));
  const std::string hash(data.begin(), data.end());
  EXPECT_TRUE(CLogUI::VerifyPassword(hash, old));
  EXPECT_EQ(RegistryText().find(old), std::string::npos);
  // Read once: later loads keep the same hash.
  EXPECT_EQ(CLogUI::LoadAccount().password_hash, hash);
  EXPECT_EQ(CLogUI::LoadAccount().user_name, "op");
}

TEST_F(LoginDlg, TheTicksAreWrittenToSystemConfig) {
  CLogUI dlg;
  dlg.show();
  QTest::mouseClick(dlg.RememberBox(), Qt::LeftButton);
  EXPECT_EQ(Stored("RememberPassword"), "1");
  // A key appears when its own box is clicked; ticking the other box does not create it.
  EXPECT_EQ(Stored("AutoLogin"), "<missing>");
  QTest::mouseClick(dlg.RememberBox(), Qt::LeftButton);
  // Unticking writes "0" and does not remove the key.
  EXPECT_EQ(Stored("RememberPassword"), "0");

  // Auto login brings remembering with it, and leaving it keeps that.
  QTest::mouseClick(dlg.AutoLoginBox(), Qt::LeftButton);
  EXPECT_TRUE(dlg.RememberBox()->isChecked());
  EXPECT_EQ(Stored("RememberPassword"), "1");
  EXPECT_EQ(Stored("AutoLogin"), "1");
  QTest::mouseClick(dlg.AutoLoginBox(), Qt::LeftButton);
  EXPECT_TRUE(dlg.RememberBox()->isChecked());
  EXPECT_EQ(Stored("RememberPassword"), "1");
  EXPECT_EQ(Stored("AutoLogin"), "0");
  // Ticking changes nothing else of the dialog.
  EXPECT_TRUE(dlg.isVisible());
  // A tick starts no countdown in the dialog already open. The countdown belongs to a dialog that
  // finds the setting stored when it is built.
  EXPECT_FALSE(dlg.IsAutoLoginTimerActive());
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(LoginDlg, ARememberedPasswordFillsTheNextDialog) {
  ASSERT_NO_FATAL_FAILURE(TickThenRestart(&CLogUI::RememberBox));
  CLogUI dlg;
  dlg.show();
  // The password field holds the marker of the stored credential, not the
  // password.
  EXPECT_EQ(FilledIn(dlg), (Filled{.remember = true,
                                   .user = u"admin"_s,
                                   .password = CLogUI::RememberedMarker(),
                                   .button = u"登陆"_s}));
  EXPECT_EQ(dlg.focusWidget(), dlg.UserNameEdit());
  // Pressed with the fields untouched: the marker stands for the stored credential as long as
  // nobody edits it.
  Press(dlg);
  EXPECT_EQ(dlg.Result(), CLogUI::kLoggedIn);
}

TEST_F(LoginDlg, TheMarkerCountsOnlyAsFilledAndTypingOverItIsChecked) {
  // Typed by hand, the marker is a password like any other.
  {
    CLogUI dlg;
    dlg.show();
    Enter(dlg, u"admin"_s, CLogUI::RememberedMarker());
    Press(dlg);
    EXPECT_EQ(dlg.Result(), CLogUI::kWrongPassword);
  }
  Store("RememberPassword", "1");
  CLogUI dlg;
  dlg.show();
  ASSERT_EQ(dlg.PasswordEdit()->text(), CLogUI::RememberedMarker());
  dlg.PasswordEdit()->setText(u"other"_s);
  Press(dlg);
  EXPECT_EQ(dlg.Result(), CLogUI::kWrongPassword);
  // Putting the same marker text back does not restore its meaning. After one edit the content is
  // checked as a typed password, so comparing the text with the marker cannot be enough.
  dlg.PasswordEdit()->setText(CLogUI::RememberedMarker());
  Press(dlg);
  EXPECT_EQ(dlg.Result(), CLogUI::kWrongPassword);
  dlg.PasswordEdit()->setText(u"qorvt"_s);
  Press(dlg);
  EXPECT_EQ(dlg.Result(), CLogUI::kLoggedIn);
}

TEST_F(LoginDlg, AutoLoginCountsDownThreeSecondsAndLogsIn) {
  ASSERT_NO_FATAL_FAILURE(TickThenRestart(&CLogUI::AutoLoginBox));
  CLogUI dlg;
  dlg.show();
  EXPECT_EQ(FilledIn(dlg), (Filled{.remember = true,
                                   .auto_login = true,
                                   .user = u"admin"_s,
                                   .password = CLogUI::RememberedMarker(),
                                   .button = u"登录中..."_s,
                                   .counting_down = true}));
  EXPECT_EQ(dlg.AutoLoginTimerInterval(), CLogUI::kAutoLoginMs);
  EXPECT_EQ(CLogUI::kAutoLoginMs, 3000);
  // Calls the handler directly and so spares the wait; the two checks above pin the interval that
  // would have led here.
  dlg.OnAutoLoginTimer();
  EXPECT_FALSE(dlg.IsAutoLoginTimerActive());
  EXPECT_EQ(dlg.Result(), CLogUI::kLoggedIn);
  EXPECT_FALSE(dlg.isVisible());
}

TEST_F(LoginDlg, AutoLoginWithNoKeyPressedEndsTheModalRunAfterThreeSeconds) {
  // RememberPassword stays unset, so the login below shows that AutoLogin alone is enough to use
  // the stored credential.
  Store("AutoLogin", "1");
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_EQ(CLogUI::Run(nullptr), CLogUI::kLoggedIn);
  // A timer may fire slightly early, so 3000 - 50 = 2950 ms is accepted. There is no upper bound,
  // which keeps a slow machine from failing the test.
  EXPECT_GE(elapsed.elapsed(), CLogUI::kAutoLoginMs - 50);
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(LoginDlg, APressDuringTheCountdownOnlyStopsIt) {
  Store("AutoLogin", "1");
  CLogUI dlg;
  dlg.show();
  ASSERT_TRUE(dlg.IsAutoLoginTimerActive());
  Press(dlg);
  EXPECT_FALSE(dlg.IsAutoLoginTimerActive());
  // The caption after a stopped countdown differs in its second character from that of a dialog
  // that never counted down, so the two texts cannot share one constant.
  EXPECT_EQ(dlg.LoginButton()->text(), u"登录"_s);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.Result(), CLogUI::kCancelled);
  EXPECT_TRUE(boxes_.shown.empty());
  // The ticks stay; the next press logs in.
  EXPECT_TRUE(dlg.AutoLoginBox()->isChecked());
  EXPECT_EQ(Stored("AutoLogin"), "1");
  Press(dlg);
  EXPECT_EQ(dlg.Result(), CLogUI::kLoggedIn);
}

TEST_F(LoginDlg, AutoLoginWithAChangedEntryIsCheckedLikeAPress) {
  Store("AutoLogin", "1");
  CLogUI dlg;
  dlg.show();
  dlg.PasswordEdit()->setText(u"typo"_s);
  dlg.OnAutoLoginTimer();
  EXPECT_EQ(LastBox(), u"密码错误！"_s);
  EXPECT_EQ(dlg.Result(), CLogUI::kWrongPassword);
  EXPECT_TRUE(dlg.isVisible());
  // The timer has to be stopped by the failed attempt too, or the refusal would come again every
  // three seconds.
  EXPECT_FALSE(dlg.IsAutoLoginTimerActive());
}

TEST_F(LoginDlg, NoPasswordReachesTheLogOrTheConfigurationFile) {
  ASSERT_TRUE(CLogUI::SaveAccount("admin", "Zq7-secret"));
  {
    CLogUI dlg;
    dlg.show();
    // Turns on auto login, so that the file saved below has a known line to look for and the
    // second dialog starts with the marker.
    QTest::mouseClick(dlg.AutoLoginBox(), Qt::LeftButton);
    // Sends a wrong and a right password through the dialog while the log runs at trace level,
    // where a leak would be most likely to show.
    Enter(dlg, u"admin"_s, u"Typed-wrong"_s);
    Press(dlg);
    Enter(dlg, u"admin"_s, u"Zq7-secret"_s);
    Press(dlg);
    ASSERT_EQ(dlg.Result(), CLogUI::kLoggedIn);
  }
  ASSERT_EQ(CSysCfg::SaveAll(), 0);
  {
    CLogUI again;  // refilled from the account
    EXPECT_EQ(again.PasswordEdit()->text(), CLogUI::RememberedMarker());
    again.show();
    again.OnAutoLoginTimer();
    EXPECT_EQ(again.Result(), CLogUI::kLoggedIn);
  }
  const std::string registry = RegistryText();
  // Closed before the file is read, so that buffered lines are in it.
  ss_log_close();
  const std::string ini = read_file(path("talkmesh/config/ZV_CONFIG"));
  // Proves that the file was found and holds this session's settings. A search in an empty text
  // would find no password either.
  ASSERT_NE(ini.find("AutoLogin=1\r\n"), std::string::npos) << ini;
  const std::string backup = read_file(path("talkmesh/config/backup/ZV_CONFIG"));
  const std::string log = read_file(path("log/zv_dispensary.log"));
  for (const char* secret : {"Zq7-secret", "Typed-wrong", "qorvt"}) {
    EXPECT_EQ(ini.find(secret), std::string::npos) << secret;
    EXPECT_EQ(backup.find(secret), std::string::npos) << secret;
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(registry.find(secret), std::string::npos) << secret;
  }
  // Opened again because TearDown closes the log once more.
  ASSERT_EQ(ss_log_init(path("log/zv_dispensary.log").c_str()), 0);
}

}  // namespace
