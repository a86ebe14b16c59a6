/*
 * Exercises the serial port layer against a pseudo-terminal: the library opens one end through a
 * COM name, while the test holds the other end to inspect line settings, read what was sent or
 * supply input. A test links the line first, then opens the port, and waits for its input to be
 * queued before reading, so that results don't depend on timing. Recorded pauses show how often a
 * reader polled. Handles are positive, and 0 means that opening failed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <asm/termbits.h>
#include <fcntl.h>
#include <unistd.h>

#include "GenComm.h"
#include "com_card_sim.h"
#include "counted_text.h"
#include "support/wait.h"

namespace ledtest {
namespace {

using rx::test::PtyPair;

class ComPort : public ComTest {
 protected:
  // True when `h` is the handle of an open port, which it then closes.
  static bool OpenedAndClosed(int h) {
    if (h <= 0) return false;
    portClose(h);
    return true;
  }
  // A bare line linked as COM<com>, with nobody answering.
  PtyPair& line(int com) {
    // EXPECT is used because ASSERT returns without a value and can't stand in a function that
    // returns a reference.
    EXPECT_TRUE(pty_.ok());
    EXPECT_TRUE(pty_.link_as(port_path(com)));
    return pty_;
  }
  // Waits until the far end's bytes are in the port's input queue.
  void queued(PtyPair& p, int n) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(rx::test::wait_until([&] { return p.queued_for_slave() >= n; }));
  }
  PtyPair pty_;
};

TEST_F(ComPort, PortNamesMapToTheFolderOrToTheSerialDevices) {
  EXPECT_EQ(serial_port_path("COM3"), port_path(3));
  EXPECT_EQ(serial_port_path("com12"), port_path(12));
  EXPECT_EQ(serial_port_path("/dev/ttyUSB0"), "/dev/ttyUSB0");
  // Without the folder, COM numbers map to the serial devices one lower: COM1 is ttyS0 and COM4 is
  // ttyS3. That is why COM0 is among the bad names below.
  unsetenv("SERIAL_PORT_DIR");
  EXPECT_EQ(serial_port_path("Com1"), "/dev/ttyS0");
  EXPECT_EQ(serial_port_path("COM4"), "/dev/ttyS3");
  for (const char* bad : {"", "COM", "COM0", "COM-1", "COM03", "COM1x", "LPT1", "ports/COM1"})
    EXPECT_EQ(serial_port_path(bad), "") << bad;
}

struct SettingsCase {
  int parity;
  int data_bits;
  int stop_bits;
  unsigned want;  // control flags besides CREAD | CLOCAL
};

// On Linux, CMSPAR makes the parity bit constant: with PARODD it is mark (1), without it space
// (0). Letters work in either case, and 'x' shows that an unknown letter means no parity. The
// flags are computed without a port, so no fixture is needed.
TEST(ComLine, ParityLetterDataBitsAndStopBitsGiveTheLineFlags) {
  const SettingsCase cases[] = {
      {'n', 8, 1, CS8},
      {'N', 7, 2, CS7 | CSTOPB},
      {'x', 5, 0, CS5},
      {'e', 8, 1, CS8 | PARENB},
      {'E', 6, 1, CS6 | PARENB},
      {'o', 8, 1, CS8 | PARENB | PARODD},
      {'O', 8, 1, CS8 | PARENB | PARODD},
      {'M', 8, 1, CS8 | PARENB | PARODD | CMSPAR},
      {'s', 8, 1, CS8 | PARENB | CMSPAR},
      {'N', 3, 1, CS8},  // outside 4 .. 8: 8
      {'N', 9, 1, CS8},
      {'N', 8, 3, CS8},  // only 2 gives two stop bits
      {0x100 | 'E', 8, 1, CS8 | PARENB},  // the low byte is the letter
  };
  for (const auto& c : cases)
    EXPECT_EQ(comm_cflag(c.parity, c.data_bits, c.stop_bits), c.want | CREAD | CLOCAL)
        << char(c.parity) << " " << c.data_bits << " " << c.stop_bits;
  // 0 means that the settings are refused. It can't be mistaken for a valid result, since those
  // carry CREAD and CLOCAL even where the size flag itself is 0, as CS5 is on Linux.
  EXPECT_EQ(comm_cflag('N', 4, 1), 0u);
}

TEST_F(ComPort, OpenLeavesTheLineRawWithoutFlowControl) {
  PtyPair& p = line(3);
  for (int stop : {1, 2}) {
    int h = CommPortOpen("COM3", 9600, 'N', 8, stop);
    ASSERT_GT(h, 0);
    rx::test::LineSettings s = p.settings();
    EXPECT_EQ(s.baud, 9600u);
    EXPECT_EQ(s.stop_bits, stop);
    EXPECT_TRUE(s.raw);
    EXPECT_FALSE(s.flow_control);
    EXPECT_FALSE(s.parity_check);
    // With VMIN and VTIME both 0 a read returns at once with whatever is queued, possibly nothing.
    // The waiting is then left to the readers' own polling.
    EXPECT_EQ(s.vmin, 0);
    EXPECT_EQ(s.vtime, 0);
    portClose(h);
  }
  // A pseudo-terminal keeps 8 bits without parity; asking for others still opens.
  EXPECT_TRUE(OpenedAndClosed(CommPortOpen("COM3", 9600, 'E', 7, 1)));
}

TEST_F(ComPort, OpenTakesTheCardRatesThatHaveNoStandardConstant) {
  PtyPair& p = line(2);
  // 14400, 28800 and 76800 have no B constant on common Linux platforms, so the rate has to be set
  // as a plain number. The other two do have one and must come out just as exact.
  for (unsigned baud : {14400u, 28800u, 76800u, 115200u, 230400u}) {
    int h = CommPortOpen("COM2", static_cast<int>(baud), 'N', 8, 1);
    ASSERT_GT(h, 0);
    EXPECT_EQ(p.settings().baud, baud);
    portClose(h);
  }
}

TEST_F(ComPort, CountedTextNameOpensByItsLength) {
  line(5);
  CountedText name("COM5");
  int h = portOpen(name.text(), 19200, 'N', 8, 1);
  EXPECT_GT(h, 0);
  EXPECT_EQ(pty_.settings().baud, 19200u);
  portClose(h);
  // The length decides, not the NUL: "COM5" cut to "COM".
  CountedText cut("COM5");
  const std::int32_t three = 3;
  // The length is a 32-bit number at offset 4 of the buffer. With 3 the name is "COM", which has
  // no port number, although the "5" still follows in memory.
  std::memcpy(cut.mem.data() + 4, &three, 4);
  EXPECT_EQ(portOpen(cut.text(), 9600, 'N', 8, 1), 0);
  EXPECT_EQ(portOpen(nullptr, 9600, 'N', 8, 1), 0);
}

TEST_F(ComPort, CountedTextNameIsReadOnlyUpToItsNul) {
  line(7);
  // A length larger than the text: the name ends at the NUL, and nothing
  // past the text's own bytes is read (the buffer is exactly their size).
  CountedText name("COM7");
  const std::int32_t hundred = 100;
  // The result shows that the name still reads as "COM7"; a read past the buffer would show only
  // under a memory checker.
  std::memcpy(name.mem.data() + 4, &hundred, 4);
  EXPECT_TRUE(OpenedAndClosed(portOpen(name.text(), 9600, 'N', 8, 1)));
}

TEST_F(ComPort, OpenFailsWithoutAPortOrWithBadSettings) {
  line(1);
  EXPECT_EQ(CommPortOpen("COM9", 9600, 'N', 8, 1), 0);   // no such port
  EXPECT_EQ(CommPortOpen(nullptr, 9600, 'N', 8, 1), 0);
  EXPECT_EQ(CommPortOpen("COM1", 0, 'N', 8, 1), 0);      // no rate
  EXPECT_EQ(CommPortOpen("COM1", -9600, 'N', 8, 1), 0);
  EXPECT_EQ(CommPortOpen("COM1", 9600, 'N', 4, 1), 0);   // no line takes 4 data bits
  // A plain file can be opened but has no line settings, so this failure comes after the open has
  // succeeded.
  write_file(path("ports/COM7"), "not a tty");
  EXPECT_EQ(CommPortOpen("COM7", 9600, 'N', 8, 1), 0);
  // The port still opens afterwards: every failure closed what it opened.
  EXPECT_TRUE(OpenedAndClosed(CommPortOpen("COM1", 9600, 'N', 8, 1)));
}

TEST_F(ComPort, APortIsNotSharedWhileOpen) {
  line(4);
  int h = CommPortOpen("COM4", 9600, 'N', 8, 1);
  ASSERT_GT(h, 0);
  // Both opens come from one process, so fcntl record locks would not be enough here: they don't
  // conflict within a process.
  EXPECT_EQ(CommPortOpen("COM4", 9600, 'N', 8, 1), 0);
  portClose(h);
  EXPECT_TRUE(OpenedAndClosed(CommPortOpen("COM4", 9600, 'N', 8, 1)));
}

TEST_F(ComPort, SendWritesTheBytesOfTheArray) {
  PtyPair& p = line(1);
  int h = CommPortOpen("COM1", 9600, 'N', 8, 1);
  ASSERT_GT(h, 0);
  const unsigned char bytes[] = {0xAA, 0x55, 0x00, 0x01, 0x0D, 0x0A, 0x1A, 0x11};
  // The third argument is the highest index of the array and the fourth the number of bytes to
  // send, so 7 allows a count of up to 8.
  EXPECT_NE(Send(h, bytes, 7, 8), 0);
  // No byte is mapped or swallowed on the way: CR, LF, EOF and XON pass.
  EXPECT_EQ(p.read_exactly(8, std::chrono::seconds(5)), Bytes(bytes, bytes + 8));
  EXPECT_NE(Send(h, bytes, 7, 3), 0);
  EXPECT_EQ(p.read_exactly(3, std::chrono::seconds(5)), Bytes(bytes, bytes + 3));
  // Sending nothing counts as success, so the result is still non-zero.
  EXPECT_NE(Send(h, bytes, 7, 0), 0);
  portClose(h);
}

TEST_F(ComPort, SendRefusesCountsPastTheArrayAndUnknownHandles) {
  PtyPair& p = line(1);
  int h = CommPortOpen("COM1", 9600, 'N', 8, 1);
  ASSERT_GT(h, 0);
  const unsigned char bytes[4] = {1, 2, 3, 4};
  // Highest index 3 means 4 bytes, so 5 is refused outright. The empty read further down shows
  // that no shortened part was sent either.
  EXPECT_EQ(Send(h, bytes, 3, 5), 0);
  EXPECT_EQ(Send(h, bytes, 3, -1), 0);
  EXPECT_EQ(Send(h, nullptr, 3, 2), 0);
  EXPECT_EQ(Send(0, bytes, 3, 4), 0);
  EXPECT_EQ(Send(h + 100, bytes, 3, 4), 0);
  EXPECT_TRUE(p.read(std::chrono::milliseconds(50)).empty());
  portClose(h);
  EXPECT_EQ(Send(h, bytes, 3, 4), 0);  // closed
  portClose(h);                        // closing twice does nothing
  portClose(0);
}

TEST_F(ComPort, GetsReturnsAtTheFirstPollThatFindsData) {
  PtyPair& p = line(1);
  int h = CommPortOpen("COM1", 9600, 'N', 8, 1);
  ASSERT_GT(h, 0);
  count_pauses();
  p.write({0xA5, 0x02, 0x01});
  // With the bytes already queued, the first poll must find them; otherwise a pause could be
  // recorded and the test would depend on timing.
  queued(p, 3);
  unsigned char buf[16] = {};
  EXPECT_EQ(Gets(h, buf, 15), 3);
  EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0xA5, 0x02, 0x01}));
  EXPECT_TRUE(pauses().empty());
  portClose(h);
}

TEST_F(ComPort, ReadersOnASilentPortPollTheirCountOfTimes) {
  line(1);
  int h = CommPortOpen("COM1", 9600, 'N', 8, 1);
  ASSERT_GT(h, 0);
  count_pauses();
  unsigned char buf[300];
  // Gets takes the highest index, 299, where GetsLong takes the size, 300. The silent waits add up
  // to 51 * 20 = 1020 ms for Gets, 11 * 100 = 1100 ms for GetsLong and 3 * 10 = 30 ms for
  // ComFlush.
  EXPECT_EQ(Gets(h, buf, 299), 0);
  EXPECT_EQ(pauses(), std::vector<int>(51, 20));
  // The list keeps growing across calls, so it is emptied before the next reader is measured.
  pauses().clear();
  EXPECT_EQ(GetsLong(h, buf, 300), 0);
  EXPECT_EQ(pauses(), std::vector<int>(11, 100));
  pauses().clear();
  ComFlush(h);
  EXPECT_EQ(pauses(), std::vector<int>(3, 10));
  portClose(h);
}

TEST_F(ComPort, GetsOnASilentPortTakesAboutASecond) {
  line(1);
  int h = CommPortOpen("COM1", 9600, 'N', 8, 1);
  ASSERT_GT(h, 0);
  unsigned char buf[8];
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Gets(h, buf, 7), 0);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - t0)
                      .count();
  // Pauses are not recorded here, so real time is measured. 51 pauses of 20 ms give at least 1020
  // ms; the wide upper limit leaves room for a busy machine.
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 3000);
  portClose(h);
}

TEST_F(ComPort, ReadersCopyAtMostTheBufferAndLeaveTheRestQueued) {
  PtyPair& p = line(1);
  int h = CommPortOpen("COM1", 9600, 'N', 8, 1);
  ASSERT_GT(h, 0);
  count_pauses();
  Bytes many(300);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<unsigned char>(i);
  p.write(many);
  queued(p, 300);
  // The last 4 bytes are a guard: they keep 0xEE unless a reader writes past the array it was
  // given.
  unsigned char small[4 + 4];
  std::memset(small, 0xEE, sizeof small);
  EXPECT_EQ(Gets(h, small, 3), 4);  // the array small[0..3]
  EXPECT_EQ(Bytes(small, small + 4), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(small[4], 0xEE);
  unsigned char big[1000];
  EXPECT_EQ(Gets(h, big, 999), 256);  // at most 256 a read
  EXPECT_EQ(big[0], 4);
  EXPECT_EQ(GetsLong(h, big, 10), 10);
  EXPECT_EQ(big[0], many[4 + 256]);
  // The reads take 4, 256 and 10 of the 300 bytes, which leaves 30. Nothing was dropped when a
  // buffer was smaller than the queue.
  EXPECT_EQ(Gets(h, big, 999), 300 - 4 - 256 - 10);
  EXPECT_EQ(Gets(h, nullptr, 10), 0);
  // A highest index of -1 describes an empty array.
  EXPECT_EQ(Gets(h, big, -1), 0);
  portClose(h);
}

TEST_F(ComPort, ReadersOfAClosedOrUnknownHandleReturnAtOnce) {
  count_pauses();
  unsigned char buf[8];
  EXPECT_EQ(Gets(0, buf, 7), 0);
  // Descriptor 1 is normally the process's standard output, so being an open descriptor is not
  // enough to be accepted as a port.
  EXPECT_EQ(Gets(1, buf, 7), 0);  // not a port this library opened
  EXPECT_EQ(GetsLong(0, buf, 8), 0);
  ComFlush(0);
  // A silent port also returns 0, so only the lack of pauses shows that these calls gave up
  // without polling.
  EXPECT_TRUE(pauses().empty());
}

TEST_F(ComPort, FlushDiscardsWhatIsQueued) {
  PtyPair& p = line(1);
  int h = CommPortOpen("COM1", 9600, 'N', 8, 1);
  ASSERT_GT(h, 0);
  p.write({1, 2, 3});
  // Flushing before the bytes have arrived could leave them to be queued afterwards.
  queued(p, 3);
  ComFlush(h);
  EXPECT_EQ(p.queued_for_slave(), 0);
  portClose(h);
}

}  // namespace
}  // namespace ledtest
