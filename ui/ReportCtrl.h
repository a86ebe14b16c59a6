// The report list of every page: columns declared by one text, per-cell
// colours, sorting that knows numbers, dates and text, an in-place editor,
// push buttons inside cells and check-box selection modes. What it tells
// its parent goes out as signals; the historic message numbers are kept in
// the enum below so pages can map them.
#pragma once
#include <QColor>
#include <QString>
#include <QStringList>
#include <QTableView>

#include <vector>

#include "View.h"

class QLineEdit;
class CReportCtrl;
class CReportModel;
class CReportDelegate;

// A push button inside a cell. The list paints its cell buttons itself (a
// widget per cell does not scale to a day's patients); this is the handle a
// caller holds for one of them. It knows the cell it sits in (-1, -1 once
// the button or its row is gone); the row follows the row when rows are
// inserted, deleted or sorted.
class CItemButton : public QObject {
  Q_OBJECT

 public:
  int Row() const;
  int Column() const { return list_ ? column_ : -1; }
  QString text() const;
  void setText(const QString& caption);
  // As a click of the operator: clicked(), then the list's ItemButtonClicked.
  void click();
  // Drawn: the list is shown and the button's rectangle lies in its page.
  bool isVisible() const;
  // Where the button is drawn, in the list's viewport; empty out of sight.
  QRect geometry() const;

 signals:
  void clicked();

 private:
  friend class CReportCtrl;
  CItemButton(CReportCtrl* list, quint64 row_id, int column);
  CReportCtrl* list_;
  quint64 row_id_;
  int column_;
  mutable int row_hint_ = 0;
};

class CReportCtrl : public QTableView {
  Q_OBJECT

 public:
  // Numbers of the messages the list sends to its parent; each has the
  // signal named beside it.
  enum Message : UINT {
    RC_MSG_ITEM_BUTTON = WM_USER + 300,  // 1324 ItemButtonClicked: wparam row << 16 | column
    RC_MSG_CHECK_CLICK = 0xA710,         // CheckClicked: wparam row, lparam mouse message
    RC_MSG_SORTED = 0xA711,              // Sorted: wparam column, lparam 1 ascending / 0
    RC_MSG_EDITED = 0xA712,              // TextEdited: wparam row, lparam column
    RC_MSG_EDITING = 0xA713,             // TextEditing: lparam column << 16 | row
  };
  // Mouse messages reported with a check click.
  enum MouseMessage : int {
    MM_LBUTTONDOWN = 513,
    MM_LBUTTONDBLCLK = 515,
    MM_RBUTTONDOWN = 516,
    MM_RBUTTONDBLCLK = 518,
    MM_MBUTTONDOWN = 519,
    MM_MBUTTONDBLCLK = 521,
  };
  // What a click on a row's check box does.
  enum CheckMode : int {
    CHECK_FREE = 0,    // toggles, nothing else
    CHECK_NOTIFY = 1,  // toggles, selects the row alone, CheckClicked
    CHECK_SINGLE = 2,  // as 1, and at most one row stays checked
    CHECK_LOCKED = 3,  // clicks cannot change a check
  };
  enum Align : int { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2 };

  struct ColumnSpec {
    QString name;
    int width = 100;
    int align = ALIGN_LEFT;
  };

  explicit CReportCtrl(QWidget* parent = nullptr);
  ~CReportCtrl() override;

  // Columns from "name,width,align;name,width,align;..." (see ParseColumns).
  // Removes every row and column first. True when a column was added.
  bool SetColumns(const QString& spec);
  static std::vector<ColumnSpec> ParseColumns(const QString& spec);
  // Shares the width less 20 pixels among the columns by their widths.
  void FitColumns();
  int GetColumnCount() const;
  int GetColumnWidth(int column) const;
  void SetColumnWidth(int column, int width);
  int GetColumnAlign(int column) const;

  int GetItemCount() const;
  // Inserts an empty row at `index` (past the end: appended). Returns the
  // row, or -1 for a negative index.
  int InsertItem(int index);
  // The same with the row's first texts (one change for the views).
  int InsertItem(int index, const QStringList& texts);
  // Several rows at once, each with its first texts. Returns the first
  // row, or -1 for a negative index.
  int InsertItems(int index, const QList<QStringList>& rows);
  bool DeleteItem(int row);
  // `count` rows from `first` (all inside the list) at once.
  bool DeleteItems(int first, int count);
  // Returns how many rows there were.
  int DeleteAllItems();

  bool SetItemText(int row, int column, const QString& text);
  bool SetItemInt(int row, int column, int value);
  // Texts of the cells from `first_column` on; only cells whose text
  // differs change. False for a row or column outside the list.
  bool SetItemTexts(int row, int first_column, const QStringList& texts);
  QString GetItemText(int row, int column) const;
  bool SetItemData(int row, quintptr data);
  quintptr GetItemData(int row) const;

  // Per-cell colours; column -1 colours the whole row. An invalid colour
  // restores the default (the palette's text and base colours).
  bool SetItemTextColor(int row, int column, const QColor& colour);
  bool SetItemBkColor(int row, int column, const QColor& colour);
  QColor GetItemTextColor(int row, int column) const;
  QColor GetItemBkColor(int row, int column) const;

  // A button in the cell (made once; the cell's text is cleared). Returns
  // its handle, which lives until the button or its row goes.
  CItemButton* SetItemButton(int row, int column, const QString& caption);
  // The same without making a handle: what a list of many rows uses.
  bool SetItemButtonCaption(int row, int column, const QString& caption);
  bool RemoveItemButton(int row, int column);
  // nullptr when the cell has no button.
  CItemButton* GetItemButton(int row, int column) const;
  bool HasItemButton(int row, int column) const;
  // Null when the cell has no button.
  QString GetItemButtonCaption(int row, int column) const;
  // Where the cell's button is drawn, in viewport coordinates; empty when
  // it has none or it is out of sight.
  QRect ItemButtonRect(int row, int column) const;
  // Where a cell's button goes: at most 100 x 25 centred in the cell, then
  // inset by 5 pixels left and right and 2 top and bottom.
  static QRect ButtonRect(const QRect& cell);
  // Buttons are drawn with their cells; this only repaints them.
  void PlaceButtons();

  // Row height in pixels (what a row-height image list gave the list).
  void SetRowHeight(int pixels);

  // Check boxes in the first column.
  void SetCheckboxes(bool on);
  bool HasCheckboxes() const { return checkboxes_; }
  void SetCheckMode(int mode) { check_mode_ = mode; }
  int GetCheckMode() const { return check_mode_; }
  bool SetCheck(int row, bool checked);
  bool GetCheck(int row) const;
  int GetFirstCheckedItem() const;
  // The check box of a row, in viewport coordinates (empty without one).
  QRect CheckRect(int row) const;

  // Selects and focuses `row` alone.
  bool SelectItem(int row);
  bool IsItemSelected(int row) const;
  // The first selected row, -1 without one.
  int GetSelectedItem() const;
  // The text of the selected row's cell; empty without a selection.
  QString GetSelectedItemText(int column) const;
  // The first row whose cell in `column` reads `text`, -1 without one.
  int FindItem(int column, const QString& text) const;

  // In-place editor.
  void SetEditable(bool all_cells) { all_editable_ = all_cells; }
  void SetColumnEditable(int column, bool editable);
  bool IsColumnEditable(int column) const;
  bool StartEdit(int row, int column);
  // Commit stores a changed text unless the parent rejects it; cancel drops it.
  void EndEdit(bool commit);
  bool IsEditing() const { return edit_row_ >= 0; }
  int EditRow() const { return edit_row_; }
  int EditColumn() const { return edit_column_; }
  QLineEdit* Editor() const { return editor_; }

  // Sorting; works while the header is shown with clickable sections.
  bool SortItems(int column, bool ascending);
  // Clickable header sections, so header clicks sort (the default); off,
  // the rows keep the order their owner gives them.
  void SetSortable(bool sortable = true);
  bool IsSortable() const;
  // Rows in the order order[new row] = old row (a permutation of all rows);
  // rows keep their data, colours, buttons and selection. Works whatever
  // the header; forgets the sort column.
  bool ReorderItems(const std::vector<int>& order);
  int GetSortColumn() const { return sort_column_; }
  bool IsSortAscending() const { return sort_ascending_; }
  // Rows whose sort-column text equals the separator split the list into
  // runs that sort on their own. Empty: the whole list is one run.
  void SetSeparator(const QString& separator) { separator_ = separator; }
  // <0, 0, >0: hexadecimal integers, then decimal numbers (an optional
  // trailing '%'), then dates and times, then text.
  static int CompareCells(const QString& a, const QString& b);

 signals:
  void ItemButtonClicked(int row, int column);
  void CheckClicked(int row, int mouse_message);
  void Sorted(int column, bool ascending);
  void TextEdited(int row, int column);
  // Before an edited text is stored; set *answer negative to reject it.
  // The answer is read on return, so connect it directly (the default on
  // the UI thread), never queued.
  void TextEditing(int row, int column, const QString& text, int* answer);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnMouse(QMouseEvent* event, bool double_click);
  void OnHeaderClicked(int column);
  friend class CItemButton;
  friend class CReportDelegate;
  void ResetSort();
  void DropButton(CItemButton* button);
  bool ValidCell(int row, int column) const;
  // Where rows asked for at `index` go (-1: nowhere), after ending an edit
  // and the sort.
  int InsertPosition(int index);
  // The text or (`background`) the background colour of a cell, or of the
  // whole row for column -1.
  bool SetCellColour(int row, int column, const QColor& colour, bool background);
  QColor CellColour(int row, int column, bool background) const;
  // The row of a row id (-1 when gone); `hint` is where to look first.
  int RowOfId(quint64 id, int* hint) const;
  // The button cell under `pos` (viewport), if a press there hits it.
  bool ButtonAt(const QPoint& pos, int* row, int* column) const;
  bool IsButtonDown(int row, int column) const;
  void UpdateCell(int row, int column);

  CReportModel* model_;
  CReportDelegate* delegate_;
  QLineEdit* editor_ = nullptr;
  int edit_row_ = -1;
  int edit_column_ = -1;
  bool all_editable_ = false;
  std::vector<int> column_editable_;
  int check_mode_ = CHECK_NOTIFY;
  bool checkboxes_ = false;
  int sort_column_ = -1;
  bool sort_ascending_ = true;
  QString separator_;
  // The cell button held down by the mouse (row id 0: none).
  quint64 pressed_row_id_ = 0;
  int pressed_column_ = -1;
  bool pressed_down_ = false;
};
