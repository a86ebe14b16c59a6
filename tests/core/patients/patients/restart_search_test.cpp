// Serial numbers across a restart in the same second, name searches on
// whole GBK characters, and the warning for the patients a load skips.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "PatientManage.h"
#include "queue_fixture.h"
#include "ss_log.h"

namespace rx::test {
namespace {

class PatientRestart : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    add_dispensary("西药房", 1);
    ASSERT_EQ(data_->LoadDispensaries(), 1);
  }

  // A patient typed in at the host, as the edit dialog makes one.
  static void make_patient(CPatientManage& manager, const std::string& name) {
    auto p = std::make_shared<CPatient>();
    p->SetSn(nullptr);
    p->SetName(name.c_str());
    p->SetDispensary("西药房");
    ASSERT_EQ(manager.OperatePatient(p, PATIENT_OP_NEW, 0, 0), 1);
  }

  std::vector<std::string> column(const std::string& sql) {
    SS_DB_RESULT* r = nullptr;
    int n = db_->query(db_, sql.c_str(), &r);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.emplace_back(ss_db_value_as_string(ss_db_result_cell(r, i, 0)));
    ss_db_result_free(r);
    return out;
  }
};

TEST_F(PatientRestart, RestartWithinTheSameSecondRepeatsNoSerialAndOverwritesNoRow) {
  CPatient::ResetSnCount();
  {
    CPatientManage first;
    first.LoadPatientFromDB(1);
    for (int i = 0; i < 5; ++i) make_patient(first, "甲" + std::to_string(i));
  }
  // The program starts again within the same second (the clock stands
  // still): its running count starts from 0 again.
  CPatient::ResetSnCount();
  {
    CPatientManage second;
    second.LoadPatientFromDB(1);
    EXPECT_EQ(second.GetPatients(PATIENT_WAITING).size(), 5u);
    for (int i = 0; i < 5; ++i) make_patient(second, "乙" + std::to_string(i));
    EXPECT_EQ(second.GetPatients(PATIENT_WAITING).size(), 10u);
  }
  std::vector<std::string> sns = column("select sn from zvqy_patient order by sn");
  ASSERT_EQ(sns.size(), 10u);
  EXPECT_EQ(std::set<std::string>(sns.begin(), sns.end()).size(), 10u);
  EXPECT_EQ(sns.front(), "0303090507000");  // the text form is kept
  EXPECT_EQ(sns.back(), "0303090507009");
  std::vector<std::string> names = column("select name from zvqy_patient order by sn");
  EXPECT_EQ(names, (std::vector<std::string>{"甲0", "甲1", "甲2", "甲3", "甲4", "乙0", "乙1",
                                             "乙2", "乙3", "乙4"}));
}

TEST_F(PatientRestart, FirstSerialOfASecondStartsAboveTheHighestStoredOne) {
  add_row({.sn = "0303090507041", .id = 1});
  add_row({.sn = "03030905071200", .id = 2});  // a count past 999
  add_row({.sn = "0303090508007", .id = 3});   // another second
  CPatient::ResetSnCount();
  CPatient p;
  p.SetSn(nullptr);
  EXPECT_STREQ(p.sn(), "03030905071201");
  clock_->advance(std::chrono::seconds(1));
  CPatient q;
  q.SetSn(nullptr);
  EXPECT_STREQ(q.sn(), "03030905081202");  // the running count never goes back
}

using NameSearch = PatientRestart;

TEST_F(NameSearch, MatchesWholeGbkCharactersOnly) {
  struct Case {
    const char* name;
    const char* text;
    bool found;
  } cases[] = {
      {"张三", "湃", false},  // 湃 is the trail byte of 张 and the lead byte of 三
      {"张三", "张", true},     {"张三", "三", true},    {"张三丰", "三丰", true},
      {"A张三", "三", true},    {"a湃", "湃", true},     {"李a三", "a三", true},
      {"abc", "bc", true},      {"张三", "张三丰", false}, {"张三", "", true},
      {"王五", "三", false},
  };
  for (const Case& c : cases) {
    CPatientManage manager;
    auto p = std::make_shared<CPatient>();
    p->SetSn("N1");
    p->SetName(c.name);
    manager.InsertPatient(p);
    std::vector<std::string> found;
    manager.FindPatientsByName(c.text, found);
    EXPECT_EQ(!found.empty(), c.found) << rx::gbk_to_utf8(c.name) << " / "
                                       << rx::gbk_to_utf8(c.text);
  }
}

using SkippedDispensaries = PatientRestart;

TEST_F(SkippedDispensaries, EachLoadWarnsOncePerDispensaryWithTheCountSkipped) {
  add_dispensary("中药房", 0);  // known, not managed here
  ASSERT_EQ(data_->LoadDispensaries(), 1);
  ASSERT_EQ(ss_log_init(path("log/load.log").c_str()), 0);
  add_row({.sn = "A", .register_time = "2026-03-03 08:00:00", .id = 1});
  add_row({.sn = "B", .dispensary = "中药房", .register_time = "2026-03-03 08:01:00", .id = 2});
  add_row({.sn = "C", .dispensary = "中药房", .register_time = "2026-03-03 08:02:00", .id = 3});
  add_row({.sn = "D", .dispensary = "无此药房", .register_time = "2026-03-03 08:03:00", .id = 4});
  CPatientManage manager;
  manager.LoadPatientFromDB(0);
  manager.LoadPatientFromDB(0);
  ss_log_close();
  EXPECT_EQ(manager.GetPatients(PATIENT_WAITING).size(), 1u);

  std::string log = read_file(path("log/load.log"));
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("merge skipped 2 patient(s) of dispensary \"中药房\": not managed here"), 2u);
  EXPECT_EQ(count("merge skipped 1 patient(s) of dispensary \"无此药房\": unknown dispensary"), 2u);
  EXPECT_EQ(count("skipped"), 4u);  // one line per dispensary and merge
  for (size_t at = log.find("skipped"); at != std::string::npos; at = log.find("skipped", at + 1)) {
    size_t line = log.rfind('\n', at);
    EXPECT_NE(log.substr(line + 1, at - line).find("|WARN"), std::string::npos);
  }
}

}  // namespace
}  // namespace rx::test
