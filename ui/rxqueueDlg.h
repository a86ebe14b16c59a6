// The main window: the host's only top-level window. It finishes the
// start-up after the application object has made the managers (the USB
// sound card, the intercom library, the core's threads, the child areas),
// shows the database state and the queue counters in its status bar,
// relays a few messages to its children, and stops the core's workers when
// it goes.
//
// Child areas: the button bar (top right, fixed height), the navigation
// panel (left edge, fixed width) and the client area (the page container,
// the rest). The client area is published (WindowRole::ClientArea) as soon
// as it exists. Beside them the main window owns the splash, the debug log,
// tip, direct broadcast and handset notice windows.
#pragma once
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

#include "MainWindowCore.h"
#include "View.h"
#include "ViewBridge.h"
#include "WindowView.h"

class CButtonDialog;
class CClientDialog;
class CCtrlDialog;
class CDbgLogDialog;
class CDlgQuickCall;
class CDlgStartTip;
class CDlgTip;
class CSoundKeyErrDlg;
class QLabel;
class QStatusBar;
class QWidget;

// Messages between the main window and its children.
enum : UINT {
  WM_RX_LIBRARY_EVENT = WM_USER + 301,  // 1325 to the client area: wparam -> int[3]
  WM_RX_NAV_PANEL = WM_USER + 305,      // 1329 relayed to the navigation panel
  WM_RX_CLIENT_AREA = WM_USER + 306,    // 1330 relayed to the client area
  WM_RX_CLIENT_KEY = WM_USER + 307,     // 1331 to the client area: wparam handset key 0..3
};

// The main window's door for the core: one for the life of the program, as
// the patient manager keeps its views until it is freed (a window's own
// bridge would go with the window). Detached while no main window runs.
CWindowView& MainWindowView();

class CrxqueueDlg : public QDialog {
  Q_OBJECT

 public:
  enum : int {
    kWidth = 950,
    kHeight = 700,
    kButtonBarHeight = 72,
    kNavPanelWidth = 160,
    kDatabasePaneWidth = 186,
    kCounterPaneWidth = 600,
  };
  // Login results.
  enum : int { kLoginOk = 0, kLoginCancel = 1, kLoginNone = 2 };

  struct Hooks {
    // Runs the login: kLoginOk, kLoginCancel or anything else (go on).
    // Empty: the login dialog.
    std::function<int(CrxqueueDlg&)> run_login;
    // The fault dump is installed at the end of the start-up (tests that
    // keep the sanitizers' own handlers turn it off).
    bool install_crash_dump = true;
    // Starts the post-state worker (a CMainWindowCore::StartPostState
    // result). Empty: the core's.
    std::function<int(CMainWindowCore&)> start_post_state;
  };

  explicit CrxqueueDlg(QWidget* parent = nullptr);
  CrxqueueDlg(Hooks hooks, QWidget* parent = nullptr);
  ~CrxqueueDlg() override;  // OnDestroy

  // The start-up. False when the window closed itself (the program ends).
  bool OnInitDialog();
  // OnInitDialog, the modal loop unless start-up closed the window, then
  // OnDestroy. The dialog's result.
  int DoModal();
  // The shutdown; runs once.
  void OnDestroy();
  // Closes the window as its cancel action does; before the modal loop
  // runs, the loop is not entered.
  void Close();
  bool CloseRequested() const { return close_requested_; }
  bool IsInitialised() const { return initialised_; }
  bool IsDestroyed() const { return destroyed_; }

  // Start-up pieces, in the order OnInitDialog runs them.
  // The intercom library; 1 started, 0 not (the window is then closing,
  // with the restart flag set when the operator wanted a restart).
  int Init_Dev();
  void CreateStatusBar();
  void CreateChildren();
  void BuildLayout();

  // The system menu's about entry (the window's context menu here) sends
  // command 16; commands 16 to 31 open the about box. False for others.
  enum : int { IDM_ABOUTBOX = 16 };
  bool OnSysCommand(int id);
  // The about box, modal.
  void ShowAbout();
  static QString AboutCaption();
  // The program's name and the version text of the software information.
  static QString AboutText();
  static QString AboutMenuText();

  // The messages the window handles; others give 0.
  LRESULT WindowProc(UINT msg, WPARAM wparam, LPARAM lparam);

  // The status bar panes.
  void RefreshDatabasePane();
  void RefreshCounterPane();
  QString DatabasePaneText() const;
  QString CounterPaneText() const;
  QStatusBar* StatusBar() const { return status_bar_; }

  // The child windows (null until created).
  CButtonDialog* ButtonBar() const { return button_bar_; }
  CCtrlDialog* NavPanel() const { return nav_panel_; }
  CClientDialog* ClientArea() const { return client_area_; }
  CDlgStartTip* Splash() const { return splash_.get(); }
  CDbgLogDialog* DebugLog() const { return debug_log_.get(); }
  CDlgTip* Tip() const { return tip_; }
  CDlgQuickCall* Broadcast() const { return broadcast_; }
  CSoundKeyErrDlg* HandsetNotice() const { return handset_notice_.get(); }
  // Where messages for the navigation panel go (null: dropped).
  void SetNavPanelView(CView* view) { nav_view_ = view; }

  CMainWindowCore& Core() { return core_; }

  // ---- rules, for the handlers and tests
  // The database pane's text for a HIS connection state ("" for others).
  static QString DatabaseStateText(int state);
  // The counters pane's text.
  static QString CounterText(int waiting, int called, int done);
  // The client-area key of a USB handset key code (low byte): 7 -> 0,
  // 11 -> 1, 13 -> 2, 14 -> 3; -1 for the others.
  static int MapUsbKey(WPARAM wparam);
  // Library events forwarded to the client area.
  static bool ForwardsLibraryEvent(int event);
  // The event callback handed to the intercom library: logged to the
  // debug log window; -1 while the client area does not exist, else 0.
  static int ua2ui_event(int event, int param1, int param2, int param3, int param5);

 private:
  void Init();
  void HideSplash();

  Hooks hooks_;
  CMainWindowCore core_;
  CView* nav_view_ = nullptr;
  QStatusBar* status_bar_ = nullptr;
  QLabel* database_pane_ = nullptr;
  QLabel* counter_pane_ = nullptr;
  CButtonDialog* button_bar_ = nullptr;
  CCtrlDialog* nav_panel_ = nullptr;
  CClientDialog* client_area_ = nullptr;
  std::unique_ptr<CDlgStartTip> splash_;
  // The splash's door (WindowRole::Splash): the base settings page hides it.
  std::unique_ptr<CViewBridge> splash_view_;
  std::unique_ptr<CDbgLogDialog> debug_log_;
  std::unique_ptr<CSoundKeyErrDlg> handset_notice_;
  CDlgTip* tip_ = nullptr;
  CDlgQuickCall* broadcast_ = nullptr;
  bool initialised_ = false;
  bool close_requested_ = false;
  bool in_loop_ = false;
  bool destroyed_ = false;
  bool attached_ = false;  // MainWindowView() is this window's
  bool usb_started_ = false;
};
