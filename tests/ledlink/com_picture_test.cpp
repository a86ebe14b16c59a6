/*
 * Checks how a picture travels to a card: turned into bits, cut into numbered frames of fixed
 * length with zero padding, and acknowledged frame by frame. The tests call the sending functions
 * and then read back what the simulated card recorded; a full transfer is an attention frame, a
 * command frame and the data frames. The earlier tests pass ready data over an open handle, the
 * later ones a drawn picture or text and a port number, so conversion and opening are covered too.
 */
#include <gtest/gtest.h>

#include "ComSendData.h"
#include "GenComm.h"
#include "com_card_sim.h"

namespace ledtest {
namespace {

using ComPicture = ComTest;

// Picture bytes 1, 2, 3, ... (never 0, so padding shows).
Bytes picture_bytes(size_t n) {
  Bytes b(n);
  // The pattern repeats after 255 bytes and not after a frame: 264 mod 255 = 9 and 528 mod 255 =
  // 18, so a neighbouring frame sent in the wrong place shows.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i % 255 + 1);
  return b;
}

// `frame_len` counts the payload only; on the line a frame is 5 bytes longer.
struct FrameCase {
  int w, h, colors, kind;
  size_t data_size;  // what the converter of that kind writes
  int frame_len;
  int frames;
  int count;  // in the command frame
};

// The number of frames is the data size divided by the frame length, rounded up: 8 * 128 = 1024
// bytes need 4 frames of 264, the last ending in 32 zeros, and 40 * 3 * 10 = 1200 bytes need 3 of
// 528.
const FrameCase kDataCases[] = {
    // kind 1: 264-byte frames, the height is 128 / colours
    {64, 16, 1, 1, 8 * 128, 264, 4, 4},
    {64, 32, 2, 1, 8 * 128, 264, 4, 4},
    {32, 16, 1, 1, 4 * 128, 264, 2, 2},
    // kind 0: as kind 1, the count gains (W div 8 - 1) * 256
    {64, 16, 1, 0, 8 * 128, 264, 4, 4 + 7 * 256},
    {8, 16, 1, 0, 1 * 128, 264, 1, 1},
    // kind 2: 528-byte frames of H * C row bytes
    {64, 32, 2, 2, 32 * 2 * 8, 528, 1, 1},
    {64, 32, 1, 2, 32 * 8, 528, 1, 1},
    {128, 64, 2, 2, 64 * 2 * 16, 528, 4, 4},
    {80, 40, 3, 3, 40 * 3 * 10, 528, 3, 3},
};

TEST_F(ComPicture, SendDataSplitsThePictureIntoAcknowledgedFrames) {
  for (const auto& c : kDataCases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " C" << c.colors << " K" << c.kind);
    auto sim = card(1);
    int h = open(1);
    const Bytes data = picture_bytes(c.data_size);
    // The length argument is the highest index, hence size - 1. The number 0x0203 goes out as its
    // high and low bytes, and the 3 after it is added to command 16.
    EXPECT_EQ(ComPicSendData(h, 0x0203, 3, data.data(), static_cast<int>(data.size()) - 1, c.w,
                             c.h, c.colors, c.kind),
              0);
    const auto f = sim->frames();
    ASSERT_EQ(f.size(), 2u + c.frames);
    EXPECT_EQ(f[1], command_frame(0x02, 0x03, 16 + 3, c.count));
    for (int i = 0; i < c.frames; ++i) {
      const Bytes& fr = f[2 + i];
      // Around the payload stand a two-byte frame number counted from 1, a two-byte length and one
      // check byte, 5 in all. High bytes come first, so a length of 264 is sent as 0x01 0x08.
      ASSERT_EQ(fr.size(), size_t(c.frame_len) + 5);
      EXPECT_EQ(fr[0] << 8 | fr[1], i + 1);
      EXPECT_EQ(fr[2] << 8 | fr[3], c.frame_len);
      for (int j = 0; j < c.frame_len; ++j) {
        const size_t at = size_t(i) * c.frame_len + j;
        ASSERT_EQ(fr[4 + j], at < data.size() ? data[at] : 0) << "frame " << i << " byte " << j;
      }
      unsigned char bcc = 0;
      // The check byte is the XOR of everything before it, header included.
      for (size_t k = 0; k + 1 < fr.size(); ++k) bcc ^= fr[k];
      EXPECT_EQ(fr.back(), bcc);
    }
    portClose(h);
  }
}

TEST_F(ComPicture, SendDataOnceUsesCommand11AndTheExtraCount) {
  auto sim = card(1);
  int h = open(1);
  const Bytes data = picture_bytes(8 * 128);
  EXPECT_EQ(ComPicSendDataOnce(h, 1, data.data(), 1023, 64, 16, 1, 1, 3), 0);
  EXPECT_EQ(ComPicSendDataOnce(h, 1, data.data(), 1023, 64, 16, 1, 0, 0), 0);  // no kind-0 term
  const auto f = sim->frames();
  // Two transfers of 2 + 4 frames make 12, which puts the second command frame at 6 + 1 = 7.
  ASSERT_EQ(f.size(), 12u);
  EXPECT_EQ(f[1], command_frame(0, 1, 11, 4 + 3 * 256));
  EXPECT_EQ(f[7], command_frame(0, 1, 11, 4));
  portClose(h);
}

TEST_F(ComPicture, AWrongAcknowledgementStopsTheFrames) {
  auto sim = card(1, {.bad_ack_frame = 1});
  int h = open(1);
  const Bytes data = picture_bytes(8 * 128);
  EXPECT_EQ(ComPicSendData(h, 1, 0, data.data(), 1023, 64, 16, 1, 1), -3);
  // Attention, command and two data frames: the second answer was wrong, so the remaining two data
  // frames are not sent.
  EXPECT_EQ(sim->frames().size(), 2u + 2u);
  // The next transfer starts again from the first frame.
  EXPECT_EQ(ComPicSendData(h, 1, 0, data.data(), 1023, 64, 16, 1, 1), 0);
  const auto f = sim->frames();
  // The stopped transfer left 4 frames and the full one adds 6, so its first data frame is f[4 +
  // 2]. Byte 1 is the low half of the frame number.
  ASSERT_EQ(f.size(), 4u + 6u);
  EXPECT_EQ(f[6][1], 1);
  portClose(h);
}

TEST_F(ComPicture, AMissingAcknowledgementIsMinusThree) {
  auto sim = card(1, {.ack = CardRules::Ack::Silent});
  int h = open(1);
  const Bytes data = picture_bytes(512);
  // 512 bytes fit one 528-byte frame, so the first acknowledgement is already the missing one.
  // Silence gives the same code as a wrong answer.
  EXPECT_EQ(ComPicSendDataOnce(h, 1, data.data(), 511, 64, 32, 2, 2, 0), -3);
  portClose(h);
}

TEST_F(ComPicture, AFailedHandshakeIsMinusOne) {
  auto sim = card(1, {.echo_reply = Bytes{0x10}});
  int h = open(1);
  const Bytes data = picture_bytes(512);
  // The handshake fails before the data frames, which sets -1 apart from the -3 of a failed
  // acknowledgement.
  EXPECT_EQ(ComPicSendData(h, 1, 0, data.data(), 511, 64, 32, 2, 2), -1);
  EXPECT_EQ(ComPicSendDataOnce(h, 0, data.data(), 511, 64, 32, 2, 2, 0), -1);
  portClose(h);
}

TEST_F(ComPicture, NoColoursOrNoDataIsMinusFourWithNothingSent) {
  auto sim = card(1);
  int h = open(1);
  const Bytes data = picture_bytes(1024);
  EXPECT_EQ(ComPicSendData(h, 1, 0, data.data(), 1023, 64, 16, 0, 1), -4);
  EXPECT_EQ(ComPicSendDataOnce(h, 1, data.data(), 1023, 64, 16, 0, 0, 0), -4);
  EXPECT_EQ(ComPicSendData(h, 1, 0, nullptr, 1023, 64, 16, 1, 1), -4);
  EXPECT_EQ(ComPicSendDataOnce(h, 1, nullptr, 1023, 64, 16, 1, 2, 0), -4);
  // Reading for 50 ms gives stray bytes time to arrive before the line counts as silent.
  EXPECT_TRUE(sim->line().read(std::chrono::milliseconds(50)).empty());
  EXPECT_TRUE(sim->raw().empty());
  portClose(h);
}

}  // namespace
}  // namespace ledtest

#include "PicToData.h"
#include "picture.h"

namespace ledtest {
namespace {

// The data bytes of the frames after the handshake.
Bytes frame_data(const std::vector<Bytes>& f) {
  Bytes d;
  // Skips the attention and command frames, then drops the 4 header bytes and the check byte.
  // Padding stays in the result. The list must hold one transfer only, or the next handshake would
  // be taken for data.
  for (size_t i = 2; i < f.size(); ++i) d.insert(d.end(), f[i].begin() + 4, f[i].end() - 1);
  return d;
}

TEST_F(ComPicture, KindTwoConvertsRowByRow) {
  TestPicture pic(16, 2);
  // Colours are 0xBBGGRR, so this is pure red. A row takes 16 / 8 = 2 bytes with the leftmost
  // pixel in the top bit: (9, 1) falls in byte 1 * 2 + 1 = 3 as 0x80 >> 1 = 0x40.
  pic.set(0, 0, 0x0000FF);
  pic.set(9, 1, 0x000008);  // red 8 is lit
  pic.set(10, 1, 0x000007);  // red 7 is not
  auto sim = card(2);
  EXPECT_EQ(ComSendPicData(2, 9600, 1, 4, pic.handle(), 16, 2, 1, 2), 0);
  const auto f = sim->frames();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1], command_frame(0, 1, 20, 1));
  Bytes want(528, 0);
  want[0] = 0x80;
  want[3] = 0x40;
  EXPECT_EQ(frame_data(f), want);
}

TEST_F(ComPicture, OtherKindsConvertIn16RowScan) {
  TestPicture pic(16, 32);
  pic.set(0, 0, 0xFFFFFF);
  pic.set(3, 17, 0xFF0000);  // band row 1, second bit; blue counts for one colour
  // Kind 2 is left out because it converts row by row.
  for (int kind : {0, 1, 3}) {
    auto sim = card(2);
    EXPECT_EQ(ComSendPicData(2, 9600, 1, 0, pic.handle(), 16, 32, 1, kind), 0) << kind;
    const auto f = sim->frames();
    const Bytes d = frame_data(f);
    ASSERT_GE(d.size(), 256u) << kind;
    EXPECT_EQ(d[0], 0x80) << kind;
    // y = 17 is row 1 of the second 16-row band: the band moves the byte on by 16, column 3 adds
    // 3, and the row picks the bit 0x80 >> 1.
    EXPECT_EQ(d[16 + 3], 0x40) << kind;
    size_t lit = 0;
    for (unsigned char b : d) lit += b != 0;
    // Two pixels were set, so a third non-zero byte would mean a stray pixel or dirty padding.
    EXPECT_EQ(lit, 2u) << kind;
  }
}

TEST_F(ComPicture, PortLayerPictureFrameCounts) {
  TestPicture pic(64, 32);
  struct Case {
    int kind, colors, extra, frames, count, cmd;
    bool once;
  };
  // The count is the number of frames plus 256 times either the kind 0 term, 64 / 8 - 1 = 7, or
  // the extra count: 4 + 2 * 256 = 516.
  const Case cases[] = {
      {1, 1, 0, 4, 4, 16, false},
      {0, 1, 0, 4, 4 + 7 * 256, 16, false},
      {2, 2, 0, 1, 1, 16, false},
      {1, 2, 2, 4, 4 + 2 * 256, 11, true},
      {2, 1, 1, 1, 1 + 256, 11, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "K" << c.kind << " C" << c.colors << " once " << c.once);
    auto sim = card(1);
    const int r = c.once ? ComSendPicDataOnce(1, 9600, 5, pic.handle(), 64, 32, c.colors, c.kind,
                                              c.extra)
                         : ComSendPicData(1, 9600, 5, 0, pic.handle(), 64, 32, c.colors, c.kind);
    EXPECT_EQ(r, 0);
    const auto f = sim->frames();
    ASSERT_EQ(f.size(), 2u + c.frames);
    EXPECT_EQ(f[1], command_frame(0, 5, c.cmd, c.count));
  }
}

TEST_F(ComPicture, APictureThatCannotBeConvertedIsMinusFourWithoutOpeningThePort) {
  TestPicture pic(8, 8);
  auto sim = card(1);
  EXPECT_EQ(ComSendPicData(1, 9600, 1, 0, pic.handle(), -8, 8, 1, 1), -4);
  EXPECT_EQ(ComSendPicData(1, 9600, 1, 0, pic.handle(), 40000, 8, 1, 2), -4);
  EXPECT_EQ(ComSendPicDataOnce(1, 9600, 1, pic.handle(), 8, -1, 1, 2, 0), -4);
  EXPECT_TRUE(sim->line().read(std::chrono::milliseconds(50)).empty());
  EXPECT_TRUE(sim->raw().empty());
  // With a usable picture the missing port is what gets reported, so the two failures have
  // different codes.
  EXPECT_EQ(ComSendPicData(7, 9600, 1, 0, pic.handle(), 8, 8, 1, 1), -1);  // no port
}

TEST_F(ComPicture, SendStringSendsTheDrawnText) {
  auto sim = card(1);
  EXPECT_EQ(ComSendString(1, 9600, 1, 0, "AB", "WenQuanYi Zen Hei", 12, 1, 0, 0, 32, 16, 1, 2), 0);
  const auto f = sim->frames();
  ASSERT_EQ(f.size(), 3u);
  const Bytes sent = frame_data(f);
  size_t lit = 0;
  for (unsigned char b : sent) lit += b != 0;
  // Without this check, two blank pictures would also pass the comparison below.
  EXPECT_GT(lit, 0u);
  // The same as drawing and sending by hand.
  const LEDLINK_HDC dc = GDCCreate(32, 16);
  ASSERT_EQ(DrawRectString(dc, "AB", "WenQuanYi Zen Hei", 12, 1, 0, 0, 32, 16), 0);
  EXPECT_EQ(ComSendPicData(1, 9600, 1, 0, dc, 32, 16, 1, 2), 0);
  const auto g = sim->frames();
  ASSERT_EQ(g.size(), 6u);
  // The card has recorded both transfers of 3 frames, so the second one is cut out before its data
  // is compared.
  EXPECT_EQ(frame_data({g[3], g[4], g[5]}), sent);
}

}  // namespace
}  // namespace ledtest
