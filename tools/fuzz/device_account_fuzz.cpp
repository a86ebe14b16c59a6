// Any text through the device account records: address-server list
// entries, voice-box registrations and screen check-ins.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DeviceAccount.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  AddressEntry entry;
  if (ParseAddressEntry(text.c_str(), &entry) && (entry.ip.empty() || entry.sn.empty()))
    __builtin_trap();
  AudioRegAccount audio;
  if (ParseAudioRegAccount(text.c_str(), &audio) && (audio.ip.empty() || audio.sn.empty()))
    __builtin_trap();
  ScreenCheckInAccount screen;
  if (ParseScreenCheckInAccount(text.c_str(), &screen) && (screen.ip.empty() || screen.sn.empty()))
    __builtin_trap();
  // A field never holds the comma that ends it.
  for (const std::string* s : {&entry.ip, &audio.sn, &audio.ip, &screen.sn, &screen.ip})
    if (s->find(',') != std::string::npos) __builtin_trap();
  return 0;
}
