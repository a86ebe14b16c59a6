// Customer screens: displays beside the host that show the called and
// passed patients. They take the LCD screens' "ZVINFO" and "ZVINFO_ERASE"
// messages, but at addresses and ports of their own, set in
// [CustomerScreen]: CustomerScreenIP is a comma list of IPv4 addresses as
// 32-bit numbers, CustomerScreenPort the comma list of their ports (the
// n-th port is the n-th address's), CustomerScreenWaitNum the waiting rows
// of each screen's layout.
//
// For each patient change every screen gets, queued until it acknowledges
// (the resend queue): a called or passed patient as "ZVINFO" (Template =
// kCustomerScreenFields, ID = the patient's row id, DataType 2, the
// main-screen lines of those fields); a patient in any other state as
// "ZVINFO_ERASE" with its id, so the screen drops it.
//
// One instance, made by the application at start when the screens are
// enabled; it holds only its address list, so any thread may use it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Patient.h"
#include "PatientNotice.h"

class CPatientManage;

// The main-screen lines a customer screen shows: ticket, name, dispensary,
// window and state text.
constexpr int kCustomerScreenFields = 1 | 2 | 128 | 256 | 512;

struct CustomerScreenTarget {
  std::string ip;     // dotted text
  int port = 0;       // 1..65535
  int wait_rows = 0;  // waiting rows of its layout
};

class CCustomerScreen {
 public:
  // From the three lists. An address that is not a 32-bit number (or is 0)
  // or whose port is missing or outside 1..65535 is left out and logged.
  // A number is read as unsigned, or as the signed form of the same 32
  // bits.
  CCustomerScreen(const std::string& ip_list, const std::string& port_list,
                  const std::string& wait_list);
  // From [CustomerScreen] of the configuration store.
  static std::unique_ptr<CCustomerScreen> FromConfig();

  const std::vector<CustomerScreenTarget>& Targets() const { return targets_; }

  // The patient of a notice as the notice tells it (new state, new window)
  // to every screen: the number of messages queued.
  int SendNotice(const PatientNotice& notice) const;
  // The patient as it stands.
  int SendPatient(const CPatient& patient) const;
  // At start: every called, then every passed patient, each list in its
  // order. The number of messages queued.
  int SendInitialPatients(const CPatientManage& patients) const;

 private:
  std::vector<CustomerScreenTarget> targets_;
};

// The program's customer screens (null when not enabled or not made). Not
// owned; whoever sets it resets it to null before freeing it, after the
// threads that apply patient operations have stopped.
CCustomerScreen* GetCustomerScreen();
void SetCustomerScreen(CCustomerScreen* screens);
