// Card tests: the library-wide state reset, a test clock and a simulated
// card at this test's own address, and the library's local port.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LedState.h"
#include "card_sim.h"

namespace ledtest {

inline void reset_led_state() {
  LedState& s = led_state();
  for (std::FILE*& f : s.capture_file) {
    if (f) std::fclose(f);
    f = nullptr;
  }
  s = LedState{};
}

// A simulated card on loopback and a test clock; Base is the test's own
// fixture (a temporary home where files are written).
template <class Base = ::testing::Test>
class CardFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    reset_led_state();
    clock_ = std::make_unique<TestClock>();
    card_ = std::make_unique<CardSim>(card_ip(), clock_.get());
    ASSERT_TRUE(card_->ok());
    ip_ = card_->ip();
    lp_ = local_port();
  }
  void TearDown() override {
    card_.reset();
    clock_.reset();
    reset_led_state();
    Base::TearDown();
  }

  CardSim& card() { return *card_; }
  TestClock& clock() { return *clock_; }
  // Everything the card got, once all datagrams in flight have arrived.
  std::vector<Datagram> sent() {
    card_->settle();
    return card_->received();
  }
  // The bytes of each datagram the card got, in order.
  using Frames = std::vector<Bytes>;
  Frames sent_bytes() {
    Frames out;
    for (const Datagram& d : sent()) out.push_back(d.bytes);
    return out;
  }

  std::unique_ptr<TestClock> clock_;
  std::unique_ptr<CardSim> card_;
  std::string ip_;
  int lp_ = 0;
};
using CardTest = CardFixture<>;

// "00 00 07" style hex, for readable golden frames.
inline Bytes hex(const std::string& text) {
  Bytes out;
  int nibbles = 0;
  unsigned v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else continue;
    v = v * 16 + static_cast<unsigned>(d);
    if (++nibbles == 2) {
      out.push_back(static_cast<unsigned char>(v));
      nibbles = 0;
      v = 0;
    }
  }
  return out;
}

inline Bytes repeat(unsigned char b, std::size_t n) { return Bytes(n, b); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace ledtest
