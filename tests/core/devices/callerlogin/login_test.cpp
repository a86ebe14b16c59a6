// Doctors logging in at caller handsets over real UDP: the answer, the
// handset's binding in the registry and in zvqy_caller, the doctor's login
// window and the doctor page; the refusals with their codes, and the
// requests that get no answer at all.
#include <gtest/gtest.h>

#include <string>

#include "login_fixture.h"

namespace {

using rx::test::DeviceKind;
using rx::test::DeviceSim;
using rx::test::Fields;
using Rows_t = std::vector<std::vector<std::string>>;

// Sends PD_Login messages from simulated handsets to the running host and compares the answer with
// what the login left in the registry, the database row, the doctor's window and the page count. A
// readable request is answered with PD_LoginOK even when it is refused, so ReturnCode tells the
// outcome and 1 means logged in. Tests that use the network start the host themselves, after any
// master window or follow-up has been set. The last test calls the login handler directly and
// reads the outcome from the request structure.
class CallerLogin : public rx::test::LoginTest {};

TEST_F(CallerLogin, LoginIsAnsweredWithTheDoctorAndBindsHandsetAndDoctorToTheWindow) {
  std::vector<CTriageCaller> followed;
  // The follow-up keeps a copy of each record it is given, so the checks at the end see the
  // handset as it was at that moment.
  devices_->SetLoginFollowUp([&](const CTriageCaller& c) { followed.push_back(c); });
  StartHost();
  DeviceSim h(DeviceKind::CallerHandset, ip(5));
  ASSERT_TRUE(h.ok());

  // The whole text is compared, so field order and line ends count as well. The room name is the
  // word that the fixture's configuration returns for row 10.
  EXPECT_EQ(LogIn(h, "SN5", "zhang", "pw1", 2, 7, 3),
            "Action: PD_LoginOK\r\nDoctorId: D1\r\nDoctorName: 张三\r\nMasterType: 2\r\n"
            "RoomName: 药房\r\nReturnCode: 1\r\n");

  auto c = devices_->FindCallerBySerial("SN5");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->group, 2);
  EXPECT_EQ(c->window, 7);
  EXPECT_EQ(c->caller_type, 3);
  EXPECT_STREQ(c->ip, ip(5).c_str());
  EXPECT_STREQ(c->doctor_code, "D1");
  EXPECT_EQ(c->login, 1);
  // Window 7 of group 2 has display number 1007 here, 1000 plus the window.
  EXPECT_EQ(c->display_num, 1007);
  EXPECT_TRUE(devices_->FindWindowCaller(7));
  EXPECT_EQ(Rows("select SN, IP, GroupNum, WindowNum, IsLogin, DoctorCode from zvqy_caller"),
            (Rows_t{{"SN5", ip(5), "2", "7", "1", "D1"}}));
  EXPECT_EQ(DoctorWindow("D1"), 7);
  EXPECT_EQ(data_->FindDoctorByLoginWindow(7)->code, std::string("D1"));
  EXPECT_EQ(page_.got(), 1);
  EXPECT_EQ(page_.stuck(), 0);
  ASSERT_EQ(followed.size(), 1u);
  EXPECT_STREQ(followed[0].sn, "SN5");
  EXPECT_EQ(followed[0].caller_type, 3);
}

TEST_F(CallerLogin, HandsetWithoutAGroupLogsInWithGroupMinusOne) {
  StartHost();
  DeviceSim h(DeviceKind::CallerHandset, ip(5));
  Fields f = LoginFields(h.ip(), "SN5", "li", "pw2", 0, 4);
  // The group 0 passed above is never sent, because the field is removed before the message is
  // built. GroupNum is the one login field that may be missing; a request without any of the
  // others is dropped unanswered.
  std::erase_if(f, [](const auto& kv) { return kv.first == "GroupNum"; });
  Deliver(h, Login(f));
  auto ok = h.wait_for("PD_LoginOK");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->int_value("ReturnCode"), 1);
  auto c = devices_->FindCallerBySerial("SN5");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->group, -1);
  EXPECT_EQ(c->display_num, 0);  // no display number without a group
  EXPECT_EQ(DoctorWindow("D2"), 4);
}

// Each refusal answers only its code and changes nothing; a request failing
// several checks gets the first one's code.
TEST_F(CallerLogin, RefusalsAnswerTheirCodeInCheckOrderAndChangeNothing) {
  ASSERT_EQ(CSysCfg::SetMasterWindow(9), 0);
  ASSERT_TRUE(data_->SetDoctorLoginWindow("D3", 9));  // D3 works at the host
  StartHost();
  DeviceSim h(DeviceKind::CallerHandset, ip(5));
  struct Case {
    const char* what;
    int host_master;
    std::string user, password;
    int window, master, code;
  };
  // The codes show the order of the checks: 12, 5, 17, 15, 16, 18. The second case fails on master
  // number, window and user as well, yet gets 12; master 2 with window 9 gets 5, not 17. The last
  // case needs wang's right password, since a wrong one would stop at 16 before the check for 18.
  const Case cases[] = {
      {"host without master number", 0, "zhang", "pw1", 3, 1, 12},
      {"host without master number, foreign request", 0, "nobody", "x", 9, 2, 12},
      {"foreign master number", 1, "zhang", "pw1", 3, 2, 5},
      {"foreign master number before the host window", 1, "zhang", "pw1", 9, 2, 5},
      {"the host's own window", 1, "zhang", "pw1", 9, 1, 17},
      {"the host's window before an unknown user", 1, "nobody", "pw1", 9, 1, 17},
      {"unknown user", 1, "nobody", "pw1", 3, 1, 15},
      {"user names are exact", 1, "Zhang", "pw1", 3, 1, 15},
      {"wrong password", 1, "zhang", "pw2", 3, 1, 16},
      {"password prefix", 1, "zhang", "pw", 3, 1, 16},
      {"empty password", 1, "zhang", "", 3, 1, 16},
      {"doctor logged in at the host", 1, "wang", "pw3", 3, 1, 18},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetMaster(k.host_master);
    Deliver(h, Login(LoginFields(h.ip(), "SN5", k.user, k.password, 2, k.window, 2, k.master)));
    auto ok = h.wait_for("PD_LoginOK");
    ASSERT_TRUE(ok);
    // A refusal carries no doctor or room fields, so the handset learns nothing but the code.
    EXPECT_EQ(ok->text, "Action: PD_LoginOK\r\nReturnCode: " + std::to_string(k.code) + "\r\n");
  }
  EXPECT_TRUE(devices_->GetCallerList().empty());
  EXPECT_TRUE(Rows("select SN from zvqy_caller").empty());
  EXPECT_EQ(DoctorWindow("D1"), -1);
  // D3 keeps the window given to it before the loop, so the refused login did not move the doctor
  // away from the host.
  EXPECT_EQ(DoctorWindow("D3"), 9);
  EXPECT_EQ(page_.got(), 0);
}

TEST_F(CallerLogin, WithNoMasterWindowAHandsetAskingForWindowZeroIsRefused) {
  StartHost();  // MasterWindow not set: 0
  DeviceSim h(DeviceKind::CallerHandset, ip(5));
  // Window 0 equals the unset master window, so it counts as the host's own and gets 17. It is
  // still a readable value, unlike -1, which gets no answer at all.
  EXPECT_EQ(LogIn(h, "SN5", "zhang", "pw1", 2, 0), "Action: PD_LoginOK\r\nReturnCode: 17\r\n");
  EXPECT_NE(LogIn(h, "SN5", "zhang", "pw1", 2, 1).find("ReturnCode: 1\r\n"), std::string::npos);
  EXPECT_EQ(DoctorWindow("D1"), 1);
}

// Requests that cannot be read whole, or that claim another address, get no
// answer and change nothing.
TEST_F(CallerLogin, UnreadableOrForeignRequestsGetNoAnswer) {
  StartHost();
  DeviceSim h(DeviceKind::CallerHandset, ip(5));
  const Fields good = LoginFields(h.ip(), "SN5", "zhang", "pw1", 2, 3);
  std::vector<std::pair<std::string, Fields>> cases;
  for (const char* key :
       {"LoginCode", "PassWord", "CallerType", "Ip", "MstNum", "DeviceNum", "SN"}) {
    // Each case starts from a fresh copy of the good request, so one missing field is its only
    // defect.
    Fields f = good;
    std::erase_if(f, [&](const auto& kv) { return kv.first == key; });
    cases.emplace_back(std::string("without ") + key, f);
  }
  auto with = [&](const std::string& key, const std::string& value) {
    Fields f = good;
    for (auto& kv : f)
      if (kv.first == key) kv.second = value;
    return f;
  };
  // A password longer than the field is not cut down to one that matches.
  cases.emplace_back("overlong password", with("PassWord", "pw1" + std::string(40, 'x')));
  cases.emplace_back("overlong user name", with("LoginCode", "zhang" + std::string(40, 'x')));
  cases.emplace_back("empty SN", with("SN", ""));
  cases.emplace_back("window below 0", with("DeviceNum", "-1"));
  cases.emplace_back("Ip of another handset", with("Ip", ip(6)));
  cases.emplace_back("window not a number", with("DeviceNum", "x"));
  // Listens at the address claimed in one of the cases, so that an answer sent there instead of to
  // the real sender would be noticed.
  DeviceSim other(DeviceKind::CallerHandset, ip(6));
  for (const auto& [what, f] : cases) {
    SCOPED_TRACE(what);
    Deliver(h, Login(f));
  }
  // Checked once for all cases, outside the trace scope, so a failure here does not name the
  // request that was answered.
  EXPECT_TRUE(GotNo(h, "PD_LoginOK"));
  EXPECT_TRUE(GotNo(other, "PD_LoginOK"));
  EXPECT_TRUE(devices_->GetCallerList().empty());
  EXPECT_TRUE(Rows("select SN from zvqy_caller").empty());
  EXPECT_EQ(DoctorWindow("D1"), -1);
  EXPECT_EQ(page_.got(), 0);
}

TEST_F(CallerLogin, PasswordsNeverReachTheLog) {
  StartHost();
  DeviceSim h(DeviceKind::CallerHandset, ip(5));
  ASSERT_FALSE(LogIn(h, "SN5", "zhang", "Secret-Wrong", 2, 3).empty());
  ASSERT_FALSE(LogIn(h, "SN5", "zhang", "pw1", 2, 3).empty());
  Fields f = LoginFields(ip(6), "SN5", "zhang", "Secret-Foreign", 2, 3);
  Deliver(h, Login(f));
  // The foreign request gets no answer to wait for, so the host has to settle before the log is
  // read.
  ASSERT_TRUE(Settle(h));
  std::string log = LogText();
  // The message and the user name must be in the log; otherwise an empty log would pass the
  // password checks below.
  EXPECT_NE(log.find("PD_Login"), std::string::npos);
  EXPECT_NE(log.find("zhang"), std::string::npos);
  for (const char* secret : {"Secret-Wrong", "Secret-Foreign", "pw1"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(CallerLogin, NullRequestGivesNoCode) {
  EXPECT_EQ(devices_->OnReceive_Login(nullptr), 0);
  CallerLoginRequest r;
  std::snprintf(r.login_code, sizeof r.login_code, "zhang");
  std::snprintf(r.password, sizeof r.password, "pw1");
  std::snprintf(r.sn, sizeof r.sn, "SN5");
  r.master_num = 1;
  r.window = 3;
  SetDataManage(nullptr);  // no doctors at all
  // The return value and the code are separate results: the call returns 0 while 15, the code for
  // an unknown user, is written into the request.
  EXPECT_EQ(devices_->OnReceive_Login(&r), 0);
  EXPECT_EQ(r.return_code, 15);
  SetDataManage(data_.get());
  // The same request is used again, so the code 15 left by the first call must be overwritten. The
  // doctor's code and name come back in it too.
  EXPECT_EQ(devices_->OnReceive_Login(&r), 1);
  EXPECT_EQ(r.return_code, 1);
  EXPECT_STREQ(r.doctor_id, "D1");
  EXPECT_STREQ(r.doctor_name, "张三");
}

}  // namespace
