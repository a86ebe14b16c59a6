// The day's patients in memory: one list per state, the number of patients
// called per window, and the views that hear about changes. Filled from
// zvqy_patient at start-up and merged after each HIS import.
//
// Threads: the UI thread, the intercom handler threads, the event thread
// and the HIS update thread all use the manager. Lists, records, called
// counts and views are guarded by the patient lock (PatientLock(), also
// Lock() here), which is held only around list and map changes: never
// while a view message is sent and never around a database statement.
// Records are shared: one taken out of the lists stays valid for whoever
// holds it, and every message to a view is sent while the sender holds the
// record, so the pointer in wparam is valid for the whole call.
//
// Index: beside the lists, a table from SN to the list and position of its
// record, kept under the patient lock, so finding a patient by SN and
// moving it to another list cost the same with ten patients or 100,000. A
// move takes the record from one list to the end of the other in one
// locked step: it is never out of the lists, so a merge running beside an
// operation always finds it and never makes a second record. The table
// keys on the record's own SN text: a record's SN is set before it is put
// into the lists and not changed while it is held. The index also keeps,
// per window, the waiting patients' count and the called patients, through
// the same steps and CPatient::SetWindow (which tells every manager alive).
//
// Merges and host changes: a merge takes a point in the order of saves
// (CPatient::NextTick) before it reads the rows, and copies a row into a
// held record only when every host change of that record had landed in
// its row before that point (CPatient::IsSettledBefore). A record the host
// changed after the read, or whose save is still under way, keeps what the
// host made of it; its row is the host's and the next merge reads it
// again. So a merge brings in what changed on the HIS side and never undoes
// an operation. Merges start 600 s before the newest row already taken
// in, count the waiting patients per window once, and tell the handsets a
// window's waiting count only when it changed since they were last told.
#pragma once
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Patient.h"
#include "PatientOperation.h"
#include "TriageCallQueue.h"
#include "View.h"

class CDataManage;
class CDeviceManage;

// The records of one list in arrival order, each given as a CPatientPtr
// when iterated. Read it only while holding the patient lock. A record that
// leaves the list leaves a hole that iteration skips; the holes are closed
// once they outnumber the records.
class PatientList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CPatientPtr;
    using difference_type = std::ptrdiff_t;
    using pointer = const CPatientPtr*;
    using reference = const CPatientPtr&;
    const_iterator() = default;
    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    const_iterator& operator++() {
      ++at_;
      Skip();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    friend class PatientList;
    const_iterator(const CPatientPtr* at, const CPatientPtr* end) : at_(at), end_(end) { Skip(); }
    void Skip() {
      while (at_ != end_ && !*at_) ++at_;
    }
    const CPatientPtr* at_ = nullptr;
    const CPatientPtr* end_ = nullptr;
  };
  using iterator = const_iterator;

  const_iterator begin() const { return {slots_.data() + first_, End()}; }
  const_iterator end() const { return {End(), End()}; }
  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  void swap(PatientList& other) noexcept {
    slots_.swap(other.slots_);
    std::swap(live_, other.live_);
    std::swap(first_, other.first_);
  }

 private:
  friend class PatientIndex;
  const CPatientPtr* End() const { return slots_.data() + slots_.size(); }

  std::vector<CPatientPtr> slots_;  // null: a hole
  uint32_t live_ = 0;               // records (slots that are no hole)
  uint32_t first_ = 0;              // no record before this slot
};

struct PatientStateList {
  int state = 0;
  PatientList patients;  // arrival order
};

// The SN index of a manager's lists (used by CPatientManage under the
// patient lock): an open-addressing table of (list, position), keyed on the
// SN text of the record at that place. It changes the lists only through
// Put and Remove, which keep both in step.
class PatientIndex {
 public:
  using Lists = std::vector<PatientStateList>;
  // The record held under that SN, and its list; null when none.
  const CPatientPtr* Find(const Lists& lists, std::string_view sn, int* list) const;
  // Puts the record at the end of list `to`: moved there when it is held,
  // else appended in place of any other record of its SN.
  void Put(Lists& lists, const CPatientPtr& patient, int to);
  // Takes the record out of its list; false when it is not there.
  bool Remove(Lists& lists, const CPatientPtr& patient);
  // Room for `records` (a load), and the lists' room by state.
  void Reserve(Lists& lists, size_t records, const std::vector<size_t>& per_list);
  void swap(PatientIndex& other) noexcept;
  void clear();

  // Per window: the records of the waiting list (list 0) and of the called
  // list (list 1) whose window it is.
  int Waiting(int window) const;
  size_t Called(int window) const;
  // The called record of that window with the latest call time (the later
  // in list order on a tie); null when none.
  CPatientPtr LastCalled(const Lists& lists, int window) const;
  // The window of a record changed from `old_window` (nothing when the
  // record is not held here).
  void WindowChanged(const Lists& lists, const CPatient& record, int old_window);

 private:
  struct Window {
    int waiting = 0;
    std::vector<const CPatient*> called;  // in no order
  };
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr uint32_t kGone = 0xFFFFFFFEu;  // a removed entry
  static constexpr int kPosBits = 29;
  static uint32_t Entry(int list, size_t pos) {
    return static_cast<uint32_t>(list) << kPosBits | static_cast<uint32_t>(pos);
  }
  static const CPatientPtr& At(const Lists& lists, uint32_t entry) {
    return lists[entry >> kPosBits].patients.slots_[entry & ((1u << kPosBits) - 1)];
  }
  // The table slot holding an SN's entry, or that entry (found by value
  // from the record's SN, else by a scan); table_.size() when none.
  size_t Probe(const Lists& lists, std::string_view sn) const;
  size_t SlotOfEntry(std::string_view sn, uint32_t entry) const;
  void Insert(const Lists& lists, uint32_t entry);
  void Rehash(const Lists& lists, size_t capacity);
  // Appends to list `to`; its new entry.
  uint32_t Append(Lists& lists, int to, const CPatientPtr& patient);
  // Counts the record in (or out of) the window of list `list`.
  void Count(int list, const CPatient& record, int window, bool in);
  // The entry of a record of list `list`; kEmpty when it is not there.
  uint32_t EntryOf(const Lists& lists, const CPatient* record, int list) const;
  // Leaves a hole where the entry's record was, closing the holes of that
  // list when they outnumber its records.
  void Hole(Lists& lists, uint32_t entry);
  void Compact(Lists& lists, int list);

  std::vector<uint32_t> table_;  // size 0 or a power of two
  size_t used_ = 0;              // entries
  size_t gone_ = 0;              // removed entries still in the table
  std::map<int, Window> windows_;
};

class CPatientManage : public ICallApplier {
 public:
  CPatientManage();
  ~CPatientManage() override;
  CPatientManage(const CPatientManage&) = delete;
  CPatientManage& operator=(const CPatientManage&) = delete;

  void RegisterView(CView* view);
  // Takes the view out of the list. A send that copied the list before may
  // still reach it, so a window stops the core's threads (or closes its
  // bridge) before it is freed.
  void UnregisterView(CView* view);

  // The list of a state (0..4), null for any other value. Read it (and the
  // records in it) only while holding Lock(); GetPatients gives a copy.
  PatientStateList* GetListByState(int state);
  std::vector<CPatientPtr> GetPatients(int state) const;

  // By exact SN or code in the list of `state`; a state above 4 searches
  // lists 0..4 in this order.
  CPatientPtr FindPatientBySn(const char* sn, int state) const;
  CPatientPtr FindPatientByCode(const char* code, int state) const;
  // Appends the SN of every patient of lists 0..4 whose name contains the
  // text, matched on whole GBK characters.
  void FindPatientsByName(const char* text, std::vector<std::string>& sns) const;
  // The first waiting patient without a window, else the first waiting one
  // of that window.
  CPatientPtr FindNextWaiting(int window) const;
  // The called patient of that window with the latest call time (the later
  // in list order on a tie).
  CPatientPtr FindLastCalled(int window) const;
  int CountWaitingAtWindow(int window) const;

  int GetCalledCount(int window) const;
  void CollectCalledWindows(std::list<int>& windows) const;
  // Called counts are changed by the patient operations: an absent window
  // is added with 1; a decrement never goes below 0, keeps the entry, and
  // adds none for an absent window.
  void IncrementCalledCount(int window);
  void DecrementCalledCount(int window);
  // 1 when the waiting and called patients the caller at `window` sees
  // (window 0 or its own) number `waiting` and `called`, else 0.
  int CheckCallerCounts(int window, int waiting, int called) const;

  // Appends the record to the list of its state, after taking it out of any
  // list it is in and dropping any other record of the same SN. 0 for a
  // null record or a state without a list.
  int InsertPatient(const CPatientPtr& patient);
  // Takes the record out of its list (kept alive by the caller's pointer).
  void RemoveFromList(const CPatientPtr& patient);
  // Sets the state and its time, puts the record into that list and tells
  // the views (1525). 0 for a null record, an empty SN or a state above 4.
  int SetState(const CPatientPtr& patient, int state);

  void DeleteBeforeToday();
  // 1 full load (the lists are replaced), 0 merge of the rows changed
  // since the last load. 1; 0 when out of memory.
  int LoadPatientFromDB(int flag);
  // 1 when the record was taken into the lists, 0 when the caller drops it.
  // The record counts as read now: a held record of that SN takes its
  // values unless the host changed it and its save has not landed.
  int MergePatient(const CPatientPtr& patient);
  void NotifyListsReloaded();

  // Messages to every view (1526, 1528 and 1532 are sent by the patient
  // operations).
  void SendToPatientViews(UINT msg, const CPatientPtr& patient);

  // ---- patient operations (PatientOperation.cpp)

  // The central patient operation: `op` (PatientOperationCode) on the
  // patient toward `window`; `announce` 1 lets the voice boxes announce a
  // call. A call (3) is queued in the patient's group call queue and applied
  // later by the event thread; every other code is applied now. 1; 0 for a
  // null patient.
  int OperatePatient(const CPatientPtr& patient, int op, int window, int announce);
  // The apply step. With no patient given it is found by the record's SN in
  // every list. 1, or 0 when the patient cannot be found or its row could
  // not be written (logged at ERROR, the tip window shows it; the views,
  // devices and state report still follow the record in memory).
  int ApplyOperation(const CPatientPtr& patient, const PatientOperation& op);
  // The event thread's apply step of a queued call. A call whose patient
  // has left the lists gives back the called count its queueing raised.
  int ApplyOperation(const PatientOperation& op) override;
  // Sends the caller handset at `ip` serving `window` its patients, ten to
  // a page.
  void OnSend_PD_PatientUpdate(const char* ip, int window);
  // The same for a handset record (anything with `ip` and `window`).
  template <class Caller>
  void OnSend_PD_PatientUpdate(const Caller& caller) {
    OnSend_PD_PatientUpdate(caller.ip, caller.window);
  }

  // Where applied operations go. Each object stays alive while it is set
  // and until the operations running with it have ended. The fan-out and
  // the printer: nullptr (the default) is none. The reporter: nullptr (the
  // default) is the program's post-state worker (PostPatientStateAdd).
  void SetFanOut(IPatientFanOut* fan_out);
  void SetStateReporter(IStateReporter* reporter);
  void SetTicketPrinter(ITicketPrinter* printer);
  // The HIS server's IP that the address server's is compared with before a
  // state report; empty: HisIP of the HIS connection manager, or [DBServer]
  // HisIP of the configuration store while there is none.
  using HisIpSource = std::function<std::string()>;
  void SetHisIpSource(HisIpSource source);

  // Replaces the central operation that a merge runs for a new patient (20)
  // and for a repeated HIS call (3). Empty (the default): OperatePatient.
  using Operation = std::function<int(const CPatientPtr&, int op, int window, int announce)>;
  void SetOperation(Operation op);
  // Told, after a merge, of each merged record's window and its waiting
  // count ("PD_SendWaitCount" to the caller serving that window).
  using WaitCountSender = std::function<void(int window, int waiting)>;
  void SetWaitCountSender(WaitCountSender sender);

  std::string GetLastLoadTime() const;

  // Redraws one screen of `devices` with the current patients (a screen
  // that checks in again after it was off line): the screen with that SN;
  // nothing when it is unknown or off line. By its template: 5 every
  // patient of its group in its action state; 6 and 51 the called patients
  // of the windows it shows; 20 main screen 3 for each window with a called
  // patient (the latest), or once with the whole group's lists; 30 and 31
  // their lists; 52 one patient for `window` and one for the number of the
  // extra window text (each 1..999; the first waiting, else called, else
  // passed patient there). Other templates: "Unknown template %d". Only the
  // patients of the screen's group are shown. Runs on the caller's thread
  // with no lock held while it sends: the number of messages queued.
  // These two draw device screens and are built with the devices
  // (DeviceFanOut.cpp); this part only names CDeviceManage.
  int RefreshScreen(const CDeviceManage& devices, const char* extra_window, const char* sn,
                    int window);
  // Serves the redraws of `devices`' check-ins with RefreshScreen. Before
  // this manager is freed, stop the intercom library or undo it with
  // devices.SetScreenRefresher({}).
  void ServeScreenRedraws(CDeviceManage& devices);

  std::unique_lock<std::recursive_mutex> Lock() const {
    return std::unique_lock<std::recursive_mutex>(PatientLock());
  }

 private:
  friend void PatientWindowChanged(const CPatient& patient, int old_window);

  CPatientPtr FindLocked(const char* value, int state, bool by_code) const;
  int InsertLocked(const CPatientPtr& patient);
  bool RemoveLocked(const CPatientPtr& patient);
  // Copies the row read at `read_tick` into the held record of its SN.
  // 1: taken into the lists as a new patient; 0 otherwise.
  int MergeRecord(const CPatientPtr& rec, uint64_t read_tick, int* old_window);
  std::vector<CView*> Views() const;

  std::vector<CView*> views_;
  // The list that holds a record is its state, but a merge may change the
  // state of a record without moving it.
  std::vector<PatientStateList> lists_;
  PatientIndex by_sn_;
  // The waiting count each window's handsets were last told after a merge.
  std::map<int, int> told_wait_counts_;
  char last_load_time_[32] = {};
  std::map<int, int> called_counts_;
  Operation operation_;
  WaitCountSender wait_count_sender_;
  IPatientFanOut* fan_out_ = nullptr;
  IStateReporter* reporter_ = nullptr;
  ITicketPrinter* printer_ = nullptr;
  HisIpSource his_ip_source_;
};

// The program's patient manager (null until the application makes it).
// Setting it also makes it the event thread's apply step for queued calls
// (SetCallApplier); set it back to null before freeing it, after the event
// thread has stopped.
CPatientManage* GetPatientManage();
void SetPatientManage(CPatientManage* manager);

// HIS events for the queue: 7 reloads the dispensaries and doctors, 9
// merges the newly imported patients. Other events are not ours: 0.
int HandleQueueHisEvent(int event, CDataManage* data, CPatientManage* patients);
// The same with the program's managers; the HIS connection manager's event
// callback hands events 7 and 9 here.
int HandleQueueHisEvent(int event);
// Makes the above the HIS connection manager's default handler of those
// events; SetPatientManage and SetDataManage do it.
void InstallHisEventHandler();
