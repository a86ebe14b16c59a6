// What the main window starts in the core and stops again when it goes: the
// intercom library with the host's callbacks, the post-state worker, the
// device message handlers with the event thread, the view registrations,
// the HIS reconnect thread, the caller re-login and the server database.
// No widget is involved, so each step runs on its own in tests.
//
// Stop undoes what was started, in an order that leaves no thread running
// into something freed: the post-state worker, the online monitor, the
// screens cleared while
// the library can still reach them, the intercom library (its handler
// threads joined), the device record, the event thread and its queues,
// the server database. Views that may block a sender must be detached
// before Stop, because the threads it joins may be waiting in them.
#pragma once

#include "View.h"
#include "talkmesh_win32_lib.h"

class CDeviceManage;
class CPostPatientState;

// 0 until the intercom library has started, then 1 (until it stops).
bool IsIntercomStarted();

class CMainWindowCore {
 public:
  // StartPostState results.
  enum : int { kPostStarted = 0, kPostNotMade = 1, kPostNotStarted = 2 };

  CMainWindowCore() = default;
  ~CMainWindowCore();  // Stop
  CMainWindowCore(const CMainWindowCore&) = delete;
  CMainWindowCore& operator=(const CMainWindowCore&) = delete;

  // The device record (made for `context`, the main window) and the start
  // of the library with it, the event callback and the host's settings
  // callbacks; its log lines go to the program's log. The start's result:
  // 0 started; the library's own failure codes otherwise.
  int StartIntercom(void* context, zv_ua2ui_event_fn event_cb);
  // The library's error bits (TM_ERR_BIND).
  static int IntercomErrorBits();

  // The post-state worker: made, started and published for the patient
  // operations. kPostNotMade ("memory not enough!") or kPostNotStarted
  // ("post patient state function init failed!") are logged as errors.
  int StartPostState();
  CPostPatientState* PostState() const { return post_; }

  // Registers the device message handlers, asks the address server for the
  // device lists and starts the event thread. zv_action_init's result.
  int StartDeviceActions();

  // `view` hears of patient changes (patient manager) and of the HIS
  // connection state (HIS manager). The managers that exist now are used.
  void RegisterViews(CView* view);

  // The HIS reconnect thread, the device online monitor and the re-login
  // of the saved caller handsets. `devices` (may be null) is also the
  // registry whose monitor Stop stops and whose screens it clears.
  void StartCoreThreads(CDeviceManage* devices);

  // The server database on the address box: library setting 1 (the
  // address-box IP, 32 bytes) read; when it is set, zv_db_init for it.
  // 1 when connected, 0 when not (or no IP).
  int OpenServerDatabase();

  // Idempotent; see the file comment.
  void Stop();

 private:
  bool intercom_ = false;
  bool actions_ = false;
  CPostPatientState* post_ = nullptr;
  CView* view_ = nullptr;
  CDeviceManage* devices_ = nullptr;
};
