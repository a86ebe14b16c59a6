#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UdpSendData.h"
#include "UdpSockteUnit.h"
#include "counted_text.h"
#include "led_fixture.h"
#include "support/temp_home.h"

namespace ledtest {
namespace {

class Capture : public CardFixture<rx::test::TempHome> {
 protected:
  void SetUp() override {
    CardFixture::SetUp();
    if (HasFatalFailure()) return;
    attrs_.resize(88);
    for (int i = 0; i < 88; ++i) attrs_[i] = static_cast<unsigned char>(i);
  }

  void capture_into(const std::string& folder) {
    setsaveusbfilename(CountedText(folder).text());
    setsaveusbflag(1);
  }
  Bytes file(const std::string& rel) const {
    const std::string s = read_file(path(rel));
    return Bytes(s.begin(), s.end());
  }
  bool exists(const std::string& rel) const {
    struct stat st;
    return stat(path(rel).c_str(), &st) == 0;
  }
  std::size_t card_got() {
    card_->settle();
    return card_->received().size();
  }
  int train_info(const char* texts) {
    return NetSendTrainInfo(lp_, ip_.c_str(), 0x0102, 0x0304, 0, texts, attrs_.data(), 31);
  }
  int train_strings(const char* texts) {
    return NetSendTrainString(lp_, ip_.c_str(), texts, attrs_.data(), 87);
  }

  Bytes attrs_;
};

TEST_F(Capture, TrainInformationGoesToTheFirstFileInsteadOfTheCard) {
  capture_into(root());
  EXPECT_EQ(train_info("a|b"), 0);
  const Bytes got = file("lieche.esu");
  ASSERT_EQ(got.size(), 69u);  // 19 + (4 + 9) * 2 + (4 + 8) * 2
  EXPECT_EQ(got, cat({hex("00 00 0E 02 01 02 03 04 00 00 00 00 00 00 00 00 04 00 00"),
                      hex("00 01 00 09 00 01 02 03 04 05 06 07 61"),
                      hex("00 02 00 09 08 09 0A 0B 0C 0D 0E 0F 62"),
                      hex("00 03 00 08 10 11 12 13 14 15 16 17"),
                      hex("00 04 00 08 18 19 1A 1B 1C 1D 1E 1F")}));
  EXPECT_TRUE(file("changyong.esu").empty());
  EXPECT_EQ(card_got(), 0u);
}

TEST_F(Capture, TrainStringsGoToTheSecondFileAndCommandsAppend) {
  capture_into(root());
  EXPECT_EQ(train_strings("x"), 0);
  EXPECT_EQ(file("changyong.esu").size(), 19u + 13u + 10u * 12u);
  EXPECT_EQ(train_strings("y"), 0);
  EXPECT_EQ(train_info(""), 0);
  const Bytes got = file("changyong.esu");
  ASSERT_EQ(got.size(), 2u * 152u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), hex("00 00 0E 01"));
  EXPECT_EQ(got[152 + 19 + 12], 'y');
  EXPECT_EQ(file("lieche.esu").size(), 19u + 4u * 12u);
  EXPECT_EQ(card_got(), 0u);
}

TEST_F(Capture, SwitchingOnAgainEmptiesTheFilesAndOffSendsToTheCardAgain) {
  capture_into(root());
  train_info("a");
  train_strings("a");
  setsaveusbflag(0x100);  // the low byte is 0: off
  EXPECT_EQ(train_info("a"), 0);
  EXPECT_EQ(card_got(), 5u);
  setsaveusbflag(1);  // the names stay
  EXPECT_TRUE(file("lieche.esu").empty());
  EXPECT_TRUE(file("changyong.esu").empty());
  EXPECT_EQ(train_info("a"), 0);
  EXPECT_EQ(file("lieche.esu").size(), 19u + 13u + 3u * 12u);
  setsaveusbflag(0);
  setsaveusbflag(0);  // off while nothing is open
}

TEST_F(Capture, OtherCommandsAreNotCaptured) {
  capture_into(root());
  EXPECT_EQ(NetSetLightness(lp_, ip_.c_str(), 3), 0);
  const Bytes list = hex("01");
  EXPECT_EQ(NetListSend(lp_, ip_.c_str(), list.data(), 0, 1), 0);
  EXPECT_EQ(card_got(), 3u);
  EXPECT_TRUE(file("lieche.esu").empty());
}

TEST_F(Capture, FolderNamesWithoutAClosingSeparatorOrWithBackslashesStillHoldTheFiles) {
  ASSERT_EQ(mkdir(path("usb").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(path("usb2").c_str(), 0700), 0);
  capture_into(path("usb"));
  EXPECT_EQ(train_info("a"), 0);
  EXPECT_EQ(file("usb/lieche.esu").size(), 68u);
  capture_into(path("usb2") + "\\");
  EXPECT_EQ(train_strings("a"), 0);
  EXPECT_TRUE(exists("usb2/changyong.esu"));
  EXPECT_FALSE(exists("usb2\\changyong.esu"));
  capture_into("");  // no folder: the current folder
  EXPECT_EQ(train_info("a"), 0);
  EXPECT_EQ(file("lieche.esu").size(), 68u);
  setsaveusbfilename(nullptr);
  setsaveusbflag(1);
  EXPECT_EQ(train_info("a"), 0);
}

TEST_F(Capture, FilesThatCannotBeCreatedFailTheCommandsInsteadOfLosingThem) {
  capture_into(path("missing/"));
  EXPECT_EQ(train_info("a"), -2);
  EXPECT_EQ(train_strings("a"), -2);
  EXPECT_EQ(card_got(), 0u);

  reset_led_state();  // capture switched on before any folder was named
  setsaveusbflag(1);
  EXPECT_EQ(train_info("a"), -2);
  EXPECT_EQ(card_got(), 0u);
}

TEST_F(Capture, ASocketThatCannotBeOpenedFailsTheCommandBeforeAnyWrite) {
  capture_into(root());
  const int blocker = SocketOpen(lp_);
  ASSERT_GE(blocker, 0);
  EXPECT_EQ(train_info("a|b"), -1);
  EXPECT_EQ(train_strings("a"), -1);
  SocketClose(blocker);
  EXPECT_TRUE(file("lieche.esu").empty());
  EXPECT_TRUE(file("changyong.esu").empty());
}

TEST_F(Capture, TheSaveValueIsStoredAndAnswersZero) {
  EXPECT_EQ(NetTrainInfoSaveToUsb(7), 0);
  EXPECT_EQ(led_state().train_save_value, 7);
}

}  // namespace
}  // namespace ledtest
