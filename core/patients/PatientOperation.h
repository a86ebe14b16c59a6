// The records of a patient operation and the doors it goes out through.
//
// Every change to a patient runs through CPatientManage::OperatePatient
// (PatientOperation.cpp). A call (code 3) waits in its group's call queue
// until the event thread applies it; every other code is applied at once.
// Applying moves the patient between the state lists, saves its row, tells
// the views, and then hands a PatientNotice to the device fan-out and, for
// the reported codes, a state report to the post-state worker. Those two,
// and the ticket printer, are reached through the interfaces below. Until a
// fan-out or a printer is set on the patient manager its step does nothing;
// reports go to the program's post-state worker unless a reporter is set.
#pragma once
#include <string>

#include "Patient.h"
#include "PatientNotice.h"
#include "TriageCallQueue.h"

// Operation codes.
enum PatientOperationCode : int {
  PATIENT_OP_KEEP0 = 0,      // keep state, reported
  PATIENT_OP_KEEP1 = 1,      // keep state, reported
  PATIENT_OP_KEEP2 = 2,      // keep state, reported
  PATIENT_OP_CALL = 3,       // called; queued per group
  PATIENT_OP_PASS = 4,       // passed (missed)
  PATIENT_OP_DONE = 19,      // done (served)
  PATIENT_OP_NEW = 20,       // new patient from the HIS or typed in
  PATIENT_OP_UPDATE = 22,    // assign a window, no change of state
  PATIENT_OP_SIGN_IN = 23,   // signed in at the host
  PATIENT_OP_AUTO_SIGN = 24, // signed in by card
};

// The state an operation leads to from `state` (unchanged for the codes
// that keep it).
int PatientOperationNewState(int op, int state);
// Codes whose change is reported to the address server.
bool PatientOperationIsReported(int op);

// PatientOperation, the record of one operation, is defined with the call
// queues that keep copies of it (TriageCallQueue.h).


// The device side of the patient operations, filled by the device manager.
// Called on whichever thread applies the operation (UI, event thread,
// intercom handler threads, HIS update thread) with no patient lock held.
class IPatientFanOut {
 public:
  virtual ~IPatientFanOut() = default;
  // After an operation was applied: caller handsets, voice boxes (only when
  // `announce` is 1), LCD screens, the serial LED sign, customer screens.
  virtual void OnSend_PatientInfo(const PatientNotice& notice, int announce) = 0;
  // One page of a caller handset's patient list: "PD_PatientUpdate" with
  // Num "page/pages/update", Msg = text and a MsgId of its own, sent once
  // to the handset's IP.
  virtual void Send_PD_PatientUpdate(const char* ip, int page, int pages, int update,
                                     const std::string& text) = 0;
};

// The post-state worker: queues one report of a state change for the
// address server. False when refused (queue full).
class IStateReporter {
 public:
  virtual ~IStateReporter() = default;
  virtual bool AddPostTask(const std::string& text, const char* sn, int op, int old_state,
                           int new_state) = 0;
};

// Prints one patient's ticket (sign-in with [SystemConfig] PrintOnSign).
class ITicketPrinter {
 public:
  virtual ~ITicketPrinter() = default;
  virtual void PrintTicket(const CPatientPtr& patient) = 0;
};
