/*
 * Implements a report list on QTableView, with coloured cells, cell buttons, check boxes, an
 * editor and sorting. CReportModel holds the rows, CReportCtrl changes them and has the model
 * signal it, and CReportDelegate paints from them, drawing buttons instead of making widgets. Row
 * numbers shift with inserts, deletes and sorts, so button handles and a held press keep a row's
 * id and find the row through RowOfId. Inserting, deleting, sorting and setting texts first close
 * the editor with EndEdit; its signals may let the page change the list, so rows are checked after
 * it.
 */
#include "ReportCtrl.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- row data

namespace {

// A button drawn in a cell. The handle is made only when a caller asks.
struct CellButton {
  // A row has at most one button per column: SetItemButtonCaption looks for an existing one before
  // adding.
  int column;
  QString caption;
  CItemButton* handle = nullptr;
};

// Colours are kept only for rows that were given one: the vectors stay
// empty (every cell the palette's) until then.
struct RowData {
  quint64 id = 0;  // never reused; cell button handles find their row by it
  quintptr item_data = 0;
  QStringList texts;
  // Each colour vector is either empty or has one entry per column.
  std::vector<QColor> text_colours;  // invalid: the palette's
  std::vector<QColor> bk_colours;
  std::vector<CellButton> buttons;
  // Kept even while check boxes are switched off; the model just does not show it then.
  bool checked = false;

  // Every row gets one text per column, and changing the columns removes the rows. A column that
  // passed ValidCell can thus index `texts` directly.
  RowData(quint64 row_id, int columns) : id(row_id), texts(columns) {}

  // The pointer goes into a vector, so it holds only until a button is added to or removed from
  // the row.
  CellButton* Button(int column) {
    for (CellButton& b : buttons)
      if (b.column == column) return &b;
    return nullptr;
  }
  const CellButton* Button(int column) const {
    for (const CellButton& b : buttons)
      if (b.column == column) return &b;
    return nullptr;
  }
};

// No entry gives an invalid colour, which the callers turn into the palette's.
QColor ColourOf(const std::vector<QColor>& colours, size_t column) {
  return column < colours.size() ? colours[column] : QColor();
}

Qt::Alignment ColumnAlignment(int align) {
  switch (align) {
    case CReportCtrl::ALIGN_CENTER:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case CReportCtrl::ALIGN_RIGHT:
      return Qt::AlignRight | Qt::AlignVCenter;
    default:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// atoi: leading blanks, a sign, digits; anything else ends the number.
int LeadingInt(const QString& s) {
  // Characters outside Latin-1 become '?', which ends the number too. "80px" gives 80 and "px"
  // gives 0.
  const QByteArray a = s.toLatin1();
  return std::atoi(a.constData());
}

}  // namespace

// Holds columns and rows and sends the signals the view depends on. Its changing methods take row
// and column as given; CReportCtrl checks them beforehand. Code that edits a row in place through
// Rows() must then call CellChanged, CellsChanged or RowChanged, or the view keeps showing the old
// state.
class CReportModel : public QAbstractTableModel {
 public:
  explicit CReportModel(QObject* parent) : QAbstractTableModel(parent) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    // Cells have no children, so below a valid parent there are no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const RowData& r = rows_[static_cast<size_t>(index.row())];
    const size_t c = static_cast<size_t>(index.column());
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        return r.texts[index.column()];
      case Qt::ForegroundRole: {
        const QColor colour = ColourOf(r.text_colours, c);
        // An empty answer leaves the palette's colour in place.
        return colour.isValid() ? QVariant(colour) : QVariant();
      }
      case Qt::BackgroundRole: {
        const QColor colour = ColourOf(r.bk_colours, c);
        return colour.isValid() ? QVariant(colour) : QVariant();
      }
      case Qt::TextAlignmentRole:
        return QVariant::fromValue(ColumnAlignment(columns_[c].align));
      case Qt::CheckStateRole:
        // Only the first column has a check state. With no answer the delegate draws no box.
        if (checkboxes_ && index.column() == 0) return r.checked ? Qt::Checked : Qt::Unchecked;
        return {};
      default:
        return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(columns_.size()))
      return {};
    if (role == Qt::DisplayRole) return columns_[static_cast<size_t>(section)].name;
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(ColumnAlignment(columns_[static_cast<size_t>(section)].align));
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Not user-checkable: the list itself decides what a click on a check
    // box does.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  void SetColumns(const std::vector<CReportCtrl::ColumnSpec>& columns) {
    beginResetModel();
    // Old rows have as many texts as there were old columns, so they cannot stay. Their button
    // handles must have been dropped already, which CReportCtrl::SetColumns does through
    // DeleteAllItems.
    rows_.clear();
    columns_ = columns;
    endResetModel();
  }

  void ClearRows() {
    // With no rows the range below would run from 0 to -1, which Qt does not accept.
    if (rows_.empty()) return;
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(rows_.size()) - 1);
    rows_.clear();
    endRemoveRows();
  }

  void InsertRow(int index, const QStringList& texts) {
    RowData row(++last_id_, static_cast<int>(columns_.size()));
    // Surplus texts are ignored and missing ones stay empty: with three columns, {"a"} becomes
    // "a", "", "".
    for (qsizetype c = 0; c < texts.size() && c < row.texts.size(); ++c) row.texts[c] = texts[c];
    beginInsertRows(QModelIndex(), index, index);
    rows_.insert(rows_.begin() + index, std::move(row));
    endInsertRows();
  }

  void InsertRows(int index, const QList<QStringList>& texts) {
    if (texts.isEmpty()) return;
    std::vector<RowData> rows;
    rows.reserve(static_cast<size_t>(texts.size()));
    for (const QStringList& t : texts) {
      RowData& row = rows.emplace_back(++last_id_, static_cast<int>(columns_.size()));
      for (qsizetype c = 0; c < t.size() && c < row.texts.size(); ++c) row.texts[c] = t[c];
    }
    // The whole block is announced once. Qt counts the last row in, so three rows at index 2 are
    // announced as 2 to 4.
    beginInsertRows(QModelIndex(), index, index + static_cast<int>(texts.size()) - 1);
    rows_.insert(rows_.begin() + index, std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    endInsertRows();
  }

  void RemoveRows(int first, int count) {
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    // The erase range excludes its end while the announced one includes it: first 2 and count 3
    // announce 2 to 4 and erase up to, but not including, 5.
    rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
    endRemoveRows();
  }

  void SetText(int row, int column, const QString& text) {
    rows_[static_cast<size_t>(row)].texts[column] = text;
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, {Qt::DisplayRole, Qt::EditRole});
  }

  // For texts the caller has already replaced; one signal covers the span from `first` to `last`.
  void CellsChanged(int row, int first, int last) {
    emit dataChanged(index(row, first), index(row, last), {Qt::DisplayRole, Qt::EditRole});
  }

  void CellChanged(int row, int column) {
    const QModelIndex i = index(row, column);
    // Without a list of roles everything about the cell counts as changed, which colours, checks
    // and buttons need.
    emit dataChanged(i, i);
  }
  void RowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  }

  void SetCheckboxes(bool on) {
    checkboxes_ = on;
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
  }

  // Rows in the order of `order` (order[new] = old); selections and other
  // persistent positions move with their rows.
  void Reorder(const std::vector<int>& order) {
    // Must come before any row moves, so that the view can save its state as persistent positions.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> new_of_old(order.size());
    std::vector<RowData> moved;
    moved.reserve(order.size());
    for (size_t n = 0; n < order.size(); ++n) {
      // Builds the inverse of `order`: {2, 0, 1} gives {1, 2, 0}, so old row 0 is now row 1. Each
      // old row has to occur exactly once, because its data is moved out on the next line.
      new_of_old[static_cast<size_t>(order[n])] = static_cast<int>(n);
      moved.push_back(std::move(rows_[static_cast<size_t>(order[n])]));
    }
    rows_ = std::move(moved);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
      to.push_back(index(new_of_old[static_cast<size_t>(i.row())], i.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  std::vector<RowData>& Rows() { return rows_; }
  const std::vector<RowData>& Rows() const { return rows_; }
  const std::vector<CReportCtrl::ColumnSpec>& Columns() const { return columns_; }

 private:
  std::vector<CReportCtrl::ColumnSpec> columns_;
  std::vector<RowData> rows_;
  // Incremented before use, so the first row has id 1 and 0 is free to mean "no row" in
  // pressed_row_id_.
  quint64 last_id_ = 0;
  bool checkboxes_ = false;
};

// Paints the cells with their own colours (from the model's roles) and the
// cell buttons over them; editing is the list's own, so the delegate makes
// no editors.
class CReportDelegate : public QStyledItemDelegate {
 public:
  CReportDelegate(CReportCtrl* list, CReportModel* model)
      : QStyledItemDelegate(list), list_(list), model_(model) {}

  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override {
    return nullptr;
  }
  // Opens the protected initStyleOption to CheckRect, which needs the same option that painting
  // uses.
  void Option(QStyleOptionViewItem* option, const QModelIndex& index) const {
    initStyleOption(option, index);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const CellButton* b = model_->Rows()[static_cast<size_t>(index.row())].Button(index.column());
    if (!b) return;
    // The mouse code uses the same rectangle, so what is drawn is also what can be clicked.
    const QRect rect = CReportCtrl::ButtonRect(option.rect);
    if (rect.width() <= 0 || rect.height() <= 0) return;
    QStyleOptionButton button;
    button.initFrom(list_);
    button.rect = rect;
    button.text = b->caption;
    // Replaces the state taken from the list, so the list's focus or hover does not show on the
    // button.
    button.state = QStyle::State_Enabled |
                   (list_->IsButtonDown(index.row(), index.column()) ? QStyle::State_Sunken
                                                                     : QStyle::State_Raised);
    list_->style()->drawControl(QStyle::CE_PushButton, &button, painter, list_);
  }

 private:
  CReportCtrl* list_;
  CReportModel* model_;
};

// ---------------------------------------------------------------- button

CItemButton::CItemButton(CReportCtrl* list, quint64 row_id, int column)
    : QObject(list), list_(list), row_id_(row_id), column_(column) {}

// The hint makes repeated lookups cheap and is renewed when the row has moved. A handle that was
// dropped, or whose row is gone, gives -1.
int CItemButton::Row() const { return list_ ? list_->RowOfId(row_id_, &row_hint_) : -1; }

QString CItemButton::text() const {
  const int row = Row();
  return row >= 0 ? list_->GetItemButtonCaption(row, column_) : QString();
}

void CItemButton::setText(const QString& caption) {
  const int row = Row();
  if (row >= 0) list_->SetItemButtonCaption(row, column_, caption);
}

void CItemButton::click() {
  const int row = Row();
  if (row < 0) return;
  // Taken before the signals, because a slot of clicked() may remove this button and clear list_.
  // The second signal then still goes out, with the row as it was at the time of the click.
  CReportCtrl* list = list_;
  const int column = column_;
  emit clicked();
  emit list->ItemButtonClicked(row, column);
}

// A button scrolled out of view has an empty geometry and counts as not visible.
bool CItemButton::isVisible() const { return list_ && list_->isVisible() && !geometry().isEmpty(); }

QRect CItemButton::geometry() const {
  const int row = Row();
  return row >= 0 ? list_->ItemButtonRect(row, column_) : QRect();
}

// ---------------------------------------------------------------- control

CReportCtrl::CReportCtrl(QWidget* parent)
    : QTableView(parent),
      model_(new CReportModel(this)),
      delegate_(new CReportDelegate(this, model_)) {
  setModel(model_);
  setItemDelegate(delegate_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Qt's own editing stays off; StartEdit places the list's line edit instead.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalHeader()->hide();
  QHeaderView* header = horizontalHeader();
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  // Lets a column shrink to width 0.
  header->setMinimumSectionSize(0);
  connect(header, &QHeaderView::sectionClicked, this, &CReportCtrl::OnHeaderClicked);
  // The editor was placed over its cell once and does not follow a column, so a resize closes it
  // and drops the typed text.
  connect(header, &QHeaderView::sectionResized, this, [this] { EndEdit(false); });
}

CReportCtrl::~CReportCtrl() {
  // Button handles are children of the list and go with it; none may find
  // its row meanwhile.
  for (RowData& r : model_->Rows())
    for (CellButton& b : r.buttons)
      if (b.handle) b.handle->list_ = nullptr;
  // Marks the editor as closed, so nothing that arrives during destruction acts on it.
  edit_row_ = edit_column_ = -1;
}

bool CReportCtrl::ValidCell(int row, int column) const {
  // Also the test to repeat after EndEdit, when the page may have removed rows or columns.
  return row >= 0 && row < GetItemCount() && column >= 0 && column < GetColumnCount();
}

// ----- columns

std::vector<CReportCtrl::ColumnSpec> CReportCtrl::ParseColumns(const QString& spec) {
  // Entries are parted by ';' and their fields by ','. "Name,80;;Age" gives two columns: Name, 80
  // wide, and Age with the width and alignment a ColumnSpec starts with. The empty entry is
  // skipped.
  std::vector<ColumnSpec> columns;
  for (const QString& entry : spec.split(u';')) {
    if (entry.isEmpty()) continue;
    const QStringList fields = entry.split(u',');
    ColumnSpec c;
    c.name = fields.value(0);
    if (fields.size() > 1) c.width = LeadingInt(fields[1]);
    if (fields.size() > 2) {
      const int a = LeadingInt(fields[2]);
      // A number that is not one of the known alignments means left.
      c.align = (a == ALIGN_CENTER || a == ALIGN_RIGHT) ? a : ALIGN_LEFT;
    }
    columns.push_back(c);
  }
  return columns;
}

bool CReportCtrl::SetColumns(const QString& spec) {
  // The editor and the rows go while the old columns still exist, since committing a text needs
  // its cell.
  EndEdit(true);
  DeleteAllItems();
  const std::vector<ColumnSpec> columns = ParseColumns(spec);
  model_->SetColumns(columns);
  // Every column starts as not editable, so SetColumnEditable has to be called after the columns
  // are set.
  column_editable_.assign(columns.size(), 0);
  ResetSort();
  for (size_t i = 0; i < columns.size(); ++i)
    horizontalHeader()->resizeSection(static_cast<int>(i), std::max(0, columns[i].width));
  // False means the text named no column; the former rows and columns are gone all the same.
  return !columns.empty();
}

// Scales all columns by the same factor so that together they fill the width less 20 pixels.
// Widths 100 and 200 in a list 620 wide have 600 to share and become 200 and 400. Division rounds
// down, so the sum does not exceed the space.
void CReportCtrl::FitColumns() {
  const int columns = GetColumnCount();
  const int available = width() - 20;
  long long total = 0;
  for (int c = 0; c < columns; ++c) total += GetColumnWidth(c);
  // Also keeps the division below from meeting a total of zero.
  if (total <= 0 || available <= 0) return;
  for (int c = 0; c < columns; ++c)
    SetColumnWidth(c, static_cast<int>(GetColumnWidth(c) * (long long)available / total));
}

int CReportCtrl::GetColumnCount() const { return model_->columnCount(); }

int CReportCtrl::GetColumnWidth(int column) const {
  return horizontalHeader()->sectionSize(column);
}

void CReportCtrl::SetColumnWidth(int column, int width) {
  horizontalHeader()->resizeSection(column, std::max(0, width));
}

int CReportCtrl::GetColumnAlign(int column) const {
  if (column < 0 || column >= GetColumnCount()) return ALIGN_LEFT;
  return model_->Columns()[static_cast<size_t>(column)].align;
}

// ----- rows

int CReportCtrl::GetItemCount() const { return model_->rowCount(); }

// Forgets which column the rows are sorted by, so the next header click sorts ascending. Inserts
// and text changes call it; the delete methods do not, as removing rows leaves the others in
// order.
void CReportCtrl::ResetSort() {
  sort_column_ = -1;
  sort_ascending_ = true;
}

int CReportCtrl::RowOfId(quint64 id, int* hint) const {
  const auto& rows = model_->Rows();
  const int n = static_cast<int>(rows.size());
  // The row usually has not moved, so the hinted place is tried before the search through all
  // rows.
  if (*hint >= 0 && *hint < n && rows[static_cast<size_t>(*hint)].id == id) return *hint;
  for (int r = 0; r < n; ++r)
    if (rows[static_cast<size_t>(r)].id == id) return *hint = r;
  return -1;
}

// A button may be removed from inside its own click (the page acts on the
// click by removing the row), so its handle is detached now and deleted
// later.
void CReportCtrl::DropButton(CItemButton* button) {
  if (!button) return;
  // From here on the handle answers as having no row, even if the page still holds it.
  button->list_ = nullptr;
  button->deleteLater();
}

int CReportCtrl::InsertItem(int index) { return InsertItem(index, {}); }

// Gives the row where an insert takes place: past the end means at the end, so 99 in a list of
// five gives 5, and a negative index gives -1. The count is read after EndEdit, because the page
// may change it there.
int CReportCtrl::InsertPosition(int index) {
  EndEdit(true);
  ResetSort();
  return index < 0 ? -1 : std::min(index, GetItemCount());
}

int CReportCtrl::InsertItem(int index, const QStringList& texts) {
  index = InsertPosition(index);
  if (index >= 0) model_->InsertRow(index, texts);
  // The row actually used, which may be smaller than the one asked for, or -1.
  return index;
}

int CReportCtrl::InsertItems(int index, const QList<QStringList>& rows) {
  index = InsertPosition(index);
  if (index >= 0) model_->InsertRows(index, rows);
  return index;
}

bool CReportCtrl::DeleteItem(int row) {
  if (row < 0 || row >= GetItemCount()) return false;
  // An editor on the row that goes is dropped: its text has no cell left.
  if (IsEditing()) EndEdit(edit_row_ != row);
  // Ending the editor can run the page's code, which may have removed rows, so the row is tested
  // again.
  if (row >= GetItemCount()) return false;
  RowData& r = model_->Rows()[static_cast<size_t>(row)];
  // A press still held on this row is forgotten, and its release will click nothing.
  if (r.id == pressed_row_id_) pressed_row_id_ = 0;
  for (CellButton& b : r.buttons) DropButton(b.handle);
  model_->RemoveRows(row, 1);
  return true;
}

bool CReportCtrl::DeleteItems(int first, int count) {
  // The whole range must exist or nothing is deleted: first 3 with count 3 fails in a list of five
  // rows.
  if (first < 0 || count < 1 || first + count > GetItemCount()) return false;
  // Commits an editor outside the range and drops one inside it. With first 2 and count 3, an
  // editor on row 4 loses its text.
  if (IsEditing()) EndEdit(edit_row_ < first || edit_row_ >= first + count);
  if (first + count > GetItemCount()) return false;
  for (int row = first; row < first + count; ++row) {
    RowData& r = model_->Rows()[static_cast<size_t>(row)];
    if (r.id == pressed_row_id_) pressed_row_id_ = 0;
    for (CellButton& b : r.buttons) DropButton(b.handle);
  }
  // The handles had to be dropped before this, as the rows hold the list's pointers to them.
  model_->RemoveRows(first, count);
  return true;
}

int CReportCtrl::DeleteAllItems() {
  EndEdit(true);
  const int count = GetItemCount();
  pressed_row_id_ = 0;
  for (RowData& r : model_->Rows())
    for (CellButton& b : r.buttons) DropButton(b.handle);
  model_->ClearRows();
  return count;
}

bool CReportCtrl::SetItemText(int row, int column, const QString& text) {
  // Comes first, so text still in the editor cannot later overwrite the value set here.
  EndEdit(true);
  ResetSort();
  if (!ValidCell(row, column)) return false;
  // An equal text counts as success but sends no signal, which spares a repaint when a page
  // rewrites the same values.
  if (model_->Rows()[static_cast<size_t>(row)].texts[column] == text) return true;
  model_->SetText(row, column, text);
  return true;
}

bool CReportCtrl::SetItemTexts(int row, int first_column, const QStringList& texts) {
  EndEdit(true);
  ResetSort();
  if (!ValidCell(row, first_column)) return false;
  QStringList& cells = model_->Rows()[static_cast<size_t>(row)].texts;
  int first = -1, last = -1;
  // Texts that would fall beyond the last column are ignored.
  for (qsizetype i = 0; i < texts.size() && first_column + i < cells.size(); ++i) {
    QString& cell = cells[first_column + i];
    if (cell == texts[i]) continue;
    cell = texts[i];
    if (first < 0) first = first_column + static_cast<int>(i);
    last = first_column + static_cast<int>(i);
  }
  // One signal spans all changed cells: changes in columns 1 and 3 are sent as 1 to 3.
  if (first >= 0) model_->CellsChanged(row, first, last);
  return true;
}

bool CReportCtrl::SetItemInt(int row, int column, int value) {
  return SetItemText(row, column, QString::number(value));
}

QString CReportCtrl::GetItemText(int row, int column) const {
  if (!ValidCell(row, column)) return {};
  return model_->Rows()[static_cast<size_t>(row)].texts[column];
}

bool CReportCtrl::SetItemData(int row, quintptr data) {
  if (row < 0 || row >= GetItemCount()) return false;
  // The list only stores the value. It moves with its row when the list is sorted.
  model_->Rows()[static_cast<size_t>(row)].item_data = data;
  return true;
}

quintptr CReportCtrl::GetItemData(int row) const {
  if (row < 0 || row >= GetItemCount()) return 0;
  return model_->Rows()[static_cast<size_t>(row)].item_data;
}

// ----- colours

namespace {

// Returns false when nothing needs repainting. A column of -1 colours the whole row. An invalid
// colour restores the palette's, and a row that never had a colour keeps its vector empty.
bool SetColour(std::vector<QColor>& colours, int columns, int column, const QColor& colour) {
  if (colours.empty()) {
    if (!colour.isValid()) return false;  // default already
    colours.resize(static_cast<size_t>(columns));
  }
  if (column < 0)
    std::fill(colours.begin(), colours.end(), colour);
  else
    colours[static_cast<size_t>(column)] = colour;
  return true;
}

}  // namespace

bool CReportCtrl::SetCellColour(int row, int column, const QColor& colour, bool background) {
  // -1 is allowed here as the column and stands for the whole row.
  if (row < 0 || row >= GetItemCount() || column < -1 || column >= GetColumnCount()) return false;
  RowData& r = model_->Rows()[static_cast<size_t>(row)];
  if (!SetColour(background ? r.bk_colours : r.text_colours, GetColumnCount(), column, colour))
    return true;
  if (column < 0)
    model_->RowChanged(row);
  else
    model_->CellChanged(row, column);
  return true;
}

QColor CReportCtrl::CellColour(int row, int column, bool background) const {
  if (!ValidCell(row, column)) return {};
  const RowData& r = model_->Rows()[static_cast<size_t>(row)];
  const QColor c =
      ColourOf(background ? r.bk_colours : r.text_colours, static_cast<size_t>(column));
  // What the user sees: the cell's own colour, or the palette's where none was set.
  return c.isValid() ? c : palette().color(background ? QPalette::Base : QPalette::Text);
}

bool CReportCtrl::SetItemTextColor(int row, int column, const QColor& colour) {
  return SetCellColour(row, column, colour, false);
}

bool CReportCtrl::SetItemBkColor(int row, int column, const QColor& colour) {
  return SetCellColour(row, column, colour, true);
}

QColor CReportCtrl::GetItemTextColor(int row, int column) const {
  return CellColour(row, column, false);
}

QColor CReportCtrl::GetItemBkColor(int row, int column) const {
  return CellColour(row, column, true);
}

// ----- buttons

bool CReportCtrl::SetItemButtonCaption(int row, int column, const QString& caption) {
  if (!ValidCell(row, column)) return false;
  RowData& r = model_->Rows()[static_cast<size_t>(row)];
  bool changed = false;
  if (CellButton* b = r.Button(column)) {
    if (b->caption != caption) {
      b->caption = caption;
      changed = true;
    }
  } else {
    r.buttons.push_back(CellButton{column, caption});
    changed = true;
  }
  // A new or renamed button clears the cell's text. SetText already signals the change, so
  // CellChanged is needed only when the text was empty.
  if (!r.texts[column].isEmpty()) {
    model_->SetText(row, column, QString());
  } else if (changed) {
    model_->CellChanged(row, column);
  }
  return true;
}

CItemButton* CReportCtrl::SetItemButton(int row, int column, const QString& caption) {
  if (!SetItemButtonCaption(row, column, caption)) return nullptr;
  RowData& r = model_->Rows()[static_cast<size_t>(row)];
  // Never null here, because the call above has just made the button or found it.
  CellButton* b = r.Button(column);
  if (!b->handle) {
    b->handle = new CItemButton(this, r.id, column);
    // The row is known at this moment, so the first lookup needs no search.
    b->handle->row_hint_ = row;
  }
  return b->handle;
}

bool CReportCtrl::RemoveItemButton(int row, int column) {
  if (!ValidCell(row, column)) return false;
  RowData& r = model_->Rows()[static_cast<size_t>(row)];
  auto it = std::find_if(r.buttons.begin(), r.buttons.end(),
                         [column](const CellButton& b) { return b.column == column; });
  if (it == r.buttons.end()) return false;
  DropButton(it->handle);
  r.buttons.erase(it);
  // Without this, a press held on the removed button would stay pending until the mouse is
  // released.
  if (r.id == pressed_row_id_ && column == pressed_column_) pressed_row_id_ = 0;
  model_->CellChanged(row, column);
  return true;
}

// Makes the handle on first use. HasItemButton and GetItemButtonCaption answer without making one.
CItemButton* CReportCtrl::GetItemButton(int row, int column) const {
  if (!ValidCell(row, column)) return nullptr;
  RowData& r = model_->Rows()[static_cast<size_t>(row)];
  CellButton* b = r.Button(column);
  if (!b) return nullptr;
  if (!b->handle) {
    // Handles are made on demand; the list owns them.
    b->handle = new CItemButton(const_cast<CReportCtrl*>(this), r.id, column);
    b->handle->row_hint_ = row;
  }
  return b->handle;
}

bool CReportCtrl::HasItemButton(int row, int column) const {
  return ValidCell(row, column) && model_->Rows()[static_cast<size_t>(row)].Button(column);
}

QString CReportCtrl::GetItemButtonCaption(int row, int column) const {
  if (!ValidCell(row, column)) return {};
  const CellButton* b = model_->Rows()[static_cast<size_t>(row)].Button(column);
  return b ? b->caption : QString();
}

// A button takes at most 100 by 25 pixels, centred in its cell, less a margin of 5 at the sides
// and 2 above and below. A cell of 120 by 30 at the origin gives a button at (15, 4) of 90 by 21.
// A cell 10 wide leaves no width, which the callers test for.
QRect CReportCtrl::ButtonRect(const QRect& cell) {
  const int w = std::min(cell.width(), 100);
  const int h = std::min(cell.height(), 25);
  const QRect centred(cell.x() + (cell.width() - w) / 2, cell.y() + (cell.height() - h) / 2, w, h);
  return centred.adjusted(5, 2, -5, -2);
}

// In viewport coordinates. Empty when the cell has no button, is scrolled out of view or is too
// small for one.
QRect CReportCtrl::ItemButtonRect(int row, int column) const {
  if (!HasItemButton(row, column)) return {};
  const QRect cell = visualRect(model_->index(row, column));
  if (cell.isEmpty() || !cell.intersects(viewport()->rect())) return {};
  const QRect target = ButtonRect(cell);
  if (target.width() <= 0 || target.height() <= 0) return {};
  return target;
}

bool CReportCtrl::ButtonAt(const QPoint& pos, int* row, int* column) const {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) return false;
  // A cell without a button gives an empty rectangle, which contains no point, so one test covers
  // both cases. The outputs are written only on success.
  if (!ItemButtonRect(index.row(), index.column()).contains(pos)) return false;
  *row = index.row();
  *column = index.column();
  return true;
}

bool CReportCtrl::IsButtonDown(int row, int column) const {
  // Compares the id, not the row number, so the pressed look stays with the right row if rows move
  // while the mouse is held.
  return pressed_row_id_ != 0 && pressed_down_ && column == pressed_column_ &&
         model_->Rows()[static_cast<size_t>(row)].id == pressed_row_id_;
}

void CReportCtrl::UpdateCell(int row, int column) {
  if (row >= 0 && row < GetItemCount())
    viewport()->update(visualRect(model_->index(row, column)));
}

// Buttons are painted, not placed as widgets, so a repaint is all it takes.
void CReportCtrl::PlaceButtons() { viewport()->update(); }

void CReportCtrl::SetRowHeight(int pixels) {
  verticalHeader()->setMinimumSectionSize(std::max(1, pixels));
  verticalHeader()->setDefaultSectionSize(std::max(1, pixels));
}

// ----- checks

void CReportCtrl::SetCheckboxes(bool on) {
  checkboxes_ = on;
  model_->SetCheckboxes(on);
}

bool CReportCtrl::SetCheck(int row, bool checked) {
  if (row < 0 || row >= GetItemCount()) return false;
  RowData& r = model_->Rows()[static_cast<size_t>(row)];
  // Only a real change repaints. CheckClicked is not sent from here; it belongs to mouse clicks.
  if (r.checked != checked) {
    r.checked = checked;
    model_->CellChanged(row, 0);
  }
  return true;
}

bool CReportCtrl::GetCheck(int row) const {
  if (row < 0 || row >= GetItemCount()) return false;
  return model_->Rows()[static_cast<size_t>(row)].checked;
}

int CReportCtrl::GetFirstCheckedItem() const {
  const auto& rows = model_->Rows();
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r].checked) return static_cast<int>(r);
  return -1;
}

QRect CReportCtrl::CheckRect(int row) const {
  if (!checkboxes_ || row < 0 || row >= GetItemCount() || GetColumnCount() == 0) return {};
  const QModelIndex index = model_->index(row, 0);
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  // The delegate adds the check state, font and text to the option; from these the style works out
  // where it draws the box.
  delegate_->Option(&option, index);
  return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

// ----- selection

bool CReportCtrl::SelectItem(int row) {
  if (row < 0 || row >= GetItemCount()) return false;
  const QModelIndex index = model_->index(row, 0);
  // Makes the row both current and the only one selected.
  selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  return true;
}

bool CReportCtrl::IsItemSelected(int row) const {
  return row >= 0 && row < GetItemCount() && selectionModel()->isRowSelected(row, QModelIndex());
}

int CReportCtrl::GetSelectedItem() const {
  int first = -1;
  // Several rows may be selected, and Qt gives them in no promised order, so the topmost is
  // searched for.
  for (const QModelIndex& i : selectionModel()->selectedRows())
    if (first < 0 || i.row() < first) first = i.row();
  return first;
}

QString CReportCtrl::GetSelectedItemText(int column) const {
  const int row = GetSelectedItem();
  return row < 0 ? QString() : GetItemText(row, column);
}

int CReportCtrl::FindItem(int column, const QString& text) const {
  for (int row = 0; row < GetItemCount(); ++row)
    if (GetItemText(row, column) == text) return row;
  return -1;
}

// ----- editor

void CReportCtrl::SetColumnEditable(int column, bool editable) {
  if (column < 0 || column >= static_cast<int>(column_editable_.size())) return;
  column_editable_[static_cast<size_t>(column)] = editable ? 1 : 0;
}

bool CReportCtrl::IsColumnEditable(int column) const {
  if (column < 0 || column >= GetColumnCount()) return false;
  // all_editable_ overrides the settings of the single columns.
  return all_editable_ || column_editable_[static_cast<size_t>(column)] != 0;
}

bool CReportCtrl::StartEdit(int row, int column) {
  if (!ValidCell(row, column) || !IsColumnEditable(column)) return false;
  if (IsEditing()) {
    EndEdit(true);
    // Committing the previous editor may have changed the list, so the cell is tested again.
    if (!ValidCell(row, column)) return false;
  }
  SelectItem(row);
  // Moves the current position to the edited column without touching the row selection just made.
  selectionModel()->setCurrentIndex(model_->index(row, column), QItemSelectionModel::NoUpdate);
  const QModelIndex index = model_->index(row, column);
  // Has to come before visualRect is read below, as scrolling moves the cell.
  scrollTo(index);
  if (!editor_) {
    // One editor is made on first use and kept. Its parent is the viewport, so the cell's
    // rectangle applies to it as it is.
    editor_ = new QLineEdit(viewport());
    editor_->setFrame(true);
    // Lets eventFilter see Tab, Enter, Escape and the arrow keys before the line edit does.
    editor_->installEventFilter(this);
  }
  editor_->setAlignment(ColumnAlignment(GetColumnAlign(column)));
  editor_->setGeometry(visualRect(index));
  editor_->setFont(font());
  editor_->setText(GetItemText(row, column));
  editor_->selectAll();
  edit_row_ = row;
  edit_column_ = column;
  editor_->show();
  editor_->setFocus();
  return true;
}

// Closes the editor and, with `commit`, offers the text to the page. TextEditing lets a slot
// refuse by setting the answer below zero; otherwise the text is stored and TextEdited follows. An
// unchanged text sends neither signal.
void CReportCtrl::EndEdit(bool commit) {
  if (!IsEditing()) return;
  const int row = edit_row_;
  const int column = edit_column_;
  const QString text = editor_->text();
  // Closed before the parent hears of it: its answer may change the list.
  edit_row_ = edit_column_ = -1;
  // Focus goes to the list before the editor is hidden, or Qt would pass it on to some other
  // widget.
  if (editor_->hasFocus()) setFocus();
  editor_->hide();
  if (!commit || !ValidCell(row, column) || text == GetItemText(row, column)) return;
  int answer = 0;
  emit TextEditing(row, column, text, &answer);
  // The slot may have removed the row or the column, in which case there is no cell left to write
  // to.
  if (answer < 0 || !ValidCell(row, column)) return;
  model_->SetText(row, column, text);
  ResetSort();
  emit TextEdited(row, column);
}

bool CReportCtrl::eventFilter(QObject* watched, QEvent* event) {
  if (watched != editor_ || event->type() != QEvent::KeyPress || !IsEditing())
    return QTableView::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const int row = edit_row_;
  const int column = edit_column_;
  switch (key->key()) {
    case Qt::Key_Tab: {
      // Tab stays in the row and goes from the last column back to the first. If the next column
      // is not editable, StartEdit declines and the editor just stays closed.
      const int next = column + 1 < GetColumnCount() ? column + 1 : 0;
      EndEdit(true);
      StartEdit(row, next);
      return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
      EndEdit(true);
      return true;
    case Qt::Key_Escape:
      EndEdit(false);
      return true;
    case Qt::Key_Up:
      // In the first row the key is swallowed and the editor stays open; Down does the same in the
      // last row.
      if (row > 0) {
        EndEdit(true);
        StartEdit(row - 1, column);
      }
      return true;
    case Qt::Key_Down:
      if (row + 1 < GetItemCount()) {
        EndEdit(true);
        StartEdit(row + 1, column);
      }
      return true;
    default:
      return QTableView::eventFilter(watched, event);
  }
}

void CReportCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !IsEditing()) {
    event->accept();  // no check toggling from the keyboard
    return;
  }
  QTableView::keyPressEvent(event);
}

// ----- mouse

namespace {

// Buttons other than right and middle are reported as left.
int MouseMessageOf(Qt::MouseButton button, bool double_click) {
  switch (button) {
    case Qt::RightButton:
      return double_click ? CReportCtrl::MM_RBUTTONDBLCLK : CReportCtrl::MM_RBUTTONDOWN;
    case Qt::MiddleButton:
      return double_click ? CReportCtrl::MM_MBUTTONDBLCLK : CReportCtrl::MM_MBUTTONDOWN;
    default:
      return double_click ? CReportCtrl::MM_LBUTTONDBLCLK : CReportCtrl::MM_LBUTTONDOWN;
  }
}

}  // namespace

void CReportCtrl::mousePressEvent(QMouseEvent* event) { OnMouse(event, false); }

void CReportCtrl::mouseDoubleClickEvent(QMouseEvent* event) { OnMouse(event, true); }

void CReportCtrl::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_row_id_ == 0) {
    QTableView::mouseMoveEvent(event);
    return;
  }
  // A held button looks pressed only while the mouse is over it.
  int hint = 0;
  // The row may have moved or gone since the press, so it is looked up by id on every move.
  const int row = RowOfId(pressed_row_id_, &hint);
  const bool down =
      row >= 0 && ItemButtonRect(row, pressed_column_).contains(event->position().toPoint());
  if (down != pressed_down_) {
    pressed_down_ = down;
    // A row that has gone comes as -1, which UpdateCell ignores.
    UpdateCell(row, pressed_column_);
  }
  event->accept();
}

void CReportCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (pressed_row_id_ == 0 || event->button() != Qt::LeftButton) {
    // While a cell button is held, the release of another mouse button is ignored and the press
    // goes on.
    if (pressed_row_id_ == 0) QTableView::mouseReleaseEvent(event);
    return;
  }
  int hint = 0;
  const int row = RowOfId(pressed_row_id_, &hint);
  const int column = pressed_column_;
  // Cleared before the click is sent, because its handler may open a dialog or delete the row, and
  // the press must be over by then.
  pressed_row_id_ = 0;
  pressed_down_ = false;
  event->accept();
  if (row < 0) return;
  UpdateCell(row, column);
  // Letting go away from the button cancels the click.
  if (!ItemButtonRect(row, column).contains(event->position().toPoint())) return;
  const CellButton* b = model_->Rows()[static_cast<size_t>(row)].Button(column);
  // With a handle, click() sends both the handle's clicked and the list's ItemButtonClicked;
  // without one the list sends its own signal. It goes out once either way.
  if (b && b->handle) {
    b->handle->click();
  } else {
    emit ItemButtonClicked(row, column);
  }
}

// Handles presses and double clicks in a fixed order: close the editor, cell button, check box,
// Qt's selection, notice of the check, and last the editor for a second click on the same row.
void CReportCtrl::OnMouse(QMouseEvent* event, bool double_click) {
  // Noted before the editor closes, so a click that ends one edit does not begin another.
  const bool had_editor = IsEditing();
  EndEdit(true);

  // A press on a cell button is the button's: it neither selects, checks
  // nor opens the editor. The click comes on release over the button.
  int button_row, button_column;
  if (event->button() == Qt::LeftButton &&
      ButtonAt(event->position().toPoint(), &button_row, &button_column)) {
    pressed_row_id_ = model_->Rows()[static_cast<size_t>(button_row)].id;
    pressed_column_ = button_column;
    pressed_down_ = true;
    UpdateCell(button_row, button_column);
    event->accept();
    return;
  }

  const QPoint pos = event->position().toPoint();
  const QModelIndex index = indexAt(pos);
  const int row = index.isValid() ? index.row() : -1;
  const int column = index.isValid() ? index.column() : -1;
  // Read before Qt handles the press below, since that press selects the row and would make this
  // true for a first click as well.
  const bool was_current = row >= 0 && IsItemSelected(row) && currentIndex().row() == row;

  // A left click on a check box toggles it, unless the mode locks checks.
  bool check_changed = false;
  if (row >= 0 && event->button() == Qt::LeftButton && CheckRect(row).contains(pos)) {
    // Set even when checks are locked, so a click on the box does not open the editor.
    check_changed = true;
    if (check_mode_ != CHECK_LOCKED) SetCheck(row, !GetCheck(row));
  }

  if (double_click)
    QTableView::mouseDoubleClickEvent(event);
  else
    QTableView::mousePressEvent(event);

  if (check_changed && (check_mode_ == CHECK_NOTIFY || check_mode_ == CHECK_SINGLE) &&
      row < GetItemCount()) {
    SelectItem(row);
    // Ticking a row unticks all the others; unticking it leaves none ticked.
    if (check_mode_ == CHECK_SINGLE && GetCheck(row))
      for (int r = 0; r < GetItemCount(); ++r)
        if (r != row) SetCheck(r, false);
    // Sent after all ticks have settled, so a slot that reads them sees the final state.
    emit CheckClicked(row, MouseMessageOf(event->button(), double_click));
  }

  // The row was already selected and current before this click. StartEdit itself declines columns
  // that are not editable.
  if (event->button() == Qt::LeftButton && !had_editor && !check_changed && was_current)
    StartEdit(row, column);
}

// ----- sorting

namespace {

// A whole hexadecimal integer that fits 64 bits.
std::optional<unsigned long long> HexValue(const QString& s) {
  if (s.isEmpty()) return std::nullopt;
  unsigned long long v = 0;
  for (QChar ch : s) {
    const char16_t c = ch.unicode();
    int d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return std::nullopt;
    // If the top four bits are in use, one more digit would push them out. Sixteen F digits still
    // fit; a seventeenth is refused.
    if (v >> 60) return std::nullopt;  // would overflow
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

// A whole decimal number, optionally with one trailing '%'.
std::optional<double> DecimalValue(QString s) {
  // Keeps out forms that strtod would accept as well, such as "inf", "nan" and "0x1F".
  static const QRegularExpression number(
      u"^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"_s);
  // "45%" and "45" both count as 45.
  if (s.endsWith(u'%')) s.chop(1);
  if (!number.match(s).hasMatch()) return std::nullopt;
  const QByteArray a = s.toLatin1();
  char* end = nullptr;
  const double v = std::strtod(a.constData(), &end);
  // The whole text must have been read, and a number too large for a double, such as 1e999, is
  // refused.
  if (end != a.constData() + a.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A date, a time or both, in the forms this program writes and in the
// user's locale. Times alone count from the same day.
std::optional<qint64> DateValue(const QString& s) {
  static constexpr QStringView kDateTimes[] = {
      u"yyyy-M-d H:m:s", u"yyyy-M-d H:m", u"yyyy/M/d H:m:s", u"yyyy/M/d H:m",
      u"yyyy.M.d H:m:s", u"yyyy.M.d H:m"};
  static constexpr QStringView kDates[] = {u"yyyy-M-d", u"yyyy/M/d", u"yyyy.M.d"};
  static constexpr QStringView kTimes[] = {u"H:m:s", u"H:m"};
  const QString t = s.trimmed();
  if (t.isEmpty()) return std::nullopt;
  // Times without a date are all placed on this day, so "8:30" sorts before "9:15" and ahead of
  // any later full date.
  const QDate day0(1899, 12, 30);
  auto value = [](const QDate& d, const QTime& tm) {
    // UTC has no daylight saving, so no hour is missing or doubled in the order.
    return QDateTime(d, tm, Qt::UTC).toMSecsSinceEpoch();
  };
  for (QStringView f : kDateTimes) {
    const QDateTime dt = QDateTime::fromString(t, f.toString());
    if (dt.isValid()) return value(dt.date(), dt.time());
  }
  for (QStringView f : kDates) {
    const QDate d = QDate::fromString(t, f.toString());
    if (d.isValid()) return value(d, QTime(0, 0));
  }
  for (QStringView f : kTimes) {
    const QTime tm = QTime::fromString(t, f.toString());
    if (tm.isValid()) return value(day0, tm);
  }
  // Only texts that match none of the fixed forms are tried in the locale's short and then long
  // format.
  const QLocale locale = QLocale::system();
  for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
    const QDateTime dt = locale.toDateTime(t, type);
    if (dt.isValid()) return value(dt.date(), dt.time());
    const QDate d = locale.toDate(t, type);
    if (d.isValid()) return value(d, QTime(0, 0));
    const QTime tm = locale.toTime(t, type);
    if (tm.isValid()) return value(day0, tm);
  }
  return std::nullopt;
}

template <typename T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Quicksort of `idx[lo..hi]` with the middle element as pivot. Indices stay
// in bounds whatever the comparison answers.
template <typename Cmp>
void QuickSort(std::vector<int>& idx, int lo, int hi, const Cmp& cmp) {
  while (lo < hi) {
    // The pivot is kept as a row number, not as a position, because the swaps may move it.
    const int pivot = idx[static_cast<size_t>(lo + (hi - lo) / 2)];
    int i = lo;
    int j = hi;
    // Afterwards lo..j holds what does not sort after the pivot and i..hi what does not sort
    // before it. Keys 3, 1, 2 with pivot 1 become 1, 3, 2, and the last two are sorted next. Equal
    // keys may change places.
    while (i <= j) {
      while (i <= hi && cmp(idx[static_cast<size_t>(i)], pivot) < 0) ++i;
      while (j >= lo && cmp(idx[static_cast<size_t>(j)], pivot) > 0) --j;
      if (i <= j) {
        std::swap(idx[static_cast<size_t>(i)], idx[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    }
    // Recurse into the smaller part, loop on the larger one.
    if (j - lo < hi - i) {
      // Only the smaller part recurses, so the depth grows with the logarithm of the row count
      // even for unlucky input.
      QuickSort(idx, lo, j, cmp);
      lo = i;
    } else {
      QuickSort(idx, i, hi, cmp);
      hi = j;
    }
  }
}

}  // namespace

// Tries hexadecimal, decimal, date and then text, and uses a kind only if both cells have it. "10"
// and "9" are read as hexadecimal, 16 and 9, which keeps the order of whole decimal numbers. "1.5"
// is not hexadecimal, so "1.5" and "10" compare as decimals.
int CReportCtrl::CompareCells(const QString& a, const QString& b) {
  if (!a.isEmpty() && !b.isEmpty()) {
    const auto ha = HexValue(a);
    const auto hb = HexValue(b);
    if (ha && hb) return Order(*ha, *hb);
  }
  {
    const auto da = DecimalValue(a);
    const auto db = DecimalValue(b);
    if (da && db) return Order(*da, *db);
  }
  {
    const auto ta = DateValue(a);
    const auto tb = DateValue(b);
    if (ta && tb) return Order(*ta, *tb);
  }
  const int c = QString::localeAwareCompare(a, b);
  // Reduced to -1, 0 or 1, so the caller can negate it for descending order.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool CReportCtrl::SortItems(int column, bool ascending) {
  QHeaderView* header = horizontalHeader();
  // A hidden or unclickable header also stops sorts asked for by code.
  if (header->isHidden() || !header->sectionsClickable()) return false;
  if (column < 0 || column >= GetColumnCount()) return false;
  EndEdit(true);
  // Set after EndEdit, which would reset the sort when it commits a text.
  sort_column_ = column;
  sort_ascending_ = ascending;

  const int n = GetItemCount();
  const auto& rows = model_->Rows();
  std::vector<int> order(static_cast<size_t>(n));
  // Row numbers are sorted first and the rows are moved once, in Reorder.
  std::iota(order.begin(), order.end(), 0);
  auto cmp = [&](int x, int y) {
    const int c = CompareCells(rows[static_cast<size_t>(x)].texts[column],
                               rows[static_cast<size_t>(y)].texts[column]);
    return ascending ? c : -c;
  };
  auto is_separator = [&](int r) {
    return !separator_.isEmpty() && rows[static_cast<size_t>(r)].texts[column] == separator_;
  };
  int start = 0;
  // Separator rows stay where they are and the blocks between them are sorted on their own: 3, 1,
  // -, 2, 0 with separator "-" becomes 1, 3, -, 0, 2. The extra step at r == n closes the last
  // block. Two separators in a row give an empty range, which QuickSort skips.
  for (int r = 0; r <= n; ++r) {
    if (r == n || is_separator(r)) {
      QuickSort(order, start, r - 1, cmp);
      start = r + 1;
    }
  }
  model_->Reorder(order);
  emit Sorted(column, ascending);
  return true;
}

bool CReportCtrl::ReorderItems(const std::vector<int>& order) {
  const size_t n = static_cast<size_t>(GetItemCount());
  if (order.size() != n) return false;
  // Together with the size test this ensures each row occurs exactly once, as Reorder requires.
  // {0, 0, 1} is refused, and the editor and the sort state are then left as they were.
  std::vector<char> seen(n, 0);
  for (int old : order) {
    if (old < 0 || static_cast<size_t>(old) >= n || seen[static_cast<size_t>(old)]) return false;
    seen[static_cast<size_t>(old)] = 1;
  }
  EndEdit(true);
  ResetSort();
  model_->Reorder(order);
  return true;
}

void CReportCtrl::SetSortable(bool sortable) {
  // SortItems reads this same setting, so it governs calls from code as well as clicks.
  horizontalHeader()->setSectionsClickable(sortable);
  horizontalHeader()->viewport()->update();
}

bool CReportCtrl::IsSortable() const { return horizontalHeader()->sectionsClickable(); }

void CReportCtrl::OnHeaderClicked(int column) {
  // A second click on the sorted column turns the order round; another column, or any column after
  // ResetSort, starts ascending.
  SortItems(column, column == sort_column_ ? !sort_ascending_ : true);
}
