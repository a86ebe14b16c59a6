// The device tables on a real database file: made at the first start, read
// back at the next, and written with the received texts as bound values.
#include <gtest/gtest.h>

#include <string>

#include "devices_fixture.h"

namespace {

class DeviceTables : public rx::test::DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    UseMasterNumber(1);
  }
  std::string CreateText(const std::string& table) {
    auto rows =
        Rows("select sql from sqlite_master where type = 'table' and name = '" + table + "'");
    if (rows.empty()) return "";
    // The file keeps the text with its first two words in capitals.
    std::string sql = rows[0][0];
    if (sql.rfind("CREATE TABLE ", 0) == 0) sql.replace(0, 12, "create table");
    return sql;
  }
};

TEST_F(DeviceTables, FirstStartMakesTheThreeTablesWithTheirOwnTexts) {
  EXPECT_EQ(devices().LoadAudios(), 0);
  EXPECT_EQ(devices().LoadScreens(), 0);
  EXPECT_EQ(devices().LoadCallers(), 0);
  EXPECT_EQ(CreateText("zvqy_screen"),
            "create table zvqy_screen (SerialNum varchar(32) not null PRIMARY KEY, DevType "
            "interger, GroupNum interger, DeviceNum interger, IP varchar(32), ActState interger "
            "default 1)");
  EXPECT_EQ(CreateText("zvqy_audio"),
            "create table zvqy_audio (SerialNum varchar(32) not null PRIMARY KEY,GroupNum "
            "interger,IP varchar(32),ActState interger default 1)");
  EXPECT_EQ(CreateText("zvqy_caller"),
            "create table zvqy_caller (SN varchar(32) not null PRIMARY KEY,IP varchar(32),GroupNum "
            "interger,WindowNum interger, IsLogin interger default 0 ,DoctorCode varchar(32))");

  // The next start finds the tables empty and asks for them again: that
  // fails and changes nothing.
  Exec("insert into zvqy_caller (SN, IP) values ('C1', '10.0.0.1')");
  EXPECT_EQ(Restart().LoadAudios(), 0);
  EXPECT_EQ(devices().LoadScreens(), 0);
  EXPECT_EQ(devices().LoadCallers(), 1);
  EXPECT_FALSE(CreateText("zvqy_audio").empty());
  EXPECT_TRUE(devices().GetAudioList().empty());
  EXPECT_TRUE(devices().GetScreenList().empty());
}

TEST_F(DeviceTables, RegisteredDevicesAreReadBackOfflineAtTheNextStart) {
  devices().LoadAudios();
  devices().LoadScreens();
  devices().LoadCallers();
  ASSERT_EQ(devices().OnReceive_AudioReg("AU1,1,4,0,10.0.0.21,0"), 1);
  ASSERT_EQ(devices().OnReceive_ScreenReg("9", "", 3, 2, "SC1,1,0,0,5,771,0,7,10.0.0.31,0"), 1);
  Exec(
      "insert into zvqy_caller (SN,IP,GroupNum,WindowNum,IsLogin,DoctorCode) values "
      "('CA1','10.0.0.41',2,6,1,'D01'),('CA2','10.0.0.42',3,8,0,'')");

  clock_.advance(std::chrono::hours(1));
  const std::time_t later = rx::now_time_t();
  EXPECT_EQ(Restart().LoadAudios(), 1);
  EXPECT_EQ(devices().LoadScreens(), 1);
  EXPECT_EQ(devices().LoadCallers(), 2);

  auto boxes = devices().GetAudioList();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_STREQ(boxes[0].sn, "AU1");
  EXPECT_EQ(boxes[0].group, 4);
  EXPECT_STREQ(boxes[0].ip, "10.0.0.21");
  EXPECT_EQ(boxes[0].act_state, 1);
  EXPECT_EQ(boxes[0].online, 0);
  EXPECT_EQ(boxes[0].last_change, later);

  auto screens = devices().GetScreenList();
  ASSERT_EQ(screens.size(), 1u);
  const CTriageScreen& s = screens[0];
  EXPECT_STREQ(s.sn, "SC1");
  EXPECT_EQ(s.register_type, 3);
  EXPECT_EQ(s.group, 2);
  EXPECT_EQ(s.window, 7);
  EXPECT_STREQ(s.ip, "10.0.0.31");
  EXPECT_EQ(s.act_state, 1);
  EXPECT_EQ(s.online, 0);
  EXPECT_EQ(s.last_change, later);
  // What only a check-in tells is not kept.
  EXPECT_EQ(s.template_num, 0);
  EXPECT_EQ(s.field_mask, 0);
  EXPECT_EQ(s.display_num, 0);
  EXPECT_STREQ(s.extra_window, "");

  // Saved handsets wait to be asked to log in again; none is on line yet.
  EXPECT_TRUE(devices().GetCallerList().empty());
  auto saved = devices().GetSavedCallerList();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_STREQ(saved[0].sn, "CA1");
  EXPECT_STREQ(saved[0].ip, "10.0.0.41");
  EXPECT_EQ(saved[0].group, 2);
  EXPECT_EQ(saved[0].window, 6);
  EXPECT_EQ(saved[0].login, 1);
  EXPECT_STREQ(saved[0].doctor_code, "D01");
  EXPECT_EQ(saved[1].login, 0);
}

TEST_F(DeviceTables, ReceivedTextsGoIntoTheTablesAsValuesAndAreCutToTheirFields) {
  devices().LoadAudios();
  devices().LoadScreens();
  const std::string evil = "X');drop table zvqy_audio;--";
  ASSERT_EQ(devices().OnReceive_AudioReg((evil + ",1,4,0,10.0.0.21,0").c_str()), 1);
  ASSERT_EQ(
      devices().OnReceive_ScreenReg("", "", 1, 2, ("S'1,1,0,0,5,3,0,7," + evil + ",0").c_str()), 1);
  EXPECT_EQ(Rows("select SerialNum from zvqy_audio"),
            (std::vector<std::vector<std::string>>{{evil}}));
  EXPECT_EQ(Rows("select SerialNum, IP from zvqy_screen"),
            (std::vector<std::vector<std::string>>{{"S'1", evil}}));

  // 40 bytes of SN keep 31; a GBK serial is cut before a double-byte
  // character rather than through it.
  const std::string long_sn(40, 'L');
  std::string gbk_sn(30, 'G');
  gbk_sn += "\xD6\xD0";  // 中: bytes 31 and 32
  ASSERT_EQ(devices().OnReceive_AudioReg((long_sn + ",1,5,0,10.0.0.22,0").c_str()), 1);
  ASSERT_EQ(devices().OnReceive_AudioReg((gbk_sn + ",1,6,0,10.0.0.23,0").c_str()), 1);
  EXPECT_TRUE(devices().FindAudioBySerial(std::string(31, 'L').c_str()));
  EXPECT_TRUE(devices().FindAudioBySerial(std::string(30, 'G').c_str()));
  ASSERT_EQ(
      devices().OnReceive_ScreenReg("1234567890ABCDEFGH", "", 1, 2, "SC2,1,0,0,5,3,0,7,10.0.0.9,0"),
      1);
  EXPECT_STREQ(devices().FindScreen("SC2")->extra_window, "1234567890ABCDE");

  EXPECT_EQ(Restart().LoadAudios(), 3);
}

TEST_F(DeviceTables, WithoutADatabaseNothingIsLoadedOrStored) {
  CDeviceManage bare(nullptr);
  EXPECT_EQ(bare.LoadAudios(), 0);
  EXPECT_EQ(bare.LoadScreens(), 0);
  EXPECT_EQ(bare.LoadCallers(), 0);
  EXPECT_EQ(bare.OnReceive_AudioReg("AU1,1,4,0,10.0.0.21,0"), 1);
  EXPECT_EQ(bare.GetAudioList().size(), 1u);
  EXPECT_EQ(bare.DeleteAudioFromDB("AU1"), 0);
  EXPECT_EQ(Rows("select name from sqlite_master where name like 'zvqy_audio'").size(), 0u);
}

}  // namespace
