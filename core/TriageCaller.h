// One caller handset as the host knows it: announced by the address server,
// logged in, or read back from zvqy_caller. A plain record: the device
// manager keeps the registry's records and hands out copies. Texts are GBK.
#pragma once
#include <string_view>

#include "TriageScreen.h"

class CTriageCaller {
 public:
  int group = -1;
  int window = 0;
  int caller_type = 1;  // CallerType of its login
  char sn[kDeviceTextSize] = {};
  char ip[kDeviceTextSize] = {};
  int display_num = 0;
  int login = 0;  // 1 while a doctor is logged in at it
  char doctor_code[kDeviceTextSize] = {};

  void SetSN(std::string_view text);
  void SetIP(std::string_view text);
  void SetDoctorCode(std::string_view text);
};
