// The two queues of the event thread.
//
// The resend queue repeats device messages until the device acknowledges
// them, so that a lost datagram does not lose a call on a screen or a voice
// box: an entry goes out on the next pass, again 1 s and 2 s later, and is
// dropped after its third send unless its acknowledgement came first. A send
// that fails counts as one of the three.
//
// The group call queues space out the calls of each dispensary group, so that
// a voice box finishes one announcement before the next begins: a group's
// first call is applied on the next pass, each later one TIME1 x VoiceTimes
// seconds after the previous one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One patient operation as it is queued per dispensary group and handed to
// the apply step. A plain record: the call queues keep copies of it.
struct PatientOperation {
  int kind = 1;            // always 1
  int group = 0;           // the patient's group number
  char reserved[32] = {};  // zero
  char sn[260] = {};       // the patient's sn
  int op = 0;              // operation code (3 call, 4 pass, 19 done, ...)
  int old_window = 0;      // the patient's window before
  int old_state = 0;       // the patient's state before
  int target_window = 0;   // the window given by the caller
  int new_state = 0;       // the state the operation leads to
  int reserved2 = 0;       // zero
  int announce = 0;        // 1: voice boxes announce the call
};

// One message awaiting its acknowledgement.
struct ResendEntry {
  int id = 0;                // its Sequence, MsgId or Id value
  int tries_left = 3;        // sends still to make
  std::string text;          // the whole message
  std::string ip;            // target IP text
  int port = 0;              // target UDP port
  int64_t last_send_us = 0;  // steady clock at the last send; 0 = never sent
};

constexpr int kResendTries = 3;
constexpr int64_t kResendIntervalUs = 1'000'000;
// Longest wait of the event thread between passes.
constexpr int kEventThreadWaitMs = 100;

// Entries in the order added, under one lock that is held while sending and
// while removing. One per program (ResendQueue::Instance()).
class ResendQueue {
 public:
  static ResendQueue& Instance();

  int Add(int id, const char* ip, const char* text, int port);
  int Remove(int id, const char* from_ip);
  // The resend step: sends what is due, then drops the first exhausted entry.
  // The number of sends made.
  int Pass(int64_t now_us);
  void Clear();
  std::vector<ResendEntry> Snapshot() const;
  size_t Count() const;

 private:
  mutable std::mutex mu_;
  std::list<ResendEntry> entries_;
};

// The queued calls of one dispensary group, oldest first. Queues are made on
// a group's first call and kept until shutdown.
struct GroupCallQueue {
  std::mutex mu;  // guards list and count
  int count = 0;  // queued calls
  int group = 0;
  int64_t last_call_ms = 0;           // steady clock of the last applied call
  bool called = false;                // a call was applied (last_call_ms is set)
  std::deque<PatientOperation> list;  // copies, oldest first
};

// Appends an entry (3 tries, never sent) and wakes the event thread.
// 0; -1 for a null IP or text or port 0.
int AddResend(int id, const char* ip, const char* text, int port);
// Removes the first entry with that id that was sent to from_ip (any IP when
// from_ip is null); id 0 names the first entry whose tries are used up.
// 1 when one was removed, 0 when none matched.
int RemoveResend(int id, const char* from_ip);
// The entries in order (tests, diagnostics).
std::vector<ResendEntry> ResendSnapshot();
size_t ResendCount();

// The apply step of a queued call, run on the event thread without any queue
// lock. 1 when applied, 0 when the patient is no longer known.
class ICallApplier {
 public:
  virtual ~ICallApplier() = default;
  virtual int ApplyOperation(const PatientOperation& op) = 0;
};
// The applier stays alive while it is set; nullptr: calls are dropped with a
// log line.
void SetCallApplier(ICallApplier* applier);

// Appends a copy of the operation to its group's queue (made when missing)
// and wakes the event thread. 1; 0 when memory runs out or the operation is
// code 0 (it could never leave the queue).
int QueueGroupCall(const PatientOperation& op);
// TIME1 x (queued calls + 1) of that group, TIME1 when the group never had a
// queue: the seconds until a call queued now is announced.
int GetCallInterval(int group);
// Calls queued for the group (0 when it has no queue).
int GroupCallCount(int group);

// At shutdown, after zv_action_uninit: drop every queued call and message.
void zv_action_free_call_queues();
void zv_action_free_send_queue();

// One pass of the event thread: the call step, then the resend step. Passes
// never overlap, so it may be called beside the running thread.
void EventThreadPass();
// The event thread's procedure: passes until its run flag is cleared, waiting
// up to 100 ms between them and waking at once when something is queued.
int EventThread(void* arg);

// The wake-up event (auto-reset) and the run flag of the event thread.
// Setting an event that is not made does nothing.
void EventThreadMakeEvent();
void EventThreadCloseEvent();
void EventThreadWake();
void EventThreadSetRun(bool run);
bool EventThreadRunning();
