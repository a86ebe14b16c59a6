// A serial line on termios. Ports are named as the system's settings name
// them, "COM1", "COM2", ...: "COMn" is $SERIAL_PORT_DIR/COMn when that
// variable is set (a link to a real tty, or a pty in tests), else
// /dev/ttyS<n-1>. An absolute path opens that device.
//
// The line is raw, 8 data bits, no parity, one stop bit, no flow control.
// Settings a device refuses that the line works without (RTS on a pty) are
// best effort. One object is not locked: its owner serialises the calls.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace rx {

// Device path of a port name; "" for a name that is neither "COMn" (n >= 1,
// any case) nor an absolute path.
std::string serial_port_path(std::string_view name);

class SerialLine {
 public:
  SerialLine() = default;
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens the port for reading and writing, held exclusively (a second open
  // of the same device fails while this one lasts), at `baud` (any rate
  // above 0) 8N1 raw, RTS on, both directions purged. An open line is
  // closed first. False, with last_error(), when any required step fails;
  // the line is then closed.
  bool open(std::string_view name, int baud);
  bool is_open() const { return fd_ >= 0; }
  void close();

  // Bytes received and not yet read; -1 when closed or the device fails.
  int available() const;
  // Reads up to `n` bytes, waiting at most `timeout_ms` (0: not at all) for
  // the first: the count, 0 when none came, -1 when closed or it fails.
  long read(void* buf, size_t n, int timeout_ms);
  // Writes all `n` bytes, waiting at most `timeout_ms` in all for room on
  // the line. False when closed, on failure or when the time ran out (some
  // bytes may then have gone).
  bool write(const void* data, size_t n, int timeout_ms);
  // Drops what waits in the receive and/or the send direction.
  void purge(bool receive, bool send);

  const std::string& path() const { return path_; }
  const std::string& last_error() const { return error_; }

 private:
  bool fail(const char* what);

  int fd_ = -1;
  std::string path_;
  std::string error_;
};

}  // namespace rx
