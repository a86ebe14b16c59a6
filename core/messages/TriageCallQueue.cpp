#include "TriageCallQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <new>

#include "TriageCall.h"
#include "platform/clock.h"
#include "ss_log.h"
#include "talkmesh_win32_lib.h"

namespace {

int64_t steady_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             rx::clock().steady().time_since_epoch())
      .count();
}

// Auto-reset event. It exists for the whole run so that a handler that queues
// something before zv_action_init (or after zv_action_uninit) sets nothing
// instead of touching a closed handle.
class WakeEvent {
 public:
  void Make() {
    std::lock_guard lock(mu_);
    made_ = true;
    signalled_ = false;
  }
  void Close() {
    std::lock_guard lock(mu_);
    made_ = false;
    signalled_ = false;
  }
  void Set() {
    {
      std::lock_guard lock(mu_);
      if (!made_) return;
      signalled_ = true;
    }
    cv_.notify_all();
  }
  void Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [this] { return signalled_; });
    signalled_ = false;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool made_ = false;
  bool signalled_ = false;
};

WakeEvent g_wake;
std::atomic<bool> g_run{false};
std::atomic<ICallApplier*> g_applier{nullptr};

// The group queues in creation order. Each is shared with the event thread's
// pass, so a free at shutdown never pulls a queue from under it.
std::mutex g_groups_mu;
std::vector<std::shared_ptr<GroupCallQueue>> g_groups;

std::shared_ptr<GroupCallQueue> find_group(int group) {
  std::lock_guard lock(g_groups_mu);
  for (const auto& q : g_groups)
    if (q->group == group) return q;
  return nullptr;
}

std::vector<std::shared_ptr<GroupCallQueue>> groups_snapshot() {
  std::lock_guard lock(g_groups_mu);
  return g_groups;
}

void call_step() {
  std::vector<std::shared_ptr<GroupCallQueue>> queues = groups_snapshot();
  if (queues.empty()) return;
  for (const auto& q : queues) {
    PatientOperation op;
    {
      std::lock_guard lock(q->mu);
      if (q->list.empty()) continue;
      op = q->list.front();
    }
    long long now_ms = rx::steady_ms();
    long long spacing_ms = 1000LL * TriageCfg_Time1() * TriageCfg_VoiceTimes();
    if (q->called && now_ms - q->last_call_ms < spacing_ms) continue;
    if (op.op == 0) continue;  // never applied, never removed
    if (ICallApplier* a = g_applier.load()) {
      a->ApplyOperation(op);
    } else {
      SS_LOG_WARN("no apply step: call of %s (group %d) dropped", op.sn, op.group);
    }
    q->last_call_ms = now_ms;
    q->called = true;
    std::lock_guard lock(q->mu);
    // Only this thread takes from the list, so its front is still `op`.
    q->list.pop_front();
    --q->count;
  }
}

}  // namespace

// ---- resend queue ---------------------------------------------------------

ResendQueue& ResendQueue::Instance() {
  static ResendQueue q;
  return q;
}

int ResendQueue::Add(int id, const char* ip, const char* text, int port) {
  if (!ip || !text || port == 0) return -1;
  try {
    ResendEntry e;
    e.id = id;
    e.tries_left = kResendTries;
    e.text = text;
    e.ip = ip;
    e.port = port;
    std::lock_guard lock(mu_);
    entries_.push_back(std::move(e));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

int ResendQueue::Remove(int id, const char* from_ip) {
  std::lock_guard lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    bool match = id == 0 ? it->tries_left <= 0 : it->id == id;
    if (!match) continue;
    if (from_ip && it->ip != from_ip) continue;
    entries_.erase(it);
    return 1;
  }
  return 0;
}

int ResendQueue::Pass(int64_t now_us) {
  std::lock_guard lock(mu_);
  if (entries_.empty()) return 0;
  int sends = 0;
  for (ResendEntry& e : entries_) {
    if (e.tries_left <= 0 || e.ip.empty()) continue;
    if (e.last_send_us != 0 && now_us - e.last_send_us < kResendIntervalUs) continue;
    // A failed send (no socket, say) uses its try as well, so entries that
    // cannot go out leave the queue instead of piling up in it.
    if (dll_zv_netio_msg_sendto3(e.text.c_str(), static_cast<int>(e.text.size()), e.ip.c_str(),
                                 e.port) != 0)
      SS_LOG_WARN("resend of message %d to %s failed (%d tries left)", e.id, e.ip.c_str(),
                  e.tries_left - 1);
    --e.tries_left;
    e.last_send_us = now_us;
    ++sends;
  }
  // One exhausted entry per pass.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->tries_left <= 0) {
      entries_.erase(it);
      break;
    }
  }
  return sends;
}

void ResendQueue::Clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

std::vector<ResendEntry> ResendQueue::Snapshot() const {
  std::lock_guard lock(mu_);
  return {entries_.begin(), entries_.end()};
}

size_t ResendQueue::Count() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

int AddResend(int id, const char* ip, const char* text, int port) {
  if (ResendQueue::Instance().Add(id, ip, text, port) != 0) return -1;
  g_wake.Set();
  return 0;
}

int RemoveResend(int id, const char* from_ip) {
  return ResendQueue::Instance().Remove(id, from_ip);
}

std::vector<ResendEntry> ResendSnapshot() { return ResendQueue::Instance().Snapshot(); }

size_t ResendCount() { return ResendQueue::Instance().Count(); }

void zv_action_free_send_queue() { ResendQueue::Instance().Clear(); }

// ---- group call queues ----------------------------------------------------

void SetCallApplier(ICallApplier* applier) { g_applier.store(applier); }

int QueueGroupCall(const PatientOperation& op) {
  if (op.op == 0) {
    SS_LOG_WARN("call of %s with operation 0 not queued", op.sn);
    return 0;
  }
  try {
    std::shared_ptr<GroupCallQueue> q;
    {
      std::lock_guard lock(g_groups_mu);
      for (const auto& g : g_groups)
        if (g->group == op.group) q = g;
      if (!q) {
        q = std::make_shared<GroupCallQueue>();
        q->group = op.group;
        g_groups.push_back(q);
      }
    }
    std::lock_guard lock(q->mu);
    q->list.push_back(op);
    ++q->count;
  } catch (const std::bad_alloc&) {
    SS_LOG_ERROR("memory is not enough!");
    return 0;
  }
  g_wake.Set();
  return 1;
}

int GroupCallCount(int group) {
  std::shared_ptr<GroupCallQueue> q = find_group(group);
  if (!q) return 0;
  std::lock_guard lock(q->mu);
  return q->count;
}

int GetCallInterval(int group) {
  int time1 = TriageCfg_Time1();
  std::shared_ptr<GroupCallQueue> q = find_group(group);
  if (!q) return time1;
  std::lock_guard lock(q->mu);
  return time1 * (q->count + 1);
}

void zv_action_free_call_queues() {
  std::lock_guard lock(g_groups_mu);
  g_groups.clear();
}

// ---- event thread ---------------------------------------------------------

void EventThreadPass() {
  // One pass at a time: a pass called by hand beside the thread must not
  // apply the same queued call twice.
  static std::mutex pass_mu;
  std::lock_guard lock(pass_mu);
  call_step();
  ResendQueue::Instance().Pass(steady_us());
}

int EventThread(void*) {
  while (g_run.load()) {
    EventThreadPass();
    g_wake.Wait(std::chrono::milliseconds(kEventThreadWaitMs));
  }
  SS_LOG_DEBUG("EventThread end");
  return 0;
}

void EventThreadMakeEvent() { g_wake.Make(); }
void EventThreadCloseEvent() { g_wake.Close(); }
void EventThreadWake() { g_wake.Set(); }
void EventThreadSetRun(bool run) { g_run.store(run); }
bool EventThreadRunning() { return g_run.load(); }
