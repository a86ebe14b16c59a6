/*
 * Checks how pictures are cut into a header and numbered packets, and how an interrupted transfer
 * is resumed. The NetPicSend functions take ready data, while the NetSendPic wrappers convert a
 * picture first and, apart from NetSendPicOnce, repeat failed attempts. The resumable senders
 * share led_state().resume_index: a failure leaves the index of the unanswered packet there, the
 * next attempt sends the header again and goes on from that packet, and a completed transfer sets
 * it back to 0. Tests provoke failures by datagram index and then compare the recorded traffic,
 * the text from NetGetErrmsg and the pauses.
 */
#include <gtest/gtest.h>

#include <string>

#include "LedState.h"
#include "PicToData.h"
#include "UdpSendData.h"
#include "led_fixture.h"
#include "picture.h"

namespace ledtest {
namespace {

using PictureTransfer = CardTest;

// The values repeat only after 256 bytes, and packets start 264 bytes apart, so neighbouring
// packets differ: byte 0 is 1 and byte 264 is 57. A packet cut at the wrong offset therefore fails
// the comparison.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + 1);
  return b;
}

// Bytes past the end of the source stay zero, which is the padding the senders put into a last
// packet that is not full.
Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
  Bytes out(n, 0);
  for (std::size_t i = 0; i < n && from + i < b.size(); ++i) out[i] = b[from + i];
  return out;
}

std::string errmsg() {
  const char* t = nullptr;
  NetGetErrmsg(&t);
  return t ? t : "(null)";
}

// Silent for the datagrams with these indexes the first time they come.
CardSim::Rule silent_at(std::vector<int> indexes) {
  // The index counts datagrams and not packets, so a resent packet arrives under a new index and
  // is answered. The list is captured by value because the rule outlives this call.
  return [indexes](int index, const Datagram&) -> std::optional<Bytes> {
    for (int i : indexes)
      if (i == index) return std::nullopt;
    return CardSim::ack();
  };
}

TEST_F(PictureTransfer, AreaTransferSendsTheCommandHeaderThenPacketsWithTheTrailerOnTheFirst) {
  // W 64, H 32, two colours, short packets: T 512, L 264, N 2, trailer 08 04 02 00.
  const Bytes data = pattern(512);
  EXPECT_EQ(NetPicSendData(lp_, ip_.c_str(), 3, data.data(), 511, 64, 32, 2, 1), 0);
  EXPECT_EQ(sent_bytes(),
            (Frames{hex("00 00 13 AA AA AA AA AA AA AA AA AA AA AA AA 00 02 00 00"),
                    cat({hex("00 01 01 08"), slice(data, 0, 264), hex("08 04 02 00")}),
                    cat({hex("00 02 01 08"), slice(data, 264, 264)})}));
  for (const auto& d : sent()) EXPECT_EQ(d.port, 11026);
  EXPECT_EQ(led_state().resume_index, 0);
}

// Area 300 is sent as 0x10 + 300 = 0x13C, low byte first with the 01 in the next position. The
// total is 64/8 * 8 = 64 bytes, of which the caller has ten; a long packet is filled up to 528
// with zeros.
TEST_F(PictureTransfer, AreaCodesAbove256MarkTheHeaderAndShortDataIsPaddedWithZeros) {
  const Bytes data = pattern(10);
  EXPECT_EQ(NetPicSendData(lp_, ip_.c_str(), 300, data.data(), 9, 64, 8, 1, 2), 0);
  EXPECT_EQ(sent_bytes(),
            (Frames{hex("00 00 3C 01 AA AA AA AA AA AA AA AA AA AA AA 00 01 00 00"),
                    cat({hex("00 01 02 10"), slice(data, 0, 528), hex("08 01 00 40")})}));
}

// Of 1024 bytes the first three packets take 792, and the fourth holds 232 and 32 zeros. In the
// header the width is at offset 12, the packet count at 15 and the height at 17, two bytes each;
// 0x107 is cut to 07.
TEST_F(PictureTransfer, OnceTransferSendsThePictureHeaderAndTheTrailerOnEveryPacket) {
  const Bytes data = pattern(1024);
  // W 64, H 64, two colours, short packets: T 1024, N 4.
  EXPECT_EQ(NetPicSendOnce(lp_, ip_.c_str(), data.data(), 1023, 64, 64, 2, 1, 5, 6, 0x107), 0);
  const auto got = sent();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].bytes, hex("00 00 11 01 01 05 06 07 00 00 00 00 00 40 AA 00 04 00 40"));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i + 1].bytes,
              cat({hex("00"), Bytes{static_cast<unsigned char>(i + 1)}, hex("01 08"),
                   slice(data, i * 264, 264), hex("08 08 04 00")}));
  }
}

TEST_F(PictureTransfer, OnceNewHeaderCarriesThePosition) {
  const Bytes data = pattern(128);
  EXPECT_EQ(NetPicSendOnceNew(lp_, ip_.c_str(), data.data(), 127, 0x123, 0x45, 64, 16, 1, 2, 1, 2, 3), 0);
  EXPECT_EQ(sent_bytes(),
            (Frames{hex("00 00 11 01 01 01 02 03 01 23 00 45 00 40 AA 00 01 00 10"),
                    cat({hex("00 01 02 10"), slice(data, 0, 528), hex("08 02 00 80")})}));
}

TEST_F(PictureTransfer, FiveKHeaderAddsTheAreaAndTheAreaSizesTheData) {
  // Area 20 x 12 over a 16 x 8 picture: 24 x 12 of data, T 36.
  const Bytes data = pattern(36);
  EXPECT_EQ(NetPicSendOnceNew5K(lp_, ip_.c_str(), data.data(), 35, 0x33, 8, 0, 16, 8, 20, 12, 1, 1,
                                0xA, 0xB, 0xC, 0x44),
            0);
  EXPECT_EQ(sent_bytes(),
            (Frames{hex("00 00 11 01 33 0A 0B 0C 00 08 00 00 00 10 44 00 01 00 08  00 18 00 0C"),
                    cat({hex("00 01 01 08"), slice(data, 0, 264), hex("03 02 00 24")})}));
}

// A retry count of 2 allows three attempts. Each one stops at its unanswered header and adds the
// resume index, still 0, to the error text.
TEST_F(PictureTransfer, RetriesAgainstASilentCardLeaveOneEntryPerAttempt) {
  TestPicture pic(64, 32);
  NetSetSenddataNum(2);
  card().set_rule(CardSim::silent());
  EXPECT_EQ(NetSendPicData(lp_, ip_.c_str(), 0, pic.handle(), 64, 32, 2, 1), -3);
  EXPECT_EQ(errmsg(), ",0,0,0");
  const auto got = sent();
  ASSERT_EQ(got.size(), 3u);
  for (const auto& d : got) EXPECT_EQ(d.bytes.size(), 19u);
  EXPECT_TRUE(clock().pauses().empty());  // the area wrapper does not pause
}

TEST_F(PictureTransfer, ARetryResendsTheHeaderAndContinuesAtTheFailedPacket) {
  TestPicture pic(64, 64);
  pic.set(0, 0, 0xFFFFFF);
  NetSetSenddataNum(1);
  // header, packets 0, 1, 2, then packet 3 goes unanswered once
  card().set_rule(silent_at({4}));
  // The result is the number of the attempt that succeeded. The text ,3,0 reads the same way: the
  // first attempt stopped at packet 3, the second finished and left the index at 0.
  EXPECT_EQ(NetSendPicData(lp_, ip_.c_str(), 1, pic.handle(), 64, 64, 2, 1), 2);
  EXPECT_EQ(errmsg(), ",3,0");
  const auto got = sent();
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[5].bytes, got[0].bytes);  // the header again, full count
  EXPECT_EQ(Bytes(got[0].bytes.begin() + 15, got[0].bytes.begin() + 17), hex("00 04"));
  EXPECT_EQ(got[6].bytes, got[4].bytes);  // packet 3 again, no trailer
  EXPECT_EQ(got[6].bytes.size(), 4u + 264u);
  EXPECT_EQ(led_state().resume_index, 0);
}

TEST_F(PictureTransfer, OnceWrappersPauseBeforeEachAttemptAndResumeWithTheTrailer) {
  TestPicture pic(64, 64);
  NetSetSenddataNum(3);
  // Datagram 0 is the header, so index 3 is packet 2, the third one. Seven datagrams result: four
  // up to the failure, then the header and packets 2 and 3.
  card().set_rule(silent_at({3}));  // packet 2
  EXPECT_EQ(NetSendPicOnceNew(lp_, ip_.c_str(), pic.handle(), 0, 0, 64, 64, 2, 1, 0, 0, 0), 2);
  EXPECT_EQ(errmsg(), ",2,0");
  EXPECT_EQ(clock().pauses(), (std::vector<int>{100, 100}));
  const auto got = sent();
  ASSERT_EQ(got.size(), 4u + 1u + 2u);
  EXPECT_EQ(got[4].bytes, got[0].bytes);
  EXPECT_EQ(got[5].bytes, got[3].bytes);  // packet 2 again, with the trailer
  EXPECT_EQ(Bytes(got[5].bytes.end() - 4, got[5].bytes.end()), hex("08 08 04 00"));
  // Packet numbers on the wire start at 1, so the last of four packets carries 4.
  EXPECT_EQ(got[6].bytes[1], 4);
}

// With -1 not even the first attempt is made, and the result 0 stands for no attempt rather than
// for success.
TEST_F(PictureTransfer, ANegativeRetryCountSendsNothing) {
  TestPicture pic(64, 32);
  NetSetSenddataNum(-1);
  EXPECT_EQ(NetSendPicData(lp_, ip_.c_str(), 0, pic.handle(), 64, 32, 2, 1), 0);
  EXPECT_EQ(NetSendPicOnceNew(lp_, ip_.c_str(), pic.handle(), 0, 0, 64, 32, 2, 1, 0, 0, 0), 0);
  EXPECT_EQ(errmsg(), "");
  EXPECT_TRUE(sent().empty());
}

// The index outlives the call, so a direct sender called again resumes without any wrapper. The
// twelve datagrams are 3 up to the failure, 5 from the complete one-shot transfer, and 4 for the
// header and packets 2 to 4.
TEST_F(PictureTransfer, DirectResumableSendersContinueWhereTheLastTransferStopped) {
  const Bytes data = pattern(1024);
  card().set_rule(silent_at({2}));  // packet 1
  EXPECT_EQ(NetPicSendOnceNew(lp_, ip_.c_str(), data.data(), 1023, 0, 0, 64, 64, 2, 1, 0, 0, 0), -3);
  EXPECT_EQ(led_state().resume_index, 1);
  // The one-shot sender neither uses nor moves the index.
  card().set_rule(CardSim::answer(CardSim::ack()));
  EXPECT_EQ(NetPicSendOnce(lp_, ip_.c_str(), data.data(), 1023, 64, 64, 2, 1, 0, 0, 0), 0);
  EXPECT_EQ(led_state().resume_index, 1);
  EXPECT_EQ(NetPicSendOnceNew(lp_, ip_.c_str(), data.data(), 1023, 0, 0, 64, 64, 2, 1, 0, 0, 0), 0);
  EXPECT_EQ(led_state().resume_index, 0);
  const auto got = sent();
  ASSERT_EQ(got.size(), 3u + 5u + 4u);
  EXPECT_EQ(got[9].bytes[1], 2);  // after the header: packet number 2 onward
  EXPECT_EQ(got[11].bytes[1], 4);
}

TEST_F(PictureTransfer, OnceWithoutRetriesMakesOneAttempt) {
  TestPicture pic(64, 8);
  NetSetSenddataNum(2);
  card().set_rule(CardSim::silent());
  EXPECT_EQ(NetSendPicOnce(lp_, ip_.c_str(), pic.handle(), 64, 8, 1, 2, 0, 0, 0), -3);
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_TRUE(clock().pauses().empty());
}

// The area wrapper sends what PicToRows makes of the picture and the once wrapper what PicToArray
// makes of it.
TEST_F(PictureTransfer, WrappersSendTheConvertedPicture) {
  TestPicture pic(64, 16);
  pic.set(0, 0, 0x0000FF);
  pic.set(9, 15, 0x00FF00);
  pic.set(63, 3, 0x000030);  // above 7, not above 64
  EXPECT_EQ(NetSendPicData(lp_, ip_.c_str(), 0, pic.handle(), 64, 16, 2, 2), 1);
  EXPECT_EQ(NetSendPicOnce(lp_, ip_.c_str(), pic.handle(), 64, 16, 2, 2, 0, 0, 0), 0);
  Bytes rows(RowsSize(64, 16, 2)), reader(ArraySize(64, 16, 2));
  PicToRows(pic.handle(), rows.data(), int(rows.size()), 64, 16, 2);
  PicToArray(pic.handle(), reader.data(), int(reader.size()), 64, 16, 2);
  const auto got = sent();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(slice(got[1].bytes, 4, 256), rows);
  EXPECT_EQ(slice(got[3].bytes, 4, 256), reader);
  // If both conversions gave the same bytes, the two comparisons above could not tell which one a
  // wrapper had used.
  EXPECT_NE(rows, reader);
}

// Position 13 becomes 8 and width 70 becomes 64, while the vertical position 5 is kept as it is.
// The 5K area goes the other way, from 30 up to 32.
TEST_F(PictureTransfer, OnceWrappersRoundThePositionAndWidthDownToEight) {
  TestPicture pic(72, 8);
  EXPECT_EQ(NetSendPicOnceNew(lp_, ip_.c_str(), pic.handle(), 13, 5, 70, 8, 1, 2, 0, 0, 0), 1);
  EXPECT_EQ(NetSendPicOncePM17(lp_, ip_.c_str(), 0x21, pic.handle(), 13, 5, 70, 8, 1, 2, 7, 8, 9, 0x42), 1);
  EXPECT_EQ(NetSendPicOnceNew5K(lp_, ip_.c_str(), pic.handle(), 0x21, 13, 5, 70, 8, 30, 10, 1, 2, 7,
                                8, 9, 0x42),
            1);
  const auto got = sent();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].bytes, hex("00 00 11 01 01 00 00 00 00 08 00 05 00 40 AA 00 01 00 08"));
  EXPECT_EQ(got[2].bytes, hex("00 00 11 01 21 07 08 09 00 08 00 05 00 40 42 00 01 00 08"));
  EXPECT_EQ(got[4].bytes,
            hex("00 00 11 01 21 07 08 09 00 08 00 05 00 40 42 00 01 00 08  00 20 00 0A"));
  // The 5K data is the 64 x 10 area: trailer 08 02, T 80.
  EXPECT_EQ(Bytes(got[5].bytes.end() - 4, got[5].bytes.end()), hex("08 02 00 50"));
}

// A conversion that fails gives -1 before the first attempt, so not even a header goes out.
TEST_F(PictureTransfer, PicturesThatCannotBeConvertedAreNotSent) {
  TestPicture pic(8, 8);
  EXPECT_EQ(NetSendPicData(lp_, ip_.c_str(), 0, pic.handle(), -20, 8, 1, 2), -1);
  EXPECT_EQ(NetSendPicData(lp_, ip_.c_str(), 0, pic.handle(), 40000, 8, 1, 1), -1);
  EXPECT_EQ(NetSendPicOnceNew5K(lp_, ip_.c_str(), pic.handle(), 0, 0, 0, 8, 8, -8, 8, 1, 2, 0, 0, 0, 0), -1);
  EXPECT_TRUE(sent().empty());
}

TEST_F(PictureTransfer, SendStringDrawsTheTextAndSendsTheDrawingBitmap) {
  EXPECT_EQ(NetSendString(lp_, ip_.c_str(), 2, "A1", "WenQuanYi Zen Hei", 12, 1, 0, 0, 64, 16, 1, 2), 1);
  LEDLINK_HDC dc = GDCCreate(64, 16);
  DrawRectString(dc, "A1", "WenQuanYi Zen Hei", 12, 1, 0, 0, 64, 16);
  Bytes want(RowsSize(64, 16, 1));
  PicToRows(dc, want.data(), int(want.size()), 64, 16, 1);
  const auto got = sent();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes[2], 0x12);
  EXPECT_EQ(slice(got[1].bytes, 4, 128), want);
  // Without this check the test would also pass if the text drew nothing, since two blank bitmaps
  // are equal.
  bool lit = false;
  for (auto b : want) lit |= b != 0;
  EXPECT_TRUE(lit);
}

TEST_F(PictureTransfer, ErrorTextWithoutAPlaceToPutItIsIgnored) {
  NetGetErrmsg(nullptr);
  EXPECT_EQ(errmsg(), "");
}

}  // namespace
}  // namespace ledtest
