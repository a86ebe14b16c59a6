/*
 * Checks the byte frames that an LED sign gets over a serial line, and the step that turns a
 * patient notice into such a frame. The first tests build frames directly and compare addresses,
 * cut names and the check byte. The others run CDeviceManage against one end of a PtyPair and read
 * the bytes at the other end. There the notice picks the window, the queue database gives the
 * called names, and param.ini gives port, colours, addresses and the most names per window. The
 * port must be opened before a notice is sent, and the step reports each part it sends to the
 * debug log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "DeviceManage.h"
#include "LocalDb.h"
#include "ParamIni.h"
#include "PatientNotice.h"
#include "SerialLed.h"
#include "ZV_TriageDB.h"
#include "serialled_fixture.h"
#include "support/fake_clock.h"
#include "support/scoped_env.h"
#include "support/wait.h"

namespace rx::test {
namespace {

using namespace std::chrono_literals;

// "46 42 ..." -> bytes.
Bytes hex(const std::string& text) {
  Bytes out;
  // Takes two digits at a time and skips spaces, so "46 42" gives the bytes 0x46 and 0x42. A
  // single digit left at the end is dropped.
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}
std::string spaces(size_t n) {
  // Gives hex text for hex(), not blanks. The space after each pair lets further bytes be appended
  // directly.
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "20 ";
  return s;
}
Bytes bytes(const SerialLedFrame& f) { return Bytes(f.begin(), f.end()); }
// The text is 16 slots of 8 bytes, 128 in all, whatever the number of names. The frame must be
// whole, as the range isn't checked here.
Bytes text_area(const Bytes& frame) {
  return Bytes(frame.begin() + kSerialLedTextOffset, frame.begin() + kSerialLedTextOffset + 128);
}
Bytes slot(const Bytes& frame, size_t i) {
  auto at = frame.begin() + kSerialLedTextOffset + i * kSerialLedSlotBytes;
  return Bytes(at, at + kSerialLedSlotBytes);
}
// A GBK text padded with spaces to one slot.
Bytes padded(const std::string& gbk) {
  // Expects a text already cut to what the sign shows: resize would also shorten a longer one, and
  // then without regard for character borders.
  Bytes b(gbk.begin(), gbk.end());
  b.resize(kSerialLedSlotBytes, 0x20);
  return b;
}
unsigned char check_of(const Bytes& frame) {
  // Adds bytes 6 to 135, which are colour, brightness and the text, and keeps the low byte. The
  // six bytes before them don't count, so two frames that differ in address alone have the same
  // check byte.
  unsigned sum = 0;
  for (size_t i = 6; i < 136; ++i) sum += frame[i];
  return static_cast<unsigned char>(sum);
}

// ---- the frame ---------------------------------------------------------------

TEST(SerialLedFrame, TwoNamesMakeTheGoldenFrame) {
  // The sum is 1 + 16 for colour and brightness, 863 + 128 and 829 + 128 for the two padded names,
  // and 112 * 32 = 3584 for the empty slots: 5549, whose low byte is 0xAD. The whole frame is 8 +
  // 128 + 1 = 137 bytes.
  Bytes expected = hex("46 42 03 BB 00 82 01 10 D5 C5 C8 FD 20 20 20 20 C0 EE CB C4 20 20 20 20 " +
                       spaces(112) + "AD");
  ASSERT_EQ(expected.size(), kSerialLedFrameSize);
  EXPECT_EQ(bytes(BuildSerialLedFrame(3, 1, 16, {"张三", "李四"})), expected);
}

TEST(SerialLedFrame, NamesAreCutToEightBytesWithoutSplittingACharacter) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"欧阳娜娜娜", "欧阳娜娜"},  // five characters show the first four
      {"A张三李四", "A张三李"},    // the fourth would be cut in half
      {"张三李四", "张三李四"},   {"ABCDEFGHIJ", "ABCDEFGH"}, {"王", "王"}, {"", ""},
  };
  for (const Case& c : cases) {
    Bytes f = bytes(BuildSerialLedFrame(1, 1, 16, {c.name}));
    EXPECT_EQ(slot(f, 0), padded(c.shown)) << c.shown;
    EXPECT_EQ(f[136], check_of(f));
  }
}

TEST(SerialLedFrame, AtMostSixteenNamesArePlaced) {
  std::vector<std::string> names;
  // N16 to N19 have no slot. They are dropped without an error and the frame keeps its size.
  for (int i = 0; i < 20; ++i) names.push_back("N" + std::to_string(i));
  Bytes f = bytes(BuildSerialLedFrame(1, 1, 16, names));
  EXPECT_EQ(slot(f, 0), padded("N0"));
  EXPECT_EQ(slot(f, 15), padded("N15"));
  EXPECT_EQ(f.size(), kSerialLedFrameSize);
  EXPECT_EQ(f[136], check_of(f));
}

TEST(SerialLedFrame, AddressColourBrightnessAndCheckAreLowBytes) {
  struct Case {
    int address, colour, brightness;
  } cases[] = {{1, 1, 16}, {300, 258, 511}, {255, 255, 255}, {0, 0, 0}, {-1, 7, 1000}};
  // Values beyond a byte are cut, not refused: address 300 goes out as 44, colour 258 as 2,
  // brightness 1000 as 232 and address -1 as 255.
  for (const Case& c : cases) {
    Bytes f = bytes(BuildSerialLedFrame(c.address, c.colour, c.brightness, {"张三", "Li"}));
    EXPECT_EQ(f[2], c.address & 0xFF);
    EXPECT_EQ(f[6], c.colour & 0xFF);
    EXPECT_EQ(f[7], c.brightness & 0xFF);
    unsigned sum = (c.colour & 0xFF) + (c.brightness & 0xFF);
    for (unsigned char b : text_area(f)) sum += b;
    EXPECT_EQ(f[136], sum % 256);
  }
}

TEST(SerialLedFrame, TheWindowIsTheCalledOneOfTheNotice) {
  struct Case {
    int old_window, old_state, new_window, new_state;
    bool shown;
    int window;
  } cases[] = {
      {0, 0, 2, 1, true, 2},   // called
      {2, 1, 5, 1, true, 5},   // called again at another window
      {2, 1, 2, 4, true, 2},   // passed
      {2, 1, 2, 2, true, 2},   // served
      {0, 0, 2, 0, false, 0},  // waiting
      {2, 4, 2, 0, false, 0},  // back from passed
  };
  for (const Case& c : cases) {
    PatientNotice n;
    n.old_window = c.old_window;
    n.old_state = c.old_state;
    n.new_window = c.new_window;
    n.new_state = c.new_state;
    // A value that no case expects, so a window that was not written cannot pass. For the cases
    // that show nothing, the value left in it isn't checked.
    int window = -7;
    EXPECT_EQ(SerialLedWindow(n, &window), c.shown);
    if (c.shown) {
      EXPECT_EQ(window, c.window);
    }
  }
}

// ---- the sign step -------------------------------------------------------------

class SerialLedTest : public SerialTest {
 protected:
  // The clock is set first, because which calls are today's depends on it. The database must exist
  // before local_ wraps it, and local_ before SetLocalDb hands it to the code that looks up the
  // names.
  void SetUp() override {
    SerialTest::SetUp();
    StartTestDay(china_, clock_);
    db_ = ZV_TriageDB_new_at(path("queue.db").c_str(), ZV_TRIAGEDB_LAYOUT_FULL);
    ASSERT_NE(db_, nullptr);
    local_ = std::make_unique<CTriageLocalDb>(db_);
    SetLocalDb(local_.get());
    devices_ = std::make_unique<CDeviceManage>(nullptr);
  }

  // Runs against the order of SetUp. The device manager goes first and closes its port, then the
  // shared pointer is cleared before local_ dies, and db_ is freed once nothing wraps it. The
  // param.ini settings are global, so they go back to their defaults for the next test.
  void TearDown() override {
    devices_.reset();
    SetLocalDb(nullptr);
    local_.reset();
    ZV_TriageDB_free(db_);
    GetParamIni() = ParamIniSettings{};
    clock_.reset();
    china_.reset();
    SerialTest::TearDown();
  }

  // Writes param.ini (GBK, as sites keep it) and reads it.
  void Site(const std::string& gbk_ini) {
    write_file(path("param.ini"), gbk_ini);
    ASSERT_EQ(LoadParamIni(), 1);
  }

  // Writes straight into the queue table. The default register time lies on the test day; a row
  // from another day has to give both times.
  void Patient(const char* name, int window, int state, const char* call_time,
               const char* register_time = "2026-03-03 08:00:00") {
    // Keeps counting over all tests of the run, so no two rows share a serial number or an id.
    static int n = 0;
    ++n;
    char sql[512];
    std::snprintf(
        sql, sizeof sql,
        "insert into zvqy_patient(sn, code, name, abbr, dispensary_name, register_time, window, "
        "state, call_time, id) values('S%d', 'C', '%s', '', 'D', '%s', %d, %d, '%s', %d)",
        n, name, register_time, window, state, call_time, n);
    ASSERT_EQ(db_->execute(db_, sql), 1) << sql;
  }

  // The old window and state keep their defaults, as for a patient called for the first time.
  static PatientNotice Called(int window) {
    PatientNotice n;
    n.op = 3;
    n.new_window = window;
    n.new_state = 1;
    return n;
  }

  // Waits up to five seconds for one whole frame and takes it off the line, so the next call
  // starts at the next frame.
  Bytes Frame(PtyPair& sign) { return sign.read_exactly(kSerialLedFrameSize, 5s); }

  std::unique_ptr<FakeClock> clock_;
  ZV_TriageDB* db_ = nullptr;
  std::unique_ptr<CTriageLocalDb> local_;
  std::unique_ptr<CDeviceManage> devices_;

 private:
  std::unique_ptr<ChinaTime> china_;
};

// Port 3 at 9600 baud, colour 2, brightness 8, at most 10 names, and address 7 for the sign of
// window 2. The section of the sign comes last so that a test can append another key to it.
constexpr char kSite[] =
    "[系统]\r\n用户定制=1\r\n[自动叫号]\r\n窗口最大人数=10\r\n"
    "[澜屿医院]\r\n串口号=3\r\n波特率=9600\r\n颜色=2\r\n亮度=8\r\n2号窗口屏地址=7\r\n";

TEST_F(SerialLedTest, TodaysCalledNamesOfTheWindowGoToItsSignInCallOrder) {
  Site(kSite);
  auto sign = Sign(3);
  ASSERT_EQ(devices_->OpenSerialLedAtStart(), 1);
  // Inserted before 李四 but called a minute later. The expected frame has 李四 first, so call_time
  // decides and not the order of the rows.
  Patient("张三", 2, 1, "2026-03-03 09:01:00");
  Patient("李四", 2, 1, "2026-03-03 09:00:00");
  Patient("王五", 2, 0, "");                                            // waiting
  Patient("赵六", 3, 1, "2026-03-03 09:00:30");                         // other window
  Patient("钱七", 2, 1, "2026-03-02 15:00:00", "2026-03-02 14:00:00");  // yesterday's

  EXPECT_EQ(devices_->OnSend_SerialLed_PatientInfo(Called(2)), 1);
  // With colour 2 and brightness 8 the sum is 10 + 991 + 957 + 3584 = 5542, whose low byte is
  // 0xA6. The third byte is the configured address 7, not window 2.
  Bytes expected = hex("46 42 07 BB 00 82 02 08 C0 EE CB C4 20 20 20 20 D5 C5 C8 FD 20 20 20 20 " +
                       spaces(112) + "A6");
  EXPECT_EQ(Frame(*sign), expected);
  // The frame is written in two parts, 6 and 131 bytes, together the 137 of a frame, and each part
  // gets a line of its own.
  EXPECT_EQ(log_.texts(), (std::vector<std::u16string>{
                              u"澜屿LED屏串口数据第一段发送成功，长度为6",
                              u"澜屿LED屏串口数据第二段发送成功，长度为131",
                          }));
}

TEST_F(SerialLedTest, TheSignAddressIsTheWindowNumberUnlessTheSiteSetsOne) {
  Site(std::string(kSite) + "4号窗口屏地址=300\r\n");
  auto sign = Sign(3);
  ASSERT_EQ(devices_->OpenSerialLed(3, 9600), 1);
  // Window 2 has address 7 from the site and window 4 has 300, sent as 44. Windows 3 and 12 have
  // no key and use their own number.
  for (auto [window, address] : {std::pair{2, 7}, {3, 3}, {4, 300 & 0xFF}, {12, 12}}) {
    ASSERT_EQ(devices_->OnSend_SerialLed_PatientInfo(Called(window)), 1);
    Bytes f = Frame(*sign);
    ASSERT_EQ(f.size(), kSerialLedFrameSize);
    EXPECT_EQ(f[2], address) << window;
  }
}

TEST_F(SerialLedTest, PassingTheOnlyCalledPatientBlanksTheSign) {
  Site(kSite);
  auto sign = Sign(3);
  ASSERT_EQ(devices_->OpenSerialLed(3, 9600), 1);
  // The row already has state 4 when the notice arrives, because the step reads the names from the
  // database as they are now. The notice still picks window 2 through its old state, and the empty
  // list gives a text of spaces that wipes the old name.
  Patient("张三", 2, 4, "2026-03-03 09:01:00");  // just passed
  PatientNotice pass;
  pass.op = 4;
  pass.old_window = pass.new_window = 2;
  pass.old_state = 1;
  pass.new_state = 4;
  ASSERT_EQ(devices_->OnSend_SerialLed_PatientInfo(pass), 1);
  Bytes f = Frame(*sign);
  EXPECT_EQ(text_area(f), Bytes(128, 0x20));
  // 2 + 8 + 4096 = 4106, so the check byte is 10.
  EXPECT_EQ(f[136], (2 + 8 + 128 * 0x20) % 256);
}

TEST_F(SerialLedTest, WithoutAMostPerWindowTheTextIsAlwaysSpaces) {
  // The most names per window is left out, and the called patient then doesn't appear. The frame
  // is sent all the same, with the window number as address, colour 1 and brightness 16.
  Site("[系统]\r\n用户定制=1\r\n[澜屿医院]\r\n串口号=3\r\n");
  auto sign = Sign(3);
  ASSERT_EQ(devices_->OpenSerialLedAtStart(), 1);
  Patient("张三", 2, 1, "2026-03-03 09:01:00");
  ASSERT_EQ(devices_->OnSend_SerialLed_PatientInfo(Called(2)), 1);
  Bytes f = Frame(*sign);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), hex("46 42 02 BB 00 82 01 10"));  // the defaults
  EXPECT_EQ(text_area(f), Bytes(128, 0x20));
}

TEST_F(SerialLedTest, LongNamesShowTheirFirstFourCharactersAndSixteenAtMost) {
  // The site allows 50 names and 22 are called, but the sign has 16 slots. The two long names were
  // called first and take slots 0 and 1, which leaves 14 slots for the twenty that follow.
  Site("[系统]\r\n用户定制=1\r\n[自动叫号]\r\n窗口最大人数=50\r\n[澜屿医院]\r\n串口号=3\r\n");
  auto sign = Sign(3);
  ASSERT_EQ(devices_->OpenSerialLedAtStart(), 1);
  Patient("欧阳娜娜娜", 1, 1, "2026-03-03 09:00:00");
  Patient("A张三李四", 1, 1, "2026-03-03 09:00:01");
  for (int i = 0; i < 20; ++i) Patient("王五", 1, 1, "2026-03-03 09:01:00");
  ASSERT_EQ(devices_->OnSend_SerialLed_PatientInfo(Called(1)), 1);
  Bytes f = Frame(*sign);
  EXPECT_EQ(slot(f, 0), padded("欧阳娜娜"));
  EXPECT_EQ(slot(f, 1), padded("A张三李"));
  EXPECT_EQ(slot(f, 15), padded("王五"));
  EXPECT_EQ(f[136], check_of(f));
}

TEST_F(SerialLedTest, ANoticeThatChangesNoCalledPatientSendsNothing) {
  Site(kSite);
  auto sign = Sign(3);
  ASSERT_EQ(devices_->OpenSerialLed(3, 9600), 1);
  PatientNotice waiting;
  waiting.new_window = 2;
  EXPECT_EQ(devices_->OnSend_SerialLed_PatientInfo(waiting), 0);
  // Proving that nothing was sent takes a wait: 50 ms without a byte, and no line in the debug log
  // either.
  EXPECT_TRUE(sign->read(50ms).empty());
  EXPECT_TRUE(log_.texts().empty());
}

TEST_F(SerialLedTest, WithoutAPortTheDebugLogSaysTheSignFailedToStart) {
  Site("[系统]\r\n用户定制=0\r\n");
  // Without a port there is no port object at all, unlike a port that fails to open. Starting and
  // sending together leave just one line in the log.
  EXPECT_EQ(devices_->OpenSerialLedAtStart(), 0);
  EXPECT_EQ(devices_->GetSerialPort(), nullptr);
  EXPECT_EQ(devices_->OnSend_SerialLed_PatientInfo(Called(2)), 0);
  EXPECT_EQ(log_.texts(), std::vector<std::u16string>{u"澜屿LED屏串口初始化失败！"});
}

TEST_F(SerialLedTest, APortThatDidNotOpenReportsBothPartsFailed) {
  Site(kSite);
  EXPECT_EQ(devices_->OpenSerialLed(9, 9600), 0);  // no COM9
  // The port object stays after a failed open. The sign step therefore tries to write, and it
  // reports the second part even though the first has already failed.
  ASSERT_NE(devices_->GetSerialPort(), nullptr);
  EXPECT_EQ(devices_->OnSend_SerialLed_PatientInfo(Called(2)), 0);
  EXPECT_EQ(log_.texts(), (std::vector<std::u16string>{
                              u"澜屿LED屏串口数据第一段发送失败！",
                              u"澜屿LED屏串口数据第二段发送失败！",
                          }));
}

TEST_F(SerialLedTest, OpeningAgainReplacesThePortOnTheSameLine) {
  Site(kSite);
  auto sign = Sign(3);
  ASSERT_EQ(devices_->OpenSerialLed(3, 9600), 1);
  // This reference keeps the old port object alive after it is replaced, so the test can ask
  // whether it was closed. The line itself is the same, and the new speed is read at the sign's
  // end.
  std::shared_ptr<ISerialPort> first = devices_->GetSerialPort();
  ASSERT_EQ(devices_->OpenSerialLed(3, 19200), 1);
  EXPECT_FALSE(first->IsOpen());
  EXPECT_EQ(sign->settings().baud, 19200u);
  ASSERT_EQ(devices_->OnSend_SerialLed_PatientInfo(Called(2)), 1);
  EXPECT_EQ(Frame(*sign).size(), kSerialLedFrameSize);
}

TEST_F(SerialLedTest, TheSignsRepliesReachTheDebugLogAndTheManagerClosesThePort) {
  Site(kSite);
  auto sign = Sign(3);
  ASSERT_EQ(devices_->OpenSerialLedAtStart(), 1);
  std::shared_ptr<ISerialPort> port = devices_->GetSerialPort();
  ASSERT_TRUE(sign->write({0x46, 0x42, 0x4F, 0x4B}));
  // Received bytes are logged as two upper-case hex digits and a space each. They are read in the
  // background, hence the wait.
  ASSERT_TRUE(wait_until([&] { return log_.joined() == u"46 42 4F 4B "; }));
  devices_.reset();
  EXPECT_FALSE(port->IsOpen());
}

TEST_F(SerialLedTest, ChangesOnTwoThreadsAtOnceSendWholeFrames) {
  Site(kSite);
  auto sign = Sign(3);
  ASSERT_EQ(devices_->OpenSerialLed(3, 9600), 1);
  Patient("张三", 2, 1, "2026-03-03 09:01:00");
  Patient("赵六", 3, 1, "2026-03-03 09:00:30");
  // Each frame goes out in two writes. Without a lock around both, the parts of two frames could
  // mix on the line, and the head or check byte of the second half would be wrong.
  std::thread other([&] { devices_->OnSend_SerialLed_PatientInfo(Called(3)); });
  devices_->OnSend_SerialLed_PatientInfo(Called(2));
  other.join();
  Bytes both = sign->read_exactly(2 * kSerialLedFrameSize, 5s);
  ASSERT_EQ(both.size(), 2 * kSerialLedFrameSize);
  std::vector<int> addresses;
  for (size_t k = 0; k < 2; ++k) {
    Bytes f(both.begin() + k * kSerialLedFrameSize, both.begin() + (k + 1) * kSerialLedFrameSize);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 2), hex("46 42"));
    EXPECT_EQ(f[136], check_of(f));
    addresses.push_back(f[2]);
    EXPECT_EQ(slot(f, 0), padded(f[2] == 7 ? "张三" : "赵六"));
  }
  // Either thread may come first, so the addresses are compared in sorted order: 7 for window 2
  // and 3 for window 3.
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(addresses, (std::vector<int>{3, 7}));
}

// The debug log window answers on the UI thread, which may itself be in a
// sign step: a window that runs one on another thread while it handles a
// line, and waits for it, stands in for that.
TEST_F(SerialLedTest, TheDebugLogHearsOfAFrameAfterTheLineIsFreeForTheNext) {
  class BusyWindow : public LogWindow {
   public:
    std::function<void()> step;
    int finished = 0, stuck = 0;
    LRESULT SendMessage(UINT msg, WPARAM w, LPARAM l) override {
      LRESULT r = LogWindow::SendMessage(msg, w, l);
      // exchange empties step before it runs. The inner sign step logs through this same window,
      // and it would otherwise start yet another step from there.
      if (auto run = std::exchange(step, nullptr)) {
        (finishes_within(run, 10s) ? finished : stuck)++;
      }
      return r;
    }
  } window;
  SetWellKnownWindow(WindowRole::DebugLog, &window);
  Site(kSite);
  auto sign = Sign(3);
  ASSERT_EQ(devices_->OpenSerialLed(3, 9600), 1);
  // Set after the port is open, so it is a line about the frame for window 2 that starts the frame
  // for window 3. If the line's lock were still held while logging, the inner step would wait for
  // the outer one and count as stuck after ten seconds.
  window.step = [this] { devices_->OnSend_SerialLed_PatientInfo(Called(3)); };
  ASSERT_EQ(devices_->OnSend_SerialLed_PatientInfo(Called(2)), 1);
  // window is a local object, so the shared log window goes back before it is destroyed.
  SetWellKnownWindow(WindowRole::DebugLog, &log_);
  EXPECT_EQ(window.finished, 1);
  EXPECT_EQ(window.stuck, 0);
  EXPECT_EQ(sign->read_exactly(2 * kSerialLedFrameSize, 5s).size(), 2 * kSerialLedFrameSize);
}

}  // namespace
}  // namespace rx::test
