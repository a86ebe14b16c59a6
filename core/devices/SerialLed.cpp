#include "SerialLed.h"

#include <chrono>
#include <memory>
#include <thread>

#include "DeviceManage.h"
#include "LocalDb.h"
#include "ParamIni.h"
#include "PatientNotice.h"
#include "SerialPort.h"
#include "comm.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/gbk.h"
#include "ss_db.h"

namespace {

constexpr int kCalled = 1;
// The sign takes the body only after it has read the head.
constexpr auto kHeadToBody = std::chrono::milliseconds(50);

unsigned char low_byte(int v) { return static_cast<unsigned char>(v & 0xFF); }

}  // namespace

SerialLedFrame BuildSerialLedFrame(int address, int colour, int brightness,
                                   const std::vector<std::string>& names) {
  SerialLedFrame f;
  f.fill(0x20);
  f[0] = 'F';
  f[1] = 'B';
  f[2] = low_byte(address);
  f[3] = 0xBB;
  f[4] = 0x00;
  f[5] = 0x82;  // bytes from the colour to the last text byte
  f[6] = low_byte(colour);
  f[7] = low_byte(brightness);
  for (size_t i = 0; i < names.size() && i < kSerialLedSlots; ++i) {
    std::string_view cut = rx::gbk_cut(names[i], kSerialLedSlotBytes);
    for (size_t j = 0; j < cut.size(); ++j)
      f[kSerialLedTextOffset + i * kSerialLedSlotBytes + j] = static_cast<unsigned char>(cut[j]);
  }
  unsigned sum = f[6] + f[7];
  for (size_t i = 0; i < kSerialLedSlots * kSerialLedSlotBytes; ++i)
    sum += f[kSerialLedTextOffset + i];
  f[kSerialLedFrameSize - 1] = low_byte(static_cast<int>(sum));
  return f;
}

bool SerialLedWindow(const PatientNotice& notice, int* window) {
  if (notice.new_state == kCalled)
    *window = notice.new_window;
  else if (notice.old_state == kCalled)
    *window = notice.old_window;
  else
    return false;
  return true;
}

std::vector<std::string> ReadSerialLedNames(int window, int limit) {
  std::tm t = rx::now_local();
  std::string today =
      rx::format("%.4d-%.2d-%.2d 00:00:00", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  const ss_db_param args[] = {ss_db_int(window), ss_db_int(kCalled), ss_db_text(today.c_str()),
                              ss_db_int(limit)};
  SS_DB_RESULT* out = nullptr;
  int n = LocalQuery(
      "select name from zvqy_patient where window = ? and state = ? and register_time > ? "
      "order by call_time limit ?",
      args, 4, &out);
  std::unique_ptr<SS_DB_RESULT, void (*)(SS_DB_RESULT*)> rows(out, ss_db_result_free);
  std::vector<std::string> names;
  if (n <= 0 || !rows || rows->ncols < 1) return names;
  for (int r = 0; r < rows->nrows && names.size() < kSerialLedSlots; ++r) {
    const char* s = rows->rows[r][0] ? ss_db_value_as_string(rows->rows[r][0]) : nullptr;
    names.emplace_back(s ? s : "");
  }
  return names;
}

// ---- the device manager's side ---------------------------------------------

int CDeviceManage::OpenSerialLed(int port, int baud) {
  std::lock_guard sign(m_signLock);
  // The line is held exclusively: the old port goes before the new opens.
  SetSerialPort(nullptr);
  auto serial = std::make_shared<CSerialPort>();
  int ok = serial->Open(port, baud);
  serial->StartReader();
  SetSerialPort(serial);
  return ok;
}

int CDeviceManage::OpenSerialLedAtStart() {
  const ParamIniSettings& site = GetParamIni();
  if (site.custom_mode != 1) return 0;
  return OpenSerialLed(site.led_com_port, site.led_baud_rate);
}

int CDeviceManage::OnSend_SerialLed_PatientInfo(const PatientNotice& notice) {
  // One frame at a time: two changes at once would interleave their heads
  // and bodies on the line. The debug log hears how it went once the lock
  // is released, as its window answers on the UI thread, which may be
  // waiting here with a change of its own.
  std::unique_lock sign(m_signLock);
  std::shared_ptr<ISerialPort> port = GetSerialPort();
  if (!port) {
    sign.unlock();
    DebugLogLine("%s", "澜屿LED屏串口初始化失败！");
    return 0;
  }
  int window = 0;
  if (!SerialLedWindow(notice, &window)) return 0;

  const ParamIniSettings& site = GetParamIni();
  SerialLedFrame frame =
      BuildSerialLedFrame(GetWindowSignAddress(window), site.led_color, site.led_brightness,
                          ReadSerialLedNames(window, site.auto_call_max_per_window));
  std::vector<std::string> said;
  const bool head = port->Write(frame.data(), kSerialLedHeadSize) == 1;
  said.push_back(head ? rx::format("澜屿LED屏串口数据第一段发送成功，长度为%d",
                                   static_cast<int>(kSerialLedHeadSize))
                      : "澜屿LED屏串口数据第一段发送失败！");
  std::this_thread::sleep_for(kHeadToBody);
  const size_t body = kSerialLedFrameSize - kSerialLedHeadSize;
  const bool rest = port->Write(frame.data() + kSerialLedHeadSize, body) == 1;
  said.push_back(
      rest ? rx::format("澜屿LED屏串口数据第二段发送成功，长度为%d", static_cast<int>(body))
           : "澜屿LED屏串口数据第二段发送失败！");
  sign.unlock();

  for (const std::string& text : said) DebugLogLine("%s", text.c_str());
  return head && rest ? 1 : 0;
}
