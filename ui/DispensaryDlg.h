// The calling page: the day's patients in five lists, one per state, the
// quick-find row, and the row buttons that call, recall, finish, sign in and
// edit patients. It is a patient view: the patient manager's messages keep
// the lists in step. Two timers carry out the HIS action flags (act) and the
// pass-time rule.
//
// Rows name their patient by the SN in column 0 only; every action looks
// the record up again in the manager's list of the row's state, so a row
// left behind by a reload never reaches a record the manager has dropped.
#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Patient.h"
#include "ViewBridge.h"

class CPatientManage;
class CReportCtrl;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;

// Sent to the page: call the first patient of the waiting list.
constexpr UINT WM_RX_CALL_FIRST_WAITING = WM_USER + 514;  // 1538

class CDispensaryDlg : public QWidget {
  Q_OBJECT

 public:
  enum Column : int {
    COL_SN = 0,
    COL_SORT = 1,  // the row's position in the manager's list
    COL_TICKET = 2,
    COL_CODE = 3,
    COL_NAME = 4,
    COL_TIME = 5,
    COL_DISPENSARY = 6,
    COL_WINDOW = 7,
    COL_STATE = 8,
    COL_BUTTON_1 = 9,
    COL_BUTTON_2 = 10,
  };
  // The quick-find fields.
  enum Field : int { FIELD_CODE = 0, FIELD_NAME = 1, FIELD_TICKET = 2 };
  enum : int { SweepIntervalMs = 500, PassIntervalMs = 10000 };

  // The edit dialog for a patient (by SN); true when it ended with OK. The
  // default is EditPatient.
  using EditPatientFn = std::function<bool(const std::string& sn)>;
  // The quick-find results for the three typed texts; the choice comes back
  // to View() as WM_RX_QUICK_FIND. The default is ShowQuickFindResult.
  using QuickFindFn =
      std::function<void(const QString& code, const QString& name, const QString& ticket)>;

  // Opens the page on `patients` (nullptr: the program's patient manager):
  // builds the controls, registers as a patient view, asks for a full
  // refresh and starts both timers.
  explicit CDispensaryDlg(CPatientManage* patients = nullptr, QWidget* parent = nullptr);
  ~CDispensaryDlg() override;

  // What the core sends to.
  CViewBridge* View() { return &bridge_; }
  LRESULT OnMessage(UINT msg, WPARAM wparam, LPARAM lparam);

  void SetEditPatient(EditPatientFn fn) { edit_patient_ = std::move(fn); }
  void SetQuickFind(QuickFindFn fn) { quick_find_ = std::move(fn); }

  // Brings the report list in line with the manager's list: rows of
  // patients that left go, new ones come at their place, every row shows
  // its patient as it is now and the order follows the manager's. Only the
  // cells and rows that differ change, so a refresh of a long list that
  // barely moved costs little more than reading it.
  void SyncList(const std::vector<CPatientPtr>& patients, CReportCtrl* list);
  // The same for one state's list.
  void SyncList(int state);

  // Row buttons (column COL_BUTTON_1 or COL_BUTTON_2) of a state's list.
  void OnItemButton(int state, int row, int column);
  // The choice of the quick-find results: 7 the row's first action, 8 its
  // second, anything else selects the patient's row.
  void OnQuickFindChoice(const CPatientPtr& patient, LPARAM action);
  // "查询" and Enter in a find field.
  void OnFind();

  // The called list's menu entries and the hidden one-touch button.
  void OnBatchRecall();
  void OnBatchDispense();
  void OnAcceptAll();
  // The called list's right-click menu (owned by `parent`).
  QMenu* MakeCalledListMenu(QWidget* parent);

  CReportCtrl* List(int state) const;
  // The state whose list this is, -1 for another widget.
  int StateOf(const CReportCtrl* list) const;
  QTabWidget* UpperTab() const { return upper_tab_; }
  QTabWidget* LowerTab() const { return lower_tab_; }
  QGroupBox* FindGroup() const { return find_group_; }
  QGroupBox* UpperGroup() const { return upper_group_; }
  QGroupBox* LowerGroup() const { return lower_group_; }
  QLineEdit* FindEdit(int field) const { return edits_[field]; }
  QListWidget* Suggestions(int field) const { return suggestions_[field]; }
  QPushButton* FindButton() const { return find_button_; }
  QPushButton* AcceptAllButton() const { return accept_all_; }
  bool IsReady() const { return ready_; }
  bool IsSweepTimerActive() const { return sweep_timer_.isActive(); }
  int SweepTimerInterval() const { return sweep_timer_.interval(); }
  bool IsPassTimerActive() const { return pass_timer_.isActive(); }
  int PassTimerInterval() const { return pass_timer_.interval(); }

  // The list columns' definition text of a state.
  static QString ColumnSpec(int state, bool need_sign);

 public slots:
  // Timer 1: the HIS action flags, at most one patient per list and tick.
  void OnSweepTimer();
  // Timer 2: the first called patient overdue by PassTime minutes passes.
  void OnPassTimer();
  // Suggestions: typing refills the field's list.
  void OnFindTextEdited(int field);
  // Puts the chosen suggestion into its field.
  void OnSuggestionChosen(int field);
  // Leaving a field closes its suggestions unless the focus went into them.
  void OnFocusChanged(QWidget* old_focus, QWidget* new_focus);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct RowFields;
  // The captions of a list's two row buttons (null: no button).
  struct RowButtons {
    QString first, second;
  };

  void BuildFind();
  void BuildLists();
  void DoLayout();
  // Under their edits, wherever the layout put those.
  void PlaceSuggestions();
  // Column widths by shares of the list's width.
  static void FitColumns(CReportCtrl* list);
  void ShowTabList(int group, int tab);

  // A core text for a cell.
  QString Text(const char* gbk);
  RowFields ReadFields(const CPatient& p, int use_mode);
  static RowButtons ButtonsOf(int state);
  static QStringList RowTexts(const RowFields& f, const QString& position);
  // Cells 0 to 8 (column 1 kept when `position` is negative) and buttons;
  // only what differs changes.
  void WriteRow(CReportCtrl* list, int row, const RowFields& f, int position,
                const RowButtons& buttons);
  static void SetRowButtons(CReportCtrl* list, int row, const RowButtons& buttons);
  int FindRow(const CReportCtrl* list, const QString& sn) const;
  void AddOrUpdateRow(const CPatient* p);
  void DeleteRow(const CPatient* p);
  void Refill(LPARAM which);

  CPatientPtr RowPatient(int state, int row) const;
  int SelectedRow(const CReportCtrl* list) const;
  void SelectPatientRow(int state, int row);
  // Call (3) or dispense (19) of the row's patient with its tips and the
  // question; true when it was issued.
  bool CallOrDispense(int state, int row, int op);
  void EditRow(int state, int row);
  void SignInRow(int state, int row);
  // Tip when an operation is under way on the patient; true when one is.
  static bool TipWhenUnderWay(int pending_window);
  void BatchOnCalled(int op);

  void FillSuggestions(int field, const QString& text);
  void CloseSuggestions(int field);

  CPatientManage* patients_;
  CViewBridge bridge_;
  bool need_sign_ = false;
  bool ready_ = false;

  std::array<CReportCtrl*, 5> lists_{};
  QGroupBox* find_group_ = nullptr;
  QGroupBox* upper_group_ = nullptr;
  QGroupBox* lower_group_ = nullptr;
  QTabWidget* upper_tab_ = nullptr;
  QTabWidget* lower_tab_ = nullptr;
  // The states the tabs of each group show, in tab order.
  std::vector<int> upper_states_;
  std::vector<int> lower_states_;

  std::array<QLabel*, 3> labels_{};
  std::array<QLineEdit*, 3> edits_{};
  std::array<QListWidget*, 3> suggestions_{};
  QPushButton* find_button_ = nullptr;
  QPushButton* accept_all_ = nullptr;

  // Converted core texts by their GBK bytes.
  QHash<QByteArray, QString> texts_;
  static constexpr int kTextCacheLimit = 50000;
  static constexpr int kFindEditMinWidth = 80;
  // What the list's width has beyond its ten column shares (frame and
  // scroll bar).
  static constexpr int kListFrame = 13;

  QTimer sweep_timer_;
  QTimer pass_timer_;
  EditPatientFn edit_patient_;
  QuickFindFn quick_find_;
};
