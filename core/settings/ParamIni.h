// Site customisation: "param.ini" beside the program, read once at start.
// The settings pages never show these values; sites edit the file by hand,
// often with Notepad, so the file may be GBK, UTF-8 or UTF-16LE.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// A small read-only INI file in the manner of the private-profile calls:
// section and key names match without regard to ASCII case, blanks around
// names and values are dropped, a value in matching quotes loses them, lines
// beginning with ';' are comments. A UTF-16LE or UTF-8 byte-order mark is
// honoured; without one, text that is valid UTF-8 is read as UTF-8 (when GBK
// would name more of the known sections, as GBK), else as GBK. Everything is
// held as GBK.
class CProfileIni {
 public:
  // Reads the file. False when it cannot be read (the object is then empty).
  bool Load(const std::string& path);
  // Parses raw file bytes.
  void Parse(std::string_view bytes);

  // The value of the first such key, or nullptr when missing.
  const std::string* Find(std::string_view section, std::string_view key) const;
  // The leading decimal number of the value (0 when it has none); `def`
  // when the key is missing or its value empty.
  int GetInt(std::string_view section, std::string_view key, int def) const;
  // "UTF-16LE", "UTF-8 with BOM", "UTF-8" or "GBK": how the last Parse read.
  const std::string& Encoding() const { return encoding_; }
  bool HasSection(std::string_view section) const;

 private:
  struct Item {
    std::string key, value;
  };
  struct Section {
    std::string name;
    std::vector<Item> items;
  };
  std::vector<Section> sections_;
  std::string encoding_ = "GBK";
};

struct ParamIniSettings {
  std::string path;                  // full path of param.ini
  int custom_mode = 0;               // [系统] 用户定制: 1 opens the serial LED sign
  int keep_today_only = 1;           // [系统] 只保留今天数据
  int auto_call_max_per_window = 0;  // [自动叫号] 窗口最大人数
  int led_com_port = 1;              // [澜屿医院] 串口号, "COM%d"
  int led_baud_rate = 9600;          // [澜屿医院] 波特率
  int led_color = 1;                 // [澜屿医院] 颜色
  int led_brightness = 16;           // [澜屿医院] 亮度
  int screen3_called_rows = 1;       // [取药主显示屏3] 呼叫最大人数
  int screen3_waiting_rows = 30;     // [取药主显示屏3] 等待最大人数
  int screen3_passed_rows = 30;      // [取药主显示屏3] 过号最大人数
  std::string encoding;              // how the file was read
  // What was wrong with the file (GBK; empty when nothing): unreadable,
  // empty, no known section, or a value that is no number. Each is logged
  // at ERROR; the values concerned keep their defaults.
  std::string error;
};

// The program's one record, filled by LoadParamIni.
ParamIniSettings& GetParamIni();

// Builds the path from the program folder, creates an empty file when there
// is none, and reads the ten values (each keeps its default when missing).
// 0 when the path is empty, else 1 (also when GetParamIni().error tells of
// a bad file).
int LoadParamIni();

// Sign address of a window: [澜屿医院] "<n>号窗口屏地址", read from the file at
// each call; the window number itself when the key is missing.
int GetWindowSignAddress(int window);
