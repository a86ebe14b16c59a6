// What the devices hear of one applied patient operation: built after the
// patient's row is saved and handed to the device fan-out. A plain record of
// GBK texts, copied freely.
#pragma once

struct PatientNotice {
  int group = 0;       // from the operation
  int op = 0;          // operation code
  char sn[32] = {};    // the patient's sn
  int old_window = 0;  // from the operation
  int new_window = 0;
  int old_state = 0;
  int new_state = 0;
  char ticket_number[32] = {};
  char code[32] = {};
  char name[32] = {};
  char dispensary_name[32] = {};
  char state_time[32] = {};  // the patient's state time after the change
  int id = 0;                // the patient's id
  char state_text[32] = {};  // the patient's state text after the change
};
