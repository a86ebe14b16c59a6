// What the devices are told of one patient: the patient's texts after an
// applied operation, with the operation's windows and states. The device
// fan-out gets one per applied operation; a screen redraw makes one per
// patient it shows. A plain record; texts are GBK.
#pragma once

#include "Patient.h"

struct PatientNotice {
  int group = 0;  // the patient's dispensary group; -1 reaches every group
  int op = 0;     // operation code
  char sn[32] = {};
  int old_window = 0;
  int new_window = 0;
  int old_state = 0;
  int new_state = 0;
  char ticket_number[32] = {};
  char code[32] = {};
  char name[32] = {};
  char dispensary_name[32] = {};
  char state_time[32] = {};  // CPatient::GetStateTime after the change
  int id = 0;                // the patient's row id
  char state_text[32] = {};  // CPatient::GetStateText after the change
};

// The notice of a patient as it stands: op 0, its group, its window as old
// and new window and its state as old and new state. Reads the record
// under the patient lock; call it without holding that lock (the state
// text reads the configuration).
PatientNotice PatientNoticeOf(const CPatient& patient);
// The patient's own texts and row id in a notice (not its group, windows,
// states or state text), from a record the caller holds still.
void CopyPatientTexts(PatientNotice& notice, const CPatient& patient);
