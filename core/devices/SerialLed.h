// The serial LED wall sign: for one window it shows the names of the
// patients called there, earliest call first. Each change is one frame:
//
//   "FB" address 0xBB 0x00 0x82 | colour brightness text[128] check
//
// sent as the 6-byte head and, 50 ms later, the 131-byte body. The text is
// 16 slots of 8 bytes, space-filled, one name each (GBK, cut at 8 bytes
// without splitting a character); the check byte is the low byte of colour +
// brightness + the text bytes. Address, colour and brightness are low bytes.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <vector>

struct PatientNotice;

constexpr size_t kSerialLedFrameSize = 137;
constexpr size_t kSerialLedHeadSize = 6;
constexpr size_t kSerialLedSlots = 16;
constexpr size_t kSerialLedSlotBytes = 8;
constexpr size_t kSerialLedTextOffset = 8;

using SerialLedFrame = std::array<unsigned char, kSerialLedFrameSize>;

// The frame for these names; names past the 16th are left out.
SerialLedFrame BuildSerialLedFrame(int address, int colour, int brightness,
                                   const std::vector<std::string>& names);

// The window a notice changes on the sign: its new window when the patient
// is now called (state 1), else its old window when the patient was called.
// False when the sign has nothing to show for it.
bool SerialLedWindow(const PatientNotice& notice, int* window);

// Names of today's patients called at the window, earliest call first, at
// most `limit` rows (the site's most patients per window), from the local
// database. Empty when there is none or the query fails.
std::vector<std::string> ReadSerialLedNames(int window, int limit);
