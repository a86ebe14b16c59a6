// A doctor logging out at a caller handset ("LoginCancel"), the handset's
// row in zvqy_caller, and the emptying of the local queue tables.
#include <gtest/gtest.h>

#include <string>

#include "login_fixture.h"

namespace {

using rx::test::DeviceKind;
using rx::test::DeviceSim;
using Rows_t = std::vector<std::vector<std::string>>;

// Drives logouts along two paths, as LoginCancel messages from simulated handsets and as direct
// calls to the device manager, then checks that the registry, the doctor's login window, the table
// row and the page's message count agree. A handset has to log in first, since a logout is matched
// against the binding that the login left. The later tests call the database code directly, with
// no message involved.
class CallerLogout : public rx::test::LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    StartHost();
  }
};

TEST_F(CallerLogout, CancelLogsTheDoctorOutAndKeepsTheHandset) {
  DeviceSim h(DeviceKind::CallerHandset, ip(5));
  ASSERT_FALSE(LogIn(h, "SN5", "zhang", "pw1", 2, 3).empty());
  // A refused login is answered too, so the non-empty text above proves little; the page count of
  // 1 shows that the login took effect.
  ASSERT_EQ(page_.got(), 1);

  Deliver(h, Cancel("SN5", "D1", 2, 3));
  auto c = devices_->FindCallerBySerial("SN5");
  ASSERT_TRUE(c);
  // The login flag drops but the record and its row keep D1, so a doctor code alone does not mean
  // that someone is logged in. The doctor's own window returns to -1.
  EXPECT_EQ(c->login, 0);
  EXPECT_STREQ(c->doctor_code, "D1");
  EXPECT_EQ(DoctorWindow("D1"), -1);
  EXPECT_EQ(Rows("select SN, IsLogin, DoctorCode from zvqy_caller"), (Rows_t{{"SN5", "0", "D1"}}));
  EXPECT_EQ(page_.got(), 2);
  EXPECT_EQ(page_.stuck(), 0);
  EXPECT_TRUE(GotNo(h, "LoginCancel"));  // a logout is not answered

  // The doctor can log in again at once, and the code may come as DoctorCode.
  ASSERT_FALSE(LogIn(h, "SN5", "zhang", "pw1", 2, 3).empty());
  EXPECT_EQ(DoctorWindow("D1"), 3);
  Deliver(h, Cancel("SN5", "D1", 2, 3, 1, "DoctorCode"));
  EXPECT_EQ(DoctorWindow("D1"), -1);
}

// Cancels that do not name the handset's binding, or do not come from it,
// change nothing.
TEST_F(CallerLogout, CancelsThatDoNotMatchTheBindingChangeNothing) {
  DeviceSim h(DeviceKind::CallerHandset, ip(5));
  DeviceSim stranger(DeviceKind::CallerHandset, ip(6));
  ASSERT_FALSE(LogIn(h, "SN5", "zhang", "pw1", 2, 3).empty());
  // The first three cancels each differ from the binding (D1, group 2, window 3) in a single
  // value, so each value has to be compared.
  Deliver(h, Cancel("SN5", "D2", 2, 3));         // another doctor
  Deliver(h, Cancel("SN5", "D1", 4, 3));         // another group
  Deliver(h, Cancel("SN5", "D1", 2, 5));         // another window
  Deliver(h, Cancel("SN5", "D1", 2, 3, 2));      // foreign master number
  Deliver(h, Cancel("SN9", "D1", 2, 3));         // unknown handset
  Deliver(stranger, Cancel("SN5", "D1", 2, 3));  // not from the handset
  Deliver(h, rx::test::make_message("LoginCancel", {{"MstNum", "1"}, {"SN", "SN5"}},
                                    rx::test::LineForm::Blank));  // unreadable
  auto c = devices_->FindCallerBySerial("SN5");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->login, 1);
  EXPECT_EQ(DoctorWindow("D1"), 3);
  EXPECT_EQ(Rows("select IsLogin from zvqy_caller"), (Rows_t{{"1"}}));
  EXPECT_EQ(page_.got(), 1);
}

TEST_F(CallerLogout, CancelGivesTheHandsetsCallerType) {
  DeviceSim h(DeviceKind::CallerHandset, ip(5));
  ASSERT_FALSE(LogIn(h, "SN5", "zhang", "pw1", 2, 3, 3).empty());
  DeviceSim h6(DeviceKind::CallerHandset, ip(6));
  ASSERT_FALSE(LogIn(h6, "SN6", "li", "pw2", 2, 4, 7).empty());
  // The cases hold bare pointers into these strings, so they need names that live until the loop
  // ends; c_str() of a temporary would dangle.
  const std::string at5 = ip(5), at6 = ip(6);
  struct Case {
    const char* what;
    int master, group, window;
    const char* sn;
    const char* code;
    const char* from;
    int result;
  };
  // The result is not a success flag. A known handset gives its caller type, even for a cancel
  // that names another doctor, as D2 on SN5 gives 3. An unknown handset or a type outside 1..3
  // gives -1, and null arguments, a foreign master number or a wrong sender give 0.
  const Case cases[] = {
      {"null SN", 1, 2, 3, nullptr, "D1", nullptr, 0},
      {"null code", 1, 2, 3, "SN5", nullptr, nullptr, 0},
      {"foreign master", 2, 2, 3, "SN5", "D1", nullptr, 0},
      {"unknown SN", 1, 2, 3, "SN9", "D1", nullptr, -1},
      {"from another address", 1, 2, 3, "SN5", "D1", at6.c_str(), 0},
      {"not its doctor", 1, 2, 3, "SN5", "D2", at5.c_str(), 3},
      {"caller type outside 1..3", 1, 2, 4, "SN6", "D2", nullptr, -1},
      {"its binding", 1, 2, 3, "SN5", "D1", at5.c_str(), 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(devices_->OnReceive_LoginCancel(k.master, k.group, k.window, k.sn, k.code, k.from),
              k.result);
  }
  EXPECT_EQ(DoctorWindow("D1"), -1);
  // SN6's cancel logged D2 out although its result was -1.
  EXPECT_EQ(DoctorWindow("D2"), -1);
}

TEST_F(CallerLogout, CallerRowIsReplacedWholeAndNeedsASerialNumber) {
  CTriageCaller c;
  c.SetSN("SN5");
  c.SetIP("127.0.0.5");
  c.group = 2;
  c.window = 3;
  c.login = 1;
  // The apostrophe would end a plainly quoted SQL string, so the save succeeds only if the value
  // is escaped or bound.
  c.SetDoctorCode("D'1");
  EXPECT_EQ(c.SaveToDatabase(db_), 1);
  c.window = 4;
  c.login = 0;
  c.SetDoctorCode("");
  EXPECT_EQ(c.SaveToDatabase(db_), 1);
  EXPECT_EQ(Rows("select SN, IP, GroupNum, WindowNum, IsLogin, DoctorCode from zvqy_caller"),
            (Rows_t{{"SN5", "127.0.0.5", "2", "4", "0", ""}}));
  CTriageCaller nameless;
  EXPECT_EQ(nameless.SaveToDatabase(db_), 0);
  EXPECT_EQ(c.SaveToDatabase(nullptr), 0);
  Exec("drop table zvqy_caller");
  EXPECT_EQ(c.SaveToDatabase(db_), 0);
}

// ---- the local queue tables ------------------------------------------------------

class LocalTables : public rx::test::LoginTest {
 protected:
  // Adds one dispensary and one patient; the three doctors come from the fixture's set-up.
  void Fill() {
    Exec("insert into zvqy_dispensary(code, name, abbr, group_number) values('A', 'A', 'A', 1)");
    Exec(
        "insert into zvqy_patient(sn, code, name, abbr, dispensary_name, register_time, id) "
        "values('P1', 'C1', 'x', 'x', 'A', '2026-03-03 09:00:00', 1)");
  }
  size_t Count(const std::string& table) { return Rows("select * from " + table).size(); }
};

TEST_F(LocalTables, ClearingEmptiesPatientsDoctorsAndDispensariesOnly) {
  Fill();
  CTriageCaller c;
  c.SetSN("SN5");
  ASSERT_EQ(c.SaveToDatabase(db_), 1);
  EXPECT_EQ(ClearLocalDatabase(), 1);
  EXPECT_EQ(Count("zvqy_patient"), 0u);
  EXPECT_EQ(Count("zvqy_doctor"), 0u);
  EXPECT_EQ(Count("zvqy_dispensary"), 0u);
  EXPECT_EQ(Count("zvqy_caller"), 1u);
}

TEST_F(LocalTables, ClearingThatFailsSaysSoAndEmptiesNothing) {
  Fill();
  // With one table gone the clearing fails as a whole: the patient and the 3 doctors must still be
  // there, whichever table is emptied first.
  Exec("drop table zvqy_dispensary");
  EXPECT_EQ(ClearLocalDatabase(), 0);
  EXPECT_EQ(Count("zvqy_patient"), 1u);
  EXPECT_EQ(Count("zvqy_doctor"), 3u);
  SetLocalDb(nullptr);
  EXPECT_EQ(ClearLocalDatabase(), 0);
}

}  // namespace
