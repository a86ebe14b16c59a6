// The card sign-in dialog over the real patient manager and a real local
// queue database file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>

#include "DlgCard.h"
#include "Label.h"
#include "patient_fixture.h"
#include "support/qt_modal.h"

using namespace Qt::StringLiterals;

namespace rx::test {
namespace {

class CardDialog : public PatientHome {
 protected:
  void SetUp() override {
    PatientHome::SetUp();
    // Every patient added in these tests names this dispensary, so it is created for all of them.
    AddDispensary("西药房", -1);
  }

  // Types a number and presses Enter the way a card reader does.
  static int Read(CDlgCard& dlg, const QString& number) {
    dlg.NumberEdit()->setText(number);
    // Returns 1 when the patient was found, and 0 when the number is unknown or automatic sign-in
    // refuses the patient.
    return dlg.SearchCard();
  }

  static std::vector<QString> Values(const CDlgCard& dlg) {
    return {dlg.CodeLabel()->text(), dlg.NameLabel()->text(), dlg.StateLabel()->text()};
  }
};

TEST_F(CardDialog, OpensWithItsColoursAndTheStoredAutomaticSignIn) {
  for (int stored : {0, 1}) {
    // Set before the dialog is constructed, as the check box takes its state from the stored value
    // on opening.
    CSysCfg::SetAutoCardSign(stored);
    CDlgCard dlg;
    EXPECT_EQ(dlg.windowTitle(), u"自动刷卡"_s);
    EXPECT_EQ(dlg.AutoSignCheck()->isChecked(), stored == 1);
    EXPECT_EQ(dlg.CodeLabel()->TextColor(), QColor(244, 84, 13));
    EXPECT_EQ(dlg.NameLabel()->TextColor(), QColor(244, 84, 13));
    EXPECT_EQ(dlg.StateLabel()->TextColor(), QColor(244, 84, 13));
    EXPECT_EQ(dlg.ResultLabel()->TextColor(), QColor(255, 50, 13));
  }
}

// A new dialog remembers no patient, so an empty field has nobody to sign in. Once a card was
// read, the same key signs that patient in.
TEST_F(CardDialog, EnterOnAnEmptyFieldRightAfterOpeningDoesNothing) {
  CDlgCard dlg;
  EXPECT_EQ(dlg.SearchCard(), 0);
  EXPECT_TRUE(dlg.ResultLabel()->text().isEmpty());
  EXPECT_TRUE(view_.messages().empty());
}

TEST_F(CardDialog, AnUnknownNumberIsReportedAndClearsTheValues) {
  Add({"S01", "K1", "张三", "", "西药房", PATIENT_NOT_SIGNED});
  CDlgCard dlg;
  // A successful read comes first, so that there are values and a remembered patient for the
  // failed read to clear.
  ASSERT_EQ(Read(dlg, u"K1"_s), 1);
  EXPECT_EQ(Read(dlg, u"K9"_s), 0);
  EXPECT_EQ(dlg.ResultLabel()->text(), u"未找到卡号为 K9 的病人！"_s);
  EXPECT_EQ(Values(dlg), (std::vector<QString>{{}, {}, {}}));
  EXPECT_TRUE(dlg.NumberEdit()->text().isEmpty());
  EXPECT_EQ(dlg.Remembered(), nullptr);
  view_.clear();
  EXPECT_EQ(dlg.SearchCard(), 0);  // Enter on the empty field: nothing to sign in
  EXPECT_TRUE(view_.messages().empty());
  EXPECT_EQ(patients_->GetPatients(PATIENT_NOT_SIGNED).size(), 1u);
}

// The 3 at the end of the record is the patient's window, which must survive the sign-in. The
// empty ticket becomes "1" when the patient enters the waiting list.
TEST_F(CardDialog, ANotSignedInPatientIsShownAndSignedInWithTheButton) {
  CSysCfg::SetPrintOnSign(1);
  Add({"S01", "K1", "张三", "", "西药房", PATIENT_NOT_SIGNED, 3});
  CDlgCard dlg;
  ASSERT_EQ(Read(dlg, u"K1"_s), 1);
  EXPECT_EQ(Values(dlg), (std::vector<QString>{u"K1"_s, u"张三"_s, u"未签到"_s}));
  EXPECT_FALSE(dlg.SignInButton()->isHidden());
  EXPECT_TRUE(dlg.ResultLabel()->text().isEmpty());
  EXPECT_EQ(patients_->GetPatients(PATIENT_NOT_SIGNED).size(), 1u);  // not yet

  dlg.SignInButton()->click();
  EXPECT_EQ(dlg.ResultLabel()->text(), u"病人 张三  签到成功！"_s);
  EXPECT_EQ(dlg.StateLabel()->text(), u"已签到"_s);
  ASSERT_EQ(patients_->GetPatients(PATIENT_WAITING).size(), 1u);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].state, PATIENT_WAITING);
  EXPECT_EQ(rows[0].ticket, "1");  // given as it entered the waiting list
  EXPECT_EQ(rows[0].window, 3);    // signed in toward its own window
  EXPECT_EQ(rows[0].register_time, "2026-03-03 09:05:07");
  // The sign-in's ticket went to the printer (a recorder here: nothing is
  // printed).
  EXPECT_EQ(printer_.printed(), std::vector<std::string>{"S01"});
}

// PrintOnSign is not set here, so the test also relies on printing being off when nothing is
// stored.
TEST_F(CardDialog, NoTicketIsPrintedWhenPrintingOnSignInIsOff) {
  Add({"S01", "K1", "张三", "", "西药房", PATIENT_NOT_SIGNED});
  CDlgCard dlg;
  Read(dlg, u"K1"_s);
  EXPECT_EQ(dlg.SignIn(dlg.Remembered()), 1);
  EXPECT_TRUE(printer_.printed().empty());
}

TEST_F(CardDialog, AutomaticSignInSignsANotSignedInPatientInAtOnce) {
  CSysCfg::SetAutoCardSign(1);
  Add({"S01", "K1", "张三", "", "西药房", PATIENT_NOT_SIGNED});
  CDlgCard dlg;
  EXPECT_EQ(Read(dlg, u"K1"_s), 1);
  EXPECT_EQ(dlg.ResultLabel()->text(), u"病人 张三  签到成功！"_s);
  EXPECT_EQ(dlg.StateLabel()->text(), u"已签到"_s);
  EXPECT_EQ(Rows()[0].state, PATIENT_WAITING);
}

TEST_F(CardDialog, AutomaticSignInRefusesAPatientInAnotherState) {
  CSysCfg::SetAutoCardSign(1);
  Add({"S01", "K1", "张三", "4", "西药房", PATIENT_WAITING});
  CDlgCard dlg;
  // Drops the messages caused by adding the patient, so the check at the end covers the refused
  // read alone.
  view_.clear();
  // The result is 0 although the patient was found: the state is shown, but nothing is signed in.
  EXPECT_EQ(Read(dlg, u"K1"_s), 0);
  EXPECT_EQ(dlg.ResultLabel()->text(), u"该病人的状态为请等待，无法自动签到！"_s);
  EXPECT_EQ(dlg.StateLabel()->text(), u"请等待"_s);
  EXPECT_TRUE(dlg.SignInButton()->isHidden());
  EXPECT_TRUE(view_.messages().empty());
}

// The button is hidden for a passed patient, yet Enter on the empty field still signs in. The
// patient keeps ticket 4 and is not given a new one.
TEST_F(CardDialog, EnterOnTheEmptyFieldSignsTheRememberedPatientInWhateverItsState) {
  Add({"S01", "K1", "张三", "4", "西药房", PATIENT_PASSED});
  CDlgCard dlg;
  ASSERT_EQ(Read(dlg, u"K1"_s), 1);
  EXPECT_TRUE(dlg.SignInButton()->isHidden());
  EXPECT_EQ(dlg.StateLabel()->text(), u"已过号"_s);
  dlg.SearchCard();
  EXPECT_EQ(dlg.ResultLabel()->text(), u"病人 张三  签到成功！"_s);
  EXPECT_EQ(Rows()[0].state, PATIENT_WAITING);
  EXPECT_EQ(Rows()[0].ticket, "4");
}

TEST_F(CardDialog, APatientBeingHandledIsNotSignedIn) {
  CPatientPtr p = Add({"S01", "K1", "张三", "", "西药房", PATIENT_NOT_SIGNED});
  CDlgCard dlg;
  Read(dlg, u"K1"_s);
  // 6 names a window and 0 the host itself, so 0 does not mean that the patient is free. Both must
  // block the sign-in.
  for (int handling : {6, 0}) {
    {
      // Held only for the write; the inner block ends it before SignIn() is called.
      std::lock_guard<std::recursive_mutex> g(PatientLock());
      p->pending_window = handling;
    }
    EXPECT_EQ(dlg.SignIn(dlg.Remembered()), 0);
    EXPECT_EQ(dlg.ResultLabel()->text(), handling ? u"该病人正在被6号窗口处理中..."_s
                                                  : u"该病人正在被主机处理中..."_s);
  }
  EXPECT_EQ(Rows()[0].state, PATIENT_NOT_SIGNED);
  EXPECT_EQ(dlg.SignIn(nullptr), 0);
}

// Reloading replaces the record objects, so the dialog is left with a pointer to an outdated one.
// Signing in has to find the current record with the same serial number, change that one and
// remember it.
TEST_F(CardDialog, ASignInAfterTheListsWereReloadedUsesTheReloadedRecord) {
  CPatientPtr old = Add({"S01", "K1", "张三", "", "西药房", PATIENT_NOT_SIGNED});
  CDlgCard dlg;
  Read(dlg, u"K1"_s);
  ASSERT_EQ(patients_->LoadPatientFromDB(1), 1);
  CPatientPtr fresh = patients_->FindPatientBySn("S01", PATIENT_NOT_SIGNED);
  ASSERT_NE(fresh, nullptr);
  // Makes sure that the reload really built a new object; otherwise the checks below would prove
  // nothing.
  ASSERT_NE(fresh, old);
  dlg.SignInButton()->click();
  EXPECT_EQ(dlg.Remembered(), fresh);
  EXPECT_EQ(fresh->state, PATIENT_WAITING);
  EXPECT_EQ(old->state, PATIENT_NOT_SIGNED);  // the stale copy is left alone
  ASSERT_EQ(patients_->GetPatients(PATIENT_WAITING).size(), 1u);
  EXPECT_EQ(patients_->GetPatients(PATIENT_WAITING)[0], fresh);

  // Gone from every list: nothing is signed in.
  patients_->RemoveFromList(fresh);
  view_.clear();
  EXPECT_EQ(dlg.SignIn(dlg.Remembered()), 0);
  EXPECT_EQ(dlg.ResultLabel()->text(), u"未找到卡号为 K1 的病人！"_s);
  EXPECT_EQ(dlg.Remembered(), nullptr);
  EXPECT_TRUE(view_.messages().empty());
}

TEST_F(CardDialog, TheCheckBoxStoresAutomaticSignInWhenClicked) {
  CDlgCard dlg;
  // click() acts as a user would and fires the clicked signal, so the value is stored. It starts
  // unchecked, so the first click stores 1 and the second 0.
  dlg.AutoSignCheck()->click();
  EXPECT_TRUE(CSysCfg::GetAutoCardSign());
  EXPECT_EQ(Stored("SystemConfig", "AutoCardSign"), "1");
  dlg.AutoSignCheck()->click();
  EXPECT_EQ(Stored("SystemConfig", "AutoCardSign"), "0");
}

TEST_F(CardDialog, ACardReaderTypingWhileTheCheckBoxHasTheFocusFillsTheNumber) {
  Add({"S01", "K12", "张三", "", "西药房", PATIENT_NOT_SIGNED});
  CDlgCard dlg;
  dlg.show();
  // The keys go to the check box, and the dialog has to hand them on to the number field. Return
  // takes the same way and starts the search.
  QTest::keyClicks(dlg.AutoSignCheck(), u"K12"_s);
  EXPECT_EQ(dlg.NumberEdit()->text(), u"K12"_s);
  QTest::keyClick(dlg.AutoSignCheck(), Qt::Key_Return);
  EXPECT_EQ(dlg.CodeLabel()->text(), u"K12"_s);
  EXPECT_TRUE(dlg.NumberEdit()->text().isEmpty());
  // Typed into the field itself: once.
  QTest::keyClicks(dlg.NumberEdit(), u"K3"_s);
  // Keys typed in the field must not be handed on as well, or each would be entered twice.
  EXPECT_EQ(dlg.NumberEdit()->text(), u"K3"_s);
}

TEST_F(CardDialog, EscNeverClosesTheDialog) {
  CDlgCard dlg;
  dlg.show();
  // A QDialog closes on Esc by default, so the key is tried both on the field and on the dialog
  // itself.
  QTest::keyClick(dlg.NumberEdit(), Qt::Key_Escape);
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_TRUE(dlg.isVisible());
  dlg.close();  // the close box
  EXPECT_FALSE(dlg.isVisible());
}

TEST_F(CardDialog, ShowCardSignInRunsTheDialogModally) {
  Add({"S01", "K1", "张三", "", "西药房", PATIENT_NOT_SIGNED});
  bool seen = false;
  // Prepared before ShowCardSignIn(), which blocks until the dialog closes. The step runs inside
  // that call and must close the dialog, or the test would not continue.
  OnModal<CDlgCard>("card dialog", [&](CDlgCard* dlg) {
    seen = true;
    QTest::keyClicks(dlg->NumberEdit(), u"K1"_s);
    QTest::keyClick(dlg->NumberEdit(), Qt::Key_Return);  // found
    QTest::keyClick(dlg->NumberEdit(), Qt::Key_Return);  // empty field: signed in
    dlg->close();
  });
  ShowCardSignIn();
  // Shows that the step really ran.
  EXPECT_TRUE(seen);
  EXPECT_EQ(Rows()[0].state, PATIENT_WAITING);
}

}  // namespace
}  // namespace rx::test
