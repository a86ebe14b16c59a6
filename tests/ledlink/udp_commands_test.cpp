/*
 * Runs each card command of the UDP library against a simulated card and compares the datagrams
 * that arrive, byte by byte, with the expected frames. A test sets the card's reply rule, calls
 * the command with a local port and the card's address, then reads the recorded datagrams through
 * sent(). That record grows for the whole test, so the order of the calls fixes the indexes into
 * it. Return codes are checked along with the traffic, since a call refused for its arguments must
 * leave no datagram behind. The last two tests hold the rules common to the commands: which
 * replies count, and what silence, a wrong length or an occupied local port gives.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "LedClock.h"
#include "UdpSendData.h"
#include "UdpSockteUnit.h"
#include "led_fixture.h"

namespace ledtest {
namespace {

using CardCommands = CardTest;

// Nineteen bytes: the command 02, twelve AA fillers, then the packet count 00 01 at offsets 15 and
// 16. The list tests expect the same header from both list senders, whatever the list's length.
const Bytes kListHead = hex("00 00 02 AA AA AA AA AA AA AA AA AA AA AA AA 00 01 00 00");

// Only the low byte of the level goes out: 0x1F5 becomes F5. With the fifteen fillers the frame
// has 19 bytes.
TEST_F(CardCommands, LightnessFrame) {
  EXPECT_EQ(NetSetLightness(lp_, ip_.c_str(), 0x1F5), 0);
  const auto got = sent();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].port, 11026);
  EXPECT_EQ(got[0].bytes, cat({hex("00 00 07 F5"), repeat(0xAA, 15)}));
}

// The offset is in seconds and is added before the fields are split, so it can carry through every
// one of them: 23:59:50 on Sunday the 8th plus 20 gives 00:00:10 on Monday the 9th. Each field is
// BCD, so 13 hours is sent as 13 and not as 0D. Weekdays count from Monday as 00 to Sunday as 06.
TEST_F(CardCommands, ClockFrameCarriesTheLocalTimePlusTheOffsetInBcd) {
  struct Case {
    int day, hour, minute, second, offset;
    const char* bytes;  // second minute hour day month year weekday
  };
  const Case cases[] = {
      {2, 13, 4, 5, 0, "05 04 13 02 03 26 00"},     // a Monday
      {8, 9, 30, 0, 0, "00 30 09 08 03 26 06"},     // a Sunday
      {8, 23, 59, 50, 20, "10 00 00 09 03 26 00"},  // over midnight into Monday
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    clock().set_local(2026, 3, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(NetCheckDateTime(lp_, ip_.c_str(), c.offset), 0);
    const auto got = sent();
    // Frames of the earlier cases are still in the record, so the newest one is taken from the
    // back.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().bytes,
              cat({hex("00 00 08 AA AA AA AA AA"), hex(c.bytes), repeat(0xAA, 4)}));
  }
}

// The switch state sits in the top two bits of the fourth byte: 1 gives 40 and 3 gives C0. For the
// automatic times the high bit is set in both frames and the last argument decides the bit below
// it, so 1 gives C0 and 0 gives 80. The two times follow as BCD hour and minute, 07 30 12 59.
TEST_F(CardCommands, ShutAndAutoOpenFrames) {
  EXPECT_EQ(NetShut(lp_, ip_.c_str(), 1), 0);
  EXPECT_EQ(NetShut(lp_, ip_.c_str(), 3), 0);
  EXPECT_EQ(NetSetAutoOpen(lp_, ip_.c_str(), 7, 30, 12, 59, 1), 0);
  EXPECT_EQ(NetSetAutoOpen(lp_, ip_.c_str(), 7, 30, 0, 5, 0), 0);
  const auto got = sent();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].bytes, cat({hex("00 00 00 40 00 00 00 00"), repeat(0xAA, 11)}));
  EXPECT_EQ(got[1].bytes, cat({hex("00 00 00 C0 00 00 00 00"), repeat(0xAA, 11)}));
  EXPECT_EQ(got[2].bytes, cat({hex("00 00 00 C0 07 30 12 59"), repeat(0xAA, 11)}));
  EXPECT_EQ(got[3].bytes, cat({hex("00 00 00 80 07 30 00 05"), repeat(0xAA, 11)}));
  for (const auto& d : got) EXPECT_EQ(d.port, 11026);
}

// The size argument here is a capacity in bytes. The result is the length of the reply and not the
// number of bytes copied: with a capacity of 4 the call still returns 18, while the fifth byte of
// the buffer keeps its EE.
TEST_F(CardCommands, CardParametersAreQueriedAndTheEighteenByteReplyCopied) {
  Bytes reply(18);
  for (int i = 0; i < 18; ++i) reply[i] = static_cast<unsigned char>(0x30 + i);
  card().set_rule(CardSim::answer(reply));
  unsigned char buf[24];
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(NetCardParamGet(lp_, ip_.c_str(), buf, sizeof buf), 18);
  EXPECT_EQ(Bytes(buf, buf + 18), reply);
  EXPECT_EQ(buf[18], 0xEE);

  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(NetCardParamGet(lp_, ip_.c_str(), buf, 4), 18);  // a small buffer is not overrun
  EXPECT_EQ(Bytes(buf, buf + 5), hex("30 31 32 33 EE"));

  // The acknowledgement that satisfies other commands is not 18 bytes long, so this query reports
  // -4. The request itself had already gone out, which is why three datagrams are expected below.
  card().set_rule(CardSim::answer(CardSim::ack()));
  EXPECT_EQ(NetCardParamGet(lp_, ip_.c_str(), buf, sizeof buf), -4);

  const auto got = sent();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].port, 11025);
  EXPECT_EQ(got[0].bytes, cat({hex("55 AA 5A A5"), repeat(0xAA, 14)}));
}

// The 4 after the pointer is the last valid index of a five-byte array, and the number after it is
// how many bytes to send. A count of 5 just fits, while 6 is refused with -2 before anything is
// sent. Success needs an 18-byte reply.
TEST_F(CardCommands, CardParameterSetSendsTheCallersBytesToTheGivenPort) {
  card().set_rule(CardSim::answer(Bytes(18, 1)));
  const Bytes params = hex("11 22 33 44 55");
  EXPECT_EQ(NetCardParamSet(lp_, ip_.c_str(), 11024, params.data(), 4, 4), 0);
  EXPECT_EQ(NetCardParamSet(lp_, ip_.c_str(), 11024, params.data(), 4, 6), -2);  // beyond the array
  card().set_rule(CardSim::answer(CardSim::ack()));
  EXPECT_EQ(NetCardParamSet(lp_, ip_.c_str(), 11024, params.data(), 4, 5), -4);
  const auto got = sent();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].port, 11024);
  EXPECT_EQ(got[0].bytes, hex("11 22 33 44"));
}

// The first number is cut to its low 16 bits, so 0x11234 is sent as 12 34, followed by the four
// address bytes. Success needs a reply of 10 bytes.
TEST_F(CardCommands, IPSetFrameAndAnInvalidNewAddress) {
  card().set_rule(CardSim::answer(Bytes(10, 0)));
  EXPECT_EQ(NetIPSet(lp_, ip_.c_str(), 0x11234, "192.168.1.20"), 0);
  // An address with fewer than four parts, or a null one, gives -1 and sends nothing, so only two
  // datagrams are recorded.
  EXPECT_EQ(NetIPSet(lp_, ip_.c_str(), 1, "192.168.1"), -1);
  EXPECT_EQ(NetIPSet(lp_, ip_.c_str(), 1, nullptr), -1);
  card().set_rule(CardSim::answer(CardSim::ack()));
  // A part above 255 does not stop the frame: 300 is 0x12C and goes out as 2C. The -4 comes from
  // the length of the reply.
  EXPECT_EQ(NetIPSet(lp_, ip_.c_str(), 1, "10.0.0.300"), -4);
  const auto got = sent();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].port, 11024);
  EXPECT_EQ(got[0].bytes, hex("AA 55 A5 5A 12 34 C0 A8 01 14"));
  EXPECT_EQ(got[1].bytes, hex("AA 55 A5 5A 00 01 0A 00 00 2C"));
}

// The data packet starts with its number, 00 01, and the payload length, both high byte first. Of
// the four list bytes the first call sends three, because the count and not the last index sets
// the length.
TEST_F(CardCommands, ListIsAHeaderAndOnePacket) {
  const Bytes list = hex("01 02 03 04");
  EXPECT_EQ(NetListSend(lp_, ip_.c_str(), list.data(), 3, 3), 0);
  EXPECT_EQ(NetListSendNew(lp_, ip_.c_str(), list.data(), 3, 4), 0);
  const auto got = sent();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].bytes, kListHead);
  EXPECT_EQ(got[1].bytes, hex("00 01 00 03 01 02 03"));
  EXPECT_EQ(got[2].bytes, kListHead);
  EXPECT_EQ(got[3].bytes, hex("00 01 00 04 01 02 03 04"));
}

// Two limits apply: the count must fit the caller's array, and the four-byte packet head plus the
// list must fit 4096 bytes. So 4092 bytes are accepted and 4093 are not. A negative count and a
// null list also give -2, before the header is sent.
TEST_F(CardCommands, ListsTheArrayOrTheSendBufferCannotHoldAreNotSent) {
  const Bytes list(5000, 0x33);
  EXPECT_EQ(NetListSend(lp_, ip_.c_str(), list.data(), 2, 4), -2);
  EXPECT_EQ(NetListSendNew(lp_, ip_.c_str(), list.data(), 4999, 4093), -2);
  EXPECT_EQ(NetListSendNew(lp_, ip_.c_str(), list.data(), 4999, -1), -2);
  EXPECT_EQ(NetListSend(lp_, ip_.c_str(), nullptr, 10, 3), -2);
  EXPECT_EQ(NetListSendNew(lp_, ip_.c_str(), list.data(), 4999, 4092), 0);
  const auto got = sent();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].bytes.size(), 4096u);
}

// The window is sent as edges in units of 8 pixels: left 16/8 = 2, top 8/8 = 1, right (16+64)/8 =
// 0A, bottom (8+16)/8 = 03. With %e eight time bytes follow the format text, which raises the
// length from 9 to 0x11; with %H none do.
TEST_F(CardCommands, TimeWindowAppendsTheTimeForItsMarkers) {
  const double when = led_day_count(2026, 3, 2, 13, 4, 5);
  EXPECT_EQ(NetSendTime(lp_, ip_.c_str(), 11025, 2, 16, 8, 64, 16, 0x11, 0x22, "%e", when), 0);
  EXPECT_EQ(NetSendTime(lp_, ip_.c_str(), 11025, 2, 16, 8, 64, 16, 0x11, 0x22, "%H", when), 0);
  card().set_rule(CardSim::silent());
  EXPECT_EQ(NetSendTime(lp_, ip_.c_str(), 11025, 2, 0, 0, 8, 8, 0, 0, "%b", when), -3);
  const auto got = sent();
  ASSERT_EQ(got.size(), 5u);
  const Bytes head = hex("00 00 0D AA AA AA AA AA AA AA AA AA AA AA AA 00 01 00 00");
  EXPECT_EQ(got[0].port, 11025);
  EXPECT_EQ(got[1].port, 11025);
  EXPECT_EQ(got[0].bytes, head);
  EXPECT_EQ(got[1].bytes, hex("00 01 00 11  02 11 02 01 0A 03 22 25 65  05 04 13 02 03 26 00 00"));
  EXPECT_EQ(got[3].bytes, hex("00 01 00 09  02 11 02 01 0A 03 22 25 48"));
  EXPECT_EQ(got[4].bytes, head);  // no packet after a silent header
}

// The limit lies on the format text: 1010 bytes pass and 1011 give -2. The refusal comes before
// the header, so the two datagrams belong to the first call.
TEST_F(CardCommands, TimeFormatBeyondTheRecordBufferIsNotSent) {
  const std::string fits = std::string(1008, 'x') + "%e";  // 1010 bytes
  const std::string too_long = std::string(1009, 'x') + "%e";
  EXPECT_EQ(NetSendTime(lp_, ip_.c_str(), 11026, 1, 0, 0, 8, 8, 0, 0, fits.c_str(), 0), 0);
  EXPECT_EQ(NetSendTime(lp_, ip_.c_str(), 11026, 1, 0, 0, 8, 8, 0, 0, too_long.c_str(), 0), -2);
  EXPECT_EQ(sent().size(), 2u);
}

// The text is split at each bar, and a slot's packet holds its eight attribute bytes followed by
// its part of the text. Slots 3 and 4 have no part, so their length is 8 instead of 9. The numbers
// in the header keep their low 16 bits: 0x10005 becomes 00 05.
TEST_F(CardCommands, TrainInformationSendsFourSlotsWithTheirAttributes) {
  Bytes attrs(32);
  for (int i = 0; i < 32; ++i) attrs[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(NetSendTrainInfo(lp_, ip_.c_str(), 0x1234, 0x10005, 99, "a|b", attrs.data(), 31), 0);
  const auto got = sent();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].bytes, hex("00 00 0E 02 12 34 00 05 00 00 00 00 00 00 00 00 04 00 00"));
  EXPECT_EQ(got[1].bytes, hex("00 01 00 09 00 01 02 03 04 05 06 07 61"));
  EXPECT_EQ(got[2].bytes, hex("00 02 00 09 08 09 0A 0B 0C 0D 0E 0F 62"));
  EXPECT_EQ(got[3].bytes, hex("00 03 00 08 10 11 12 13 14 15 16 17"));
  EXPECT_EQ(got[4].bytes, hex("00 04 00 08 18 19 1A 1B 1C 1D 1E 1F"));
  for (const auto& d : got) EXPECT_EQ(d.port, 11026);
}

// There are eleven slots for thirteen parts. Parts 0 to 9 fill the first ten, and the rest all go
// to slot 11, each replacing the one before, so it ends with the text 12 (31 32) and not with 10
// or 11.
TEST_F(CardCommands, TrainStringsPutExtraPartsIntoTheLastSlot) {
  Bytes attrs(88, 0x5A);
  EXPECT_EQ(NetSendTrainString(lp_, ip_.c_str(), "0|1|2|3|4|5|6|7|8|9|10|11|12", attrs.data(), 87), 0);
  const auto got = sent();
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got[0].bytes, hex("00 00 0E 01 00 00 00 00 00 00 00 00 00 00 00 00 0B 00 00"));
  EXPECT_EQ(got[1].bytes, cat({hex("00 01 00 09"), repeat(0x5A, 8), hex("30")}));
  EXPECT_EQ(got[11].bytes, cat({hex("00 0B 00 0A"), repeat(0x5A, 8), hex("31 32")}));
}

// Nine attribute bytes cover slot 1 and the first byte of slot 2; the rest is zero rather than
// read past the array. A null attribute pointer gives zeros in spite of the index 87, and a null
// text acts as empty.
TEST_F(CardCommands, TrainAttributesTheArrayDoesNotHoldAreSentAsZero) {
  const Bytes attrs = hex("01 02 03 04 05 06 07 08 09");
  EXPECT_EQ(NetSendTrainInfo(lp_, ip_.c_str(), 0, 0, 0, "", attrs.data(), 8), 0);
  EXPECT_EQ(NetSendTrainString(lp_, ip_.c_str(), nullptr, nullptr, 87), 0);
  const auto got = sent();
  ASSERT_EQ(got.size(), 5u + 12u);
  EXPECT_EQ(got[1].bytes, hex("00 01 00 08 01 02 03 04 05 06 07 08"));
  EXPECT_EQ(got[2].bytes, hex("00 02 00 08 09 00 00 00 00 00 00 00"));
  EXPECT_EQ(got[6].bytes, hex("00 01 00 08 00 00 00 00 00 00 00 00"));
}

// Every command by the reply rule: silence -3, a reply of another length
// -4, a local port that cannot be bound -1; nothing after a failure.
TEST_F(CardCommands, ReplyRuleOfEveryCommand) {
  const Bytes list = hex("01 02");
  Bytes attrs(88, 0);
  unsigned char buf[32];
  struct Command {
    const char* name;
    std::function<int()> run;
  };
  const std::string ip = ip_;
  const int lp = lp_;
  const std::vector<Command> commands = {
      {"lightness", [&] { return NetSetLightness(lp, ip.c_str(), 1); }},
      {"clock", [&] { return NetCheckDateTime(lp, ip.c_str(), 0); }},
      {"shut", [&] { return NetShut(lp, ip.c_str(), 1); }},
      {"auto open", [&] { return NetSetAutoOpen(lp, ip.c_str(), 1, 2, 3, 4, 0); }},
      {"param get", [&] { return NetCardParamGet(lp, ip.c_str(), buf, sizeof buf); }},
      {"param set", [&] { return NetCardParamSet(lp, ip.c_str(), 11025, list.data(), 1, 2); }},
      {"ip set", [&] { return NetIPSet(lp, ip.c_str(), 1, "10.1.2.3"); }},
      {"list", [&] { return NetListSend(lp, ip.c_str(), list.data(), 1, 2); }},
      {"list new", [&] { return NetListSendNew(lp, ip.c_str(), list.data(), 1, 2); }},
      {"time", [&] { return NetSendTime(lp, ip.c_str(), 11026, 1, 0, 0, 8, 8, 0, 0, "t", 0); }},
      {"train info", [&] { return NetSendTrainInfo(lp, ip.c_str(), 1, 2, 3, "a", attrs.data(), 31); }},
      {"train strings", [&] { return NetSendTrainString(lp, ip.c_str(), "a", attrs.data(), 87); }},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    const std::size_t before = sent().size();
    card().set_rule(CardSim::silent());
    EXPECT_EQ(c.run(), -3);
    EXPECT_EQ(sent().size(), before + 1);
    // Five bytes is a length none of these commands accepts. One datagram per failed run also
    // shows that the commands with data packets stop at their header.
    card().set_rule(CardSim::answer(hex("01 02 03 04 05")));
    EXPECT_EQ(c.run(), -4);
    EXPECT_EQ(sent().size(), before + 2);
    // Holding the local port makes the command fail when it opens its own socket, so the number of
    // datagrams must not change.
    const int blocker = SocketOpen(lp_);
    EXPECT_EQ(c.run(), -1);
    SocketClose(blocker);
    EXPECT_EQ(sent().size(), before + 2);
  }
}

// A stranger answers every datagram just before the card does: from
// another address at the card port, or from the card's address at another
// port. Its answer never counts; the card's own still does.
TEST_F(CardCommands, RepliesFromStrangersNeverCountAsTheCardsAnswer) {
  struct Stranger {
    std::string ip;
    int port;
  };
  // The two commands used below talk to ports 11026 and 11025, so each stranger at the other
  // address has the right port for one of them. The third has the right address and only the port
  // gives it away.
  const Stranger strangers[] = {{card_ip(5), 11026}, {card_ip(5), 11025}, {ip_, 11030}};
  // A fresh card for each case: strangers stay with the card they were added to.
  auto new_card = [&] {
    // The old card is destroyed first; assigning straight from make_unique would build the new one
    // while the old one still existed. A failed ASSERT in here leaves only the lambda, not the
    // test.
    card_.reset();
    card_ = std::make_unique<CardSim>(ip_, clock_.get());
    ASSERT_TRUE(card().ok());
  };
  Bytes param(18);
  for (int i = 0; i < 18; ++i) param[i] = static_cast<unsigned char>(0x30 + i);
  for (const Stranger& st : strangers) {
    SCOPED_TRACE(st.ip + ":" + std::to_string(st.port));
    {
      // No card answers: a well-formed reply from the stranger is no success.
      new_card();
      ASSERT_TRUE(card().add_stranger(st.ip, st.port, CardSim::ack()));
      card().set_rule(CardSim::silent());
      EXPECT_EQ(NetSetLightness(lp_, ip_.c_str(), 7), -3);
      unsigned char buf[24];
      std::memset(buf, 0xEE, sizeof buf);
      new_card();
      ASSERT_TRUE(card().add_stranger(st.ip, st.port, Bytes(18, 0x99)));
      card().set_rule(CardSim::silent());
      EXPECT_EQ(NetCardParamGet(lp_, ip_.c_str(), buf, sizeof buf), -3);
      EXPECT_EQ(Bytes(buf, buf + 18), Bytes(18, 0xEE));
    }
    {
      // The card answers after the stranger: the card's reply decides.
      new_card();
      // Seven bytes fit neither command, so taking the stranger's reply would show up as -4.
      ASSERT_TRUE(card().add_stranger(st.ip, st.port, hex("01 02 03 04 05 06 07")));
      EXPECT_EQ(NetSetLightness(lp_, ip_.c_str(), 7), 0);
      card().set_rule(CardSim::answer(param));
      unsigned char buf[24];
      EXPECT_EQ(NetCardParamGet(lp_, ip_.c_str(), buf, sizeof buf), 18);
      EXPECT_EQ(Bytes(buf, buf + 18), param);
    }
  }
}

}  // namespace
}  // namespace ledtest
