// Patient-state reports to the address server, for sites where the address
// server is also the HIS server. The apply step of a patient operation queues
// a report; one worker thread sends each report once as a "HospitalData"
// message to port 5020 of the address server (no resend).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "talkmesh_win32_lib.h"

struct PostPatientStateTask;
// Runs one task on the worker thread. 1 when a message went out, else 0.
using PostPatientStateHandler = int (*)(const PostPatientStateTask& task);

// One queued report.
struct PostPatientStateTask {
  std::string sn;                           // the patient's sn
  int op = 0;                               // operation code
  int old_state = 0;                        // patient state before
  int new_state = 0;                        // patient state after
  std::string report;                       // the report lines ("Key:Value\r\n" each)
  PostPatientStateHandler handler = nullptr;
};

// Report code of an operation: 0, 2, 3 -> 2; 4 -> 3; 19 -> 4; 23, 24 -> 1;
// any other -> 0.
int PostReportCode(int op);
// Server code of a patient state: 0 waiting -> 2; 1 called -> 4; 2 done -> 5;
// 3 passed -> 6; 4 not signed in -> 0; any other -> 7.
int PostServerState(int state);

// The handler every queued task gets: sends the task as "HospitalData" with
// the report code of its operation and the server codes of both states.
int PostPatientStateSend(const PostPatientStateTask& task);

// Sends one "HospitalData" report: Action, InterCmd "PatientOperation",
// MasterType 2, PatientSn, Operation, PatientForeState, PatientCurrState, the
// report lines, then MsgId from the shared message sequence; all "%s:%s\r\n".
// The message is built in 1024 bytes and refused whole when it does not fit.
// Nothing for an empty sn. ERROR "get addressbox ip is empty" when the address
// server IP (intercom setting 1) is unset. 1 when sent, else 0.
//
// The report lines are read as the address server reads them (each line ends
// at LF, a CR before it is dropped): empty lines, lines that are not
// "Key:Value" and lines with a key of the message's own (Action, InterCmd,
// MasterType, PatientSn, Operation, PatientForeState, PatientCurrState,
// MsgId) are left out, and a stray CR becomes a blank, so a report can
// neither start a second message nor replace one of the message's own keys.
int zv_send_patient_operation_to_server(const char* sn, int report_code, int fore_state,
                                        int curr_state, const char* text);

// The report lines as they go into the message (see above).
std::string PostReportLinesForMessage(std::string_view text);

// Builds a report text, one "%s:%s\r\n" or "%s:%d\r\n" line per Add. A CR or
// LF inside a value becomes a blank, so a patient's field always stays on its
// own line.
class CPatientReportText {
 public:
  CPatientReportText& Add(const char* key, const char* value);
  CPatientReportText& Add(const char* key, int value);
  const std::string& text() const { return text_; }
  const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
};

// The report queue and its worker. One per program, made and started by the
// main window, stopped and freed at its shutdown.
class CPostPatientState {
 public:
  // Queued reports beyond which AddPostTask refuses.
  static constexpr size_t kMaxTasks = 1000;
  // Longest wait of the worker between looks at the queue.
  static constexpr int kWaitMs = 500;

  CPostPatientState() = default;
  ~CPostPatientState();  // Uninit
  CPostPatientState(const CPostPatientState&) = delete;
  CPostPatientState& operator=(const CPostPatientState&) = delete;

  // Starts the worker unless it runs. True when it runs.
  bool Init();
  // Clears the run flag, wakes the worker and waits until it has ended, then
  // drops the reports still queued. A running handler finishes first.
  void Uninit();

  // Queues a report (nullptr texts read as empty). False, with WARN "post
  // patient state task is too many!", when kMaxTasks or more are queued.
  // Does not wake the worker: it finds the report within kWaitMs.
  bool AddPostTask(const char* report, const char* sn, int op, int old_state, int new_state);

  // One pass of the worker without the wait: takes the first report and runs
  // its handler. True when there was one.
  bool RunOnce();

  bool IsRunning() const { return run_.load(); }
  size_t QueuedCount() const;
  // Times the worker found the queue empty and began to wait. Lets a test
  // know the worker is waiting.
  long long IdleWaits() const { return idle_waits_.load(); }
  // The handler given to tasks queued from now on (tests); nullptr restores
  // PostPatientStateSend.
  void SetTaskHandler(PostPatientStateHandler handler);

 private:
  static int ThreadProc(void* self);
  void Loop();
  void Wait();    // the event, auto-reset, up to kWaitMs
  void Signal();

  mutable std::mutex mu_;  // guards queue_ and handler_
  std::deque<PostPatientStateTask> queue_;
  PostPatientStateHandler handler_ = &PostPatientStateSend;

  std::mutex event_mu_;
  std::condition_variable event_cv_;
  bool signalled_ = false;

  std::mutex control_mu_;  // Init and Uninit
  std::atomic<bool> run_{false};
  zv_thread_handle thread_ = nullptr;
  std::atomic<long long> idle_waits_{0};
};

// The program's instance, for the producers of reports. The main window sets
// it after Init and clears it before Uninit and freeing it; while it is being
// cleared no report is being added to it.
void SetPostPatientState(CPostPatientState* post);
// AddPostTask on the program's instance; false when none is set or it refuses.
bool PostPatientStateAdd(const char* report, const char* sn, int op, int old_state,
                         int new_state);
