// Any bytes as param.ini, read as GBK, UTF-8 and UTF-16LE (the byte-order
// marks pick the decoding), through the parser and the program's own load.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "ParamIni.h"
#include "fuzz_home.h"

namespace {

std::string g_file;

void Look(const CProfileIni& ini) {
  static const char* const kSections[] = {"系统", "自动叫号", "澜屿医院", "取药主显示屏3", ""};
  static const char* const kKeys[] = {"用户定制", "只保留今天数据", "窗口最大人数", "串口号",
                                      "波特率",   "颜色",           "亮度",         "呼叫最大人数",
                                      ""};
  for (const char* s : kSections)
    for (const char* k : kKeys) {
      ini.GetInt(s, k, -7);
      if (const std::string* v = ini.Find(s, k)) {
        // Values come trimmed, with no line ends.
        if (v->find_first_of("\r\n") != std::string::npos) __builtin_trap();
      }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = MakeFuzzHome("param");
  setenv("RXQUEUE_HOME", dir.c_str(), 1);
  g_file = dir + "/param.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (std::string_view mark : {std::string_view(), std::string_view("\xEF\xBB\xBF"),
                                std::string_view("\xFF\xFE")}) {
    CProfileIni ini;
    ini.Parse(std::string(mark) + std::string(in));
    Look(ini);
  }
  {
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out.write(in.data(), static_cast<std::streamsize>(in.size()));
  }
  LoadParamIni();
  return 0;
}
