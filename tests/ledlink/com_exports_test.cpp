/*
 * Loads the built shared object at run time and calls its functions by name, as a host program
 * would. The fixture opens the library before each test and closes it afterwards, and `fn` turns a
 * looked-up name into a typed pointer. One test checks the exported names and the check byte; the
 * other drives a simulated card through the loaded code.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "com_card_sim.h"

namespace ledtest {
namespace {

// The serial family of the host's functions.
const char* const kSerialFunctions[] = {
    "Send",           "ComSendString",   "GetBcc",          "Gets",
    "portClose",      "CommPortOpen",    "portOpen",        "ComListSend",
    "ComListSendNew", "ComTimeSend",     "ComCardParamSet", "ComComSet",
    "ComIPComSet",    "ComCardParamGet", "ComPicSendData",  "ComPicSendDataOnce",
    "ComSetLightness", "ComCheckDateTime", "ComShut",       "ComSetAutoOpen",
    "ComSendList",    "ComSendListNew",  "ComSetCardParam", "ComGetCardParam",
    "ComSetCom",      "ComSetIPCom",     "ComSendTime",     "ComSendPicData",
    "ComSendPicDataOnce"};

class ComExports : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    so_ = dlopen(LEDLINK_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(so_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown still runs when the ASSERT in SetUp has failed, so `so_` may be null here.
    if (so_) dlclose(so_);
    ComTest::TearDown();
  }
  // F is a function type such as int(int). dlsym carries no signature, so F must match the
  // exported function exactly.
  template <class F>
  F* fn(const char* name) {
    return reinterpret_cast<F*>(dlsym(so_, name));
  }
  void* so_ = nullptr;
};

TEST_F(ComExports, TheSharedObjectExportsTheSerialFunctions) {
  EXPECT_EQ(std::size(kSerialFunctions), 29u);
  for (const char* n : kSerialFunctions) EXPECT_NE(dlsym(so_, n), nullptr) << n;
  auto bcc = fn<int(const unsigned char*, int, int, int)>("GetBcc");
  ASSERT_NE(bcc, nullptr);
  const unsigned char b[] = {1, 2, 3};
  // The XOR over the three bytes: 1 ^ 2 = 3, and 3 ^ 3 = 0.
  EXPECT_EQ(bcc(b, 2, 0, 2), 0);
}

TEST_F(ComExports, ACardAnswersThroughTheSharedObject) {
  auto sim = card(6);
  auto lightness = fn<int(int, int, int, int)>("ComSetLightness");
  ASSERT_NE(lightness, nullptr);
  EXPECT_EQ(lightness(6, 9600, -1, 5), 0);
  const auto f = sim->frames();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], attention_frame(0xFF, 0xFF));
  EXPECT_EQ(f[2].back(), 0x08);

  auto open = fn<int(const char*, int, int, int, int)>("CommPortOpen");
  auto send = fn<int(int, const unsigned char*, int, int)>("Send");
  auto close = fn<void(int)>("portClose");
  ASSERT_TRUE(open && send && close);
  const int h = open("COM6", 9600, 'N', 8, 1);
  ASSERT_GT(h, 0);
  const unsigned char bytes[] = {0x01, 0x02};
  EXPECT_NE(send(h, bytes, 1, 2), 0);
  // The raw count includes the lightness exchange above, 17 + 4 + 7 = 28 bytes; the 2 from Send
  // make 30.
  EXPECT_TRUE(sim->wait_raw(17 + 4 + 7 + 2));
  close(h);
}

}  // namespace
}  // namespace ledtest
