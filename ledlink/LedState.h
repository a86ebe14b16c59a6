// Library-wide state, one instance per process. The host drives the picture,
// drawing and capture exports from one thread at a time, so there is no lock.
#pragma once
#include <cstdio>
#include <string>

struct LedState {
  int retry_count = 0;        // NetSetSenddataNum
  int resume_index = 0;       // next packet of an interrupted picture transfer
  std::string last_error;     // NetGetErrmsg
  unsigned char capture_on = 0;
  std::string capture_name[2];  // "lieche.esu", "changyong.esu" under the folder
  std::FILE* capture_file[2] = {nullptr, nullptr};
  int train_kind = 0;         // 1 train information, 2 train strings
  int train_save_value = 0;   // NetTrainInfoSaveToUsb, stored and never read
};

LedState& led_state();
