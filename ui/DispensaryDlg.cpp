/*
 * Runs the dispensary's working page: five lists, one for each patient state, with a quick find
 * above them. The patient manager reports changes to bridge_; OnMessage turns them into single-row
 * updates or, through Refill and SyncList, into a comparison with the manager's whole list. User
 * actions go the other way: a button, key or menu finds the patient by the SN in the row and hands
 * an operation to OperatePatient. Two timers start automatic calls, passes and endings by the same
 * route. Patient fields are read under PatientLock, copied, and used after the lock is released.
 */
#include "DispensaryDlg.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "DataManage.h"
#include "DbgLogDialog.h"
#include "DlgPatient.h"
#include "DlgSelectRet.h"
#include "LikePattern.h"
#include "LocalDb.h"
#include "MessageBox.h"
#include "ParamIni.h"
#include "PatientManage.h"
#include "ReportCtrl.h"
#include "RestartFlag.h"
#include "SysCfg.h"
#include "TermText.h"
#include "comm.h"
#include "platform/clock.h"
#include "qtext.h"
#include "ss_db.h"
#include "ss_log.h"
#include "Timers.h"

using namespace Qt::StringLiterals;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr int kStates = 5;
// A state above 4 makes the patient manager search all five lists.
constexpr int kAllLists = 5;
// Managed by this host.
constexpr int kManagedGroup = -1;
constexpr int kRowHeight = 25;
constexpr int kSuggestionHeight = 120;

void Tip(const QString& text) { ShowTip(text.toStdU16String()); }

bool AskOkCancel(QWidget* parent, const QString& text) {
  return ShowMessageBox(parent, text, u"提示"_s, QMessageBox::Ok | QMessageBox::Cancel,
                        QMessageBox::Question) == QMessageBox::Ok;
}

// "%Y-%m-%d %H:%M:%S" local time; -1 when it is not such a text.
std::time_t ParseLocalTime(const char* text) {
  std::tm tm{};
  int n = std::sscanf(text, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                      &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
  if (n != 6) return -1;
  // struct tm counts years from 1900 and months from 0: year 2024 becomes 124, May becomes 4. With
  // tm_isdst at -1, mktime works out itself whether summer time applies.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Upper group: the lists of the patients still to be called.
constexpr int kUpperGroup = 0;
constexpr int kLowerGroup = 1;

}  // namespace

// One patient's texts and numbers as copied by ReadFields, so that rows are written without
// touching the patient or its lock again.
struct CDispensaryDlg::RowFields {
  QString sn, ticket, code, name, time, dispensary, state_text;
  int window = 0;
  int state = 0;
};

// ---------------------------------------------------------------- opening

CDispensaryDlg::CDispensaryDlg(CPatientManage* patients, QWidget* parent)
    : QWidget(parent),
      patients_(patients ? patients : GetPatientManage()),
      bridge_([this](UINT msg, WPARAM w, LPARAM l) { return OnMessage(msg, w, l); }) {
  // Read before BuildLists, which chooses the tabs and the title of the waiting list's time column
  // from it.
  need_sign_ = CSysCfg::GetNeedSign();
  BuildFind();
  BuildLists();
  DoLayout();
  connect(qApp, &QApplication::focusChanged, this, &CDispensaryDlg::OnFocusChanged);

  if (patients_) {
    // The page registers before it asks for the notice, so that it is among the receivers; the
    // constructor itself fills no list.
    patients_->RegisterView(&bridge_);
    patients_->NotifyListsReloaded();
  }
  // Until now resizeEvent leaves the suggestion lists alone, because they and the edits may not
  // exist yet.
  ready_ = true;

  StartRepeating(sweep_timer_, SweepIntervalMs, this, &CDispensaryDlg::OnSweepTimer);
  StartRepeating(pass_timer_, PassIntervalMs, this, &CDispensaryDlg::OnPassTimer);
}

CDispensaryDlg::~CDispensaryDlg() {
  sweep_timer_.stop();
  pass_timer_.stop();
  // The children go in QWidget's destructor, when this is no page any more:
  // nothing they or the application signal may reach it then.
  disconnect(qApp, nullptr, this, nullptr);
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
  // Core threads that still send get 0 at once instead of waiting for a
  // page that is going.
  bridge_.SetClosing();
}

void CDispensaryDlg::BuildFind() {
  find_group_ = new QGroupBox(u"快速查找"_s, this);
  auto* row = new QHBoxLayout(find_group_);
  // Index 0, 1, 2 stands for code, name and ticket in labels_, edits_ and suggestions_ alike, and
  // must agree with FIELD_CODE, FIELD_NAME and FIELD_TICKET; the order here must not change alone.
  const QString texts[3] = {u"卡号/病历号:"_s, u"姓名或拼音首字母:"_s, u"票号:"_s};
  const int widths[3] = {110, 110, 120};
  for (int f = 0; f < 3; ++f) {
    labels_[f] = new QLabel(texts[f], find_group_);
    edits_[f] = new QLineEdit(find_group_);
    // The design width when there is room, never less than a ticket number.
    edits_[f]->setMinimumWidth(kFindEditMinWidth);
    edits_[f]->setMaximumWidth(widths[f] * 2);
    edits_[f]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    edits_[f]->installEventFilter(this);
    // textEdited fires for typing only: the setText in OnSuggestionChosen starts no new search.
    connect(edits_[f], &QLineEdit::textEdited, this, [this, f] { OnFindTextEdited(f); });
    row->addWidget(labels_[f]);
    row->addWidget(edits_[f], 1);
    row->addSpacing(f < 2 ? 8 : 4);
  }
  find_button_ = new QPushButton(u"查询"_s, find_group_);
  connect(find_button_, &QPushButton::clicked, this, &CDispensaryDlg::OnFind);
  accept_all_ = new QPushButton(u"一键受理"_s, find_group_);
  accept_all_->hide();
  connect(accept_all_, &QPushButton::clicked, this, &CDispensaryDlg::OnAcceptAll);
  row->addWidget(find_button_);
  row->addWidget(accept_all_);
  row->addStretch(2);
}

// The entries must stand in the order RowTexts fills them: nine texts from SN to state, then the
// button columns. need_sign changes only the title of the waiting list's time column.
QString CDispensaryDlg::ColumnSpec(int state, bool need_sign) {
  // Column 3's entry is "卡号/病历号" as in the quick-find results.
  const QString head = u"SN, 0, 1;SORT, 0, 1;票号, 0, 1;卡号/病历号, 0, 1;病人姓名, 0, 1;"_s;
  switch (state) {
    case PATIENT_NOT_SIGNED:
      return head +
             u"缴费时间, 0, 1;%1, 0, 1;窗口, 0, 1;票号状态, 0, 1;签到, 0, 1; , 0, 1"_s.arg(TermText(10));
    case PATIENT_WAITING:
      return head + u"%1时间, 0, 1;%2, 0, 1;窗口, 0, 1;票号状态, 0, 1;呼叫, 0, 1;编辑, 0, 1"_s.arg(
                        need_sign ? u"签到"_s : u"缴费"_s, TermText(10));
    case PATIENT_CALLED:
    case PATIENT_PASSED:
      return head + u"呼叫时间, 0, 1;%1, 0, 1;窗口, 0, 1;票号状态, 0, 1;%2, 0, 1;重呼, 0, 1"_s.arg(
                        TermText(10), TermText(7));
    case PATIENT_DONE:
      return head +
             u"%1, 0, 1;%2, 0, 1;窗口, 0, 1;票号状态, 0, 1;重呼, 0, 1;"_s.arg(TermText(16), TermText(10));
    default:
      return QString();
  }
}

void CDispensaryDlg::BuildLists() {
  upper_group_ = new QGroupBox(TermText(4), this);
  lower_group_ = new QGroupBox(TermText(5), this);
  upper_tab_ = new QTabWidget(upper_group_);
  lower_tab_ = new QTabWidget(lower_group_);
  for (QGroupBox* group : {upper_group_, lower_group_}) {
    auto* box = new QVBoxLayout(group);
    box->addWidget(group == upper_group_ ? upper_tab_ : lower_tab_);
  }
  for (int s = 0; s < kStates; ++s) {
    auto* list = new CReportCtrl(this);
    list->SetColumns(ColumnSpec(s, need_sign_));
    list->SetRowHeight(kRowHeight);
    list->setShowGrid(true);
    // The queue order is what a live list means: no header sorts it.
    list->SetSortable(false);
    list->installEventFilter(this);
    connect(list, &CReportCtrl::ItemButtonClicked, this,
            [this, s](int row, int column) { OnItemButton(s, row, column); });
    lists_[s] = list;
  }
  lists_[PATIENT_CALLED]->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lists_[PATIENT_CALLED], &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) {
            QMenu* menu = MakeCalledListMenu(this);
            menu->exec(lists_[PATIENT_CALLED]->viewport()->mapToGlobal(pos));
            delete menu;
          });

  // Each tab's page holds its list, which takes the whole page.
  auto add_tab = [](QTabWidget* tab, CReportCtrl* list, const QString& title) {
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(list);
    tab->addTab(page, title);
  };
  if (need_sign_) {
    // Entry i must be the state shown on tab i, as ShowTabList and SelectPatientRow go by that:
    // with signing in, the waiting list is tab 1, without it tab 0.
    upper_states_ = {PATIENT_NOT_SIGNED, PATIENT_WAITING};
    add_tab(upper_tab_, lists_[PATIENT_NOT_SIGNED], u"未签到"_s);
  } else {
    upper_states_ = {PATIENT_WAITING};
  }
  add_tab(upper_tab_, lists_[PATIENT_WAITING], u"未呼叫"_s);
  lower_states_ = {PATIENT_CALLED, PATIENT_PASSED, PATIENT_DONE};
  add_tab(lower_tab_, lists_[PATIENT_CALLED], u"已呼叫"_s);
  add_tab(lower_tab_, lists_[PATIENT_PASSED], u"已过号"_s);
  add_tab(lower_tab_, lists_[PATIENT_DONE], TermText(6));

  // Without signing in, the not-signed-in list has no tab and stays hidden.
  lists_[PATIENT_NOT_SIGNED]->setVisible(need_sign_);
  // Lists are hidden one by one and not only by their tab page. The waiting list starts visible
  // only when it is the first tab; otherwise ShowTabList shows it when its tab is chosen.
  lists_[PATIENT_WAITING]->setVisible(!need_sign_);
  lists_[PATIENT_PASSED]->hide();
  lists_[PATIENT_DONE]->hide();
  connect(upper_tab_, &QTabWidget::currentChanged, this,
          [this](int tab) { ShowTabList(kUpperGroup, tab); });
  connect(lower_tab_, &QTabWidget::currentChanged, this,
          [this](int tab) { ShowTabList(kLowerGroup, tab); });

  // The suggestion lists open over the page, under their edits.
  for (int f = 0; f < 3; ++f) {
    auto* s = new QListWidget(this);
    s->hide();
    s->installEventFilter(this);
    connect(s, &QListWidget::itemClicked, this, [this, f] { OnSuggestionChosen(f); });
    suggestions_[f] = s;
  }
}

void CDispensaryDlg::ShowTabList(int group, int tab) {
  const std::vector<int>& states = group == kUpperGroup ? upper_states_ : lower_states_;
  for (size_t i = 0; i < states.size(); ++i)
    lists_[states[i]]->setVisible(static_cast<int>(i) == tab);
}

void CDispensaryDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (ready_) PlaceSuggestions();
}

void CDispensaryDlg::DoLayout() {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(10, 10, 10, 10);
  page->setSpacing(10);
  page->addWidget(find_group_);
  // The lists take the room the quick find leaves, half each.
  page->addWidget(upper_group_, 1);
  page->addWidget(lower_group_, 1);
}

// The lists are children of the page, not of the group box, so the edit's corner is mapped to page
// coordinates. QRect::bottom() is the last row inside: an edit at y 20 with height 24 ends at 43,
// and its list starts at 44.
void CDispensaryDlg::PlaceSuggestions() {
  for (int f = 0; f < 3; ++f) {
    const QRect edit(edits_[f]->mapTo(this, QPoint(0, 0)), edits_[f]->size());
    suggestions_[f]->setGeometry(edit.left(), edit.bottom() + 1, edit.width(), kSuggestionHeight);
  }
}

void CDispensaryDlg::FitColumns(CReportCtrl* list) {
  // Ten shares of the list's width: 0, 0, 0.7, 1.3, 1, 2, 1, 1, 1, 1, 1.
  const int t = std::max(0, (list->width() - kListFrame) / 10);
  // With 1000 pixels to share, t is 100 and the widths are 0, 0, 70, 130, 100, 200 and five times
  // 100, 1000 in all. The first two columns get no width but still hold the SN and the position,
  // which the code reads back.
  const int widths[11] = {0, 0, t * 7 / 10, t * 13 / 10, t, 2 * t, t, t, t, t, t};
  for (int c = 0; c < std::min(11, list->GetColumnCount()); ++c) list->SetColumnWidth(c, widths[c]);
}

// ---------------------------------------------------------------- messages

LRESULT CDispensaryDlg::OnMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_RX_QUICK_FIND) {
    // The box is ours whatever happens to the choice.
    const CPatientPtr p = TakeQuickFindPatient(wparam);
    if (!IsRestartFlagSet()) OnQuickFindChoice(p, lparam);
    return 0;
  }
  if (IsRestartFlagSet()) return 0;
  // A patient only for the patient messages: RC_MSG_ITEM_BUTTON packs a row and a column into the
  // same value, so it must not be read through before the switch.
  const auto* patient = reinterpret_cast<const CPatient*>(wparam);
  switch (msg) {
    case WM_RX_PATIENT_STATE:
      if (patient) AddOrUpdateRow(patient);
      break;
    // Must come while the patient still has its old state, since DeleteRow looks for the row in
    // that state's list; WM_RX_PATIENT_STATE then adds it under the new one.
    case WM_RX_PATIENT_CHANGING:
      if (patient) DeleteRow(patient);
      break;
    case WM_RX_LISTS_RELOADED:
      Refill(lparam);
      break;
    case WM_RX_PATIENT_OPERATION:
      if (patient) {
        int state;
        QString sn;
        {
          Guard g(PatientLock());
          state = patient->state;
          sn = rx::qt_from_gbk(patient->sn());
        }
        if (CReportCtrl* list = List(state)) {
          const int row = FindRow(list, sn);
          if (row >= 0) list->SetItemText(row, COL_STATE, u"处理中。。。"_s);
        }
      }
      break;
    case WM_RX_PATIENT_UPDATED:
      if (patient) AddOrUpdateRow(patient);
      Refill(lparam);
      break;
    case CReportCtrl::RC_MSG_ITEM_BUTTON: {
      const int state = StateOf(reinterpret_cast<const CReportCtrl*>(lparam));
      // The row is in the high part of wparam, the column in the low 16 bits: 0x3000A is row 3,
      // column 10.
      if (state >= 0)
        OnItemButton(state, static_cast<int>(wparam >> 16), static_cast<int>(wparam & 0xFFFF));
      break;
    }
    case WM_RX_CALL_FIRST_WAITING:
      if (lists_[PATIENT_WAITING]->GetItemCount() > 0)
        CallOrDispense(PATIENT_WAITING, 0, PATIENT_OP_CALL);
      break;
    default:
      break;
  }
  return 0;
}

void CDispensaryDlg::Refill(LPARAM which) {
  // 0 to 4 refreshes one list; a value outside, such as -1 or 5, refreshes all five.
  if (which >= 0 && which < kStates) {
    SyncList(static_cast<int>(which));
    return;
  }
  for (int s = 0; s < kStates; ++s) SyncList(s);
}

// ---------------------------------------------------------------- rows

CReportCtrl* CDispensaryDlg::List(int state) const {
  return state >= 0 && state < kStates ? lists_[state] : nullptr;
}

int CDispensaryDlg::StateOf(const CReportCtrl* list) const {
  for (int s = 0; s < kStates; ++s)
    if (lists_[s] == list) return s;
  return -1;
}

QString CDispensaryDlg::Text(const char* gbk) {
  const size_t n = std::strlen(gbk);
  bool ascii = true;
  // Bytes below 0x80 mean the same in GBK and Latin-1, so plain ASCII needs neither conversion nor
  // cache.
  for (size_t i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(gbk[i]) < 0x80;
  if (ascii) return QString::fromLatin1(gbk, static_cast<qsizetype>(n));
  // Names and dispensaries come back on every refresh: each is converted once.
  const QByteArray key = QByteArray::fromRawData(gbk, static_cast<qsizetype>(n));
  auto it = texts_.constFind(key);
  if (it != texts_.constEnd()) return it.value();
  // The cache is emptied as a whole once it holds more than the limit, so it never exceeds the
  // limit by more than one entry.
  if (texts_.size() > kTextCacheLimit) texts_.clear();
  const QString text = rx::qt_from_gbk(std::string_view(gbk, n));
  // The stored key is a deep copy. The one used for the lookup only points at gbk, which may be a
  // caller's local buffer and would dangle in the cache.
  texts_.insert(QByteArray(gbk, static_cast<qsizetype>(n)), text);
  return text;
}

CDispensaryDlg::RowFields CDispensaryDlg::ReadFields(const CPatient& p, int use_mode) {
  RowFields f;
  char sn[CPatient::kTextSize], ticket[CPatient::kTextSize], code[CPatient::kTextSize],
      name[CPatient::kTextSize], dispensary[CPatient::kTextSize];
  std::string time;
  auto copy = [](char* to, const char* from, size_t size) {
    std::snprintf(to, size, "%s", from);
  };
  {
    Guard g(PatientLock());
    copy(sn, p.sn(), sizeof sn);
    copy(ticket, p.ticket_number(), sizeof ticket);
    copy(code, p.code(), sizeof code);
    copy(name, p.name(), sizeof name);
    copy(dispensary, p.dispensary_name(), sizeof dispensary);
    time = p.GetStateTime();
    f.window = p.window();
    f.state = p.state;
  }
  // Conversion happens after the lock is released, so that other threads wait only for the
  // copying.
  f.sn = Text(sn);
  f.ticket = Text(ticket);
  f.code = Text(code);
  f.name = Text(name);
  f.time = Text(time.c_str());
  f.dispensary = Text(dispensary);
  f.state_text = Text(CPatient::GetStateTextFor(f.state, use_mode));
  return f;
}

// A null caption means no button. SetRowButtons tests isNull, so an empty but not null string
// would still be set as a caption.
CDispensaryDlg::RowButtons CDispensaryDlg::ButtonsOf(int state) {
  switch (state) {
    case PATIENT_WAITING:
      return {u"呼叫"_s, u"编辑"_s};
    case PATIENT_CALLED:
    case PATIENT_PASSED:
      return {TermText(7), u"重呼"_s};
    case PATIENT_DONE:
      return {u"重呼"_s, QString()};
    case PATIENT_NOT_SIGNED:
      return {u"签到"_s, QString()};
    default:
      return {};
  }
}

QStringList CDispensaryDlg::RowTexts(const RowFields& f, const QString& position) {
  return {f.sn,   position,     f.ticket, f.code, f.name, f.time, f.dispensary,
          QString::number(f.window), f.state_text};
}

void CDispensaryDlg::WriteRow(CReportCtrl* list, int row, const RowFields& f, int position,
                              const RowButtons& buttons) {
  // Position -1 means the caller does not know the place; the cell then keeps its number.
  const QString pos =
      position >= 0 ? QString::number(position) : list->GetItemText(row, COL_SORT);
  list->SetItemTexts(row, COL_SN, RowTexts(f, pos));
  SetRowButtons(list, row, buttons);
}

void CDispensaryDlg::SetRowButtons(CReportCtrl* list, int row, const RowButtons& buttons) {
  if (!buttons.first.isNull()) list->SetItemButtonCaption(row, COL_BUTTON_1, buttons.first);
  if (!buttons.second.isNull()) list->SetItemButtonCaption(row, COL_BUTTON_2, buttons.second);
}

int CDispensaryDlg::FindRow(const CReportCtrl* list, const QString& sn) const {
  if (!list || sn.isEmpty()) return -1;
  return list->FindItem(COL_SN, sn);
}

// Works only on the list of the patient's current state; a row left in another list is DeleteRow's
// matter. An unknown SN is appended and numbered by the row count: with 7 rows it becomes row 7
// and shows 7, until SyncList writes the manager's position. An empty SN is ignored, because the
// SN is the key that row lookups use.
void CDispensaryDlg::AddOrUpdateRow(const CPatient* p) {
  const RowFields f = ReadFields(*p, CSysCfg::GetUseMode());
  CReportCtrl* list = List(f.state);
  if (!list || f.sn.isEmpty()) return;
  int row = FindRow(list, f.sn);
  if (row < 0) {
    const int at = list->GetItemCount();
    row = list->InsertItem(at, RowTexts(f, QString::number(at)));
    if (row < 0) return;
  }
  WriteRow(list, row, f, -1, ButtonsOf(f.state));
}

void CDispensaryDlg::DeleteRow(const CPatient* p) {
  int state;
  QString sn;
  {
    Guard g(PatientLock());
    state = p->state;
    sn = rx::qt_from_gbk(p->sn());
  }
  CReportCtrl* list = List(state);
  const int row = FindRow(list, sn);
  if (row >= 0) list->DeleteItem(row);
}

void CDispensaryDlg::SyncList(int state) {
  if (!patients_ || !List(state) || IsRestartFlagSet()) return;
  SyncList(patients_->GetPatients(state), lists_[state]);
}

// Brings a list into line with the patients, in their order, while reusing its rows. An empty list
// is filled in one go. Otherwise each patient is matched to a row by SN, unmatched rows are
// deleted, new ones appended and the whole reordered if needed. Rows A, B, C against patients B,
// C, D: B and C take positions 0 and 1, A is deleted, D is appended at 2, and nothing has to move.
void CDispensaryDlg::SyncList(const std::vector<CPatientPtr>& patients, CReportCtrl* list) {
  const int state = StateOf(list);
  if (state < 0) return;
  const int use_mode = CSysCfg::GetUseMode();
  const RowButtons buttons = ButtonsOf(state);
  const int rows = list->GetItemCount();

  if (rows == 0) {
    const long long start = rx::steady_ms();
    QList<QStringList> texts;
    texts.reserve(static_cast<qsizetype>(patients.size()));
    for (const CPatientPtr& p : patients) {
      if (!p) continue;
      const RowFields f = ReadFields(*p, use_mode);
      if (f.sn.isEmpty()) continue;
      // Counts only patients that get a row: one that is null or has no SN leaves no gap in the
      // numbers.
      texts.push_back(RowTexts(f, QString::number(texts.size())));
    }
    list->InsertItems(0, texts);
    for (int r = 0; r < list->GetItemCount(); ++r) SetRowButtons(list, r, buttons);
    SS_LOG_INFO("insert patient to list spend %d ms", static_cast<int>(rx::steady_ms() - start));
    return;
  }

  // The position in the manager's list of every row kept; -1: it leaves.
  std::vector<int> position_of(static_cast<size_t>(rows), -1);
  // Where each SN sits now (its first row; a second one leaves below). Made
  // only when a patient is not on the row of its position: a refresh of a
  // list that kept its order needs none.
  QHash<QString, int> at;
  bool indexed = false;
  auto row_of = [&](const QString& sn, int position) {
    if (position < rows && position_of[static_cast<size_t>(position)] < 0 &&
        list->GetItemText(position, COL_SN) == sn) {
      if (!indexed) return position;
      // The index is made: the row may stand there under a first row of
      // the same SN, which must stay the one found.
      auto it = at.constFind(sn);
      if (it != at.constEnd() && it.value() == position) return position;
    }
    if (!indexed) {
      at.reserve(rows);
      // Filled from the last row up, because a later insert replaces an earlier one: with the same
      // SN on rows 2 and 5, row 2 is the one found.
      for (int r = rows - 1; r >= 0; --r) at.insert(list->GetItemText(r, COL_SN), r);
      indexed = true;
    }
    auto it = at.constFind(sn);
    // A row already taken is not given out twice: a second patient with the same SN gets a new
    // row.
    if (it == at.constEnd() || position_of[static_cast<size_t>(it.value())] >= 0) return -1;
    return it.value();
  };
  QList<QStringList> missing;
  std::vector<int> missing_positions;
  int position = 0;
  for (const CPatientPtr& p : patients) {
    if (!p) continue;
    const RowFields f = ReadFields(*p, use_mode);
    if (f.sn.isEmpty()) continue;
    const int row = row_of(f.sn, position);
    if (row >= 0) {
      // Only cells whose text differs change.
      WriteRow(list, row, f, position, buttons);
      position_of[static_cast<size_t>(row)] = position;
    } else {
      missing.push_back(RowTexts(f, QString::number(position)));
      missing_positions.push_back(position);
    }
    ++position;
  }

  // Rows that left go, a run of neighbours at a time, from the last up.
  for (int r = rows - 1; r >= 0;) {
    if (position_of[static_cast<size_t>(r)] >= 0) {
      --r;
      continue;
    }
    // With position_of at 0, -1, -1, 1 the run is rows 1 and 2: both go in one call, and the erase
    // leaves 0, 1. Working from the end keeps the indexes of the rows still to be tested valid,
    // and the erase keeps position_of aligned with the list's rows.
    int first = r;
    while (first > 0 && position_of[static_cast<size_t>(first - 1)] < 0) --first;
    list->DeleteItems(first, r - first + 1);
    position_of.erase(position_of.begin() + first, position_of.begin() + r + 1);
    r = first - 1;
  }
  // New rows come at the end, then every row moves to its position.
  if (!missing.isEmpty()) {
    const int first = list->InsertItems(list->GetItemCount(), missing);
    for (int r = first; r < list->GetItemCount(); ++r) SetRowButtons(list, r, buttons);
    position_of.insert(position_of.end(), missing_positions.begin(), missing_positions.end());
  }
  // The inverse of position_of: order[position] is the row that belongs there, so positions 2, 0,
  // 1 give the order 1, 2, 0. Every patient kept was given one row and one position, so the
  // positions run from 0 without gaps or repeats and fill order completely.
  std::vector<int> order(position_of.size());
  bool in_order = true;
  for (size_t r = 0; r < position_of.size(); ++r) {
    order[static_cast<size_t>(position_of[r])] = static_cast<int>(r);
    in_order = in_order && position_of[r] == static_cast<int>(r);
  }
  if (!in_order) list->ReorderItems(order);
}

// ---------------------------------------------------------------- actions

CPatientPtr CDispensaryDlg::RowPatient(int state, int row) const {
  // The row gives only the SN; the patient itself comes from the manager, looked up in that state.
  // A bad row or an empty SN gives null, so callers must test the result.
  CReportCtrl* list = List(state);
  if (!patients_ || !list || row < 0 || row >= list->GetItemCount()) return nullptr;
  const std::string sn = rx::qt_to_gbk(list->GetItemText(row, COL_SN));
  if (sn.empty()) return nullptr;
  return patients_->FindPatientBySn(sn.c_str(), state);
}

int CDispensaryDlg::SelectedRow(const CReportCtrl* list) const { return list->GetSelectedItem(); }

// The tab is changed first: when its index changes, currentChanged makes ShowTabList show the list
// before the row is selected and scrolled to. A group that does not contain the state keeps its
// tab. state must be 0 to 4, as it is used as an index unchecked.
void CDispensaryDlg::SelectPatientRow(int state, int row) {
  auto show_tab = [](QTabWidget* tab, const std::vector<int>& states, int s) {
    for (size_t i = 0; i < states.size(); ++i)
      if (states[i] == s) tab->setCurrentIndex(static_cast<int>(i));
  };
  show_tab(upper_tab_, upper_states_, state);
  show_tab(lower_tab_, lower_states_, state);
  CReportCtrl* list = lists_[state];
  list->SelectItem(row);
  list->scrollTo(list->model()->index(row, 0));
}

// pending_window is -1 when nothing is under way, 0 when the host is at work on the patient, and
// otherwise the window's number. Returns true, after a tip, when the caller must stop.
bool CDispensaryDlg::TipWhenUnderWay(int pending_window) {
  if (pending_window == -1) return false;
  if (pending_window == 0)
    Tip(u"该病人正在被主机处理中..."_s);
  else
    Tip(u"该病人正在被%1号窗口处理中..."_s.arg(pending_window));
  return true;
}

// Hands op to the manager once the user has agreed. Window and pending operation are tested both
// before and after the question. Returns true only when the operation was handed over; a missing
// patient or window, an operation under way or a refusal gives false.
bool CDispensaryDlg::CallOrDispense(int state, int row, int op) {
  const CPatientPtr p = RowPatient(state, row);
  if (!p) return false;
  const bool call = op == PATIENT_OP_CALL;
  // Copied under the lock for use after it: the question below waits for the user, and the lock
  // must not be held that long.
  int window, pending;
  QString sn, ticket, name;
  {
    Guard g(PatientLock());
    if (call) p->group = -1;  // a call from the host reaches the devices of every group
    window = p->window();
    pending = p->pending_window;
    sn = rx::qt_from_gbk(p->sn());
    ticket = rx::qt_from_gbk(p->ticket_number());
    name = rx::qt_from_gbk(p->name());
  }
  if (window == 0) {
    Tip(call ? u"请指定呼叫的窗口号!"_s : u"请指定处理的窗口号!"_s);
    return false;
  }
  if (TipWhenUnderWay(pending)) return false;

  CDataManage* data = GetDataManage();
  const bool logged_in = data && data->FindDoctorByLoginWindow(window);
  const QString w = QString::number(window);
  // The three-value arg() replaces all markers in one pass, so a name containing "%1" is not
  // filled in a second time. A window nobody has logged in to changes only the question; the user
  // may still go on.
  QString question;
  if (logged_in)
    question = (call ? u"确认在%1号窗口呼叫%2号%3?"_s : u"确认在%1号窗口处理%2号%3?"_s)
                   .arg(w, ticket, name);
  else
    question = (call ? u"%1号窗口尚未登录，是否继续在%1号窗口呼叫%2号%3?"_s
                     : u"%1号窗口尚未登录，是否继续在%1号窗口处理%2号%3?"_s)
                   .arg(w, ticket, name);
  const bool ok = AskOkCancel(this, question);

  // The question let the event loop run: the lists may have moved and the
  // patient may have been taken up elsewhere meanwhile.
  CReportCtrl* list = lists_[state];
  row = FindRow(list, sn);
  if (!ok) {
    if (row >= 0) list->SelectItem(row);
    return false;
  }
  const CPatientPtr now = row >= 0 ? RowPatient(state, row) : nullptr;
  if (!now) return false;  // it left this list while the question was open
  {
    Guard g(PatientLock());
    pending = now->pending_window;
    window = now->window();
  }
  if (TipWhenUnderWay(pending)) return false;
  if (window == 0) {
    Tip(call ? u"请指定呼叫的窗口号!"_s : u"请指定处理的窗口号!"_s);
    return false;
  }

  // The row below is selected next, or the one above when this is the last: of 5 rows, row 1 leads
  // to 2 and row 4 to 3. A single row gives -1 and clears the selection. This is done before the
  // operation is handed over, while row and count still fit the list.
  const int count = list->GetItemCount();
  const int next = row + 1 < count ? row + 1 : row - 1;
  if (next >= 0)
    list->SelectItem(next);
  else
    list->clearSelection();
  patients_->OperatePatient(now, op, window, 1);
  return true;
}

void CDispensaryDlg::EditRow(int state, int row) {
  const CPatientPtr p = RowPatient(state, row);
  if (!p) return;
  int pending;
  std::string sn;
  {
    Guard g(PatientLock());
    pending = p->pending_window;
    sn = p->sn();
  }
  if (TipWhenUnderWay(pending)) return;
  // edit_patient_, when set, takes the place of the edit dialog; either way false means there is
  // nothing to refresh.
  const bool ok = edit_patient_ ? edit_patient_(sn) : EditPatient(sn.c_str(), this);
  if (!ok) return;
  // The patient may have changed state while the edit was open, so the record is fetched again
  // from whichever list holds it now.
  if (const CPatientPtr after = patients_->FindPatientBySn(sn.c_str(), kAllLists))
    AddOrUpdateRow(after.get());
}

// Unlike CallOrDispense, this asks no question and passes the window on even when it is 0.
void CDispensaryDlg::SignInRow(int state, int row) {
  const CPatientPtr p = RowPatient(state, row);
  if (!p) return;
  int pending, window;
  {
    Guard g(PatientLock());
    pending = p->pending_window;
    window = p->window();
  }
  if (TipWhenUnderWay(pending)) return;
  patients_->OperatePatient(p, PATIENT_OP_SIGN_IN, window, 1);
  lists_[state]->PlaceButtons();
  lists_[state]->viewport()->update();
}

// Gives the row buttons their meaning: mouse clicks, RC_MSG_ITEM_BUTTON and Enter in a list all
// end here. A called or passed patient is finished by button 1 and called again by button 2; a
// finished one can only be called again.
void CDispensaryDlg::OnItemButton(int state, int row, int column) {
  if (column != COL_BUTTON_1 && column != COL_BUTTON_2) return;
  const bool first = column == COL_BUTTON_1;
  switch (state) {
    case PATIENT_WAITING:
      if (first)
        CallOrDispense(state, row, PATIENT_OP_CALL);
      else
        EditRow(state, row);
      break;
    case PATIENT_CALLED:
    case PATIENT_PASSED:
      CallOrDispense(state, row, first ? PATIENT_OP_DONE : PATIENT_OP_CALL);
      if (state == PATIENT_PASSED) {
        lists_[state]->PlaceButtons();
        lists_[state]->viewport()->update();
      }
      break;
    case PATIENT_DONE:
      if (first) CallOrDispense(state, row, PATIENT_OP_CALL);
      break;
    case PATIENT_NOT_SIGNED:
      if (first) SignInRow(state, row);
      break;
    default:
      break;
  }
}

void CDispensaryDlg::OnQuickFindChoice(const CPatientPtr& chosen, LPARAM action) {
  if (!chosen || !patients_) return;
  std::string sn;
  {
    Guard g(PatientLock());
    sn = chosen->sn();
  }
  // The record as the lists hold it now.
  const CPatientPtr p = patients_->FindPatientBySn(sn.c_str(), kAllLists);
  if (!p) return;
  int state;
  {
    Guard g(PatientLock());
    state = p->state;
  }
  CReportCtrl* list = List(state);
  const int row = FindRow(list, rx::qt_from_gbk(sn));
  if (row < 0) return;
  SelectPatientRow(state, row);
  // The action follows the state the patient has now, not the one at the time of the search.
  // Passed and not signed-in patients are only selected.
  if (action == QUICK_FIND_BUTTON_1) {
    if (state == PATIENT_WAITING || state == PATIENT_DONE)
      CallOrDispense(state, row, PATIENT_OP_CALL);
    else if (state == PATIENT_CALLED)
      CallOrDispense(state, row, PATIENT_OP_DONE);
  } else if (action == QUICK_FIND_BUTTON_2) {
    if (state == PATIENT_WAITING)
      EditRow(state, row);
    else if (state == PATIENT_CALLED)
      CallOrDispense(state, row, PATIENT_OP_CALL);
  }
}

void CDispensaryDlg::BatchOnCalled(int op) {
  CReportCtrl* list = lists_[PATIENT_CALLED];
  // The SNs are collected first, because an operation can remove rows and so shift the selection's
  // row numbers.
  std::vector<std::string> sns;
  for (const QModelIndex& i : list->selectionModel()->selectedRows())
    sns.push_back(rx::qt_to_gbk(list->GetItemText(i.row(), COL_SN)));
  for (const std::string& sn : sns) {
    const CPatientPtr p = patients_->FindPatientBySn(sn.c_str(), PATIENT_CALLED);
    if (!p) continue;
    int window, pending;
    {
      Guard g(PatientLock());
      window = p->window();
      pending = p->pending_window;
      if (window != 0 && pending == -1 && op == PATIENT_OP_CALL) p->group = -1;
    }
    // Patients without a window or with an operation under way are left out without a tip, unlike
    // in CallOrDispense, and the batch goes on.
    if (window == 0 || pending != -1) continue;
    patients_->OperatePatient(p, op, window, 1);
  }
}

void CDispensaryDlg::OnBatchRecall() {
  if (!patients_ || SelectedRow(lists_[PATIENT_CALLED]) < 0) return;
  if (!AskOkCancel(this, u"确认批量重呼所有的选中病人?"_s)) return;
  BatchOnCalled(PATIENT_OP_CALL);
}

void CDispensaryDlg::OnBatchDispense() {
  if (!patients_ || SelectedRow(lists_[PATIENT_CALLED]) < 0) return;
  if (!AskOkCancel(this, u"确认批量发放所有的选中病人?"_s)) return;
  BatchOnCalled(PATIENT_OP_DONE);
}

void CDispensaryDlg::OnAcceptAll() {
  if (!patients_) return;
  if (!AskOkCancel(this, u"确认受理所有窗口信息?"_s)) return;
  // Goes over all called patients, whatever is selected; those without a window or with an
  // operation under way are skipped.
  for (const CPatientPtr& p : patients_->GetPatients(PATIENT_CALLED)) {
    int window, pending;
    {
      Guard g(PatientLock());
      window = p->window();
      pending = p->pending_window;
    }
    if (window != 0 && pending == -1) patients_->OperatePatient(p, PATIENT_OP_DONE, window, 1);
  }
}

QMenu* CDispensaryDlg::MakeCalledListMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  connect(menu->addAction(u"批量重呼"_s), &QAction::triggered, this,
          &CDispensaryDlg::OnBatchRecall);
  connect(menu->addAction(u"批量发放"_s), &QAction::triggered, this,
          &CDispensaryDlg::OnBatchDispense);
  return menu;
}

// ---------------------------------------------------------------- timers

void CDispensaryDlg::OnSweepTimer() {
  // Carries out what the patients' act field asks for: 1 calls, 2 ends, 3 passes. Each of the
  // three lists gives at most one operation per tick, so one run starts no more than three and the
  // rest wait for later ticks.
  if (!patients_) return;
  struct Flags {
    int act, window, pending;
  };
  auto flags = [](const CPatient& p) {
    // All three are taken under one lock, so they belong to the same moment.
    Guard g(PatientLock());
    return Flags{p.act, p.window(), p.pending_window};
  };
  // Passes (act 3) or ends (act 2) the patient; false for another act.
  auto pass_or_end = [this](const CPatientPtr& p, const Flags& f) {
    if (f.act != 3 && f.act != 2) return false;
    patients_->OperatePatient(p, f.act == 3 ? PATIENT_OP_PASS : PATIENT_OP_DONE, f.window, 1);
    return true;
  };
  const int limit = GetParamIni().auto_call_max_per_window;

  for (const CPatientPtr& p : patients_->GetPatients(PATIENT_WAITING)) {
    const Flags f = flags(*p);
    if (f.pending != -1) continue;
    if (f.act == 1) {
      if (f.window <= 0) continue;
      // A limit of 0 means no limit. With 3, a window that already has 3 called patients gets no
      // fourth, but the loop goes on, so that a full window does not hold up patients for other
      // windows.
      if (limit != 0 && patients_->GetCalledCount(f.window) >= limit) continue;
      patients_->OperatePatient(p, PATIENT_OP_CALL, f.window, 1);
      break;
    }
    if (pass_or_end(p, f)) break;
  }

  for (const CPatientPtr& p : patients_->GetPatients(PATIENT_CALLED)) {
    const Flags f = flags(*p);
    if (f.pending == -1 && pass_or_end(p, f)) break;
  }

  for (const CPatientPtr& p : patients_->GetPatients(PATIENT_PASSED)) {
    const Flags f = flags(*p);
    // A passed patient can only be ended here; the other act values are ignored.
    if (f.pending == -1 && f.act == 2) {
      patients_->OperatePatient(p, PATIENT_OP_DONE, f.window, 1);
      break;
    }
  }
}

void CDispensaryDlg::OnPassTimer() {
  if (!patients_) return;
  // Minutes to seconds, in 64 bits. At 10 the limit is 600: a patient called 600 seconds ago
  // stays, one called 601 seconds ago is passed. At most one patient is passed per tick.
  const long long limit = static_cast<long long>(CSysCfg::GetPassTime()) * 60;
  const std::time_t now = rx::now_time_t();
  for (const CPatientPtr& p : patients_->GetPatients(PATIENT_CALLED)) {
    int window, pending;
    char call_time[CPatient::kTimeSize];
    {
      Guard g(PatientLock());
      window = p->window();
      pending = p->pending_window;
      std::snprintf(call_time, sizeof call_time, "%s", p->call_time());
    }
    // A patient under way (a recall queued) is not passed behind its back.
    if (pending != -1) continue;
    const std::time_t called = ParseLocalTime(call_time);
    // Without a readable call time there is no age to compare, so the patient stays.
    if (called < 0) continue;
    if (static_cast<long long>(now - called) > limit) {
      patients_->OperatePatient(p, PATIENT_OP_PASS, window, 1);
      break;
    }
  }
}

// ---------------------------------------------------------------- quick find

void CDispensaryDlg::OnFind() {
  for (int f = 0; f < 3; ++f) CloseSuggestions(f);
  const QString code = edits_[FIELD_CODE]->text();
  const QString name = edits_[FIELD_NAME]->text();
  const QString ticket = edits_[FIELD_TICKET]->text();
  // quick_find_, when set, replaces the result window. That window is given View(), the bridge
  // behind OnMessage, where WM_RX_QUICK_FIND is taken up.
  if (quick_find_)
    quick_find_(code, name, ticket);
  else
    ShowQuickFindResult(code, name, ticket, View(), this);
}

void CDispensaryDlg::OnFindTextEdited(int field) {
  if (field < 0 || field > 2) return;
  FillSuggestions(field, edits_[field]->text());
}

void CDispensaryDlg::FillSuggestions(int field, const QString& text) {
  QListWidget* list = suggestions_[field];
  list->clear();
  if (text.isEmpty()) {
    list->hide();
    return;
  }
  const std::string typed = rx::qt_to_gbk(text);
  // The query's own wildcards are added only after the typed text has gone through LikeLiteral.
  // The escape clause names a single backslash, written twice only for C++.
  const std::string like = LikeLiteral(typed);
  std::string sql;
  std::vector<std::string> values;
  switch (field) {
    case FIELD_CODE:
      sql = "select distinct code from zvqy_patient where code like ? escape '\\'";
      values = {like + "%"};
      break;
    case FIELD_NAME: {
      sql = "select distinct name from zvqy_patient where (name = ? or abbr like ? escape '\\')";
      values = {typed, like + "%"};
      std::vector<std::string> managed;
      if (CDataManage* data = GetDataManage()) {
        for (const DispensaryPtr& d : data->GetDispensaries()) {
          // The names are copied into strings under the data manager's lock, so the query below
          // runs without it.
          auto lock = data->Lock();
          if (d->group_number == kManagedGroup) managed.emplace_back(d->name);
        }
      }
      if (!managed.empty()) {
        // One marker for each managed dispensary, three giving "?, ?, ?", with the names appended
        // to values in the same order. Without a managed one the condition is left out, and names
        // from all dispensaries are offered.
        sql += " and dispensary_name in (";
        for (size_t i = 0; i < managed.size(); ++i) sql += i ? ", ?" : "?";
        sql += ")";
        values.insert(values.end(), managed.begin(), managed.end());
      }
      break;
    }
    case FIELD_TICKET:
      sql = "select distinct ticket_number from zvqy_patient where ticket_number like ? escape '\\'";
      // Matches anywhere, so "12" finds "A012"; the code search above matches only from the start,
      // so there "12" finds "1234" but not "A12".
      values = {"%" + like + "%"};
      break;
    default:
      return;
  }
  std::vector<ss_db_param> params;
  for (const std::string& v : values) params.push_back(ss_db_text(v.c_str()));
  SS_DB_RESULT* r = nullptr;
  const int n = LocalQuery(sql.c_str(), params.data(), static_cast<int>(params.size()), &r);
  for (int i = 0; r && i < n; ++i) {
    const char* s = ss_db_value_as_string(ss_db_result_cell(r, i, 0));
    if (s && *s) list->addItem(rx::qt_from_gbk(s));
  }
  ss_db_result_free(r);
  if (list->count() > 0) {
    PlaceSuggestions();
    list->show();
    list->raise();
  } else {
    list->hide();
  }
}

void CDispensaryDlg::CloseSuggestions(int field) { suggestions_[field]->hide(); }

void CDispensaryDlg::OnSuggestionChosen(int field) {
  QListWidget* list = suggestions_[field];
  if (QListWidgetItem* item = list->currentItem()) edits_[field]->setText(item->text());
  list->hide();
  edits_[field]->setFocus();
}

void CDispensaryDlg::OnFocusChanged(QWidget* old_focus, QWidget* new_focus) {
  for (int f = 0; f < 3; ++f) {
    // Only the field that loses the focus is looked at, and going between an edit and its own list
    // keeps the list open; otherwise Down would close the list it has just entered.
    if (old_focus != edits_[f] && old_focus != suggestions_[f]) continue;
    if (new_focus == edits_[f] || new_focus == suggestions_[f]) continue;
    CloseSuggestions(f);
  }
}

// ---------------------------------------------------------------- keys

void CDispensaryDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F6) {
    CDbgLogDialog::ToggleDebugLog();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool CDispensaryDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (auto* list = qobject_cast<CReportCtrl*>(watched); list && StateOf(list) >= 0)
      FitColumns(list);
    return QWidget::eventFilter(watched, event);
  }
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  for (int f = 0; f < 3; ++f) {
    if (watched == edits_[f]) {
      QListWidget* list = suggestions_[f];
      if (key == Qt::Key_Down && !list->isHidden()) {
        list->setFocus();
        // A row must be current, or Enter would find no item to take over.
        if (list->currentRow() < 0) list->setCurrentRow(0);
        return true;
      }
      if (key == Qt::Key_Escape && !list->isHidden()) {
        list->hide();
        return true;
      }
      if (enter) {
        OnFind();
        return true;
      }
      // Other keys go on to the edit, or nothing could be typed.
      return false;
    }
    if (watched == suggestions_[f]) {
      if (enter) {
        OnSuggestionChosen(f);
        return true;
      }
      if (key == Qt::Key_Escape) {
        suggestions_[f]->hide();
        edits_[f]->setFocus();
        return true;
      }
      return false;
    }
  }
  if (enter) {
    const int state = StateOf(qobject_cast<const CReportCtrl*>(watched));
    if (state >= 0) {
      const int row = SelectedRow(lists_[state]);
      if (row >= 0) OnItemButton(state, row, COL_BUTTON_1);
      // Enter is taken even when no row is selected, so it goes no further than this filter.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
