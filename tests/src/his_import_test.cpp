// The HIS import operations on the local database, in both table layouts:
// what each one keys on, inserts and updates, what it refuses, and the
// import table the local database carries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ZV_HisUpdate.h"
#include "ZV_TriageDB.h"
#include "ss_db.h"
#include "ss_log.h"
#include "support/debug_log.h"
#include "support/his_test_util.h"
#include "support/temp_home.h"
#include "zvinsp_item.h"
#include "zvinsp_patient.h"
#include "zvinsp_room.h"

namespace {

using rx::test::Rows;
using Local = std::unique_ptr<ZV_TriageDB, decltype(&ZV_TriageDB_free)>;
using Values = std::vector<const char*>;

// Layouts and import results under short names. kStored covers both a first insert and a changed
// row, so the tests read the rows back to tell one from the other.
constexpr int kShort = ZV_TRIAGEDB_LAYOUT_SHORT;
constexpr int kFull = ZV_TRIAGEDB_LAYOUT_FULL;
constexpr int kStored = ZV_HIS_IMPORT_STORED;
constexpr int kUnchanged = ZV_HIS_IMPORT_UNCHANGED;
constexpr int kFailed = ZV_HIS_IMPORT_FAILED;

// Runs a select and returns its cells as text, which is why ids and counts are compared as strings
// and SQL nulls as "NULL". The check is not fatal: a failing statement prints its SQL and the test
// goes on with whatever r holds.
Rows query(ZV_TriageDB* db, const std::string& sql) {
  SS_DB_RESULT* r = nullptr;
  EXPECT_GE(db->query(db, sql.c_str(), &r), 0) << sql;
  return rx::test::rows_of(r);
}

// Gives each test two fresh local databases, one per table layout, and a debug log of its own, so
// a test can compare how the same import behaves in both layouts without rows left by another
// test.
class HisImport : public rx::test::TempHome {
 protected:
  // The base class goes first because the log and both database files are placed through path(). A
  // fatal failure here skips the test body, but TearDown still runs, so it has to cope with
  // databases that were not opened.
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_TRUE(rx::test::OpenDebugLog(path("log/import.log")));
    short_.reset(ZV_TriageDB_new_at(path("short.db").c_str(), kShort));
    full_.reset(ZV_TriageDB_new_at(path("full.db").c_str(), kFull));
    ASSERT_NE(short_, nullptr);
    ASSERT_NE(full_, nullptr);
  }
  // Both databases are closed before the base class ends the temporary home that holds their
  // files. The default password is set without naming a database, so it would carry over into the
  // next test if it were not reset here.
  void TearDown() override {
    short_.reset();
    full_.reset();
    ZV_HisUpdate_set_default_password(nullptr);
    ss_log_close();
    TempHome::TearDown();
  }
  ZV_TriageDB* db(int layout) { return layout == kShort ? short_.get() : full_.get(); }
  // Calls one import with the database that matches the layout, so the two cannot disagree. The
  // list's length is passed on as the value count: a short list means the trailing columns were
  // not delivered. Changes to existing rows are allowed unless update is 0.
  int run(ZV_TriageDB_import_fn fn, int layout, const Values& v, int update = 1) {
    return fn(layout, db(layout), v.data(), static_cast<int>(v.size()), update);
  }
  Rows rows(int layout, const std::string& sql) { return query(db(layout), sql); }
  // Reads the whole log on each call, so a match may come from any earlier import in the same
  // test.
  std::string log() { return read_file(path("log/import.log")); }

  // A unique_ptr with a function pointer as deleter cannot be default constructed, so the deleter
  // is named here. It is not called while the pointer is null.
  Local short_{nullptr, &ZV_TriageDB_free};
  Local full_{nullptr, &ZV_TriageDB_free};
};

// Each case spoils one needed value, by a null, a list that ends too early, or an area that is not
// a number. All must fail, name the refusing function in the log and leave the short tables
// without a row.
TEST_F(HisImport, EveryImportRefusesARowWithoutItsKeyOrARequiredValue) {
  struct Case {
    ZV_TriageDB_import_fn fn;
    int layout;
    Values values;
    const char* line;
  } const cases[] = {
      {_import_zv_department, kShort, {"D1", nullptr}, "_his_update_zv_department"},
      {_import_zv_department, kFull, {"", "内科"}, "_his_update_zv_department"},
      {_import_zv_type, kShort, {nullptr, "D1", "T1"}, "_his_update_zv_type"},
      {_import_zv_doctor, kShort, {"d1"}, "_his_update_zv_doctor"},
      {_import_zv_nurse, kShort, {nullptr, "王护士"}, "_his_update_zv_nurse"},
      {_import_zv_patient, kShort, {"S1", "C1", nullptr, "张三"}, "_his_update_zv_patient"},
      {_import_zv_inpatient, kShort, {"Z1", "张三"}, "_his_update_zv_inpatient"},
      {_import_zv_dashboard_data, kShort, {"x", "标题"}, "_his_update_zv_dashboard_data"},
      {_import_zv_dashboard_message, kShort, {"", "m"}, "_his_update_zv_dashboard_message"},
      {_import_zvinsp_item, kShort, {"I1"}, "_his_update_zvinsp_item"},
      {_import_zvinsp_room, kShort, {nullptr, "一室"}, "_his_update_zvinsp_room"},
      {_import_zvinsp_device, kShort, {"E1", ""}, "_his_update_zvinsp_device"},
      {_import_zvinsp_patient,
       kShort,
       {"CH1", "C1", "张三", nullptr, "I1", nullptr, nullptr},
       "_his_update_zvinsp_patient"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.fn, c.layout, c.values), kFailed) << c.line;
    // A null database must come back as an ordinary failure too, not as a crash.
    EXPECT_EQ(c.fn(c.layout, nullptr, c.values.data(), static_cast<int>(c.values.size()), 1),
              kFailed);
    EXPECT_NE(log().find(std::string("Invalid NULL argument in ") + c.line), std::string::npos)
        << c.line;
  }
  // Counting after all the refusals shows that none of them left a partial row in the short
  // layout.
  for (const char* table : {"zv_department", "zv_type", "zv_doctor", "zv_nurse", "zv_patient",
                            "zv_inpatient", "zvinsp_item", "zvinsp_room", "zvinsp_device",
                            "zvinsp_patient", "zv_dashboard_data", "zv_dashboard_message"})
    EXPECT_EQ(short_->count(short_.get(), table), 0) << table;
}

// Follows one department through insert, repeat, suppressed change and rename. The quote in the
// second name would break any SQL text built from it without escaping or binding.
TEST_F(HisImport, DepartmentIsKeyedByCodeAndTakesANewName) {
  EXPECT_EQ(run(_import_zv_department, kShort, {"D1", "内科"}), kStored);
  EXPECT_EQ(run(_import_zv_department, kShort, {"D2", "儿'科"}), kStored);
  EXPECT_EQ(run(_import_zv_department, kShort, {"D1", "内科"}), kUnchanged);
  // With update 0 the differing name is not written, so kUnchanged can mean "left alone" as well
  // as "identical". The following select still finds the old name.
  EXPECT_EQ(run(_import_zv_department, kShort, {"D1", "心内科"}, 0), kUnchanged);  // kept
  EXPECT_EQ(rows(kShort, "select code,name from zv_department order by code;"),
            (Rows{{"D1", "内科"}, {"D2", "儿'科"}}));
  // The same values with updates allowed are stored. The table still holds two rows, so the rename
  // changed D1 in place.
  EXPECT_EQ(run(_import_zv_department, kShort, {"D1", "心内科"}), kStored);
  EXPECT_EQ(rows(kShort, "select code,name from zv_department order by code;"),
            (Rows{{"D1", "心内科"}, {"D2", "儿'科"}}));

  // The full layout keeps initials, which follow the name only.
  EXPECT_EQ(run(_import_zv_department, kFull, {"D1", "内科"}), kStored);
  EXPECT_EQ(rows(kFull, "select id,code,name,abbr,ticket_prefix from zv_department;"),
            (Rows{{"1", "D1", "内科", "nk", "NULL"}}));
  // A hand-made abbr shows whether an import rewrites it: the same name leaves NK alone, while the
  // new name 外科 replaces it with wk. execute returns the number of rows changed, here 1.
  ASSERT_EQ(full_->execute(full_.get(), "update zv_department set abbr='NK';"), 1);
  EXPECT_EQ(run(_import_zv_department, kFull, {"D1", "内科"}), kUnchanged);
  EXPECT_EQ(rows(kFull, "select abbr from zv_department;"), (Rows{{"NK"}}));
  EXPECT_EQ(run(_import_zv_department, kFull, {"D1", "外科"}), kStored);
  EXPECT_EQ(rows(kFull, "select id,name,abbr from zv_department;"), (Rows{{"1", "外科", "wk"}}));
}

// Values are name, department code and type code. The same name may exist once per department, and
// once with no department at all.
TEST_F(HisImport, TypeIsKeyedByNameAndDepartment) {
  EXPECT_EQ(run(_import_zv_type, kShort, {"专家号", "D1", nullptr}), kStored);
  EXPECT_EQ(run(_import_zv_type, kShort, {"专家号", nullptr, "T0"}), kStored);
  // Finds the D1 row stored two calls earlier and fills in its missing code. Three stored results
  // therefore leave only two rows.
  EXPECT_EQ(run(_import_zv_type, kShort, {"专家号", "D1", "T1"}), kStored);
  EXPECT_EQ(run(_import_zv_type, kShort, {"专家号", "D1", "T1"}), kUnchanged);
  // A null department has to match the stored null. SQL's = is not true for two nulls, so a plain
  // comparison would miss the row and insert a duplicate.
  EXPECT_EQ(run(_import_zv_type, kShort, {"专家号", nullptr, "T0"}), kUnchanged);
  EXPECT_EQ(rows(kShort, "select name,department_code,code from zv_type order by code;"),
            (Rows{{"专家号", "NULL", "T0"}, {"专家号", "D1", "T1"}}));

  // The full layout needs a known department and stores its id.
  EXPECT_EQ(run(_import_zv_type, kFull, {"普通号", "D9", nullptr}), kFailed);
  EXPECT_NE(log().find("Invalid department code[D9]"), std::string::npos);
  // D8 goes in first so that D9 gets id 2. The department_id of 2 expected below can then only
  // come from a real lookup, not from the type's own id of 1.
  ASSERT_EQ(run(_import_zv_department, kFull, {"D8", "外科"}), kStored);
  ASSERT_EQ(run(_import_zv_department, kFull, {"D9", "内科"}), kStored);
  EXPECT_EQ(run(_import_zv_type, kFull, {"普通号", "D9", "T2"}), kStored);
  // Only a department code that cannot be found is refused; a type with no department is stored
  // with both department columns null.
  EXPECT_EQ(run(_import_zv_type, kFull, {"无科室", nullptr, nullptr}), kStored);
  EXPECT_EQ(
      rows(kFull, "select name,abbr,department_code,department_id,code from zv_type order by id;"),
      (Rows{{"普通号", "pth", "D9", "2", "T2"}, {"无科室", "wks", "NULL", "NULL", "NULL"}}));
}

// Covers which doctor columns follow the HIS and which belong to the local account, and from when
// a new default password counts.
TEST_F(HisImport, DoctorChangesOnlyWhatChangedAndNewAccountsGetTheDefaultPassword) {
  EXPECT_EQ(run(_import_zv_doctor, kShort, {"d1", "王医生", "主任", "男", "D1"}), kStored);
  EXPECT_EQ(run(_import_zv_doctor, kShort, {"d1", "王医生", "主任", "男", "D1"}), kUnchanged);
  // The null title is taken as a change and clears 主任; it does not mean "keep the old value".
  EXPECT_EQ(run(_import_zv_doctor, kShort, {"d1", "王医生", nullptr, "男", "D2"}), kStored);
  EXPECT_EQ(rows(kShort, "select code,name,title,sex,department_code from zv_doctor;"),
            (Rows{{"d1", "王医生", "NULL", "男", "D2"}}));
  EXPECT_EQ(run(_import_zv_nurse, kShort, {"n1", "欧'阳", "护士长", "女", "D1"}), kStored);
  EXPECT_EQ(rows(kShort, "select code,name,title,sex,department_code from zv_nurse;"),
            (Rows{{"n1", "欧'阳", "护士长", "女", "D1"}}));
  EXPECT_EQ(run(_import_zv_nurse, kFull, {"n1", "欧'阳"}), kFailed);  // no nurses there

  EXPECT_EQ(run(_import_zv_doctor, kFull, {"d1", "王医生", "主任", nullptr, "D1"}), kStored);
  // The default is applied when an account is inserted. d1, stored before this call, keeps 3591,
  // while d2 gets the new one. Both take their code as username.
  ZV_HisUpdate_set_default_password("s3cret");
  EXPECT_EQ(run(_import_zv_doctor, kFull, {"d2", "李医生"}), kStored);
  EXPECT_EQ(rows(kFull,
                 "select code,name,abbr,title,sex,username,password,department_code from "
                 "zv_doctor order by id;"),
            (Rows{{"d1", "王医生", "wys", "主任", "NULL", "d1", "3591", "D1"},
                  {"d2", "李医生", "lys", "NULL", "NULL", "d2", "s3cret", "NULL"}}));
  // A changed HIS doctor keeps the password and sign-in state kept here.
  ASSERT_EQ(full_->execute(full_.get(), "update zv_doctor set password='mine',login_state=1;"), 2);
  // The rename reaches name and initials (wys becomes wdf), but the update must leave out password
  // and login_state, or each HIS change would reset a doctor's account.
  EXPECT_EQ(run(_import_zv_doctor, kFull, {"d1", "王大夫", "主任", nullptr, "D1"}), kStored);
  EXPECT_EQ(rows(kFull, "select name,abbr,password,login_state from zv_doctor where code='d1';"),
            (Rows{{"王大夫", "wdf", "mine", "1"}}));

  char buf[16];
  // Returns the length without the terminator. The 6 characters need 7 bytes, so the call below
  // with a size of 6 gives -1.
  EXPECT_EQ(ZV_HisUpdate_default_password(buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "s3cret");
  EXPECT_EQ(ZV_HisUpdate_default_password(buf, 6), -1);
  ZV_HisUpdate_set_default_password("");
  EXPECT_EQ(ZV_HisUpdate_default_password(buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "3591");
}

// Items, devices and rooms share one pattern: the code finds the row, a new name updates it in
// place, and columns the HIS does not deliver keep their local values.
TEST_F(HisImport, InspectionItemsDevicesAndRoomsAreKeyedByCode) {
  EXPECT_EQ(run(_import_zvinsp_item, kShort, {"I1", "血常规"}), kStored);
  // Activation is a local setting. It takes no part in the comparison, so the next import is still
  // unchanged, and it survives the rename after that.
  ASSERT_EQ(short_->execute(short_.get(), "update zvinsp_item set is_actived=1;"), 1);
  EXPECT_EQ(run(_import_zvinsp_item, kShort, {"I1", "血常规"}), kUnchanged);
  EXPECT_EQ(run(_import_zvinsp_item, kShort, {"I1", "血'常规"}), kStored);
  EXPECT_EQ(rows(kShort, "select id,code,name,is_actived from zvinsp_item;"),
            (Rows{{"1", "I1", "血'常规", "1"}}));

  EXPECT_EQ(run(_import_zvinsp_device, kShort, {"E1", "彩超一"}), kStored);
  // The second name updates the row with id 1. The login made at the first import, the device code
  // with the default password, stays as it was.
  EXPECT_EQ(run(_import_zvinsp_device, kShort, {"E1", "彩超二"}), kStored);
  EXPECT_EQ(rows(kShort, "select id,code,name,user_name,password from zvinsp_device;"),
            (Rows{{"1", "E1", "彩超二", "E1", "3591"}}));

  EXPECT_EQ(run(_import_zvinsp_room, kShort, {"R1", "一诊室"}), kStored);
  // number stands for a locally kept column: the rename renews name and initials but leaves the 5.
  ASSERT_EQ(short_->execute(short_.get(), "update zvinsp_room set number=5;"), 1);
  EXPECT_EQ(run(_import_zvinsp_room, kShort, {"R1", "二诊室"}), kStored);
  EXPECT_EQ(rows(kShort, "select code,name,abbr,number from zvinsp_room;"),
            (Rows{{"R1", "二诊室", "ezs", "5"}}));
}

// The item code must resolve to an id, while the device is optional. A row is identified by charge
// code together with its modification time.
TEST_F(HisImport, InspectionPatientNeedsAKnownItemAndIsKeyedByChargeAndTime) {
  ASSERT_EQ(run(_import_zvinsp_item, kShort, {"I1", "血常规"}), kStored);
  ASSERT_EQ(run(_import_zvinsp_device, kShort, {"E1", "采血台"}), kStored);
  const char* t1 = "2026-03-03 08:00:00";
  // The device exists but item I9 does not, which alone is enough to refuse the row.
  EXPECT_EQ(run(_import_zvinsp_patient, kShort, {"CH1", "C1", "张三", nullptr, "I9", "E1", t1}),
            kFailed);
  EXPECT_NE(log().find("Invalid item code[I9]\n"), std::string::npos);
  EXPECT_EQ(run(_import_zvinsp_patient, kShort, {"CH1", "C1", "张三", nullptr, "I1", "E1", t1}),
            kStored);
  EXPECT_EQ(run(_import_zvinsp_patient, kShort, {"CH1", "C1", "张三", nullptr, "I1", "E1", t1}),
            kUnchanged);
  // Unlike an unknown item, the unknown device E9 only leaves device_id null. The given initials
  // ON are kept; a null there makes the import derive them, as zs for 张三.
  EXPECT_EQ(run(_import_zvinsp_patient, kShort,
                {"CH2", "C2", "O'Neil", "ON", "I1", "E9", "2026-03-03 08:01:00"}),
            kStored);
  // A charge the HIS changed comes again with a newer time.
  EXPECT_EQ(run(_import_zvinsp_patient, kShort,
                {"CH1", "C1", "张三", nullptr, "I1", nullptr, "2026-03-03 08:05:00"}),
            kStored);
  // The newer time for CH1 adds a third row instead of changing the first, which keeps its device
  // and its old time.
  EXPECT_EQ(rows(kShort,
                 "select charge_code,code,name,abbr,item_id,device_id,last_modify,ticket_number,"
                 "queue_state from zvinsp_patient order by id;"),
            (Rows{{"CH1", "C1", "张三", "zs", "1", "1", t1, "NULL", "0"},
                  {"CH2", "C2", "O'Neil", "ON", "1", "NULL", "2026-03-03 08:01:00", "NULL", "0"},
                  {"CH1", "C1", "张三", "zs", "1", "NULL", "2026-03-03 08:05:00", "NULL", "0"}}));
}

// State is taken from the HIS when the patient is first stored and belongs to the local queue from
// then on.
TEST_F(HisImport, OutpatientTakesHisChangesButKeepsTheQueueState) {
  // Positions matter for the edits below: index 3 is the name, 8 the ticket number and 10 the
  // state.
  Values p{"S1", "C1", "SS1", "张三", "D1", "专家号", "d1", "2026-03-03 08:00:00",
           "1",  "1",  "0",   "T1"};
  EXPECT_EQ(run(_import_zv_patient, kShort, p), kStored);
  EXPECT_EQ(run(_import_zv_patient, kShort, p), kUnchanged);
  // Moves the patient on locally, so that a state overwritten by the next import would show.
  ASSERT_EQ(short_->execute(short_.get(), "update zv_patient set state=3;"), 1);
  p[3] = "张'三";
  p[8] = nullptr;
  // Offers state 1 along with the real changes. The row must still show 3, while the null ticket
  // number set just above does replace the old 1.
  p[10] = "1";
  EXPECT_EQ(run(_import_zv_patient, kShort, p), kStored);
  EXPECT_EQ(rows(kShort,
                 "select sn,code,sscard,name,department_code,type_name,doctor_code,register_time,"
                 "ticket_number,ticket_order,state,type_code from zv_patient;"),
            (Rows{{"S1", "C1", "SS1", "张'三", "D1", "专家号", "d1", "2026-03-03 08:00:00", "NULL",
                   "1", "3", "T1"}}));

  // The full layout resolves its ids; unknown ones stay NULL.
  ASSERT_EQ(run(_import_zv_department, kFull, {"D1", "内科"}), kStored);
  // Department, type and doctor are each the first row of their table, so all three ids expected
  // for S1 are 1. They are set up with fatal checks because the lookups depend on them.
  ASSERT_EQ(run(_import_zv_type, kFull, {"专家号", "D1", "T1"}), kStored);
  ASSERT_EQ(run(_import_zv_doctor, kFull, {"d1", "王医生"}), kStored);
  EXPECT_EQ(run(_import_zv_patient, kFull,
                {"S1", "C1", nullptr, "张三", "D1", "专家号", "d1", "2026-03-03 08:00:00", "7",
                 nullptr, "2", nullptr}),
            kStored);
  // Only eight values are given: the state falls back to 0, where S1 took its 2 from the HIS. The
  // unknown codes do not refuse the patient, unlike a type with an unknown department.
  EXPECT_EQ(run(_import_zv_patient, kFull,
                {"S2", "C2", nullptr, "李四", "D7", "急诊", "d7", "2026-03-03 08:01:00"}),
            kStored);
  EXPECT_EQ(rows(kFull,
                 "select sn,name,abbr,department_id,type_id,doctor_id,ticket_number,state from "
                 "zv_patient order by id;"),
            (Rows{{"S1", "张三", "zs", "1", "1", "1", "7", "2"},
                  {"S2", "李四", "ls", "NULL", "NULL", "NULL", "NULL", "0"}}));
}

// The list is 15 fixed values followed by the extras, stored in v1, v2 and so on. Extras take part
// in the comparison like the other columns.
TEST_F(HisImport, InpatientStoresItsExtrasAndInitials) {
  Values p{"Z1",
           "张三",
           nullptr,
           "1",
           "1970-01-02 00:00:00",
           "2026-03-01 09:00:00",
           nullptr,
           "3",
           "301",
           "12",
           "王医生",
           "2",
           "稳定",
           "无",
           "2026-03-03 08:00:00"};
  // Fills the list up to its full length, with a value only in the first extra.
  for (int i = 0; i < ZV_HIS_INPATIENT_EXTRAS; ++i) p.push_back(i == 0 ? "x'1" : nullptr);
  EXPECT_EQ(run(_import_zv_inpatient, kShort, p), kStored);
  EXPECT_EQ(run(_import_zv_inpatient, kShort, p), kUnchanged);
  p[9] = "14";
  // Index 16 is the second extra, after fixed values 0 to 14 and v1 at 15, so this change must
  // show up in v2.
  p[16] = "二";
  EXPECT_EQ(run(_import_zv_inpatient, kShort, p), kStored);
  EXPECT_EQ(
      rows(kShort,
           "select code,name,abbr,sex,zone_number,bed_number,doctor,care_level,condition,"
           "v1,v2,v3 from zv_inpatient;"),
      (Rows{{"Z1", "张三", "zs", "1", "3", "14", "王医生", "2", "稳定", "x'1", "二", "NULL"}}));
  // Starts from a list that was just accepted, so the missing doctor is the only reason left for
  // the refusal.
  Values missing = p;
  missing[0] = "Z2";
  missing[10] = nullptr;  // no doctor
  EXPECT_EQ(run(_import_zv_inpatient, kShort, missing), kFailed);
}

// Area 2 goes from 5 to 6 and still has a single row, so the area number is the key. Repeating a
// message leaves one row as well.
TEST_F(HisImport, DashboardAreasAndMessagesAreReplacedByKey) {
  EXPECT_EQ(run(_import_zv_dashboard_data, kShort, {"2", "候诊", "人数", "5"}), kStored);
  EXPECT_EQ(run(_import_zv_dashboard_data, kShort, {"2", "候诊", "人数", "5"}), kUnchanged);
  EXPECT_EQ(run(_import_zv_dashboard_data, kShort, {"2", "候诊", "人数", "6"}), kStored);
  EXPECT_EQ(run(_import_zv_dashboard_message, kShort, {"通知", "今天'休息"}), kStored);
  EXPECT_EQ(run(_import_zv_dashboard_message, kShort, {"通知", "今天'休息"}), kUnchanged);
  EXPECT_EQ(rows(kShort, "select area,title,k1,v1,k2 from zv_dashboard_data;"),
            (Rows{{"2", "候诊", "人数", "6", "NULL"}}));
  EXPECT_EQ(rows(kShort, "select title,message from zv_dashboard_message;"),
            (Rows{{"通知", "今天'休息"}}));
}

// Registration must fill the table in the expected order and add to the modules already set,
// without dropping another module's entry.
TEST_F(HisImport, ImportTableIsRegisteredInItsOrderBesideOtherModules) {
  // Only the address of this empty table matters; it is compared with the one the database ends up
  // with.
  const ZV_TriageDB_table_ops rooms{};
  ZV_TriageDB_modules other{};
  other.room_ops = &rooms;
  ZV_TriageDB_set_modules(&other);
  ZV_HisUpdate_register_imports();
  // The database takes the registered modules while it is created, so it has to be opened after
  // the registration and before the reset. The reset comes ahead of the first fatal check, so a
  // failing test cannot leave the registration behind.
  Local db(ZV_TriageDB_new_at(path("registered.db").c_str(), kShort), &ZV_TriageDB_free);
  ZV_TriageDB_set_modules(nullptr);
  ASSERT_NE(db, nullptr);
  const ZV_TriageDB_import_fn expected[] = {
      _import_zvinsp_item,    _import_zvinsp_room,       _import_zvinsp_device,
      _import_zvinsp_patient, _import_zv_department,     _import_zv_type,
      _import_zv_doctor,      _import_zv_nurse,          _import_zv_patient,
      _import_zv_inpatient,   _import_zv_dashboard_data, _import_zv_dashboard_message};
  // Stops the build when the table and this list differ in size, so an import added to the struct
  // has to be added here too. Equal size also keeps the loop below inside the struct.
  static_assert(sizeof(ZV_TriageDB_imports) == sizeof expected);
  // Reads the struct as an array, which relies on it holding nothing but pointers of this one
  // function type, in declaration order.
  const auto* table = reinterpret_cast<const ZV_TriageDB_import_fn*>(&db->imports);
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(table[i], expected[i]) << i;
  EXPECT_EQ(db->room_ops, &rooms);
  EXPECT_EQ(db->department_ops, &ZV_HisUpdate_department_ops);
  EXPECT_EQ(db->insp_item_ops, &zvinsp_item_ops);
}

// Covers the read side: loading whole tables and building the comma-separated list of active item
// codes.
TEST_F(HisImport, TableOperationsReadDepartmentsItemsAndActiveCodes) {
  // D2 is stored before D1, so finding D1 first below shows that load_all sorts by code and not by
  // insertion.
  ASSERT_EQ(run(_import_zv_department, kShort, {"D2", "儿科"}), kStored);
  ASSERT_EQ(run(_import_zv_department, kShort, {"D1", "内科"}), kStored);
  void* records = nullptr;
  ASSERT_EQ(ZV_HisUpdate_department_ops.load_all(short_.get(), &records), 2);
  const auto* d = static_cast<const ZV_HisDepartment*>(records);
  EXPECT_STREQ(d[0].code, "D1");
  EXPECT_STREQ(d[1].name, "儿科");
  // Records go back to the operations that loaded them, with the count load_all returned; the
  // pointer is then reused for the items.
  ZV_HisUpdate_department_ops.free_all(records, 2);

  char* codes = nullptr;
  // With no items stored the result is 0 and the list stays null, so there is nothing to free.
  EXPECT_EQ(zvinsp_item_active_codes(short_.get(), &codes), 0);
  EXPECT_EQ(codes, nullptr);
  for (const char* code : {"I3", "I1", "I,2", "I'4"})
    ASSERT_EQ(run(_import_zvinsp_item, kShort, {code, "项目"}), kStored);
  // Activates all but I3, which leaves one inactive item for the checks below.
  ASSERT_EQ(short_->execute(short_.get(), "update zvinsp_item set is_actived=1 where code<>'I3';"),
            3);
  // Three items are active, but I,2 would read as two codes in a comma-separated list, so 2 are
  // returned. The quote sorts before the digit, which puts I'4 ahead of I1. The caller frees the
  // list.
  EXPECT_EQ(zvinsp_item_active_codes(short_.get(), &codes), 2);
  EXPECT_STREQ(codes, "I'4,I1");
  std::free(codes);
  EXPECT_NE(log().find("Inspection item code [I,2] holds a comma and is left out"),
            std::string::npos);
  // Loading the table leaves nothing out: in code order it gives I'4, I,2, I1 and I3, so index 3
  // is the inactive one.
  ASSERT_EQ(zvinsp_item_ops.load_all(short_.get(), &records), 4);
  const auto* items = static_cast<const zvinsp_item_record*>(records);
  EXPECT_STREQ(items[0].code, "I'4");
  EXPECT_EQ(items[0].is_actived, 1);
  EXPECT_EQ(items[3].is_actived, 0);
  zvinsp_item_ops.free_all(records, 4);
  // A missing database gives -1, which keeps it apart from the 0 for no active items.
  EXPECT_EQ(zvinsp_item_active_codes(nullptr, &codes), -1);
}

}  // namespace
