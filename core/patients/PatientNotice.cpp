#include "PatientNotice.h"

#include <string>

#include "platform/gbk.h"

namespace {

template <size_t N>
void copy_field(char (&dst)[N], const char* src) {
  rx::gbk_copy(dst, N, src ? src : "");
}

}  // namespace

PatientNotice PatientNoticeOf(const CPatient& patient) {
  CPatient p;
  {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    p = patient;
  }
  PatientNotice n;
  n.group = p.group;
  copy_field(n.sn, p.sn);
  n.old_window = n.new_window = p.window;
  n.old_state = n.new_state = p.state;
  copy_field(n.ticket_number, p.ticket_number);
  copy_field(n.code, p.code);
  copy_field(n.name, p.name);
  copy_field(n.dispensary_name, p.dispensary_name);
  copy_field(n.state_time, p.GetStateTime().c_str());
  n.id = p.id;
  copy_field(n.state_text, p.GetStateText());
  return n;
}
