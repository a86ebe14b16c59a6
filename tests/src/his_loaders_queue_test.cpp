// The HIS loaders in the triage queue's update thread on the demo HIS:
// the events of a cycle, the quiet cycles of an unchanged HIS, and the
// loaders' registration beside the dispensary ones. The thread runs on the
// fake clock; a test moves the clock and wakes it.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ZV_HISDB.h"
#include "ZV_HisLoaders.h"
#include "ZV_HisOption.h"
#include "ZV_HisUpdate.h"
#include "ZV_TriageQueue.h"
#include "ss_log.h"
#include "support/fake_clock.h"
#include "support/temp_home.h"
#include "support/his_queue.h"
#include "support/wait.h"
#include "zvqy_dispensary.h"

namespace {

using rx::test::Events;
using rx::test::Rows;
using rx::test::take_events;

// Run in order after the shared outpatient tables, which have to exist before the department,
// doctor and patient rows go in. A doubled quote, as in '儿''科', puts one quote into the stored
// text, so the loads must also carry a quote through to the local tables.
const char* const kHis[] = {
    "create table zv_inpatient(code varchar(20), name varchar(20), abbr varchar(10), sex int, "
    "birthday datetime, checkin_date datetime, checkout_date datetime, zone_number int, "
    "room_number varchar(20), bed_number varchar(20), doctor varchar(20), care_level int, "
    "condition varchar(20), note varchar(50), last_modify datetime)",
    "create table zvinsp_item(code varchar(20), name varchar(64))",
    "create table zvinsp_device(code varchar(20), name varchar(20))",
    "create table zvinsp_patient(charge_code varchar(20), code varchar(20), name varchar(20), "
    "abbr varchar(10), item_code varchar(20), device_code varchar(20), last_modify datetime)",
    "create table zv_dashboard_message(title varchar(16), message varchar(1024))",
    "insert into zv_department values('D1','内科'),('D2','儿''科')",
    "insert into zv_type values('专家号','D1',null)",
    "insert into zv_doctor values('d1','王医生','主任','男','D1')",
    "insert into zv_nurse values('n1','李护士',null,'女','D2')",
    "insert into zv_patient values('S1','C1',null,'张三','D1','专家号','d1',"
    "'2026-03-03 08:00:00','1',1,0,null),('S2','C2',null,'欧''阳','D2','专家号','d1',"
    "'2026-03-03 09:00:00','2',2,0,null)",
    "insert into zv_inpatient values('Z1','赵六',null,1,'1970-01-02 00:00:00',"
    "'2026-03-01 09:00:00',null,3,'301','12','王医生',2,null,null,'2026-03-03 09:00:00')",
    "insert into zvinsp_item values('I1','血常规')",
    "insert into zvinsp_device values('E1','采血台')",
    "insert into zvinsp_patient values('CH1','C1','张三',null,'I1','E1','2026-03-03 08:30:00')",
    "insert into zv_dashboard_message values('通知','今天休息')",
};

class HisLoadersQueue : public rx::test::TriageQueueHome {
 protected:
  HisLoadersQueue() : TriageQueueHome(zv_his_register_loaders) {
    // Noon lies after the day's rows in kHis, 08:00 to 09:00, so the first cycle's time range
    // takes them in.
    clock_.set_local(2026, 3, 3, 12, 0, 0);
  }
  // Changes the demo HIS through a connection of its own, opened and closed for each statement,
  // apart from the one the queue reads through.
  void his(const char* sql) {
    ss_db* db = ss_db_new_with_charset(
        ("sqlite://" + path("talkmesh/database/" ZV_HIS_DEMO_FILE)).c_str(), 0);
    ASSERT_NE(db, nullptr);
    EXPECT_GE(ss_db_execute(db, sql, nullptr, 0), 0) << sql;
    ss_db_free(db);
  }
  // The HIS tables are filled and the four loads switched on before the queue starts, so that its
  // first cycle finds them. Returns null when the option can't be made; callers check the result.
  ZV_TriageQueue* start() {
    // The option makes the demo file's folder.
    opt_ = ZV_HisOption_newDBOption(nullptr, nullptr, ZV_HIS_DB_DEMO, nullptr, nullptr, nullptr);
    // ASSERT_NE needs a void function, so the check is an EXPECT_NE followed by an early return.
    EXPECT_NE(opt_, nullptr);
    if (!opt_) return nullptr;
    for (const char* sql : rx::test::kHisOutpatientTables) his(sql);
    for (const char* sql : kHis) his(sql);
    for (int slot :
         {ZV_HIS_SET_OUTPATIENT, ZV_HIS_SET_INPATIENT, ZV_HIS_SET_INSPECTION, ZV_HIS_SET_DASHBOARD})
      EXPECT_EQ(ZV_HisOption_setInt(opt_, slot, 1), 0);
    return start_queue();
  }
};

// The connect event {6, -1} leads each cycle's list; in the other events the second number is a
// count of rows.
TEST_F(HisLoadersQueue, CycleLoadsEveryTableAndRaisesItsEvents) {
  ZV_TriageQueue* q = start();
  ASSERT_NE(q, nullptr);
  // Base data: two departments, a doctor, a type and a nurse; then the
  // inspection base (an item and a device), then each patient load.
  EXPECT_EQ(take_events(), (Events{{6, -1}, {1, 5}, {1, 2}, {2, 2}, {4, 1}, {5, 1}, {10, 1}}));
  EXPECT_EQ(local("select code,name from zv_department order by code;"),
            (Rows{{"D1", "内科"}, {"D2", "儿'科"}}));
  EXPECT_EQ(local("select code,name,sex from zv_nurse;"), (Rows{{"n1", "李护士", "女"}}));
  EXPECT_EQ(local("select sn,name from zv_patient order by sn;"),
            (Rows{{"S1", "张三"}, {"S2", "欧'阳"}}));
  // The HIS row has no abbr; the local one gets the initials of the name, zl for 赵六.
  EXPECT_EQ(local("select code,abbr from zv_inpatient;"), (Rows{{"Z1", "zl"}}));
  // The HIS codes I1 and E1 are replaced by the local ids of the item and the device, here 1 and
  // 1.
  EXPECT_EQ(local("select charge_code,item_id,device_id from zvinsp_patient;"),
            (Rows{{"CH1", "1", "1"}}));
  EXPECT_EQ(local("select title,message from zv_dashboard_message;"), (Rows{{"通知", "今天休息"}}));
  // The file keeps the newest register_time loaded, that of S2, and not the clock's 12:00:00.
  EXPECT_EQ(read_file(path("talkmesh/temp/" ZV_TRIAGE_LAST_QUERY_FILE)), "2026-03-03 09:00:00");

  // An unchanged HIS raises nothing but the connect.
  next_cycle(q);
  EXPECT_EQ(take_events(), (Events{{6, -1}}));

  // S3 lies five seconds after the starting clock, so it comes into range through the clock step
  // of next_cycle.
  his("insert into zv_patient values('S3','C3',null,'李四','D1','专家号','d1',"
      "'2026-03-03 12:00:05','3',3,0,null)");
  his("update zv_dashboard_message set message='明天上班'");
  next_cycle(q);
  // {2, 1} is S3 and {10, 1} the changed message; S1 and S2 add nothing to the count.
  EXPECT_EQ(take_events(), (Events{{6, -1}, {2, 1}, {10, 1}}));

  // A day later the base data is read again; unchanged, it raises no event.
  next_cycle(q, std::chrono::hours(24));
  EXPECT_EQ(take_events(), (Events{{6, -1}}));
  EXPECT_NE(log().find("load_his_baseinfo start"), std::string::npos);
  his("update zv_doctor set name='王大夫'");
  ASSERT_EQ(zv_triage_set_ready(), 0);  // asks for the base data again
  next_cycle(q);
  // One changed doctor raises the base event, but its count covers the whole base data: 2
  // departments, 1 doctor, 1 type and 1 nurse make 5. The inspection base is unchanged, so {1, 2}
  // does not come.
  EXPECT_EQ(take_events(), (Events{{6, -1}, {1, 5}}));
  EXPECT_EQ(local("select name from zv_doctor;"), (Rows{{"王大夫"}}));
}

TEST_F(HisLoadersQueue, StartReloadsTheActiveItemsTheInspectionLoadAsksFor) {
  ZV_TriageQueue* q = start();
  ASSERT_NE(q, nullptr);
  // The loaded item is not active yet, and without active items the list is null.
  EXPECT_EQ(q->insp_items, nullptr);
  ASSERT_EQ(zv_triage_exec_sql("update zvinsp_item set is_actived=1;"), 1);
  // Empties the event list of what the first start raised.
  take_events();
  ASSERT_EQ(zv_triage_start(opt_), 0);
  // The second start may have put another queue in place, so the old pointer must not be used any
  // more.
  q = zv_triage_current();
  ASSERT_NE(q, nullptr);
  // The list holds the item's HIS code, not its local id, because it goes into the HIS query.
  EXPECT_STREQ(q->insp_items, "I1");
  EXPECT_EQ(q->insp_item_count, 1);
}

TEST_F(HisLoadersQueue, RegistrationFillsTheHisSlotsAndKeepsTheDispensaryOnes) {
  zvqy_dispensary_register_loaders();
  // The HIS slots were filled by the fixture before the dispensary registration above, so this
  // copy shows that neither registration clears the other's slots.
  const ZV_TriageLoaders l = zv_triage_get_loaders();
  EXPECT_EQ(l.load_department, &_load_his_department);
  EXPECT_EQ(l.load_doctor, &_load_his_doctor);
  EXPECT_EQ(l.load_type, &_load_his_type);
  EXPECT_EQ(l.load_nurse, &_load_his_nurse);
  EXPECT_EQ(l.load_insp_base, &_load_insp_baseinfo);
  EXPECT_EQ(l.load_patient, &_load_his_patient);
  EXPECT_EQ(l.load_inpatient, &_load_his_inpatient);
  EXPECT_EQ(l.load_insp_patient, &_load_insp_patient);
  EXPECT_EQ(l.load_dashboard, &_load_zv_dashboard);
  EXPECT_EQ(l.reload_insp_items, &zv_triage_reload_insp_items);
  EXPECT_EQ(l.load_dispensary_base, &zvqy_load_base);
  EXPECT_EQ(l.load_dispensary_patient, &load_zvqy_patient);
  // The opposite order: registering the HIS loaders again must leave the dispensary slots as they
  // are.
  zv_his_register_loaders();
  EXPECT_EQ(zv_triage_get_loaders().load_dispensary_base, &zvqy_load_base);
  // The registration also fills the import table, through which the loaders store their rows.
  EXPECT_EQ(ZV_TriageDB_get_modules().imports.import_zv_department, &_import_zv_department);
}

}  // namespace
