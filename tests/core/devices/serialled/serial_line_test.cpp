/*
 * Checks how port names map to device paths and how rx::SerialLine opens, carries bytes, excludes
 * a second opener and fails. Sign(n) makes a pseudo-terminal that plays the device and links it as
 * COM<n> in the test's port folder, so it has to exist before open is called on that name. The
 * test then works both ends: SerialLine on the port side, the PtyPair on the sign side.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/serial_port.h"
#include "serialled_fixture.h"

namespace rx::test {
namespace {

using namespace std::chrono_literals;

TEST(SerialPortNames, ComNamesOpenTheSerialDevicesWithoutAPortFolder) {
  ScopedEnv ports("SERIAL_PORT_DIR", "");
  unsetenv("SERIAL_PORT_DIR");
  // COM numbers count from one and ttyS devices from zero, so COM1 gives ttyS0 and com12 gives
  // ttyS11. COM0 would fall below the first device, and the last number does not fit a 32-bit int.
  const std::pair<const char*, const char*> cases[] = {  // name, path
      {"COM1", "/dev/ttyS0"},
      {"com12", "/dev/ttyS11"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"COM0", ""},
      {"COM", ""},
      {"COM-1", ""},
      {"COM1a", ""},
      {"LPT1", ""},
      {"", ""},
      {"COM99999999999", ""},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(rx::serial_port_path(name), path) << name;
  // With a port folder set the number is kept as it stands and the name is put in capitals: com3
  // gives COM3 in that folder, not a name one lower.
  setenv("SERIAL_PORT_DIR", "/x/ports", 1);
  EXPECT_EQ(rx::serial_port_path("COM3"), "/x/ports/COM3");
  EXPECT_EQ(rx::serial_port_path("com3"), "/x/ports/COM3");
  EXPECT_EQ(rx::serial_port_path("COM0"), "");
}

using SerialLineTest = SerialTest;

TEST_F(SerialLineTest, OpensTheLinkedPortRawEightNoneOneAtAnyBaudRate) {
  auto sign = Sign(3);
  // 9600 and 115200 have standard termios speed constants; 250000 has none, so it shows that
  // arbitrary rates get through.
  for (int baud : {9600, 115200, 250000}) {
    rx::SerialLine line;
    ASSERT_TRUE(line.open("COM3", baud)) << line.last_error();
    LineSettings s = sign->settings();
    EXPECT_EQ(s.baud, static_cast<unsigned>(baud));
    EXPECT_EQ(s.data_bits, 8);
    EXPECT_EQ(s.parity, 'N');
    EXPECT_EQ(s.stop_bits, 1);
    EXPECT_TRUE(s.raw);
    EXPECT_FALSE(s.flow_control);
  }
}

TEST_F(SerialLineTest, BytesGoBothWaysUntouched) {
  auto sign = Sign(3);
  rx::SerialLine line;
  ASSERT_TRUE(line.open("COM3", 9600)) << line.last_error();
  // These bytes are ones a terminal may alter or act on: line feed and carriage return, the
  // interrupt character 0x03, and 0x11 and 0x13, which software flow control would swallow.
  const Bytes out = {'F', 'B', 0x0A, 0x0D, 0x00, 0xFF, 0x03, 0x11, 0x13};
  ASSERT_TRUE(line.write(out.data(), out.size(), 1000));
  EXPECT_EQ(sign->read_exactly(out.size(), 5s), out);

  unsigned char buf[16];
  EXPECT_EQ(line.read(buf, sizeof buf, 0), 0);  // nothing waits
  ASSERT_TRUE(sign->write(out));
  long n = line.read(buf, sizeof buf, 5000);
  ASSERT_GT(n, 0);
  Bytes in(buf, buf + n);
  // A serial read may return only part of what was sent, so pieces are gathered until all nine
  // bytes are in.
  while (in.size() < out.size()) {
    n = line.read(buf, sizeof buf, 5000);
    ASSERT_GT(n, 0);
    in.insert(in.end(), buf, buf + n);
  }
  EXPECT_EQ(in, out);
  EXPECT_EQ(line.available(), 0);
}

TEST_F(SerialLineTest, APortIsHeldByOneOpenerAtATime) {
  auto sign = Sign(3);
  rx::SerialLine first, second;
  ASSERT_TRUE(first.open("COM3", 9600));
  // Both lines live in one process, so a lock owned by the process, such as an fcntl record lock,
  // would not refuse the second open.
  EXPECT_FALSE(second.open("COM3", 9600));
  EXPECT_NE(second.last_error().find("in use"), std::string::npos) << second.last_error();
  EXPECT_FALSE(second.is_open());
  first.close();
  EXPECT_TRUE(second.open("COM3", 9600)) << second.last_error();
}

TEST_F(SerialLineTest, OpenFailsClearlyForWhatIsNotAUsablePort) {
  write_file(path("ports/COM5"), "not a tty");
  auto sign = Sign(3);
  struct Case {
    const char* name;
    int baud;
    const char* error;
  } cases[] = {
      {"COM4", 9600, "cannot open"},        // no such port
      {"COM5", 9600, "not a serial line"},  // a plain file
      {"COM3", 0, "baud rate"},
      {"COM3", -9600, "baud rate"},
      {"LPT1", 9600, "not a serial port name"},
  };
  for (const Case& c : cases) {
    rx::SerialLine line;
    EXPECT_FALSE(line.open(c.name, c.baud)) << c.name;
    EXPECT_FALSE(line.is_open());
    EXPECT_NE(line.last_error().find(c.error), std::string::npos) << line.last_error();
  }
}

TEST_F(SerialLineTest, AClosedLineNeitherReadsNorWrites) {
  auto sign = Sign(3);
  rx::SerialLine line;
  unsigned char b = 0x41;
  EXPECT_FALSE(line.write(&b, 1, 100));
  // A closed line answers -1, which keeps it apart from the 0 of an open line where nothing waits.
  EXPECT_EQ(line.read(&b, 1, 0), -1);
  EXPECT_EQ(line.available(), -1);
  ASSERT_TRUE(line.open("COM3", 9600));
  line.close();
  line.close();
  EXPECT_FALSE(line.write(&b, 1, 100));
  EXPECT_EQ(line.available(), -1);
}

TEST_F(SerialLineTest, AWriteThatFindsNoRoomGivesUpAtItsTimeOut) {
  auto sign = Sign(3);  // never reads
  rx::SerialLine line;
  ASSERT_TRUE(line.open("COM3", 9600));
  // One mebibyte is far more than a pseudo-terminal buffers, so with no reader the write has to
  // stall and run into its 200 ms limit.
  const Bytes lots(1 << 20, 0x55);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(line.write(lots.data(), lots.size(), 200));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace rx::test
