// The dispensary and doctor pages over a real local database: what they
// list, what their buttons change in the table and the lists, and the
// refusals they show with nothing changed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "DataManage.h"
#include "InfoPages.h"
#include "MessageBox.h"
#include "ReportCtrl.h"
#include "core_page_fixture.h"
#include "qtext.h"
#include "support/qt_wait.h"
#include "support/wait.h"
#include "ui_fixture.h"

namespace rx::test {
namespace {

QString Q(const char16_t* s) { return QString::fromUtf16(s); }

class InfoPages : public CorePageTest {
 protected:
  void TearDown() override {
    // The pages were given a plain pointer to the manager, so they go before the base class takes
    // its own state down.
    dispensaries_.reset();
    doctors_.reset();
    CorePageTest::TearDown();
  }

  CDispensaryInfoDlg* OpenDispensaries() {
    // Loading first gives the manager the rows already in the table, so the page has them to list
    // from the start.
    data_->LoadDispensaries();
    dispensaries_ = std::make_unique<CDispensaryInfoDlg>(data_.get());
    return dispensaries_.get();
  }
  CDoctorInfoDlg* OpenDoctors() {
    data_->LoadDoctors();
    doctors_ = std::make_unique<CDoctorInfoDlg>(data_.get());
    return doctors_.get();
  }
  // Asks the table itself, so a test can hold the database against both the manager's copy and the
  // page's list.
  std::string Group(const char* name) {
    return value(std::string("select group_number from zvqy_dispensary where name = '") + name +
                 "'");
  }

  std::unique_ptr<CDispensaryInfoDlg> dispensaries_;
  std::unique_ptr<CDoctorInfoDlg> doctors_;
};

// Managing a dispensary writes group -1 and ending it writes 0, whatever number was there before:
// the second one goes from 3 to 0. The same value is checked in the table, the manager and the
// list, since a change has to reach all three.
TEST_F(InfoPages, DispensaryPageManagesAndStopsManagingTheSelectedDispensary) {
  add_dispensary("西药房", 0);
  add_dispensary("中药房", 3);
  CDispensaryInfoDlg* page = OpenDispensaries();
  CReportCtrl* list = page->List();
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetItemText(0, CDispensaryInfoDlg::kName), Q(u"西药房"));
  EXPECT_EQ(list->GetItemText(0, CDispensaryInfoDlg::kGroup), Q(u"0"));
  EXPECT_EQ(list->GetItemText(0, CDispensaryInfoDlg::kManaged), Q(u"否"));
  EXPECT_EQ(list->GetItemText(1, CDispensaryInfoDlg::kGroup), Q(u"3"));

  ASSERT_TRUE(page->SelectName(Q(u"西药房")));
  page->ManageButton()->click();
  EXPECT_EQ(Group("西药房"), "-1");
  EXPECT_EQ(data_->GetDispensaryGroup("西药房"), -1);
  EXPECT_EQ(list->GetItemText(0, CDispensaryInfoDlg::kManaged), Q(u"是"));
  EXPECT_EQ(page->SelectedName(), Q(u"西药房"));  // kept over the redraw

  ASSERT_TRUE(page->SelectName(Q(u"中药房")));
  page->UnmanageButton()->click();
  EXPECT_EQ(Group("中药房"), "0");
  EXPECT_EQ(list->GetItemText(1, CDispensaryInfoDlg::kGroup), Q(u"0"));
  // No message box appeared, so both actions succeeded silently.
  EXPECT_TRUE(Texts().empty());
}

TEST_F(InfoPages, DispensaryPageAddsAndDeletesByName) {
  CDispensaryInfoDlg* page = OpenDispensaries();
  page->NameEdit()->setText(Q(u"急诊药房"));
  page->AddButton()->click();
  EXPECT_EQ(value("select count(*) from zvqy_dispensary where name = '急诊药房'"), "1");
  ASSERT_EQ(page->List()->GetItemCount(), 1);
  // The new row becomes the selection and the edit is emptied. The delete below relies on that
  // selection, as the test selects nothing itself.
  EXPECT_EQ(page->SelectedName(), Q(u"急诊药房"));
  EXPECT_TRUE(page->NameEdit()->text().isEmpty());

  page->DeleteButton()->click();  // confirmed with Ok
  EXPECT_EQ(value("select count(*) from zvqy_dispensary"), "0");
  EXPECT_EQ(page->List()->GetItemCount(), 0);
  // The manager's own copy must lose the entry as well, not just the table and the list.
  EXPECT_EQ(data_->FindDispensaryByName("急诊药房"), nullptr);
}

TEST_F(InfoPages, DispensaryNamesThatAreEmptyTooLongOrPresentAreRefusedWithNothingChanged) {
  add_dispensary("西药房", 0);
  CDispensaryInfoDlg* page = OpenDispensaries();
  struct Case {
    QString name;
    QString refusal;
  };
  // Each name breaks one rule: nothing, blanks only, 21 characters against a limit of 20, and a
  // name already in the table. The blanks get the same refusal as the empty name.
  const Case cases[] = {
      {Q(u""), Q(u"药房名称不能为空！")},
      {Q(u"   "), Q(u"药房名称不能为空！")},
      {QString(21, QChar(u'药')), Q(u"药房名称不能超过20个字！")},
      {Q(u"西药房"), Q(u"药房名称冲突，请更改！")},
  };
  for (const Case& c : cases) {
    // Shown boxes pile up over the test, so the record is emptied before each case and the
    // comparison sees one refusal only.
    boxes_.shown.clear();
    // The edit's own limit is not what guards the manager: the text is set
    // past it.
    page->NameEdit()->setMaxLength(100);
    page->NameEdit()->setText(c.name);
    page->AddButton()->click();
    EXPECT_EQ(Texts(), std::vector<QString>{c.refusal}) << c.name.toStdString();
    EXPECT_EQ(value("select count(*) from zvqy_dispensary"), "1");
    EXPECT_EQ(page->List()->GetItemCount(), 1);
  }
  // Twenty characters fit the column.
  boxes_.shown.clear();
  // The longest accepted name, one character shorter than the refused one. The count going from 1
  // to 2 shows it was really inserted.
  page->NameEdit()->setText(QString(20, QChar(u'药')));
  page->AddButton()->click();
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(value("select count(*) from zvqy_dispensary"), "2");
}

TEST_F(InfoPages, WhileTheHisConnectionIsMadeManagingIsRefusedWithTheManagersTipOnly) {
  add_dispensary("西药房", 0);
  // Manager and page each have their own state source, and both are set to 0 here. The manager
  // refuses and shows its tip; the page sees the same state and adds no box, so the user is told
  // once.
  data_->SetHisStateSource([] { return 0; });
  CDispensaryInfoDlg* page = OpenDispensaries();
  page->SetHisStateSource([] { return 0; });
  ASSERT_TRUE(page->SelectName(Q(u"西药房")));
  page->ManageButton()->click();
  EXPECT_EQ(Group("西药房"), "0");
  EXPECT_EQ(tip_.tips(), std::vector<QString>{Q(u"数据库正在处理中，请等待。。。")});
  EXPECT_TRUE(Texts().empty());

  // A refusal for any other reason is told by the page.
  data_->SetHisStateSource({});
  page->SetHisStateSource([] { return 1; });
  // With the connection state no longer in the way, dropping the table makes the write itself
  // fail. The row is still selected from before, so the click gets as far as the manager.
  ASSERT_GE(exec("drop table zvqy_dispensary"), 0);
  page->ManageButton()->click();
  EXPECT_EQ(Texts(), std::vector<QString>{Q(u"设置药房失败！")});
}

TEST_F(InfoPages, AnActionWithoutASelectedDispensaryAsksForOne) {
  add_dispensary("西药房", 0);
  CDispensaryInfoDlg* page = OpenDispensaries();
  // Opening the page selects nothing, so all three buttons must stop at the same question before
  // they touch the manager.
  for (QPushButton* b : {page->ManageButton(), page->UnmanageButton(), page->DeleteButton()}) {
    boxes_.shown.clear();
    b->click();
    EXPECT_EQ(Texts(), std::vector<QString>{Q(u"请先选择药房")});
  }
  // An unchanged group also proves the row still exists, so neither managing nor deleting went
  // through.
  EXPECT_EQ(Group("西药房"), "0");
}

TEST_F(InfoPages, DoctorPageAddsEditsAndDeletesThroughTheManager) {
  CDoctorInfoDlg* page = OpenDoctors();
  page->NameEdit()->setText(Q(u"王医生"));
  page->UserNameEdit()->setText(Q(u"wang"));
  page->PasswordEdit()->setText(Q(u"pw1"));
  page->SaveButton()->click();  // empty code: the user name
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(value("select name from zvqy_doctor where code = 'wang'"), "王医生");
  ASSERT_EQ(page->List()->GetItemCount(), 1);
  EXPECT_EQ(page->List()->GetItemText(0, CDoctorInfoDlg::kCode), Q(u"wang"));
  EXPECT_EQ(page->List()->GetItemText(0, CDoctorInfoDlg::kLoginWindow), Q(u"未登录"));
  // The code that was filled in for the user is put back into its field, so a later save addresses
  // the same doctor.
  EXPECT_EQ(page->CodeEdit()->text(), Q(u"wang"));
  // A click on the row fills the fields again.
  page->NewButton()->click();
  EXPECT_TRUE(page->UserNameEdit()->text().isEmpty());
  // The page needs a size and has to be shown so that the list is laid out and visualRect gives a
  // real place to click.
  page->resize(600, 400);
  page->show();
  QWidget* viewport = page->List()->viewport();
  // An item view receives its mouse events on the viewport, and visualRect is in viewport
  // coordinates, so the click is sent there and not to the list.
  QTest::mouseClick(viewport, Qt::LeftButton, {},
                    page->List()->visualRect(page->List()->model()->index(0, 1)).center());
  EXPECT_EQ(page->UserNameEdit()->text(), Q(u"wang"));
  EXPECT_EQ(page->PasswordEdit()->text(), Q(u"pw1"));

  page->NameEdit()->setText(Q(u"王大夫"));
  // The code field still holds "wang", so this changes the existing doctor. The count of 1 below
  // rules out a second row.
  page->SaveButton()->click();
  EXPECT_EQ(value("select name from zvqy_doctor where code = 'wang'"), "王大夫");
  EXPECT_EQ(value("select count(*) from zvqy_doctor"), "1");
  EXPECT_EQ(page->List()->GetItemText(0, CDoctorInfoDlg::kName), Q(u"王大夫"));

  page->DeleteButton()->click();
  EXPECT_EQ(value("select count(*) from zvqy_doctor"), "0");
  EXPECT_EQ(page->List()->GetItemCount(), 0);
  // Deleting also empties the fields, so a following save cannot bring the deleted code back by
  // accident.
  EXPECT_TRUE(page->CodeEdit()->text().isEmpty());
}

TEST_F(InfoPages, DoctorRefusalsShowTheManagersTextAndChangeNothing) {
  ASSERT_EQ(data_->SaveDoctor("D1", "li", "李医生", "pw"), 1);
  ASSERT_EQ(data_->SaveDoctor("D2", "zhao", "赵医生", "pw"), 1);
  // Window 0 is a real login window. It must show as "0" and block the delete, and must not be
  // taken for "not logged in".
  ASSERT_TRUE(data_->SetDoctorLoginWindow("D2", 0));
  CDoctorInfoDlg* page = OpenDoctors();
  struct Case {
    const char16_t* code;
    const char16_t* name;
    const char16_t* user;
    const char16_t* password;
    const char16_t* refusal;
  };
  // Three cases leave out one field each. The last is complete and has a new code, but uses the
  // user name of D1, so user names must be unique across codes.
  const Case cases[] = {
      {u"D3", u"", u"x", u"pw", u"医生姓名不能为空！"},
      {u"D3", u"某", u"", u"pw", u"医生用户名不能为空！"},
      {u"D3", u"某", u"x", u"", u"医生用户密码不能为空！"},
      {u"D3", u"某", u"li", u"pw", u"该用户名已存在！"},
  };
  for (const Case& c : cases) {
    boxes_.shown.clear();
    page->CodeEdit()->setText(Q(c.code));
    page->NameEdit()->setText(Q(c.name));
    page->UserNameEdit()->setText(Q(c.user));
    page->PasswordEdit()->setText(Q(c.password));
    page->SaveButton()->click();
    EXPECT_EQ(Texts(), std::vector<QString>{Q(c.refusal)});
    // Still the two doctors saved at the start: no refused case left a row behind.
    EXPECT_EQ(value("select count(*) from zvqy_doctor"), "2");
  }
  boxes_.shown.clear();
  ASSERT_TRUE(page->SelectCode(Q(u"D2")));
  // The expected window is chosen by each row's code, so the check does not depend on the order of
  // the list.
  for (int row = 0; row < page->List()->GetItemCount(); ++row)
    EXPECT_EQ(page->List()->GetItemText(row, CDoctorInfoDlg::kLoginWindow),
              page->List()->GetItemText(row, CDoctorInfoDlg::kCode) == Q(u"D2") ? Q(u"0")
                                                                                : Q(u"未登录"));
  page->DeleteButton()->click();
  // Only the last box is compared, so a question shown before the refusal does not matter.
  EXPECT_EQ(Texts().back(), Q(u"该医生正在登陆中，无法删除！"));
  EXPECT_EQ(value("select count(*) from zvqy_doctor where code = 'D2'"), "1");
  EXPECT_EQ(page->List()->GetItemCount(), 2);
}

// Covers a page through three stages: open, closing and destroyed. No event loop turns between a
// change and its check, so a change published on the UI thread must have redrawn the page when the
// call returns.
TEST_F(InfoPages, PagesRedrawWhenTheManagerPublishesAndOutliveNoDoor) {
  CDispensaryInfoDlg* page = OpenDispensaries();
  CDoctorInfoDlg* doctors = OpenDoctors();
  add_dispensary("西药房", 2);
  data_->LoadDispensaries();
  EXPECT_EQ(page->List()->GetItemCount(), 1);
  ASSERT_EQ(data_->SaveDoctor("D1", "li", "李医生", "pw"), 1);
  EXPECT_EQ(doctors->List()->GetItemCount(), 1);
  // A closing page hears nothing more.
  page->SetClosing();
  doctors->SetClosing();
  EXPECT_EQ(data_->AddDispensary("东药房"), 1);
  ASSERT_EQ(data_->SaveDoctor("D3", "he", "何医生", "pw"), 1);
  EXPECT_EQ(page->List()->GetItemCount(), 1);
  EXPECT_EQ(doctors->List()->GetItemCount(), 1);
  // The manager keeps its views: a page gone leaves a closed door behind.
  dispensaries_.reset();
  doctors_.reset();
  EXPECT_EQ(data_->AddDispensary("中药房"), 1);
  ASSERT_EQ(data_->SaveDoctor("D2", "wu", "吴医生", "pw"), 1);
}

TEST_F(InfoPages, StormOfChangesFromOtherThreadsLeavesPageManagerAndTableAlike) {
  // The names D0 to D7 match the index modulo 8 that the threads use, so every group change hits
  // an existing row.
  for (int i = 0; i < 8; ++i) add_dispensary("D" + std::to_string(i), 0);
  CDispensaryInfoDlg* page = OpenDispensaries();
  CDoctorInfoDlg* doctors = OpenDoctors();
  // The UI thread serves the pages' messages until every thread is done.
  ASSERT_TRUE(RunServingUi(4, [&](int t) {
    for (int i = 0; i < 40; ++i) {
      const std::string name = "D" + std::to_string((i + t) % 8);
      // The name index and the group share their parity because 8 is even: odd names always get -1
      // and even ones 0. For t = 1 and i = 3 this is D4 with group 0. The threads collide on rows
      // but agree on the values.
      data_->SetDispensaryGroup(name.c_str(), (i + t) % 2 ? -1 : 0);
      // Each thread reloads four times at its own steps, thread 2 at i = 2, 12, 22 and 32, so
      // reloads fall between other threads' changes.
      if (i % 10 == t) data_->LoadDispensaries();
      // One doctor per thread, with the code also used as the user name, so the threads never
      // clash over a name. Odd steps delete what they have just saved, and the last step, 39, is
      // odd.
      const std::string code = "T" + std::to_string(t);
      data_->SaveDoctor(code.c_str(), code.c_str(), "医生", "pw");
      if (i % 2) data_->DeleteDoctor(code.c_str());
    }
  }));

  // All threads are done by now, so the manager's list is stable and serves as the reference for
  // both the page and the table.
  const std::vector<DispensaryPtr> list = data_->GetDispensaries();
  // A fatal check, since the loop below reads the page's rows by the index of the manager's list.
  ASSERT_EQ(page->List()->GetItemCount(), static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    const int row = static_cast<int>(i);
    EXPECT_EQ(page->List()->GetItemText(row, CDispensaryInfoDlg::kName),
              rx::qt_from_gbk(list[i]->name));
    EXPECT_EQ(page->List()->GetItemText(row, CDispensaryInfoDlg::kGroup),
              QString::number(list[i]->group_number));
    EXPECT_EQ(Group(list[i]->name), std::to_string(list[i]->group_number));
  }
  const std::vector<DoctorPtr> doctor_list = data_->GetDoctors();
  ASSERT_EQ(doctors->List()->GetItemCount(), static_cast<int>(doctor_list.size()));
  // The table is counted as well, because list and manager could agree with each other and still
  // differ from the database.
  EXPECT_EQ(value("select count(*) from zvqy_doctor"), std::to_string(doctor_list.size()));
  for (size_t i = 0; i < doctor_list.size(); ++i)
    EXPECT_EQ(doctors->List()->GetItemText(static_cast<int>(i), CDoctorInfoDlg::kCode),
              rx::qt_from_gbk(doctor_list[i]->code));
}

}  // namespace
}  // namespace rx::test
