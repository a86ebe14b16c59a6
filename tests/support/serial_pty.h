// A pseudo-terminal standing in for a serial device. The code under test
// opens the slave side, usually through a link named like a port
// ($SERIAL_PORT_DIR/COMn); the test is the device on the master side.
//
// The pair keeps a slave descriptor of its own for its whole life, so the
// master never hangs up between the opens and closes of the code under test,
// and the line settings can be read back.
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace rx::test {

class SerialPty {
 public:
  using Bytes = std::vector<unsigned char>;
  struct Settings {
    unsigned baud = 0;
    int data_bits = 0;
    bool parity = true;
    int stop_bits = 0;
    bool raw = false;          // no echo, line editing or byte mapping
    bool flow_control = true;  // RTS/CTS or XON/XOFF
  };

  SerialPty();  // ok() tells whether it worked
  ~SerialPty();
  SerialPty(const SerialPty&) = delete;
  SerialPty& operator=(const SerialPty&) = delete;

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  const std::string& slave_path() const { return slave_path_; }

  // Makes `path` a symbolic link to the slave, replacing what was there.
  bool link_as(const std::string& path) const;

  // The device sends bytes.
  bool send(const Bytes& bytes) const;
  // The device reads until `count` bytes came or `timeout` passed.
  Bytes receive(size_t count, std::chrono::milliseconds timeout) const;
  // Whatever came within `timeout` (all that is there once one byte came).
  Bytes receive_any(std::chrono::milliseconds timeout) const;

  // Settings of the line as the code under test left them.
  Settings settings() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

}  // namespace rx::test
