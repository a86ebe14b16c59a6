// The page container filling the main window beside the navigation panel:
// the calling page, the information area (dispensaries, doctors) and the
// settings area (base, HIS database, HIS reporting, voice boxes, LCD
// screens). Every page is made with the container, at start-up: the base
// page checks the station's address as it opens. It takes the main window's
// client-area messages and the settings pages' requests to leave.
#pragma once
#include <QStackedWidget>

#include "View.h"
#include "ViewBridge.h"

class CDataManage;
class CDeviceManage;
class CDispensaryDlg;
class CDispensaryInfoDlg;
class CDlgFunctionSetting;
class CDoctorInfoDlg;
class CSetAudioDlg;
class CSetLcdDlg;
class CPatientManage;
class CSetBaseDlg;
class CSetHisDlg;
class QTabWidget;

class CClientDialog : public QStackedWidget {
  Q_OBJECT

 public:
  enum Page : int { kCallingPage = 0, kSettingsPage = 1, kInfoPage = 2 };

  // The calling page opens on `patients` (nullptr: the program's patient
  // manager), the information pages on the program's dispensary manager,
  // the device pages on `devices` (may be null: empty lists).
  explicit CClientDialog(CPatientManage* patients = nullptr, QWidget* parent = nullptr,
                         CDeviceManage* devices = nullptr);
  ~CClientDialog() override;

  // What the main window sends to.
  CViewBridge* View() { return &bridge_; }
  LRESULT OnMessage(UINT msg, WPARAM wparam, LPARAM lparam);

  void ShowPage(int page);
  int CurrentPage() const { return currentIndex(); }

  CDispensaryDlg* CallingPage() const { return calling_; }
  QTabWidget* SettingsArea() const { return settings_; }
  CSetBaseDlg* BasePage() const { return base_; }
  CSetHisDlg* HisPage() const { return his_; }
  CDlgFunctionSetting* ReportingPage() const { return reporting_; }
  CSetAudioDlg* VoicePage() const { return voice_; }
  CSetLcdDlg* ScreenPage() const { return screens_; }
  QTabWidget* InfoArea() const { return info_; }
  CDispensaryInfoDlg* DispensaryPage() const { return dispensaries_; }
  CDoctorInfoDlg* DoctorPage() const { return doctors_; }
  // Stops every page's bridge before the core's threads are joined.
  void SetClosing();

 private:
  void MakeSettingsPages(CDeviceManage* devices);
  void MakeInfoPages();

  CPatientManage* patients_;
  CDispensaryDlg* calling_;
  QTabWidget* settings_;
  CSetBaseDlg* base_ = nullptr;
  CSetHisDlg* his_ = nullptr;
  CDlgFunctionSetting* reporting_ = nullptr;
  CSetAudioDlg* voice_ = nullptr;
  CSetLcdDlg* screens_ = nullptr;
  QTabWidget* info_;
  CDispensaryInfoDlg* dispensaries_ = nullptr;
  CDoctorInfoDlg* doctors_ = nullptr;
  CViewBridge bridge_;
};
