#include <gtest/gtest.h>

#include "ComSendData.h"
#include "GenComm.h"
#include "com_card_sim.h"
#include "support/wait.h"

namespace ledtest {
namespace {

// XOR of the bytes, as the card checks a frame.
unsigned char xor_of(const Bytes& b) {
  unsigned char x = 0;
  for (unsigned char c : b) x ^= c;
  return x;
}

Bytes with_bcc(Bytes b) {
  b.push_back(xor_of(b));
  return b;
}

using ComCommand = ComTest;

TEST(ComBcc, XorOfTheIndexedBytes) {
  const unsigned char b[] = {0x01, 0x02, 0x03, 0x10};
  EXPECT_EQ(GetBcc(b, 3, 0, 2), 0x00);
  EXPECT_EQ(GetBcc(b, 3, 0, 3), 0x10);
  EXPECT_EQ(GetBcc(b, 3, 1, 1), 0x02);
  EXPECT_EQ(GetBcc(b, 3, 2, 1), 0);  // last before first
  // Indices outside the array are not read.
  EXPECT_EQ(GetBcc(b, 3, -5, 100), 0x10);
  EXPECT_EQ(GetBcc(b, 1, 0, 3), 0x03);
  EXPECT_EQ(GetBcc(nullptr, 3, 0, 3), 0);
}

TEST_F(ComCommand, HandshakeSendsAttentionAndCommandFrames) {
  auto sim = card(1);
  int h = open(1);
  EXPECT_EQ(ComHandshake(h, 0x1234, 0x0B, 0x0203), 0);
  EXPECT_EQ(sim->frames(), (std::vector<Bytes>{attention_frame(0x12, 0x34),
                                               command_frame(0x12, 0x34, 0x0B, 0x0203)}));
  portClose(h);
}

TEST_F(ComCommand, AddressMinusOneIsFFFFInTheAttentionAnd00FFInTheCommand) {
  auto sim = card(1);
  int h = open(1);
  EXPECT_EQ(ComHandshake(h, -1, 2, 1), 0);
  EXPECT_EQ(sim->frames(), (std::vector<Bytes>{{0xAA, 0x55, 0xFF, 0xFF},
                                               {0x04, 0x00, 0x00, 0xFF, 0x02, 0x00, 0x01}}));
  portClose(h);
}

struct AttentionCase {
  Bytes reply;
  int result;
};

TEST_F(ComCommand, AttentionAcceptsOneByteOrAReplyStartingA5) {
  const AttentionCase cases[] = {
      {{0xA5}, 0}, {{0x00}, 0}, {{0xA5, 0x01, 0x02}, 0}, {{0x5A, 0xA5}, -1}, {{0x01, 0x02}, -1},
  };
  for (const auto& c : cases) {
    auto sim = card(1, {.attention_reply = c.reply});
    int h = open(1);
    EXPECT_EQ(ComHandshake(h, 1, 2, 1), c.result) << c.reply.size();
    // A refused attention sends no command frame.
    EXPECT_EQ(sim->frames().size(), c.result == 0 ? 2u : 1u);
    portClose(h);
  }
}

TEST_F(ComCommand, ASilentCardFailsTheAttention) {
  auto sim = card(1, {.attention_reply = {}});
  int h = open(1);
  count_pauses();  // nothing will arrive
  EXPECT_EQ(ComHandshake(h, 1, 2, 1), -1);
  portClose(h);
}

TEST_F(ComCommand, EchoMustBeTheCommandAndCountExactly) {
  const Bytes wrong[] = {{0x02, 0x00}, {0x02, 0x00, 0x01, 0x00}, {0x03, 0x00, 0x01},
                         {0x02, 0x01, 0x01}};
  for (const auto& echo : wrong) {
    auto sim = card(1, {.echo_reply = echo});
    int h = open(1);
    EXPECT_EQ(ComHandshake(h, 1, 2, 1), -2);
    portClose(h);
  }
}

TEST_F(ComCommand, StaleInputIsDiscardedBeforeTheAttention) {
  auto sim = card(1, {.attention_reply = {}});
  int h = open(1);
  // A byte left on the line would pass as a one-byte attention answer.
  sim->line().write({0x42});
  ASSERT_TRUE(rx::test::wait_until([&] { return sim->line().queued_for_slave() == 1; }));
  count_pauses();
  EXPECT_EQ(ComHandshake(h, 1, 2, 1), -1);
  portClose(h);
}

struct ListCase {
  const char* name;
  int (*send)(int, int, const unsigned char*, int, int);
  int cmd;
  int count;
  bool fixed_length;  // the length field says 18
};

const ListCase kListCases[] = {
    {"ComListSend", ComListSend, 2, 1, false},
    {"ComListSendNew", ComListSendNew, 2, 257, false},
    {"ComTimeSend", ComTimeSend, 13, 1, false},
    {"ComCardParamSet", ComCardParamSet, 0, 1, true},
};

TEST_F(ComCommand, ListLikeCommandsSendOneFrameWithItsBcc) {
  const unsigned char bytes[18] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90,
                                   0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01, 0x02, 0x03};
  for (const auto& c : kListCases) {
    auto sim = card(1);
    int h = open(1);
    const int n = c.fixed_length ? 18 : 5;
    EXPECT_EQ(c.send(h, 0x0102, bytes, 17, n), 0) << c.name;
    Bytes frame{0x00, 0x01, 0x00, static_cast<unsigned char>(c.fixed_length ? 0x12 : n)};
    frame.insert(frame.end(), bytes, bytes + n);
    EXPECT_EQ(sim->frames(),
              (std::vector<Bytes>{attention_frame(0x01, 0x02),
                                  command_frame(0x01, 0x02, c.cmd, c.count), with_bcc(frame)}))
        << c.name;
    portClose(h);
  }
}

TEST_F(ComCommand, CardParamSetSaysEighteenBytesWhateverItSends) {
  auto sim = card(1);
  int h = open(1);
  const unsigned char bytes[3] = {7, 8, 9};
  // The card waits for 18 bytes and never answers.
  EXPECT_EQ(ComCardParamSet(h, 5, bytes, 2, 3), -2);
  ASSERT_TRUE(sim->wait_raw(4 + 7 + 8));
  const Bytes raw = sim->raw();
  const Bytes tail(raw.begin() + 11, raw.end());
  EXPECT_EQ(tail, with_bcc({0x00, 0x01, 0x00, 0x12, 7, 8, 9}));
  portClose(h);
}

TEST_F(ComCommand, WrongOrMissingAcknowledgementIsMinusTwo) {
  const unsigned char bytes[2] = {1, 2};
  for (auto ack : {CardRules::Ack::Wrong, CardRules::Ack::Silent}) {
    auto sim = card(1, {.ack = ack});
    int h = open(1);
    EXPECT_EQ(ComListSend(h, 1, bytes, 1, 2), -2);
    EXPECT_EQ(sim->frames().size(), 3u);
    portClose(h);
  }
}

TEST_F(ComCommand, FailedHandshakeIsMinusOneForTheHandleLayer) {
  const unsigned char bytes[2] = {1, 2};
  auto sim = card(1, {.echo_reply = Bytes{0x00}});
  int h = open(1);
  EXPECT_EQ(ComListSend(h, 1, bytes, 1, 2), -1);
  EXPECT_EQ(ComTimeSend(h, 1, bytes, 1, 2), -1);
  EXPECT_EQ(sim->frames().size(), 4u);  // no data frame
  portClose(h);
}

TEST_F(ComCommand, CountsPastTheArrayAreRefusedBeforeAnythingIsSent) {
  auto sim = card(1);
  int h = open(1);
  const unsigned char bytes[4] = {1, 2, 3, 4};
  for (const auto& c : kListCases) {
    EXPECT_EQ(c.send(h, 1, bytes, 3, 5), -3) << c.name;
    EXPECT_EQ(c.send(h, 1, bytes, 3, -1), -3) << c.name;
    EXPECT_EQ(c.send(h, 1, nullptr, 3, 2), -3) << c.name;
  }
  EXPECT_TRUE(sim->line().read(std::chrono::milliseconds(50)).empty());
  EXPECT_TRUE(sim->raw().empty());
  // An empty list is a frame without data.
  EXPECT_EQ(ComListSend(h, 1, nullptr, -1, 0), 0);
  EXPECT_EQ(sim->frames().back(), with_bcc({0x00, 0x01, 0x00, 0x00}));
  portClose(h);
}

Bytes param_block() {
  Bytes b(26);
  for (size_t i = 3; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 7);
  return b;
}

TEST_F(ComCommand, CardParamGetReadsTheTwentySixByteBlock) {
  auto sim = card(1, {.param_reply = param_block()});
  int h = open(1);
  unsigned char buf[64] = {};
  EXPECT_EQ(ComCardParamGet(h, -1, buf, sizeof buf), 26);
  EXPECT_EQ(Bytes(buf, buf + 26), param_block());
  EXPECT_EQ(sim->frames(), (std::vector<Bytes>{{0xAA, 0x55, 0xFF, 0xFF},
                                               {0x04, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}}));
  portClose(h);
}

TEST_F(ComCommand, CardParamGetRefusesOtherBlocks) {
  Bytes not_zero = param_block();
  not_zero[2] = 1;
  Bytes short_block = param_block();
  short_block.pop_back();
  Bytes long_block = param_block();
  long_block.push_back(0);
  for (const Bytes& reply : {not_zero, short_block, long_block}) {
    auto sim = card(1, {.param_reply = reply});
    int h = open(1);
    unsigned char buf[64] = {};
    EXPECT_EQ(ComCardParamGet(h, 1, buf, sizeof buf), -2) << reply.size();
    portClose(h);
  }
  // A buffer too small for the block.
  auto sim = card(1, {.param_reply = param_block()});
  int h = open(1);
  unsigned char buf[20] = {};
  EXPECT_EQ(ComCardParamGet(h, 1, buf, sizeof buf), -2);
  portClose(h);
}

TEST_F(ComCommand, CardParamGetWithoutAttentionIsMinusOne) {
  auto sim = card(1, {.attention_reply = {0x01, 0x02}});
  int h = open(1);
  unsigned char buf[64];
  EXPECT_EQ(ComCardParamGet(h, 1, buf, sizeof buf), -1);
  portClose(h);
}

// ---- port layer ----------------------------------------------------------------

TEST_F(ComCommand, SetLightnessFiveSendsItsFrameWithBcc08) {
  auto sim = card(3);
  EXPECT_EQ(ComSetLightness(3, 9600, 0x0001, 5), 0);
  Bytes frame{0x00, 0x01, 0x00, 0x0C, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08};
  EXPECT_EQ(sim->frames(), (std::vector<Bytes>{attention_frame(0x00, 0x01),
                                               command_frame(0x00, 0x01, 7, 1), frame}));
  // The port was closed again: it opens at once.
  int h = CommPortOpen("COM3", 9600, 'N', 8, 1);
  EXPECT_GT(h, 0);
  portClose(h);
}

TEST_F(ComCommand, ShutAndAutoOpenFrames) {
  auto sim = card(2);
  EXPECT_EQ(ComShut(2, 9600, 7, 1), 0);
  EXPECT_EQ(ComShut(2, 9600, 7, 3), 0);
  EXPECT_EQ(ComSetAutoOpen(2, 9600, 7, 7, 30, 18, 45, 1), 0);
  EXPECT_EQ(ComSetAutoOpen(2, 9600, 7, 0, 0, 0, 0, 0), 0);
  const auto f = sim->frames();
  ASSERT_EQ(f.size(), 12u);
  EXPECT_EQ(f[1], command_frame(0, 7, 4, 1));
  EXPECT_EQ(f[2], with_bcc({0x00, 0x01, 0x00, 0x0C, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f[5], with_bcc({0x00, 0x01, 0x00, 0x0C, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f[7], command_frame(0, 7, 4, 1));
  EXPECT_EQ(f[8],
            with_bcc({0x00, 0x01, 0x00, 0x0C, 0xC0, 0x07, 0x30, 0x18, 0x45, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f[11], with_bcc({0x00, 0x01, 0x00, 0x0C, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ComCommand, OwnFramePortCommandsReportHandshakeAndAcknowledgement) {
  {
    auto sim = card(1, {.echo_reply = Bytes{0x07, 0x00, 0x02}});
    EXPECT_EQ(ComSetLightness(1, 9600, 1, 5), -2);
    EXPECT_EQ(ComShut(1, 9600, 1, 0), -2);
  }
  {
    auto sim = card(1, {.ack = CardRules::Ack::Wrong});
    EXPECT_EQ(ComSetLightness(1, 9600, 1, 5), -4);
    EXPECT_EQ(ComSetAutoOpen(1, 9600, 1, 1, 2, 3, 4, 0), -4);
  }
  {
    auto sim = card(1, {.ack = CardRules::Ack::Silent});
    EXPECT_EQ(ComShut(1, 9600, 1, 0), -4);
  }
}

TEST_F(ComCommand, PortCommandsWithoutThePortAreMinusOne) {
  const unsigned char bytes[2] = {1, 2};
  unsigned char buf[32];
  EXPECT_EQ(ComSetLightness(8, 9600, 1, 5), -1);
  EXPECT_EQ(ComShut(8, 9600, 1, 0), -1);
  EXPECT_EQ(ComSetAutoOpen(8, 9600, 1, 1, 2, 3, 4, 0), -1);
  EXPECT_EQ(ComSendList(8, 9600, 1, bytes, 1, 2), -1);
  EXPECT_EQ(ComSendListNew(8, 9600, 1, bytes, 1, 2), -1);
  EXPECT_EQ(ComSetCardParam(8, 9600, 1, bytes, 1, 2), -1);
  EXPECT_EQ(ComGetCardParam(8, 9600, 1, buf, sizeof buf), -1);
  EXPECT_EQ(ComSetLightness(-1, 9600, 1, 5), -1);
  auto sim = card(1);
  EXPECT_EQ(ComSetLightness(1, 0, 1, 5), -1);  // no baud rate
}

TEST_F(ComCommand, PortLayerRunsTheHandleCommandsOnItsOwnPort) {
  CardRules r;
  r.param_reply = param_block();
  auto sim = card(4, r);
  const unsigned char bytes[18] = {9, 8, 7};
  EXPECT_EQ(ComSendList(4, 9600, 2, bytes, 17, 3), 0);
  EXPECT_EQ(ComSendListNew(4, 9600, 2, bytes, 17, 3), 0);
  EXPECT_EQ(ComSetCardParam(4, 9600, 2, bytes, 17, 18), 0);
  unsigned char buf[26];
  EXPECT_EQ(ComGetCardParam(4, 9600, 2, buf, sizeof buf), 26);
  const auto f = sim->frames();
  ASSERT_EQ(f.size(), 11u);
  EXPECT_EQ(f[1], command_frame(0, 2, 2, 1));
  EXPECT_EQ(f[2], with_bcc({0x00, 0x01, 0x00, 0x03, 9, 8, 7}));
  EXPECT_EQ(f[4], command_frame(0, 2, 2, 257));
  EXPECT_EQ(f[7], command_frame(0, 2, 0, 1));
  EXPECT_EQ(f[10], command_frame(0, 2, 0, 0));
  // Arguments past the array are still refused.
  EXPECT_EQ(ComSendList(4, 9600, 2, bytes, 1, 3), -3);
}

}  // namespace
}  // namespace ledtest

namespace ledtest {
namespace {

struct BaudCase {
  int baud;
  unsigned char code;
};

TEST_F(ComCommand, ComSetSendsTheLineSettingFrame) {
  const BaudCase cases[] = {{9600, 239}, {14400, 159}, {115200, 19}, {230400, 9}, {12345, 59}};
  for (const auto& c : cases) {
    auto sim = card(1);
    int h = open(1);
    EXPECT_EQ(ComComSet(h, 3, 0x0102, c.baud), 0) << c.baud;
    Bytes frame{0x00, 0x01, 0x00, 0x12, 0xAA, 0x55, 0xA5, 0x5A};
    frame.resize(frame.size() + 11, 0);
    frame.insert(frame.end(), {0x01, 0x02, c.code});
    frame = with_bcc(frame);
    ASSERT_EQ(frame.size(), 23u);
    EXPECT_EQ(sim->frames(),
              (std::vector<Bytes>{attention_frame(0, 3), command_frame(0, 3, 15, 1), frame}));
    portClose(h);
  }
}

TEST_F(ComCommand, IPComSetAddsTheFourAddressBytes) {
  auto sim = card(1);
  int h = open(1);
  EXPECT_EQ(ComIPComSet(h, 3, 7, 38400, "192.168.1.300"), 0);
  Bytes frame{0x00, 0x01, 0x00, 0x16, 0xAA, 0x55, 0xA5, 0x5A};
  frame.resize(frame.size() + 11, 0);
  frame.insert(frame.end(), {0x00, 0x07, 59, 192, 168, 1, 300 & 0xFF});
  frame = with_bcc(frame);
  ASSERT_EQ(frame.size(), 27u);
  EXPECT_EQ(sim->frames().at(2), frame);
  portClose(h);
}

TEST_F(ComCommand, IPComSetRefusesAnInvalidAddressBeforeSending) {
  auto sim = card(1);
  int h = open(1);
  for (const char* bad : {"192.168.1", "10..0.1", "10.0.0.a", ""})
    EXPECT_EQ(ComIPComSet(h, 3, 7, 9600, bad), -1) << bad;
  EXPECT_EQ(ComIPComSet(h, 3, 7, 9600, nullptr), -1);
  portClose(h);
  EXPECT_EQ(ComSetIPCom(1, 9600, 3, 7, 9600, "1.2.3"), -1);
  EXPECT_TRUE(sim->line().read(std::chrono::milliseconds(50)).empty());
}

TEST_F(ComCommand, SetComAndSetIPComRunOnTheirOwnPort) {
  auto sim = card(2);
  EXPECT_EQ(ComSetCom(2, 9600, 1, 5, 57600), 0);
  EXPECT_EQ(ComSetIPCom(2, 9600, 1, 5, 57600, "10.0.0.9"), 0);
  const auto f = sim->frames();
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[2].size(), 23u);
  EXPECT_EQ(f[2][21], 39);
  EXPECT_EQ(f[5].size(), 27u);
  EXPECT_EQ(f[5][25], 9);
  EXPECT_EQ(ComSetCom(9, 9600, 1, 5, 57600), -1);
}

struct ClockCase {
  double now;
  int offset;
  Bytes time;  // second, minute, hour, day, month, year, day of week
};

TEST_F(ComCommand, CheckDateTimeSendsTheClockPlusOffsetInBcd) {
  const ClockCase cases[] = {
      {led_day_count(2026, 3, 2, 9, 5, 7), 0, {0x07, 0x05, 0x09, 0x02, 0x03, 0x26, 0x00}},
      {led_day_count(2026, 3, 2, 9, 5, 7), 6 * 86400, {0x07, 0x05, 0x09, 0x08, 0x03, 0x26, 0x06}},
      {led_day_count(2026, 12, 31, 23, 59, 59), 1, {0x00, 0x00, 0x00, 0x01, 0x01, 0x27, 0x04}},
      {led_day_count(2026, 3, 2, 9, 5, 7), -60, {0x07, 0x04, 0x09, 0x02, 0x03, 0x26, 0x00}},
  };
  for (const auto& c : cases) {
    clock_.fixed_now = c.now;
    auto sim = card(1);
    EXPECT_EQ(ComCheckDateTime(1, 9600, 1, c.offset), 0);
    Bytes frame{0x00, 0x01, 0x00, 0x0C, 0, 0, 0, 0, 0};
    frame.insert(frame.end(), c.time.begin(), c.time.end());
    const auto f = sim->frames();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[1], command_frame(0, 1, 8, 1));
    EXPECT_EQ(f[2], with_bcc(frame));
  }
}

TEST_F(ComCommand, SendTimeSendsTheTextWindowWithTimeBytesAfterTheMarker) {
  auto sim = card(1);
  const double when = led_day_count(2026, 3, 2, 14, 30, 45);
  EXPECT_EQ(ComSendTime(1, 9600, 2, 3, 16, 8, 64, 16, 0x11, 0x22, "%e", when), 0);
  EXPECT_EQ(ComSendTime(1, 9600, 2, 3, 16, 8, 64, 16, 0x11, 0x22, "%b:", when), 0);
  EXPECT_EQ(ComSendTime(1, 9600, 2, 3, 16, 8, 64, 16, 0x11, 0x22, "%H", when), 0);
  const auto f = sim->frames();
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[1], command_frame(0, 2, 13, 1));
  const Bytes window{3, 0x11, 2, 1, 10, 3, 0x22};
  const Bytes time{0x45, 0x30, 0x14, 0x02, 0x03, 0x26, 0x00, 0x00};
  Bytes e{0x00, 0x01, 0x00, 7 + 2 + 8};
  e.insert(e.end(), window.begin(), window.end());
  e.insert(e.end(), {'%', 'e'});
  e.insert(e.end(), time.begin(), time.end());
  EXPECT_EQ(f[2], with_bcc(e));
  Bytes b{0x00, 0x01, 0x00, 7 + 3 + 8};
  b.insert(b.end(), window.begin(), window.end());
  b.insert(b.end(), {'%', 'b', ':'});
  b.insert(b.end(), time.begin(), time.end());
  EXPECT_EQ(f[5], with_bcc(b));
  Bytes plain{0x00, 0x01, 0x00, 7 + 2};
  plain.insert(plain.end(), window.begin(), window.end());
  plain.insert(plain.end(), {'%', 'H'});
  EXPECT_EQ(f[8], with_bcc(plain));
}

TEST_F(ComCommand, SendTimeTakesAFormatOfUpTo1010BytesWithTheMarker) {
  auto sim = card(1);
  std::string format(1008, 'x');
  format += "%e";
  EXPECT_EQ(ComSendTime(1, 9600, 2, 0, 0, 0, 8, 8, 0, 0, format.c_str(), 0.0), 0);
  ASSERT_EQ(sim->frames().size(), 3u);
  EXPECT_EQ(sim->frames()[2].size(), 4u + 1025u + 1u);
  format.insert(0, "y");
  EXPECT_EQ(ComSendTime(1, 9600, 2, 0, 0, 0, 8, 8, 0, 0, format.c_str(), 0.0), -3);
  EXPECT_EQ(sim->frames().size(), 3u);
  EXPECT_EQ(ComSendTime(9, 9600, 2, 0, 0, 0, 8, 8, 0, 0, "%e", 0.0), -1);
}

}  // namespace
}  // namespace ledtest
