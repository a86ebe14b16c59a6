#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "UdpSockteUnit.h"
#include "support/wait.h"
#include "led_fixture.h"

namespace ledtest {
namespace {

using SocketLayer = CardTest;

// Sends bytes from a throwaway socket to the library's socket on 127.0.0.1.
void send_to_library(int port, const Bytes& b) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(s, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(s);
}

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
  const Bytes huge(70000, 0x11);  // more than one datagram holds
  EXPECT_EQ(SendData(s, ip_.c_str(), 11026, huge.data(), 69999, 70000), -3);
  const Bytes small = hex("01 02");
  EXPECT_EQ(SendData(s, ip_.c_str(), 11026, small.data(), 1, 3), -3);  // beyond the array
  EXPECT_EQ(SendData(s, "no address", 11026, small.data(), 1, 2), -3);
  EXPECT_EQ(SendData(s, nullptr, 11026, small.data(), 1, 2), -3);
  SocketClose(s);
  EXPECT_TRUE(sent().empty());
}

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
  EXPECT_TRUE(rx::test::wait_until([&] { return (n = ReadData(s, buf, 4)) >= 0; }));
  EXPECT_EQ(n, 30);
  EXPECT_EQ(Bytes(buf, buf + 8), hex("01 02 03 04 EE EE EE EE"));
  SocketClose(s);
}

TEST_F(SocketLayer, ReplyWaitReturnsTheFirstDatagramAtOnceAndSkipsEmptyOnes) {
  const int s = SocketOpen(lp_);
  ASSERT_GE(s, 0);
  send_to_library(lp_, {});
  send_to_library(lp_, hex("0A 0B 0C 0D 0E"));
  unsigned char buf[16];
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitReply(s, buf, sizeof buf), 5);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_EQ(Bytes(buf, buf + 5), hex("0A 0B 0C 0D 0E"));

  clock().skip_wait();  // a silent card, without waiting the second
  EXPECT_EQ(WaitReply(s, buf, sizeof buf), -1);
  SocketClose(s);
}

// The one test that waits the real second.
TEST(SocketLayerRealClock, ReplyWaitGivesUpAfterAboutOneSecond) {
  const int s = SocketOpen(local_port());
  ASSERT_GE(s, 0);
  unsigned char buf[4];
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitReply(s, buf, sizeof buf), -1);
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(990));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  SocketClose(s);
}

// funDataSend pauses 50 ms by the real clock before it reads.
class OneShot : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(card_.ok()); }
  CardSim card_{card_ip()};
  int lp_ = local_port();
};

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
  EXPECT_EQ(funDataSend(lp_, card_.ip().c_str(), 11026, 4, buf.data(), 2), -4);
  const int s = SocketOpen(lp_);
  EXPECT_EQ(funDataSend(lp_, card_.ip().c_str(), 11026, 3, buf.data(), 2), -3);
  SocketClose(s);
  card_.settle();
  EXPECT_EQ(card_.received().size(), 1u);
}

}  // namespace
}  // namespace ledtest
