// A serial LED card on the far end of a pty, answering by rules, and the
// fixture that gives each test its own port folder.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GenComm.h"
#include "LedClock.h"
#include "support/pty_pair.h"
#include "support/temp_home.h"

namespace ledtest {

using rx::test::Bytes;

struct CardRules {
  Bytes attention_reply{0xA5};      // empty: silent
  std::optional<Bytes> echo_reply{};  // unset: the command's last three bytes; empty: silent
  enum class Ack { Bcc, Wrong, Silent };
  Ack ack = Ack::Bcc;
  int bad_ack_frame = -1;  // this data frame (0-based over the card's life) gets a wrong answer
  Bytes param_reply{};     // answer to the parameter query (command 0, count 0)
};

class ComCardSim {
 public:
  // Puts the card on a pty linked as `link_path`.
  ComCardSim(const std::string& link_path, CardRules rules);
  ~ComCardSim();
  ComCardSim(const ComCardSim&) = delete;
  ComCardSim& operator=(const ComCardSim&) = delete;

  bool ok() const { return ok_; }
  rx::test::PtyPair& line() { return pty_; }

  // Frames as the card split them: attention, command, data frames.
  std::vector<Bytes> frames() const;
  Bytes raw() const;
  // Waits until at least `n` frames (or raw bytes) arrived.
  bool wait_frames(size_t n) const;
  bool wait_raw(size_t n) const;

 private:
  void run();
  void take(const unsigned char* p, size_t n);
  void reply(const Bytes& b);

  rx::test::PtyPair pty_;
  CardRules rules_;
  bool ok_ = false;
  int stop_[2] = {-1, -1};
  std::thread thread_;

  mutable std::mutex mu_;
  std::vector<Bytes> frames_;
  Bytes raw_;
  Bytes pending_;
  bool in_data_ = false;
  int data_frames_ = 0;
};

// The frames of one handshake.
Bytes attention_frame(int addr_hi, int addr_lo);
Bytes command_frame(int addr_hi, int addr_lo, int cmd, int count);

// The library clock of the serial tests: real pauses unless told to count
// them; the real date-time unless one is set.
class ComClock final : public LedClock {
 public:
  double now() const override;
  void sleep_ms(int ms) const override;

  double fixed_now = 0;  // 0: the real date-time
  bool counting = false;
  mutable std::vector<int> pauses;
};

// Each test gets its own SERIAL_PORT_DIR and the test clock.
class ComTest : public rx::test::TempHome {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string port_path(int com) const { return port_dir_ + "COM" + std::to_string(com); }
  // A card on "COM<com>".
  std::unique_ptr<ComCardSim> card(int com, CardRules rules = {});
  // Opens "COM<com>" at 9600 8N1 as the host does; the handle.
  int open(int com) {
    int h = CommPortOpen(("COM" + std::to_string(com)).c_str(), 9600, 'N', 8, 1);
    EXPECT_GT(h, 0);
    return h;
  }

  // Replaces the pause between polls by a count of pauses (for lines where
  // nothing is going to arrive).
  void count_pauses() { clock_.counting = true; }
  std::vector<int>& pauses() { return clock_.pauses; }

  ComClock clock_;

 private:
  std::string port_dir_;
};

}  // namespace ledtest
