// One ticket of the day: a patient waiting at, called to, served at or
// missed at a dispensary window, mirrored by one row of zvqy_patient. Texts
// are GBK.
//
// Threads: records are shared (CPatientPtr) between the patient manager's
// lists, the views and the worker threads, so a record taken out of the
// lists (a reload, a duplicate SN) stays valid for whoever still holds it.
// Fields are changed and read under the patient lock (PatientLock(), which
// is the patient manager's lock); the operations below take it themselves.
// No database statement runs while they hold it, and callers must not hold
// it around SetSn, SetNewTicketNum, SaveToDatabase or GetWaitingAhead
// either: the HIS update thread may hold the database while it waits for
// the patient lock.
//
// Saves and host changes: every change the host makes to a record (an
// operation, an edit) is counted on the record under the patient lock, and
// SaveToDatabase notes which count its row holds and when it landed. A
// merge of rows read from the database asks IsSettledBefore: only a record
// whose every change had landed in its row before the merge read the rows
// may take the row's values, so a merge never undoes what the host did
// after its read. Saves of one record are written with the database held
// from the copy of the record to the last statement, so they land in the
// order of their copies and the last save holds the latest state.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// Patient states.
enum PatientState : int {
  PATIENT_WAITING = 0,
  PATIENT_CALLED = 1,
  PATIENT_DONE = 2,
  PATIENT_PASSED = 3,
  PATIENT_NOT_SIGNED = 4,
};

// The patient lock: guards every record, the manager's lists and counts,
// the running SN count and the handing out of ids and tickets. Recursive.
std::recursive_mutex& PatientLock();

// The texts of a record, by field.
enum class PatientText : uint8_t {
  kSn,
  kTicketNumber,
  kCode,
  kName,
  kDispensaryName,
  kRegisterTime,
  kCallTime,
  kEndTime,
};
constexpr int kPatientTexts = 8;

class CPatient {
 public:
  // Buffer sizes (with the NUL) of the texts: the columns and the device
  // messages hold no more. The times are "YYYY-MM-DD hh:mm:ss".
  static constexpr size_t kTextSize = 32;
  static constexpr size_t kTimeSize = 20;
  static constexpr size_t SizeOf(PatientText field) {
    return field >= PatientText::kRegisterTime ? kTimeSize : kTextSize;
  }

  int group = -1;  // group number of the dispensary; -1 unknown
  int id = 0;      // row id in zvqy_patient
  int state = PATIENT_WAITING;
  int act = 0;              // HIS action flag: 1 call, 2 done, 3 pass
  int pending_window = -1;  // target window of an operation under way

  // The texts (never null). The eight are kept packed in one block, so a
  // pointer read here stays valid only until the next change of any text
  // of this record: copy it before letting go of the patient lock, or
  // before a setter runs on the record.
  const char* Text(PatientText field) const {
    return texts_ ? texts_ + at_[static_cast<int>(field)] : "";
  }
  const char* sn() const { return Text(PatientText::kSn); }
  const char* ticket_number() const { return Text(PatientText::kTicketNumber); }
  const char* code() const { return Text(PatientText::kCode); }
  const char* name() const { return Text(PatientText::kName); }
  const char* dispensary_name() const { return Text(PatientText::kDispensaryName); }
  const char* register_time() const { return Text(PatientText::kRegisterTime); }
  const char* call_time() const { return Text(PatientText::kCallTime); }
  const char* end_time() const { return Text(PatientText::kEndTime); }

  // Stores a text, cut to SizeOf(field) - 1 bytes without splitting a GBK
  // character (null is ""). No lock taken and no change counted: for a
  // record nobody else holds yet, or for callers holding the patient lock
  // that count the change themselves. The text may be one of this record's
  // own.
  void PutText(PatientText field, const char* text);
  void PutText(PatientText field, std::string_view text);
  // All eight at once, in PatientText order (one allocation).
  void PutTexts(const std::string_view (&texts)[kPatientTexts]);

  // The window, 0: any. A manager holding the record counts its patients
  // by window, so a held record's window changes only through SetWindow
  // (takes the patient lock). PutWindow is for a record nobody else holds
  // yet.
  int window() const { return window_; }
  void SetWindow(int window);
  void PutWindow(int window) { window_ = window; }

  CPatient() = default;
  CPatient(const CPatient& other);
  CPatient& operator=(const CPatient& other);
  ~CPatient();

  // Host changes (callers hold the patient lock). MarkChanged counts one
  // change that a save must still write; MarkSettled says the record is
  // what its row holds (made from the row).
  void MarkChanged() { ++host_changes_; }
  void MarkSettled() { saved_changes_ = host_changes_; }
  // True when every host change had landed in the row before `tick`
  // (NextTick) was taken.
  bool IsSettledBefore(uint64_t tick) const {
    return saved_changes_ == host_changes_ && saved_tick_ < tick;
  }
  // A point in the order of saves (takes the patient lock).
  static uint64_t NextTick();

  // A non-empty text is copied; otherwise a new SN is made from the local
  // time and the running count, and a record without an id gets the next
  // free one.
  void SetSn(const char* sn_text);
  // Null leaves the field as it is.
  void SetCode(const char* text);
  void SetName(const char* text);
  void SetTicketNumber(const char* text);
  // Copies the name and takes the group of that dispensary (-1 when the
  // dispensary list has none).
  void SetDispensary(const char* dispensary);
  void SetRegisterTimeNow();
  // A non-empty text is copied; null or empty sets the current local time.
  void SetRegisterTime(const char* text);
  void SetCallTime(const char* text);
  void SetEndTime(const char* text);
  // The next ticket number of the local day; unchanged (logged) when the
  // database cannot tell.
  void SetNewTicketNum();

  // call_time for called and passed, end_time for done, else register_time.
  std::string GetStateTime() const;
  // The state's wording for the current UseMode; "" outside 0..4.
  const char* GetStateText() const;
  static const char* GetStateTextFor(int state, int use_mode);

  // Writes the record to zvqy_patient: updates the one row of its SN or
  // inserts a new one. 1 when one row was written; 0 (nothing written,
  // logged at ERROR) when the SN is held by several rows or the database
  // fails.
  int SaveToDatabase() const;
  // For a waiting patient, the number of waiting patients of its
  // dispensary (and window) registered before it; "" in any other state or
  // when the database cannot tell.
  std::u16string GetWaitingAhead() const;
  // Fills "[票号]", "[姓名]", "[等待人数]" and "[取票时间]" of a ticket
  // template, every occurrence.
  std::u16string FormatTicketText(const std::u16string& tmpl) const;

  // SNs made so far by this process. ResetSnCount starts the count again
  // as a new process would (tests; the program never resets it). The
  // first SN of a second starts its count above the highest SN of that
  // second already in the local database, so a restart within the same
  // second repeats no SN.
  static long long SnCount();
  static void ResetSnCount();

 private:
  // The setters' body: null leaves a text as it is; a null or empty time
  // is the current local time. Both take the lock and count the change.
  void ChangeText(PatientText field, const char* text);
  void ChangeTime(PatientText field, const char* text);
  // Changes the text block: `texts` gives the new text of each field, null
  // to keep the current one.
  void Repack(const std::string_view* const (&texts)[kPatientTexts]);

  int window_ = 0;
  char* texts_ = nullptr;           // the eight texts back to back, each
                                    // with its NUL; null: all empty
  uint8_t at_[kPatientTexts] = {};  // where each text starts in texts_
  uint32_t host_changes_ = 0;
  mutable uint32_t saved_changes_ = 0;
  mutable uint64_t saved_tick_ = 0;
};

using CPatientPtr = std::shared_ptr<CPatient>;

// Told (under the patient lock) that a record's window changed from
// `old_window`; the patient managers keep their window counts with it.
void PatientWindowChanged(const CPatient& patient, int old_window);
