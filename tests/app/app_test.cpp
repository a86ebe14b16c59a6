// The application object with the real managers on a fresh program folder:
// the single instance, the start-up and shutdown order, the threads, the
// restart and the settings it reads at start and exit.
#include <gtest/gtest.h>

#include <stdexcept>

#include <string>
#include <vector>

#include "DataManage.h"
#include "DeviceManage.h"
#include "HisManage.h"
#include "MainWindowCore.h"
#include "ParamIni.h"
#include "PatientManage.h"
#include "PostPatientState.h"
#include "TriageCall.h"
#include "TriageCallQueue.h"
#include "ZV_TriageDB.h"
#include "app_fixture.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/instance_lock.h"
#include "TicketPrinter.h"
#include "rxqueueDlg.h"
#include "support/recording_view.h"
#include "support/sim/device_sim.h"

namespace rx::test {
namespace {

using Steps = std::vector<std::string>;

// Runs the real application object with three seams: on_step records the progress of start and
// exit, run_main_window replaces the main window with a function of the test, and spawn counts
// restarts instead of starting a process. The steps and the count add up over all applications one
// test makes.
class Application : public AppTest {
 protected:
  // The returned functions capture this fixture, so an application made with them must not outlive
  // the test. Without `run` the main window step does nothing and start-up goes straight on to its
  // end.
  CrxqueueApp::Hooks Hooks(std::function<void(CrxqueueApp&)> run = {}) {
    CrxqueueApp::Hooks h;
    h.on_step = [this](const std::string& s) { steps_.push_back(s); };
    h.run_main_window = run ? std::move(run) : [](CrxqueueApp&) {};
    h.spawn = [this] {
      ++spawns_;
      return 0;
    };
    return h;
  }

  // Compares whole step names and says nothing about their order; a test that cares for order
  // compares steps_ itself.
  bool Has(const std::string& step) const {
    return std::find(steps_.begin(), steps_.end(), step) != steps_.end();
  }

  Steps steps_;
  int spawns_ = 0;
};

TEST_F(Application, SecondInstanceEndsWithAMessageWhileTheFirstHoldsTheMutex) {
  InstanceLock first;
  ASSERT_EQ(first.Acquire(CrxqueueApp::kInstanceMutex), InstanceLock::Acquired);
  {
    // The inner scope destroys the refused application before the lock is probed, so its
    // destructor is covered as well as ExitInstance: neither may release a mutex that another
    // holder owns.
    CrxqueueApp app(Hooks());
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(app.HisManage(), nullptr);
  }
  // Exactly one box: neither the refused start nor the exit after it may tell the user twice.
  ASSERT_EQ(boxes_.texts().size(), 1u);
  EXPECT_EQ(boxes_.texts()[0], QString::fromUtf16(u"程序已存在！"));
  EXPECT_FALSE(Has("create ini_config"));
  // The first instance keeps its lock.
  InstanceLock probe;
  EXPECT_EQ(probe.Acquire(CrxqueueApp::kInstanceMutex), InstanceLock::Exists);
  EXPECT_TRUE(first.held());
}

TEST_F(Application, SecondInstanceEndsSilentlyWhileTheEventIsTakenAndFreesTheMutex) {
  InstanceLock first;
  // Only the event is taken here, so the application gets past the mutex and is refused at the
  // second lock.
  ASSERT_EQ(first.Acquire(CrxqueueApp::kInstanceEvent), InstanceLock::Acquired);
  CrxqueueApp app(Hooks());
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(boxes_.texts().empty());
  InstanceLock mutex;
  // The application is still alive and ExitInstance has not run, so a mutex that can be acquired
  // here was given back by InitInstance itself on its way out.
  EXPECT_EQ(mutex.Acquire(CrxqueueApp::kInstanceMutex), InstanceLock::Acquired);
  EXPECT_FALSE(Has("create CHisManage"));
}

TEST_F(Application, StartUpMakesTheManagersInOrderAndShutdownFreesThemInReverseWithNoThreadLeft) {
  // Counted before the application exists; the same count after ExitInstance proves that every
  // thread started in between has ended.
  const int threads_before = ThreadCount();
  bool checked = false;
  // The function runs inside InitInstance, at the main window step, when all managers exist. A
  // failed ASSERT in it leaves only the function, not the test, which is why `checked` is set on
  // its last line and asserted afterwards.
  CrxqueueApp app(Hooks([&](CrxqueueApp& a) {
    // What the main window finds.
    EXPECT_EQ(CHisManage::Instance(), a.HisManage());
    EXPECT_EQ(GetDataManage(), a.DataManage());
    EXPECT_EQ(GetPatientManage(), a.PatientManage());
    ASSERT_NE(a.DeviceManage(), nullptr);
    EXPECT_EQ(CSysCfg::Attached(), a.Store());
    // The main window's core part with every thread it starts.
    CMainWindowCore core;
    RecordingView view;
    ASSERT_EQ(core.StartIntercom(&a, &CrxqueueDlg::ua2ui_event), 0);
    EXPECT_TRUE(IsIntercomStarted());
    ASSERT_EQ(core.StartPostState(), CMainWindowCore::kPostStarted);
    EXPECT_TRUE(core.PostState()->IsRunning());
    EXPECT_EQ(core.StartDeviceActions(), 0);
    EXPECT_TRUE(EventThreadRunning());
    core.RegisterViews(&view);
    core.StartCoreThreads(a.DeviceManage());
    EXPECT_EQ(core.OpenServerDatabase(), 0);  // no address box set
    EXPECT_GT(ThreadCount(), threads_before);
    // The core is stopped while the managers it was started with still exist; they are freed only
    // later, in ExitInstance.
    core.Stop();
    EXPECT_FALSE(IsIntercomStarted());
    EXPECT_FALSE(EventThreadRunning());
    checked = true;
  }));
  // False is the result of a complete run too: the main window has already opened and closed
  // inside the call. The return value therefore cannot tell success from refusal, and the tests
  // look at steps, boxes and flags instead.
  EXPECT_FALSE(app.InitInstance());
  ASSERT_TRUE(checked);
  EXPECT_EQ(app.ExitInstance(), 0);

  // The whole list is compared, so an added, missing or moved step fails. The freeing is not a
  // strict mirror of the making: CHisManage is made first of the managers and also freed first,
  // and ParamIniSettings goes before ini_config although it was made before it.
  const Steps expected = {
      "instance",          "create ParamIniSettings", "create ini_config",  "log",
      "create CHisManage", "create CDataManage",      "create CDeviceManage",
      "create CPatientManage", "create CTicketPrinter", "main window",        "free CHisManage",
      "free CTicketPrinter", "free CPatientManage",
      "free CDeviceManage", "free CDataManage",       "free ParamIniSettings", "free ini_config",
      "release instance"};
  EXPECT_EQ(steps_, expected);
  EXPECT_EQ(CHisManage::Instance(), nullptr);
  EXPECT_EQ(GetDataManage(), nullptr);
  EXPECT_EQ(GetPatientManage(), nullptr);
  EXPECT_EQ(CSysCfg::Attached(), nullptr);
  EXPECT_EQ(app.DeviceManage(), nullptr);
  EXPECT_EQ(ThreadCount(), threads_before);
  EXPECT_EQ(spawns_, 0);
  EXPECT_NE(log().find("rxqueue built "), std::string::npos);
  // The instance is free for the next start.
  InstanceLock mutex, event;
  // The application object still exists here, so both locks were released by ExitInstance and not
  // by the destructor.
  EXPECT_EQ(mutex.Acquire(CrxqueueApp::kInstanceMutex), InstanceLock::Acquired);
  EXPECT_EQ(event.Acquire(CrxqueueApp::kInstanceEvent), InstanceLock::Acquired);
}

TEST_F(Application, OnlineScreensAreClearedOnceAtShutdownWhileTheLibraryCanStillReachThem) {
  DeviceSim screen(DeviceKind::LcdScreen, test_ip(kAppNet, 2));
  ASSERT_TRUE(screen.ok());
  CrxqueueApp app(Hooks([&](CrxqueueApp& a) {
    CMainWindowCore core;
    ASSERT_EQ(core.StartIntercom(&a, &CrxqueueDlg::ua2ui_event), 0);
    core.StartCoreThreads(a.DeviceManage());
    const std::string account = "S1,1,0,0,6,0,0,1," + screen.ip() + ",0";
    ASSERT_EQ(a.DeviceManage()->OnReceive_ScreenReg("", "", 1, 1, account.c_str()), 1);
    // The check-in reply shows that the screen is reached before the stop; without it a missing
    // ClrScreen could just mean the screen was never online.
    ASSERT_TRUE(screen.wait_for("Lcd_CheckInOk"));
    core.Stop();
    // Waited for inside the main window function, before ExitInstance can run, so this clearing
    // comes from stopping the core.
    EXPECT_TRUE(screen.wait_for("ClrScreen"));
  }));
  app.InitInstance();
  app.ExitInstance();
  // The device manager's own clearing at exit finds the library stopped.
  EXPECT_FALSE(screen.wait_for("ClrScreen", std::chrono::milliseconds(300)));
}

TEST_F(Application, LogFolderThatCannotBeMadeEndsTheStartSilently) {
  // A plain file takes the name of the log folder, so the folder cannot be created.
  write_file(path("log"), "not a folder");
  CrxqueueApp app(Hooks());
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(boxes_.texts().empty());
  EXPECT_FALSE(Has("create CHisManage"));
  EXPECT_FALSE(Has("main window"));
  // The store is opened before the log step, so a start that ends at the log still has something
  // to free, and ExitInstance must do so after a failed InitInstance.
  app.ExitInstance();
  EXPECT_TRUE(Has("free ini_config"));
}

TEST_F(Application, AStartUpStepThatThrowsIsToldInTheMessageBoxAndEverythingMadeIsFreed) {
  {
    CrxqueueApp app(Hooks([](CrxqueueApp&) { throw std::runtime_error("no window system"); }));
    EXPECT_FALSE(app.InitInstance());
    // The exception is caught inside InitInstance but frees nothing there; the managers stay until
    // ExitInstance.
    EXPECT_NE(app.DeviceManage(), nullptr);
    app.ExitInstance();
    EXPECT_EQ(app.DeviceManage(), nullptr);
  }
  ASSERT_EQ(boxes_.texts().size(), 1u);
  // The text joins the name of the step that threw, here the main window, with the exception's own
  // message.
  EXPECT_EQ(boxes_.texts()[0], QString::fromUtf16(u"程序启动失败（main window）：no window system"));
  EXPECT_TRUE(Has("start-up failed"));
  EXPECT_TRUE(Has("free CDeviceManage"));
  EXPECT_TRUE(Has("release instance"));
  InstanceLock probe;
  EXPECT_EQ(probe.Acquire(CrxqueueApp::kInstanceMutex), InstanceLock::Acquired);
}

TEST_F(Application, ALocalDatabaseThatCannotBeOpenedIsToldAndTheStartGoesOn) {
  write_file(CrxqueueApp::LocalDatabasePath(), std::string(4096, 'x'));
  bool ran = false;
  {
    CrxqueueApp app(Hooks([&](CrxqueueApp& a) {
      ran = true;
      EXPECT_NE(a.DeviceManage(), nullptr);
      EXPECT_NE(a.PatientManage(), nullptr);
    }));
    EXPECT_FALSE(app.InitInstance());
    app.ExitInstance();
  }
  EXPECT_TRUE(ran);
  EXPECT_TRUE(Has("local database failed"));
  ASSERT_FALSE(boxes_.texts().empty());
  // Only the fixed beginning is compared, because the reason after it comes from the database
  // layer.
  EXPECT_TRUE(boxes_.texts()[0].startsWith(QString::fromUtf16(u"本地数据库无法打开：")))
      << boxes_.texts()[0].toStdString();
  // The file is left as it was for the operator to look at.
  EXPECT_EQ(read_file(CrxqueueApp::LocalDatabasePath()), std::string(4096, 'x'));
}

TEST_F(Application, StoredPatientsOfEarlierDaysGoUnlessTheSiteKeepsThem) {
  const std::string today = rx::format("%04d-%02d-%02d 08:00:00", now_local().tm_year + 1900,
                                       now_local().tm_mon + 1, now_local().tm_mday);
  struct Case {
    const char* param;
    int rows_left;
  };
  // Two rows are stored, one of 2001 and one of today. With an empty param.ini the old row is
  // deleted and 1 is left; with the setting at 0 both stay, yet the waiting list still holds 1.
  for (const Case& c : {Case{"", 1}, Case{"[系统]\r\n只保留今天数据=0\r\n", 2}}) {
    ZV_TriageDB* db = ZV_TriageDB_new(ZV_TRIAGEDB_LAYOUT_FULL);
    ASSERT_NE(db, nullptr);
    // The database file survives from the first pass, whose rows would otherwise collide with the
    // new ones or spoil the counts.
    db->execute(db, "delete from zvqy_patient; delete from zvqy_dispensary;");
    // Patients are loaded for the dispensaries this host manages.
    ASSERT_EQ(db->execute(db, "insert into zvqy_dispensary(code,name,group_number) "
                              "values('01','d',1);"),
              1);
    const std::string insert =
        "insert into zvqy_patient(sn,code,name,abbr,dispensary_name,register_time,state,id) "
        "values('s1','c1','a','a','d','2001-01-01 08:00:00',0,1),"
        "('s2','c2','b','b','d','" + today + "',0,2);";
    ASSERT_EQ(db->execute(db, insert.c_str()), 2);
    ZV_TriageDB_free(db);
    write_file(path("param.ini"), c.param);

    size_t waiting = 0;
    {
      CrxqueueApp app(Hooks([&](CrxqueueApp& a) { waiting = a.PatientManage()->GetPatients(0).size(); }));
      app.InitInstance();
      app.ExitInstance();
    }
    EXPECT_EQ(waiting, 1u) << c.param;  // only today's are loaded
    db = ZV_TriageDB_new(ZV_TRIAGEDB_LAYOUT_FULL);
    EXPECT_EQ(db->count(db, "zvqy_patient"), c.rows_left) << c.param;
    ZV_TriageDB_free(db);
    ss_log_close();
  }
}

TEST_F(Application, TheRestartFlagStartsTheProgramOnceAfterTheConfigurationIsWritten) {
  bool locks_free = false;
  std::string config_at_spawn;
  CrxqueueApp::Hooks h = Hooks([](CrxqueueApp&) {
    CSysCfg::SetInt("SystemConfig", "CallNums", 9);
    SetRestartFlag(1);
  });
  // Replaces the counting spawn with one that also captures the state at the moment of the
  // restart: the new process must find the configuration on disk and both locks free, or it would
  // read old values or refuse to start.
  h.spawn = [&] {
    ++spawns_;
    config_at_spawn = read_file(path("talkmesh/config/ZV_CONFIG"));
    InstanceLock mutex, event;
    locks_free = mutex.Acquire(CrxqueueApp::kInstanceMutex) == InstanceLock::Acquired &&
                 event.Acquire(CrxqueueApp::kInstanceEvent) == InstanceLock::Acquired;
    return 0;
  };
  {
    CrxqueueApp app(std::move(h));
    app.InitInstance();
    app.ExitInstance();
  }  // the destructor's second pass starts nothing
  EXPECT_EQ(spawns_, 1);
  EXPECT_NE(config_at_spawn.find("CallNums=9"), std::string::npos);
  EXPECT_TRUE(locks_free);
  // The flag is cleared once used; left set, a later exit pass would start the program again.
  EXPECT_FALSE(IsRestartFlagSet());
}

TEST_F(Application, WithoutTheRestartFlagNothingIsStarted) {
  CrxqueueApp app(Hooks());
  app.InitInstance();
  app.ExitInstance();
  EXPECT_EQ(spawns_, 0);
}

TEST_F(Application, TheLogIsClosedAtExitOnlyWhenOutLogIs1) {
  for (const char* out_log : {"0", "1"}) {
    PutConfig({{"SystemConfig", "OutLog", out_log}});
    {
      CrxqueueApp app(Hooks());
      app.InitInstance();
      app.ExitInstance();
    }
    // Written after the application is gone: with OutLog 0 the log is still open and the line
    // reaches the file, with 1 it was closed and the line is lost.
    SS_LOG_INFO("line after the exit %s", out_log);
    const bool written = log().find(std::string("line after the exit ") + out_log) != std::string::npos;
    EXPECT_EQ(written, std::string(out_log) == "0") << out_log;
    EXPECT_EQ(Has("close log"), std::string(out_log) == "1") << out_log;
    ss_log_close();
    // Steps of one pass must not answer Has() for the next.
    steps_.clear();
  }
}

TEST_F(Application, UseModeChoosesTheWordsOfTheDeviceMessagesAndTheStartSystemTypeIsKept) {
  struct Case {
    const char* use_mode;
    const char* word;
  };
  for (const Case& c : {Case{"1", "输液"}, Case{"2", "抽血"}, Case{"7", "取药"}}) {
    PutConfig({{"SystemConfig", "UseMode", c.use_mode}, {"SystemConfig", "SystemType", "1"}});
    std::string word;
    int type = -1;
    {
      CrxqueueApp app(Hooks([&](CrxqueueApp&) {
        word = TriageCfg_UseModeTerm(0);
        type = GetStartSystemType();
        CSysCfg::SetSystemType(0);  // a later change does not move it
        // Adds the type read after the change to the one read before: 1 + 1 = 2 when the start
        // value is kept, 1 + 0 = 1 if the change came through.
        type += GetStartSystemType();
      }));
      app.InitInstance();
      app.ExitInstance();
    }
    EXPECT_EQ(word, c.word) << c.use_mode;
    EXPECT_EQ(type, 2) << c.use_mode;
    EXPECT_EQ(TriageCfg_UseModeTerm(0), "");  // nothing set once the program is gone
    EXPECT_EQ(GetStartSystemType(), 0);
    ss_log_close();
  }
}

TEST(TicketTemplate, EachUseModeHasItsOwnLastLineAndOtherModesHaveNone) {
  const std::string head = "启衡取药叫号系统|5|0|7|楷体_GB2312|0#票号：|0|15|5|宋体|0#";
  struct Case {
    int mode;
    const char* tail;
  };
  for (const Case& c : {Case{0, "#前往相应窗口取药|23|65|5|宋体|0"},
                        Case{1, "#前往相应窗口输液|23|65|5|宋体|0"},
                        Case{2, "#前往相应窗口采血|23|65|5|宋体|0"}}) {
    // A std::string cannot be built from a null pointer, so this loop takes only modes 0 to 2,
    // which have a template; the others are compared as pointers below.
    const std::string t = DefaultTicketTemplate(c.mode);
    EXPECT_EQ(t.rfind(head, 0), 0u) << c.mode;
    EXPECT_TRUE(t.ends_with(c.tail)) << c.mode;
    EXPECT_NE(t.find("#请耐心等候语音播报，|23|55|5|宋体|0#"), std::string::npos);
  }
  EXPECT_EQ(DefaultTicketTemplate(-1), nullptr);
  EXPECT_EQ(DefaultTicketTemplate(3), nullptr);
  EXPECT_EQ(DefaultTicketTemplate(7), nullptr);
}

TEST_F(Application, TheTicketPrinterTakesTheTemplateOfTheUseModeOrNone) {
  for (const char* mode : {"1", "7"}) {
    PutConfig({{"SystemConfig", "UseMode", mode}});
    // A value the printer would not give, so a main window function that never ran is not mistaken
    // for an empty template.
    std::string tmpl = "unset";
    {
      CrxqueueApp app(Hooks([&](CrxqueueApp& a) {
        ASSERT_NE(a.TicketPrinter(), nullptr);
        tmpl = a.TicketPrinter()->Template();
      }));
      app.InitInstance();
      app.ExitInstance();
      EXPECT_EQ(app.TicketPrinter(), nullptr);
    }
    // Mode 7 has no default template (null), and the printer then reports an empty text rather
    // than another mode's template.
    EXPECT_EQ(tmpl, std::string(mode) == "1" ? DefaultTicketTemplate(1) : "") << mode;
    ss_log_close();
  }
}

}  // namespace
}  // namespace rx::test
