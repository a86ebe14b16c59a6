#include "TriageScreen.h"

#include "platform/clock.h"
#include "platform/gbk.h"

CTriageScreen::CTriageScreen() : last_change(rx::now_time_t()) {}

void CTriageScreen::SetSN(std::string_view text) { rx::gbk_copy(sn, sizeof sn, text); }

void CTriageScreen::SetIP(std::string_view text) { rx::gbk_copy(ip, sizeof ip, text); }

void CTriageScreen::SetExtraWindow(std::string_view text) {
  rx::gbk_copy(extra_window, sizeof extra_window, text);
}
