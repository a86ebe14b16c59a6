#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// The host's 67 functions.
const std::set<std::string> kHostFunctions = {
    "NetSetSenddataNum", "setsaveusbfilename", "setsaveusbflag", "NetSendTrainString",
    "NetSendTrainInfo", "NetTrainInfoSaveToUsb", "NetGetErrmsg", "Send", "ComSendString",
    "NetSendString", "GetBcc", "Gets", "portClose", "CommPortOpen", "portOpen",
    "ComListSend", "ComListSendNew", "ComTimeSend", "ComCardParamSet", "ComComSet",
    "ComIPComSet", "ComCardParamGet", "ComPicSendData", "ComPicSendDataOnce",
    "ComSetLightness", "ComCheckDateTime", "ComShut", "ComSetAutoOpen", "ComSendList",
    "ComSendListNew", "ComSetCardParam", "ComGetCardParam", "ComSetCom", "ComSetIPCom",
    "ComSendTime", "ComSendPicData", "ComSendPicDataOnce", "ClearMemory", "NetSendTime",
    "NetCardParamSet", "NetCardParamGet", "NetCheckDateTime", "NetIPSet", "NetSetLightness",
    "NetSetAutoOpen", "ReadData", "GDCFree", "GDCCreate", "DrawLine", "DrawRectString",
    "funDataSend", "SendData", "SocketClose", "SocketOpen", "NetSendPicData",
    "NetSendPicOnceNew5K", "NetSendPicOncePM17", "NetSendPicOnceNew", "NetSendPicOnce",
    "GetArrayFromPic", "NetPicSendOnceNew5K", "NetPicSendOnceNew", "NetPicSendOnce",
    "NetListSendNew", "NetListSend", "NetPicSendData", "NetShut"};

// The UDP, picture, drawing and capture families.
const std::set<std::string> kUdpFunctions = {
    "NetSetSenddataNum", "setsaveusbfilename", "setsaveusbflag", "NetSendTrainString",
    "NetSendTrainInfo", "NetTrainInfoSaveToUsb", "NetGetErrmsg", "NetSendString",
    "ClearMemory", "NetSendTime", "NetCardParamSet", "NetCardParamGet", "NetCheckDateTime",
    "NetIPSet", "NetSetLightness", "NetSetAutoOpen", "ReadData", "GDCFree", "GDCCreate",
    "DrawLine", "DrawRectString", "funDataSend", "SendData", "SocketClose", "SocketOpen",
    "NetSendPicData", "NetSendPicOnceNew5K", "NetSendPicOncePM17", "NetSendPicOnceNew",
    "NetSendPicOnce", "GetArrayFromPic", "NetPicSendOnceNew5K", "NetPicSendOnceNew",
    "NetPicSendOnce", "NetListSendNew", "NetListSend", "NetPicSendData", "NetShut"};

std::set<std::string> exported_names() {
  std::set<std::string> names;
  const std::string cmd = std::string("nm -D --defined-only '") + LEDLINK_SO_PATH + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string addr, type, name;
    if (in >> addr >> type >> name) names.insert(name.substr(0, name.find('@')));
  }
  pclose(p);
  return names;
}

TEST(SharedObject, ExportsTheHostFunctionsAndNothingElse) {
  ASSERT_EQ(kHostFunctions.size(), 67u);
  const auto names = exported_names();
  ASSERT_FALSE(names.empty());
  for (const auto& n : kUdpFunctions) EXPECT_TRUE(names.count(n)) << n << " is not exported";
  for (const auto& n : names) EXPECT_TRUE(kHostFunctions.count(n)) << n << " is exported";
}

TEST(SharedObject, LoadsAndDrawsThroughItsExports) {
  void* so = dlopen(LEDLINK_SO_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(so, nullptr) << dlerror();
  for (const auto& n : kUdpFunctions) EXPECT_NE(dlsym(so, n.c_str()), nullptr) << n;
  auto create = reinterpret_cast<std::intptr_t (*)(int, int)>(dlsym(so, "GDCCreate"));
  auto draw = reinterpret_cast<int (*)(std::intptr_t, const char*, const char*, int, int, int, int,
                                       int, int)>(dlsym(so, "DrawRectString"));
  auto read = reinterpret_cast<int (*)(std::intptr_t, unsigned char*, int, int, int, int)>(
      dlsym(so, "GetArrayFromPic"));
  ASSERT_TRUE(create && draw && read);
  const std::intptr_t dc = create(16, 16);
  EXPECT_EQ(draw(dc, "中", "", 12, 0, 0, 0, 16, 16), 0);
  unsigned char bits[32] = {};
  EXPECT_EQ(read(dc, bits, 31, 16, 16, 1), 0);
  int lit = 0;
  for (unsigned char b : bits) lit += b != 0;
  EXPECT_GT(lit, 4);
  dlclose(so);
}

}  // namespace
