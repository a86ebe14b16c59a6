// One caller handset as the host knows it: announced by the address server,
// logged in, or read back from zvqy_caller. A plain record: the device
// manager keeps the registry's records and hands out copies. Texts are GBK.
#pragma once
#include <string_view>

#include "TriageScreen.h"
#include "ZV_TriageDB.h"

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

  // Replaces its zvqy_caller row (SN, IP, GroupNum, WindowNum, IsLogin,
  // DoctorCode) as one step. 1 when stored; 0 without a database, for an
  // empty SN or when a statement fails (the old row then stays).
  int SaveToDatabase(ZV_TriageDB* db) const;
};
