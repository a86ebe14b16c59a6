/*
 * Drives a table list widget through its calls and through simulated clicks and keys, and checks
 * texts, geometry, painting and signals. Each test starts from a shown list with five columns and
 * no rows, usually fills column 0 with AddRows, and sends clicks to points worked out from the
 * present layout. A row owns its item data, colours, buttons and selection, which must move with
 * it when rows are inserted, deleted or sorted. Button handles that the list drops are deleted
 * later, so a test that waits for their end calls Flush first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <tuple>
#include <utility>
#include <vector>

#include "ReportCtrl.h"

using namespace Qt::StringLiterals;

namespace {

// gtest builds a new fixture object for each test, so columns, modes and connections set in one
// test do not reach the next.
class ReportCtrl : public ::testing::Test {
 protected:
  // The cell being edited, as (row, column).
  using Cell = std::pair<int, int>;
  // Joins row and column so that one comparison checks both.
  Cell EditCell() { return {list.EditRow(), list.EditColumn()}; }

  void SetUp() override {
    list.resize(600, 300);
    // The fixed height makes positions predictable: ten rows already need the whole 300 pixels of
    // the widget.
    list.SetRowHeight(30);
    // The widths add up to 440, so all five columns fit into the 600 pixels and a click on column
    // 4 needs no scrolling. Column 3 is aligned right and column 4 centred.
    ASSERT_TRUE(list.SetColumns(u"SN,80;票号,80;姓名,120;窗口,60,2;呼叫,100,1"_s));
    list.show();
    // Visibility, cell rectangles and grabbed pictures are only dependable once the window is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  }

  // Appends, as the index passed is the present row count. Only column 0 gets a text; the other
  // cells stay empty.
  void AddRows(const QStringList& first_column) {
    for (const QString& t : first_column) {
      const int row = list.InsertItem(list.GetItemCount());
      list.SetItemText(row, 0, t);
    }
  }

  // Reads from top to bottom in the present order, so one comparison checks both which rows are
  // left and how they are sorted.
  QStringList Column(int column) const {
    QStringList out;
    for (int r = 0; r < list.GetItemCount(); ++r) out << list.GetItemText(r, column);
    return out;
  }

  // The point is in viewport coordinates, which is why the clicks below are sent to the viewport
  // and not to the list.
  QPoint CellCentre(int row, int column) const {
    return list.visualRect(list.model()->index(row, column)).center();
  }

  // On a cell with a button this hits the button, because the button sits in the middle of its
  // cell.
  void Click(int row, int column) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CellCentre(row, column));
  }

  // The operator's click on a cell button where it is drawn.
  void ClickButton(CItemButton* b) {
    // A failed ASSERT leaves only this helper and not the calling test, so the test goes on
    // without the click.
    ASSERT_TRUE(b->isVisible());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, b->geometry().center());
  }

  // Deletes the buttons that were dropped.
  static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  CReportCtrl list;
};

// ------------------------------------------------------------- columns

TEST_F(ReportCtrl, ColumnTextGivesNamesWidthsAndAlignments) {
  // B has neither width nor alignment and gets 100 and left, the defaults.
  const auto columns = CReportCtrl::ParseColumns(u"A,60;B;C,120,1"_s);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].name, u"A"_s);
  EXPECT_EQ(columns[0].width, 60);
  EXPECT_EQ(columns[0].align, CReportCtrl::ALIGN_LEFT);
  EXPECT_EQ(columns[1].name, u"B"_s);
  EXPECT_EQ(columns[1].width, 100);
  EXPECT_EQ(columns[2].width, 120);
  EXPECT_EQ(columns[2].align, CReportCtrl::ALIGN_CENTER);

  ASSERT_TRUE(list.SetColumns(u"A,60;B;C,120,1"_s));
  EXPECT_EQ(list.GetColumnCount(), 3);
  EXPECT_EQ(list.GetColumnWidth(0), 60);
  EXPECT_EQ(list.GetColumnWidth(1), 100);
  EXPECT_EQ(list.GetColumnWidth(2), 120);
  EXPECT_EQ(list.model()->headerData(1, Qt::Horizontal).toString(), u"B"_s);
  // The role also carries the vertical alignment, so the mask cuts the value down to its
  // horizontal part.
  EXPECT_EQ(list.model()->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole)
                .value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
            Qt::AlignHCenter);
}

TEST_F(ReportCtrl, ColumnTextSkipsEmptyEntriesAndReadsNumbersLikeAtoi) {
  // The double and the last semicolon leave empty entries, which are skipped, while a name of one
  // blank is kept. The blanks before the numbers do no harm, abc reads as 0, and the unknown
  // alignment 7 falls back to left.
  const auto columns = CReportCtrl::ParseColumns(u"SN, 0, 1;;票号, 0, 2; , 0, 1;X,abc,7;"_s);
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_EQ(columns[0].width, 0);
  EXPECT_EQ(columns[0].align, CReportCtrl::ALIGN_CENTER);
  EXPECT_EQ(columns[1].name, u"票号"_s);
  EXPECT_EQ(columns[1].align, CReportCtrl::ALIGN_RIGHT);
  EXPECT_EQ(columns[2].name, u" "_s);  // a blank title for a button column
  EXPECT_EQ(columns[3].width, 0);
  EXPECT_EQ(columns[3].align, CReportCtrl::ALIGN_LEFT);

  // Without one usable entry the call fails, yet the five columns from SetUp are gone all the
  // same.
  EXPECT_FALSE(list.SetColumns(u";;"_s));
  EXPECT_EQ(list.GetColumnCount(), 0);
}

TEST_F(ReportCtrl, NewColumnsDropEveryRow) {
  AddRows({u"1"_s, u"2"_s});
  // One row carries a button, so dropping the rows has to cope with its handle as well.
  list.SetItemButton(0, 4, u"呼叫"_s);
  list.SetColumns(u"A;B"_s);
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_EQ(list.GetColumnCount(), 2);
}

TEST_F(ReportCtrl, FitColumnsSharesTheWidthByPresentWidths) {
  list.SetColumns(u"A,100;B,300"_s);
  list.resize(220, 100);
  list.FitColumns();
  // Of the 220 pixels 200 are shared out. The old widths stand at 1 to 3, which gives 50 and 150.
  EXPECT_EQ(list.GetColumnWidth(0), 50);
  EXPECT_EQ(list.GetColumnWidth(1), 150);

  // The present widths add up to 0, so there is no ratio to divide by and the columns must stay as
  // they are.
  list.SetColumns(u"A,0;B,0"_s);  // nothing to share out by
  list.FitColumns();
  EXPECT_EQ(list.GetColumnWidth(0), 0);
}

// ------------------------------------------------------------- rows and cells

TEST_F(ReportCtrl, RowsAreInsertedAtTheirIndexOrAppended) {
  // A negative index is refused with -1, while one past the end is taken as the end.
  EXPECT_EQ(list.InsertItem(-1), -1);
  EXPECT_EQ(list.InsertItem(5), 0);  // past the end: appended
  EXPECT_EQ(list.InsertItem(0), 0);
  list.SetItemText(0, 0, u"first"_s);
  // Two rows are present, so index 2 is the place right after the last one and the new row lands
  // there.
  EXPECT_EQ(list.InsertItem(2), 2);
  EXPECT_EQ(Column(0), (QStringList{u"first"_s, u""_s, u""_s}));
  EXPECT_TRUE(list.DeleteItem(1));
  EXPECT_FALSE(list.DeleteItem(7));
  // Returns how many rows went: three were made and one had been deleted.
  EXPECT_EQ(list.DeleteAllItems(), 2);
  EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(ReportCtrl, CellsKeepTextNumbersAndItemData) {
  AddRows({u"a"_s});
  EXPECT_TRUE(list.SetItemInt(0, 3, -12));
  EXPECT_EQ(list.GetItemText(0, 3), u"-12"_s);
  EXPECT_TRUE(list.SetItemData(0, 0xBEEF));
  EXPECT_EQ(list.GetItemData(0), 0xBEEFu);
  // There are five columns and one row. Setters answer false outside that range, and reading there
  // gives an empty text.
  EXPECT_FALSE(list.SetItemText(0, 9, u"x"_s));
  EXPECT_FALSE(list.SetItemText(4, 0, u"x"_s));
  EXPECT_EQ(list.GetItemText(4, 0), QString());
}

TEST_F(ReportCtrl, SettingTheTextACellHoldsChangesNothing) {
  AddRows({u"7"_s});
  // Counts the model's change signals, since each one means work for the views. The return value
  // true says that the cell holds the text, not that it changed.
  QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
  EXPECT_TRUE(list.SetItemText(0, 0, u"7"_s));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(list.SetItemText(0, 0, u"8"_s));
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(ReportCtrl, ColoursBelongToSingleCells) {
  AddRows({u"1"_s, u"2"_s});
  const QColor text_default = list.palette().color(QPalette::Text);
  const QColor bk_default = list.palette().color(QPalette::Base);
  // A cell without a colour of its own answers with the palette's colour.
  EXPECT_EQ(list.GetItemTextColor(0, 2), text_default);
  EXPECT_EQ(list.GetItemBkColor(0, 2), bk_default);

  ASSERT_TRUE(list.SetItemTextColor(0, 2, QColor(244, 84, 13)));
  ASSERT_TRUE(list.SetItemBkColor(1, 1, QColor(0, 128, 0)));
  EXPECT_EQ(list.GetItemTextColor(0, 2), QColor(244, 84, 13));
  EXPECT_EQ(list.GetItemTextColor(0, 1), text_default);
  EXPECT_EQ(list.GetItemBkColor(1, 1), QColor(0, 128, 0));
  EXPECT_EQ(list.GetItemBkColor(1, 0), bk_default);
  EXPECT_EQ(list.GetItemBkColor(0, 1), bk_default);

  // The whole row at once, then back to the default.
  list.SetItemBkColor(0, -1, QColor(1, 2, 3));
  for (int c = 0; c < list.GetColumnCount(); ++c) EXPECT_EQ(list.GetItemBkColor(0, c), QColor(1, 2, 3));
  // An invalid QColor takes away the cells' own colour, and the palette shows through again.
  list.SetItemBkColor(0, -1, QColor());
  EXPECT_EQ(list.GetItemBkColor(0, 3), bk_default);
  // Only -1 stands for the whole row; another column outside the range is an error.
  EXPECT_FALSE(list.SetItemBkColor(0, 9, Qt::red));
}

TEST_F(ReportCtrl, CellBackgroundIsPainted) {
  AddRows({u"1"_s, u"2"_s});
  list.SetItemBkColor(1, 2, QColor(0, 128, 0));
  const QImage shot = list.viewport()->grab().toImage();
  const QRect cell = list.visualRect(list.model()->index(1, 2));
  // The point lies two pixels inside the left edge at half height. Neither of the two cells has a
  // text that could cover it.
  EXPECT_EQ(shot.pixelColor(cell.left() + 2, cell.center().y()), QColor(0, 128, 0));
  const QRect other = list.visualRect(list.model()->index(1, 1));
  EXPECT_NE(shot.pixelColor(other.left() + 2, other.center().y()), QColor(0, 128, 0));
}

// ------------------------------------------------------------- buttons

TEST_F(ReportCtrl, ButtonSitsCentredInsideItsCell) {
  // The button is at most 90 by 21 and keeps 10 pixels of width and 4 of height free. In a cell of
  // 150 by 40 it is 90 by 21 and starts at (150-90)/2 = 30 and (40-21)/2 = 9, rounded down. In one
  // of 60 by 20 it shrinks to 50 by 16, moved by 5 and 2 from the cell's corner.
  EXPECT_EQ(CReportCtrl::ButtonRect(QRect(0, 0, 150, 40)), QRect(30, 9, 90, 21));
  EXPECT_EQ(CReportCtrl::ButtonRect(QRect(100, 60, 60, 20)), QRect(105, 62, 50, 16));
}

TEST_F(ReportCtrl, CellButtonIsPlacedOnItsCellAndClearsTheText) {
  AddRows({u"1"_s, u"2"_s});
  list.SetItemText(1, 4, u"old"_s);
  CItemButton* b = list.SetItemButton(1, 4, u"呼叫"_s);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(list.SetItemButton(1, 4, u"呼叫"_s), b);  // made once
  EXPECT_EQ(b->Row(), 1);
  EXPECT_EQ(b->Column(), 4);
  EXPECT_EQ(list.GetItemText(1, 4), QString());
  EXPECT_TRUE(b->isVisible());
  EXPECT_EQ(b->geometry(), CReportCtrl::ButtonRect(list.visualRect(list.model()->index(1, 4))));
}

TEST_F(ReportCtrl, ButtonClickTellsRowAndColumn) {
  AddRows({u"1"_s, u"2"_s, u"3"_s});
  list.SetItemButton(2, 4, u"呼叫"_s);
  QSignalSpy clicked(&list, &CReportCtrl::ItemButtonClicked);
  ClickButton(list.GetItemButton(2, 4));
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked[0][0].toInt(), 2);
  EXPECT_EQ(clicked[0][1].toInt(), 4);
  EXPECT_EQ(CReportCtrl::RC_MSG_ITEM_BUTTON, 1324u);
}

TEST_F(ReportCtrl, ButtonReportsTheRowItIsOnAfterRowsMove) {
  AddRows({u"1"_s, u"2"_s, u"3"_s});
  CItemButton* b = list.SetItemButton(1, 4, u"呼叫"_s);
  // The button starts on the row with text 2. The new row on top pushes it from 1 to 2, and two
  // deletions at the top bring it to 0. The click must report that present row and not the one
  // given when the button was made.
  list.InsertItem(0);
  EXPECT_EQ(b->Row(), 2);
  list.DeleteItem(0);
  list.DeleteItem(0);
  EXPECT_EQ(b->Row(), 0);
  QSignalSpy clicked(&list, &CReportCtrl::ItemButtonClicked);
  ClickButton(b);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked[0][0].toInt(), 0);
  EXPECT_EQ(list.GetItemText(0, 0), u"2"_s);
}

TEST_F(ReportCtrl, RowCanBeDeletedFromItsOwnButtonsClick) {
  AddRows({u"1"_s, u"2"_s});
  list.SetItemButton(0, 4, u"呼叫"_s);
  // The slot deletes the row while the click of its button is still being handled. If the handle
  // were destroyed at once, the code running in it would return into a dead object; Flush does the
  // real deletion afterwards.
  QObject::connect(&list, &CReportCtrl::ItemButtonClicked, &list,
                   [this](int row, int) { list.DeleteItem(row); });
  ClickButton(list.GetItemButton(0, 4));
  Flush();
  EXPECT_EQ(Column(0), QStringList{u"2"_s});
  EXPECT_EQ(list.GetItemButton(0, 4), nullptr);
}

TEST_F(ReportCtrl, RemovedButtonIsGone) {
  AddRows({u"1"_s});
  // QPointer turns null when its object is deleted, which lets the test tell a button taken off
  // its cell from one that is really gone.
  QPointer<CItemButton> b = list.SetItemButton(0, 3, u"编辑"_s);
  EXPECT_TRUE(list.RemoveItemButton(0, 3));
  // The cell loses its button at once, so a second removal finds nothing, although the object
  // lives until Flush.
  EXPECT_FALSE(list.RemoveItemButton(0, 3));
  EXPECT_EQ(list.GetItemButton(0, 3), nullptr);
  Flush();
  EXPECT_TRUE(b.isNull());
}

TEST_F(ReportCtrl, ButtonsOfRowsOutOfSightAreHidden) {
  // Forty rows of 30 pixels make 1200, four times the height of the widget, so the last row starts
  // out of sight.
  for (int i = 0; i < 40; ++i) AddRows({QString::number(i)});
  CItemButton* top = list.SetItemButton(0, 4, u"呼叫"_s);
  CItemButton* bottom = list.SetItemButton(39, 4, u"呼叫"_s);
  EXPECT_TRUE(top->isVisible());
  EXPECT_FALSE(bottom->isVisible());
  // Scrolling has to hide, show and place the handles anew, because their geometry is in viewport
  // coordinates.
  list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
  EXPECT_FALSE(top->isVisible());
  EXPECT_TRUE(bottom->isVisible());
  EXPECT_EQ(bottom->geometry(),
            CReportCtrl::ButtonRect(list.visualRect(list.model()->index(39, 4))));
}

TEST_F(ReportCtrl, ButtonInAColumnOfWidthZeroIsHidden) {
  AddRows({u"1"_s});
  CItemButton* b = list.SetItemButton(0, 0, u"x"_s);
  list.SetColumnWidth(0, 0);
  EXPECT_FALSE(b->isVisible());
}

TEST_F(ReportCtrl, APressOnAButtonNeitherSelectsNorEditsAndAReleaseAwayClicksNothing) {
  AddRows({u"1"_s, u"2"_s});
  list.SetEditable(true);
  // Row 0 is selected and the list editable, so if the press on row 1 leaked through to the list
  // it would show as a changed selection or an open editor.
  list.SelectItem(0);
  CItemButton* b = list.SetItemButton(1, 4, u"呼叫"_s);
  QSignalSpy clicked(&list, &CReportCtrl::ItemButtonClicked);
  QSignalSpy own(b, &CItemButton::clicked);
  const QPoint on = b->geometry().center();
  QTest::mousePress(list.viewport(), Qt::LeftButton, {}, on);
  EXPECT_TRUE(list.IsItemSelected(0));
  EXPECT_FALSE(list.IsItemSelected(1));
  // Press and release must both be on the button to count as a click; here the release falls on
  // another cell.
  QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, CellCentre(0, 1));
  EXPECT_EQ(clicked.count(), 0);
  ClickButton(b);
  EXPECT_EQ(clicked.count(), 1);
  // The click is told twice, by the button's own signal and by the list's, once each.
  EXPECT_EQ(own.count(), 1);
  EXPECT_FALSE(list.IsEditing());
  EXPECT_TRUE(list.IsItemSelected(0));
  // A click beside the button, in its cell, is the row's.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                    list.visualRect(list.model()->index(1, 4)).topLeft() + QPoint(1, 1));
  // In this cell the button starts about 5 pixels in and 4 down, so the point (1, 1) hits the bare
  // cell and selects the row.
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_TRUE(list.IsItemSelected(1));
}

TEST_F(ReportCtrl, ButtonCaptionsWithoutHandlesAreDrawnAndClicked) {
  AddRows({u"1"_s, u"2"_s});
  // Gives the cell a button without making an object for it, so it must be drawn, found and
  // clicked from the caption alone.
  ASSERT_TRUE(list.SetItemButtonCaption(0, 4, u"重呼"_s));
  EXPECT_FALSE(list.SetItemButtonCaption(0, 9, u"x"_s));
  EXPECT_TRUE(list.HasItemButton(0, 4));
  EXPECT_FALSE(list.HasItemButton(1, 4));
  EXPECT_EQ(list.GetItemButtonCaption(0, 4), u"重呼"_s);
  // A null text means no button here, as opposed to a button with an empty caption.
  EXPECT_TRUE(list.GetItemButtonCaption(1, 4).isNull());
  const QRect rect = list.ItemButtonRect(0, 4);
  EXPECT_EQ(rect, CReportCtrl::ButtonRect(list.visualRect(list.model()->index(0, 4))));
  EXPECT_TRUE(list.ItemButtonRect(1, 4).isEmpty());

  // Drawn: the button face differs from the bare cell beside it.
  const QImage shot = list.viewport()->grab().toImage();
  const QRect bare = list.visualRect(list.model()->index(1, 4));
  bool differs = false;
  // Compares points at the same x in rows 0 and 1, so what both rows draw alike cannot count. One
  // differing pixel is enough.
  for (int x = rect.left() + 2; x < rect.right() - 2 && !differs; ++x)
    differs = shot.pixelColor(x, rect.center().y()) !=
              shot.pixelColor(x, bare.center().y());
  EXPECT_TRUE(differs);

  QSignalSpy clicked(&list, &CReportCtrl::ItemButtonClicked);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked[0][0].toInt(), 0);
  EXPECT_EQ(clicked[0][1].toInt(), 4);
  // A handle asked for later is the same button.
  CItemButton* b = list.GetItemButton(0, 4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->text(), u"重呼"_s);
  EXPECT_EQ(list.GetItemButton(0, 4), b);
  // Handle and caption are one state: a text set through the handle must show in what the list
  // returns.
  b->setText(u"发放"_s);
  EXPECT_EQ(list.GetItemButtonCaption(0, 4), u"发放"_s);
}

TEST_F(ReportCtrl, HandleOfADeletedRowKnowsNoCell) {
  AddRows({u"1"_s, u"2"_s});
  QPointer<CItemButton> b = list.SetItemButton(0, 4, u"呼叫"_s);
  QSignalSpy clicked(&list, &CReportCtrl::ItemButtonClicked);
  list.DeleteItem(0);
  ASSERT_FALSE(b.isNull());  // deleted later: a click may be running
  // Without a cell the handle answers -1, not the index of the row that moved up into its place.
  EXPECT_EQ(b->Row(), -1);
  EXPECT_EQ(b->Column(), -1);
  EXPECT_FALSE(b->isVisible());
  // A click on the orphaned handle must not reach the list's receivers, who would act on a wrong
  // row.
  b->click();
  EXPECT_EQ(clicked.count(), 0);
  Flush();
  EXPECT_TRUE(b.isNull());
}

// ------------------------------------------------------------- many rows

TEST_F(ReportCtrl, RowsGoInAndOutInBlocks) {
  AddRows({u"a"_s, u"b"_s});
  QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);
  EXPECT_EQ(list.InsertItems(-1, {{u"x"_s}}), -1);
  // The first text of each entry goes into column 0, missing ones leave their cells empty, and an
  // entry with no texts still makes a row.
  EXPECT_EQ(list.InsertItems(1, {{u"c"_s, u"3"_s}, {u"d"_s}, {}}), 1);
  // Three rows, one signal: the views lay out once for the block and not once for each row.
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(Column(0), (QStringList{u"a"_s, u"c"_s, u"d"_s, u""_s, u"b"_s}));
  EXPECT_EQ(list.GetItemText(1, 1), u"3"_s);
  EXPECT_EQ(list.InsertItem(9, {u"e"_s, u"5"_s}), 5);
  EXPECT_EQ(list.GetItemText(5, 1), u"5"_s);

  CItemButton* b = list.SetItemButton(5, 4, u"呼叫"_s);
  // Six rows are present and 4 + 3 is 7, so the call is refused as a whole and not cut down to the
  // rows that exist.
  EXPECT_FALSE(list.DeleteItems(4, 3));  // past the end
  EXPECT_FALSE(list.DeleteItems(0, 0));
  // Takes out c, d and the empty row, so the button's row falls from 5 to 2.
  ASSERT_TRUE(list.DeleteItems(1, 3));
  EXPECT_EQ(Column(0), (QStringList{u"a"_s, u"b"_s, u"e"_s}));
  EXPECT_EQ(b->Row(), 2);
}

TEST_F(ReportCtrl, SetItemTextsChangesOnlyTheCellsThatDiffer) {
  AddRows({u"1"_s});
  list.SetItemText(0, 1, u"x"_s);
  QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
  // The third text is empty and so is its cell, so all three are equal and no signal goes out.
  EXPECT_TRUE(list.SetItemTexts(0, 0, {u"1"_s, u"x"_s, u""_s}));
  EXPECT_EQ(changed.count(), 0);
  // The texts start at column 1. x is equal already, y goes to column 2, the empty text fits
  // column 3, z goes to column 4, and the fifth text has no column left and is dropped.
  EXPECT_TRUE(list.SetItemTexts(0, 1, {u"x"_s, u"y"_s, u""_s, u"z"_s, u"past the end"_s}));
  ASSERT_EQ(changed.count(), 1);
  // One signal spans from the first differing cell to the last, so column 3 is covered though it
  // did not change.
  EXPECT_EQ(changed[0][0].toModelIndex().column(), 2);
  EXPECT_EQ(changed[0][1].toModelIndex().column(), 4);
  EXPECT_EQ(list.GetItemText(0, 2), u"y"_s);
  EXPECT_EQ(list.GetItemText(0, 4), u"z"_s);
  EXPECT_FALSE(list.SetItemTexts(1, 0, {u"a"_s}));
  EXPECT_FALSE(list.SetItemTexts(0, 5, {u"a"_s}));
}

TEST_F(ReportCtrl, ReorderMovesRowsWithTheirButtonsAndSelectionWhateverTheHeader) {
  AddRows({u"a"_s, u"b"_s, u"c"_s});
  CItemButton* b = list.SetItemButton(0, 4, u"呼叫"_s);
  list.SelectItem(0);
  // Sorting is switched off to show that reordering by the program does not depend on it.
  list.SetSortable(false);
  EXPECT_FALSE(list.ReorderItems({0, 1}));     // not every row
  EXPECT_FALSE(list.ReorderItems({0, 0, 1}));  // not a permutation
  EXPECT_FALSE(list.ReorderItems({0, 1, 3}));
  // The result below is the exact reverse of a, b, c, so the refused calls before had moved
  // nothing.
  ASSERT_TRUE(list.ReorderItems({2, 1, 0}));
  EXPECT_EQ(Column(0), (QStringList{u"c"_s, u"b"_s, u"a"_s}));
  EXPECT_EQ(b->Row(), 2);
  EXPECT_EQ(list.GetItemButton(2, 4), b);
  EXPECT_TRUE(list.IsItemSelected(2));
  // An order given by the program is no sort, so no column counts as the sorted one.
  EXPECT_EQ(list.GetSortColumn(), -1);
}

TEST_F(ReportCtrl, AListMadeUnsortableIgnoresHeaderClicks) {
  AddRows({u"b"_s, u"c"_s, u"a"_s});
  EXPECT_TRUE(list.IsSortable());
  list.SetSortable(false);
  EXPECT_FALSE(list.IsSortable());
  QSignalSpy sorted(&list, &CReportCtrl::Sorted);
  QHeaderView* header = list.horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
  EXPECT_EQ(Column(0), (QStringList{u"b"_s, u"c"_s, u"a"_s}));
  // The switch binds calls from the program too, not only clicks on the header.
  EXPECT_FALSE(list.SortItems(0, true));
  EXPECT_EQ(sorted.count(), 0);
  list.SetSortable();
  EXPECT_TRUE(list.SortItems(0, true));
  EXPECT_EQ(Column(0), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
}

// ------------------------------------------------------------- sorting

TEST_F(ReportCtrl, CellsCompareAsHexThenDecimalThenDateThenText) {
  // A reading counts only if both cells allow it; otherwise the next one is tried. So 1E5 against
  // 20 is 485 against 32 in hexadecimal, 2.5 against 10 is decimal, and 5 against x is text. One
  // percent sign at the end still makes a number.
  const std::vector<std::tuple<QString, QString, int>> cases = {
      {u"9"_s, u"A"_s, -1},       // hexadecimal integers
      {u"A"_s, u"10"_s, -1},
      {u"1E5"_s, u"20"_s, 1},     // 0x1E5 > 0x20
      {u"ff"_s, u"FF"_s, 0},
      {u"1.5"_s, u"-2"_s, 1},     // decimal numbers
      {u"50%"_s, u"7%"_s, 1},
      {u"2.5"_s, u"10"_s, -1},
      {u"2020-11-17 15:48:06"_s, u"2020-11-07 09:00:00"_s, 1},  // dates and times
      {u"2020-11-17"_s, u"2021-01-01"_s, -1},
      {u"9:05:00"_s, u"10:00:00"_s, -1},
      {u"abc"_s, u"abd"_s, -1},   // text
      {u"5"_s, u"x"_s, -1},
      {u""_s, u"5"_s, -1},
      {u"5%%"_s, u"6"_s, -1},     // two '%': text
      {u"12345678901234567890"_s, u"9"_s, 1},  // too long for hex: decimal
  };
  for (const auto& [a, b, want] : cases) {
    EXPECT_EQ(CReportCtrl::CompareCells(a, b), want) << a.toStdString() << " vs " << b.toStdString();
    // Swapping the cells must flip the sign. A comparison that called each of two cells the
    // smaller one would mislead the sort.
    EXPECT_EQ(CReportCtrl::CompareCells(b, a), -want) << b.toStdString() << " vs " << a.toStdString();
  }
}

TEST_F(ReportCtrl, SortOrdersHexBeforeDecimalReading) {
  // Read as hexadecimal these are 16, 9 and 10, hence the order 9, A, 10. A decimal reading would
  // have no place for A.
  AddRows({u"10"_s, u"9"_s, u"A"_s});
  QSignalSpy sorted(&list, &CReportCtrl::Sorted);
  ASSERT_TRUE(list.SortItems(0, true));
  EXPECT_EQ(Column(0), (QStringList{u"9"_s, u"A"_s, u"10"_s}));
  ASSERT_TRUE(list.SortItems(0, false));
  EXPECT_EQ(Column(0), (QStringList{u"10"_s, u"A"_s, u"9"_s}));
  ASSERT_EQ(sorted.count(), 2);
  EXPECT_EQ(sorted[0][0].toInt(), 0);
  EXPECT_TRUE(sorted[0][1].toBool());
  EXPECT_FALSE(sorted[1][1].toBool());
  EXPECT_EQ(list.GetSortColumn(), 0);
}

TEST_F(ReportCtrl, SortMovesWholeRowsWithTheirDataColoursAndButtons) {
  AddRows({u"2020-11-17 08:00:00"_s, u"2020-11-16 23:59:59"_s, u"2020-11-17 07:30:00"_s});
  for (int r = 0; r < 3; ++r) {
    // Notes the first row number in column 2, so the order after the sort can be read from there:
    // the time of 16 November, then 07:30, then 08:00 give 1, 2, 0.
    list.SetItemText(r, 2, QString::number(r));
    list.SetItemData(r, static_cast<quintptr>(100 + r));
  }
  // Colour, button, selection and the data value 100 all mark row 0, and after the sort all four
  // must be found on row 2.
  list.SetItemBkColor(0, 1, Qt::yellow);
  CItemButton* b = list.SetItemButton(0, 4, u"呼叫"_s);
  list.SelectItem(0);

  ASSERT_TRUE(list.SortItems(0, true));
  EXPECT_EQ(Column(2), (QStringList{u"1"_s, u"2"_s, u"0"_s}));
  EXPECT_EQ(list.GetItemData(2), 100u);
  EXPECT_EQ(list.GetItemBkColor(2, 1), QColor(Qt::yellow));
  EXPECT_EQ(list.GetItemButton(2, 4), b);
  EXPECT_EQ(b->Row(), 2);
  EXPECT_TRUE(list.IsItemSelected(2));
  EXPECT_FALSE(list.IsItemSelected(0));
}

TEST_F(ReportCtrl, ChangesForgetTheSortColumn) {
  AddRows({u"2"_s, u"1"_s});
  list.SortItems(0, false);
  // The changed cell is not even in the sorted column, yet any change of text drops the sort mark.
  list.SetItemText(0, 1, u"x"_s);
  EXPECT_EQ(list.GetSortColumn(), -1);
  list.SortItems(0, false);
  list.InsertItem(0);
  EXPECT_EQ(list.GetSortColumn(), -1);
  // The direction goes back to ascending as well, although the last sort was descending.
  EXPECT_TRUE(list.IsSortAscending());
}

TEST_F(ReportCtrl, SeparatorRowsSplitTheSortIntoRuns) {
  // The separators stay on rows 2 and 5, and only the rows between them are sorted: 3, 1 become 1,
  // 3 and 2, 0 become 0, 2. The last separator has an empty run behind it.
  AddRows({u"3"_s, u"1"_s, u"--"_s, u"2"_s, u"0"_s, u"--"_s});
  list.SetSeparator(u"--"_s);
  ASSERT_TRUE(list.SortItems(0, true));
  EXPECT_EQ(Column(0), (QStringList{u"1"_s, u"3"_s, u"--"_s, u"0"_s, u"2"_s, u"--"_s}));
}

TEST_F(ReportCtrl, SortKeepsEveryRowWhateverTheMix) {
  // Mixed kinds need not have a consistent order: A is below 10 in hexadecimal, 10 is below
  // 2020-01-01 as text, and that date is below A as text, which closes a circle. So the test asks
  // only that each row survives, the doubled 10 included.
  const QStringList mixed = {u"10"_s, u"b"_s, u"2020-01-01"_s, u"1.5"_s, u""_s, u"FF"_s,
                             u"3%"_s, u"x"_s, u"10"_s, u"12:00"_s, u"-1"_s, u"A"_s};
  AddRows(mixed);
  ASSERT_TRUE(list.SortItems(0, true));
  QStringList got = Column(0);
  QStringList want = mixed;
  got.sort();
  want.sort();
  EXPECT_EQ(got, want);
}

TEST_F(ReportCtrl, NoSortWithoutAVisibleClickableHeader) {
  AddRows({u"2"_s, u"1"_s});
  list.horizontalHeader()->setSectionsClickable(false);
  EXPECT_FALSE(list.SortItems(0, true));
  // Makes the header clickable again, which is why the same sort now works.
  list.SetSortable();
  EXPECT_TRUE(list.SortItems(0, true));
  list.horizontalHeader()->hide();
  EXPECT_FALSE(list.SortItems(0, false));
  // The refused descending sort has left the ascending order in place.
  EXPECT_EQ(Column(0), (QStringList{u"1"_s, u"2"_s}));
}

TEST_F(ReportCtrl, HeaderClickSortsAndASecondClickReverses) {
  AddRows({u"b"_s, u"c"_s, u"a"_s});
  QHeaderView* header = list.horizontalHeader();
  const QPoint at(header->sectionViewportPosition(0) + 10, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(Column(0), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
  // Column 0 is still marked as sorted ascending, so the same click now turns the order round.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(Column(0), (QStringList{u"c"_s, u"b"_s, u"a"_s}));
}

// ------------------------------------------------------------- editor

TEST_F(ReportCtrl, EditorOpensOnlyOnEditableCells) {
  AddRows({u"1"_s});
  // Cells are read-only until a column or the whole list is made editable.
  EXPECT_FALSE(list.StartEdit(0, 2));
  list.SetColumnEditable(2, true);
  // The column is editable now, but there is no row 1.
  EXPECT_FALSE(list.StartEdit(1, 2));
  ASSERT_TRUE(list.StartEdit(0, 2));
  EXPECT_TRUE(list.IsEditing());
  EXPECT_EQ(EditCell(), Cell(0, 2));
  // Opening the editor also selects its row.
  EXPECT_TRUE(list.IsItemSelected(0));
  list.EndEdit(false);
  list.SetEditable(true);
  EXPECT_TRUE(list.StartEdit(0, 0));
}

TEST_F(ReportCtrl, EnterStoresTheEditedText) {
  AddRows({u"1"_s});
  list.SetItemText(0, 2, u"张三"_s);
  list.SetColumnEditable(2, true);
  ASSERT_TRUE(list.StartEdit(0, 2));
  QLineEdit* editor = list.Editor();
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->text(), u"张三"_s);
  // The whole text is selected on opening, so the insert below replaces it and does not add to it.
  EXPECT_EQ(editor->selectedText(), u"张三"_s);
  EXPECT_EQ(editor->geometry(), list.visualRect(list.model()->index(0, 2)));

  QSignalSpy editing(&list, &CReportCtrl::TextEditing);
  QSignalSpy edited(&list, &CReportCtrl::TextEdited);
  editor->insert(u"李四"_s);  // typed
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(list.GetItemText(0, 2), u"李四"_s);
  EXPECT_FALSE(list.IsEditing());
  EXPECT_FALSE(editor->isVisible());
  // TextEditing carries the new text and asks for leave; TextEdited then names the cell that was
  // stored. Each comes once for one Enter.
  ASSERT_EQ(editing.count(), 1);
  EXPECT_EQ(editing[0][0].toInt(), 0);
  EXPECT_EQ(editing[0][1].toInt(), 2);
  EXPECT_EQ(editing[0][2].toString(), u"李四"_s);
  ASSERT_EQ(edited.count(), 1);
  EXPECT_EQ(edited[0][0].toInt(), 0);
  EXPECT_EQ(edited[0][1].toInt(), 2);
}

TEST_F(ReportCtrl, EscapeCancelsAndAnUnchangedTextSendsNothing) {
  AddRows({u"1"_s});
  list.SetEditable(true);
  QSignalSpy editing(&list, &CReportCtrl::TextEditing);
  list.StartEdit(0, 1);
  QTest::keyClicks(list.Editor(), u"x"_s);
  QTest::keyClick(list.Editor(), Qt::Key_Escape);
  EXPECT_EQ(list.GetItemText(0, 1), QString());
  list.StartEdit(0, 0);
  // Enter on an unchanged text closes the editor without asking the parent or reporting an edit.
  QTest::keyClick(list.Editor(), Qt::Key_Return);  // "1" as it was
  EXPECT_EQ(editing.count(), 0);
  EXPECT_FALSE(list.IsEditing());
}

TEST_F(ReportCtrl, ParentCanRejectAnEditedText) {
  AddRows({u"1"_s});
  list.SetEditable(true);
  // The answer travels back through a pointer, so the slot must run directly within the emit; the
  // list reads the value as soon as the signal returns.
  QObject::connect(&list, &CReportCtrl::TextEditing, &list,
                   [](int, int, const QString& text, int* answer) {
                     if (text.isEmpty()) *answer = -1;
                   });
  QSignalSpy edited(&list, &CReportCtrl::TextEdited);
  list.StartEdit(0, 0);
  list.Editor()->clear();
  // true asks for the text to be stored. The refusal keeps the old text, but the editor closes all
  // the same.
  list.EndEdit(true);
  EXPECT_EQ(list.GetItemText(0, 0), u"1"_s);
  EXPECT_EQ(edited.count(), 0);
  EXPECT_FALSE(list.IsEditing());
}

TEST_F(ReportCtrl, TabMovesToTheNextColumnAndWrapsOnTheSameRow) {
  AddRows({u"1"_s, u"2"_s});
  list.SetEditable(true);
  list.StartEdit(0, 3);
  QTest::keyClicks(list.Editor(), u"9"_s);
  QTest::keyClick(list.Editor(), Qt::Key_Tab);
  EXPECT_EQ(list.GetItemText(0, 3), u"9"_s);
  EXPECT_EQ(EditCell(), Cell(0, 4));
  // Column 4 is the last one, so Tab goes on at column 0 of the same row and not on the row below.
  QTest::keyClick(list.Editor(), Qt::Key_Tab);
  EXPECT_EQ(EditCell(), Cell(0, 0));
}

TEST_F(ReportCtrl, UpAndDownMoveBetweenRowsButNotPastTheEnds) {
  AddRows({u"1"_s, u"2"_s});
  list.SetEditable(true);
  list.StartEdit(0, 1);
  // There is no row above, so the editor stays open where it is, and the a typed next goes into
  // row 0.
  QTest::keyClick(list.Editor(), Qt::Key_Up);
  EXPECT_EQ(list.EditRow(), 0);
  QTest::keyClicks(list.Editor(), u"a"_s);
  // Down stores the text before it moves, and the column stays the same.
  QTest::keyClick(list.Editor(), Qt::Key_Down);
  EXPECT_EQ(list.GetItemText(0, 1), u"a"_s);
  EXPECT_EQ(EditCell(), Cell(1, 1));
  QTest::keyClick(list.Editor(), Qt::Key_Down);
  EXPECT_EQ(list.EditRow(), 1);
  QTest::keyClick(list.Editor(), Qt::Key_Up);
  EXPECT_EQ(list.EditRow(), 0);
}

TEST_F(ReportCtrl, ClickOnTheSelectedRowOpensTheEditorAndAnotherClickCommits) {
  AddRows({u"1"_s, u"2"_s});
  list.SetEditable(true);
  // The first click only selects the row; a click on a row already selected opens the editor in
  // the column that was hit.
  Click(1, 2);
  EXPECT_TRUE(list.IsItemSelected(1));
  EXPECT_FALSE(list.IsEditing());
  Click(1, 2);
  ASSERT_TRUE(list.IsEditing());
  EXPECT_EQ(EditCell(), Cell(1, 2));
  list.Editor()->insert(u"王五"_s);  // typed
  Click(0, 0);  // commits; opens nothing as an editor was open
  EXPECT_EQ(list.GetItemText(1, 2), u"王五"_s);
  EXPECT_FALSE(list.IsEditing());
}

TEST_F(ReportCtrl, DeletingTheEditedRowDropsTheEditor) {
  AddRows({u"1"_s, u"2"_s, u"3"_s});
  list.SetEditable(true);
  QSignalSpy editing(&list, &CReportCtrl::TextEditing);
  list.StartEdit(1, 0);
  list.Editor()->setText(u"typed"_s);
  // The cell goes away with its row, so the typed text is dropped and the parent is not asked
  // about it.
  list.DeleteItem(1);
  EXPECT_FALSE(list.IsEditing());
  EXPECT_EQ(editing.count(), 0);
  EXPECT_EQ(Column(0), (QStringList{u"1"_s, u"3"_s}));

  // On another row the text is kept before the row goes.
  list.StartEdit(1, 0);
  list.Editor()->setText(u"kept"_s);
  // The edited row moves from 1 to 0 here, so its text has to be stored while its place is still
  // known.
  list.DeleteItem(0);
  EXPECT_EQ(Column(0), QStringList{u"kept"_s});
}

TEST_F(ReportCtrl, ResizingAColumnCancelsTheEditor) {
  AddRows({u"1"_s});
  list.SetEditable(true);
  list.StartEdit(0, 0);
  list.Editor()->setText(u"lost"_s);
  // The open editor would no longer match the cell, so it is closed and its text is given up, not
  // stored.
  list.SetColumnWidth(0, 150);
  EXPECT_FALSE(list.IsEditing());
  EXPECT_EQ(list.GetItemText(0, 0), u"1"_s);
}

// ------------------------------------------------------------- checks

struct CheckCase {
  // The CHECK_ mode under test. The remaining fields are what is expected after a click on the box
  // of row 1, starting with row 0 checked and row 1 not.
  int mode;
  bool row1_checked;
  bool row0_checked;
  bool signal;
};

TEST_F(ReportCtrl, CheckClicksFollowTheCheckMode) {
  // CHECK_FREE toggles without a signal and CHECK_NOTIFY adds one. CHECK_SINGLE also clears row 0,
  // so one box stays checked, and CHECK_LOCKED changes nothing and reports nothing.
  const std::vector<CheckCase> cases = {
      {CReportCtrl::CHECK_FREE, true, true, false},
      {CReportCtrl::CHECK_NOTIFY, true, true, true},
      {CReportCtrl::CHECK_SINGLE, true, false, true},
      {CReportCtrl::CHECK_LOCKED, false, true, false},
  };
  list.SetCheckboxes(true);
  AddRows({u"1"_s, u"2"_s, u"3"_s});
  for (const CheckCase& c : cases) {
    // The list is shared by all cases, so checks and selection are put back to the same start
    // before each mode.
    list.SetCheck(0, true);
    list.SetCheck(1, false);
    list.SelectItem(2);
    list.SetCheckMode(c.mode);
    // Made anew in each pass, so its count starts at zero for every mode.
    QSignalSpy clicked(&list, &CReportCtrl::CheckClicked);
    const QRect box = list.CheckRect(1);
    ASSERT_FALSE(box.isEmpty());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(list.GetCheck(1), c.row1_checked) << c.mode;
    EXPECT_EQ(list.GetCheck(0), c.row0_checked) << c.mode;
    ASSERT_EQ(clicked.count(), c.signal ? 1 : 0) << c.mode;
    if (c.signal) {
      EXPECT_EQ(clicked[0][0].toInt(), 1);
      EXPECT_EQ(clicked[0][1].toInt(), CReportCtrl::MM_LBUTTONDOWN);
      // In the modes that report the click, the row whose box was hit also becomes the selected
      // and current one in place of row 2.
      EXPECT_TRUE(list.IsItemSelected(1));
      EXPECT_FALSE(list.IsItemSelected(2));
      EXPECT_EQ(list.currentIndex().row(), 1);
    }
    EXPECT_FALSE(list.IsEditing());
  }
}

TEST_F(ReportCtrl, FirstCheckedRowAndNoBoxesWithoutCheckboxes) {
  AddRows({u"1"_s, u"2"_s, u"3"_s});
  EXPECT_TRUE(list.CheckRect(0).isEmpty());
  EXPECT_EQ(list.GetFirstCheckedItem(), -1);
  // The check state is kept even while no boxes are shown.
  list.SetCheck(2, true);
  list.SetCheck(1, true);
  // The topmost checked row counts and not the one checked first, which was row 2.
  EXPECT_EQ(list.GetFirstCheckedItem(), 1);
}

TEST_F(ReportCtrl, SpaceKeyDoesNotToggleChecks) {
  list.SetCheckboxes(true);
  AddRows({u"1"_s});
  list.SelectItem(0);
  list.setFocus();
  // Qt's item views toggle a checkable current item on Space by default; the list must hold that
  // back.
  QTest::keyClick(&list, Qt::Key_Space);
  EXPECT_FALSE(list.GetCheck(0));
}

TEST_F(ReportCtrl, ClickOnACheckOfTheSelectedRowOpensNoEditor) {
  list.SetCheckboxes(true);
  list.SetEditable(true);
  AddRows({u"1"_s});
  list.SelectItem(0);
  // The row is selected and editable, so a click elsewhere in it would open the editor. On the box
  // it must only toggle the check.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.CheckRect(0).center());
  EXPECT_TRUE(list.GetCheck(0));
  EXPECT_FALSE(list.IsEditing());
}

}  // namespace
