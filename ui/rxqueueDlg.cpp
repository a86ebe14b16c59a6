#include "rxqueueDlg.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include <climits>
#include <cstdint>
#include <cstdio>

#include "ButtonDialog.h"
#include "ClientDialog.h"
#include "CtrlDialog.h"
#include "CustomerScreen.h"
#include "DbgLogDialog.h"
#include "DevicePages.h"
#include "DispensaryDlg.h"
#include "DlgCard.h"
#include "DlgPatient.h"
#include "DlgQuickCall.h"
#include "DlgSoftware.h"
#include "DlgStartTip.h"
#include "DlgTip.h"
#include "HisManage.h"
#include "LoginDlg.h"
#include "MessageBox.h"
#include "PatientManage.h"
#include "ProgramIcons.h"
#include "ReportCtrl.h"
#include "SoundKeyErrDlg.h"
#include "RestartFlag.h"
#include "comm.h"
#include "platform/crash_dump.h"
#include "platform/gbk.h"
#include "rxqueue.h"
#include "ss_log.h"

namespace {

// Runs inside the fault handler, after the dump is on disk.
void ReportCrashDump(const char* dir, const char* file, bool opened) {
  SS_LOG_INFO("GenerateMiniDump");
  SS_LOG_INFO("szFileName = %s", dir);
  SS_LOG_INFO("szFileName = %s", file);
  SS_LOG_INFO("hDumpFile = %s", opened ? "hDumpFile!= INVALID_HANDLE_VALUE"
                                       : "hDumpFile== INVALID_HANDLE_VALUE");
}

QString Q(const char16_t* text) { return QString::fromUtf16(text); }

}  // namespace

CWindowView& MainWindowView() {
  static CWindowView view;
  return view;
}

CrxqueueDlg::CrxqueueDlg(QWidget* parent) : CrxqueueDlg(Hooks{}, parent) {}

CrxqueueDlg::CrxqueueDlg(Hooks hooks, QWidget* parent)
    : QDialog(parent), hooks_(std::move(hooks)) {
  setWindowTitle(Q(u"rxqueue"));
  setWindowIcon(rx::ProgramIcon(QStringLiteral("program.svg")));
  // The window manager's own menu cannot be extended: the about entry sits
  // in the window's context menu instead.
  auto* about = new QAction(AboutMenuText(), this);
  connect(about, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
  addAction(about);
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

CrxqueueDlg::~CrxqueueDlg() { OnDestroy(); }

// ---- start-up ---------------------------------------------------------------

bool CrxqueueDlg::OnInitDialog() {
  // Size, place, publish.
  resize(kWidth, kHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kWidth / 2, kHeight / 2));
  }
  hide();
  MainWindowView().Attach([this](UINT m, WPARAM w, LPARAM l) { return WindowProc(m, w, l); });
  attached_ = true;
  SetWellKnownWindow(WindowRole::Main, &MainWindowView());
  CrxqueueApp* app = CrxqueueApp::Instance();
  if (app) app->SetMainWindow(this);

  splash_ = std::make_unique<CDlgStartTip>();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    splash_->move(screen->availableGeometry().center() -
                  QPoint(CDlgStartTip::Width / 2, CDlgStartTip::Height / 2));
  splash_->show();
  splash_view_ = std::make_unique<CViewBridge>([this](UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m != WM_RX_SHOW_WINDOW || !splash_) return 0;
    if (w == RX_SW_HIDE)
      splash_->hide();
    else
      splash_->show();
    return 1;
  });
  SetWellKnownWindow(WindowRole::Splash, splash_view_.get());

  // USB sound card; its handset keys arrive as WM_RX_USB_KEY.
  if (StartUsbSoundCard(&MainWindowView()) == 0) {
    usb_started_ = true;
  } else {
    HideSplash();
    ShowMessageBox(this, Q(u"初始化USB声卡出错！"), Q(u"错误"), QMessageBox::Ok,
                   QMessageBox::Critical);
  }

  // The debug log window (it publishes itself).
  debug_log_ = std::make_unique<CDbgLogDialog>();

  // Device record and intercom library.
  if (!Init_Dev()) return false;
  SS_LOG_INFO("Init_Dev OK");

  CreateStatusBar();

  // Without the post-state worker nothing would be reported to the HIS:
  // the operator is told, and the program ends instead of showing an empty
  // window.
  const int post =
      hooks_.start_post_state ? hooks_.start_post_state(core_) : core_.StartPostState();
  if (post != CMainWindowCore::kPostStarted) {
    HideSplash();
    ShowMessageBox(this,
                   post == CMainWindowCore::kPostNotMade
                       ? Q(u"内存不足，病人状态回传无法启动，程序将退出。")
                       : Q(u"病人状态回传初始化失败，程序将退出。"),
                   Q(u"错误"), QMessageBox::Ok, QMessageBox::Critical);
    Close();
    return false;
  }

  CreateChildren();
  BuildLayout();
  initialised_ = true;

  // The tip window (it publishes itself).
  tip_ = new CDlgTip(this);

  // Device messages, views, core threads, server database.
  core_.StartDeviceActions();
  core_.RegisterViews(&MainWindowView());
  core_.StartCoreThreads(app ? app->DeviceManage() : nullptr);
  core_.OpenServerDatabase();

  // Login.
  HideSplash();
  const int login = hooks_.run_login ? hooks_.run_login(*this) : CLogUI::Run(this);
  if (login == kLoginOk) {
    ShowTip(u"登录成功");
  } else if (login == kLoginCancel) {
    Close();
    return false;
  }

  // The customer screens start with the called and passed patients.
  CCustomerScreen* customers = GetCustomerScreen();
  CPatientManage* patients = GetPatientManage();
  if (customers && patients) customers->SendInitialPatients(*patients);

  RefreshCounterPane();
  if (hooks_.install_crash_dump) rx::install_crash_dump(&ReportCrashDump);
  SS_LOG_INFO("main window started");
  if (app && app->TakeStopRequest()) Close();
  return !close_requested_;
}

int CrxqueueDlg::Init_Dev() {
  int rc = core_.StartIntercom(this, &CrxqueueDlg::ua2ui_event);
  if (rc != 0) {
    HideSplash();
    QString text = Q(u"IP网络对讲初始化失败（%1），确认是否重启软件尝试").arg(rc);
    if (ShowMessageBox(this, text, Q(u"提示"), QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Warning) == QMessageBox::Yes)
      SetRestartFlag(1);
    Close();
    return 0;
  }
  SS_LOG_INFO("zv_comm_init_netio OK");
  const int bits = CMainWindowCore::IntercomErrorBits();
  SS_LOG_INFO("dll_zv_err_code_get OK");
  if (bits & TM_ERR_BIND) {
    HideSplash();
    ShowMessageBox(this, Q(u"网络端口绑定失败！"), Q(u"错误提示"), QMessageBox::Ok,
                   QMessageBox::Critical);
  }
  return 1;
}

void CrxqueueDlg::CreateStatusBar() {
  if (status_bar_) return;
  status_bar_ = new QStatusBar(this);
  status_bar_->setSizeGripEnabled(false);
  database_pane_ = new QLabel(Q(u" "), status_bar_);
  database_pane_->setFixedWidth(kDatabasePaneWidth);
  counter_pane_ = new QLabel(Q(u" "), status_bar_);
  counter_pane_->setMinimumWidth(0);
  status_bar_->addWidget(database_pane_);
  status_bar_->addWidget(counter_pane_, 1);
}

void CrxqueueDlg::CreateChildren() {
  if (button_bar_) return;
  CrxqueueApp* app = CrxqueueApp::Instance();
  button_bar_ = new CButtonDialog(this);
  button_bar_->setFixedHeight(kButtonBarHeight);
  connect(button_bar_, &CButtonDialog::CloseMainWindowRequested, this, &CrxqueueDlg::Close);
  connect(button_bar_, &CButtonDialog::NewPatientRequested, this, [this] { EditPatient(nullptr, this); });
  connect(button_bar_, &CButtonDialog::CardSignInRequested, this, [this] { ShowCardSignIn(this); });
  client_area_ = new CClientDialog(nullptr, this, app ? app->DeviceManage() : nullptr);
  SetWellKnownWindow(WindowRole::ClientArea, client_area_->View());
  nav_panel_ = new CCtrlDialog(client_area_, this);
  nav_panel_->setFixedWidth(kNavPanelWidth);
  SetNavPanelView(nav_panel_->View());
  // The direct broadcast window, hidden; it publishes itself.
  broadcast_ = new CDlgQuickCall(app ? app->DeviceManage() : nullptr, this);
  broadcast_->hide();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    broadcast_->move(screen->availableGeometry().center() - broadcast_->rect().center());
  handset_notice_ = std::make_unique<CSoundKeyErrDlg>();
  handset_notice_->hide();
}

void CrxqueueDlg::BuildLayout() {
  if (layout()) return;
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto* pane = new QHBoxLayout();
  pane->setSpacing(0);
  if (nav_panel_) pane->addWidget(nav_panel_);
  auto* right = new QVBoxLayout();
  right->setSpacing(0);
  if (button_bar_) right->addWidget(button_bar_);
  if (client_area_) right->addWidget(client_area_, 1);
  pane->addLayout(right, 1);
  root->addLayout(pane, 1);
  if (status_bar_) root->addWidget(status_bar_);
}

void CrxqueueDlg::HideSplash() {
  if (splash_) splash_->hide();
}

// ---- running ----------------------------------------------------------------

int CrxqueueDlg::DoModal() {
  int result = QDialog::Rejected;
  if (OnInitDialog() && !close_requested_) {
    in_loop_ = true;
    result = exec();
    in_loop_ = false;
  }
  OnDestroy();
  return result;
}

void CrxqueueDlg::Close() {
  close_requested_ = true;
  reject();
}

LRESULT CrxqueueDlg::WindowProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_RX_USB_KEY: {
      CView* client = GetWellKnownWindow(WindowRole::ClientArea);
      const int key = MapUsbKey(wparam);
      if (client && key >= 0) client->SendMessage(WM_RX_CLIENT_KEY, static_cast<WPARAM>(key), 0);
      return 0;
    }
    case WM_RX_NAV_PANEL:
      return nav_view_ ? nav_view_->SendMessage(msg, wparam, lparam) : 0;
    case WM_RX_CLIENT_AREA: {
      CView* client = GetWellKnownWindow(WindowRole::ClientArea);
      return client ? client->SendMessage(msg, wparam, lparam) : 0;
    }
    case WM_RX_PATIENT_STATE:
    case WM_RX_PATIENT_CHANGING:
      RefreshCounterPane();
      return 0;
    case WM_RX_HIS_STATE:
      RefreshDatabasePane();
      return 0;
    default:
      return 0;
  }
}

bool CrxqueueDlg::OnSysCommand(int id) {
  if (id < IDM_ABOUTBOX || id > IDM_ABOUTBOX + 15) return false;
  ShowAbout();
  return true;
}

void CrxqueueDlg::ShowAbout() {
  ShowMessageBox(this, AboutText(), AboutCaption(), QMessageBox::Ok, QMessageBox::Information);
}

QString CrxqueueDlg::AboutCaption() { return Q(u"关于 rxqueue"); }

QString CrxqueueDlg::AboutText() {
  return Q(u"rxqueue %1 版").arg(QString::fromLatin1(CDlgSoftware::BuildVersionText()));
}

QString CrxqueueDlg::AboutMenuText() { return Q(u"关于 rxqueue(&A)..."); }

QString CrxqueueDlg::DatabaseStateText(int state) {
  switch (state) {
    case CHisManage::kConnecting: return Q(u" 数据库状态：连接中...");
    case CHisManage::kConnected: return Q(u" 数据库状态：已连接");
    case CHisManage::kDisconnected: return Q(u" 数据库状态：已断开");
    case CHisManage::kFailed: return Q(u" 数据库状态：连接失败！");
    default: return QString();
  }
}

QString CrxqueueDlg::CounterText(int waiting, int called, int done) {
  return Q(u"未呼叫：%1  已呼叫：%2  已发放：%3").arg(waiting).arg(called).arg(done);
}

void CrxqueueDlg::RefreshDatabasePane() {
  if (!database_pane_) return;
  CHisManage* his = CHisManage::Instance();
  // Without a manager no state is known: the pane stays empty.
  const int state = his ? his->GetState() : INT_MIN;
  database_pane_->setText(DatabaseStateText(state));
  if (his && state == CHisManage::kFailed) {
    const std::string why = his->GetStatusText();
    if (!why.empty()) ShowTip(rx::gbk_to_utf16(why));
  }
}

void CrxqueueDlg::RefreshCounterPane() {
  // Nothing is redrawn while the program closes to start again.
  if (IsRestartFlagSet() || !counter_pane_) return;
  int counts[3] = {0, 0, 0};
  if (CPatientManage* patients = GetPatientManage()) {
    auto lock = patients->Lock();
    for (int state = 0; state < 3; ++state)
      if (const PatientStateList* list = patients->GetListByState(state))
        counts[state] = static_cast<int>(list->patients.size());
  }
  const QString text = CounterText(counts[0], counts[1], counts[2]);
  if (text == counter_pane_->text()) return;
  counter_pane_->setText(text);
  // The calling page hears of a change before this window (it registered
  // first), so its rows are the new ones here.
  const int rows = client_area_ ? client_area_->CallingPage()->List(0)->GetItemCount() : -1;
  SS_LOG_INFO("counters: waiting %d, called %d, done %d; calling page waiting rows %d",
              counts[0], counts[1], counts[2], rows);
}

QString CrxqueueDlg::DatabasePaneText() const {
  return database_pane_ ? database_pane_->text() : QString();
}

QString CrxqueueDlg::CounterPaneText() const {
  return counter_pane_ ? counter_pane_->text() : QString();
}

int CrxqueueDlg::MapUsbKey(WPARAM wparam) {
  switch (wparam & 0xFF) {
    case 7: return 0;
    case 11: return 1;
    case 13: return 2;
    case 14: return 3;
    default: return -1;
  }
}

bool CrxqueueDlg::ForwardsLibraryEvent(int event) {
  return (event >= 1 && event <= 13) || (event >= 29 && event <= 33) ||
         (event >= 38 && event <= 45) || (event >= 55 && event <= 58) || event == 81 ||
         event == 82;
}

int CrxqueueDlg::ua2ui_event(int event, int param1, int, int, int param5) {
  char line[160];
  if (event == 0)
    std::snprintf(line, sizeof line, "[ua2ui_event]: event: [%d]  (%s)  (%s), param1:%d\n", event,
                  "ZV_UA2UI_NONE=0", "", param1);
  else
    std::snprintf(line, sizeof line, "[ua2ui_event]: event: [%d]!!!, param1:%d\n", event, param1);
  DebugLogLine("%s", line);
  CView* client = GetWellKnownWindow(WindowRole::ClientArea);
  if (!client) return -1;
  if (ForwardsLibraryEvent(event)) {
    int32_t values[3] = {event, param1, param5};
    client->SendMessage(WM_RX_LIBRARY_EVENT, reinterpret_cast<WPARAM>(values), 0);
  }
  return 0;
}

// ---- shutdown ---------------------------------------------------------------

void CrxqueueDlg::OnDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (splash_view_) {
    splash_view_->SetClosing();
    if (GetWellKnownWindow(WindowRole::Splash) == splash_view_.get())
      SetWellKnownWindow(WindowRole::Splash, nullptr);
  }
  splash_.reset();
  // The windows stop taking messages first: the threads stopped below may
  // be waiting in a send to them, and this thread is the one they wait for.
  // The windows themselves stay until those threads are gone.
  const std::pair<WindowRole, CViewBridge*> bridges[] = {
      {WindowRole::ClientArea, client_area_ ? client_area_->View() : nullptr},
      {WindowRole::Count, client_area_ ? client_area_->CallingPage()->View() : nullptr},
      {WindowRole::VoiceSettings, client_area_ ? client_area_->VoicePage()->View() : nullptr},
      {WindowRole::ScreenSettings, client_area_ ? client_area_->ScreenPage()->View() : nullptr},
      {WindowRole::Count, nav_panel_ ? nav_panel_->View() : nullptr},
      {WindowRole::DebugLog, debug_log_ ? debug_log_->View() : nullptr},
      {WindowRole::Tip, tip_ ? tip_->View() : nullptr},
      {WindowRole::Broadcast, broadcast_ ? broadcast_->View() : nullptr},
      {WindowRole::Count, handset_notice_ ? handset_notice_->View() : nullptr},
  };
  // The information pages' doors too: the dispensary manager sends to them
  // from the HIS update thread.
  if (client_area_) client_area_->SetClosing();
  for (const auto& [role, bridge] : bridges) {
    if (!bridge) continue;
    bridge->SetClosing();
    if (role != WindowRole::Count && GetWellKnownWindow(role) == bridge)
      SetWellKnownWindow(role, nullptr);
  }
  if (attached_) {
    if (GetWellKnownWindow(WindowRole::Main) == &MainWindowView())
      SetWellKnownWindow(WindowRole::Main, nullptr);
    MainWindowView().Detach();
    attached_ = false;
  }
  if (CrxqueueApp* app = CrxqueueApp::Instance(); app && app->MainWindow() == this)
    app->SetMainWindow(nullptr);
  if (usb_started_) {
    StopUsbSoundCard();
    usb_started_ = false;
  }
  core_.Stop();
  SS_LOG_INFO("main window closed");
}
