// What the calling page does to patients: the row buttons with their
// questions and tips, the quick-find choice, the batch entries, and the two
// timers' sweeps, all through the real patient operations.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <functional>

#include "DlgPatient.h"
#include "DlgSelectRet.h"
#include "TriageCallQueue.h"
#include "dispensary_fixture.h"
#include "support/qt_modal.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace rx::test {
namespace {

// Presses the calling page's buttons, menu entries, messages and timer handlers, then checks the
// questions asked, the tips, the lists and the stored row. A call has two steps: the press puts
// the window number in pending_window and queues the call, and EventThreadPass later moves the
// patient to the called list. Dispensing, passing and signing in move the patient at once. A
// pending_window of -1 means idle, 0 the host and a positive number that window. Patients are
// added before Open; those added later need a WM_RX_LISTS_RELOADED message before the page is
// used.
class PageCalls : public PageTest {
 protected:
  // Notes in `asked` the SNs the page opens the edit dialog for; `edit`
  // plays the dialog.
  void NoteEdits(Sns& asked, std::function<bool()> edit) {
    // The vector is captured by reference and must outlive the page's last edit, while the
    // callback is copied. What it returns goes back to the page as the dialog's outcome.
    page_->SetEditPatient([&asked, edit](const std::string& sn) {
      asked.push_back(sn);
      return edit();
    });
  }
};

TEST_F(PageCalls, CallFromTheRowMovesThePatientToTheCalledListWhenTheEventThreadAppliesIt) {
  auto a = Add({.sn = "A", .window = 2, .ticket = "5", .name = "李四"});
  Add({.sn = "B", .window = 2, .ticket = "6"});
  Open();
  page_->List(PATIENT_WAITING)->GetItemButton(0, C::COL_BUTTON_1)->click();
  // Nobody has logged in at window 2, so the question warns about that instead of asking for a
  // plain confirmation.
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_EQ(boxes_.texts[0], u"2号窗口尚未登录，是否继续在2号窗口呼叫5号李四?"_s);
  // Between press and event pass the patient is only marked: window 2 is pending, group -1
  // addresses every group, and the row shows the busy text while the patient stays in the waiting
  // list.
  EXPECT_EQ(Pending(a), 2);
  EXPECT_EQ(a->group, -1);
  EXPECT_EQ(Cell(PATIENT_WAITING, 0, C::COL_STATE), u"处理中。。。"_s);
  EXPECT_TRUE(page_->List(PATIENT_WAITING)->IsItemSelected(1));  // the next row
  EXPECT_EQ(Rows(PATIENT_CALLED), Sns{});

  EventThreadPass();
  EXPECT_EQ(State(a), PATIENT_CALLED);
  EXPECT_EQ(Pending(a), -1);
  EXPECT_EQ(Rows(PATIENT_WAITING), Sns{"B"});
  EXPECT_EQ(Rows(PATIENT_CALLED), Sns{"A"});
  EXPECT_EQ(Cell(PATIENT_CALLED, 0, C::COL_TIME), QString::fromLatin1(kNow));
  EXPECT_EQ(Cell(PATIENT_CALLED, 0, C::COL_STATE), u"请取药"_s);
  EXPECT_EQ(Button(PATIENT_CALLED, 0, C::COL_BUTTON_1), u"发放"_s);
  // B moved from row 1 to row 0 when A left, so the selection has to follow the patient and not
  // the row number.
  EXPECT_TRUE(page_->List(PATIENT_WAITING)->IsItemSelected(0));  // still B
  // The stored row reads state, window, ticket: 1 for called, window 2, ticket 5.
  EXPECT_EQ(row("A"), "1,2,5");
}

TEST_F(PageCalls, TheQuestionNamesTheLoggedInWindowAndTheLastRowSelectsTheOneBefore) {
  // With the window logged in, the question becomes the plain confirmation. B is the last row, so
  // no next row exists and the selection falls back to row 0.
  LogIn(2);
  Add({.sn = "A", .window = 2, .ticket = "5", .name = "李四"});
  auto b = Add({.sn = "B", .window = 2, .ticket = "6", .name = "王五"});
  Open();
  page_->OnItemButton(PATIENT_WAITING, 1, C::COL_BUTTON_1);
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_EQ(boxes_.texts[0], u"确认在2号窗口呼叫6号王五?"_s);
  EXPECT_EQ(Pending(b), 2);
  EXPECT_TRUE(page_->List(PATIENT_WAITING)->IsItemSelected(0));
}

TEST_F(PageCalls, CancelKeepsTheRowSelectedAndCallsNobody) {
  auto a = Add({.sn = "A"});
  Add({.sn = "B"});
  Open();
  // Answers are used up in order; once the list is empty a box is answered with Ok, which is why
  // tests that confirm set nothing.
  boxes_.answers = {QMessageBox::Cancel};
  page_->OnItemButton(PATIENT_WAITING, 0, C::COL_BUTTON_1);
  EXPECT_EQ(boxes_.texts.size(), 1u);
  EXPECT_EQ(Pending(a), -1);
  EXPECT_TRUE(page_->List(PATIENT_WAITING)->IsItemSelected(0));
  EXPECT_FALSE(page_->List(PATIENT_WAITING)->IsItemSelected(1));
  EXPECT_EQ(GroupCallCount(-1), 0);
  // The reload is the one message the view recorded, so a cancelled question announces no change
  // to it.
  EXPECT_EQ(view_.codes(), std::vector<UINT>{WM_RX_LISTS_RELOADED});
}

TEST_F(PageCalls, WithoutAWindowOrWhileAnOperationIsUnderWayOnlyATipIsShown) {
  struct Case {
    int state, column, window, pending;
    QString tip;
  };
  // The first three cases have window 0 and nothing pending, so the tip asks for a window, worded
  // by whether the button calls or handles. The others have a window but are taken, and the tip
  // names the holder, with 0 shown as the host.
  const Case cases[] = {
      {PATIENT_WAITING, C::COL_BUTTON_1, 0, -1, u"请指定呼叫的窗口号!"_s},
      {PATIENT_CALLED, C::COL_BUTTON_1, 0, -1, u"请指定处理的窗口号!"_s},
      {PATIENT_DONE, C::COL_BUTTON_1, 0, -1, u"请指定呼叫的窗口号!"_s},
      {PATIENT_WAITING, C::COL_BUTTON_1, 2, 3, u"该病人正在被3号窗口处理中..."_s},
      {PATIENT_PASSED, C::COL_BUTTON_1, 2, 0, u"该病人正在被主机处理中..."_s},
      {PATIENT_PASSED, C::COL_BUTTON_2, 2, 4, u"该病人正在被4号窗口处理中..."_s},
      {PATIENT_WAITING, C::COL_BUTTON_2, 2, 5, u"该病人正在被5号窗口处理中..."_s},
      {PATIENT_NOT_SIGNED, C::COL_BUTTON_1, 2, 0, u"该病人正在被主机处理中..."_s},
  };
  bool edited = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tip.toStdString());
    auto p = Add({.sn = "A", .state = c.state, .window = c.window});
    // Set by hand to stand for an operation begun elsewhere, and before the reload below so that
    // the page draws the patient in that state.
    p->pending_window = c.pending;
    // The page is opened once, after the first patient exists, and reused for the later cases
    // through the reload message.
    if (!page_) {
      Open();
      page_->SetEditPatient([&](const std::string&) { return edited = true; });
    }
    Send(WM_RX_LISTS_RELOADED, nullptr, -1);
    const size_t tips = tip_.tips().size();
    page_->OnItemButton(c.state, 0, c.column);
    // Exactly one more tip than before the press: a refusal that told the operator twice would
    // fail here too.
    ASSERT_EQ(tip_.tips().size(), tips + 1);
    EXPECT_EQ(tip_.tips().back(), c.tip);
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_EQ(State(p), c.state);
    // Matters for the second button of a waiting row, which would otherwise open the edit dialog.
    EXPECT_FALSE(edited);
  }
  EXPECT_EQ(GroupCallCount(-1), 0);
}

TEST_F(PageCalls, DispenseFromTheCalledListMovesThePatientToTheDoneListAtOnce) {
  auto k = Add({.sn = "K", .state = PATIENT_CALLED, .window = 2, .ticket = "8", .name = "李四"});
  // Raises window 2's count to 1 by hand, because this patient was put into the called list
  // without a call. Dispensing must then bring it from 1 back to 0.
  manager_->IncrementCalledCount(2);
  Open();
  page_->OnItemButton(PATIENT_CALLED, 0, C::COL_BUTTON_1);
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_EQ(boxes_.texts[0], u"2号窗口尚未登录，是否继续在2号窗口处理8号李四?"_s);
  // Checked without an event pass, since dispensing does not go through the call queue.
  EXPECT_EQ(Rows(PATIENT_CALLED), Sns{});
  EXPECT_EQ(Rows(PATIENT_DONE), Sns{"K"});
  EXPECT_EQ(Cell(PATIENT_DONE, 0, C::COL_STATE), u"已发放"_s);
  EXPECT_EQ(Cell(PATIENT_DONE, 0, C::COL_TIME), QString::fromLatin1(kNow));
  EXPECT_EQ(manager_->GetCalledCount(2), 0);
  EXPECT_NE(k->group, -1);  // only a call speaks to every group
}

TEST_F(PageCalls, RecallFromThePassedAndDoneListsQueuesACall) {
  LogIn(4);
  auto p = Add({.sn = "P", .state = PATIENT_PASSED, .window = 4, .ticket = "3", .name = "王五"});
  auto d = Add({.sn = "D", .state = PATIENT_DONE, .window = 4, .ticket = "1", .name = "赵六"});
  Open();
  page_->OnItemButton(PATIENT_PASSED, 0, C::COL_BUTTON_2);
  page_->OnItemButton(PATIENT_DONE, 0, C::COL_BUTTON_1);
  EXPECT_EQ(boxes_.texts,
            (std::vector<QString>{u"确认在4号窗口呼叫3号王五?"_s, u"确认在4号窗口呼叫1号赵六?"_s}));
  // Both calls wait in the queue of group -1, and neither patient has changed list yet.
  EXPECT_EQ(GroupCallCount(-1), 2);
  EventThreadPass();
  // One pass applies only the first queued call. D follows after the clock has moved on 60 seconds
  // and another pass has run, so calls in the same group are spaced in time.
  EXPECT_EQ(Rows(PATIENT_CALLED), Sns{"P"});
  clock_->advance(60s);
  EventThreadPass();
  EXPECT_EQ(Rows(PATIENT_CALLED), (Sns{"P", "D"}));
  EXPECT_EQ(Rows(PATIENT_PASSED), Sns{});
  EXPECT_EQ(Rows(PATIENT_DONE), Sns{});
}

TEST_F(PageCalls, SignInMovesThePatientToTheWaitingListWithANewTicket) {
  // Switches sign-in on before the patient is added and the page opened.
  CSysCfg::SetNeedSign(1);
  auto n = Add({.sn = "N", .state = PATIENT_NOT_SIGNED, .window = 3, .ticket = ""});
  Open();
  page_->OnItemButton(PATIENT_NOT_SIGNED, 0, C::COL_BUTTON_1);
  // Signing in asks no question and needs no event pass: the empty ticket becomes 1, window 3 is
  // kept, and the stored row reads 0 for waiting, 3, 1.
  EXPECT_TRUE(boxes_.texts.empty());
  EXPECT_EQ(Rows(PATIENT_NOT_SIGNED), Sns{});
  EXPECT_EQ(Rows(PATIENT_WAITING), Sns{"N"});
  EXPECT_EQ(Cell(PATIENT_WAITING, 0, C::COL_TICKET), u"1"_s);
  EXPECT_EQ(Cell(PATIENT_WAITING, 0, C::COL_WINDOW), u"3"_s);
  EXPECT_EQ(row("N"), "0,3,1");
}

TEST_F(PageCalls, EditOpensTheEditDialogForTheRowAndShowsTheResult) {
  auto a = Add({.sn = "A"});
  Open();
  Sns asked;
  NoteEdits(asked, [&] {
    // Patient fields are changed under the patient lock, as other threads may read them. Returning
    // true reports an accepted edit, after which the row must show the new name.
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    a->PutText(PatientText::kName, "钱七");  // as the dialog's update would
    return true;
  });
  page_->OnItemButton(PATIENT_WAITING, 0, C::COL_BUTTON_2);
  EXPECT_EQ(asked, Sns{"A"});
  EXPECT_EQ(Cell(PATIENT_WAITING, 0, C::COL_NAME), u"钱七"_s);
}

TEST_F(PageCalls, EditRunsThePatientEditDialogByDefault) {
  Add({.sn = "A"});
  Open();
  bool seen = false;
  // Prepared before the press, because the press does not return until the modal dialog is closed.
  // The flag set inside proves that the dialog really came up, and in edit mode.
  OnModal<CDlgEditPatient>("patient dialog", [&](CDlgEditPatient* dlg) {
    seen = dlg->EditFlag() == 1;
    dlg->NameEdit()->setText(u"钱七"_s);
    dlg->OnBnClickedOk();
  });
  page_->OnItemButton(PATIENT_WAITING, 0, C::COL_BUTTON_2);
  EXPECT_TRUE(seen);
  EXPECT_EQ(Rows(PATIENT_WAITING), Sns{"A"});
  EXPECT_EQ(Cell(PATIENT_WAITING, 0, C::COL_NAME), u"钱七"_s);
}

TEST_F(PageCalls, ARowWhosePatientLeftTheListDoesNothing) {
  auto a = Add({.sn = "A"});
  Open();
  // No reload is sent after the removal, so the press has to cope with a row whose patient the
  // manager no longer lists. Row 5 below never existed; both presses must end without a question.
  manager_->RemoveFromList(a);
  page_->OnItemButton(PATIENT_WAITING, 0, C::COL_BUTTON_1);
  page_->OnItemButton(PATIENT_WAITING, 5, C::COL_BUTTON_1);
  EXPECT_TRUE(boxes_.texts.empty());
  EXPECT_EQ(Pending(a), -1);
}

TEST_F(PageCalls, APatientTakenUpWhileTheQuestionIsOpenIsLeftAlone) {
  auto a = Add({.sn = "A"});
  Open();
  // A caller handset takes the patient while the operator reads the question.
  struct Busy : MessageBoxRecorder {
    CPatientPtr p;
    // Runs while the page waits for its answer. It marks the patient as taken by window 6 and then
    // answers as the plain recorder does, with Ok, so the operator's consent arrives too late.
    QMessageBox::StandardButton Show(QWidget* w, const QString& t, const QString& c,
                                     QMessageBox::Icon i,
                                     QMessageBox::StandardButtons b) override {
      std::lock_guard<std::recursive_mutex> g(PatientLock());
      p->pending_window = 6;
      return MessageBoxRecorder::Show(w, t, c, i, b);
    }
  } busy;
  busy.p = a;
  SetMessageBoxes(&busy);
  page_->OnItemButton(PATIENT_WAITING, 0, C::COL_BUTTON_1);
  // The local recorder goes out of scope at the end of the test, so the fixture's own is put back
  // before that.
  SetMessageBoxes(&boxes_);
  // One question shows that the patient was free at the first check. The tip naming window 6 shows
  // that the page checks again after the answer, and no call is queued.
  EXPECT_EQ(busy.texts.size(), 1u);
  EXPECT_EQ(tip_.tips().back(), u"该病人正在被6号窗口处理中..."_s);
  EXPECT_EQ(GroupCallCount(-1), 0);
}

TEST_F(PageCalls, EnterOnASelectedRowPressesItsFirstButton) {
  auto a = Add({.sn = "A"});
  auto b = Add({.sn = "B"});
  Open();
  // Selects B, so Enter must act on the selected row and not on the first one.
  page_->List(PATIENT_WAITING)->SelectItem(1);
  QTest::keyClick(page_->List(PATIENT_WAITING), Qt::Key_Return);
  EXPECT_EQ(boxes_.texts.size(), 1u);
  EXPECT_EQ(Pending(b), 2);
  EXPECT_EQ(Pending(a), -1);
}

TEST_F(PageCalls, AListsButtonMessageNamesTheRowAndColumn) {
  Add({.sn = "A"});
  auto b = Add({.sn = "B"});
  Open();
  // The row travels in the high 16 bits of the first parameter and the column in the low ones, so
  // 1 << 16 means row 1, which is B. The second parameter names the sending list.
  page_->View()->SendMessage(CReportCtrl::RC_MSG_ITEM_BUTTON, (1 << 16) | C::COL_BUTTON_1,
                             reinterpret_cast<LPARAM>(page_->List(PATIENT_WAITING)));
  EXPECT_EQ(Pending(b), 2);
  // From a window that is none of the lists: nothing.
  page_->View()->SendMessage(CReportCtrl::RC_MSG_ITEM_BUTTON, C::COL_BUTTON_1,
                             reinterpret_cast<LPARAM>(page_.get()));
  // Still the one question from B: the second message named row 0, but its sender matched no list.
  EXPECT_EQ(boxes_.texts.size(), 1u);
}

TEST_F(PageCalls, CallFirstWaitingCallsTheFirstRowWithItsQuestion) {
  auto a = Add({.sn = "A", .ticket = "9"});
  Add({.sn = "B"});
  Open();
  // Goes through the same question as a press on row 0; Ok then leaves A pending for its own
  // window, 2.
  page_->View()->SendMessage(WM_RX_CALL_FIRST_WAITING, 0, 0);
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_EQ(boxes_.texts[0], u"2号窗口尚未登录，是否继续在2号窗口呼叫9号李四?"_s);
  EXPECT_EQ(Pending(a), 2);
}

// ---- quick-find choice -------------------------------------------------------

TEST_F(PageCalls, QuickFindChoiceActsOnThePatientByItsListAndButton) {
  struct Case {
    int state;
    LPARAM action;
    QString question;  // empty: no question
    int pending;       // afterwards
    int state_after;
  };
  // What a button does depends on the patient's list. For a called patient button 1 dispenses,
  // moving him to done at once, and button 2 calls again. A call from any list leaves the state as
  // it was with window 2 pending. Button 1 on a passed patient, like a plain selection, only shows
  // his row.
  const Case cases[] = {
      {PATIENT_WAITING, QUICK_FIND_BUTTON_1, u"2号窗口尚未登录，是否继续在2号窗口呼叫5号李四?"_s,
       2, PATIENT_WAITING},
      {PATIENT_CALLED, QUICK_FIND_BUTTON_1, u"2号窗口尚未登录，是否继续在2号窗口处理5号李四?"_s,
       -1, PATIENT_DONE},
      {PATIENT_DONE, QUICK_FIND_BUTTON_1, u"2号窗口尚未登录，是否继续在2号窗口呼叫5号李四?"_s, 2,
       PATIENT_DONE},
      {PATIENT_CALLED, QUICK_FIND_BUTTON_2, u"2号窗口尚未登录，是否继续在2号窗口呼叫5号李四?"_s,
       2, PATIENT_CALLED},
      {PATIENT_PASSED, QUICK_FIND_BUTTON_1, QString(), -1, PATIENT_PASSED},
      {PATIENT_WAITING, QUICK_FIND_SELECT, QString(), -1, PATIENT_WAITING},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question.toStdString() + " action " + std::to_string(c.action));
    boxes_.texts.clear();
    // Calls queued by the case before are never applied here, so they are dropped before the next
    // one starts.
    zv_action_free_call_queues();
    Add({.sn = "Z"});  // the first row, so the chosen one is not
    auto p = Add({.sn = "A", .state = c.state});
    Send(WM_RX_LISTS_RELOADED, nullptr, -1);
    // The message carries a heap copy of the patient pointer which the test never frees: the
    // receiver takes it over. Being posted, it is handled only when events are processed below.
    page_->View()->PostMessage(WM_RX_QUICK_FIND, reinterpret_cast<WPARAM>(new CPatientPtr(p)),
                               c.action);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes_.texts,
              c.question.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.question});
    EXPECT_EQ(Pending(p), c.pending);
    EXPECT_EQ(State(p), c.state_after);
    if (c.question.isEmpty()) {
      // Z is always waiting, so A sits in row 1 there and alone in row 0 of another list.
      const int row = c.state == PATIENT_WAITING ? 1 : 0;
      EXPECT_TRUE(page_->List(c.state)->IsItemSelected(row));
      EXPECT_FALSE(page_->List(c.state)->isHidden());  // its tab is shown
    }
    // Empties all five state lists, so that row numbers in the next case start afresh.
    for (int s = 0; s < 5; ++s)
      for (auto& q : manager_->GetPatients(s)) manager_->RemoveFromList(q);
  }
}

TEST_F(PageCalls, QuickFindEditButtonEditsTheWaitingPatient) {
  auto a = Add({.sn = "A"});
  Open();
  Sns asked;
  // The callback returns false, as a cancelled dialog would; the test asks only which patient was
  // passed to it.
  NoteEdits(asked, [] { return false; });
  page_->View()->PostMessage(WM_RX_QUICK_FIND, reinterpret_cast<WPARAM>(new CPatientPtr(a)),
                             QUICK_FIND_BUTTON_2);
  QCoreApplication::processEvents();
  EXPECT_EQ(asked, Sns{"A"});
}

TEST_F(PageCalls, TheResultsDialogsRowButtonCallsThePatientOnThePage) {
  auto a = Add({.sn = "A", .name = "李四"});
  Open();
  // The dialog searches by name alone and gets the page's view as parent, which is where its
  // choice is sent. Events must run before the question appears.
  CDlgSelectRet dlg(QString(), u"李四"_s, QString(), page_->View());
  ASSERT_EQ(dlg.SnList(), std::vector<QString>{u"A"_s});
  dlg.OnItemButton(0, CDlgSelectRet::COL_BUTTON_1);
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes_.texts.size(), 1u);
  EXPECT_EQ(Pending(a), 2);
}

TEST_F(PageCalls, AChoiceWhosePatientIsGoneIsDropped) {
  auto a = Add({.sn = "A"});
  Open();
  manager_->RemoveFromList(a);
  page_->View()->PostMessage(WM_RX_QUICK_FIND, reinterpret_cast<WPARAM>(new CPatientPtr(a)),
                             QUICK_FIND_BUTTON_1);
  // Carries no patient pointer at all. It must be dropped like the message before it, whose
  // patient has left the list.
  page_->View()->PostMessage(WM_RX_QUICK_FIND, 0, QUICK_FIND_BUTTON_1);
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes_.texts.empty());
}

// ---- batch entries -----------------------------------------------------------

TEST_F(PageCalls, BatchEntriesActOnTheSelectedCalledPatientsAfterOneQuestion) {
  auto a = Add({.sn = "A", .state = PATIENT_CALLED});
  auto b = Add({.sn = "B", .state = PATIENT_CALLED});
  auto c = Add({.sn = "C", .state = PATIENT_CALLED, .window = 0});
  auto d = Add({.sn = "D", .state = PATIENT_CALLED});
  Open();
  QMenu* menu = page_->MakeCalledListMenu(page_.get());
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), u"批量重呼"_s);
  EXPECT_EQ(menu->actions()[1]->text(), u"批量发放"_s);

  CReportCtrl* list = page_->List(PATIENT_CALLED);
  // Clears first and then adds row by row, because selecting several separate rows needs the
  // Select flag, which keeps the earlier ones.
  auto select = [&](std::initializer_list<int> rows) {
    list->clearSelection();
    for (int r : rows)
      list->selectionModel()->select(list->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  // Rows 0, 2 and 3 are A, C and D. The first trigger is cancelled and all four patients stay; the
  // second is confirmed.
  select({0, 2, 3});
  boxes_.answers = {QMessageBox::Cancel};
  menu->actions()[1]->trigger();
  EXPECT_EQ(Rows(PATIENT_CALLED).size(), 4u);

  menu->actions()[1]->trigger();
  EXPECT_EQ(boxes_.texts, (std::vector<QString>{u"确认批量发放所有的选中病人?"_s,
                                                 u"确认批量发放所有的选中病人?"_s}));
  // B stays because it was not selected and C because its window is 0: a batch passes over a
  // patient without a window and goes on to the next.
  EXPECT_EQ(Rows(PATIENT_CALLED), (Sns{"B", "C"}));  // C has no window
  EXPECT_EQ(Rows(PATIENT_DONE), (Sns{"A", "D"}));

  boxes_.texts.clear();
  // After the batch the list holds B and C, so row 0 is now B.
  select({0});
  menu->actions()[0]->trigger();
  EXPECT_EQ(boxes_.texts, std::vector<QString>{u"确认批量重呼所有的选中病人?"_s});
  EXPECT_EQ(Pending(b), 2);
  EXPECT_EQ(GroupCallCount(-1), 1);

  // Nothing selected: no question.
  boxes_.texts.clear();
  list->clearSelection();
  menu->actions()[0]->trigger();
  EXPECT_TRUE(boxes_.texts.empty());
  (void)a, (void)c, (void)d;
}

TEST_F(PageCalls, AcceptAllFinishesEveryCalledPatientWithAWindow) {
  Add({.sn = "A", .state = PATIENT_CALLED});
  Add({.sn = "B", .state = PATIENT_CALLED, .window = 0});
  Add({.sn = "W"});
  Open();
  page_->AcceptAllButton()->click();
  // One question covers the whole batch, with no login warning for single windows. B is left for
  // want of a window, and W because it is not in the called list.
  EXPECT_EQ(boxes_.texts, std::vector<QString>{u"确认受理所有窗口信息?"_s});
  EXPECT_EQ(Rows(PATIENT_CALLED), Sns{"B"});
  EXPECT_EQ(Rows(PATIENT_DONE), Sns{"A"});
  EXPECT_EQ(Rows(PATIENT_WAITING), Sns{"W"});
}

// ---- timer 1: the HIS action flags --------------------------------------------

TEST_F(PageCalls, HisActionSweepActsOnTheFirstFlaggedPatientOfEachList) {
  // The flag asks for an action: 1 calls, 2 finishes, 3 passes. One sweep takes at most one
  // patient from each list, the first whose flag applies there, without asking anything.
  auto w0 = Add({.sn = "W0", .window = 0, .act = 1});  // no window: passed over
  auto w1 = Add({.sn = "W1", .window = 3, .act = 1});
  auto w2 = Add({.sn = "W2", .window = 3, .act = 2});
  auto k1 = Add({.sn = "K1", .state = PATIENT_CALLED, .act = 1});
  auto k2 = Add({.sn = "K2", .state = PATIENT_CALLED, .act = 3});
  auto k3 = Add({.sn = "K3", .state = PATIENT_CALLED, .act = 2});
  auto p1 = Add({.sn = "P1", .state = PATIENT_PASSED, .act = 3});
  auto p2 = Add({.sn = "P2", .state = PATIENT_PASSED, .act = 2});
  Open();
  page_->OnSweepTimer();
  EXPECT_EQ(Pending(w1), 3);  // the call waits for the event thread
  EXPECT_EQ(State(w2), PATIENT_WAITING);
  EXPECT_EQ(State(w0), PATIENT_WAITING);
  // K1 comes first but its flag 1 has no effect in the called list, so the sweep goes on to K2 and
  // passes it. K3 has to wait for the next sweep.
  EXPECT_EQ(State(k2), PATIENT_PASSED);
  EXPECT_EQ(State(k3), PATIENT_CALLED);
  // P1's flag 3 means nothing for a patient already passed, so P2 is the one taken.
  EXPECT_EQ(State(p2), PATIENT_DONE);
  EXPECT_EQ(State(p1), PATIENT_PASSED);

  page_->OnSweepTimer();  // W1 is under way: W2 is next
  EXPECT_EQ(State(w2), PATIENT_DONE);
  EXPECT_EQ(State(k3), PATIENT_DONE);
  EXPECT_EQ(State(k1), PATIENT_CALLED);
  EXPECT_EQ(State(p1), PATIENT_PASSED);  // a passed patient only finishes

  EventThreadPass();
  EXPECT_EQ(State(w1), PATIENT_CALLED);
  EXPECT_EQ(Rows(PATIENT_CALLED), (Sns{"K1", "W1"}));
  EXPECT_EQ(Rows(PATIENT_WAITING), Sns{"W0"});
  EXPECT_EQ(Rows(PATIENT_PASSED), (Sns{"P1", "K2"}));
  // In order of arrival: P2 finished in the first sweep, W2 and then K3 in the second.
  EXPECT_EQ(Rows(PATIENT_DONE), (Sns{"P2", "W2", "K3"}));
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(PageCalls, AWindowAtTheAutoCallLimitKeepsItsPatientWaitingWhileOneBehindIsPassed) {
  GetParamIni().auto_call_max_per_window = 2;
  Add({.sn = "K1", .state = PATIENT_CALLED, .window = 3});
  Add({.sn = "K2", .state = PATIENT_CALLED, .window = 3});
  // Raised twice by hand, since patients added straight to the called list are not counted. Window
  // 3 then stands at 2, which is the limit.
  manager_->IncrementCalledCount(3);
  manager_->IncrementCalledCount(3);
  auto x = Add({.sn = "X", .window = 3, .act = 1});
  auto y = Add({.sn = "Y", .window = 3, .act = 3});
  auto z = Add({.sn = "Z", .window = 4, .act = 1});
  Open();
  // X is held back as window 3 is full, but the limit concerns calls only, so Y behind it is
  // passed. That uses up this sweep's one action in the waiting list, and Z waits for the next.
  page_->OnSweepTimer();
  EXPECT_EQ(State(x), PATIENT_WAITING);
  EXPECT_EQ(Pending(x), -1);
  EXPECT_EQ(State(y), PATIENT_PASSED);
  EXPECT_EQ(Pending(z), -1);
  page_->OnSweepTimer();
  EXPECT_EQ(Pending(x), -1);
  EXPECT_EQ(Pending(z), 4);  // window 4 is below the limit
}

TEST_F(PageCalls, PatientsUnderWayAreLeftToTheirOperation) {
  auto w = Add({.sn = "W", .act = 2});
  auto k = Add({.sn = "K", .state = PATIENT_CALLED, .act = 3});
  // Flags 2 and 3 would otherwise move these patients at once. Both kinds of holder are covered:
  // window 2 and the host, which is 0.
  w->pending_window = 2;
  k->pending_window = 0;
  Open();
  page_->OnSweepTimer();
  EXPECT_EQ(State(w), PATIENT_WAITING);
  EXPECT_EQ(State(k), PATIENT_CALLED);
}

// ---- timer 2: the pass time ----------------------------------------------------

TEST_F(PageCalls, ACalledPatientPassesOnTheFirstTickPastThePassTime) {
  // Called at 08:50:07 with the clock at 09:05:07, so exactly the pass time has gone by and he
  // stays; ten seconds later it is exceeded. The limit itself is still in time.
  auto a = Add({.sn = "A", .state = PATIENT_CALLED, .call_time = "2026-03-03 08:50:07"});
  Open();
  page_->OnPassTimer();  // exactly 15 minutes
  EXPECT_EQ(State(a), PATIENT_CALLED);
  clock_->advance(10s);
  page_->OnPassTimer();
  EXPECT_EQ(State(a), PATIENT_PASSED);
  EXPECT_EQ(Rows(PATIENT_PASSED), Sns{"A"});
  EXPECT_EQ(row("A"), "3,2,5");
}

TEST_F(PageCalls, TwoOverduePatientsPassOnTwoTicksAndTheSettingIsReadEachTime) {
  CSysCfg::SetPassTime(5);
  // With the clock at 09:05:07 and a limit of 5 minutes, A has waited 6:07, B 7:07 and C 1:07. U
  // is far over at 65:07, but its pending call keeps the timer away.
  auto a = Add({.sn = "A", .state = PATIENT_CALLED, .call_time = "2026-03-03 08:59:00"});
  auto b = Add({.sn = "B", .state = PATIENT_CALLED, .call_time = "2026-03-03 08:58:00"});
  auto c = Add({.sn = "C", .state = PATIENT_CALLED, .call_time = "2026-03-03 09:04:00"});
  auto u = Add({.sn = "U", .state = PATIENT_CALLED, .call_time = "2026-03-03 08:00:00"});
  u->pending_window = 2;  // recalled: its call is under way
  Open();
  page_->OnPassTimer();
  // One patient goes per tick, in list order: A leaves first although B has waited longer.
  EXPECT_EQ(Rows(PATIENT_CALLED), (Sns{"B", "C", "U"}));
  page_->OnPassTimer();
  EXPECT_EQ(Rows(PATIENT_CALLED), (Sns{"C", "U"}));
  page_->OnPassTimer();
  EXPECT_EQ(Rows(PATIENT_CALLED), (Sns{"C", "U"}));
  // With the limit at 0, C's wait of just over a minute is too long on the very next tick, so the
  // setting takes effect without reopening the page.
  CSysCfg::SetPassTime(0);
  page_->OnPassTimer();
  EXPECT_EQ(Rows(PATIENT_CALLED), Sns{"U"});
  EXPECT_EQ(Rows(PATIENT_PASSED), (Sns{"A", "B", "C"}));
}

}  // namespace
}  // namespace rx::test
