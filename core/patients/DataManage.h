// Dispensaries (or infusion and blood-collection rooms) and doctor accounts,
// kept in memory from zvqy_dispensary and zvqy_doctor. A dispensary whose
// group number is not 0 is managed by this host: its patients are loaded
// here and the caller handsets get the list of managed dispensaries.
//
// Threads: the lists are changed on the UI thread, on the HIS update thread
// (reloads) and on the intercom threads (doctor logins). Every access goes
// under the manager's lock; statements and view messages run outside it.
// Records are shared: a reload replaces the lists, and whoever still holds
// an old record keeps a valid (if stale) copy.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "View.h"

struct DispensaryRecord {
  char code[64] = {};
  char name[64] = {};
  int group_number = 0;  // 0: not managed here
};

struct DoctorRecord {
  char code[32] = {};
  char name[32] = {};
  char username[32] = {};
  char password[32] = {};
  int login_window = -1;  // -1: not logged in
};

using DispensaryPtr = std::shared_ptr<DispensaryRecord>;
using DoctorPtr = std::shared_ptr<DoctorRecord>;

// The longest managed-dispensary text sent to the caller handsets.
constexpr size_t kDispensaryTextMax = 2047;

class CDataManage {
 public:
  CDataManage();
  ~CDataManage();
  CDataManage(const CDataManage&) = delete;
  CDataManage& operator=(const CDataManage&) = delete;

  // Replaces the dispensary list from the table, then publishes it
  // (SendDispensaryToCaller and 507 to the dispensary views). 1; 0 when the
  // table cannot be read (the list stays as it was).
  int LoadDispensaries();
  // Drops the doctors that are not logged in and reads the table again,
  // updating the logged-in ones by code; 506 to the doctor views. 1; 0 when
  // the table cannot be read (the list stays as it was).
  int LoadDoctors();

  // -1 manages a dispensary here, 0 stops managing it. 0 while the HIS
  // connection is being made (with a tip), when the statement fails, the
  // name is unknown or the group is unchanged; else 1 and the list is
  // published.
  int SetDispensaryGroup(const char* name, int group);
  int AddDispensary(const char* name);
  int DeleteDispensary(const char* name);

  // 1, or 0 with GetLastErrorText() telling why.
  int SaveDoctor(const char* code, const char* username, const char* name, const char* password);
  int DeleteDoctor(const char* code);
  std::u16string GetLastErrorText() const;

  DispensaryPtr FindDispensaryByName(const char* name) const;
  DoctorPtr FindDoctorByCode(const char* code) const;
  DoctorPtr FindDoctorByUserName(const char* username) const;
  DoctorPtr FindDoctorByLoginWindow(int window) const;
  // The group number of the named dispensary, or -1 when there is none.
  int GetDispensaryGroup(const char* name) const;
  // Copies of the lists, in list order.
  std::vector<DispensaryPtr> GetDispensaries() const;
  std::vector<DoctorPtr> GetDoctors() const;

  // Doctor logins (caller handsets): sets the login window of the doctor
  // with that code (-1 logs out). False for an unknown code. The views are
  // not told: the caller sends NotifyDoctors once its changes are done.
  bool SetDoctorLoginWindow(const char* code, int window);
  // WM_USER+506 to every doctor view. Never call it holding a lock.
  void NotifyDoctors();

  void RegisterDispensaryView(CView* view);
  void RegisterDoctorView(CView* view);

  // The managed dispensaries as "name,group" entries joined by ';', at most
  // kDispensaryTextMax bytes: an entry that does not fit ends the text.
  std::string GetDispensaryText() const;
  // Sends GetDispensaryText() to the logged-in caller handsets through the
  // caller sender (nobody until one is set).
  void SendDispensaryToCaller();

  // Where the dispensary text goes: the device manager sets this to send
  // "PD_DispensaryUpdate" to every online, logged-in caller handset.
  using CallerSender = std::function<void(const std::string& text)>;
  void SetCallerSender(CallerSender sender);
  // The HIS connection state (0 connecting, 1 connected, 2 disconnected,
  // -1 failed). Without a source the state counts as connected.
  using HisStateSource = std::function<int()>;
  void SetHisStateSource(HisStateSource source);

  // The manager's lock. Records handed out are never changed afterwards
  // (a change replaces the list's record with a changed copy), so reading
  // one needs no lock. Never hold it while sending a message.
  std::unique_lock<std::recursive_mutex> Lock() const {
    return std::unique_lock<std::recursive_mutex>(mutex_);
  }

 private:
  void PublishDispensaries();
  int Refuse(const char16_t* text);
  DispensaryPtr FindDispensaryLocked(const char* name) const;
  DoctorPtr FindDoctorByCodeLocked(const char* code) const;
  // The list entry holding that record, or null.
  DispensaryPtr* DispensarySlotLocked(const char* name);
  DoctorPtr* DoctorSlotLocked(const char* code);
  // The doctor's entry, appended (code only) when there is none.
  DoctorPtr& DoctorSlotForLocked(const char* code);

  mutable std::recursive_mutex mutex_;
  std::vector<CView*> dispensary_views_;
  std::vector<CView*> doctor_views_;
  std::vector<DispensaryPtr> dispensaries_;
  std::vector<DoctorPtr> doctors_;
  std::u16string last_error_;
  CallerSender caller_sender_;
  HisStateSource his_state_;
};

// The program's dispensary manager (null until the application makes it).
CDataManage* GetDataManage();
void SetDataManage(CDataManage* manager);
