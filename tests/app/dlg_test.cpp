// The main window under the offscreen platform: its start-up with the real
// managers and intercom library, the status panes, the messages it relays,
// the library's events, and the shutdown of what it started.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "ButtonDialog.h"
#include "ClientDialog.h"
#include "CtrlDialog.h"
#include "Label.h"
#include "SetBaseDlg.h"
#include "SetHisDlg.h"
#include "SettingsPage.h"
#include "comm.h"
#include "CustomerScreen.h"
#include "DbgLogDialog.h"
#include "DevicePages.h"
#include "InfoPages.h"
#include "DispensaryDlg.h"
#include "DeviceManage.h"
#include "DlgQuickCall.h"
#include "DlgStartTip.h"
#include "HisManage.h"
#include "Patient.h"
#include "PatientManage.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/gbk.h"
#include "PostPatientState.h"
#include "rxqueueDlg.h"
#include "support/fake_clock.h"
#include "support/recording_view.h"
#include "support/sim/device_sim.h"
#include "TriageCallQueue.h"
#include "ZV_TriageDB.h"

namespace rx::test {
namespace {

// The tests drive CrxqueueDlg at three depths: its static mappings alone, WindowProc on a dialog
// that was never initialised, and the whole start-up through OnInitDialog or DoModal inside
// RunApp. Hooks replace the login and turn off the crash dump, while views published in well-known
// roles capture what the dialog sends to its neighbours. Those roles, the restart flag and
// MainWindowView outlive a single dialog, so the tests that change them by hand put them back.
// After a successful hand-made OnInitDialog a test calls OnDestroy itself; DoModal does its own
// teardown.
QString Q(const char16_t* s) { return QString::fromUtf16(s); }

const QString kIpMismatch =
    Q(u"软件设置中的IP与本机不符,请前往设置--基本设置页面,重新选择本机IP并保存");

// The last UTF-16 text a view got with `msg` (sent texts live only during
// the send, so recorders keep nothing: the test reads them in a handler).
class TextView : public CView {
 public:
  // Every message is read as a pointer to zero-terminated UTF-16, whatever its number, so this
  // view suits only roles that are sent texts. A plain integer in wparam would be followed as an
  // address. fromUtf16 copies the characters, which keeps them after the send returns.
  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM) override {
    texts.emplace_back(msg, QString::fromUtf16(reinterpret_cast<const char16_t*>(wparam)));
    return 0;
  }
  // Posted messages are dropped, so a text count covers sends only.
  void PostMessage(UINT, WPARAM, LPARAM) override {}
  std::vector<std::pair<UINT, QString>> texts;
};

// Publishes a view in a well-known role for the test's length.
template <class View = RecordingView>
class Published {
 public:
  // Both members are built before this body publishes the view's address. The destructor body runs
  // before the members die, so the role never points at a dead view. It sets the role to null
  // rather than to an earlier holder, so two of these for one role do not nest.
  explicit Published(WindowRole role) : role_(role) { SetWellKnownWindow(role, &view); }
  ~Published() { SetWellKnownWindow(role_, nullptr); }
  View view;

 private:
  WindowRole role_;
};
using PublishedText = Published<TextView>;

// Records the three values of each library event the client area gets.
class EventView : public CView {
 public:
  // For a library event wparam points to three 32-bit values: the event number, then the first and
  // the last of its four parameters. They are copied here because the pointer is good only for the
  // call.
  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM) override {
    if (msg == WM_RX_LIBRARY_EVENT) {
      const auto* v = reinterpret_cast<const int32_t*>(wparam);
      events.push_back({v[0], v[1], v[2]});
    }
    return 0;
  }
  void PostMessage(UINT, WPARAM, LPARAM) override {}
  std::vector<std::array<int, 3>> events;
};

// The login hook returns a fixed result, so no dialog waits for input. The default is kLoginNone;
// tests that need a login outcome pass kLoginOk or kLoginCancel.
CrxqueueDlg::Hooks TestHooks(int login = CrxqueueDlg::kLoginNone) {
  CrxqueueDlg::Hooks h;
  h.install_crash_dump = false;
  h.run_login = [login](CrxqueueDlg&) { return login; };
  return h;
}

// Runs `body` once the window's modal loop runs (showing windows during the
// start-up handles queued events too, so a queued call is not enough).
void OnceTheLoopRuns(CrxqueueDlg& dlg, std::function<void()> body) {
  // The dialog owns the timer, so a dialog that closes before its loop runs takes the poll with it
  // and `body` is never called.
  auto* poll = new QTimer(&dlg);
  poll->setInterval(5);
  // `body` is captured by value because this function returns before the first tick; the dialog is
  // captured by reference and outlives its child timer.
  QObject::connect(poll, &QTimer::timeout, [poll, &dlg, body] {
    if (!dlg.isVisible() || !dlg.IsInitialised()) return;
    // The timer stops before `body` runs, since `body` may open a nested event loop in which
    // another tick would call it a second time.
    poll->stop();
    body();
  });
  poll->start();
}

class MainWindow : public AppTest {
 protected:
  // Runs `body` inside the application with the real managers.
  void RunApp(const std::function<void(CrxqueueApp&)>& body) {
    // Tests build their own dialog in `body`, in place of the application's main window. An ASSERT
    // inside `body` leaves only that lambda, so ExitInstance and the checks after RunApp still
    // run.
    CrxqueueApp::Hooks h;
    h.run_main_window = body;
    // The replaced spawn starts no process, so a test that sets the restart flag cannot launch a
    // second program.
    h.spawn = [] { return 0; };
    CrxqueueApp app(std::move(h));
    app.InitInstance();
    app.ExitInstance();
  }
};

// States -1 to 2 have a text. The values just outside, -2 and 3, give an empty string rather than
// the text of a neighbour.
TEST(MainWindowRules, DatabasePaneTextsByConnectionState) {
  EXPECT_EQ(CrxqueueDlg::DatabaseStateText(0), Q(u" 数据库状态：连接中..."));
  EXPECT_EQ(CrxqueueDlg::DatabaseStateText(1), Q(u" 数据库状态：已连接"));
  EXPECT_EQ(CrxqueueDlg::DatabaseStateText(2), Q(u" 数据库状态：已断开"));
  EXPECT_EQ(CrxqueueDlg::DatabaseStateText(-1), Q(u" 数据库状态：连接失败！"));
  EXPECT_EQ(CrxqueueDlg::DatabaseStateText(3), QString());
  EXPECT_EQ(CrxqueueDlg::DatabaseStateText(-2), QString());
}

// Only the low byte counts: 0x10B has the low byte 0x0B, which is 11 and maps to 1, and 0xFF07
// ends in 7 and maps to 0. Key 12 lies between two mapped keys and still gives -1.
TEST(MainWindowRules, UsbHandsetKeysMapByTheirLowByte) {
  struct Case {
    WPARAM key;
    int mapped;
  };
  for (const Case& c : {Case{7, 0}, Case{11, 1}, Case{13, 2}, Case{14, 3}, Case{12, -1},
                        Case{0, -1}, Case{0x10B, 1}, Case{0xFF07, 0}})
    EXPECT_EQ(CrxqueueDlg::MapUsbKey(c.key), c.mapped) << c.key;
}

// The scan starts below the first range and ends above the last, so both a missing event and an
// extra one make the lists differ. The five ranges hold 13 + 5 + 8 + 4 + 2 = 32 events; 14 and 80
// are examples of numbers in the gaps.
TEST(MainWindowRules, LibraryEventsForwardedToTheClientArea) {
  std::vector<int> forwarded;
  for (int e = -1; e <= 90; ++e)
    if (CrxqueueDlg::ForwardsLibraryEvent(e)) forwarded.push_back(e);
  std::vector<int> expected;
  for (auto [from, to] : {std::pair{1, 13}, {29, 33}, {38, 45}, {55, 58}, {81, 82}})
    for (int e = from; e <= to; ++e) expected.push_back(e);
  EXPECT_EQ(forwarded, expected);
}

// No client area is published here, which is what makes both calls return -1, although 5 is in the
// forwarded set and 0 is not. The log still gets a line for each, with the first parameter only.
TEST_F(MainWindow, LibraryEventsBeforeTheClientAreaAreLoggedAndAnsweredMinus1) {
  PublishedText debug(WindowRole::DebugLog);
  EXPECT_EQ(CrxqueueDlg::ua2ui_event(5, 7, 8, 9, 10), -1);
  EXPECT_EQ(CrxqueueDlg::ua2ui_event(0, 3, 0, 0, 0), -1);
  ASSERT_EQ(debug.view.texts.size(), 2u);
  EXPECT_EQ(debug.view.texts[0].first, WM_RX_DEBUG_LOG);
  EXPECT_EQ(debug.view.texts[0].second, Q(u"[ua2ui_event]: event: [5]!!!, param1:7\n"));
  EXPECT_EQ(debug.view.texts[1].second,
            Q(u"[ua2ui_event]: event: [0]  (ZV_UA2UI_NONE=0)  (), param1:3\n"));
}

TEST_F(MainWindow, LibraryEventsReachTheClientAreaOnlyFromTheForwardedSet) {
  EventView client;
  SetWellKnownWindow(WindowRole::ClientArea, &client);
  // The return value tells whether a client area exists, not whether the event was passed on: 14
  // is one past the range 1 to 13 and still gives 0.
  EXPECT_EQ(CrxqueueDlg::ua2ui_event(14, 1, 2, 3, 4), 0);  // logged, not forwarded
  EXPECT_EQ(CrxqueueDlg::ua2ui_event(81, 5, 6, 7, 8), 0);
  // The role is cleared before the ASSERT below, which could leave the test early with the role
  // pointing at a dead local.
  SetWellKnownWindow(WindowRole::ClientArea, nullptr);
  ASSERT_EQ(client.events.size(), 1u);
  // Of the parameters 5, 6, 7 and 8 the view gets the first and the fourth.
  EXPECT_EQ(client.events[0], (std::array<int, 3>{81, 5, 8}));
}

// The dialog is never initialised, so the relays depend only on the published client area and the
// panel view set here.
TEST_F(MainWindow, RelaysKeysAndChildMessages) {
  CrxqueueDlg dlg(TestHooks());
  Published<> client(WindowRole::ClientArea);
  RecordingView nav;
  dlg.SetNavPanelView(&nav);
  // Key 7 becomes 0 and key 14 becomes 3, while 12 has no mapping and is dropped. With the
  // client-area message below that makes three messages, not four.
  for (WPARAM key : {7, 12, 14}) dlg.WindowProc(WM_RX_USB_KEY, key, 0);
  dlg.WindowProc(WM_RX_NAV_PANEL, 11, 22);
  dlg.WindowProc(WM_RX_CLIENT_AREA, 33, 44);
  auto m = client.view.messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].msg, WM_RX_CLIENT_KEY);
  EXPECT_EQ(m[0].wparam, 0u);
  EXPECT_EQ(m[1].msg, WM_RX_CLIENT_KEY);
  EXPECT_EQ(m[1].wparam, 3u);
  EXPECT_EQ(m[2].msg, WM_RX_CLIENT_AREA);
  EXPECT_EQ(m[2].wparam, 33u);
  ASSERT_EQ(nav.messages().size(), 1u);
  EXPECT_EQ(nav.messages()[0].msg, WM_RX_NAV_PANEL);
  EXPECT_EQ(nav.messages()[0].lparam, 22);
}

TEST_F(MainWindow, DatabasePaneFollowsTheHisManagersStateMessages) {
  PublishedText tip(WindowRole::Tip);
  RunApp([&](CrxqueueApp& app) {
    CrxqueueDlg dlg(TestHooks());
    dlg.WindowProc(WM_RX_HIS_STATE, 0, 0);  // no status bar yet: nothing
    EXPECT_EQ(dlg.DatabasePaneText(), QString());
    dlg.CreateStatusBar();
    // The wparam is not an index into DatabaseStateText: 0 there means connecting, while a state
    // message with 0 shows the pane as disconnected.
    dlg.WindowProc(WM_RX_HIS_STATE, 0, 0);
    EXPECT_EQ(dlg.DatabasePaneText(), Q(u" 数据库状态：已断开"));
    // The manager's own messages, through the main window's view.
    MainWindowView().Attach([&](UINT m, WPARAM w, LPARAM l) { return dlg.WindowProc(m, w, l); });
    app.HisManage()->RegisterView(&MainWindowView());
    // The event goes through the manager to its registered view and from there into WindowProc, so
    // the pane may change only once queued events are handled. Hence WaitUi rather than a direct
    // check.
    CHisManage::zv_fn_event(3, nullptr);  // the update thread's "connect failed"
    EXPECT_TRUE(WaitUi([&] { return dlg.DatabasePaneText() == Q(u" 数据库状态：连接失败！"); }));
    // The tip is counted before event 6 is raised, so the single text belongs to the failed
    // connection.
    ASSERT_EQ(tip.view.texts.size(), 1u);
    EXPECT_EQ(tip.view.texts[0].first, WM_RX_TIP);
    EXPECT_EQ(tip.view.texts[0].second, Q(u"HIS数据库连接失败"));
    CHisManage::zv_fn_event(6, nullptr);
    EXPECT_TRUE(WaitUi([&] { return dlg.DatabasePaneText() == Q(u" 数据库状态：已连接"); }));
    // The attached handler holds the dialog by reference. Unregistering and detaching must come
    // before the dialog goes out of scope, or a late message would reach a destroyed object.
    app.HisManage()->UnregisterView(&MainWindowView());
    MainWindowView().Detach();
  });
}

TEST_F(MainWindow, CounterPaneFollowsPatientMessagesUntilTheRestartFlagIsSet) {
  RunApp([&](CrxqueueApp& app) {
    CrxqueueDlg dlg(TestHooks());
    dlg.CreateStatusBar();
    dlg.WindowProc(WM_RX_PATIENT_STATE, 0, 0);
    EXPECT_EQ(dlg.CounterPaneText(), Q(u"未呼叫：0  已呼叫：0  已发放：0"));
    CPatientManage* patients = app.PatientManage();
    int n = 0;
    // The pane counts state 0 as not called, 1 as called and 2 as dispensed, which gives 2, 1 and
    // 3. The patient with state 3 appears in none of the counts.
    for (int state : {0, 0, 1, 2, 2, 2, 3}) {
      auto p = std::make_shared<CPatient>();
      p->SetSn(("sn" + std::to_string(++n)).c_str());
      p->state = state;
      patients->InsertPatient(p);
    }
    dlg.WindowProc(WM_RX_PATIENT_CHANGING, 0, 0);
    EXPECT_EQ(dlg.CounterPaneText(), Q(u"未呼叫：2  已呼叫：1  已发放：3"));
    // With the flag set the pane keeps its old text, although another patient was inserted and the
    // same message that refreshed it before is sent again.
    SetRestartFlag(1);
    auto p = std::make_shared<CPatient>();
    p->SetSn("sn-late");
    patients->InsertPatient(p);
    dlg.WindowProc(WM_RX_PATIENT_STATE, 0, 0);
    EXPECT_EQ(dlg.CounterPaneText(), Q(u"未呼叫：2  已呼叫：1  已发放：3"));
    // The flag is not tied to this dialog, so it would still be set in the tests that follow.
    SetRestartFlag(0);
  });
}

TEST_F(MainWindow, StartUpRunsTheCoreAndShutdownStopsEveryThreadItStarted) {
  PublishedText tip(WindowRole::Tip);
  // Taken before the application exists, so the comparison at the end covers threads of the
  // managers as well as those of the window.
  const int threads_before = ThreadCount();
  RunApp([&](CrxqueueApp& app) {
    CrxqueueDlg dlg(TestHooks(CrxqueueDlg::kLoginOk));
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_TRUE(dlg.IsInitialised());
    EXPECT_FALSE(dlg.CloseRequested());
    EXPECT_TRUE(IsIntercomStarted());
    ASSERT_NE(dlg.Core().PostState(), nullptr);
    EXPECT_TRUE(dlg.Core().PostState()->IsRunning());
    EXPECT_TRUE(EventThreadRunning());
    EXPECT_TRUE(app.DeviceManage()->OnlineMonitorRunning());
    EXPECT_EQ(GetWellKnownWindow(WindowRole::Main), &MainWindowView());
    EXPECT_NE(GetWellKnownWindow(WindowRole::ClientArea), nullptr);
    ASSERT_NE(dlg.DebugLog(), nullptr);
    EXPECT_EQ(GetWellKnownWindow(WindowRole::DebugLog), dlg.DebugLog()->View());
    ASSERT_NE(dlg.Broadcast(), nullptr);
    EXPECT_EQ(GetWellKnownWindow(WindowRole::Broadcast), dlg.Broadcast()->View());
    EXPECT_FALSE(dlg.Broadcast()->isVisible());
    ASSERT_NE(dlg.Splash(), nullptr);
    EXPECT_FALSE(dlg.Splash()->isVisible());  // hidden before the login
    ASSERT_NE(dlg.ButtonBar(), nullptr);
    EXPECT_EQ(dlg.ButtonBar()->height(), CrxqueueDlg::kButtonBarHeight);
    EXPECT_EQ(dlg.size(), QSize(CrxqueueDlg::kWidth, CrxqueueDlg::kHeight));
    EXPECT_EQ(dlg.CounterPaneText(), Q(u"未呼叫：0  已呼叫：0  已发放：0"));
    // The one tip comes from the login result kLoginOk.
    ASSERT_EQ(tip.view.texts.size(), 1u);
    EXPECT_EQ(tip.view.texts[0].second, Q(u"登录成功"));
    // No USB sound card on a test machine; the station's address is a
    // loopback one the library does not list, so the base settings page,
    // made at start-up, says so.
    EXPECT_EQ(boxes_.texts(), (std::vector<QString>{Q(u"初始化USB声卡出错！"), kIpMismatch}));
    // The library answers the client area: events are forwarded now.
    EXPECT_EQ(CrxqueueDlg::ua2ui_event(1, 0, 0, 0, 0), 0);

    // No modal loop runs here, so nothing else triggers the teardown. Calling it directly also
    // leaves the dialog object alive, which lets the checks below look at its state afterwards.
    dlg.OnDestroy();
    EXPECT_FALSE(IsIntercomStarted());
    EXPECT_FALSE(EventThreadRunning());
    EXPECT_FALSE(app.DeviceManage()->OnlineMonitorRunning());
    EXPECT_EQ(GetWellKnownWindow(WindowRole::Main), nullptr);
    EXPECT_EQ(GetWellKnownWindow(WindowRole::ClientArea), nullptr);
    EXPECT_EQ(GetWellKnownWindow(WindowRole::DebugLog), nullptr);
    EXPECT_EQ(GetWellKnownWindow(WindowRole::Broadcast), nullptr);
    // The log dialog outlives OnDestroy with its view marked as closing, whereas the splash is
    // already gone and its accessor gives null.
    EXPECT_TRUE(dlg.DebugLog()->View()->IsClosing());
    EXPECT_EQ(dlg.Splash(), nullptr);
    EXPECT_FALSE(MainWindowView().IsAttached());
    // The same event gave 0 a moment ago; with the client area withdrawn it is answered as before
    // the start-up.
    EXPECT_EQ(CrxqueueDlg::ua2ui_event(1, 0, 0, 0, 0), -1);
  });
  // The count is polled because a stopped thread can stay visible to the system for a moment after
  // its stop call.
  EXPECT_TRUE(wait_until([&] { return ThreadCount() == threads_before; }));
  const std::string text = log();
  for (const char* line : {"zv_talkmesh_start_kestor_ext2 OK, return nRet is 0",
                           "zv_comm_init_netio OK", "dll_zv_err_code_get OK", "Init_Dev OK",
                           "main window started", "main window closed"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// Each field is padded with zeros to two digits, so January 2nd, 8:04:09 keeps a constant width.
TEST(MainWindowRules, NavigationClockTextIsTheLocalDateAndTime) {
  EXPECT_EQ(CCtrlDialog::ClockText(calendar_time(2026, 1, 2, 8, 4, 9)), Q(u"2026-01-02 08:04:09"));
}

TEST_F(MainWindow, HostsTheNavigationPanelWhoseButtonsAndClockDriveThePageContainer) {
  // The fake clock must exist before the dialog, since the panel already shows a time when
  // OnInitDialog returns.
  FakeClock clock;
  RunApp([&](CrxqueueApp&) {
    CrxqueueDlg dlg(TestHooks(CrxqueueDlg::kLoginOk));
    ASSERT_TRUE(dlg.OnInitDialog());
    CClientDialog* client = dlg.ClientArea();
    CCtrlDialog* nav = dlg.NavPanel();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(GetWellKnownWindow(WindowRole::ClientArea), client->View());
    EXPECT_EQ(nav->width(), CrxqueueDlg::kNavPanelWidth);
    EXPECT_EQ(nav->CallingButton()->text(), Q(u"取药叫号"));
    EXPECT_EQ(nav->InfoButton()->text(), Q(u"信息管理"));
    EXPECT_EQ(nav->SettingsButton()->text(), Q(u"系统设置"));
    EXPECT_TRUE(nav->InfoButton()->isEnabled());
    EXPECT_EQ(client->CurrentPage(), CClientDialog::kCallingPage);
    EXPECT_EQ(client->currentWidget(), static_cast<QWidget*>(client->CallingPage()));
    // Every page exists from the start-up.
    ASSERT_NE(client->BasePage(), nullptr);
    ASSERT_NE(client->HisPage(), nullptr);
    ASSERT_NE(client->VoicePage(), nullptr);
    ASSERT_NE(client->ScreenPage(), nullptr);
    EXPECT_EQ(GetWellKnownWindow(WindowRole::VoiceSettings), client->VoicePage()->View());
    EXPECT_EQ(GetWellKnownWindow(WindowRole::ScreenSettings), client->ScreenPage()->View());

    nav->SettingsButton()->click();
    EXPECT_EQ(client->CurrentPage(), CClientDialog::kSettingsPage);
    EXPECT_EQ(client->SettingsArea()->count(), 5);
    nav->InfoButton()->click();
    EXPECT_EQ(client->CurrentPage(), CClientDialog::kInfoPage);
    EXPECT_EQ(client->InfoArea()->count(), 2);
    EXPECT_EQ(client->InfoArea()->widget(0), static_cast<QWidget*>(client->DispensaryPage()));
    EXPECT_EQ(client->InfoArea()->widget(1), static_cast<QWidget*>(client->DoctorPage()));
    nav->CallingButton()->click();
    EXPECT_EQ(client->CurrentPage(), CClientDialog::kCallingPage);

    // A settings page's "取消" goes back to the calling page; other wparams
    // leave the page as it is.
    nav->SettingsButton()->click();
    // Value 2 is one of those the container ignores; the settings page must still be current for
    // the cancel below to prove anything.
    client->View()->SendMessage(WM_RX_PAGE_CONTAINER, 2, 0);
    EXPECT_EQ(client->CurrentPage(), CClientDialog::kSettingsPage);
    client->BasePage()->OnBnClickedCancel();
    EXPECT_EQ(client->CurrentPage(), CClientDialog::kCallingPage);
    nav->SettingsButton()->click();
    client->HisPage()->OnBnClickedExit();
    EXPECT_EQ(client->CurrentPage(), CClientDialog::kCallingPage);

    // The clock shows the wall clock each second.
    EXPECT_TRUE(nav->IsClockRunning());
    EXPECT_EQ(nav->Clock()->text(), Q(u"2026-03-03 09:05:07"));
    clock.advance(std::chrono::seconds(61));
    // Advancing the fake clock does not fire the real timer, so the tick is made by hand. 61
    // seconds after 09:05:07 is 09:06:08, which moves both minutes and seconds.
    nav->OnClockTimer();
    EXPECT_EQ(nav->Clock()->text(), Q(u"2026-03-03 09:06:08"));

    // Main-window messages reach the panel and the container.
    EXPECT_EQ(dlg.WindowProc(WM_RX_NAV_PANEL, 1, 2), 0);
    // Key 13 maps to 2, which the calling page does not take. WindowProc still returns 0, and the
    // refusal shows only in the log line checked after RunApp.
    EXPECT_EQ(dlg.WindowProc(WM_RX_USB_KEY, 13, 0), 0);
    EXPECT_EQ(dlg.WindowProc(WM_RX_CLIENT_AREA, 1, 2), 0);

    dlg.OnDestroy();
    EXPECT_TRUE(client->View()->IsClosing());
    EXPECT_TRUE(client->CallingPage()->View()->IsClosing());
    EXPECT_TRUE(nav->View()->IsClosing());
    EXPECT_TRUE(client->VoicePage()->View()->IsClosing());
    EXPECT_EQ(GetWellKnownWindow(WindowRole::VoiceSettings), nullptr);
    EXPECT_EQ(GetWellKnownWindow(WindowRole::ScreenSettings), nullptr);
    EXPECT_EQ(GetWellKnownWindow(WindowRole::Splash), nullptr);
  });
  EXPECT_NE(log().find("handset key 2 not taken by the calling page"), std::string::npos);
}

TEST_F(MainWindow, EnabledCustomerScreensStartWithTheCalledPatients) {
  DeviceSim screen(DeviceKind::LcdScreen, test_ip(kAppNet, 3));
  ASSERT_TRUE(screen.ok());
  uint32_t number = 0;
  // The settings hold the screen's address as a decimal number, so the simulator's dotted text is
  // converted first.
  ASSERT_EQ(IpTextToNumber(screen.ip().c_str(), &number), 1);
  PutConfig({{"CustomerScreen", "EnableCustomerScreen", "1"},
             {"CustomerScreen", "CustomerScreenIP", std::to_string(number).c_str()},
             {"CustomerScreen", "CustomerScreenPort", "5020"}});
  ZV_TriageDB* db = ZV_TriageDB_new(ZV_TRIAGEDB_LAYOUT_FULL);
  ASSERT_NE(db, nullptr);
  // The row is dated today at 00:00:01, whatever day the test runs. Only the date comes from the
  // clock; the time is fixed.
  const std::string now = rx::format("%04d-%02d-%02d %02d:%02d:%02d", now_local().tm_year + 1900,
                                     now_local().tm_mon + 1, now_local().tm_mday, 0, 0, 1);
  ASSERT_EQ(db->execute(db, "insert into zvqy_dispensary(code,name,group_number) values('01','d',1);"),
            1);
  ASSERT_EQ(db->execute(db, ("insert into zvqy_patient(sn,code,name,abbr,dispensary_name,"
                             "register_time,call_time,state,id,ticket_number) values('s1','c1',"
                             "'a','a','d','" + now + "','" + now + "',1,7,'A001');")
                                .c_str()),
            1);
  // The test's own handle is released before the application starts with the same data.
  ZV_TriageDB_free(db);
  RunApp([&](CrxqueueApp& app) {
    ASSERT_NE(app.CustomerScreens(), nullptr);
    EXPECT_EQ(GetCustomerScreen(), app.CustomerScreens());
    CrxqueueDlg dlg(TestHooks());
    ASSERT_TRUE(dlg.OnInitDialog());
    std::optional<SimMessage> m = screen.wait_for("ZVINFO");
    ASSERT_TRUE(m.has_value());
    // The 7 is the id of the inserted row, which ties the message to that patient.
    EXPECT_EQ(m->int_value("ID"), 7);
    dlg.OnDestroy();
  });
  EXPECT_EQ(GetCustomerScreen(), nullptr);
}

TEST_F(MainWindow, AFailedIntercomStartAsksForARestartAndCloses) {
  // Both answers end the dialog in the same way; they differ only in whether the restart flag is
  // set.
  for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    boxes_.answer(answer);
    // The library already runs: the window's own start fails with -2.
    ASSERT_EQ(zv_talkmesh_start_kestor_ext2(nullptr, nullptr, nullptr, &CHostSettings::Set,
                                            &CHostSettings::Get, &CHostSettings::Save, nullptr),
              0);
    RunApp([&](CrxqueueApp&) {
      CrxqueueDlg dlg(TestHooks());
      EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);  // no modal loop
      EXPECT_TRUE(dlg.CloseRequested());
      EXPECT_FALSE(dlg.IsInitialised());
      EXPECT_EQ(IsRestartFlagSet(), answer == QMessageBox::Yes);
    });
    // This stops the start made by the test itself, so that the next round can start the library
    // again and get 0.
    zv_talkmesh_stop();
    const auto boxes = boxes_.boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, Q(u"IP网络对讲初始化失败（-2），确认是否重启软件尝试"));
    EXPECT_EQ(boxes.back().caption, Q(u"提示"));
    EXPECT_EQ(boxes.back().buttons, QMessageBox::Yes | QMessageBox::No);
    // The flag and the log outlast the application object, so both are reset before the next round
    // builds a new one.
    SetRestartFlag(0);
    ss_log_close();
  }
}

TEST_F(MainWindow, APortThatCannotBeBoundIsToldOnceAndTheProgramRunsOn) {
  SetHostSetting(TM_SETTING_ACTIVE_IP, "192.0.2.1");  // not an address of this machine
  // The address is saved as well as set, so a fresh read of the settings finds it too.
  ASSERT_EQ(CHostSettings::Save(), 0);
  RunApp([&](CrxqueueApp&) {
    CrxqueueDlg dlg(TestHooks());
    EXPECT_TRUE(dlg.OnInitDialog());
    EXPECT_TRUE(IsIntercomStarted());
    dlg.OnDestroy();
  });
  const auto texts = boxes_.texts();
  // An exact count of one also catches a warning repeated for each port.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), Q(u"网络端口绑定失败！")), 1);
}

TEST_F(MainWindow, CancelledLoginOrAStopRequestClosesTheWindowWithoutItsLoop) {
  RunApp([&](CrxqueueApp&) {
    CrxqueueDlg dlg(TestHooks(CrxqueueDlg::kLoginCancel));
    EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
    EXPECT_TRUE(dlg.CloseRequested());
    // DoModal has already run the teardown when it returns, even though its loop never started.
    EXPECT_TRUE(dlg.IsDestroyed());
  });
  RunApp([&](CrxqueueApp& app) {
    app.RequestStop();  // before the window exists
    CrxqueueDlg dlg(TestHooks());
    EXPECT_FALSE(dlg.OnInitDialog());
    EXPECT_TRUE(dlg.CloseRequested());
  });
}

TEST_F(MainWindow, APostStateWorkerThatDoesNotStartIsToldAndEndsTheStartUpWithoutAnEmptyWindow) {
  for (int failure : {int(CMainWindowCore::kPostNotMade), int(CMainWindowCore::kPostNotStarted)}) {
    boxes_.Clear();
    RunApp([&](CrxqueueApp&) {
      CrxqueueDlg::Hooks hooks = TestHooks(CrxqueueDlg::kLoginOk);
      // The hook returns the failure code without starting a worker, so each branch is reached
      // without exhausting memory or breaking a real start.
      hooks.start_post_state = [failure](CMainWindowCore&) { return failure; };
      CrxqueueDlg dlg(std::move(hooks));
      EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
      EXPECT_TRUE(dlg.CloseRequested());
      EXPECT_FALSE(dlg.isVisible());
      EXPECT_EQ(dlg.ClientArea(), nullptr);
      EXPECT_FALSE(IsIntercomStarted());
    });
    // The start-up can show other boxes first, such as the sound card one, so only the last text
    // is compared.
    const std::vector<QString> texts = boxes_.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), failure == CMainWindowCore::kPostNotMade
                                ? Q(u"内存不足，病人状态回传无法启动，程序将退出。")
                                : Q(u"病人状态回传初始化失败，程序将退出。"));
  }
}

TEST_F(MainWindow, TheStationAddressCheckWarnsDuringTheStartUpBeforeTheLogin) {
  std::vector<QString> before_login;
  RunApp([&](CrxqueueApp&) {
    CrxqueueDlg::Hooks hooks = TestHooks();
    // The login hook doubles as a probe: what the boxes hold at this moment was shown before the
    // login, and the splash must already be hidden.
    hooks.run_login = [&](CrxqueueDlg& dlg) {
      before_login = boxes_.texts();
      EXPECT_FALSE(dlg.Splash()->isVisible());
      return int(CrxqueueDlg::kLoginOk);
    };
    CrxqueueDlg dlg(std::move(hooks));
    ASSERT_TRUE(dlg.OnInitDialog());
    // The splash is the page's to hide: it is published.
    ASSERT_NE(GetWellKnownWindow(WindowRole::Splash), nullptr);
    // The splash is hidden by now, so it is shown again first; otherwise the hide message would
    // have nothing to change.
    dlg.Splash()->show();
    GetWellKnownWindow(WindowRole::Splash)->SendMessage(WM_RX_SHOW_WINDOW, RX_SW_HIDE, 0);
    EXPECT_FALSE(dlg.Splash()->isVisible());
    dlg.OnDestroy();
  });
  EXPECT_NE(std::find(before_login.begin(), before_login.end(), kIpMismatch), before_login.end());
}

TEST_F(MainWindow, TheButtonBarsExitClosesTheWindow) {
  RunApp([&](CrxqueueApp&) {
    CrxqueueDlg dlg(TestHooks());
    // The exit question is answered OK by the test's message boxes.
    OnceTheLoopRuns(dlg, [&] { dlg.ButtonBar()->OnExit(); });
    EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
    EXPECT_TRUE(dlg.CloseRequested());
  });
  EXPECT_EQ(boxes_.texts().back(), Q(u"确定要退出取药主机软件？"));
}

TEST_F(MainWindow, AStopWhileTheModalLoopRunsEndsIt) {
  RunApp([&](CrxqueueApp& app) {
    CrxqueueDlg dlg(TestHooks());
    // DoModal also gives Rejected when the start-up fails early. This flag proves that the loop
    // really ran before the stop ended it.
    bool ran = false;
    OnceTheLoopRuns(dlg, [&] {
      ran = true;
      app.RequestStop();
    });
    EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(dlg.CloseRequested());
    EXPECT_EQ(app.MainWindow(), nullptr);
  });
}

}  // namespace
}  // namespace rx::test
