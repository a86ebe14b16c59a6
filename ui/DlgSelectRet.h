// "查询结果": the hits of the calling page's quick-find row (card or record
// number, name or pinyin initials, ticket number), most relevant first.
// The operator picks a patient or presses one of its row's action buttons;
// the choice goes back to the calling page as WM_RX_QUICK_FIND, which acts
// on it (call, finish, recall, edit or just select the patient).
#pragma once
#include <QDialog>
#include <QString>
#include <string>
#include <vector>

#include "Patient.h"
#include "View.h"

class CReportCtrl;
class QLabel;
class QPushButton;

// Posted (never sent) to the owner of the quick find.
//   wparam: the chosen patient, boxed: the receiver takes it with
//           TakeQuickFindPatient exactly once. The box keeps the record
//           alive even when the patient manager reloads its lists before
//           the message is handled.
//   lparam: QUICK_FIND_SELECT ("选择"), or the column of the row button
//           pressed (QUICK_FIND_BUTTON_1 or QUICK_FIND_BUTTON_2).
constexpr UINT WM_RX_QUICK_FIND = WM_USER + 513;  // 1537
enum : LPARAM { QUICK_FIND_SELECT = 0, QUICK_FIND_BUTTON_1 = 7, QUICK_FIND_BUTTON_2 = 8 };

// Unboxes (and frees the box of) the patient of a WM_RX_QUICK_FIND wparam.
CPatientPtr TakeQuickFindPatient(WPARAM wparam);

class CDlgSelectRet : public QDialog {
  Q_OBJECT

 public:
  enum ControlId : int { IDC_RESULT_TEXT = 1492 };
  enum Column : int {
    COL_SN = 0,
    COL_TICKET = 1,
    COL_CODE = 2,
    COL_NAME = 3,
    COL_DISPENSARY = 4,
    COL_WINDOW = 5,
    COL_STATE = 6,
    COL_BUTTON_1 = 7,
    COL_BUTTON_2 = 8,
  };

  // Searches at once and lists the hits. `owner` (not owned, may be null)
  // gets the choice.
  CDlgSelectRet(const QString& code, const QString& name, const QString& ticket, CView* owner,
                QWidget* parent = nullptr);

  // Builds the SN list again from the typed texts (the local queue database
  // and the patient manager's lists), in order of relevance.
  void QueryPatients();
  const std::vector<QString>& SnList() const { return sns_; }

  // The WHERE condition that keeps a statement to the dispensaries managed
  // here ("" when none is), and the names it binds, in list order.
  static std::string DispensaryFilter(std::vector<std::string>* names);

  // "选择": the selected row (the first when none is) goes to the owner.
  void OnBnClickedSelect();
  // A row button (column 7 or 8) goes to the owner; the dialog closes.
  void OnItemButton(int row, int column);

  CReportCtrl* List() const { return list_; }
  QLabel* ResultText() const { return result_; }
  QPushButton* SelectButton() const { return select_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  void OnInitDialog();
  void FillRows();
  // The row buttons follow the focused, selected row.
  void OnItemChanging();
  void CreateRowButtons(int row);
  void RemoveRowButtons(int row);
  void PostChoice(int row, LPARAM action);

  QString code_;
  QString name_;
  QString ticket_;
  CView* owner_;
  std::vector<QString> sns_;
  CReportCtrl* list_ = nullptr;
  QLabel* result_ = nullptr;
  QPushButton* select_ = nullptr;
  QPushButton* cancel_ = nullptr;
  int button_row_ = -1;
};

// Runs the quick-find result dialog modally for the three typed texts; the
// choice goes to `owner` as WM_RX_QUICK_FIND.
void ShowQuickFindResult(const QString& code, const QString& name, const QString& ticket,
                         CView* owner, QWidget* parent = nullptr);
