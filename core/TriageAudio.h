// One voice box as the host knows it. A plain record: the device manager
// keeps the registry's records and hands out copies. Texts are GBK.
#pragma once
#include <cstdint>
#include <string_view>

#include "TriageScreen.h"
#include "ZV_TriageDB.h"

class CTriageAudio {
 public:
  CTriageAudio();  // last change = now

  int group = -1;
  char sn[kDeviceTextSize] = {};
  char ip[kDeviceTextSize] = {};
  int act_state = 1;  // the box announces patients entering this state
  int online = 0;
  int64_t last_change;  // seconds: last registration or state change

  void SetSN(std::string_view text);
  void SetIP(std::string_view text);

  // Replaces its zvqy_audio row (SerialNum, GroupNum, IP, ActState) as one
  // step. 1 when stored; 0 without a database, for an empty SN or when a
  // statement fails (the old row then stays).
  int SaveToDatabase(ZV_TriageDB* db) const;
};
