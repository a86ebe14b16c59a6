// The host's named-setting store behind the intercom library's callbacks.
#include <gtest/gtest.h>

#include <cstring>

#include "HostSettings.h"
#include "app_fixture.h"
#include "talkmesh_win32_lib.h"

namespace rx::test {
namespace {

// The tests exercise a process-wide store of named text values that is kept in a NAME=value file
// and handed to the intercom library as its set, get and save callbacks. Set changes memory only,
// Save writes the file, and Reload drops what is in memory and reads the file again, which stands
// for a new run. Each test gets a temporary home folder and reloads around it, so values do not
// leak between tests.
class HostSettings : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // The reload comes after the temporary home is in place, so it reads from there.
    CHostSettings::Reload();
  }
  void TearDown() override {
    CHostSettings::Reload();
    TempHome::TearDown();
  }
};

TEST_F(HostSettings, GetWithABufferSizeBelow1Fails) {
  // The name is stored first, so the failures below come from the buffer arguments and not from an
  // unknown name. The buffer is left untouched, without even the default.
  ASSERT_EQ(CHostSettings::Set("TIME1", "9"), 0);
  for (int size : {0, -1, -100}) {
    char buf[4] = {'x', 'y', 'z', '\0'};
    EXPECT_EQ(CHostSettings::Get("TIME1", buf, size, "d"), -1) << size;
    EXPECT_STREQ(buf, "xyz") << size;
  }
  EXPECT_EQ(CHostSettings::Get("TIME1", nullptr, 8, "d"), -1);
}

TEST_F(HostSettings, UnknownNamesGiveTheDefault) {
  char buf[16] = "junk";
  // A miss returns -1 yet still fills the buffer, with an empty string when the default is null.
  EXPECT_EQ(CHostSettings::Get("NOPE", buf, sizeof buf, "5020"), -1);
  EXPECT_STREQ(buf, "5020");
  EXPECT_EQ(CHostSettings::Get("NOPE", buf, sizeof buf, nullptr), -1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(CHostSettings::Get(nullptr, buf, sizeof buf, "d"), -1);
  EXPECT_STREQ(buf, "d");
}

TEST_F(HostSettings, StoredValuesAreCutToTheBufferWithoutSplittingACharacter) {
  ASSERT_EQ(CHostSettings::Set("NAME", "a叫号"), 0);  // 1 + 2 + 2 bytes
  // The text and its terminating zero do not fit, so Get leaves out the whole character that would
  // be cut and still returns 0.
  char buf[5];
  EXPECT_EQ(CHostSettings::Get("NAME", buf, sizeof buf, "d"), 0);
  EXPECT_STREQ(buf, "a叫");
  char whole[16];
  EXPECT_EQ(CHostSettings::Get("NAME", whole, sizeof whole, "d"), 0);
  EXPECT_STREQ(whole, "a叫号");
}

TEST_F(HostSettings, NamesAndValuesThatWouldBreakTheFileAreRefused) {
  struct Case {
    const char* name;
    const char* value;
  };
  // A line break would end the entry early and an '=' in the name would move the split between
  // name and value.
  for (const Case& c : {Case{nullptr, "v"}, Case{"", "v"}, Case{"A=B", "v"}, Case{"A\nB", "v"},
                        Case{"A\rB", "v"}, Case{"A", nullptr}, Case{"A", "1\n2"},
                        Case{"A", "1\r2"}}) {
    EXPECT_EQ(CHostSettings::Set(c.name, c.value), -1);
  }
  EXPECT_FALSE(CHostSettings::Value("A").has_value());
  EXPECT_EQ(CHostSettings::Set("A", "x=y"), 0);  // '=' in a value is kept
  EXPECT_EQ(CHostSettings::Value("A"), "x=y");
}

TEST_F(HostSettings, OnlySavedValuesReachTheNextRun) {
  ASSERT_EQ(CHostSettings::Set("MASTER_NUMBER", "3"), 0);
  ASSERT_EQ(CHostSettings::Save(), 0);
  ASSERT_EQ(CHostSettings::Set("MASTER_NUMBER", "4"), 0);
  ASSERT_EQ(CHostSettings::Set("UNSAVED", "1"), 0);
  CHostSettings::Reload();  // a new run of the program
  EXPECT_EQ(CHostSettings::Value("MASTER_NUMBER"), "3");
  EXPECT_FALSE(CHostSettings::Value("UNSAVED").has_value());
  // The whole file is compared, so neither the later 4 nor UNSAVED was written.
  EXPECT_EQ(read_file(CHostSettings::Path()), "MASTER_NUMBER=3\n");
}

TEST_F(HostSettings, SaveFailsWhenTheFileCannotBeWrittenAndKeepsTheValues) {
  // A plain file in the folder's place makes the write fail.
  write_file(path("talkmesh/config"), "a file where the folder belongs");
  ASSERT_EQ(CHostSettings::Set("TIME1", "9"), 0);
  EXPECT_EQ(CHostSettings::Save(), -1);
  EXPECT_EQ(CHostSettings::Value("TIME1"), "9");
}

TEST_F(HostSettings, TheIntercomLibraryKeepsItsSettingsHereAcrossARestart) {
  CHostSettings::Set(TM_SETTING_ACTIVE_IP, test_ip(kAppNet, 1).c_str());
  ASSERT_EQ(zv_talkmesh_start_kestor_ext2(nullptr, nullptr, nullptr, &CHostSettings::Set,
                                          &CHostSettings::Get, &CHostSettings::Save, nullptr),
            0);
  EXPECT_EQ(zv_cfg_getIntValue("TIME1", 8), 8);
  EXPECT_EQ(zv_cfg_setIntValue("TIME1", 12), 0);
  // The library takes 5000 and stores the text "5", then turns it back into 5000 after the
  // restart.
  int master = 5000;
  EXPECT_EQ(zv_setting_set(0, &master, sizeof master), 0);
  EXPECT_EQ(zv_cfg_save(), 0);
  zv_talkmesh_stop();

  // Without the save above, this reload would lose the 12 and the default 8 would return.
  CHostSettings::Reload();
  ASSERT_EQ(zv_talkmesh_start_kestor_ext2(nullptr, nullptr, nullptr, &CHostSettings::Set,
                                          &CHostSettings::Get, &CHostSettings::Save, nullptr),
            0);
  EXPECT_EQ(zv_cfg_getIntValue("TIME1", 8), 12);
  int value = 0, len = 0;
  EXPECT_EQ(zv_setting_get(0, &value, sizeof value, &len), 0);
  EXPECT_EQ(value, 5000);
  zv_talkmesh_stop();
  EXPECT_EQ(CHostSettings::Value(TM_SETTING_MASTER_NUMBER), "5");
}

}  // namespace
}  // namespace rx::test
