/*
 * Tests the socket layer below the commands: opening and closing, sending one datagram, reading
 * without blocking, and waiting for the card's reply. Peers bound to chosen addresses and ports
 * play the card or strangers, because WaitReply picks datagrams by their sender. Most waits use a
 * clock that the test moves itself; one test and the funDataSend tests run on real time. Pipes
 * stand in for descriptors the library did not open, which it must leave alone.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "LedClock.h"
#include "UdpSockteUnit.h"
#include "support/wait.h"
#include "led_fixture.h"

namespace ledtest {
namespace {

using SocketLayer = CardTest;

// Sends bytes from a throwaway socket to the library's socket on 127.0.0.1.
void send_to_library(int port, const Bytes& b) {
  // The socket is not bound, so the system picks its port. To WaitReply this sender is one more
  // stranger, while ReadData takes its datagram like any other.
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(s, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(s);
}

// A socket at a fixed address and port that sends to the library's socket:
// the card itself, or a stranger.
class Peer {
 public:
  Peer(const std::string& ip, int port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Peer() { close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool ok() const { return ok_; }
  void send_to(int port, const Bytes& b) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

 private:
  int fd_;
  bool ok_ = false;
};

// Closing the first socket must free the port at once; otherwise the third open would fail as
// well.
TEST_F(SocketLayer, OpeningABoundLocalPortGivesMinus3) {
  const int s = SocketOpen(lp_);
  ASSERT_GE(s, 0);
  EXPECT_EQ(SocketOpen(lp_), -3);
  EXPECT_EQ(SocketClose(s), 0);
  const int again = SocketOpen(lp_);
  EXPECT_GE(again, 0);
  SocketClose(again);
}

TEST_F(SocketLayer, SendDataSendsTheFirstLengthBytesAsOneDatagram) {
  const int s = SocketOpen(lp_);
  ASSERT_GE(s, 0);
  const Bytes data = hex("01 02 03 04 05");
  // The 4 is the last index of the array and the 3 is the count, so the last two bytes stay
  // behind.
  EXPECT_EQ(SendData(s, ip_.c_str(), 11026, data.data(), 4, 3), 0);
  SocketClose(s);
  const auto got = sent();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].port, 11026);
  EXPECT_EQ(got[0].bytes, hex("01 02 03"));
}

TEST_F(SocketLayer, SendDataThatCannotGoOutWholeGivesMinus3) {
  const int s = SocketOpen(lp_);
  ASSERT_GE(s, 0);
  // A UDP datagram over IPv4 carries at most 65507 bytes, so the system refuses this one. The
  // other calls fail on the count, the address text and the null address, with the same code.
  const Bytes huge(70000, 0x11);  // more than one datagram holds
  EXPECT_EQ(SendData(s, ip_.c_str(), 11026, huge.data(), 69999, 70000), -3);
  const Bytes small = hex("01 02");
  EXPECT_EQ(SendData(s, ip_.c_str(), 11026, small.data(), 1, 3), -3);  // beyond the array
  EXPECT_EQ(SendData(s, "no address", 11026, small.data(), 1, 2), -3);
  EXPECT_EQ(SendData(s, nullptr, 11026, small.data(), 1, 2), -3);
  SocketClose(s);
  EXPECT_TRUE(sent().empty());
}

// The socket does not block: with nothing queued the result is -1 and the error is the would-block
// code. For a datagram longer than the capacity the result is its real length, so 30 comes back
// although only 4 bytes were stored.
TEST_F(SocketLayer, ReadDataCopiesAtMostTheCapacityAndReturnsTheFullLength) {
  const int s = SocketOpen(lp_);
  ASSERT_GE(s, 0);
  unsigned char buf[8];
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(ReadData(s, buf, 4), -1);  // nothing waiting
  EXPECT_EQ(LastSocketError(), kWouldBlock);
  Bytes reply(30);
  for (int i = 0; i < 30; ++i) reply[i] = static_cast<unsigned char>(i + 1);
  send_to_library(lp_, reply);
  int n = -1;
  // Each successful read uses up a datagram, so the condition keeps the result in n for the check
  // that follows.
  EXPECT_TRUE(rx::test::wait_until([&] { return (n = ReadData(s, buf, 4)) >= 0; }));
  EXPECT_EQ(n, 30);
  EXPECT_EQ(Bytes(buf, buf + 8), hex("01 02 03 04 EE EE EE EE"));
  SocketClose(s);
}

// An empty datagram from the right sender is passed over and does not end the wait. The 500 ms
// bound shows that the reply is returned when it arrives and not at the end of the one-second
// limit.
TEST_F(SocketLayer, ReplyWaitReturnsTheCardsFirstDatagramAtOnceAndSkipsEmptyOnes) {
  const int s = SocketOpen(lp_);
  ASSERT_GE(s, 0);
  const Peer card(card_ip(2), 11026);
  ASSERT_TRUE(card.ok());
  card.send_to(lp_, {});
  card.send_to(lp_, hex("0A 0B 0C 0D 0E"));
  unsigned char buf[16];
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitReply(s, ReplyPeerOf(card_ip(2).c_str(), 11026), buf, sizeof buf), 5);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_EQ(Bytes(buf, buf + 5), hex("0A 0B 0C 0D 0E"));

  clock().skip_wait();  // a silent card, without waiting the second
  EXPECT_EQ(WaitReply(s, ReplyPeerOf(card_ip(2).c_str(), 11026), buf, sizeof buf), -1);
  SocketClose(s);
}

TEST_F(SocketLayer, ReplyWaitDropsDatagramsFromAnyoneButTheCardsAddressAndPort) {
  const int s = SocketOpen(lp_);
  ASSERT_GE(s, 0);
  const Peer card(card_ip(2), 11026);
  const Peer other_host(card_ip(3), 11026);
  const Peer other_port(card_ip(2), 11030);
  ASSERT_TRUE(card.ok() && other_host.ok() && other_port.ok());
  // The strangers send first and so are ahead of the card in the queue. Their 19 bytes are longer
  // than the card's 3, so both the result and the untouched fourth byte show whose datagram was
  // taken.
  other_host.send_to(lp_, repeat(0x11, 19));
  other_port.send_to(lp_, repeat(0x22, 19));
  send_to_library(lp_, repeat(0x33, 19));
  card.send_to(lp_, hex("0A 0B 0C"));
  unsigned char buf[32];
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(WaitReply(s, ReplyPeerOf(card_ip(2).c_str(), 11026), buf, sizeof buf), 3);
  EXPECT_EQ(Bytes(buf, buf + 4), hex("0A 0B 0C EE"));

  // Only strangers answer: the wait runs out, the buffer untouched.
  other_host.send_to(lp_, repeat(0x11, 19));
  other_port.send_to(lp_, repeat(0x22, 19));
  // Wait until something is queued before the clock skips ahead; with an empty queue the -1 would
  // prove nothing about dropping strangers.
  ASSERT_TRUE(rx::test::wait_until([&] {
    int queued = 0;
    return ioctl(s, FIONREAD, &queued) == 0 && queued > 0;
  }));
  clock().skip_wait();
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(WaitReply(s, ReplyPeerOf(card_ip(2).c_str(), 11026), buf, sizeof buf), -1);
  EXPECT_EQ(Bytes(buf, buf + 4), hex("EE EE EE EE"));
  SocketClose(s);
}

// For the broadcast address any sender counts, but the port must still match and the length must
// not be 0. A target that does not parse matches nobody, not even 0.0.0.0.
TEST(ReplyPeer, AcceptsTheCardsAddressAndPortOrAnyAddressForABroadcast) {
  auto from = [](const char* ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
  };
  const ReplyPeer card = ReplyPeerOf("10.1.2.3", 11026);
  EXPECT_TRUE(IsReplyFrom(card, from("10.1.2.3", 11026), 19));
  EXPECT_FALSE(IsReplyFrom(card, from("10.1.2.3", 11026), 0));  // empty
  EXPECT_FALSE(IsReplyFrom(card, from("10.1.2.4", 11026), 19));
  EXPECT_FALSE(IsReplyFrom(card, from("10.1.2.3", 11025), 19));
  const ReplyPeer all = ReplyPeerOf("255.255.255.255", 11024);
  EXPECT_TRUE(all.broadcast);
  EXPECT_TRUE(IsReplyFrom(all, from("192.168.7.9", 11024), 10));
  EXPECT_FALSE(IsReplyFrom(all, from("192.168.7.9", 11026), 10));
  EXPECT_FALSE(IsReplyFrom(ReplyPeerOf("no address", 11026), from("0.0.0.0", 11026), 19));
}

// A library clock whose date-time steps by `step_days` at every reading,
// while its steady milliseconds move only with the pauses. After
// `reply_after_ms` the card's reply is sent, from inside the pause.
class SteppingClock final : public LedClock {
 public:
  SteppingClock(double step_days, long long reply_after_ms, std::function<void()> reply)
      : step_(step_days), reply_after_(reply_after_ms), reply_(std::move(reply)) {
    set_led_clock(this);
  }
  ~SteppingClock() override { set_led_clock(nullptr); }
  double now() const override { return 46000 + step_ * static_cast<double>(++readings_); }
  long long steady_ms() const override { return ms_; }
  void sleep_ms(int ms) const override {
    ms_ += ms;
    if (!sent_ && ms_ >= reply_after_) {
      // Set before the call, so the reply goes out once however many pauses follow.
      sent_ = true;
      reply_();
    }
  }

 private:
  double step_;
  long long reply_after_;
  std::function<void()> reply_;
  mutable long long readings_ = 0;
  mutable long long ms_ = 0;
  mutable bool sent_ = false;
};

// A wait measured by date and time would give up at its first readings if each one were a day
// later, and would never end if each were a day earlier. The steady time is the same for all three
// steps, so the results must be too.
TEST(SocketLayerClock, ReplyWaitRunsOnTheSteadyClockWhateverTheDateTimeDoes) {
  const std::string card_addr = card_ip(2);
  const int lp = local_port();
  for (double step : {1.0, -1.0, 1.0 / 86400}) {  // a day ahead, a day back, a second
    SCOPED_TRACE(step);
    const int s = SocketOpen(lp);
    ASSERT_GE(s, 0);
    const Peer card(card_addr, 11026);
    ASSERT_TRUE(card.ok());
    {
      const SteppingClock clock(step, 20, [&] { card.send_to(lp, repeat(0x00, 19)); });
      unsigned char buf[32];
      // The reply is read at the first poll after the 20th millisecond.
      EXPECT_EQ(WaitReply(s, ReplyPeerOf(card_addr.c_str(), 11026), buf, sizeof buf), 19);
    }
    {
      // The reply would be due after 5000 ms, well beyond the one-second limit, so the wait has to
      // end with -1 first.
      const SteppingClock clock(step, 5000, [] {});
      unsigned char buf[4];
      EXPECT_EQ(WaitReply(s, ReplyPeerOf(card_addr.c_str(), 11026), buf, sizeof buf), -1);
    }
    SocketClose(s);
  }
}

// SocketClose answers 0 for a descriptor that SocketOpen did not give out but leaves it open;
// ReadData and SendData fail with -1 and -3. The two bytes written to the pipe at the start must
// still be readable at the end.
TEST(SocketLayerHandles, AForeignDescriptorIsNeitherClosedNorReadNorMadeNonBlocking) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "xy", 2), 2);
  unsigned char buf[8];
  EXPECT_EQ(ReadData(fds[0], buf, sizeof buf), -1);
  EXPECT_EQ(SocketClose(fds[0]), 0);
  EXPECT_EQ(SocketClose(fds[1]), 0);
  const Bytes b = hex("01 02");
  EXPECT_EQ(SendData(fds[1], "127.0.0.1", 11026, b.data(), 1, 2), -3);
  for (int fd : fds) {
    // F_GETFL fails on a closed descriptor, so one call shows both that it is open and that it
    // still blocks.
    const int flags = fcntl(fd, F_GETFL);
    ASSERT_GE(flags, 0) << "closed";
    EXPECT_FALSE(flags & O_NONBLOCK);
  }
  char got[4] = {};
  EXPECT_EQ(read(fds[0], got, sizeof got), 2);  // the bytes are still there
  EXPECT_EQ(std::string(got, 2), "xy");
  close(fds[0]);
  close(fds[1]);

  // A socket the library closed is no longer its own.
  const int s = SocketOpen(local_port(1));
  ASSERT_GE(s, 0);
  EXPECT_EQ(SocketClose(s), 0);
  int other[2];
  // POSIX hands out the lowest free number, so the new pipe tends to get the one of the closed
  // socket. The library must forget a handle when closing it, or the next SocketClose would close
  // this pipe.
  ASSERT_EQ(pipe(other), 0);  // likely the number just freed
  EXPECT_EQ(SocketClose(other[0]), 0);
  EXPECT_GE(fcntl(other[0], F_GETFL), 0);
  close(other[0]);
  close(other[1]);
}

// The one test that waits the real second.
TEST(SocketLayerRealClock, ReplyWaitGivesUpAfterAboutOneSecond) {
  const int s = SocketOpen(local_port());
  ASSERT_GE(s, 0);
  unsigned char buf[4];
  const auto t0 = std::chrono::steady_clock::now();
  // Nobody sends to this port, so the full limit passes. The lower bound leaves 10 ms for
  // rounding, the upper one leaves room for a busy machine.
  EXPECT_EQ(WaitReply(s, ReplyPeerOf(card_ip(2).c_str(), 11026), buf, sizeof buf), -1);
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(990));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  SocketClose(s);
}

// funDataSend pauses 50 ms by the real clock before it reads.
class OneShot : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so no test goes on with a card that
  // could not start.
  void SetUp() override { ASSERT_TRUE(card_.ok()); }
  CardSim card_{card_ip()};
  int lp_ = local_port();
};

// The array serves for both directions. The first 3 is the count to send and the last 3 is the
// last index, so the reply may use four bytes. All six are reported, but A5 and A6 are not stored
// and the bytes from 05 on stay.
TEST_F(OneShot, SendsAndReadsTheReplyIntoTheSameArray) {
  card_.set_rule(CardSim::answer(hex("A1 A2 A3 A4 A5 A6")));
  Bytes buf = hex("01 02 03 04 05 06 07 08 09 10");
  EXPECT_EQ(funDataSend(lp_, card_.ip().c_str(), 11025, 3, buf.data(), 3), 6);
  EXPECT_EQ(buf, hex("A1 A2 A3 A4 05 06 07 08 09 10"));  // array of 4 bytes
  card_.settle();
  ASSERT_EQ(card_.received().size(), 1u);
  EXPECT_EQ(card_.received()[0].bytes, hex("01 02 03"));
  EXPECT_EQ(card_.received()[0].port, 11025);
}

TEST_F(OneShot, ReportsSilenceSendFailuresAndABoundPort) {
  card_.set_rule(CardSim::silent());
  Bytes buf = hex("01 02 03");
  EXPECT_EQ(funDataSend(lp_, card_.ip().c_str(), 11026, 3, buf.data(), 2), -1);
  // Four bytes are asked for from an array whose last index is 2, so nothing is sent. The occupied
  // port sends nothing either, which leaves the one datagram of the silent call.
  EXPECT_EQ(funDataSend(lp_, card_.ip().c_str(), 11026, 4, buf.data(), 2), -4);
  const int s = SocketOpen(lp_);
  EXPECT_EQ(funDataSend(lp_, card_.ip().c_str(), 11026, 3, buf.data(), 2), -3);
  SocketClose(s);
  card_.settle();
  EXPECT_EQ(card_.received().size(), 1u);
}

// One stranger has the right port at another address, the other has the right address at another
// port. Both send eight bytes, so taking either reply would return 8 instead of 6.
TEST_F(OneShot, TakesTheTargetsReplyAndNotAStrangersBeforeIt) {
  ASSERT_TRUE(card_.add_stranger(card_ip(5), 11025, hex("B1 B2 B3 B4 B5 B6 B7 B8")));
  ASSERT_TRUE(card_.add_stranger(card_.ip(), 11030, hex("C1 C2 C3 C4 C5 C6 C7 C8")));
  card_.set_rule(CardSim::answer(hex("A1 A2 A3 A4 A5 A6")));
  Bytes buf = hex("01 02 03 04 05 06");
  EXPECT_EQ(funDataSend(lp_, card_.ip().c_str(), 11025, 3, buf.data(), 5), 6);
  EXPECT_EQ(buf, hex("A1 A2 A3 A4 A5 A6"));

  card_.set_rule(CardSim::silent());  // only strangers answer
  buf = hex("01 02 03");
  EXPECT_EQ(funDataSend(lp_, card_.ip().c_str(), 11025, 3, buf.data(), 2), -1);
  // When only strangers answer, the array must still hold the bytes that were sent, because reply
  // and request share it.
  EXPECT_EQ(buf, hex("01 02 03"));
}

}  // namespace
}  // namespace ledtest
