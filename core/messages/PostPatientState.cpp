/*
 * Turns patient state changes into messages for the address server. Producers call
 * PostPatientStateAdd, which queues a task on the program's instance; the worker started by Init
 * takes tasks in order and calls the handler stored in each, by default PostPatientStateSend,
 * which maps the codes and sends. Separate mutexes guard the instance pointer, the queue, the wake
 * flag and start/stop, and the queue's is not held while a handler runs.
 */
#include "PostPatientState.h"

#include <array>
#include <chrono>
#include <utility>

#include "TriageCall.h"
#include "ss_log.h"

// ---- codes ----------------------------------------------------------------

int PostReportCode(int op) {
  switch (op) {
    case 0:
    case 2:
    case 3:
      return 2;
    case 4:
      return 3;
    case 19:
      return 4;
    case 23:
    case 24:
      return 1;
    default:
      return 0;
  }
}

int PostServerState(int state) {
  switch (state) {
    case 0:
      return 2;
    case 1:
      return 4;
    case 2:
      return 5;
    case 3:
      return 6;
    case 4:
      return 0;
    default:
      return 7;
  }
}

// ---- the message ----------------------------------------------------------

namespace {

constexpr size_t kReportBufferSize = 1024;

// Keys the message sets itself; a report line may not repeat them, as the
// server takes the first line of a key.
constexpr std::array<std::string_view, 8> kOwnKeys = {
    "Action",           "InterCmd",         "MasterType", "PatientSn", "Operation",
    "PatientForeState", "PatientCurrState", "MsgId"};

// Needed above all for MsgId, which is written after the report lines: a report line "MsgId:9"
// would come first and win. A key newly added to the message belongs in kOwnKeys too.
bool is_own_key(std::string_view key) {
  for (std::string_view k : kOwnKeys)
    if (k == key) return true;
  return false;
}

}  // namespace

// For example "A:1\r\nMsgId:9\r\n\nB:x\ry" becomes "A:1\r\nB:x y\r\n", with one line counted as
// dropped; empty lines are not counted. A last line without LF is still taken.
std::string PostReportLinesForMessage(std::string_view text) {
  std::string out;
  int dropped = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    size_t line_end = end == std::string_view::npos ? text.size() : end;
    if (line_end > pos && text[line_end - 1] == '\r') --line_end;
    std::string line(text.substr(pos, line_end - pos));
    pos = next;
    if (line.empty()) continue;
    for (char& c : line)
      if (c == '\r') c = ' ';
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 ||
        is_own_key(std::string_view(line).substr(0, colon))) {
      ++dropped;
      continue;
    }
    out += line;
    out += "\r\n";
  }
  if (dropped) SS_LOG_WARN("report text: %d line(s) left out", dropped);
  return out;
}

int zv_send_patient_operation_to_server(const char* sn, int report_code, int fore_state,
                                        int curr_state, const char* text) {
  if (!sn || !*sn) return 0;
  // Taken before the size and address checks, so a report refused by them still uses up a number.
  const int msg_id = zv_action_next_sequence();
  CTriageMsg m("HospitalData", kReportBufferSize);
  m.Add("InterCmd", "PatientOperation")
      .Add("MasterType", 2)
      .Add("PatientSn", sn)
      .Add("Operation", report_code)
      .Add("PatientForeState", fore_state)
      .Add("PatientCurrState", curr_state)
      .AddLines(PostReportLinesForMessage(text ? text : ""))
      .Add("MsgId", msg_id);
  if (!m.CheckFits()) return 0;

  std::string ip;
  if (!TriageCfg_AddressServerIp(ip) || ip.empty()) {
    SS_LOG_ERROR("get addressbox ip is empty");
    return 0;
  }
  return TriageSendOnce(m, ip.c_str());
}

int PostPatientStateSend(const PostPatientStateTask& task) {
  // Operation 4 from state 1 to state 3, for example, goes out as Operation 3, PatientForeState 4,
  // PatientCurrState 6.
  return zv_send_patient_operation_to_server(task.sn.c_str(), PostReportCode(task.op),
                                             PostServerState(task.old_state),
                                             PostServerState(task.new_state), task.report.c_str());
}

// ---- report text ----------------------------------------------------------

CPatientReportText& CPatientReportText::Add(const char* key, const char* value) {
  text_ += key ? key : "";
  text_ += ':';
  // GBK trail bytes are never CR or LF, so this never splits a character.
  for (const char* p = value ? value : ""; *p; ++p) text_ += (*p == '\r' || *p == '\n') ? ' ' : *p;
  text_ += "\r\n";
  return *this;
}

CPatientReportText& CPatientReportText::Add(const char* key, int value) {
  return Add(key, std::to_string(value).c_str());
}

// ---- queue and worker -----------------------------------------------------

CPostPatientState::~CPostPatientState() { Uninit(); }

bool CPostPatientState::Init() {
  std::lock_guard control(control_mu_);
  if (thread_) return run_.load();
  // Set before the thread starts, as Loop tests it first and would end at once on false.
  run_.store(true);
  thread_ = dll_zv_create_thread(nullptr, &CPostPatientState::ThreadProc, this, nullptr);
  if (!thread_) {
    run_.store(false);
    return false;
  }
  return true;
}

// Holds control_mu_ until the worker has ended, so Init cannot start another one meanwhile. A
// handler must not call this, since it would wait for its own thread.
void CPostPatientState::Uninit() {
  std::lock_guard control(control_mu_);
  run_.store(false);
  Signal();
  if (thread_) {
    dll_zv_close_thread(thread_);
    thread_ = nullptr;
  }
  {
    std::lock_guard lock(event_mu_);
    // A flag left set would cut short the first wait of a worker started later.
    signalled_ = false;
  }
  // Declared outside the lock's scope, so the tasks are freed after mu_ is released.
  std::deque<PostPatientStateTask> dropped;
  {
    std::lock_guard lock(mu_);
    dropped.swap(queue_);
  }
}

bool CPostPatientState::AddPostTask(const char* report, const char* sn, int op, int old_state,
                                    int new_state) {
  PostPatientStateTask task;
  task.sn = sn ? sn : "";
  task.op = op;
  task.old_state = old_state;
  task.new_state = new_state;
  task.report = report ? report : "";
  std::lock_guard lock(mu_);
  // A full queue keeps its older reports and refuses the new one. Whether the worker runs is not
  // checked: reports added before Init wait for it.
  if (queue_.size() >= kMaxTasks) {
    SS_LOG_WARN("post patient state task is too many!");
    return false;
  }
  task.handler = handler_;
  queue_.push_back(std::move(task));
  return true;
}

bool CPostPatientState::RunOnce() {
  PostPatientStateTask task;
  {
    std::lock_guard lock(mu_);
    if (queue_.empty()) return false;
    task = std::move(queue_.front());
    queue_.pop_front();
  }
  // Runs without mu_, so producers do not wait for a send and a handler may queue further reports.
  // The result is ignored: a failed report is not put back.
  if (task.handler) task.handler(task);
  return true;
}

size_t CPostPatientState::QueuedCount() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void CPostPatientState::SetTaskHandler(PostPatientStateHandler handler) {
  std::lock_guard lock(mu_);
  handler_ = handler ? handler : &PostPatientStateSend;
}

int CPostPatientState::ThreadProc(void* self) {
  static_cast<CPostPatientState*>(self)->Loop();
  return 0;
}

void CPostPatientState::Loop() {
  // Tested between tasks, so a stop takes effect after the running handler even when more reports
  // are queued.
  while (run_.load()) {
    if (RunOnce()) continue;
    idle_waits_.fetch_add(1);
    Wait();
  }
}

void CPostPatientState::Wait() {
  std::unique_lock lock(event_mu_);
  // A signal given before the wait began ends it at once, because the flag is tested first.
  // Clearing the flag afterwards lets one signal end only one wait.
  event_cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                     [this] { return signalled_ || !run_.load(); });
  signalled_ = false;
}

void CPostPatientState::Signal() {
  {
    std::lock_guard lock(event_mu_);
    signalled_ = true;
  }
  event_cv_.notify_all();
}

// ---- the program's instance -----------------------------------------------

namespace {

std::mutex g_post_mu;
CPostPatientState* g_post = nullptr;

}  // namespace

void SetPostPatientState(CPostPatientState* post) {
  std::lock_guard lock(g_post_mu);
  g_post = post;
}

bool PostPatientStateAdd(const char* report, const char* sn, int op, int old_state,
                         int new_state) {
  // Held through the call, so once SetPostPatientState(nullptr) returns, no add is still using the
  // old instance and it can be freed.
  std::lock_guard lock(g_post_mu);
  return g_post && g_post->AddPostTask(report, sn, op, old_state, new_state);
}
