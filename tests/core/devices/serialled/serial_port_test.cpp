/*
 * Checks CSerialPort from opening by number to the end of its reader thread. Bytes the sign sends
 * are taken by ReadPass, called directly or by the reader thread, turned into hex text and sent to
 * whichever window holds the DebugLog role. That is normally the fixture's log_; the last two
 * tests put in a window of their own, which closes or frees the port from inside the send, and
 * give the role back to log_ before that window goes out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "SerialPort.h"
#include "serialled_fixture.h"
#include "support/wait.h"

namespace rx::test {
namespace {

using namespace std::chrono_literals;
using SerialPortTest = SerialTest;

TEST(SerialPortLines, ReceivedBytesAreHexInLinesOfAtMost255Characters) {
  // Each byte takes three characters, two hex digits and a space, so 85 bytes fill a line of 255
  // exactly. 200 bytes split as 85 + 85 + 30, giving lengths 255, 255 and 90; no bytes give no
  // lines at all.
  struct Case {
    size_t bytes;
    std::vector<size_t> line_lengths;
  } cases[] = {
      {0, {}}, {1, {3}}, {85, {255}}, {86, {255, 3}}, {200, {255, 255, 90}},
  };
  for (const Case& c : cases) {
    Bytes data(c.bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    auto lines = CSerialPort::FormatReceivedLines(data.data(), data.size());
    ASSERT_EQ(lines.size(), c.line_lengths.size()) << c.bytes;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), c.line_lengths[i]);
  }
  const unsigned char some[] = {0x00, 0x0A, 0xAB, 0xFF};
  EXPECT_EQ(CSerialPort::FormatReceivedLines(some, 4), std::vector<std::string>{"00 0A AB FF "});
}

TEST_F(SerialPortTest, OpensComByNumberAndWritesReachTheSign) {
  auto sign = Sign(3);
  CSerialPort port;
  ASSERT_EQ(port.Open(3, 19200), 1);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(sign->settings().baud, 19200u);
  // The zero byte in the middle shows that the length passed, not a terminator, decides how much
  // is written.
  const Bytes frame = {'F', 'B', 0x01, 0xBB, 0x00, 0x82};
  EXPECT_EQ(port.Write(frame.data(), frame.size()), 1);
  EXPECT_EQ(sign->read_exactly(frame.size(), 5s), frame);
}

TEST_F(SerialPortTest, WritesFailOnAPortThatDidNotOpenOrWasClosed) {
  auto sign = Sign(3);
  CSerialPort missing;
  EXPECT_EQ(missing.Open(9, 9600), 0);
  EXPECT_FALSE(missing.IsOpen());
  const unsigned char b[] = {0x46};
  EXPECT_EQ(missing.Write(b, 1), 0);

  CSerialPort port;
  ASSERT_EQ(port.Open(3, 9600), 1);
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Write(b, 1), 0);
  port.Close();  // a second close does nothing
}

TEST_F(SerialPortTest, OneReaderPassCopiesWhatTheSignSentToTheDebugLog) {
  auto sign = Sign(3);
  CSerialPort port;
  ASSERT_EQ(port.Open(3, 9600), 1);
  EXPECT_EQ(port.ReadPass(), 0);
  EXPECT_TRUE(log_.texts().empty());

  ASSERT_TRUE(sign->write({0x4F, 0x4B, 0x0D}));
  int taken = 0;
  // The three bytes may be spread over several passes, so the counts are added up until all have
  // been taken. Joining the texts makes the check independent of how they were split.
  ASSERT_TRUE(wait_until([&] { return (taken += port.ReadPass()) >= 3; }));
  EXPECT_EQ(log_.joined(), u"4F 4B 0D ");
}

TEST_F(SerialPortTest, TheReaderThreadCopiesRepliesAsTheyCome) {
  auto sign = Sign(3);
  CSerialPort port;
  ASSERT_EQ(port.Open(3, 9600), 1);
  ASSERT_TRUE(port.StartReader());
  // A second start is refused while a reader runs, and the first reader carries on.
  EXPECT_FALSE(port.StartReader());
  EXPECT_TRUE(port.ReaderRunning());
  ASSERT_TRUE(sign->write({0x01, 0x02}));
  ASSERT_TRUE(wait_until([&] { return log_.joined() == u"01 02 "; }));
  ASSERT_TRUE(sign->write(Bytes(100, 0xEE)));
  // The 6 is the earlier two bytes at three characters each, and the 300 is the new 100 bytes.
  // Only the total is fixed, since the thread may cut the run into texts anywhere.
  ASSERT_TRUE(wait_until([&] { return log_.joined().size() == 6 + 300; }));
  for (const auto& t : log_.texts()) EXPECT_LE(t.size(), 255u);
  port.Close();
  EXPECT_FALSE(port.ReaderRunning());
}

TEST_F(SerialPortTest, CloseEndsAndJoinsTheReaderWhileBytesStillArrive) {
  auto sign = Sign(3);
  auto port = std::make_unique<CSerialPort>();
  ASSERT_EQ(port->Open(3, 9600), 1);
  ASSERT_TRUE(port->StartReader());
  // The sign keeps talking, a pair of bytes a millisecond, well under what
  // the line holds unread.
  std::atomic<bool> sending{true};
  std::thread device([&] {
    for (int i = 0; sending && i < 1000; ++i) {
      sign->write({0xA5, 0x5A});
      std::this_thread::sleep_for(1ms);
    }
  });
  // The results are kept in variables and checked after the join. An ASSERT that returned early
  // here would destroy a joinable std::thread, which ends the whole process.
  const bool heard = wait_until([&] { return log_.texts().size() >= 3; });
  port->Close();
  const bool running = port->ReaderRunning(), open = port->IsOpen();
  port.reset();
  sending = false;
  device.join();
  EXPECT_TRUE(heard);
  EXPECT_FALSE(running);
  EXPECT_FALSE(open);
}

TEST_F(SerialPortTest, AReaderOnAPortThatNeverOpenedRunsIdleAndStops) {
  CSerialPort port;
  EXPECT_EQ(port.Open(7, 9600), 0);
  // The reader starts even though Open failed; it has nothing to read and runs until Close.
  ASSERT_TRUE(port.StartReader());
  EXPECT_TRUE(port.ReaderRunning());
  port.Close();
  EXPECT_FALSE(port.ReaderRunning());
  EXPECT_TRUE(log_.texts().empty());
}

TEST_F(SerialPortTest, ClosingOnePortLeavesAnotherPortsReaderRunning) {
  auto sign3 = Sign(3), sign4 = Sign(4);
  CSerialPort first, second;
  ASSERT_EQ(first.Open(3, 9600), 1);
  ASSERT_EQ(second.Open(4, 9600), 1);
  ASSERT_TRUE(first.StartReader());
  ASSERT_TRUE(second.StartReader());
  first.Close();
  // Both ports log to the same window, but only the sign on COM4 sends, so this text can come only
  // from the second port's reader.
  ASSERT_TRUE(sign4->write({0x34}));
  ASSERT_TRUE(wait_until([&] { return log_.joined() == u"34 "; }));
  EXPECT_TRUE(second.ReaderRunning());
}

TEST_F(SerialPortTest, ThePortCanBeClosedFromTheReadersOwnLogLine) {
  // A debug log window that closes the port when the first reply shows.
  class Closer : public LogWindow {
   public:
    CSerialPort* port = nullptr;
    LRESULT SendMessage(UINT msg, WPARAM w, LPARAM l) override {
      LRESULT r = LogWindow::SendMessage(msg, w, l);
      // This runs on the reader thread, inside its own send. A thread cannot join itself, so Close
      // must return here without waiting for the reader to end.
      if (port) port->Close();
      return r;
    }
  } closer;
  auto sign = Sign(3);
  auto port = std::make_unique<CSerialPort>();
  closer.port = port.get();
  SetWellKnownWindow(WindowRole::DebugLog, &closer);
  ASSERT_EQ(port->Open(3, 9600), 1);
  ASSERT_TRUE(port->StartReader());
  ASSERT_TRUE(sign->write({0x99}));
  ASSERT_TRUE(wait_until([&] { return !port->ReaderRunning(); }));
  EXPECT_FALSE(port->IsOpen());
  closer.port = nullptr;
  port.reset();  // joins the reader that ended itself
  SetWellKnownWindow(WindowRole::DebugLog, &log_);
  EXPECT_EQ(closer.joined(), u"99 ");
}

TEST_F(SerialPortTest, ThePortCanBeFreedFromTheReadersOwnLogLine) {
  // A debug log window that frees the port when the first reply shows: the
  // reader must not touch the freed port afterwards.
  class Freer : public LogWindow {
   public:
    // The window owns the port, so the reset in SendMessage runs the port's destructor on the
    // reader thread while that thread is still inside the send.
    std::unique_ptr<CSerialPort> port;
    std::atomic<bool> freed{false};
    LRESULT SendMessage(UINT msg, WPARAM w, LPARAM l) override {
      LRESULT r = LogWindow::SendMessage(msg, w, l);
      if (port) {
        port.reset();
        // Set only after the reset has returned, so the test's wait ends once the destructor is
        // done. It is atomic because the reader thread writes it and the test thread polls it.
        freed = true;
      }
      return r;
    }
  } freer;
  auto sign = Sign(3);
  freer.port = std::make_unique<CSerialPort>();
  ASSERT_EQ(freer.port->Open(3, 9600), 1);
  SetWellKnownWindow(WindowRole::DebugLog, &freer);
  ASSERT_TRUE(freer.port->StartReader());
  ASSERT_TRUE(sign->write({0x77, 0x78}));
  ASSERT_TRUE(wait_until([&] { return freer.freed.load(); }));
  // The port is gone; more bytes on the line find no reader.
  ASSERT_TRUE(sign->write({0x79}));
  SetWellKnownWindow(WindowRole::DebugLog, &log_);
  EXPECT_EQ(freer.joined(), u"77 78 ");
}

}  // namespace
}  // namespace rx::test
