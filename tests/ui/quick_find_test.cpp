// The quick-find result dialog over the patient dialogs' managers: a real
// local queue database file, the dispensary manager and the patient manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DataManage.h"
#include "DlgSelectRet.h"
#include "HisManage.h"
#include "PatientManage.h"
#include "ReportCtrl.h"
#include "qtext.h"
#include "support/recording_view.h"
#include "patient_fixture.h"
#include "support/qt_modal.h"

using namespace Qt::StringLiterals;

namespace rx::test {
namespace {

using Sns = std::vector<QString>;

// Each dialog in these tests gets owner_ as its owner, so a test reads what the user chose from
// the messages recorded there and not from a return value.
class QuickFind : public PatientHome {
 protected:
  // The boxes are emptied before the base fixture goes down, so that no patient is still held by a
  // message nobody handled.
  void TearDown() override {
    Choices();  // frees what a failed test left posted
    PatientHome::TearDown();
  }

  // Builds the dialog without showing it and reads the SNs straight away, which works because the
  // search has run by the end of the constructor. The order of the SNs is part of the result.
  Sns Find(const QString& code, const QString& name, const QString& ticket) {
    CDlgSelectRet dlg(code, name, ticket, &owner_);
    return dlg.SnList();
  }

  // Asks the table itself and not the patient manager, so a row deleted by a smuggled statement
  // would show in the count.
  static int PatientRows() {
    SS_DB_RESULT* r = nullptr;
    int n = CHisManage::qy_query("select sn from zvqy_patient", &r);
    ss_db_result_free(r);
    return n;
  }

  // One answer of the dialog. The action is the message's lparam: QUICK_FIND_SELECT for the select
  // button, or the list column, 7 or 8, of the row button that was clicked.
  struct Choice {
    std::string sn;
    LPARAM action;
    bool posted;
  };
  // Every WM_RX_QUICK_FIND the owner got; their boxes are taken.
  std::vector<Choice> Choices() {
    std::vector<Choice> out;
    for (const auto& m : owner_.messages()) {
      if (m.msg != WM_RX_QUICK_FIND) continue;
      // Taking hands over the box behind wparam, so a message may be taken once only. That is why
      // owner_ is cleared after the loop: a second call would otherwise take the same boxes again.
      CPatientPtr p = TakeQuickFindPatient(m.wparam);
      // A null patient becomes a text of its own, so a test fails on the comparison and does not
      // dereference a null pointer.
      out.push_back({p ? p->sn() : "<null>", m.lparam, m.posted});
    }
    owner_.clear();
    return out;
  }

  static QString Caption(CReportCtrl* list, int row, int column) {
    CItemButton* b = list->GetItemButton(row, column);
    return b ? b->text() : u"<none>"_s;
  }

  // Belongs to the fixture and so outlives the dialogs in the test bodies, which hold a pointer to
  // it.
  RecordingView owner_;
};

// ------------------------------------------------------------- searching

TEST_F(QuickFind, CodeListsTheExactMatchFirstThenCodesThatContainItEachOnce) {
  // With -1 the dispensary is a managed one, whose rows the search covers; 0 makes it known but
  // not managed.
  AddDispensary("西药房", -1);
  Add({"S01", "XK10", "甲"});
  Add({"S02", "K10", "乙"});
  Add({"S03", "K1", "丙"});
  Add({"S04", "K10Z", "丁"});
  // S02 equals K10 and leads. It also contains K10 but is not listed again. XK10 and K10Z follow
  // in row order, and K1 is left out because it is shorter than the typed text.
  EXPECT_EQ(Find(u"K10"_s, {}, {}), (Sns{u"S02"_s, u"S01"_s, u"S04"_s}));
  EXPECT_EQ(Find(u"Q"_s, {}, {}), Sns{});
}

TEST_F(QuickFind, InitialsListExactInitialsThenContainingInitialsThenNamesInMemory) {
  AddDispensary("西药房", -1);
  AddDispensary("中药房", 0);
  Add({"S01", "C1", "王张三"});              // initials wzs
  Add({"S02", "C2", "张三"});                // zs
  Add({"S03", "C3", "李四"});                // ls
  Add({"S04", "C4", "小zs", "", "中药房"});  // other dispensary: found in memory only
  Add({"S05", "C5", "张山"});                // zs
  // S02 and S05 have exactly zs, S01 has it inside wzs. S04 lies in a dispensary that is not
  // managed, so the table search passes it over and the name search in memory adds it last.
  EXPECT_EQ(Find({}, u"zs"_s, {}), (Sns{u"S02"_s, u"S05"_s, u"S01"_s, u"S04"_s}));
}

TEST_F(QuickFind, NameListsTheExactNameFirstThenNamesInMemoryThatContainIt) {
  AddDispensary("西药房", -1);
  Add({"S01", "C1", "张三丰"});
  Add({"S02", "C2", "张三"});
  Add({"S03", "C3", "李四"});
  Add({"S04", "C4", "张三", "", "西药房", PATIENT_DONE, 0, false});  // row only, not in memory
  CDlgSelectRet dlg({}, u"张三"_s, {}, &owner_);
  // S02 and S04 both equal the typed name, and S04 can only come from the table. S01 is added
  // after them because 张三丰 merely contains 张三.
  EXPECT_EQ(dlg.SnList(), (Sns{u"S02"_s, u"S04"_s, u"S01"_s}));
  // An SN without a patient in memory gets no row, but counts.
  ASSERT_EQ(dlg.List()->GetItemCount(), 2);
  EXPECT_EQ(dlg.List()->GetItemText(0, CDlgSelectRet::COL_SN), u"S02"_s);
  EXPECT_EQ(dlg.List()->GetItemText(1, CDlgSelectRet::COL_SN), u"S01"_s);
  EXPECT_EQ(dlg.ResultText()->text(), u"本次查询得到3条结果,按相关度列表如下:"_s);
}

TEST_F(QuickFind, TicketListsTheExactTicketThenTicketsThatBeginWithIt) {
  AddDispensary("西药房", -1);
  Add({"S01", "C1", "甲", "A001"});
  Add({"S02", "C2", "乙", "BA01"});  // only contains A0
  Add({"S03", "C3", "丙", "A0"});
  Add({"S04", "C4", "丁", "A10"});
  // A001 begins with A0, while BA01 has it in the middle and A10 begins with A1, so both of those
  // are left out.
  EXPECT_EQ(Find({}, {}, u"A0"_s), (Sns{u"S03"_s, u"S01"_s}));
}

TEST_F(QuickFind, StepsComeInTheirOrderAndTheExactStepNeedsEveryField) {
  AddDispensary("西药房", -1);
  Add({"S01", "K7", "王五", "B02"});   // ticket begins with B0
  Add({"S02", "AK7", "张三", "C01"});  // code contains K7, name exact
  Add({"S03", "K7", "张三", "B0"});    // every field exact
  Add({"S04", "X", "张三丰", "X1"});   // name in memory
  // Only S03 matches in all three fields. If one equal field were enough for the first step, S01
  // with its code and S02 with its name would join it there. S04 fits by name alone and comes
  // last.
  EXPECT_EQ(Find(u"K7"_s, u"张三"_s, u"B0"_s), (Sns{u"S03"_s, u"S01"_s, u"S02"_s, u"S04"_s}));
}

TEST_F(QuickFind, EmptyFieldsListEveryPatientOfTheManagedDispensaries) {
  AddDispensary("西药房", -1);
  AddDispensary("中药房", -1);
  AddDispensary("草药房", 0);
  Add({"S01", "C1", "甲", "", "西药房"});
  Add({"S02", "C2", "乙", "", "草药房"});
  Add({"S03", "C3", "丙", "", "中药房"});
  // S02 is missing because 草药房 was added with 0.
  EXPECT_EQ(Find({}, {}, {}), (Sns{u"S01"_s, u"S03"_s}));
  // The in-memory name step ignores the dispensaries.
  EXPECT_EQ(Find({}, u"乙"_s, {}), Sns{u"S02"_s});
}

TEST_F(QuickFind, WithoutAManagedDispensaryEveryRowIsSearched) {
  Add({"S01", "C1", "甲", "", "西药房"});
  Add({"S02", "C2", "乙", "", "草药房"});
  EXPECT_EQ(Find({}, {}, {}), (Sns{u"S01"_s, u"S02"_s}));
  AddDispensary("西药房", 0);
  // A dispensary that is known but not managed does not switch the filter on, so S02 of the other
  // dispensary is still found.
  EXPECT_EQ(Find(u"C"_s, {}, {}), (Sns{u"S01"_s, u"S02"_s}));
}

TEST_F(QuickFind, DispensaryFilterBindsOneNameOrSeveralJoinedByOr) {
  std::vector<std::string> names;
  EXPECT_EQ(CDlgSelectRet::DispensaryFilter(&names), "");
  EXPECT_TRUE(names.empty());
  AddDispensary("西药房", -1);
  AddDispensary("草药房", 0);
  EXPECT_EQ(CDlgSelectRet::DispensaryFilter(&names), "dispensary_name = ?");
  EXPECT_EQ(names, (std::vector<std::string>{"西药房"}));
  AddDispensary("中药房", -1);
  // The vector still holds 西药房 from the call before. Two names and not three show that it is
  // refilled, not appended to. The names stand in the order of the question marks they are bound
  // to, and the brackets keep the "or" together when the condition is joined to others by "and".
  EXPECT_EQ(CDlgSelectRet::DispensaryFilter(&names),
            "(dispensary_name = ? or dispensary_name = ?)");
  EXPECT_EQ(names, (std::vector<std::string>{"西药房", "中药房"}));
}

TEST_F(QuickFind, TypedQuotesAndWildcardsAreTextNeverStatement) {
  AddDispensary("西药房", -1);
  Add({"S01", "C1", "张三", "A1"});
  Add({"S02", "C_2", "李四", "A%2"});
  struct Case {
    QString code, name, ticket;
    Sns want;
  };
  // An empty last field means that the text is compared as it stands and fits no row. S02 really
  // contains an underscore and a percent sign, so it is found alone; read as wildcards, "_" would
  // also bring S01 and "A%" would also fit its ticket A1.
  const Case cases[] = {
      {u"C1'"_s, {}, {}, {}},
      {u"' or '1'='1"_s, {}, {}, {}},
      {{}, u"' or ''='"_s, {}, {}},
      {{}, {}, u"A' or 1=1 --"_s, {}},
      {u"'); delete from zvqy_patient; --"_s, {}, {}, {}},
      {u"%"_s, {}, {}, {}},
      {{}, u"%"_s, {}, {}},
      {{}, {}, u"%"_s, {}},
      {u"_"_s, {}, {}, Sns{u"S02"_s}},  // the underscore is a character
      {{}, {}, u"A%"_s, Sns{u"S02"_s}},
      {u"\\"_s, {}, {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Find(c.code, c.name, c.ticket), c.want)
        << c.code.toStdString() << "|" << c.name.toStdString() << "|" << c.ticket.toStdString();
  // Both rows are still there after every text above, the one with the delete statement included.
  EXPECT_EQ(PatientRows(), 2);
  EXPECT_EQ(Find(u"C1"_s, {}, {}), Sns{u"S01"_s});
}

// ------------------------------------------------------------ the dialog

TEST_F(QuickFind, RowsShowThePatientsWithTheColumnsOfTheUseMode) {
  AddDispensary("西药房", -1);
  Add({"S01", "K1", "张三", "A001", "西药房", PATIENT_CALLED, 3});
  CDlgSelectRet dlg(u"K1"_s, {}, {}, &owner_);
  EXPECT_EQ(dlg.windowTitle(), u"查询结果"_s);
  EXPECT_EQ(dlg.ResultText()->objectName(), u"1492"_s);
  EXPECT_EQ(dlg.ResultText()->text(), u"本次查询得到1条结果,按相关度列表如下:"_s);
  EXPECT_EQ(dlg.ResultText()->geometry(), QRect(15, 30, 629, 15));
  EXPECT_EQ(dlg.size(), QSize(670, 300));
  CReportCtrl* list = dlg.List();
  EXPECT_EQ(list->geometry(), QRect(15, 60, 629, 129));
  const std::vector<QString> headers = {u"SN"_s,       u"票号"_s, u"卡号/病历号"_s,
                                        u"病人姓名"_s, u"药房"_s, u"窗口"_s,
                                        u"票号状态"_s, u" "_s,    u" "_s};
  // Width 0 hides the SN column, yet its text can still be read through GetItemText, as the cells
  // below show. The widths add up to 608 and so fit into the 629 pixels of the list.
  const int widths[] = {0, 56, 104, 80, 80, 80, 80, 64, 64};
  ASSERT_EQ(list->GetColumnCount(), 9);
  for (int c = 0; c < 9; ++c) {
    EXPECT_EQ(list->model()->headerData(c, Qt::Horizontal).toString(), headers[c]) << c;
    EXPECT_EQ(list->GetColumnWidth(c), widths[c]) << c;
  }
  ASSERT_EQ(list->GetItemCount(), 1);
  const std::vector<QString> cells = {u"S01"_s,    u"A001"_s, u"K1"_s,    u"张三"_s,
                                      u"西药房"_s, u"3"_s,    u"请取药"_s};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(list->GetItemText(0, c), cells[c]) << c;
  // The item data keeps the raw state next to its wording in the state column.
  EXPECT_EQ(list->GetItemData(0), static_cast<quintptr>(PATIENT_CALLED));

  // Infusion wording.
  Store("SystemConfig", "UseMode", "1");
  // Built after the new mode is stored, so that its titles and state words follow it.
  CDlgSelectRet infusion(u"K1"_s, {}, {}, &owner_);
  EXPECT_EQ(infusion.List()->model()->headerData(4, Qt::Horizontal).toString(), u"输液室"_s);
  EXPECT_EQ(infusion.List()->GetItemText(0, CDlgSelectRet::COL_STATE), u"请输液"_s);
}

TEST_F(QuickFind, TheFocusedSelectedRowGetsTheButtonsOfItsState) {
  AddDispensary("西药房", -1);
  Add({"S0", "K0", "甲", "", "西药房", PATIENT_WAITING});
  Add({"S1", "K1", "乙", "", "西药房", PATIENT_CALLED});
  Add({"S2", "K2", "丙", "", "西药房", PATIENT_DONE});
  Add({"S3", "K3", "丁", "", "西药房", PATIENT_PASSED});
  Add({"S4", "K4", "戊", "", "西药房", PATIENT_NOT_SIGNED});
  CDlgSelectRet dlg(u"K"_s, {}, {}, &owner_);
  CReportCtrl* list = dlg.List();
  ASSERT_EQ(list->GetItemCount(), 5);
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(Caption(list, r, 7), u"<none>"_s);
    EXPECT_EQ(Caption(list, r, 8), u"<none>"_s);
  }
  // Line r belongs to row r, with the captions of columns 7 and 8. Passed and unsigned patients
  // get no button at all.
  const QString want[5][2] = {{u"呼叫"_s, u"编辑"_s},
                              {u"发放"_s, u"重呼"_s},
                              {u"重呼"_s, u"<none>"_s},
                              {u"<none>"_s, u"<none>"_s},
                              {u"<none>"_s, u"<none>"_s}};
  for (int r = 0; r < 5; ++r) {
    ASSERT_TRUE(list->SelectItem(r));
    EXPECT_EQ(Caption(list, r, 7), want[r][0]) << r;
    EXPECT_EQ(Caption(list, r, 8), want[r][1]) << r;
    // The row left behind loses its buttons.
    if (r > 0) {
      EXPECT_EQ(Caption(list, r - 1, 7), u"<none>"_s) << r;
      EXPECT_EQ(Caption(list, r - 1, 8), u"<none>"_s) << r;
    }
  }
  list->clearSelection();
  EXPECT_EQ(Caption(list, 4, 7), u"<none>"_s);
  // Row 4 has no buttons even while selected, so the check above would pass in any case. Row 0
  // does have them, which makes this the real test of clearing.
  ASSERT_TRUE(list->SelectItem(0));
  list->clearSelection();
  EXPECT_EQ(Caption(list, 0, 7), u"<none>"_s);
  EXPECT_TRUE(Choices().empty());
}

TEST_F(QuickFind, ARowButtonPostsThePatientWithItsColumnAndCloses) {
  AddDispensary("西药房", -1);
  Add({"S0", "K0", "甲", "", "西药房", PATIENT_WAITING});
  Add({"S1", "K1", "乙", "", "西药房", PATIENT_CALLED});
  // A click closes the dialog, so each column needs a new one.
  for (int column : {7, 8}) {
    CDlgSelectRet dlg(u"K"_s, {}, {}, &owner_);
    dlg.show();
    ASSERT_TRUE(dlg.List()->SelectItem(1));
    CItemButton* b = dlg.List()->GetItemButton(1, column);
    ASSERT_NE(b, nullptr);
    b->click();
    // A row button closes with Rejected although a choice was made; a caller must go by the
    // message and not by the dialog's result.
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
    const auto choices = Choices();
    ASSERT_EQ(choices.size(), 1u) << column;
    EXPECT_EQ(choices[0].sn, "S1");
    // The column alone does not name the action: 7 is 呼叫 on a waiting row but 发放 on a called one,
    // so it has to be read together with the patient's state.
    EXPECT_EQ(choices[0].action, column);
    EXPECT_TRUE(choices[0].posted);
  }
}

TEST_F(QuickFind, SelectPostsTheSelectedRowOrTheFirstWithActionZero) {
  AddDispensary("西药房", -1);
  Add({"S0", "K0", "甲"});
  Add({"S1", "K1", "乙"});
  {
    CDlgSelectRet dlg(u"K"_s, {}, {}, &owner_);
    dlg.show();
    ASSERT_TRUE(dlg.List()->SelectItem(1));
    QTest::mouseClick(dlg.SelectButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const auto choices = Choices();
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].sn, "S1");
    EXPECT_EQ(choices[0].action, QUICK_FIND_SELECT);
    EXPECT_TRUE(choices[0].posted);
  }
  {
    CDlgSelectRet dlg(u"K"_s, {}, {}, &owner_);
    dlg.OnBnClickedSelect();  // nothing selected: the first row
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const auto choices = Choices();
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].sn, "S0");
  }
}

TEST_F(QuickFind, NothingIsPostedWithoutRowsForAPatientGoneOrOnCancel) {
  AddDispensary("西药房", -1);
  CPatientPtr gone = Add({"S0", "K0", "甲"});
  {
    CDlgSelectRet dlg(u"Q"_s, {}, {}, &owner_);
    EXPECT_EQ(dlg.List()->GetItemCount(), 0);
    dlg.OnBnClickedSelect();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  }
  {
    CDlgSelectRet dlg(u"K"_s, {}, {}, &owner_);
    dlg.show();
    QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
  }
  {
    CDlgSelectRet dlg(u"K"_s, {}, {}, &owner_);
    ASSERT_TRUE(dlg.List()->SelectItem(0));
    // The variable gone still keeps the patient alive. The choice is dropped because the manager
    // no longer lists it, though the dialog's row and its button remain.
    patients_->RemoveFromList(gone);
    dlg.List()->GetItemButton(0, 7)->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    dlg.OnBnClickedSelect();
  }
  EXPECT_TRUE(Choices().empty());
}

TEST_F(QuickFind, ThePostedPatientOutlivesAReloadOfTheLists) {
  AddDispensary("西药房", -1);
  // A weak pointer watches the patient without keeping it alive, so expired() tells when the last
  // real holder has let go.
  std::weak_ptr<CPatient> watch = Add({"S0", "K0", "甲"});
  {
    CDlgSelectRet dlg(u"K0"_s, {}, {}, &owner_);
    dlg.OnBnClickedSelect();
  }
  // The manager lets go of the record before the owner handles the post.
  patients_->RemoveFromList(watch.lock());
  // With the manager out, the box in the posted message is what still holds the patient.
  EXPECT_FALSE(watch.expired());
  const auto msgs = owner_.messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].msg, 1537u);
  CPatientPtr p = TakeQuickFindPatient(msgs[0].wparam);
  owner_.clear();
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->sn(), "S0");
  // The reference moved from the box to p, so dropping p must end the patient; a box that kept its
  // own would leak it.
  p.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(TakeQuickFindPatient(0), nullptr);
}

TEST_F(QuickFind, ShowQuickFindResultRunsTheDialogModally) {
  AddDispensary("西药房", -1);
  Add({"S0", "K0", "甲"});
  bool seen = false;
  // Has to be set up before the call below, which returns only once the dialog is closed. The
  // click inside is what closes it.
  OnModal<CDlgSelectRet>("quick-find dialog", [&](CDlgSelectRet* dlg) {
    seen = true;
    EXPECT_EQ(dlg->SnList(), Sns{u"S0"_s});
    dlg->SelectButton()->click();
  });
  ShowQuickFindResult(u"K0"_s, {}, {}, &owner_);
  // Guards against a run in which no dialog came up and the checks inside were skipped.
  EXPECT_TRUE(seen);
  const auto choices = Choices();
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].sn, "S0");
}

}  // namespace
}  // namespace rx::test
