// The information pages of the page container: the dispensaries (or
// infusion and blood-collection rooms) with whether this host manages them,
// and the doctor accounts the caller handsets log in with. Both edit through
// the dispensary manager and show its refusals; both redraw when the manager
// publishes its lists (WM_USER+507, +506).
//
// The manager keeps its views for its whole life and never lets one go, so
// a page does not hand it its own bridge: it leases a door that outlives
// every page (LeaseDataView) and attaches to it while it exists.
#pragma once
#include <QWidget>

#include <functional>

#include "View.h"

class CDataManage;
class CReportCtrl;
class CWindowView;
class QLineEdit;
class QPushButton;

// A door for a page that a manager keeps for its own life; attached to
// `handler` until the returned door is handed back with ReturnDataView.
CWindowView* LeaseDataView(std::function<LRESULT(UINT, WPARAM, LPARAM)> handler);
void ReturnDataView(CWindowView* door);

class CDispensaryInfoDlg : public QWidget {
  Q_OBJECT

 public:
  enum Column : int { kName = 0, kGroup = 1, kManaged = 2 };
  // The name column of zvqy_dispensary holds 20 characters.
  enum : int { kNameMaxChars = 20 };

  // `data` null: the program's dispensary manager.
  explicit CDispensaryInfoDlg(CDataManage* data = nullptr, QWidget* parent = nullptr);
  ~CDispensaryInfoDlg() override;

  // The HIS connection state the page asks before it manages a dispensary
  // (while it is 0 the manager refuses and shows its own tip). Default:
  // the HIS manager's state, connected without one.
  void SetHisStateSource(std::function<int()> source) { his_state_ = std::move(source); }

  CReportCtrl* List() const { return list_; }
  QLineEdit* NameEdit() const { return name_; }
  QPushButton* AddButton() const { return add_; }
  QPushButton* ManageButton() const { return manage_; }
  QPushButton* UnmanageButton() const { return unmanage_; }
  QPushButton* DeleteButton() const { return delete_; }

  // The list again from the manager.
  void Reload();
  // Stops taking the manager's messages (before its threads are joined).
  void SetClosing();
  // The selected row's name, empty without one.
  QString SelectedName() const;
  // Selects the row of a name; false when it is not listed.
  bool SelectName(const QString& name);

 public slots:
  void OnAdd();
  void OnManage();
  void OnUnmanage();
  void OnDelete();

 private:
  void SetGroup(int group);
  void Refuse(const QString& text);

  CDataManage* data_;
  CReportCtrl* list_;
  QLineEdit* name_;
  QPushButton* add_;
  QPushButton* manage_;
  QPushButton* unmanage_;
  QPushButton* delete_;
  std::function<int()> his_state_;
  CWindowView* door_ = nullptr;
};

class CDoctorInfoDlg : public QWidget {
  Q_OBJECT

 public:
  enum Column : int { kCode = 0, kName = 1, kUserName = 2, kLoginWindow = 3 };
  // The columns of zvqy_doctor.
  enum : int { kCodeMax = 20, kNameMax = 20, kUserNameMax = 10, kPasswordMax = 20 };

  explicit CDoctorInfoDlg(CDataManage* data = nullptr, QWidget* parent = nullptr);
  ~CDoctorInfoDlg() override;

  CReportCtrl* List() const { return list_; }
  QLineEdit* CodeEdit() const { return code_; }
  QLineEdit* NameEdit() const { return name_; }
  QLineEdit* UserNameEdit() const { return username_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QPushButton* NewButton() const { return new_; }
  QPushButton* SaveButton() const { return save_; }
  QPushButton* DeleteButton() const { return delete_; }

  void Reload();
  void SetClosing();
  // Selects the doctor of a code and fills the fields with it.
  bool SelectCode(const QString& code);

 public slots:
  // Empties the fields for a new doctor.
  void OnNew();
  // Adds the doctor of the code field, or edits it when it exists.
  void OnSave();
  // Deletes the selected doctor.
  void OnDelete();

 private:
  void FillFromRow(int row);

  CDataManage* data_;
  CReportCtrl* list_;
  QLineEdit* code_;
  QLineEdit* name_;
  QLineEdit* username_;
  QLineEdit* password_;
  QPushButton* new_;
  QPushButton* save_;
  QPushButton* delete_;
  CWindowView* door_ = nullptr;
};
