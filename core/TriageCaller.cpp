#include "TriageCaller.h"

#include "platform/gbk.h"

void CTriageCaller::SetSN(std::string_view text) { rx::gbk_copy(sn, sizeof sn, text); }

void CTriageCaller::SetIP(std::string_view text) { rx::gbk_copy(ip, sizeof ip, text); }

void CTriageCaller::SetDoctorCode(std::string_view text) {
  rx::gbk_copy(doctor_code, sizeof doctor_code, text);
}
