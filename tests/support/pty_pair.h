// A pseudo-terminal pair standing in for a serial line. The code under test
// opens the slave side (directly or through a link named like a port); the
// test plays the far end on the master side.
//
// The pair keeps one slave descriptor of its own open for its whole life, so
// the master never sees a hang-up between the opens and closes of the code
// under test, and the line's settings can be read back from it.
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace rx::test {

using Bytes = std::vector<unsigned char>;

// Line settings as the code under test left them.
struct LineSettings {
  unsigned baud = 0;
  int data_bits = 0;  // 5 .. 8
  char parity = 'N';  // 'N', 'E', 'O', 'M', 'S'
  int stop_bits = 0;  // 1 or 2
  bool raw = false;   // no echo, no line editing, no input or output mapping
  bool flow_control = false;  // RTS/CTS or XON/XOFF
  bool parity_check = false;
  int vmin = -1;
  int vtime = -1;
};

class PtyPair {
 public:
  PtyPair();  // the slave starts raw; failures show in ok()
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int master_fd() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }

  // Makes `path` a symbolic link to the slave (replacing an older link).
  bool link_as(const std::string& path) const;

  // Far end: writes bytes onto the line.
  bool write(const Bytes& bytes) const;
  // Far end: what arrived so far, waiting up to `timeout` for the first byte.
  Bytes read(std::chrono::milliseconds timeout) const;
  // Far end: reads until `count` bytes arrived or `timeout` passed.
  Bytes read_exactly(size_t count, std::chrono::milliseconds timeout) const;

  // Bytes written by the far end that nobody on the slave side read yet.
  int queued_for_slave() const;
  LineSettings settings() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

}  // namespace rx::test
