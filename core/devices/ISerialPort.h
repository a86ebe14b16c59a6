// A serial line as the device manager holds it: the port of the serial LED
// sign. The port object guards its own reads and writes, so it may be used
// from any thread.
#pragma once
#include <cstddef>

class ISerialPort {
 public:
  virtual ~ISerialPort() = default;
  virtual bool IsOpen() const = 0;
  // 1 when every byte was written, 0 when the port is closed or the write fails.
  virtual int Write(const void* data, size_t n) = 0;
  // Stops the reader and closes the line; a closed port stays closed.
  virtual void Close() = 0;
};
