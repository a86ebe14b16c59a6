// One LCD screen as the host knows it: what its check-in or the address
// server told about it, and whether it is on line. A plain record: the
// device manager keeps the registry's records and hands out copies.
// Texts are GBK.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Text fields of the device records: SN, IP, doctor code keep at most 31
// bytes, the extra window text 15; a cut never splits a double-byte
// character.
constexpr size_t kDeviceTextSize = 32;
constexpr size_t kExtraWindowSize = 16;

class CTriageScreen {
 public:
  CTriageScreen();  // last change = now

  int register_type = 1;  // RegisterType of its check-in or address entry (1 or 3); DevType
  int group = -1;         // dispensary group number
  int window = 0;         // window (device) number the screen serves
  char sn[kDeviceTextSize] = {};
  char ip[kDeviceTextSize] = {};
  int display_num = 0;   // master number x 1000 + device number
  int template_num = 0;  // screen template
  int field_mask = 0;    // data fields the template shows; Template of "ZVINFO"
  int act_state = 1;     // the patient state whose changes this screen shows
  int online = 0;
  int64_t last_change;                       // seconds: last check-in or state change
  char extra_window[kExtraWindowSize] = {};  // second window of a split-window screen

  void SetSN(std::string_view text);
  void SetIP(std::string_view text);
  void SetExtraWindow(std::string_view text);
};
