// The page container filling the main window beside the navigation panel:
// the calling page, and a settings area with the base, HIS database and HIS
// reporting pages, made when the settings area is first shown (the base
// page checks the station's address as it opens). It takes the main window's client-area messages and the
// settings pages' requests to leave.
#pragma once
#include <QStackedWidget>

#include "View.h"
#include "ViewBridge.h"

class CDispensaryDlg;
class CDlgFunctionSetting;
class CPatientManage;
class CSetBaseDlg;
class CSetHisDlg;
class QTabWidget;

class CClientDialog : public QStackedWidget {
  Q_OBJECT

 public:
  enum Page : int { kCallingPage = 0, kSettingsPage = 1 };

  // The calling page opens on `patients` (nullptr: the program's patient
  // manager).
  explicit CClientDialog(CPatientManage* patients = nullptr, QWidget* parent = nullptr);
  ~CClientDialog() override;

  // What the main window sends to.
  CViewBridge* View() { return &bridge_; }
  LRESULT OnMessage(UINT msg, WPARAM wparam, LPARAM lparam);

  void ShowPage(int page);
  int CurrentPage() const { return currentIndex(); }

  CDispensaryDlg* CallingPage() const { return calling_; }
  QTabWidget* SettingsArea() const { return settings_; }
  // Null until the settings area was first shown.
  CSetBaseDlg* BasePage() const { return base_; }
  CSetHisDlg* HisPage() const { return his_; }
  CDlgFunctionSetting* ReportingPage() const { return reporting_; }

 private:
  void MakeSettingsPages();

  CPatientManage* patients_;
  CDispensaryDlg* calling_;
  QTabWidget* settings_;
  CSetBaseDlg* base_ = nullptr;
  CSetHisDlg* his_ = nullptr;
  CDlgFunctionSetting* reporting_ = nullptr;
  CViewBridge bridge_;
};
