// The patient record: serial numbers, ids, tickets of the day, state texts
// and times, the row it saves and the waiting count it prints.
#include <gtest/gtest.h>

#include <cstring>

#include "Patient.h"
#include "queue_fixture.h"

namespace rx::test {
namespace {

using PatientRecord = QueueTest;

// The clock of the fixture stands still, so the four earlier serials and the fifth share one time
// stamp and differ only in their count.
TEST_F(PatientRecord, FifthSerialAt090507On3MarchCarriesCount004) {
  CPatient::ResetSnCount();
  for (int i = 0; i < 4; ++i) {
    CPatient p;
    // A record that already has an id keeps it, so these calls advance the serial count without
    // drawing new ids.
    p.id = 1;
    p.SetSn(nullptr);
  }
  CPatient fifth;
  fifth.SetSn(nullptr);
  // The serial is month, day, hour, minute and second in two digits each, then the count as it
  // stood before this call. Four serials came first, so it reads 004 and the counter then stands
  // at 5.
  EXPECT_STREQ(fifth.sn(), "0303090507004");
  EXPECT_EQ(CPatient::SnCount(), 5);
}

TEST_F(PatientRecord, SerialCountPast999PrintsMoreDigits) {
  CPatient::ResetSnCount();
  CPatient p;
  p.id = 1;
  // The count starts at 0, so the 1001st call prints 1000. Three digits are a minimum width: the
  // serial grows to 14 characters instead of being cut.
  for (int i = 0; i < 1001; ++i) p.SetSn(nullptr);
  EXPECT_STREQ(p.sn(), "03030905071000");
}

TEST_F(PatientRecord, GivenSerialIsCopiedAndLeavesTheIdAlone) {
  CPatient p;
  // A null argument asks for a generated serial and, where the id is 0, a new id. A given text
  // does neither.
  p.SetSn("ABC");
  EXPECT_STREQ(p.sn(), "ABC");
  EXPECT_EQ(p.id, 0);
}

TEST_F(PatientRecord, NewSerialTakesNextIdAndTwoUnsavedRecordsNeverShareOne) {
  add_row({.sn = "X", .id = 41});
  CPatient a, b;
  // The highest stored id is 41, so a takes 42. Nothing is saved in between, so b reaches 43 only
  // if ids already handed out are remembered outside the table.
  a.SetSn(nullptr);
  b.SetSn(nullptr);
  EXPECT_EQ(a.id, 42);
  EXPECT_EQ(b.id, 43);
  CPatient kept;
  kept.id = 7;
  kept.SetSn(nullptr);
  EXPECT_EQ(kept.id, 7);
}

TEST_F(PatientRecord, FirstIdOfAnEmptyTableIsOne) {
  CPatient p;
  p.SetSn(nullptr);
  EXPECT_EQ(p.id, 1);
}

TEST_F(PatientRecord, FirstTicketOfTheDayIsOne) {
  // Ticket 55 belongs to the day before the clock's 3 March, so it must not turn today's first
  // ticket into 56.
  add_row({.sn = "Y1", .register_time = "2026-03-02 10:00:00", .ticket = "55"});
  CPatient p;
  p.SetNewTicketNum();
  EXPECT_STREQ(p.ticket_number(), "1");
}

TEST_F(PatientRecord, TicketAfterOneToTwelveOfTodayIsThirteenNotTen) {
  // Tickets are stored as text, where "9" sorts above "12". A text maximum would hand out 10 a
  // second time; compared as numbers the highest is 12 and the next is 13.
  for (int i = 1; i <= 12; ++i)
    add_row({.sn = "T" + std::to_string(i), .ticket = std::to_string(i), .id = i});
  CPatient p;
  p.SetNewTicketNum();
  EXPECT_STREQ(p.ticket_number(), "13");
}

TEST_F(PatientRecord, TicketAtHalfPastMidnightContinuesTheLocalDay) {
  // 00:30 in China is 16:30 of the day before in UTC.
  clock_->set_local(2026, 3, 3, 0, 30, 0);
  // All three rows fall on 2 March in UTC, so a day taken in UTC would go on from 40 to 41. The
  // local day holds just tickets 1 and 2, which gives 3.
  add_row({.sn = "E1", .register_time = "2026-03-02 23:40:00", .ticket = "40", .id = 1});
  add_row({.sn = "E2", .register_time = "2026-03-03 00:05:00", .ticket = "1", .id = 2});
  add_row({.sn = "E3", .register_time = "2026-03-03 00:10:00", .ticket = "2", .id = 3});
  CPatient p;
  p.SetNewTicketNum();
  EXPECT_STREQ(p.ticket_number(), "3");
}

TEST_F(PatientRecord, TwoTicketsHandedOutBeforeEitherIsSavedDiffer) {
  CPatient a, b;
  a.SetNewTicketNum();
  // The table is still empty here, so the 2 comes from remembering the ticket given to a.
  b.SetNewTicketNum();
  EXPECT_STREQ(a.ticket_number(), "1");
  EXPECT_STREQ(b.ticket_number(), "2");
  // The remembered ticket counts for its own day only; otherwise this record would get 3.
  clock_->set_local(2026, 3, 4, 7, 0, 0);
  CPatient next_day;
  next_day.SetNewTicketNum();
  EXPECT_STREQ(next_day.ticket_number(), "1");
}

TEST_F(PatientRecord, FailedTicketQueryLeavesTheTicketEmpty) {
  SetLocalDb(nullptr);
  CPatient p;
  p.SetNewTicketNum();
  // A failed query must not look like an empty day: falling back to 1 could repeat a ticket
  // already given out.
  EXPECT_STREQ(p.ticket_number(), "");
}

TEST_F(PatientRecord, StateTimeFollowsTheState) {
  struct Case {
    int state;
    // States 1 and 3 show the call time and 2 the end time. State 0 and the values without a case
    // of their own, here 4 and 9, show the register time.
    const char* expected;
  } cases[] = {{0, "R"}, {1, "C"}, {2, "E"}, {3, "C"}, {4, "R"}, {9, "R"}};
  for (const auto& c : cases) {
    CPatient p;
    p.PutText(PatientText::kRegisterTime, "R");
    p.PutText(PatientText::kCallTime, "C");
    p.PutText(PatientText::kEndTime, "E");
    p.state = c.state;
    EXPECT_EQ(p.GetStateTime(), c.expected) << "state " << c.state;
  }
}

TEST_F(PatientRecord, StateTextFollowsUseMode) {
  // Mode 5 uses the words of mode 0. A state without a text gives an empty string and not a null
  // pointer, which EXPECT_STREQ would tell apart.
  struct Case {
    int mode, state;
    const char* expected;
  } cases[] = {
      {0, 0, "请等待"}, {0, 1, "请取药"}, {0, 2, "已发放"}, {0, 3, "已过号"}, {0, 4, "未签到"},
      {1, 1, "请输液"}, {1, 2, "已受理"}, {2, 1, "请抽血"}, {2, 2, "已受理"}, {2, 4, "未签到"},
      {5, 1, "请取药"}, {5, 7, ""},       {0, -1, ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(CSysCfg::SetUseMode(c.mode), 0);
    CPatient p;
    p.state = c.state;
    EXPECT_STREQ(p.GetStateText(), c.expected) << "mode " << c.mode << " state " << c.state;
  }
}

TEST_F(PatientRecord, SettersCopyAtMost31BytesWithoutSplittingACharacterAndIgnoreNull) {
  CPatient p;
  p.SetName("张三");
  p.SetName(nullptr);
  EXPECT_STREQ(p.name(), "张三");
  std::string long_name;
  for (int i = 0; i < 20; ++i) long_name += "李";  // 40 bytes
  p.SetName(long_name.c_str());
  // The 31st byte would be the first half of the 16th character, so the cut falls back to 15
  // characters of 2 bytes. The single-byte code below fills all 31.
  EXPECT_EQ(std::strlen(p.name()), 30u);
  p.SetCode("0123456789012345678901234567890123456789");
  EXPECT_EQ(std::strlen(p.code()), 31u);
  p.SetCallTime("2026-03-03 10:00:00 and more");
  EXPECT_STREQ(p.call_time(), "2026-03-03 10:00:00");
  // For the call and end times an empty or null text means the current time, whereas SetName
  // ignores null.
  p.SetEndTime("");
  EXPECT_STREQ(p.end_time(), "2026-03-03 09:05:07");
  p.SetCallTime(nullptr);
  EXPECT_STREQ(p.call_time(), "2026-03-03 09:05:07");
  p.SetRegisterTimeNow();
  EXPECT_STREQ(p.register_time(), "2026-03-03 09:05:07");
}

TEST_F(PatientRecord, EveryTextKeepsItsLimitAndTheOthersWhenOneChangesLength) {
  // "A" then GBK characters: the cut never splits one.
  std::string odd = "A";
  // The text has 41 bytes, more than either limit. Since 31 = 1 + 15 x 2 and 19 = 1 + 9 x 2, both
  // limits end on a whole character and can be filled exactly.
  for (int i = 0; i < 20; ++i) odd += "李";
  struct Case {
    PatientText field;
    size_t kept;  // bytes of `odd` kept
  };
  const Case cases[] = {
      {PatientText::kSn, 31},           {PatientText::kTicketNumber, 31},
      {PatientText::kCode, 31},         {PatientText::kName, 31},
      {PatientText::kDispensaryName, 31}, {PatientText::kRegisterTime, 19},
      {PatientText::kCallTime, 19},     {PatientText::kEndTime, 19},
  };
  CPatient p;
  // Each text gets its own letter, from "a" for the serial to "h" for the end time, so a write
  // that spills into a neighbour shows up.
  for (int i = 0; i < kPatientTexts; ++i)
    p.PutText(static_cast<PatientText>(i), std::string(1, static_cast<char>('a' + i)));
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.field));
    CPatient q = p;
    q.PutText(c.field, odd.c_str());
    EXPECT_EQ(std::string(q.Text(c.field)), odd.substr(0, c.kept));
    q.PutText(c.field, "");
    EXPECT_STREQ(q.Text(c.field), "");
    q.PutText(c.field, std::string_view("xy\0z", 4));  // a text ends at its NUL
    EXPECT_STREQ(q.Text(c.field), "xy");
    // The source lies inside the record being changed, so it must still be readable while the old
    // text is replaced.
    q.PutText(c.field, q.Text(c.field));  // its own text
    EXPECT_STREQ(q.Text(c.field), "xy");
    for (int i = 0; i < kPatientTexts; ++i)
      if (static_cast<PatientText>(i) != c.field) {
        EXPECT_EQ(std::string(q.Text(static_cast<PatientText>(i))),
                  std::string(1, static_cast<char>('a' + i)));
      }
  }
  // Copies are their own.
  EXPECT_STREQ(p.sn(), "a");
  EXPECT_STREQ(p.end_time(), "h");
  CPatient empty;
  // Assigning an empty record must clear the old texts, not merge with them.
  p = empty;
  EXPECT_STREQ(p.name(), "");
}

TEST_F(PatientRecord, DispensaryGivesItsGroupOrMinusOne) {
  add_dispensary("西药房", 2);
  ASSERT_EQ(data_->LoadDispensaries(), 1);
  CPatient p;
  p.SetDispensary("西药房");
  EXPECT_STREQ(p.dispensary_name(), "西药房");
  EXPECT_EQ(p.group, 2);
  // A name the manager does not know is still stored, but its group becomes -1 instead of keeping
  // the 2 from before. Null changes nothing.
  p.SetDispensary("中药房");
  EXPECT_EQ(p.group, -1);
  p.SetDispensary(nullptr);
  EXPECT_STREQ(p.dispensary_name(), "中药房");
}

TEST_F(PatientRecord, SaveInsertsThenUpdatesTheRowOfItsSerial) {
  CPatient p;
  p.SetSn("S1");
  p.id = 9;
  p.SetName("张三");
  p.SetCode("K1");
  p.SetDispensary("西药房");
  p.SetRegisterTimeNow();
  p.SetTicketNumber("5");
  p.SetWindow(3);
  EXPECT_EQ(p.SaveToDatabase(), 1);
  // The abbreviation is derived from the name on saving: the pinyin initials of 张三.
  EXPECT_EQ(value("select abbr from zvqy_patient where sn = 'S1'"), "zs");
  // Times that were not set are stored as NULL, not as empty text.
  EXPECT_EQ(value("select call_time is null and end_time is null from zvqy_patient"), "1");
  EXPECT_EQ(value("select id || ',' || window || ',' || ticket_number from zvqy_patient"),
            "9,3,5");

  p.state = 1;
  p.SetCallTime(nullptr);
  p.SetName("李四");
  p.id = 99;  // not written by an update
  // The serial S1 finds the existing row, so this save updates it. Name, state and call time
  // change while the id stays 9.
  EXPECT_EQ(p.SaveToDatabase(), 1);
  EXPECT_EQ(value("select name || ',' || state || ',' || call_time || ',' || id from zvqy_patient"),
            "李四,1,2026-03-03 09:05:07,9");
  EXPECT_EQ(value("select count(*) from zvqy_patient"), "1");
}

TEST_F(PatientRecord, SaveWithoutADatabaseWritesNothing) {
  SetLocalDb(nullptr);
  CPatient p;
  p.SetSn("S1");
  EXPECT_EQ(p.SaveToDatabase(), 0);
}

// An older file whose patient table has no key can hold an SN twice.
class PatientRecordOldFile : public QueueTest {
  // QueueTest::SetUp calls this before it opens the file, so the records under test meet the table
  // without a key.
  void BeforeOpen() override {
    ZV_TriageDB* db = ZV_TriageDB_new_at(path("queue.db").c_str(), ZV_TRIAGEDB_LAYOUT_FULL);
    ASSERT_NE(db, nullptr);
    ASSERT_GE(db->execute(db, "drop table zvqy_patient"), 0);
    ASSERT_GE(db->execute(db, "create table zvqy_patient('sn' varchar(20), 'code' varchar(20), "
                              "'name' varchar(20), 'abbr' varchar(20), 'dispensary_name' "
                              "varchar(20), 'register_time' datetime, 'ticket_number' "
                              "varchar(20), 'ticket_time' datetime, 'window' integer default 0, "
                              "'doctor_code' varchar(20), 'state' integer default 0, "
                              "'call_time' datetime, 'end_time' datetime, 'id' integer, "
                              "'act' integer default 0)"),
              0);
    ZV_TriageDB_free(db);
  }
};

TEST_F(PatientRecordOldFile, SaveOfASerialHeldTwiceChangesNothing) {
  add_row({.sn = "D", .name = "甲", .id = 1});
  add_row({.sn = "D", .name = "乙", .id = 2});
  CPatient p;
  p.SetSn("D");
  p.SetName("丙");
  // Two rows match the serial, so an update would overwrite both patients. The save reports 0 rows
  // and leaves them as they are.
  EXPECT_EQ(p.SaveToDatabase(), 0);
  EXPECT_EQ(value("select group_concat(name, ',') from zvqy_patient"), "甲,乙");
}

TEST_F(PatientRecord, WaitingAheadCountsEarlierWaitingOfTheSameDispensaryAndWindow) {
  add_row({.sn = "A", .register_time = "2026-03-03 08:00:00", .window = 0, .id = 1});
  add_row({.sn = "B", .register_time = "2026-03-03 08:01:00", .window = 3, .id = 2});
  add_row({.sn = "C", .register_time = "2026-03-03 08:02:00", .window = 5, .id = 3});
  add_row({.sn = "D", .register_time = "2026-03-03 08:03:00", .state = 1, .id = 4});
  add_row({.sn = "E", .dispensary = "中药房", .register_time = "2026-03-03 08:04:00", .id = 5});
  add_row({.sn = "F", .register_time = "2026-03-03 09:00:00", .id = 6});
  CPatient p;
  p.SetSn("P");
  p.SetDispensary("西药房");
  p.PutText(PatientText::kRegisterTime, "2026-03-03 08:30:00");
  p.SetWindow(3);
  // A (window 0) and B (window 3) count. C waits for window 5, D is already called, E belongs to
  // another dispensary and F registered after 08:30.
  EXPECT_EQ(p.GetWaitingAhead(), u"2");
  p.SetWindow(0);
  // Without a window of its own the patient is behind those of every window, so C counts too: A, B
  // and C make 3.
  EXPECT_EQ(p.GetWaitingAhead(), u"3");
  p.PutText(PatientText::kRegisterTime, "2026-03-03 07:00:00");
  EXPECT_EQ(p.GetWaitingAhead(), u"0");
}

TEST_F(PatientRecord, WaitingAheadIsEmptyForACalledPatientOrWithoutADatabase) {
  CPatient p;
  p.SetSn("P");
  p.state = 1;
  // Empty text means that there is no count to show, unlike "0", which means nobody is ahead.
  EXPECT_EQ(p.GetWaitingAhead(), u"");
  p.state = 0;
  SetLocalDb(nullptr);
  EXPECT_EQ(p.GetWaitingAhead(), u"");
}

TEST_F(PatientRecord, TicketTextFillsEveryPlaceholder) {
  add_row({.sn = "A", .register_time = "2026-03-03 08:00:00"});
  CPatient p;
  p.SetSn("P");
  p.SetName("张三");
  p.SetTicketNumber("12");
  p.SetDispensary("西药房");
  p.PutText(PatientText::kRegisterTime, "2026-03-03 09:00:00");
  // Row A registered before 09:00, which gives the 1. The ticket time is the clock's 09:05:07 and
  // not the register time, and a repeated placeholder is filled each time.
  EXPECT_EQ(p.FormatTicketText(u"[票号]|[姓名]|[等待人数]|[取票时间]|[票号]"),
            u"12|张三|1|2026-03-03 09:05:07|12");
  EXPECT_EQ(p.FormatTicketText(u"no placeholders"), u"no placeholders");
}

}  // namespace
}  // namespace rx::test
