// Customer screens: their address list and what they are sent.
#include "fanout_fixture.h"

namespace rx::test {
namespace {

using Kind = DeviceKind;

TEST_F(FanOutTest, CustomerScreenAddressesAreNumbersWithAPortEach) {
  struct Case {
    const char* what;
    std::string ips, ports, waits;
    std::vector<CustomerScreenTarget> targets;
  };
  const Case cases[] = {
      {"two screens", "2130706433, 2130706434", "6100,6101", "3,0",
       {{"127.0.0.1", 6100, 3}, {"127.0.0.2", 6101, 0}}},
      {"the signed form of the same bits", "-1062731510", "6100", "",
       {{"192.168.1.10", 6100, 0}}},
      {"unsigned above the signed range", "3232235786", "6100", "", {{"192.168.1.10", 6100, 0}}},
      {"not numbers, zero, too large", "abc,0,4294967296,127.0.0.1,2130706433", "1,2,3,4,5", "",
       {{"127.0.0.1", 5, 0}}},
      {"ports missing or out of range", "2130706433,2130706434,2130706435", "0,70000", "",
       {}},
      {"nothing set", "", "", "0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CCustomerScreen screens(c.ips, c.ports, c.waits);
    const auto& got = screens.Targets();
    ASSERT_EQ(got.size(), c.targets.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].ip, c.targets[i].ip) << i;
      EXPECT_EQ(got[i].port, c.targets[i].port) << i;
      EXPECT_EQ(got[i].wait_rows, c.targets[i].wait_rows) << i;
    }
  }
}

TEST_F(FanOutTest, CustomerScreensAreSentTheCalledAndPassedPatientsAtStartAndEachChange) {
  DeviceSim a(Kind::LcdScreen, ip(40), {6100}), b(Kind::LcdScreen, ip(41), {6100});
  MakeCustomerScreens({&a, &b}, 6100);
  ASSERT_EQ(customers_->Targets().size(), 2u);
  AddPatient({"W1", PATIENT_WAITING, 0, 1, "A001", "钱七", 1});
  AddPatient({"C1", PATIENT_CALLED, 2, 1, "A002", "赵六", 2});
  AddPatient({"P1", PATIENT_PASSED, 3, 1, "A003", "孙八", 3});
  AddPatient({"C2", PATIENT_CALLED, 4, 1, "A004", "周九", 4});

  EXPECT_EQ(customers_->SendInitialPatients(*patients_), 6);
  ASSERT_TRUE(AllAcked());
  for (DeviceSim* s : {&a, &b}) {
    std::vector<std::string> ids;
    for (const SimMessage& m : s->received("ZVINFO")) ids.push_back(m.value("ID").value_or(""));
    EXPECT_EQ(ids, (std::vector<std::string>{"2", "4", "3"})) << s->ip();
  }
  auto passed = a.received("ZVINFO")[2];
  EXPECT_NE(passed.text.find("1:A003\r\n2:孙八\r\n128:西药房\r\n256:3\r\n512:已过号\r\n"),
            std::string::npos)
      << passed.text;

  // A pass through the fan-out: the patient as it now stands.
  a.clear();
  ASSERT_EQ(patients_->OperatePatient(patients_->FindPatientBySn("C1", 5), PATIENT_OP_PASS, 2, 0),
            1);
  auto z = a.wait_for("ZVINFO");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->value("ID"), "2");
  EXPECT_NE(z->text.find("512:已过号\r\n"), std::string::npos) << z->text;

  // Signed in: no longer called or passed, so it goes.
  ASSERT_EQ(
      patients_->OperatePatient(patients_->FindPatientBySn("C1", 5), PATIENT_OP_SIGN_IN, 0, 0), 1);
  auto e = a.wait_for("ZVINFO_ERASE");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->value("ID"), "2");
  ASSERT_TRUE(AllAcked());
}

TEST_F(FanOutTest, CustomerScreensGetNothingWhileTheyAreNotEnabled) {
  DeviceSim a(Kind::LcdScreen, ip(40), {6100});
  MakeCustomerScreens({&a}, 6100);
  ASSERT_EQ(CSysCfg::SetEnableCustomerScreen(0), 0);
  AddPatient({"C1", PATIENT_WAITING, 2});
  devices_->OnSend_PatientInfo(Notice(3, 1, 0, 2, 0, 1), 1);
  // A patient that is in no list is not sent either.
  ASSERT_EQ(CSysCfg::SetEnableCustomerScreen(1), 0);
  PatientNotice unknown = Notice(3, 1, 0, 2, 0, 1);
  rx::gbk_copy(unknown.sn, sizeof unknown.sn, "NOBODY");
  devices_->OnSend_PatientInfo(unknown, 1);
  ASSERT_TRUE(Quiet({&a}));
  EXPECT_EQ(a.count("ZVINFO") + a.count("ZVINFO_ERASE"), 0u);
}

}  // namespace
}  // namespace rx::test
