// One patient operation as it is queued per dispensary group and handed to
// the apply step. A plain record: the call queues keep copies of it.
#pragma once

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
