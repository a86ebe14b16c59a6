// Marks the functions the shared object exports to its host. The host calls
// them as plain C functions; every argument is a 32-bit integer, a pointer or
// (for date-times) a double.
#pragma once
#include <cstdint>

#define LEDLINK_API extern "C" __attribute__((visibility("default")))

// A picture handed in by the host: a handle to a pixel surface (see
// PicToData.h). 0 is no picture.
typedef std::intptr_t LEDLINK_HDC;
