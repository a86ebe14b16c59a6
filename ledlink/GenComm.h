// Serial port layer of the card library: open and configure a port, write,
// and the polling readers the serial card commands wait with.
//
// The pause between polls is the library clock's (LedClock.h).
//
// A handle is the port's file descriptor; 0 means "not open". Only handles
// this layer opened and has not closed yet are accepted, so a stale or
// foreign number never reaches another file of the host.
#pragma once
#include <string>

#include "ledlink_api.h"

// Opens a port: "COMn" (any case) is $SERIAL_PORT_DIR/COMn when that
// variable is set, else /dev/ttyS<n-1>; an absolute path is used as given.
// The parity letter is the low byte of `parity` ('E', 'O', 'M', 'S', any
// case; anything else is none). Returns the handle, or 0 on any failure.
LEDLINK_API int CommPortOpen(const char* name, int baud, int parity, int data_bits, int stop_bits);
// The same with the name as a counted text: `name` points at the first
// character, the 32-bit length stands in the four bytes before it.
LEDLINK_API int portOpen(const char* name, int baud, int parity, int data_bits, int stop_bits);
LEDLINK_API void portClose(int handle);
// Writes `count` bytes of the array bytes[0..high]. 1 when all were written,
// 0 otherwise (also when `count` is negative or runs past the array).
LEDLINK_API int Send(int handle, const unsigned char* bytes, int high, int count);
// Waits about 1 s for input and copies at most 256 bytes, and at most the
// array buffer[0..high], from the first poll that finds any. Returns the
// count, 0 for none.
LEDLINK_API int Gets(int handle, unsigned char* buffer, int high);

// The longer reader for the card-parameter reply: 11 polls 100 ms apart.
int GetsLong(int handle, unsigned char* buffer, int size);
// Reads and discards what is queued (3 polls 10 ms apart) before a command.
void ComFlush(int handle);

// The termios control flags (c_cflag, without the rate) for a parity letter,
// data bits and stop bits; 0 when no line takes them.
unsigned comm_cflag(int parity, int data_bits, int stop_bits);

// The device file a port name opens, or "" when the name is not usable.
std::string serial_port_path(const std::string& name);
