// Configuration accessors over a real store file in a temporary home.
//
// Tests that start the intercom library bind 127.62.<test index + 1>.x, the
// loopback range of core_tests.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SysCfg.h"
#include "ss_device_info.h"
#include "ss_log.h"
#include "support/config_store.h"
#include "support/talkmesh_host.h"
#include "support/temp_home.h"
#include "support/test_net.h"

namespace {

constexpr int kNet = 62;

using rx::test::MemorySettings;
using rx::test::TalkmeshHost;

class SysCfg : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_EQ(ss_log_init(path("log/test.log").c_str()), 0);
    MemorySettings::instance().reset();
    ASSERT_NE(store_ = rx::test::AttachNewStore(), nullptr);
  }
  void TearDown() override {
    rx::test::DetachStore(store_);
    ss_log_close();
    MemorySettings::instance().reset();
    TempHome::TearDown();
  }

  // The text the store holds for a key, or "<missing>".
  std::string stored(const char* section, const char* key) const {
    const ini_config_item* it = ini_config_find(ini_config_find(store_, section), key);
    return it && it->value ? it->value : "<missing>";
  }
  void put(const char* section, const char* key, const char* value) {
    ASSERT_EQ(ini_config_set_string(store_, section, key, value), 0);
  }
  std::string log() { return read_file(path("log/test.log")); }

  ini_config* store_ = nullptr;
};

struct DefaultCase {
  const char* what;
  std::function<std::string()> read;
  std::string expected;
};

std::string num(int v) { return std::to_string(v); }

std::vector<DefaultCase> default_cases() {
  return {
      {"UseMode", [] { return num(CSysCfg::GetUseMode()); }, "0"},
      {"SystemType", [] { return num(CSysCfg::GetSystemType()); }, "0"},
      {"MasterWindow", [] { return num(CSysCfg::GetMasterWindow()); }, "0"},
      {"NeedSign", [] { return num(CSysCfg::GetNeedSign()); }, "0"},
      {"AutoCardSign", [] { return num(CSysCfg::GetAutoCardSign()); }, "0"},
      {"PrintOnSign", [] { return num(CSysCfg::GetPrintOnSign()); }, "0"},
      {"PassTime", [] { return num(CSysCfg::GetPassTime()); }, "15"},
      {"CallNums", [] { return num(CSysCfg::GetCallNums()); }, "6"},
      {"PrePass", [] { return num(CSysCfg::GetPrePass()); }, "0"},
      {"RegWindow", [] { return num(CSysCfg::GetRegWindow()); }, "0"},
      {"RememberPassword", [] { return num(CSysCfg::GetRememberPassword()); }, "0"},
      {"AutoLogin", [] { return num(CSysCfg::GetAutoLogin()); }, "0"},
      {"PostPatientStateToHis", [] { return num(CSysCfg::GetPostPatientStateToHis()); }, "0"},
      {"HisWebServiceAddress", [] { return CSysCfg::GetHisWebServiceAddress(); }, ""},
      {"ScreenCall", [] { return num(CSysCfg::GetScreenCall()); }, "0"},
      {"PatientPrivacyProtect", [] { return num(CSysCfg::GetPatientPrivacyProtect()); }, "0"},
      {"Keep", [] { return num(CSysCfg::GetKeep()); }, "1"},
      {"VoiceTimes", [] { return num(CSysCfg::GetVoiceTimes()); }, "1"},
      {"SpeakSpeed", [] { return num(CSysCfg::GetSpeakSpeed()); }, "5"},
      {"Volume", [] { return num(CSysCfg::GetVolume()); }, "3"},
      {"TicketAsNum", [] { return num(CSysCfg::GetTicketAsNum()); }, "0"},
      {"AppendYueYu", [] { return num(CSysCfg::GetAppendYueYu()); }, "0"},
      {"Action", [] { return CSysCfg::GetAction(); }, "取药"},
      {"BoardCastTime", [] { return num(CSysCfg::GetBoardCastTime()); }, "15"},
      {"BoardCastCheckTime", [] { return num(CSysCfg::GetBoardCastCheckTime()); }, "0"},
      {"BoardCastCallText", [] { return CSysCfg::GetBoardCastCallText(); },
       "在此处输入文本，点击‘保存’，语音箱将播报输入内容(150字以内)"},
      {"CallStartTimeHour", [] { return CSysCfg::GetCallStartTimeHour(); }, "00"},
      {"CallStartTimeMinute", [] { return CSysCfg::GetCallStartTimeMinute(); }, "00"},
      {"CallEndTimeHour", [] { return CSysCfg::GetCallEndTimeHour(); }, "00"},
      {"CallEndTimeMinute", [] { return CSysCfg::GetCallEndTimeMinute(); }, "00"},
      {"EnableCustomerScreen", [] { return num(CSysCfg::GetEnableCustomerScreen()); }, "0"},
      {"CustomerScreenIP", [] { return CSysCfg::GetCustomerScreenIP(); }, ""},
      {"CustomerScreenPort", [] { return CSysCfg::GetCustomerScreenPort(); }, ""},
      {"CustomerScreenWaitNum", [] { return CSysCfg::GetCustomerScreenWaitNum(); }, "0"},
      {"DBConnect", [] { return num(CSysCfg::GetDBConnect()); }, "0"},
      {"DBType", [] { return num(CSysCfg::GetDBType()); }, "-1"},
      {"DBVersion", [] { return num(CSysCfg::GetDBVersion()); }, "-1"},
      {"Port", [] { return num(CSysCfg::GetDBPort()); }, "5000"},
      {"UpdateInterval", [] { return num(CSysCfg::GetUpdateInterval()); }, "120"},
      {"ServerDB User", [] { return CSysCfg::GetServerDbUser(); }, "kq_wynd"},
      {"ServerDB Password", [] { return CSysCfg::GetServerDbPassword(); }, "kq_wynd"},
      {"TIME1", [] { return num(CSysCfg::GetTime1()); }, "8"},
  };
}

TEST_F(SysCfg, EveryAccessorGivesItsDefaultOnAnEmptyStoreAndWithoutOne) {
  for (bool attached : {true, false}) {
    CSysCfg::Attach(attached ? store_ : nullptr);
    for (const DefaultCase& c : default_cases())
      EXPECT_EQ(c.read(), c.expected) << c.what << (attached ? " (empty store)" : " (no store)");
  }
}

TEST_F(SysCfg, SettersNeedAStore) {
  CSysCfg::Attach(nullptr);
  EXPECT_EQ(CSysCfg::SetUseMode(2), -1);
  EXPECT_EQ(CSysCfg::SetAction("取药"), -1);
  EXPECT_EQ(CSysCfg::SaveAll(), -1);
  CSysCfg::Attach(store_);
  EXPECT_EQ(stored("SystemConfig", "UseMode"), "<missing>");
}

struct WriteCase {
  const char* section;
  const char* key;
  std::function<int(int)> write;
  int value;
  const char* text;
};

TEST_F(SysCfg, NumbersAreWrittenAsDecimalAndFlagsAsOneOrZero) {
  const std::vector<WriteCase> cases = {
      {"SystemConfig", "UseMode", CSysCfg::SetUseMode, 2, "2"},
      {"SystemConfig", "SystemType", CSysCfg::SetSystemType, 1, "1"},
      {"SystemConfig", "MasterWindow", CSysCfg::SetMasterWindow, 12, "12"},
      {"SystemConfig", "NeedSign", CSysCfg::SetNeedSign, 7, "1"},
      {"SystemConfig", "AutoCardSign", CSysCfg::SetAutoCardSign, -1, "1"},
      {"SystemConfig", "PrintOnSign", CSysCfg::SetPrintOnSign, 0, "0"},
      {"SystemConfig", "PassTime", CSysCfg::SetPassTime, -5, "-5"},
      {"SystemConfig", "CallNums", CSysCfg::SetCallNums, 9, "9"},
      {"SystemConfig", "PrePass", CSysCfg::SetPrePass, 2, "1"},
      {"SystemConfig", "RegWindow", CSysCfg::SetRegWindow, 3, "3"},
      {"SystemConfig", "RegWindow", CSysCfg::SetRegWindow, 0, "0"},
      {"SystemConfig", "RegWindow", CSysCfg::SetRegWindow, -3, "0"},
      {"SystemConfig", "RememberPassword", CSysCfg::SetRememberPassword, 1, "1"},
      {"SystemConfig", "PostPatientStateToHis", CSysCfg::SetPostPatientStateToHis, 5, "TRUE"},
      {"SystemConfig", "PostPatientStateToHis", CSysCfg::SetPostPatientStateToHis, 0, "FALSE"},
      {"VoiceConfig", "SpeakSpeed", CSysCfg::SetSpeakSpeed, 8, "8"},
      {"VoiceConfig", "Volume", CSysCfg::SetVolume, 0, "0"},
      {"VoiceConfig", "TicketAsNum", CSysCfg::SetTicketAsNum, 100, "1"},
      {"VoiceConfig", "AppendYueYu", CSysCfg::SetAppendYueYu, 0, "0"},
      {"CustomerScreen", "EnableCustomerScreen", CSysCfg::SetEnableCustomerScreen, 3, "1"},
      {"DBServer", "UpdateInterval", CSysCfg::SetUpdateInterval, 60, "60"},
  };
  for (const WriteCase& c : cases) {
    EXPECT_EQ(c.write(c.value), 0) << c.key;
    EXPECT_EQ(stored(c.section, c.key), c.text) << c.key << " = " << c.value;
  }
  // And they read back.
  EXPECT_EQ(CSysCfg::GetUseMode(), 2);
  EXPECT_TRUE(CSysCfg::GetNeedSign());
  EXPECT_TRUE(CSysCfg::GetPostPatientStateToHis() == false);
  EXPECT_EQ(CSysCfg::GetRegWindow(), 0);
}

TEST_F(SysCfg, NeedSignCountsOnlyTheValueOne) {
  put("SystemConfig", "NeedSign", "2");
  EXPECT_FALSE(CSysCfg::GetNeedSign());
  put("SystemConfig", "NeedSign", "1");
  EXPECT_TRUE(CSysCfg::GetNeedSign());
  put("SystemConfig", "AutoCardSign", "YES");  // the store's own word form
  EXPECT_TRUE(CSysCfg::GetAutoCardSign());
}

TEST_F(SysCfg, ActionWordFollowsTheUseModeWhenNotSet) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "取药"}, {1, "输液"}, {2, "抽血"}, {3, ""}, {-1, ""}};
  for (const auto& [mode, word] : cases) {
    CSysCfg::SetUseMode(mode);
    EXPECT_EQ(CSysCfg::GetAction(), word) << "UseMode " << mode;
  }
  CSysCfg::SetUseMode(3);
  ASSERT_EQ(CSysCfg::SetAction("取药品"), 0);
  EXPECT_EQ(stored("VoiceConfig", "Action"), "取药品");
  EXPECT_EQ(CSysCfg::GetAction(), "取药品");
}

TEST_F(SysCfg, PostPatientStateToHisReadsTheFirstLetter) {
  EXPECT_FALSE(CSysCfg::GetPostPatientStateToHis());  // missing
  const std::vector<std::pair<const char*, bool>> cases = {
      {"yes", true}, {"Y", true},      {"TRUE", true}, {"true", true}, {"1", true},
      {"no", false}, {"FALSE", false}, {"0", false},   {"", false},    {" yes", false}};
  for (const auto& [text, expected] : cases) {
    put("SystemConfig", "PostPatientStateToHis", text);
    EXPECT_EQ(CSysCfg::GetPostPatientStateToHis(), expected) << '"' << text << '"';
  }
}

TEST_F(SysCfg, TextGettersStayInsideTheCallersBuffer) {
  put("CustomerScreen", "CustomerScreenIP", "2130706433,2130706434");
  char buf[64];
  EXPECT_EQ(CSysCfg::GetCustomerScreenIP(buf, sizeof buf), buf);
  EXPECT_STREQ(buf, "2130706433,2130706434");

  // A buffer of 6 holds 5 bytes: two characters, never half of the third.
  char small[6];
  std::memset(small, 'x', sizeof small);
  CSysCfg::GetBoardCastCallText(small, sizeof small);
  EXPECT_STREQ(small, "在此");
  char one[1] = {'x'};
  CSysCfg::GetAction(one, sizeof one);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(CSysCfg::GetCallEndTimeHour(nullptr, 0), nullptr);
}

TEST_F(SysCfg, RefusedTextsLeaveTheStoreAlone) {
  EXPECT_EQ(CSysCfg::SetHisWebServiceAddress("http://his/a\r\nUseMode=2"), -1);
  EXPECT_EQ(stored("SystemConfig", "HisWebServiceAddress"), "<missing>");
  EXPECT_EQ(CSysCfg::SetHisWebServiceAddress("http://10.0.0.8/ws"), 0);
  EXPECT_EQ(CSysCfg::GetHisWebServiceAddress(), "http://10.0.0.8/ws");
}

TEST_F(SysCfg, DeviceSectionSuppliesTheInstallationSettings) {
  put("Device", "SerialNumber", "SN-7");
  EXPECT_EQ(GetInstallSetting("SerialNumber", "00000000"), "SN-7");
  EXPECT_EQ(GetInstallSetting("UserAccount", "admin"), "admin");
  CSysCfg::Attach(nullptr);
  EXPECT_EQ(GetInstallSetting("SerialNumber", "00000000"), "00000000");
}

TEST_F(SysCfg, Time1AndMasterNumberComeFromTheIntercomLibrary) {
  MemorySettings::instance().put("TIME1", "12");
  TalkmeshHost host(rx::test::test_ip(kNet, 1), 5020, 37);
  ASSERT_EQ(host.start_result(), 0);
  EXPECT_EQ(CSysCfg::GetTime1(), 12);
  EXPECT_EQ(CSysCfg::GetMasterNum(), 37);
}

TEST_F(SysCfg, MasterNumberIsZeroAndLoggedWhenTheLibraryCannotGiveIt) {
  // The library is not started: it has no setting to give.
  EXPECT_EQ(CSysCfg::GetMasterNum(), 0);
  std::string text = log();
  EXPECT_NE(text.find("zv_setting_get return : -1"), std::string::npos) << text;
  EXPECT_NE(text.find("CSysCfg::GetMasterNum"), std::string::npos) << text;
}

TEST_F(SysCfg, SaveAllWritesTheStoreFileAndTheLibrarySettings) {
  TalkmeshHost host(rx::test::test_ip(kNet, 1), 5020, 2);
  ASSERT_EQ(host.start_result(), 0);
  CSysCfg::SetUseMode(2);
  CSysCfg::SetAction("抽血");
  ASSERT_EQ(CSysCfg::SaveAll(), 0);
  EXPECT_EQ(MemorySettings::instance().saves(), 1);

  std::string file = read_file(path("talkmesh/config/ZV_CONFIG"));
  EXPECT_NE(file.find("[SystemConfig]\r\nUseMode=2\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("[MD5:"), std::string::npos);

  // A new run reads what was saved.
  CSysCfg::Attach(nullptr);
  ini_config* again = ini_config_new_withreboot(0, nullptr);
  CSysCfg::Attach(again);
  EXPECT_EQ(CSysCfg::GetUseMode(), 2);
  EXPECT_EQ(CSysCfg::GetAction(), "抽血");
  CSysCfg::Attach(store_);
  ini_config_free(again);
}

TEST_F(SysCfg, SaveAllStillWritesTheFileWhenTheLibraryIsNotRunning) {
  CSysCfg::SetVolume(4);
  ASSERT_EQ(CSysCfg::SaveAll(), 0);
  EXPECT_NE(read_file(path("talkmesh/config/ZV_CONFIG")).find("Volume=4\r\n"),
            std::string::npos);
}

}  // namespace
