// The calling page's lists: what the opening builds, how the lists are laid
// out, and how the patient manager's messages keep them in step.
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "dispensary_fixture.h"
#include "rxqueueDlg.h"
#include "support/wait.h"

using namespace Qt::StringLiterals;

namespace rx::test {
namespace {

using CallingPage = PageTest;

TEST_F(CallingPage, WithoutSigningInTheUpperTabOnlyHoldsTheWaitingListTimedByPayment) {
  // The setting is made before Open(), because the tabs and the heading of the time column are
  // checked as the opening built them.
  CSysCfg::SetNeedSign(0);
  Open();
  ASSERT_EQ(page_->UpperTab()->count(), 1);
  EXPECT_EQ(page_->UpperTab()->tabText(0), u"未呼叫"_s);
  EXPECT_EQ(Header(PATIENT_WAITING, C::COL_TIME), u"缴费时间"_s);
  EXPECT_FALSE(page_->List(PATIENT_WAITING)->isHidden());
  EXPECT_TRUE(page_->List(PATIENT_NOT_SIGNED)->isHidden());
}

TEST_F(CallingPage, WithSigningInTheUpperTabStartsOnTheNotSignedInList) {
  CSysCfg::SetNeedSign(1);
  Open();
  ASSERT_EQ(page_->UpperTab()->count(), 2);
  EXPECT_EQ(page_->UpperTab()->tabText(0), u"未签到"_s);
  EXPECT_EQ(page_->UpperTab()->tabText(1), u"未呼叫"_s);
  EXPECT_EQ(Header(PATIENT_WAITING, C::COL_TIME), u"签到时间"_s);
  EXPECT_FALSE(page_->List(PATIENT_NOT_SIGNED)->isHidden());
  EXPECT_TRUE(page_->List(PATIENT_WAITING)->isHidden());
  // Both lists exist all the time; changing the tab just swaps which of them is hidden. The page
  // is never shown here, so isHidden() is the usable check.
  page_->UpperTab()->setCurrentIndex(1);
  EXPECT_TRUE(page_->List(PATIENT_NOT_SIGNED)->isHidden());
  EXPECT_FALSE(page_->List(PATIENT_WAITING)->isHidden());
}

TEST_F(CallingPage, GroupsTabsAndColumnsTakeTheWordsOfTheUseMode) {
  CSysCfg::SetUseMode(1);
  Open();
  EXPECT_EQ(page_->FindGroup()->title(), u"快速查找"_s);
  EXPECT_EQ(page_->UpperGroup()->title(), u"输液病人列表"_s);
  EXPECT_EQ(page_->LowerGroup()->title(), u"已呼叫/已过号/已输液列表"_s);
  ASSERT_EQ(page_->LowerTab()->count(), 3);
  EXPECT_EQ(page_->LowerTab()->tabText(0), u"已呼叫"_s);
  EXPECT_EQ(page_->LowerTab()->tabText(1), u"已过号"_s);
  EXPECT_EQ(page_->LowerTab()->tabText(2), u"已输液"_s);
  EXPECT_FALSE(page_->List(PATIENT_CALLED)->isHidden());
  EXPECT_TRUE(page_->List(PATIENT_PASSED)->isHidden());
  EXPECT_TRUE(page_->List(PATIENT_DONE)->isHidden());
  page_->LowerTab()->setCurrentIndex(2);
  EXPECT_TRUE(page_->List(PATIENT_CALLED)->isHidden());
  EXPECT_FALSE(page_->List(PATIENT_DONE)->isHidden());

  // These five headings are common to all the lists. Each tail below adds the rest, which gives
  // eleven columns, or ten for the done list with its single button.
  const std::vector<QString> head = {u"SN"_s, u"SORT"_s, u"票号"_s, u"卡号/病历号"_s,
                                     u"病人姓名"_s};
  struct Tail {
    int state;
    std::vector<QString> columns;
  };
  // The last heading of the not-signed-in list is one space, not an empty text, and the comparison
  // tells the two apart.
  const Tail tails[] = {
      {PATIENT_NOT_SIGNED, {u"缴费时间"_s, u"输液室"_s, u"窗口"_s, u"票号状态"_s, u"签到"_s, u" "_s}},
      {PATIENT_WAITING, {u"缴费时间"_s, u"输液室"_s, u"窗口"_s, u"票号状态"_s, u"呼叫"_s, u"编辑"_s}},
      {PATIENT_CALLED, {u"呼叫时间"_s, u"输液室"_s, u"窗口"_s, u"票号状态"_s, u"输液"_s, u"重呼"_s}},
      {PATIENT_PASSED, {u"呼叫时间"_s, u"输液室"_s, u"窗口"_s, u"票号状态"_s, u"输液"_s, u"重呼"_s}},
      {PATIENT_DONE, {u"输液时间"_s, u"输液室"_s, u"窗口"_s, u"票号状态"_s, u"重呼"_s}},
  };
  for (const Tail& t : tails) {
    std::vector<QString> want = head;
    want.insert(want.end(), t.columns.begin(), t.columns.end());
    std::vector<QString> got;
    // The loop runs over the list's own column count, so a column too many fails the comparison as
    // surely as a missing one.
    for (int c = 0; c < page_->List(t.state)->GetColumnCount(); ++c)
      got.push_back(Header(t.state, c));
    EXPECT_EQ(got, want) << "state " << t.state;
  }
}

TEST_F(CallingPage, OpeningRegistersAsViewFillsEveryListAndStartsBothTimers) {
  // Add() sends nothing to the views, so rows found after Open() can come from the opening alone.
  Add({.sn = "W1"});
  Add({.sn = "K1", .state = PATIENT_CALLED});
  Add({.sn = "D1", .state = PATIENT_DONE});
  Add({.sn = "P1", .state = PATIENT_PASSED});
  Add({.sn = "N1", .state = PATIENT_NOT_SIGNED});
  Open();
  EXPECT_TRUE(page_->IsReady());
  EXPECT_EQ(Rows(PATIENT_WAITING), Sns{"W1"});
  EXPECT_EQ(Rows(PATIENT_CALLED), Sns{"K1"});
  EXPECT_EQ(Rows(PATIENT_DONE), Sns{"D1"});
  EXPECT_EQ(Rows(PATIENT_PASSED), Sns{"P1"});
  EXPECT_EQ(Rows(PATIENT_NOT_SIGNED), Sns{"N1"});
  // Every view heard the full refresh.
  EXPECT_EQ(view_.codes(), std::vector<UINT>{WM_RX_LISTS_RELOADED});
  EXPECT_TRUE(page_->IsSweepTimerActive());
  EXPECT_EQ(page_->SweepTimerInterval(), 500);
  EXPECT_TRUE(page_->IsPassTimerActive());
  EXPECT_EQ(page_->PassTimerInterval(), 10000);
  EXPECT_TRUE(page_->AcceptAllButton()->isHidden());
  EXPECT_EQ(page_->FindButton()->text(), u"查询"_s);

  // The page is a view of the manager: an operation reaches its lists.
  manager_->OperatePatient(manager_->FindPatientBySn("W1", 0), PATIENT_OP_DONE, 2, 1);
  // No events are processed between the operation and these checks, so the page has to handle the
  // messages while the call runs. W1 stands after D1 because a row that changes lists is appended.
  EXPECT_EQ(Rows(PATIENT_WAITING), Sns{});
  EXPECT_EQ(Rows(PATIENT_DONE), (Sns{"D1", "W1"}));
}

TEST_F(CallingPage, ARowShowsThePatientAndTheButtonsOfItsList) {
  Add({.sn = "A", .window = 3, .ticket = "12", .name = "王五", .code = "C77"});
  Add({.sn = "K", .state = PATIENT_CALLED});
  Add({.sn = "P", .state = PATIENT_PASSED});
  Add({.sn = "D", .state = PATIENT_DONE});
  Add({.sn = "N", .state = PATIENT_NOT_SIGNED});
  Open();
  const std::vector<QString> cells = {u"A"_s,  u"0"_s,      u"12"_s, u"C77"_s, u"王五"_s,
                                      u"2026-03-03 08:00:00"_s, u"西药房"_s, u"3"_s, u"请等待"_s};
  // The index in cells is the column number: 0 is the serial, 1 the position in the list, 8 the
  // state text.
  for (int c = 0; c < 9; ++c) EXPECT_EQ(Cell(PATIENT_WAITING, 0, c), cells[c]) << c;
  // The time column depends on the state: the waiting row above shows the registration at 08:00, a
  // called one the call at 08:10 and a done one the end at 08:20.
  EXPECT_EQ(Cell(PATIENT_CALLED, 0, C::COL_TIME), u"2026-03-03 08:10:00"_s);
  EXPECT_EQ(Cell(PATIENT_DONE, 0, C::COL_TIME), u"2026-03-03 08:20:00"_s);
  EXPECT_EQ(Cell(PATIENT_PASSED, 0, C::COL_STATE), u"已过号"_s);

  struct B {
    int state;
    QString first, second;
  };
  const B buttons[] = {
      {PATIENT_WAITING, u"呼叫"_s, u"编辑"_s}, {PATIENT_CALLED, u"发放"_s, u"重呼"_s},
      {PATIENT_PASSED, u"发放"_s, u"重呼"_s},  {PATIENT_DONE, u"重呼"_s, QString()},
      {PATIENT_NOT_SIGNED, u"签到"_s, QString()},
  };
  // Button() gives an empty text where a cell has no button, so the empty second entries check
  // that none is there.
  for (const B& b : buttons) {
    EXPECT_EQ(Button(b.state, 0, C::COL_BUTTON_1), b.first) << b.state;
    EXPECT_EQ(Button(b.state, 0, C::COL_BUTTON_2), b.second) << b.state;
  }
}

// Where a control lies in the page.
QRect InPage(const QWidget* w, const QWidget* page) {
  // The controls sit at different depths inside the page, so their own positions cannot be
  // compared; mapTo() brings them to one origin. It needs the page to be an ancestor of the
  // widget.
  return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
}

TEST_F(CallingPage, EveryControlStaysWholeAndVisibleFromTheSmallestWindowToFullHd) {
  for (int need_sign : {0, 1}) {
    CSysCfg::SetNeedSign(need_sign);
    Open();
    // The page fits the main window at 800 pixels beside the navigation panel.
    EXPECT_LE(page_->minimumSizeHint().width() + CrxqueueDlg::kNavPanelWidth, 800);
    page_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    // Filled in the round of the small size and compared in the round of the large one, so the
    // small size has to come first.
    int small_list_height = 0;
    for (const QSize size : {QSize(1, 1), QSize(1920, 1080)}) {
      SCOPED_TRACE(testing::Message() << "need_sign " << need_sign << ", " << size.width());
      page_->resize(size);  // a window cannot go below its layout's minimum
      // Lets the layout requests caused by the resize run before anything is measured.
      QCoreApplication::processEvents();
      EXPECT_GE(page_->width(), size.width());

      std::vector<QWidget*> controls = {page_->FindGroup(), page_->FindButton(),
                                        page_->UpperGroup(), page_->UpperTab(),
                                        page_->LowerGroup(), page_->LowerTab()};
      std::vector<QWidget*> find_row = {page_->FindButton()};
      for (int f = 0; f < 3; ++f) {
        controls.push_back(page_->FindEdit(f));
        find_row.push_back(page_->FindEdit(f));
        for (QLabel* label : page_->FindGroup()->findChildren<QLabel*>()) find_row.push_back(label);
      }
      for (QLabel* label : page_->FindGroup()->findChildren<QLabel*>()) controls.push_back(label);
      std::vector<CReportCtrl*> shown;
      for (int s = 0; s < 5; ++s)
        if (page_->List(s)->isVisibleTo(page_.get())) shown.push_back(page_->List(s));
      // One list for each of the two tab controls: the others must be hidden behind their tabs.
      // The code below uses both entries, so a wrong count ends the test here.
      ASSERT_EQ(shown.size(), 2u);
      for (CReportCtrl* list : shown) controls.push_back(list);

      for (QWidget* w : controls) {
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_TRUE(w->isVisible());
        const QRect r = InPage(w, page_.get());
        EXPECT_TRUE(page_->rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x"
                                               << r.height();
        // Whole: never below what it needs to show itself.
        const QSize need = qobject_cast<QLabel*>(w) ? w->sizeHint() : w->minimumSizeHint();
        // A label is held to its full sizeHint(), so that its text is not cut; the other controls
        // are held to the least size they ask for.
        EXPECT_GE(r.width(), need.width());
        EXPECT_GE(r.height(), need.height());
      }
      // Each label was pushed once per field, three times in all. Sorting the pointers brings the
      // copies together for unique() to drop; a label left in twice would be compared with itself
      // and count as an overlap.
      std::sort(find_row.begin(), find_row.end());
      find_row.erase(std::unique(find_row.begin(), find_row.end()), find_row.end());
      for (size_t i = 0; i < find_row.size(); ++i)
        for (size_t j = i + 1; j < find_row.size(); ++j)
          EXPECT_FALSE(InPage(find_row[i], page_.get()).intersects(InPage(find_row[j], page_.get())));
      for (QWidget* w : find_row) EXPECT_TRUE(w->isVisible());

      // The lists share the height the quick find leaves and take the width.
      EXPECT_LE(std::abs(shown[0]->height() - shown[1]->height()), 1);
      // The 60 pixels leave room for the margins and frames around the list.
      EXPECT_GE(shown[0]->width(), page_->width() - 60);
      if (size.width() == 1) {
        small_list_height = shown[0]->height();
      } else {
        // Of the height gained between the two sizes, the upper list must get more than 300
        // pixels, so the extra room goes to the rows and not to empty space.
        EXPECT_GT(shown[0]->height(), small_list_height + 300);
      }
      // Column widths are shares of the list's width.
      for (CReportCtrl* list : shown) {
        // Integer division makes the order matter: the unit is cut first, then each share. For a
        // list 793 wide t is 78, the ticket column 54, the code column 101 and the time column
        // 156.
        const int t = (list->width() - 13) / 10;
        // The serial and the position are kept in columns of width 0: the operator does not see
        // them, but Rows() and the order checks read them from there.
        EXPECT_EQ(list->GetColumnWidth(C::COL_SN), 0);
        EXPECT_EQ(list->GetColumnWidth(C::COL_SORT), 0);
        EXPECT_EQ(list->GetColumnWidth(C::COL_TICKET), t * 7 / 10);
        EXPECT_EQ(list->GetColumnWidth(C::COL_CODE), t * 13 / 10);
        EXPECT_EQ(list->GetColumnWidth(C::COL_NAME), t);
        EXPECT_EQ(list->GetColumnWidth(C::COL_TIME), 2 * t);
        EXPECT_EQ(list->GetColumnWidth(C::COL_BUTTON_1), t);
      }
    }
    // The view is taken off the manager before its page is destroyed, as the next round opens
    // another page on the same manager.
    manager_->UnregisterView(page_->View());
    page_.reset();
  }
}

// ---- view messages -----------------------------------------------------------

TEST_F(CallingPage, StateMessageAppendsTheRowOrUpdatesTheOneOfItsSerial) {
  Open();
  auto a = Add({.sn = "A"});
  auto b = Add({.sn = "B"});
  // B is announced before A although the manager holds A first, so the result shows that new rows
  // are appended in the order of the messages.
  Send(WM_RX_PATIENT_STATE, b);
  Send(WM_RX_PATIENT_STATE, a);
  EXPECT_EQ(Rows(PATIENT_WAITING), (Sns{"B", "A"}));
  {
    // Fields of a record that is already in the manager are changed under PatientLock(). The scope
    // ends before the message is sent.
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    b->PutText(PatientText::kName, "赵六");
    b->SetWindow(7);
  }
  Send(WM_RX_PATIENT_STATE, b);
  // Still two rows, with B in front: the serial found the existing row, and its cells were
  // rewritten in place.
  EXPECT_EQ(Rows(PATIENT_WAITING), (Sns{"B", "A"}));
  EXPECT_EQ(Cell(PATIENT_WAITING, 0, C::COL_NAME), u"赵六"_s);
  EXPECT_EQ(Cell(PATIENT_WAITING, 0, C::COL_WINDOW), u"7"_s);

  auto k = Add({.sn = "K", .state = PATIENT_CALLED});
  Send(WM_RX_PATIENT_STATE, k);
  EXPECT_EQ(Rows(PATIENT_CALLED), Sns{"K"});

  // A record without a serial is never shown.
  auto blank = std::make_shared<CPatient>();
  Send(WM_RX_PATIENT_STATE, blank);
  EXPECT_EQ(Rows(PATIENT_WAITING).size(), 2u);
}

TEST_F(CallingPage, ChangingMessageDeletesTheRowOfItsSerialFromItsList) {
  auto a = Add({.sn = "A"});
  Add({.sn = "B"});
  auto k = Add({.sn = "K", .state = PATIENT_CALLED});
  Open();
  Send(WM_RX_PATIENT_CHANGING, a);
  EXPECT_EQ(Rows(PATIENT_WAITING), Sns{"B"});
  // K is in another list and must not be touched by a message about a waiting patient.
  EXPECT_EQ(Rows(PATIENT_CALLED), Sns{"K"});
  Send(WM_RX_PATIENT_CHANGING, a);  // gone already: nothing
  EXPECT_EQ(Rows(PATIENT_WAITING), Sns{"B"});
}

TEST_F(CallingPage, OperationMessageMarksTheRowAsBeingHandled) {
  auto a = Add({.sn = "A"});
  Open();
  Send(WM_RX_PATIENT_OPERATION, a);
  // The message changes the cell and not the record, so the ordinary state text can come back with
  // a reload.
  EXPECT_EQ(Cell(PATIENT_WAITING, 0, C::COL_STATE), u"处理中。。。"_s);
}

TEST_F(CallingPage, ReloadOfAllListsDropsRowsThatLeftAndAddsNewOnesInTheManagersOrder) {
  auto a = Add({.sn = "A"});
  auto b = Add({.sn = "B"});
  auto k = Add({.sn = "K", .state = PATIENT_CALLED});
  Open();
  // The lists change behind the page's back, then the reload is announced.
  manager_->RemoveFromList(a);
  auto c = Add({.sn = "C"});
  manager_->InsertPatient(b);  // B goes to the end: C, B
  auto n = Add({.sn = "N", .state = PATIENT_CALLED});
  manager_->RemoveFromList(k);
  auto d = Add({.sn = "D", .state = PATIENT_DONE});
  // The parameter -1 stands for all lists; a state number would refill one. The page has heard
  // nothing of the changes above, so this message alone must bring A and K out and C, N and D in.
  Send(WM_RX_LISTS_RELOADED, nullptr, -1);
  EXPECT_EQ(Rows(PATIENT_WAITING), (Sns{"C", "B"}));
  // The position column is numbered anew: B had 1 behind A, and has 1 again behind C, which took
  // 0.
  EXPECT_EQ(Cell(PATIENT_WAITING, 0, C::COL_SORT), u"0"_s);
  EXPECT_EQ(Cell(PATIENT_WAITING, 1, C::COL_SORT), u"1"_s);
  EXPECT_EQ(Rows(PATIENT_CALLED), Sns{"N"});
  EXPECT_EQ(Rows(PATIENT_DONE), Sns{"D"});
  // Buttons follow their rows.
  EXPECT_EQ(page_->List(PATIENT_WAITING)->GetItemButton(1, C::COL_BUTTON_1)->Row(), 1);
}

TEST_F(CallingPage, ReloadOfOneStateRefillsOnlyThatList) {
  Open();
  for (int state = 0; state < 5; ++state) {
    SCOPED_TRACE(state);
    for (int s = 0; s < 5; ++s)
      for (auto& p : manager_->GetPatients(s)) manager_->RemoveFromList(p);
    // Empties the page's lists along with the manager's, so that rows left by the previous round
    // cannot pass for refilled ones.
    Send(WM_RX_LISTS_RELOADED, nullptr, -1);
    // P holds bare pointers. The temporary string lives until the end of the full expression, so
    // it lasts through Add(); a P stored in a variable would outlive its text.
    for (int s = 0; s < 5; ++s) Add({.sn = ("S" + std::to_string(s)).c_str(), .state = s});
    Send(WM_RX_LISTS_RELOADED, nullptr, state);
    for (int s = 0; s < 5; ++s)
      EXPECT_EQ(Rows(s), s == state ? Sns{"S" + std::to_string(s)} : Sns{}) << s;
  }
}

TEST_F(CallingPage, UpdateMessageUpdatesTheRowThenRefillsTheListOfItsParameter) {
  auto a = Add({.sn = "A"});
  Open();
  auto b = Add({.sn = "B"});
  {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    a->SetWindow(9);
  }
  // B was never announced by itself. It appears because the parameter 0, the waiting list, is
  // refilled after the row of A has been updated.
  Send(WM_RX_PATIENT_UPDATED, a, 0);
  EXPECT_EQ(Cell(PATIENT_WAITING, 0, C::COL_WINDOW), u"9"_s);
  EXPECT_EQ(Rows(PATIENT_WAITING), (Sns{"A", "B"}));

  // A called patient missing from its list is added, and the list of the
  // parameter is refilled.
  auto k = Add({.sn = "K", .state = PATIENT_CALLED});
  auto d = Add({.sn = "D", .state = PATIENT_DONE});
  // The two halves of the message show in different lists: K comes in through its own state, D
  // through the parameter.
  Send(WM_RX_PATIENT_UPDATED, k, PATIENT_DONE);
  EXPECT_EQ(Rows(PATIENT_CALLED), Sns{"K"});
  EXPECT_EQ(Rows(PATIENT_DONE), Sns{"D"});
}

TEST_F(CallingPage, RowsOutOfTheManagersOrderAreSortedByTheirPosition) {
  auto a = Add({.sn = "A"});
  auto b = Add({.sn = "B"});
  Open();
  // Eleven more patients bring the list to 13 rows, so positions reach two digits. Compared as
  // texts, 10, 11 and 12 would come before 2; the expected order needs a comparison of numbers.
  for (int i = 0; i < 11; ++i) Add({.sn = ("N" + std::to_string(i)).c_str()});
  manager_->InsertPatient(a);  // A moves to the end
  page_->SyncList(PATIENT_WAITING);
  Sns want = {"B"};
  for (int i = 0; i < 11; ++i) want.push_back("N" + std::to_string(i));
  want.push_back("A");
  EXPECT_EQ(Rows(PATIENT_WAITING), want);
  for (int r = 0; r < 13; ++r) EXPECT_EQ(Cell(PATIENT_WAITING, r, C::COL_SORT), QString::number(r));
}

// What a reload changes in a list's model, counted by kind.
struct ModelChanges {
  // The spies count from construction on, so each measurement makes a new object just before its
  // message. Sorting reports itself as layoutChanged, which is what moved listens to.
  explicit ModelChanges(QAbstractItemModel* m)
      : changed(m, &QAbstractItemModel::dataChanged),
        inserted(m, &QAbstractItemModel::rowsInserted),
        removed(m, &QAbstractItemModel::rowsRemoved),
        moved(m, &QAbstractItemModel::layoutChanged),
        reset(m, &QAbstractItemModel::modelReset) {}
  QSignalSpy changed, inserted, removed, moved, reset;
};

TEST_F(CallingPage, ReloadTouchesOnlyTheRowsThatChanged) {
  std::vector<CPatientPtr> waiting;
  // The records are kept in the order of their rows, so waiting[17] is the patient of row 17.
  for (int i = 0; i < 50; ++i) waiting.push_back(Add({.sn = ("S" + std::to_string(i)).c_str()}));
  Open();
  CReportCtrl* list = page_->List(PATIENT_WAITING);
  ASSERT_EQ(list->GetItemCount(), 50);
  {
    ModelChanges c(list->model());
    Send(WM_RX_LISTS_RELOADED, nullptr, -1);
    // A reload that finds nothing new must not even emit dataChanged for equal texts.
    EXPECT_EQ(c.changed.count() + c.inserted.count() + c.removed.count() + c.moved.count() +
                  c.reset.count(),
              0);
  }
  {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    waiting[17]->SetWindow(8);
  }
  {
    ModelChanges c(list->model());
    Send(WM_RX_LISTS_RELOADED, nullptr, PATIENT_WAITING);
    ASSERT_EQ(c.changed.count(), 1);
    // dataChanged carries the top left and the bottom right cell of the changed area. Both being
    // the window cell of row 17 means that this one cell was written.
    const QModelIndex from = c.changed[0][0].toModelIndex();
    const QModelIndex to = c.changed[0][1].toModelIndex();
    EXPECT_EQ(from.row(), 17);
    EXPECT_EQ(to.row(), 17);
    EXPECT_EQ(from.column(), C::COL_WINDOW);
    EXPECT_EQ(to.column(), C::COL_WINDOW);
    EXPECT_EQ(c.inserted.count() + c.removed.count() + c.moved.count(), 0);
  }
  EXPECT_EQ(Cell(PATIENT_WAITING, 17, C::COL_WINDOW), u"8"_s);

  // The mark of an operation under way goes with the next reload.
  Send(WM_RX_PATIENT_OPERATION, waiting[3]);
  EXPECT_EQ(Cell(PATIENT_WAITING, 3, C::COL_STATE), u"处理中。。。"_s);
  Send(WM_RX_LISTS_RELOADED, nullptr, PATIENT_WAITING);
  EXPECT_EQ(Cell(PATIENT_WAITING, 3, C::COL_STATE), u"请等待"_s);
}

TEST_F(CallingPage, ReloadAfterEveryPatientChangedKeepsTheManagersOrderAndButtons) {
  for (int i = 0; i < 30; ++i) Add({.sn = ("S" + std::to_string(i)).c_str()});
  Open();
  // A new day's list in reverse order, half of it new patients.
  for (auto& p : manager_->GetPatients(PATIENT_WAITING)) manager_->RemoveFromList(p);
  Sns want;
  for (int i = 29; i >= 0; --i) {
    // Odd numbers keep the serials the page already shows, even ones are new: S29, T28, S27 and so
    // on down to T0. The reload thus has to remove 15 rows, add 15 and reverse those that stay.
    const std::string sn = (i % 2 ? "S" : "T") + std::to_string(i);
    Add({.sn = sn.c_str()});
    want.push_back(sn);
  }
  Send(WM_RX_LISTS_RELOADED, nullptr, PATIENT_WAITING);
  EXPECT_EQ(Rows(PATIENT_WAITING), want);
  // Buttons belong to rows, so after so many removals, additions and moves each row is checked for
  // both of its own.
  for (int r = 0; r < 30; ++r) {
    EXPECT_EQ(Cell(PATIENT_WAITING, r, C::COL_SORT), QString::number(r));
    EXPECT_EQ(Button(PATIENT_WAITING, r, C::COL_BUTTON_1), u"呼叫"_s);
    EXPECT_EQ(Button(PATIENT_WAITING, r, C::COL_BUTTON_2), u"编辑"_s);
  }
}

TEST_F(CallingPage, AHeaderClickLeavesEveryLiveListInQueueOrder) {
  // sn + 1 skips the letter, which gives the tickets 2, 3, 1. The queue order differs from both
  // sorted orders, so a sort by ticket would show.
  for (const char* sn : {"S2", "S3", "S1"}) Add({.sn = sn, .ticket = sn + 1});
  for (const char* sn : {"K2", "K1"}) Add({.sn = sn, .state = PATIENT_CALLED});
  Open();
  // The clicks need real header sections, so the page is given a size and shown first.
  page_->resize(1000, 700);
  page_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
  for (int state : {PATIENT_WAITING, PATIENT_CALLED}) {
    SCOPED_TRACE(state);
    CReportCtrl* list = page_->List(state);
    const Sns before = Rows(state);
    EXPECT_FALSE(list->IsSortable());
    QHeaderView* header = list->horizontalHeader();
    for (int column : {C::COL_TICKET, C::COL_NAME}) {
      const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
      // On a sortable header a second click reverses the order, so both directions are tried on
      // each column.
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    EXPECT_EQ(Rows(state), before);
    EXPECT_EQ(list->GetSortColumn(), -1);
  }
  for (int s = 0; s < 5; ++s) EXPECT_FALSE(page_->List(s)->IsSortable()) << s;
  // A report list elsewhere keeps its header sorting.
  CReportCtrl other;
  // Sorting is on in a new list, so it is the page that turns it off for its five.
  EXPECT_TRUE(other.IsSortable());
}

TEST_F(CallingPage, WhileTheProgramRestartsEveryMessageIsIgnored) {
  auto a = Add({.sn = "A"});
  Open();
  // The flag is raised after the opening, so A is already in its list and can show that neither
  // the removal nor the mark reached it. TearDown() lowers the flag again.
  SetRestartFlag(1);
  auto b = Add({.sn = "B"});
  Send(WM_RX_PATIENT_STATE, b);
  Send(WM_RX_PATIENT_CHANGING, a);
  Send(WM_RX_PATIENT_OPERATION, a);
  Send(WM_RX_LISTS_RELOADED, nullptr, -1);
  // The boxed choice of the quick find is still freed.
  page_->View()->SendMessage(WM_RX_QUICK_FIND, reinterpret_cast<WPARAM>(new CPatientPtr(a)),
                             QUICK_FIND_BUTTON_1);
  // B is in the manager but not in the list, so the state message and the reload were ignored as
  // well.
  EXPECT_EQ(Rows(PATIENT_WAITING), Sns{"A"});
  EXPECT_EQ(Cell(PATIENT_WAITING, 0, C::COL_STATE), u"请等待"_s);
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(CallingPage, MessagesFromAnotherThreadWaitForThePage) {
  Open();
  auto a = Add({.sn = "A"});
  std::atomic<bool> done{false};
  std::thread sender([&] {
    // The record travels as a raw pointer; the variable a keeps it alive until the thread has been
    // joined.
    page_->View()->SendMessage(WM_RX_PATIENT_STATE, reinterpret_cast<WPARAM>(a.get()), 0);
    done = true;
  });
  // The sender waits for the page's thread, which is this one, so events must be processed until
  // it is done. Calling join() first would leave each thread waiting for the other.
  EXPECT_TRUE(wait_until([&] {
    QCoreApplication::processEvents();
    return done.load();
  }));
  sender.join();
  EXPECT_EQ(Rows(PATIENT_WAITING), Sns{"A"});
}

TEST_F(CallingPage, UnderAStormOfOperationsFromCoreThreadsEveryListEndsAsTheManagersLists) {
  constexpr int kPatients = 120;
  for (int i = 0; i < kPatients; ++i)
    Add({.sn = ("S" + std::to_string(i)).c_str(), .window = 1 + i % 3,
         .ticket = std::to_string(i + 1).c_str()});
  Open();
  auto idle = [](const CPatientPtr& p) {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    return p->pending_window == -1;
  };
  auto first_idle = [&](int state, int skip) -> CPatientPtr {
    // Skip counts idle patients alone, as the test for idle comes first: with skip 1 the first
    // idle one is passed over and the second returned. The lock is free again by then, so another
    // thread may pick the same patient; nothing below counts on an operation succeeding.
    for (auto& p : manager_->GetPatients(state))
      if (idle(p) && skip-- <= 0) return p;
    return nullptr;
  };
  std::atomic<int> running{0};
  std::vector<std::thread> threads;
  auto start = [&](std::function<void()> work) {
    // Counted before the thread exists, so the wait below cannot see zero while a thread has yet
    // to start. The work is captured by copy because the parameter is gone when start() returns.
    ++running;
    threads.emplace_back([&running, work] {
      work();
      --running;
    });
  };
  // Two handsets finish and pass waiting patients.
  for (int w = 0; w < 2; ++w)
    start([&, w] {
      // The thread with w 0 finishes patients, the one with w 1 passes them, and skip w makes them
      // aim at different ones. The windows go 1, 2, 3 in turn.
      for (int i = 0; i < 40; ++i)
        if (CPatientPtr p = first_idle(PATIENT_WAITING, w))
          manager_->OperatePatient(p, w ? PATIENT_OP_PASS : PATIENT_OP_DONE, 1 + i % 3, 1);
    });
  // The host signs passed patients in again and moves windows.
  start([&] {
    for (int i = 0; i < 40; ++i) {
      // Signing in sends passed patients back to the waiting list, so rows leave and return while
      // the other threads work on the same lists.
      if (CPatientPtr p = first_idle(PATIENT_PASSED, 0))
        manager_->OperatePatient(p, PATIENT_OP_SIGN_IN, 0, 1);
      if (CPatientPtr p = first_idle(PATIENT_WAITING, 3))
        manager_->OperatePatient(p, PATIENT_OP_UPDATE, 1 + i % 4, 1);
    }
  });
  // Reloads announced meanwhile.
  start([&] {
    for (int i = 0; i < 20; ++i) manager_->NotifyListsReloaded();
  });
  EXPECT_TRUE(wait_until([&] {
    QCoreApplication::processEvents();
    return running.load() == 0;
  }));
  for (auto& t : threads) t.join();
  // One more pass for events posted after the last one in the wait.
  QCoreApplication::processEvents();

  int held = 0;
  for (int state = 0; state < 5; ++state) {
    SCOPED_TRACE(state);
    const std::vector<CPatientPtr> patients = manager_->GetPatients(state);
    held += static_cast<int>(patients.size());
    Sns want;
    for (const CPatientPtr& p : patients) {
      std::lock_guard<std::recursive_mutex> g(PatientLock());
      want.push_back(p->sn());
    }
    // The messages alone keep the rows in step (a row that came back is
    // appended, as they say); a reload puts them in the manager's order.
    Sns rows = Rows(state), sorted_want = want;
    std::sort(rows.begin(), rows.end());
    std::sort(sorted_want.begin(), sorted_want.end());
    EXPECT_EQ(rows, sorted_want);
    Send(WM_RX_LISTS_RELOADED, nullptr, state);
    // The loop below reads the cells by row number, so it runs only when rows and patients agree
    // one to one.
    ASSERT_EQ(Rows(state), want);
    for (size_t r = 0; r < patients.size(); ++r) {
      const int row = static_cast<int>(r);
      std::lock_guard<std::recursive_mutex> g(PatientLock());
      const CPatient& p = *patients[r];
      EXPECT_EQ(Cell(state, row, C::COL_SORT), QString::number(row));
      EXPECT_EQ(Cell(state, row, C::COL_TICKET), rx::qt_from_gbk(p.ticket_number()));
      EXPECT_EQ(Cell(state, row, C::COL_WINDOW), QString::number(p.window()));
      EXPECT_EQ(Cell(state, row, C::COL_TIME), rx::qt_from_gbk(p.GetStateTime()));
      EXPECT_EQ(Cell(state, row, C::COL_STATE), rx::qt_from_gbk(p.GetStateText()));
      EXPECT_FALSE(Button(state, row, C::COL_BUTTON_1).isEmpty());
    }
  }
  // The five lists together must still hold the 120 patients: none lost on the way between lists
  // and none held in two.
  EXPECT_EQ(held, kPatients);
}

}  // namespace
}  // namespace rx::test
