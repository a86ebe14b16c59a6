// The HIS connection manager: the [DBServer] settings, the connection state
// shown by the main window, the local queue database (opened at start
// without a HIS source), the one query path of the core (qy_query, which
// also stands behind the core's ILocalDb while the manager lives), the
// reconnect thread and the handler of the triage queue's events.
//
// One manager exists, made by the application at start and freed before
// the other managers, so that the update thread is gone before the
// callbacks it calls lose their objects.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "View.h"
#include "ss_db.h"

class CHisManage {
 public:
  // Connection states.
  enum : int { kConnecting = 0, kConnected = 1, kDisconnected = 2, kFailed = -1 };

  // qy_query's answer when the lock stayed taken for kQueryWaitMs.
  static constexpr int kQueryTimeout = -2;
  static constexpr int kQueryWaitMs = 1000;
  // The reconnect thread looks this often (steady clock) unless woken.
  static constexpr int kReconnectPeriodMs = 5000;

  // The [DBServer] section. Texts hold at most 31 bytes (GBK).
  struct Settings {
    int DBConnect = 0;
    int DBType = -1;
    int DBVersion = -1;
    int Port = 5000;
    int UpdateInterval = 120;
    // Seconds the HIS may take to take a connection and to answer a query
    // ([DBServer] HisConnectTimeout, HisQueryTimeout).
    int ConnectTimeout = 5;
    int QueryTimeout = 30;
    std::string HisIP, HisServer, DBName, UserName, Password;
  };

  // Reads [DBServer] through CSysCfg, opens the local queue database and
  // makes qy_query the program's ILocalDb (SetLocalDb).
  CHisManage();
  // Stops the reconnect thread and the update thread, takes qy_query away
  // from ILocalDb, closes the local database and frees the HIS option.
  ~CHisManage();
  CHisManage(const CHisManage&) = delete;
  CHisManage& operator=(const CHisManage&) = delete;

  // The manager in force, or nullptr.
  static CHisManage* Instance();

  // ---- settings (any thread)
  Settings GetSettings() const;
  // Takes the values in memory, each text cut to 31 bytes without
  // splitting a character; the file changes only with SaveConfig.
  void SetSettings(const Settings& s);
  void SetHisIP(const char* ip);
  // Reads [DBServer] again. 0.
  int LoadConfig();
  // Writes the [DBServer] keys and saves the store's file. 0 or -1.
  int SaveConfig();

  // ---- connection state
  int GetState() const;
  // Why the state is what it is (GBK); for the tip shown with a failure.
  std::string GetStatusText() const;
  // Why the local queue database could not be opened at start (damaged,
  // unreadable; the file is left as it is), "" when it was.
  std::string GetLocalDbError() const;
  // False while a connection attempt is under way.
  bool IsIdle() const;
  // True while the current queue reads a HIS.
  bool HasHisSource() const;
  // Views get WM_RX_HIS_STATE (1529) on every change of state: sent from
  // the reconnect thread and the callers of OnCloseConnect, posted from the
  // update thread, which may hold the queue's lock while it reports. A
  // view unregisters before the manager is freed.
  void RegisterView(CView* view);
  void UnregisterView(CView* view);

  // ---- connecting
  // Starts the reconnect thread (a second call does nothing). 0 or -1.
  int InitThread();
  // Stops it and waits for it.
  void StopThread();
  // Sets the connect flag and wakes the reconnect thread.
  void RequestConnect();
  // One pass of the reconnect thread: connects when the flag is set, or
  // when [DBServer] DBConnect is 1 and no HIS source runs yet (the first
  // start, or after a failed attempt); closes the connection when
  // DBConnect is 0 and one runs. 1 when it connected or tried, 0 when
  // there was nothing to do.
  int ReconnectPass();
  // Connection attempts made so far.
  int AttemptCount() const;
  // Back to a local-only queue; state 2.
  void OnCloseConnect();

  // ---- the local database
  // Runs a query on the local database under the manager's one query
  // lock, waiting at most kQueryWaitMs for it. The row count (0: no rows,
  // *out NULL), -1 on failure, kQueryTimeout (logged as a warning) when the
  // lock stayed taken. The caller frees *out with ss_db_result_free.
  static int qy_query(const char* sql, SS_DB_RESULT** out, const ss_db_param* params = nullptr,
                      int count = 0);
  // The same for a statement: changed rows, -1, or kQueryTimeout.
  static int qy_exec(const char* sql, const ss_db_param* params = nullptr, int count = 0);
  // The query lock, for a caller that runs several statements as one step
  // (recursive). LockQuery waits at most wait_ms: false when it did not
  // get it.
  static bool LockQuery(int wait_ms = kQueryWaitMs);
  static void UnlockQuery();

  // ---- ODBC
  // The installed ODBC driver for a HIS database type: SQL Server 0,
  // Sybase 1, MySQL 2, Oracle 3; "" when none is installed (or for other
  // types). The version does not change the choice: the driver installed
  // decides.
  static std::string GetDriver(int type, int version);
  std::string GetDriver() const;

  // ---- events of the triage queue (update thread)
  // 3: state -1; 6: state 1; 7 and 9: the managers' reloads (the
  // dispensaries and doctors, CPatientManage::LoadPatientFromDB(0)),
  // through the default handler (HandleQueueHisEvent). 0.
  static int zv_fn_event(int event, int* value);
  // Where events 7 and 9 go instead of HandleQueueHisEvent (empty: back to
  // it), for tools and tests. Replacing it waits until a running call is
  // done; never replace it from inside the call.
  static void SetQueueEventHandler(std::function<int(int event)> handler);
  // What events 7 and 9 reach while no handler is set: the patient part
  // installs HandleQueueHisEvent as soon as one of its managers is set
  // (until then such an event has nothing to reload).
  static void SetDefaultQueueEventHandler(int (*handler)(int event));

 private:
  bool ChangeState(int state, const std::string& text);
  void SetState(int state, const std::string& text, bool post);
  void Notify(bool post);
  void Connect();
  bool ConnectLocked();
  void ThreadMain();

  mutable std::mutex m_settingsMutex;
  Settings m_settings;

  mutable std::mutex m_stateMutex;
  int m_state = kDisconnected;
  std::string m_status;
  std::string m_localDbError;
  bool m_idle = true;
  bool m_hasSource = false;
  int m_attempts = 0;

  std::mutex m_viewsMutex;
  std::vector<CView*> m_views;

  // Serialises connecting and closing.
  std::mutex m_connectMutex;

  std::mutex m_threadMutex;
  std::condition_variable m_wake;
  bool m_connectFlag = false;
  bool m_woken = false;
  bool m_stop = false;
  std::thread m_thread;
};
