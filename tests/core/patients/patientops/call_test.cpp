// Calls wait in their group's queue until the event thread applies them;
// the HIS merge reaches the operation for new patients and repeated calls;
// state reports go to the address server only when it is the HIS server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "PostPatientState.h"
#include "ops_fixture.h"
#include "support/wait.h"

namespace rx::test {
namespace {

using namespace std::chrono_literals;
using Codes = std::vector<UINT>;

// Drives OperatePatient and the HIS merge and checks what views, lists, database rows, the fan-out
// and the state reporter see. Operation 3, a call, has two halves: OperatePatient announces it
// with k504 and queues it, and a later EventThreadPass changes the state, saves the row and sends
// k502 and k501. The other operations reported here take effect within the call. Tests therefore
// check once before the pass and once after it. The fixture's manager, recorders and clock are
// shared by these steps, so recorders are cleared where only later events matter.
constexpr UINT k501 = WM_RX_PATIENT_STATE, k502 = WM_RX_PATIENT_CHANGING,
               k504 = WM_RX_PATIENT_OPERATION, k508 = WM_RX_PATIENT_UPDATED;

using QueuedCalls = PatientOpsTest;

TEST_F(QueuedCalls, CallFromACallerTellsTheStartAtOnceAndTheChangeWhenApplied) {
  auto p = held("C", 0, 2);
  ASSERT_EQ(manager_->OperatePatient(p, 3, 2, 1), 1);
  EXPECT_EQ(view_.codes(), (Codes{k504}));
  // The target window is held here while the call waits. The state, the list and the row stay as
  // they were, and -1 afterwards means that no operation is under way.
  EXPECT_EQ(p->pending_window, 2);
  EXPECT_EQ(p->state, 0);
  EXPECT_EQ(lists_of("C"), std::vector<int>{0});
  // The count already includes the queued call. It is still 1 after the pass, so the call is not
  // counted a second time when applied.
  EXPECT_EQ(manager_->GetCalledCount(2), 1);  // counted when asked for
  EXPECT_EQ(GroupCallCount(1), 1);
  EXPECT_EQ(row("C"), "");
  EXPECT_TRUE(fan_.infos().empty());

  EventThreadPass();
  EXPECT_EQ(view_.codes(), (Codes{k504, k502, k501}));
  EXPECT_EQ(p->state, 1);
  EXPECT_STREQ(p->call_time(), kNow);
  EXPECT_EQ(p->pending_window, -1);
  EXPECT_EQ(lists_of("C"), std::vector<int>{1});
  // The row reads state, window, ticket: now called, at window 2, with ticket 5.
  EXPECT_EQ(row("C"), "1,2,5");
  EXPECT_EQ(GroupCallCount(1), 0);
  EXPECT_EQ(manager_->GetCalledCount(2), 1);
  ASSERT_EQ(fan_.infos().size(), 1u);
  EXPECT_EQ(fan_.infos()[0].notice.op, 3);
  EXPECT_EQ(fan_.infos()[0].notice.new_state, 1);
  // The flag is the last argument of OperatePatient, carried through the queue. The next test
  // passes 0 and gets 0 back.
  EXPECT_EQ(fan_.infos()[0].flag, 1);
}

TEST_F(QueuedCalls, CallOfAPatientWithoutAWindowAlsoTellsItsFirstWindowWhenApplied) {
  auto p = held("F", 0, 0);
  manager_->OperatePatient(p, 3, 4, 0);
  EXPECT_EQ(view_.codes(), (Codes{k504}));
  EventThreadPass();
  // Window 0 means none assigned yet, so the first window is told with k508 ahead of the two
  // change messages.
  EXPECT_EQ(view_.codes(), (Codes{k504, k508, k502, k501}));
  EXPECT_EQ(fan_.infos().at(0).flag, 0);
}

TEST_F(QueuedCalls, CallsOfOneGroupAreAppliedOneAnnouncementApart) {
  auto a = held("A", 0, 2);
  auto b = held("B", 0, 3);
  // Built by hand because it needs a dispensary of another group than the patients from held.
  auto other = std::make_shared<CPatient>();
  other->SetSn("I");
  other->SetDispensary("输液室");  // group 2
  other->SetTicketNumber("1");
  manager_->InsertPatient(other);
  manager_->OperatePatient(a, 3, 2, 1);
  manager_->OperatePatient(b, 3, 3, 1);
  manager_->OperatePatient(other, 3, 9, 1);
  EXPECT_EQ(GetCallInterval(1), 8 * 3);

  // One pass applies the first call of each group. The spacing holds within a group only, so the
  // patient of group 2 does not wait for group 1.
  EventThreadPass();
  EXPECT_EQ(a->state, 1);
  EXPECT_EQ(b->state, 0);
  EXPECT_EQ(other->state, 1);
  // The second call is due exactly 8 seconds after the first: at 7999 ms it still waits, and one
  // more millisecond lets it through.
  clock_->advance(7999ms);
  EventThreadPass();
  EXPECT_EQ(b->state, 0);
  clock_->advance(1ms);
  EventThreadPass();
  EXPECT_EQ(b->state, 1);
}

TEST_F(QueuedCalls, CallWhosePatientLeftEveryListIsDroppedSilently) {
  auto p = held("L", 0, 2);
  manager_->OperatePatient(p, 3, 2, 1);
  manager_->RemoveFromList(p);
  // Forgets the k504 of the call itself, so any code found after the pass would come from applying
  // it.
  view_.clear();
  EventThreadPass();
  EXPECT_TRUE(view_.codes().empty());
  EXPECT_TRUE(fan_.infos().empty());
  // The call is taken off the queue and not kept for another try.
  EXPECT_EQ(GroupCallCount(1), 0);
  EXPECT_EQ(row("L"), "");
}

TEST_F(QueuedCalls, CallAppliesToTheRecordThatHoldsTheSerialWhenItComesUp) {
  // A full load between the call and its turn replaces the record.
  add_row({.sn = "R", .ticket = "3", .window = 2});
  manager_->LoadPatientFromDB(1);
  auto before = manager_->FindPatientBySn("R", 0);
  manager_->OperatePatient(before, 3, 2, 1);
  manager_->LoadPatientFromDB(1);
  auto after = manager_->FindPatientBySn("R", 0);
  // The reload must really have made a new object, or the test would prove nothing. The queued
  // call finds its patient by serial number, so the change lands on the new record and not on the
  // one passed in.
  ASSERT_NE(after, before);
  EventThreadPass();
  EXPECT_EQ(after->state, 1);
  EXPECT_EQ(lists_of("R"), std::vector<int>{1});
  EXPECT_EQ(row("R"), "1,2,3");
}

TEST_F(QueuedCalls, RunningEventThreadAppliesTheCall) {
  std::thread thread = StartEventThread();
  auto p = held("T", 0, 2);
  manager_->OperatePatient(p, 3, 2, 1);
  EXPECT_TRUE(wait_until([&] { return view_.codes().size() == 3; }));
  // The thread is stopped before the codes and the row are compared, so it can no longer add to
  // them.
  StopEventThread(thread);
  EXPECT_EQ(view_.codes(), (Codes{k504, k502, k501}));
  EXPECT_EQ(row("T"), "1,2,5");
}

// ---- the HIS merge ---------------------------------------------------------

using HisMerge = PatientOpsTest;

TEST_F(HisMerge, NewHisPatientGoesThroughTheOperationAndAnHisRepeatCallIsQueued) {
  // This row has no ticket and the other has 9, so the merge hands out 10.
  add_row({.sn = "H", .register_time = "2026-03-03 08:00:00", .window = 2, .id = 1});
  add_row({.sn = "K", .register_time = "2026-03-03 08:01:00", .ticket = "9", .window = 3,
           .state = 1, .call_time = "2026-03-03 08:10:00", .id = 2, .act = 1});
  ASSERT_EQ(manager_->LoadPatientFromDB(0), 1);
  // Both new patients pass through operation 20, which is applied at once. The called patient
  // keeps its state, and its call flag queues no call on this first load.
  EXPECT_EQ(view_.codes(), (Codes{k504, k502, k501, k504, k502, k501}));
  EXPECT_EQ(lists_of("H"), std::vector<int>{0});
  EXPECT_EQ(lists_of("K"), std::vector<int>{1});
  EXPECT_EQ(row("H"), "0,2,10");  // given after ticket 9 of today, and saved
  ASSERT_EQ(fan_.infos().size(), 2u);
  EXPECT_EQ(fan_.infos()[0].notice.op, 20);
  EXPECT_EQ(fan_.infos()[0].flag, 1);
  EXPECT_TRUE(reporter_.tasks().empty());

  // The HIS stamps the called row again with its call flag.
  ASSERT_EQ(exec("update zvqy_patient set register_time = '2026-03-03 08:30:00' where sn = 'K'"),
            1);
  view_.clear();
  fan_.clear();
  // The newer register time makes the merge take up the row again. As the patient is already
  // known, the call flag now becomes an ordinary queued call, so only k504 is seen until the pass.
  manager_->LoadPatientFromDB(0);
  EXPECT_EQ(view_.codes(), (Codes{k504}));
  EXPECT_EQ(GroupCallCount(1), 1);
  EventThreadPass();
  EXPECT_EQ(view_.codes(), (Codes{k504, k502, k501}));
  ASSERT_EQ(fan_.infos().size(), 1u);
  EXPECT_EQ(fan_.infos()[0].notice.op, 3);
  EXPECT_EQ(fan_.infos()[0].notice.new_window, 3);
  // The call time is the moment the repeat was applied, no longer the 08:10:00 from the row.
  EXPECT_STREQ(manager_->FindPatientBySn("K", 1)->call_time(), kNow);
}

TEST_F(HisMerge, OperationCanStillBeReplaced) {
  std::vector<int> ops;
  manager_->SetOperation([&](const CPatientPtr& p, int op, int, int) {
    ops.push_back(op);
    // The replacement has to insert the patient itself. The view stays silent because its messages
    // come from the operation that was replaced.
    manager_->InsertPatient(p);
    return 1;
  });
  add_row({.sn = "H", .ticket = "1"});
  manager_->LoadPatientFromDB(0);
  EXPECT_EQ(ops, std::vector<int>{20});
  EXPECT_TRUE(view_.codes().empty());
}

// ---- state reports ---------------------------------------------------------

using StateReports = PatientOpsTest;

TEST_F(StateReports, DoneIsReportedWithThePatientDispensaryAndDoctorWhenTheServerIsTheHis) {
  ASSERT_EQ(data_->SaveDoctor("D1", "wang", "王", "pw"), 1);
  // The doctor lines of the report are filled from whoever is logged in at the patient's window.
  ASSERT_TRUE(data_->SetDoctorLoginWindow("D1", 2));
  set_server_ip(kServerIp);
  ASSERT_EQ(CSysCfg::SetText("DBServer", "HisIP", kServerIp), 0);
  manager_->OperatePatient(held("D", 1, 2), 19, 2, 1);
  auto tasks = reporter_.tasks();
  ASSERT_EQ(tasks.size(), 1u);
  const auto& t = tasks[0];
  EXPECT_EQ(t.sn, "D");
  // The reporter gets the raw operation and states. They are turned into the server's codes only
  // when the report is sent.
  EXPECT_EQ(t.op, 19);
  EXPECT_EQ(t.old_state, 1);
  EXPECT_EQ(t.new_state, 2);
  EXPECT_EQ(t.text,
            "PatientCode:C1\r\nPatientName:张三\r\nTicketNumber:5\r\nDepartmentName:西药房\r\n"
            "DepartmentCode:西药房\r\nRoomNumber:2\r\nDoctorCode:D1\r\nDoctorName:王\r\n");
}

TEST_F(StateReports, WithoutAReporterTheProgramsPostStateWorkerGetsTheReport) {
  CPostPatientState post;
  SetPostPatientState(&post);
  // With no reporter set, the report falls back to the instance given to SetPostPatientState. That
  // worker is not started, so the report stays in its queue to be counted.
  manager_->SetStateReporter(nullptr);
  set_server_ip(kServerIp);
  manager_->SetHisIpSource([] { return std::string(kServerIp); });
  manager_->OperatePatient(held("P", 0, 2), 4, 2, 1);
  EXPECT_EQ(post.QueuedCount(), 1u);
  SetPostPatientState(nullptr);
  // With no worker either the report is dropped.
  manager_->OperatePatient(held("Q", 0, 2), 4, 2, 1);
  EXPECT_EQ(post.QueuedCount(), 1u);
}

TEST_F(StateReports, LinesOfAnUnknownDispensaryAndOfAWindowWithoutDoctorAreLeftOut) {
  set_server_ip(kServerIp);
  manager_->SetHisIpSource([] { return std::string(kServerIp); });
  auto p = held("U", 0, 0);
  p->SetDispensary("急诊药房");
  manager_->OperatePatient(p, 4, 6, 1);
  ASSERT_EQ(reporter_.tasks().size(), 1u);
  // RoomNumber is the window passed to the operation, 6, not the patient's earlier 0. A line whose
  // value cannot be found is left out whole and not sent empty.
  EXPECT_EQ(reporter_.tasks()[0].text,
            "PatientCode:C1\r\nPatientName:张三\r\nTicketNumber:5\r\nDepartmentName:急诊药房\r\n"
            "RoomNumber:6\r\n");
}

TEST_F(StateReports, OnlyTheReportedCodesGoAndOnlyToTheHisServer) {
  struct Case {
    const char* what;
    const char* server;
    const char* his;
    int op;
    bool reported;
  };
  const Case cases[] = {
      {"same server", kServerIp, kServerIp, 4, true},
      {"keep 0", kServerIp, kServerIp, 0, true},
      {"keep 1", kServerIp, kServerIp, 1, true},
      {"keep 2", kServerIp, kServerIp, 2, true},
      {"sign in", kServerIp, kServerIp, 23, true},
      {"card sign in", kServerIp, kServerIp, 24, true},
      {"update", kServerIp, kServerIp, 22, false},
      {"other code", kServerIp, kServerIp, 7, false},
      {"another server", kServerIp, "127.67.1.10", 4, false},
      {"no address server", "", "", 4, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_server_ip(c.server);
    std::string his = c.his;
    manager_->SetHisIpSource([his] { return his; });
    size_t before = reporter_.tasks().size();
    // A new serial number for each case keeps one operation from acting on a patient that an
    // earlier case has changed.
    std::string sn = rx::format("S%d", n++);
    manager_->OperatePatient(held(sn.c_str(), 0, 2), c.op, 2, 1);
    EXPECT_EQ(reporter_.tasks().size(), before + (c.reported ? 1 : 0));
  }
  // A new HIS patient is never reported, and a call only once applied.
  set_server_ip(kServerIp);
  manager_->SetHisIpSource([] { return std::string(kServerIp); });
  size_t before = reporter_.tasks().size();
  auto fresh = std::make_shared<CPatient>();
  fresh->SetSn("NEW");
  fresh->SetDispensary("西药房");
  manager_->OperatePatient(fresh, 20, 0, 1);
  manager_->OperatePatient(held("CALL", 0, 2), 3, 2, 1);
  // Neither the new patient nor the queued call has been reported yet. The pass then adds exactly
  // one report, for operation 3.
  EXPECT_EQ(reporter_.tasks().size(), before);
  EventThreadPass();
  ASSERT_EQ(reporter_.tasks().size(), before + 1);
  EXPECT_EQ(reporter_.tasks().back().op, 3);
}

}  // namespace
}  // namespace rx::test
