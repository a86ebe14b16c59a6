// Dispensaries and doctor accounts: loads, edits and their refusals, the
// managed-dispensary text for the caller handsets and the view messages.
#include <gtest/gtest.h>

#include <cstdio>

#include "DataManage.h"
#include "comm.h"
#include "queue_fixture.h"
#include "support/recording_view.h"

namespace rx::test {
namespace {

class DataManager : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    // Registered twice on purpose: the tests expect one message for each change, so a repeated
    // registration must not double them.
    data_->RegisterDispensaryView(&dispensary_view_);
    data_->RegisterDispensaryView(&dispensary_view_);
    data_->RegisterDoctorView(&doctor_view_);
    // Every text handed to the caller handsets is kept in order, so a test can check both its
    // content and how often it was sent.
    data_->SetCallerSender([this](const std::string& text) { sent_.push_back(text); });
  }

  void add_doctor(const std::string& code, const std::string& user, const std::string& name,
                  const char* password = "pw") {
    // A null password becomes SQL NULL, which is not the same as an empty string. The values go
    // into the statement unescaped, so test data must not contain a single quote.
    std::string pw = password ? "'" + std::string(password) + "'" : "NULL";
    ASSERT_EQ(exec("insert into zvqy_doctor(code, name, username, password) values('" + code +
                   "', '" + name + "', '" + user + "', " + pw + ")"),
              1);
  }

  RecordingView dispensary_view_;
  RecordingView doctor_view_;
  std::vector<std::string> sent_;
};

// The group 0 entry and the nameless one come first in the table. Skipping them must not leave a
// ";" at the front, and a negative group still counts as managed.
TEST_F(DataManager, DispensaryTextListsManagedEntriesWithoutALeadingSeparator) {
  add_dispensary("中药房", 0);
  add_dispensary("", 1);
  add_dispensary("西药房", 1);
  add_dispensary("急诊药房", -1);
  EXPECT_EQ(data_->LoadDispensaries(), 1);
  EXPECT_EQ(data_->GetDispensaryText(), "西药房,1;急诊药房,-1");
  EXPECT_EQ(sent_, (std::vector<std::string>{"西药房,1;急诊药房,-1"}));
  EXPECT_EQ(dispensary_view_.count(WM_RX_DISPENSARIES_CHANGED), 1u);
}

// Each name has 15 bytes and ",1" adds two, so n entries with their separators take 18n - 1 bytes.
// 113 entries make 2033 bytes and one more would make 2051. The text has to end at a whole entry,
// never inside one.
TEST_F(DataManager, DispensaryTextStopsAtTheLastEntryThatFits) {
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "D%03d_abcdefghij", i);  // "name,1" is 17 bytes
    add_dispensary(name, 1);
    if (i < 113) expected += (i ? ";" : "") + std::string(name) + ",1";
  }
  data_->LoadDispensaries();
  std::string text = data_->GetDispensaryText();
  EXPECT_EQ(text.size(), 2033u);
  EXPECT_LE(text.size(), kDispensaryTextMax);
  EXPECT_EQ(text, expected);
}

TEST_F(DataManager, ARepeatedNameTakesTheLaterGroup) {
  add_dispensary("西药房", 0);
  add_dispensary("西药房", 3);
  data_->LoadDispensaries();
  ASSERT_EQ(data_->GetDispensaries().size(), 1u);
  EXPECT_EQ(data_->GetDispensaryGroup("西药房"), 3);
  // -1 is the answer for an unknown name but also a group a dispensary can really have, so this
  // result alone does not prove that the name is missing.
  EXPECT_EQ(data_->GetDispensaryGroup("无"), -1);
  EXPECT_EQ(data_->FindDispensaryByName(""), nullptr);
}

// Dropping the table makes the read itself fail, which must be told apart from a read that finds
// no rows. Comparing pointers shows that the old record was kept and not rebuilt.
TEST_F(DataManager, FailedDispensaryReadKeepsTheList) {
  add_dispensary("西药房", 1);
  data_->LoadDispensaries();
  auto held = data_->FindDispensaryByName("西药房");
  ASSERT_GE(exec("drop table zvqy_dispensary"), 0);
  EXPECT_EQ(data_->LoadDispensaries(), 0);
  EXPECT_EQ(data_->FindDispensaryByName("西药房"), held);
}

TEST_F(DataManager, SetGroupManagesADispensaryAndPublishesIt) {
  add_dispensary("西药房", 0);
  data_->LoadDispensaries();
  // The load above has already sent a text and a message. Both are cleared so that the counts
  // below belong to the change alone.
  sent_.clear();
  dispensary_view_.clear();
  EXPECT_EQ(data_->SetDispensaryGroup("西药房", -1), 1);
  EXPECT_EQ(value("select group_number from zvqy_dispensary"), "-1");
  EXPECT_EQ(data_->GetDispensaryGroup("西药房"), -1);
  EXPECT_EQ(sent_, (std::vector<std::string>{"西药房,-1"}));
  EXPECT_EQ(dispensary_view_.count(WM_RX_DISPENSARIES_CHANGED), 1u);

  // None of these three refusals may tell the views, so the message count stays at the one from
  // the real change.
  EXPECT_EQ(data_->SetDispensaryGroup("西药房", -1), 0);  // unchanged
  EXPECT_EQ(data_->SetDispensaryGroup("无此药房", 1), 0);
  EXPECT_EQ(data_->SetDispensaryGroup(nullptr, 1), 0);
  EXPECT_EQ(dispensary_view_.count(WM_RX_DISPENSARIES_CHANGED), 1u);
}

TEST_F(DataManager, SetGroupIsRefusedWithATipWhileTheHisConnects) {
  add_dispensary("西药房", 0);
  data_->LoadDispensaries();
  RecordingView tip;
  SetWellKnownWindow(WindowRole::Tip, &tip);
  int state = 0;
  // The source captures state by reference, so setting it to 1 further down takes effect without
  // registering a new source.
  data_->SetHisStateSource([&] { return state; });
  EXPECT_EQ(data_->SetDispensaryGroup("西药房", -1), 0);
  // Taken back before the ASSERT below, which can leave the test early and would otherwise leave
  // the role pointing at a destroyed local.
  SetWellKnownWindow(WindowRole::Tip, nullptr);
  auto msgs = tip.messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].msg, WM_RX_TIP);
  EXPECT_EQ(msgs[0].lparam, 5);
  // The refusal comes before the database is touched: the row still has its old group.
  EXPECT_EQ(value("select group_number from zvqy_dispensary"), "0");
  state = 1;
  EXPECT_EQ(data_->SetDispensaryGroup("西药房", -1), 1);
}

// A new dispensary takes its name as its code and starts unmanaged in group 0. The abbreviation is
// the first letter of each syllable, zhong yao fang giving zyf.
TEST_F(DataManager, AddDispensaryStoresItsInitialsAndRefusesRepeats) {
  EXPECT_EQ(data_->AddDispensary("中药房"), 1);
  EXPECT_EQ(value("select code || ',' || name || ',' || abbr || ',' || group_number from "
                  "zvqy_dispensary"),
            "中药房,中药房,zyf,0");
  auto d = data_->FindDispensaryByName("中药房");
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->code, "中药房");
  EXPECT_EQ(d->group_number, 0);
  EXPECT_EQ(dispensary_view_.count(WM_RX_DISPENSARIES_CHANGED), 1u);

  // A repeated, null or empty name returns 0, and the count below shows that none of them left a
  // row.
  EXPECT_EQ(data_->AddDispensary("中药房"), 0);
  EXPECT_EQ(data_->AddDispensary(nullptr), 0);
  EXPECT_EQ(data_->AddDispensary(""), 0);
  EXPECT_EQ(value("select count(*) from zvqy_dispensary"), "1");
}

TEST_F(DataManager, DeleteDispensaryDropsRowAndRecord) {
  add_dispensary("西药房", 1);
  data_->LoadDispensaries();
  dispensary_view_.clear();
  // The refused delete comes first, so the single message counted at the end also shows that a
  // refusal sends nothing.
  EXPECT_EQ(data_->DeleteDispensary("无此药房"), 0);
  EXPECT_EQ(data_->DeleteDispensary("西药房"), 1);
  EXPECT_EQ(data_->FindDispensaryByName("西药房"), nullptr);
  EXPECT_EQ(value("select count(*) from zvqy_dispensary"), "0");
  EXPECT_EQ(dispensary_view_.count(WM_RX_DISPENSARIES_CHANGED), 1u);
}

TEST_F(DataManager, DoctorSaveRefusals) {
  add_doctor("D1", "wang", "王");
  // The code of this doctor differs from the user name, so a new user "zhao" passes the user name
  // check and collides only through the code.
  add_doctor("zhao", "zz", "赵");
  data_->LoadDoctors();
  doctor_view_.clear();
  // Each row breaks one rule and is valid otherwise, so the expected text shows which check
  // refused it.
  struct Case {
    const char *code, *user, *name, *password;
    const char16_t* error;
  } cases[] = {
      {"D9", "u", "", "p", u"医生姓名不能为空！"},
      {"D9", "u", nullptr, "p", u"医生姓名不能为空！"},
      {"D9", "", "n", "p", u"医生用户名不能为空！"},
      {"D9", "u", "n", "", u"医生用户密码不能为空！"},
      {"D9", "wang", "n", "p", u"该用户名已存在！"},
      {"", "wang", "n", "p", u"该用户名已存在！"},
      // The user name would become the code of doctor "zhao".
      {"", "zhao", "n", "p", u"该医生账号已存在！"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(data_->SaveDoctor(c.code, c.user, c.name, c.password), 0) << c.user;
    EXPECT_EQ(data_->GetLastErrorText(), c.error) << c.user;
  }
  // Both rows are as they were, so a refused save has written nothing, not even a part.
  EXPECT_EQ(value("select group_concat(code || ':' || name) from zvqy_doctor"), "D1:王,zhao:赵");
  EXPECT_EQ(doctor_view_.count(WM_RX_DOCTORS_CHANGED), 0u);
}

// With an empty code the user name serves as the code, in the row as well as in the record. A
// doctor just added is logged in nowhere, which is window -1.
TEST_F(DataManager, SavingADoctorWithoutACodeStoresTheUserName) {
  EXPECT_EQ(data_->SaveDoctor("", "li", "李", "pw"), 1);
  EXPECT_EQ(value("select code || ',' || username || ',' || name || ',' || password from "
                  "zvqy_doctor"),
            "li,li,李,pw");
  auto d = data_->FindDoctorByCode("li");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->login_window, -1);
  EXPECT_EQ(data_->FindDoctorByUserName("li"), d);
  EXPECT_EQ(doctor_view_.count(WM_RX_DOCTORS_CHANGED), 1u);
}

TEST_F(DataManager, EditingADoctorReplacesItsRowAndKeepsItsLogin) {
  add_doctor("D1", "wang", "王");
  data_->LoadDoctors();
  data_->SetDoctorLoginWindow("D1", 3);
  EXPECT_EQ(data_->SaveDoctor("D1", "wang", "王五", "new"), 1);
  // The count of 1 shows that the edit did not add a second row. SQLite lets plain columns stand
  // beside count(*), and with a single row they can only come from that one.
  EXPECT_EQ(value("select count(*) || ',' || name || ',' || password from zvqy_doctor"),
            "1,王五,new");
  auto d = data_->FindDoctorByCode("D1");
  EXPECT_STREQ(d->name, "王五");
  // The login lives in the record and not in the values saved, so an edit has to carry it over,
  // and the find by window has to lead to the new record.
  EXPECT_EQ(d->login_window, 3);
  EXPECT_EQ(data_->FindDoctorByLoginWindow(3), d);
}

TEST_F(DataManager, AFailedInsertKeepsTheDoctorsRow) {
  add_doctor("D1", "wang", "王");
  data_->LoadDoctors();
  // Created only after D1 was added, since the trigger refuses every insert into the table. A save
  // that removed the old row and then failed to insert would lose the doctor here.
  ASSERT_GE(exec("create trigger refuse before insert on zvqy_doctor "
                 "begin select raise(abort, 'refused'); end"),
            0);
  EXPECT_EQ(data_->SaveDoctor("D1", "wang", "王五", "new"), 0);
  EXPECT_EQ(data_->GetLastErrorText(), u"在数据库中添加/编辑医生信息失败！");
  EXPECT_EQ(value("select name || ',' || password from zvqy_doctor"), "王,pw");
  EXPECT_STREQ(data_->FindDoctorByCode("D1")->name, "王");
}

TEST_F(DataManager, DoctorDeleteRefusals) {
  add_doctor("D1", "wang", "王");
  add_doctor("D2", "li", "李");
  data_->LoadDoctors();
  // Window 0 counts as a login. Only -1 means logged out, so a check for a window above zero would
  // let this doctor be deleted.
  data_->SetDoctorLoginWindow("D1", 0);
  // The trigger blocks D2 alone, so a failing database delete can be tested while D1 can still be
  // deleted below.
  ASSERT_GE(exec("create trigger keep_d2 before delete on zvqy_doctor when old.code = 'D2' "
                 "begin select raise(abort, 'kept'); end"),
            0);
  doctor_view_.clear();
  struct Case {
    const char* code;
    const char16_t* error;
  } cases[] = {
      {"X", u"要删除的医生账号不存在！"},
      {nullptr, u"要删除的医生账号不存在！"},
      {"D1", u"该医生正在登陆中，无法删除！"},
      {"D2", u"在数据库中删除医生信息失败！"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(data_->DeleteDoctor(c.code), 0) << (c.code ? c.code : "null");
    EXPECT_EQ(data_->GetLastErrorText(), c.error);
  }
  EXPECT_EQ(value("select count(*) from zvqy_doctor"), "2");
  EXPECT_EQ(doctor_view_.count(WM_RX_DOCTORS_CHANGED), 0u);

  // Logging out lifts the refusal: the delete that failed above now succeeds and sends the only
  // message.
  data_->SetDoctorLoginWindow("D1", -1);
  EXPECT_EQ(data_->DeleteDoctor("D1"), 1);
  EXPECT_EQ(data_->FindDoctorByCode("D1"), nullptr);
  EXPECT_EQ(value("select group_concat(code) from zvqy_doctor"), "D2");
  EXPECT_EQ(doctor_view_.count(WM_RX_DOCTORS_CHANGED), 1u);
}

// D1 and D4 are logged in, D2 and D5 are not. D1 and D2 get new names and the rows of D4 and D5
// go. After the reload D1 has its new name and its window, D4 stays without a row because of its
// login, and D5 is gone.
TEST_F(DataManager, ReloadKeepsLoggedInDoctorsAndRefreshesTheOthers) {
  add_doctor("D1", "wang", "王");
  add_doctor("D2", "li", "李");
  add_doctor("D4", "zhou", "周");
  add_doctor("D5", "wu", "吴");
  data_->LoadDoctors();
  data_->SetDoctorLoginWindow("D1", 2);
  data_->SetDoctorLoginWindow("D4", 5);
  auto d1 = data_->FindDoctorByCode("D1");
  auto d2_before = data_->FindDoctorByCode("D2");
  ASSERT_GE(exec("update zvqy_doctor set name = '王二' where code = 'D1'"), 1);
  ASSERT_GE(exec("update zvqy_doctor set name = '李二' where code = 'D2'"), 1);
  ASSERT_GE(exec("delete from zvqy_doctor where code in ('D4', 'D5')"), 1);
  // D3 has a NULL password, which must load as an empty text. D6 has no user name, and its row is
  // left out by the load.
  add_doctor("D3", "zheng", "郑", nullptr);
  add_doctor("D6", "", "空");
  doctor_view_.clear();

  EXPECT_EQ(data_->LoadDoctors(), 1);
  auto d1_now = data_->FindDoctorByCode("D1");
  ASSERT_NE(d1_now, nullptr);
  EXPECT_EQ(d1_now->login_window, 2);
  EXPECT_STREQ(d1_now->name, "王二");
  EXPECT_STREQ(d1->name, "王");  // a record handed out is never changed
  auto d2 = data_->FindDoctorByCode("D2");
  ASSERT_NE(d2, nullptr);
  EXPECT_STREQ(d2->name, "李二");
  EXPECT_STREQ(d2_before->name, "李");  // an old record stays readable
  // The std::string makes this compare the text and not two addresses.
  EXPECT_EQ(data_->FindDoctorByLoginWindow(5)->code, std::string("D4"));
  EXPECT_EQ(data_->FindDoctorByCode("D5"), nullptr);
  EXPECT_STREQ(data_->FindDoctorByCode("D3")->password, "");
  EXPECT_EQ(data_->FindDoctorByCode("D6"), nullptr);
  // -1 is held by every doctor who is logged out, so a find for it must not return one of them.
  EXPECT_EQ(data_->FindDoctorByLoginWindow(-1), nullptr);
  EXPECT_EQ(doctor_view_.count(WM_RX_DOCTORS_CHANGED), 1u);
}

}  // namespace
}  // namespace rx::test
