/*
 * Builds a notice from a private copy of the record, so that the patient lock is held for the
 * copying alone.
 */
#include "PatientNotice.h"

#include <string>

#include "platform/gbk.h"

PatientNotice PatientNoticeOf(const CPatient& patient) {
  CPatient p;
  {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    p = patient;
  }
  PatientNotice n;
  n.group = p.group;
  n.old_window = n.new_window = p.window();
  n.old_state = n.new_state = p.state;
  // The lock is released by now, so texts and state come from p; patient may be changing.
  CopyPatientTexts(n, p);
  rx::gbk_copy(n.state_text, p.GetStateText());
  return n;
}

void CopyPatientTexts(PatientNotice& n, const CPatient& p) {
  rx::gbk_copy(n.sn, p.sn());
  rx::gbk_copy(n.ticket_number, p.ticket_number());
  rx::gbk_copy(n.code, p.code());
  rx::gbk_copy(n.name, p.name());
  rx::gbk_copy(n.dispensary_name, p.dispensary_name());
  rx::gbk_copy(n.state_time, p.GetStateTime().c_str());
  n.id = p.id;
}
