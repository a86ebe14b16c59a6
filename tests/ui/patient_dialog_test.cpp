// The patient edit dialog: registration by hand and corrections, over the
// real patient manager and a real local queue database file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "DlgPatient.h"
#include "patient_fixture.h"
#include "support/qt_modal.h"

using namespace Qt::StringLiterals;

namespace rx::test {
namespace {

using Tips = std::vector<QString>;

// Drives CDlgEditPatient through its widgets and reads the outcome back from the saved rows, the
// patient manager's lists, and the recorded tips and view messages. A null SN opens a
// registration: Fill copies a Typed into the widgets, OnBnClickedOk checks and saves, and result()
// tells how it ended. Edits start from a patient that Add has put into the table and the lists,
// and whose SN then opens the dialog. Most tests call the handlers directly without running the
// dialog; those on keys and on EditPatient show it.
class PatientDialog : public PatientHome {
 protected:
  // The base comes first because AddDispensary inserts through the database and reloads data_,
  // which exist only after PatientHome::SetUp.
  void SetUp() override {
    PatientHome::SetUp();
    // The number is the dispensary's group. The dialog offers those with -1 and 3 and leaves out
    // the one with 0; the 3 also lets tests see the group arrive in a patient's record.
    AddDispensary("西药房", -1);
    AddDispensary("中药房", 3);
    AddDispensary("草药房", 0);  // not managed here
  }

  // The defaults make up a complete, acceptable registration, so a test names just the fields it
  // varies. Designated initializers must keep the order of declaration here.
  struct Typed {
    QString ticket = QString();
    QString code = u"K100"_s;
    QString name = u"张三"_s;
    QString dispensary = u"西药房"_s;
    QString window = u"0"_s;
  };
  static void Fill(CDlgEditPatient& dlg, const Typed& t) {
    dlg.TicketEdit()->setText(t.ticket);
    dlg.CodeEdit()->setText(t.code);
    dlg.NameEdit()->setText(t.name);
    // findText gives -1 for a name the list does not hold, and index -1 clears the selection. An
    // empty name or 草药房 therefore ends up as "nothing chosen".
    dlg.DispensaryList()->setCurrentIndex(dlg.DispensaryList()->findText(t.dispensary));
    dlg.WindowEdit()->setText(t.window);
  }

  // Registers one patient through the dialog; true when it ended with OK.
  bool Register(const Typed& t) {
    CDlgEditPatient dlg(nullptr);
    Fill(dlg, t);
    dlg.OnBnClickedOk();
    // The result of a dialog that was never finished is 0, the same value as QDialog::Rejected, so
    // a refusal comes back as false.
    return dlg.result() == QDialog::Accepted;
  }

  static QStringList Entries(const QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
    return out;
  }
};

// ------------------------------------------------------------- registration

TEST_F(PatientDialog, NewPatientsWithoutTicketGetTheDaysNextNumbersAndAreSavedWaiting) {
  ASSERT_TRUE(Register({}));
  ASSERT_TRUE(Register({.code = u"K101"_s, .name = u"李四"_s, .dispensary = u"中药房"_s,
                        .window = u"2"_s}));

  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  // The SN is the clock's month, day and time followed by a count: 0303, 090507, 000.
  // PatientHome::SetUp resets the count, so the first patient of a test gets 000 and the second,
  // in the same second, 001.
  EXPECT_EQ(rows[0].sn, "0303090507000");
  EXPECT_EQ(rows[0].ticket, "1");
  EXPECT_EQ(rows[0].code, "K100");
  EXPECT_EQ(rows[0].name, "张三");
  EXPECT_EQ(rows[0].dispensary, "西药房");
  EXPECT_EQ(rows[0].register_time, "2026-03-03 09:05:07");
  EXPECT_EQ(rows[0].window, 0);
  EXPECT_EQ(rows[0].state, PATIENT_WAITING);
  EXPECT_EQ(rows[1].sn, "0303090507001");
  EXPECT_EQ(rows[1].ticket, "2");
  EXPECT_EQ(rows[1].dispensary, "中药房");
  EXPECT_EQ(rows[1].window, 2);
  EXPECT_EQ(rows[1].state, PATIENT_WAITING);

  // The lists in memory are checked apart from the rows, since a registration has to reach both.
  const auto waiting = patients_->GetPatients(PATIENT_WAITING);
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_STREQ(waiting[1]->sn(), "0303090507001");
  // The group is not typed anywhere; it follows from the chosen dispensary, 中药房 with group 3.
  EXPECT_EQ(waiting[1]->group, 3);
  EXPECT_EQ(view_.count(WM_RX_PATIENT_STATE), 2u);
  EXPECT_TRUE(tip_.tips().empty());
}

TEST_F(PatientDialog, ARegistrationAtTheHostWaitsAlsoWhenSigningInIsRequired) {
  // With signing in required a patient could start as PATIENT_NOT_SIGNED; one registered at the
  // host still goes straight to waiting and gets a ticket number.
  CSysCfg::SetNeedSign(1);
  ASSERT_TRUE(Register({}));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].state, PATIENT_WAITING);
  EXPECT_EQ(rows[0].ticket, "1");
  EXPECT_TRUE(patients_->GetPatients(PATIENT_NOT_SIGNED).empty());
}

TEST_F(PatientDialog, ATypedTicketIsKeptAndTheTypedWindowIsTheTarget) {
  ASSERT_TRUE(Register({.ticket = u"A12"_s, .window = u"7"_s}));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ticket, "A12");
  EXPECT_EQ(rows[0].window, 7);
}

TEST_F(PatientDialog, ANewRegistrationOpensWithTheManagedDispensariesAndTheDefaultWindow) {
  // Both settings are in place before the dialog is built, because its opening state is what is
  // checked.
  CSysCfg::SetRegWindow(5);
  CSysCfg::SetUseMode(1);
  CDlgEditPatient dlg(nullptr);
  EXPECT_EQ(dlg.windowTitle(), u"病人信息"_s);
  EXPECT_EQ(dlg.EditFlag(), 0);
  EXPECT_EQ(dlg.Title()->text(), u"手动挂号"_s);
  EXPECT_EQ(dlg.DispensaryLabel()->text(), u"输液室"_s);
  // The expected order differs from the order of insertion in SetUp, and 草药房 is absent because its
  // group is 0.
  EXPECT_EQ(Entries(dlg.DispensaryList()), (QStringList{u"中药房"_s, u"西药房"_s}));
  // Nothing is preselected, so the user has to choose a dispensary before OK can succeed.
  EXPECT_EQ(dlg.DispensaryList()->currentIndex(), -1);
  EXPECT_EQ(dlg.WindowEdit()->text(), u"5"_s);
  // isHidden reports explicit hiding. The dialog is never shown here, so isVisible would be false
  // for its widgets in either case.
  EXPECT_FALSE(dlg.DefaultWindowCheck()->isHidden());
  // Checked because the window field holds the stored default, 5.
  EXPECT_TRUE(dlg.DefaultWindowCheck()->isChecked());
  EXPECT_TRUE(dlg.TicketEdit()->isEnabled());
  EXPECT_FALSE(dlg.TicketHint()->isHidden());
  EXPECT_EQ(dlg.TicketHint()->text(), u"（此项不填，则自动生成票号）"_s);
}

TEST_F(PatientDialog, AnSnThatNoListHoldsOpensANewRegistration) {
  CDlgEditPatient dlg("0303000000999");
  EXPECT_EQ(dlg.EditFlag(), 0);
  EXPECT_EQ(dlg.Title()->text(), u"手动挂号"_s);
  Fill(dlg, {});
  dlg.OnBnClickedOk();
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].sn, "0303000000999");  // a new SN of its own
}

TEST_F(PatientDialog, CodesOfLettersAndDigitsAndNamesOfFifteenCharactersPass) {
  // Fifteen characters is the longest name accepted; the refusals below use sixteen. The limit
  // counts characters, not bytes, as these are all Chinese.
  ASSERT_TRUE(Register({.code = u"A01b9"_s, .name = u"一二三四五六七八九十一二三四五"_s}));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].code, "A01b9");
  EXPECT_EQ(rows[0].name, "一二三四五六七八九十一二三四五");
}

// ------------------------------------------------------------------ editing

TEST_F(PatientDialog, EditingAPatientsWindowUpdatesItsRowAndKeepsTicketAndState) {
  Add({"S01", "K7", "王五", "12", "西药房", PATIENT_PASSED, 2});
  // Drops whatever inserting the patient sent, so that ViewMessages below holds the messages of
  // the edit alone.
  view_.clear();
  CDlgEditPatient dlg("S01");
  ASSERT_EQ(dlg.EditFlag(), 1);
  EXPECT_EQ(dlg.Title()->text(), u"修改信息"_s);
  EXPECT_EQ(dlg.TicketEdit()->text(), u"12"_s);
  EXPECT_FALSE(dlg.TicketEdit()->isEnabled());
  EXPECT_TRUE(dlg.TicketHint()->isHidden());
  EXPECT_TRUE(dlg.DefaultWindowCheck()->isHidden());
  EXPECT_EQ(dlg.CodeEdit()->text(), u"K7"_s);
  EXPECT_EQ(dlg.NameEdit()->text(), u"王五"_s);
  EXPECT_EQ(dlg.DispensaryList()->currentText(), u"西药房"_s);
  EXPECT_EQ(dlg.WindowEdit()->text(), u"2"_s);

  dlg.WindowEdit()->setText(u"508"_s);
  dlg.OnBnClickedOk();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);

  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].window, 508);
  EXPECT_EQ(rows[0].ticket, "12");
  EXPECT_EQ(rows[0].state, PATIENT_PASSED);
  EXPECT_EQ(rows[0].code, "K7");
  EXPECT_EQ(rows[0].name, "王五");
  // Add stamped 08:00:00, while the registrations above show the fixture's clock at 09:05:07. The
  // old time proves that an update does not stamp the row anew.
  EXPECT_EQ(rows[0].register_time, "2026-03-03 08:00:00");
  // An update without a change of state: the views hear of the record, not
  // of a state change.
  EXPECT_EQ(ViewMessages(), (std::vector<UINT>{WM_RX_PATIENT_OPERATION, WM_RX_PATIENT_UPDATED}));
  ASSERT_EQ(patients_->GetPatients(PATIENT_PASSED).size(), 1u);
  // The record in the lists must carry the new window too, not just the row.
  EXPECT_EQ(patients_->GetPatients(PATIENT_PASSED)[0]->window(), 508);
}

TEST_F(PatientDialog, EditingChangesCodeNameAndDispensaryOfTheRecordInTheLists) {
  // The test keeps the shared record it inserted, so the checks on p below show that the dialog
  // changes that very object instead of replacing it in the lists.
  CPatientPtr p = Add({"S01", "K7", "王五", "3"});
  CDlgEditPatient dlg("S01");
  Fill(dlg, {.code = u"K8"_s, .name = u"王六"_s, .dispensary = u"中药房"_s, .window = u"0"_s});
  dlg.OnBnClickedOk();
  EXPECT_STREQ(p->code(), "K8");
  EXPECT_STREQ(p->name(), "王六");
  EXPECT_STREQ(p->dispensary_name(), "中药房");
  EXPECT_EQ(p->group, 3);
  // Fill has put an empty ticket into the field, yet the record keeps "3": on an edit the ticket
  // field is not taken over.
  EXPECT_STREQ(p->ticket_number(), "3");
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].code, "K8");
  EXPECT_EQ(rows[0].dispensary, "中药房");
}

TEST_F(PatientDialog, APatientThatLeftTheListsBeforeOkIsNotWrittenBack) {
  CPatientPtr p = Add({"S01", "K7", "王五"});
  CDlgEditPatient dlg("S01");
  // The patient leaves while the dialog is open. The row stays in the table and p keeps the record
  // alive, so both can be checked for unwanted changes.
  patients_->RemoveFromList(p);
  dlg.NameEdit()->setText(u"王六"_s);
  dlg.OnBnClickedOk();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_EQ(tip_.tips(), Tips{u"该病人已不在队列中，无法修改"_s});
  EXPECT_EQ(Rows()[0].name, "王五");
  EXPECT_STREQ(p->name(), "王五");
}

// ----------------------------------------------------------------- refusals

TEST_F(PatientDialog, RefusalsShowTheirTipAndKeepTheDialogOpenWithTheTypedValues) {
  // One character more than the longest accepted name.
  const QString sixteen = u"一二三四五六七八九十一二三四五六"_s;
  struct Case {
    const char* what;
    Typed typed;
    int use_mode;
    Tips tips;
  };
  // The first case breaks window, code and name together and expects the window tip alone:
  // checking stops at the first failure, and the window comes first. 99999999999 does not fit an
  // int and is treated like an empty window. In mode 5 the missing dispensary gives no tip, but
  // the registration is refused all the same.
  const std::vector<Case> cases = {
      {"empty window before any other check", {.code = {}, .name = {}, .window = {}}, 0,
       {u"窗口不能为空，请输入一个整数"_s}},
      {"window beyond an integer", {.window = u"99999999999"_s}, 0,
       {u"窗口不能为空，请输入一个整数"_s}},
      {"empty code", {.code = {}}, 0, {u"病历号不能为空"_s}},
      {"hyphen in code", {.code = u"A-1"_s}, 0, {u"病历号只能包含数字和字母"_s}},
      {"blank in code", {.code = u"A 1"_s}, 0, {u"病历号只能包含数字和字母"_s}},
      {"Chinese in code", {.code = u"A药1"_s}, 0, {u"病历号只能包含数字和字母"_s}},
      {"no dispensary, dispensary mode", {.dispensary = {}}, 0,
       {u"必须要选择药房，若无可选药房，可在药房管理处添加"_s}},
      {"no dispensary, infusion mode", {.dispensary = {}}, 1,
       {u"必须要选择输液室，若无可选输液室，可在输液室管理处添加"_s}},
      {"no dispensary, blood mode", {.dispensary = {}}, 2,
       {u"必须要选择抽血室，若无可选抽血室，可在抽血室管理处添加"_s}},
      {"no dispensary, other mode", {.dispensary = {}}, 5, {}},
      {"unmanaged dispensary", {.dispensary = u"草药房"_s}, 0,
       {u"必须要选择药房，若无可选药房，可在药房管理处添加"_s}},
      {"empty name", {.name = {}}, 0, {u"请输入姓名"_s}},
      {"name of sixteen", {.name = sixteen}, 0, {u"姓名超过15字,请重新输入"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSysCfg::SetUseMode(c.use_mode);
    CDlgEditPatient dlg(nullptr);
    Fill(dlg, c.typed);
    // Tips pile up over the loop, and Fill may add one itself, since emptying the window field
    // tips at once. Only tips added after this snapshot belong to OK.
    const Tips before = tip_.tips();
    dlg.OnBnClickedOk();
    const Tips after = tip_.tips();
    EXPECT_EQ(Tips(after.begin() + static_cast<long>(before.size()), after.end()), c.tips);
    // Still 0, so the dialog was not accepted; the three checks below make sure a refusal does not
    // wipe the typed values.
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_EQ(dlg.CodeEdit()->text(), c.typed.code);
    EXPECT_EQ(dlg.NameEdit()->text(), c.typed.name);
    EXPECT_EQ(dlg.WindowEdit()->text(), c.typed.window);
  }
  // Checked after the loop, so it covers the refused cases together: none may leave a row or a
  // listed patient behind.
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(patients_->GetPatients(PATIENT_WAITING).empty());
}

TEST_F(PatientDialog, WithoutAManagedDispensaryTheListIsEmptyAndOkEndsInTheDispensaryTip) {
  // Group 0 takes a dispensary out of management. 草药房 has 0 from the start, so after these two
  // calls none is left to offer.
  ASSERT_EQ(data_->SetDispensaryGroup("西药房", 0), 1);
  ASSERT_EQ(data_->SetDispensaryGroup("中药房", 0), 1);
  CDlgEditPatient dlg(nullptr);
  EXPECT_EQ(dlg.DispensaryList()->count(), 0);
  Fill(dlg, {});
  dlg.OnBnClickedOk();
  EXPECT_EQ(tip_.tips(), Tips{u"必须要选择药房，若无可选药房，可在药房管理处添加"_s});
  EXPECT_TRUE(Rows().empty());
}

// ---------------------------------------------------- window and its default

TEST_F(PatientDialog, TheDefaultBoxFollowsTheTypedWindowAndEmptyingItTipsAtOnce) {
  CSysCfg::SetRegWindow(5);
  CDlgEditPatient dlg(nullptr);
  // No click is involved: changing the text alone compares it with the stored default 5, so 6
  // unchecks the box and 5 checks it again.
  dlg.WindowEdit()->setText(u"6"_s);
  EXPECT_FALSE(dlg.DefaultWindowCheck()->isChecked());
  EXPECT_EQ(dlg.WindowMember(), 6);
  dlg.WindowEdit()->setText(u"5"_s);
  EXPECT_TRUE(dlg.DefaultWindowCheck()->isChecked());
  EXPECT_TRUE(tip_.tips().empty());
  // The tip comes from the change of text, before OK is pressed.
  dlg.WindowEdit()->clear();
  EXPECT_EQ(tip_.tips(), Tips{u"窗口不能为空，请输入一个整数"_s});
}

TEST_F(PatientDialog, ClickingTheDefaultBoxStoresTheWindowOrZeroAtOnce) {
  CSysCfg::SetRegWindow(5);
  {
    CDlgEditPatient dlg(nullptr);
    dlg.WindowEdit()->setText(u"6"_s);
    ASSERT_FALSE(dlg.DefaultWindowCheck()->isChecked());
    // Typing 6 had unchecked the box because the default was 5. Checking it stores the typed 6,
    // and unchecking it stores 0, not the earlier 5.
    dlg.DefaultWindowCheck()->click();  // now checked
    EXPECT_EQ(CSysCfg::GetRegWindow(), 6);
    dlg.DefaultWindowCheck()->click();  // now unchecked
    EXPECT_EQ(CSysCfg::GetRegWindow(), 0);
    // An empty window stores nothing; the box keeps its new state.
    dlg.DefaultWindowCheck()->click();
    EXPECT_EQ(CSysCfg::GetRegWindow(), 6);
    dlg.WindowEdit()->clear();
    dlg.DefaultWindowCheck()->click();
    EXPECT_FALSE(dlg.DefaultWindowCheck()->isChecked());
    EXPECT_EQ(CSysCfg::GetRegWindow(), 6);
    // Emptying the field tips as well, so only the last tip is looked at.
    EXPECT_EQ(tip_.tips().back(), u"窗口不能为空，请输入一个整数"_s);
    dlg.reject();  // cancelled: the stored default stays
  }
  EXPECT_EQ(Stored("SystemConfig", "RegWindow"), "6");
  // A new dialog takes its window from the stored default, which survived the cancel.
  CDlgEditPatient again(nullptr);
  EXPECT_EQ(again.WindowEdit()->text(), u"6"_s);
}

// ------------------------------------------------------------------- keys

TEST_F(PatientDialog, EnterAnywhereRunsOkAndEscCancels) {
  {
    CDlgEditPatient dlg(nullptr);
    dlg.show();
    Fill(dlg, {});
    // The key goes to the check box on purpose: Return has to reach OK from a widget that is not a
    // text field.
    QTest::keyClick(dlg.DefaultWindowCheck(), Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  }
  ASSERT_EQ(Rows().size(), 1u);
  {
    CDlgEditPatient dlg(nullptr);
    dlg.show();
    // The input is complete and would be accepted, so it is Esc alone that keeps the row count at
    // 1 below.
    Fill(dlg, {.code = u"K2"_s});
    QTest::keyClick(dlg.NameEdit(), Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
  }
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(PatientDialog, EditPatientRunsModallyAndTellsWhetherItEndedWithOk) {
  Add({"S01", "K7", "王五"});
  // Prepares the reply to the next patient dialog. It has to be called before EditPatient, which
  // does not return until the dialog has closed.
  auto answer = [](bool ok) {
    OnModal<CDlgEditPatient>("patient dialog", [ok](CDlgEditPatient* dlg) {
      dlg->NameEdit()->setText(u"王六"_s);
      (ok ? dlg->OkButton() : dlg->CancelButton())->click();
    });
  };
  answer(false);
  EXPECT_FALSE(EditPatient("S01"));
  // The name was changed in the widget before Cancel, so the old name in the row shows that typing
  // alone saves nothing.
  EXPECT_EQ(Rows()[0].name, "王五");
  answer(true);
  EXPECT_TRUE(EditPatient("S01"));
  EXPECT_EQ(Rows()[0].name, "王六");
}

}  // namespace
}  // namespace rx::test
