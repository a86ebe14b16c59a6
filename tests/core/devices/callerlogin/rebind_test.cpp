// What a login does to the handsets and doctors already bound: a doctor
// moving to another handset, a window taken over, a handset logging in
// again with another doctor, and handsets logged out earlier.
#include <gtest/gtest.h>

#include <string>

#include "login_fixture.h"

namespace {

using rx::test::DeviceKind;
using rx::test::DeviceSim;
using Rows_t = std::vector<std::vector<std::string>>;

constexpr char kCancel[] = "Action: LoginCancel\r\n";

class CallerRebind : public rx::test::LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    StartHost();
  }
  static bool LoggedIn(const std::string& answer) {
    return answer.find("ReturnCode: 1\r\n") != std::string::npos;
  }
};

TEST_F(CallerRebind, DoctorLoggingInAtASecondHandsetLogsTheFirstOut) {
  DeviceSim h1(DeviceKind::CallerHandset, ip(5));
  DeviceSim h2(DeviceKind::CallerHandset, ip(6));
  ASSERT_TRUE(LoggedIn(LogIn(h1, "SN5", "zhang", "pw1", 2, 3)));
  ASSERT_TRUE(LoggedIn(LogIn(h2, "SN6", "zhang", "pw1", 2, 4)));

  auto cancel = h1.wait_for("LoginCancel");
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->text, kCancel);
  EXPECT_TRUE(GotNo(h2, "LoginCancel"));
  EXPECT_FALSE(devices_->FindCallerBySerial("SN5"));
  ASSERT_EQ(devices_->GetCallerList().size(), 1u);
  EXPECT_EQ(DoctorWindow("D1"), 4);
  EXPECT_EQ(Rows("select SN, WindowNum, IsLogin, DoctorCode from zvqy_caller order by SN"),
            (Rows_t{{"SN5", "3", "0", "D1"}, {"SN6", "4", "1", "D1"}}));
  EXPECT_EQ(page_.got(), 2);
  EXPECT_EQ(page_.stuck(), 0);
}

TEST_F(CallerRebind, SecondHandsetAtAnOccupiedWindowLogsOutWhoeverIsThere) {
  DeviceSim h1(DeviceKind::CallerHandset, ip(5));
  DeviceSim h2(DeviceKind::CallerHandset, ip(6));
  DeviceSim h3(DeviceKind::CallerHandset, ip(7));
  ASSERT_TRUE(LoggedIn(LogIn(h1, "SN5", "zhang", "pw1", 2, 3)));
  ASSERT_TRUE(LoggedIn(LogIn(h3, "SN7", "wang", "pw3", 4, 3)));  // same window, other group
  ASSERT_TRUE(LoggedIn(LogIn(h2, "SN6", "li", "pw2", 2, 3)));

  ASSERT_TRUE(h1.wait_for("LoginCancel"));
  EXPECT_TRUE(GotNo(h3, "LoginCancel"));
  EXPECT_FALSE(devices_->FindCallerBySerial("SN5"));
  EXPECT_TRUE(devices_->FindCallerBySerial("SN7"));
  EXPECT_EQ(DoctorWindow("D1"), -1);
  EXPECT_EQ(DoctorWindow("D2"), 3);
  EXPECT_EQ(DoctorWindow("D3"), 3);
  EXPECT_EQ(Rows("select SN, IsLogin, DoctorCode from zvqy_caller order by SN"),
            (Rows_t{{"SN5", "0", "D1"}, {"SN6", "1", "D2"}, {"SN7", "1", "D3"}}));
}

TEST_F(CallerRebind, RepeatedLoginFromTheSameHandsetWithAnotherDoctorFreesTheFirstDoctor) {
  DeviceSim h(DeviceKind::CallerHandset, ip(5));
  ASSERT_TRUE(LoggedIn(LogIn(h, "SN5", "zhang", "pw1", 2, 3)));
  ASSERT_TRUE(LoggedIn(LogIn(h, "SN5", "li", "pw2", 5, 6, 3)));

  EXPECT_TRUE(GotNo(h, "LoginCancel"));
  auto list = devices_->GetCallerList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0].doctor_code, "D2");
  EXPECT_EQ(list[0].group, 5);
  EXPECT_EQ(list[0].window, 6);
  EXPECT_EQ(list[0].caller_type, 3);
  EXPECT_EQ(list[0].display_num, 1006);
  EXPECT_EQ(DoctorWindow("D1"), -1);
  EXPECT_EQ(DoctorWindow("D2"), 6);
  EXPECT_EQ(Rows("select SN, GroupNum, WindowNum, IsLogin, DoctorCode from zvqy_caller"),
            (Rows_t{{"SN5", "5", "6", "1", "D2"}}));
}

// The address server announced the handset before it logged in: the login
// takes that record; another announced handset at the window gives way.
TEST_F(CallerRebind, AnnouncedHandsetsAreTakenOverOrGiveWay) {
  DeviceSim h(DeviceKind::CallerHandset, ip(5));
  int display = 0;  // the library knows display number 1008 as group 2, window 8
  ASSERT_EQ(zv_gpDev_getDisplayNum_fromGroupNumDevNum(0, 2, 8, &display), 0);
  ListDevice(ip(5), "SN5", 3);
  DeviceSim h8(DeviceKind::CallerHandset, ip(8));
  ListDevice(ip(8), "SN8", 8);
  ASSERT_EQ(devices_->GetCallerList().size(), 2u);
  auto announced = devices_->FindCallerBySerial("SN8");
  ASSERT_TRUE(announced);
  ASSERT_EQ(announced->group, 2);
  ASSERT_EQ(announced->window, 8);

  ASSERT_TRUE(LoggedIn(LogIn(h, "SN5", "zhang", "pw1", 2, 8)));
  auto list = devices_->GetCallerList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0].sn, "SN5");
  EXPECT_EQ(list[0].login, 1);
  EXPECT_EQ(list[0].group, 2);
  EXPECT_TRUE(h8.wait_for("LoginCancel"));
  EXPECT_EQ(Rows("select SN, IsLogin from zvqy_caller order by SN"),
            (Rows_t{{"SN5", "1"}, {"SN8", "0"}}));
}

// A handset that logged out keeps its doctor's code; it must not take away
// that doctor's later login at the host when its window is taken over or
// it logs in again with someone else.
TEST_F(CallerRebind, HandsetLoggedOutEarlierNeverFreesItsDoctorsLaterLogin) {
  ASSERT_EQ(CSysCfg::SetMasterWindow(9), 0);
  DeviceSim h1(DeviceKind::CallerHandset, ip(5));
  DeviceSim h2(DeviceKind::CallerHandset, ip(6));
  ASSERT_TRUE(LoggedIn(LogIn(h1, "SN5", "zhang", "pw1", 2, 3)));
  ASSERT_TRUE(LoggedIn(LogIn(h2, "SN6", "li", "pw2", 2, 4)));
  Deliver(h1, Cancel("SN5", "D1", 2, 3));
  Deliver(h2, Cancel("SN6", "D2", 2, 4));
  ASSERT_EQ(DoctorWindow("D1"), -1);
  ASSERT_TRUE(data_->SetDoctorLoginWindow("D1", 9));  // D1 now works at the host
  ASSERT_TRUE(data_->SetDoctorLoginWindow("D2", 9));

  DeviceSim h3(DeviceKind::CallerHandset, ip(7));
  ASSERT_TRUE(LoggedIn(LogIn(h3, "SN7", "wang", "pw3", 2, 3)));  // takes SN5's window
  ASSERT_TRUE(LoggedIn(LogIn(h2, "SN6", "wang", "pw3", 2, 4)));  // SN6 again, another doctor
  EXPECT_EQ(DoctorWindow("D1"), 9);
  EXPECT_EQ(DoctorWindow("D2"), 9);
  EXPECT_EQ(DoctorWindow("D3"), 4);
}

TEST_F(CallerRebind, LoginsSurviveARestartAsSavedHandsetsThatAreAskedToLogInAgain) {
  DeviceSim h1(DeviceKind::CallerHandset, ip(5));
  DeviceSim h2(DeviceKind::CallerHandset, ip(6));
  ASSERT_TRUE(LoggedIn(LogIn(h1, "SN5", "zhang", "pw1", 2, 3)));
  ASSERT_TRUE(LoggedIn(LogIn(h2, "SN6", "li", "pw2", 2, 4)));
  Deliver(h2, Cancel("SN6", "D2", 2, 4));

  CDeviceManage next(db_);
  ASSERT_EQ(next.LoadCallers(), 2);
  auto saved = next.GetSavedCallerList();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(next.ReLoginAllCallers(), 1);
  auto again = h1.wait_for("ReLogin");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, "Action: ReLogin\r\n");
  EXPECT_TRUE(GotNo(h2, "ReLogin"));
}

}  // namespace
