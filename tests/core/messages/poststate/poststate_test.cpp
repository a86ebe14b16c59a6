// Patient-state reports: the "HospitalData" text as the address server
// receives it over UDP, the code tables, the queue limit, the worker and its
// shutdown, and the refusals with their log lines.
#include "PostPatientState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "TriageCall.h"
#include "ss_log.h"
#include "support/sim/device_sim.h"
#include "support/talkmesh_host.h"
#include "support/temp_home.h"
#include "support/test_net.h"
#include "support/wait.h"
#include "talkmesh_win32_lib.h"

namespace {

using rx::test::DeviceKind;
using rx::test::DeviceSim;
using rx::test::SimMessage;

// Follows a patient-state report from its text lines to the datagram the address server gets. A
// report is either sent directly with codes the caller has already mapped, or queued as a task
// with raw operation and state numbers that are mapped on the way out. Tasks leave the queue
// through RunOnce on the test's own thread or through the worker that Init starts and Uninit ends.
// The fixture sets the sequence to 1, so the first report sent carries MsgId 2. It leaves the
// address server unset, and a test that expects a report must call KnowAddressServer first.
constexpr int kNet = 70;  // this binary's loopback range: 127.70.<test>.<host>

std::string ip(int host) { return rx::test::test_ip(kNet, host); }

// The report lines of a patient, as the patient operations build them.
std::string PatientReport() {
  CPatientReportText r;
  r.Add("PatientCode", "P001")
      .Add("PatientName", "张三")
      .Add("TicketNumber", "A001")
      .Add("DepartmentName", "西药房")
      .Add("DepartmentCode", "XY01")
      .Add("RoomNumber", 3)
      .Add("DoctorCode", "D01")
      .Add("DoctorName", "李医生");
  return r.text();
}

// The exact text PatientReport must produce. Other tests pass it in directly as ready report
// lines.
const char* const kPatientLines =
    "PatientCode:P001\r\nPatientName:张三\r\nTicketNumber:A001\r\nDepartmentName:西药房\r\n"
    "DepartmentCode:XY01\r\nRoomNumber:3\r\nDoctorCode:D01\r\nDoctorName:李医生\r\n";

// The host's intercom library on ip(1), the address server on ip(2) and
// known to the library as such, a fresh sequence and a log file to read.
class PostState : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_EQ(ss_log_init(path("zv_dispensary.log").c_str()), 0);
    rx::test::MemorySettings::instance().reset();
    SetTriageCallConfig({});
    zv_action_set_sequence(1);
    host_ = std::make_unique<rx::test::TalkmeshHost>(ip(1));
    ASSERT_EQ(host_->start_result(), 0);
    // A start result of 0 is not enough here: the bind error bit is checked too, since a host
    // without its port could neither send from 5020 nor be told apart from a lost report.
    ASSERT_EQ(dll_zv_err_code_get() & TM_ERR_BIND, 0);
    server_ = std::make_unique<DeviceSim>(DeviceKind::AddressServer, ip(2));
    ASSERT_TRUE(server_->ok());
  }
  void TearDown() override {
    // The host goes before the simulated server, and the log is closed before the base fixture
    // takes down the home directory that holds it.
    host_.reset();
    server_.reset();
    rx::test::MemorySettings::instance().reset();
    ss_log_close();
    TempHome::TearDown();
  }

  // Setting 1 holds the address server's IP, given with its length and without the terminating
  // zero. It is kept out of SetUp so that a test can also run with no address set.
  void KnowAddressServer() {
    const std::string a = ip(2);
    ASSERT_EQ(zv_setting_set(1, a.c_str(), static_cast<int>(a.size())), 0);
  }
  std::string log() { return read_file(path("zv_dispensary.log")); }
  std::optional<SimMessage> NextReport() { return server_->wait_for("HospitalData"); }

  std::unique_ptr<rx::test::TalkmeshHost> host_;
  std::unique_ptr<DeviceSim> server_;
};

TEST_F(PostState, ReportGoesToTheAddressServerAsHospitalData) {
  KnowAddressServer();
  // The direct call writes its three numbers as they are: 4, 4, 5 appear unchanged as Operation,
  // PatientForeState and PatientCurrState.
  EXPECT_EQ(zv_send_patient_operation_to_server("20260303001", 4, 4, 5, PatientReport().c_str()),
            1);
  auto m = NextReport();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, std::string("Action:HospitalData\r\nInterCmd:PatientOperation\r\n"
                                 "MasterType:2\r\nPatientSn:20260303001\r\nOperation:4\r\n"
                                 "PatientForeState:4\r\nPatientCurrState:5\r\n") +
                         kPatientLines + "MsgId:2\r\n");
  EXPECT_EQ(m->local_port, 5020);
  EXPECT_EQ(m->from_ip, ip(1));
}

TEST(PostCodes, OperationsAndStatesMapToTheServersCodes) {
  // Operations 23 and 24 share code 1, and 0, 2 and 3 share code 2. The others tried, among them 1
  // in the middle of the mapped range, give 0.
  const std::vector<std::pair<int, int>> ops = {{0, 2},  {2, 2},  {3, 2},  {4, 3},
                                                {19, 4}, {23, 1}, {24, 1}, {1, 0},
                                                {20, 0}, {22, 0}, {-1, 0}, {25, 0}};
  for (auto [op, code] : ops) EXPECT_EQ(PostReportCode(op), code) << "operation " << op;
  // State 4 maps to 0, which is a real code here. Values outside 0 to 4 give 7 instead.
  const std::vector<std::pair<int, int>> states = {{0, 2}, {1, 4},  {2, 5}, {3, 6},
                                                   {4, 0}, {5, 7}, {-1, 7}};
  for (auto [state, code] : states) EXPECT_EQ(PostServerState(state), code) << "state " << state;
}

TEST_F(PostState, QueuedTaskCarriesTheCodesOfItsOperationAndStates) {
  KnowAddressServer();
  struct Row {
    int op, old_state, new_state;
    int operation, fore, curr;
  };
  // The first three numbers are what the caller queues, the last three what the server must read.
  // In the first row operation 3 becomes 2, state 0 becomes 2 and state 1 becomes 4. The last row
  // has no known value, so it goes out as 0, 7, 7 and is still sent.
  const std::vector<Row> rows = {
      {3, 0, 1, 2, 2, 4}, {4, 1, 3, 3, 4, 6}, {19, 1, 2, 4, 4, 5},
      {23, 4, 0, 1, 0, 2}, {24, 3, 0, 1, 6, 2}, {1, 2, 2, 0, 5, 5},
      {7, 9, -1, 0, 7, 7},
  };
  // Init is not called, so each RunOnce takes exactly one task on this thread, and the serial
  // numbers prove that tasks leave in the order they were added.
  CPostPatientState post;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string sn = "SN" + std::to_string(i);
    ASSERT_TRUE(post.AddPostTask(kPatientLines, sn.c_str(), rows[i].op, rows[i].old_state,
                                 rows[i].new_state));
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(post.RunOnce());
    auto m = NextReport();
    ASSERT_TRUE(m) << "row " << i;
    EXPECT_EQ(m->value("PatientSn"), "SN" + std::to_string(i));
    EXPECT_EQ(m->int_value("Operation"), rows[i].operation) << "operation " << rows[i].op;
    EXPECT_EQ(m->int_value("PatientForeState"), rows[i].fore) << "state " << rows[i].old_state;
    EXPECT_EQ(m->int_value("PatientCurrState"), rows[i].curr) << "state " << rows[i].new_state;
    EXPECT_EQ(m->value("DoctorName"), "李医生");
  }
  // An empty queue is reported as false.
  EXPECT_FALSE(post.RunOnce());
}

TEST_F(PostState, ThousandthTaskIsTakenAndTheNextRefusedWithAWarning) {
  CPostPatientState post;
  // The limit is inclusive: the task numbered kMaxTasks is accepted and the one after it is
  // refused. No worker runs, so nothing drains the queue while it is filled.
  for (size_t i = 1; i <= CPostPatientState::kMaxTasks; ++i)
    ASSERT_TRUE(post.AddPostTask("", "S", 19, 1, 2)) << "task " << i;
  EXPECT_EQ(log().find("post patient state task is too many!"), std::string::npos);
  EXPECT_FALSE(post.AddPostTask("", "S", 19, 1, 2));
  EXPECT_EQ(post.QueuedCount(), CPostPatientState::kMaxTasks);
  EXPECT_NE(log().find("post patient state task is too many!"), std::string::npos);
  // One taken out makes room for one more.
  ASSERT_TRUE(post.RunOnce());
  // RunOnce returned true although no address server is known, so the task left the queue even
  // though it could not be sent. That frees one place, and the next add finds the queue full
  // again.
  EXPECT_TRUE(post.AddPostTask("", "S", 19, 1, 2));
  EXPECT_FALSE(post.AddPostTask("", "S", 19, 1, 2));
}

TEST_F(PostState, TaskQueuedWhileTheWorkerWaitsIsSent) {
  KnowAddressServer();
  CPostPatientState post;
  ASSERT_TRUE(post.Init());
  EXPECT_TRUE(post.Init());  // already running: the same worker
  // Waiting for the first idle wait makes sure the worker is already asleep, so the task below has
  // to wake it and is not simply found at start.
  ASSERT_TRUE(rx::test::wait_until([&] { return post.IdleWaits() >= 1; }));
  ASSERT_TRUE(post.AddPostTask(kPatientLines, "S7", 19, 1, 2));
  auto m = NextReport();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->value("PatientSn"), "S7");
  EXPECT_EQ(m->int_value("Operation"), 4);
  EXPECT_EQ(post.QueuedCount(), 0u);
  post.Uninit();
  EXPECT_FALSE(post.IsRunning());
  // Counted after Uninit, when the worker can send no more.
  EXPECT_EQ(server_->count("HospitalData"), 1u);  // once, no resend
}

TEST_F(PostState, EmptySnSendsNothingAndTakesNoSequence) {
  KnowAddressServer();
  // An empty and a null serial number are both refused with 0.
  EXPECT_EQ(zv_send_patient_operation_to_server("", 4, 4, 5, kPatientLines), 0);
  EXPECT_EQ(zv_send_patient_operation_to_server(nullptr, 4, 4, 5, kPatientLines), 0);
  CPostPatientState post;
  // The queue itself accepts an empty serial number. The refusal comes when the task is sent, and
  // RunOnce still returns true because it took a task.
  ASSERT_TRUE(post.AddPostTask(kPatientLines, "", 19, 1, 2));
  EXPECT_TRUE(post.RunOnce());
  // The first report that arrives is the next one, with the first MsgId.
  EXPECT_EQ(zv_send_patient_operation_to_server("S1", 4, 4, 5, ""), 1);
  auto m = NextReport();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->value("PatientSn"), "S1");
  // MsgId 2 shows that none of the three refused reports used up a number.
  EXPECT_EQ(m->int_value("MsgId"), 2);
}

TEST_F(PostState, UnsetAddressServerIpIsLoggedAndNothingSent) {
  EXPECT_EQ(zv_send_patient_operation_to_server("S1", 4, 4, 5, kPatientLines), 0);
  EXPECT_NE(log().find("get addressbox ip is empty"), std::string::npos);
  KnowAddressServer();
  EXPECT_EQ(zv_send_patient_operation_to_server("S2", 4, 4, 5, kPatientLines), 1);
  // The first report to arrive is S2, so S1 was dropped and not kept until the address became
  // known.
  auto m = NextReport();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->value("PatientSn"), "S2");
}

TEST_F(PostState, MessageOfTheWholeBufferIsRefusedNeverCut) {
  KnowAddressServer();
  // Frame without report lines: Action .. PatientCurrState, then MsgId:2 or :3.
  const size_t frame = std::string("Action:HospitalData\r\nInterCmd:PatientOperation\r\n"
                                   "MasterType:2\r\nPatientSn:S1\r\nOperation:4\r\n"
                                   "PatientForeState:4\r\nPatientCurrState:5\r\nMsgId:2\r\n")
                           .size();
  auto lines_of = [](size_t bytes) {  // one "Memo:xxx\r\n" line of `bytes` bytes
    // "Memo:" and the line end take 7 bytes, and the rest is filled with x.
    return "Memo:" + std::string(bytes - 7, 'x') + "\r\n";
  };
  // 138 bytes of frame and a line of 886 make exactly 1024, which is one too many. With a line of
  // 885 the message has 1023 bytes and is sent whole.
  EXPECT_EQ(zv_send_patient_operation_to_server("S1", 4, 4, 5, lines_of(1024 - frame).c_str()),
            0);
  EXPECT_NE(log().find("HospitalData does not fit in 1024 bytes, not sent"), std::string::npos);
  EXPECT_EQ(zv_send_patient_operation_to_server("S1", 4, 4, 5, lines_of(1023 - frame).c_str()),
            1);
  auto m = NextReport();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text.size(), 1023u);
  // The refused message had already taken number 2, unlike a report refused for its empty serial
  // number.
  EXPECT_EQ(m->int_value("MsgId"), 3);
}

TEST_F(PostState, PatientFieldsWithLineBreaksStayOnTheirOwnLine) {
  KnowAddressServer();
  CPatientReportText r;
  r.Add("PatientName", "张三\r\nAction:Other\r\nMsgId:77").Add("TicketNumber", "A\n01\r");
  // Every CR and every LF becomes one space, so a CR LF pair leaves two. Without this the rest of
  // the name would become lines of its own, with a second Action and MsgId.
  EXPECT_EQ(r.text(), "PatientName:张三  Action:Other  MsgId:77\r\nTicketNumber:A 01 \r\n");
  EXPECT_EQ(zv_send_patient_operation_to_server("S1", 4, 4, 5, r.c_str()), 1);
  auto m = NextReport();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->value("PatientName"), "张三  Action:Other  MsgId:77");
  EXPECT_EQ(m->int_value("MsgId"), 2);
}

TEST_F(PostState, ReportLinesCannotStartAMessageOrReplaceItsKeys) {
  KnowAddressServer();
  const char* raw =
      "PatientCode:P1\r\nAction:Other\r\nMsgId:77\nOperation:9\r\n\r\nno colon\r\n:empty key\r\n"
      "PatientName:a\rb\nRoomNumber:3";
  // A bare LF ends a line, a lone CR inside a value becomes a space, and the last line gets the
  // line end it lacked. Action, MsgId and Operation belong to the frame and are dropped.
  EXPECT_EQ(PostReportLinesForMessage(raw), "PatientCode:P1\r\nPatientName:a b\r\nRoomNumber:3\r\n");
  EXPECT_EQ(zv_send_patient_operation_to_server("S1", 4, 4, 5, raw), 1);
  auto m = NextReport();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text,
            "Action:HospitalData\r\nInterCmd:PatientOperation\r\nMasterType:2\r\nPatientSn:S1\r\n"
            "Operation:4\r\nPatientForeState:4\r\nPatientCurrState:5\r\nPatientCode:P1\r\n"
            "PatientName:a b\r\nRoomNumber:3\r\nMsgId:2\r\n");
  // The five are Action, MsgId, Operation, the line without a colon and the one with an empty key.
  // The blank line is dropped without being counted.
  EXPECT_NE(log().find("report text: 5 line(s) left out"), std::string::npos);
}

// Shutdown while the worker runs a handler and more reports wait.
std::atomic<CPostPatientState*> g_blocked{nullptr};
// The handler is a plain function with no captures, so it reaches the object and the counter
// through these globals.
std::atomic<int> g_handled{0};

// Holds the worker inside a task until Uninit clears the run flag. If Uninit waited for the worker
// before clearing it, this would block until the wait gave up.
int BlockUntilStopped(const PostPatientStateTask&) {
  g_handled.fetch_add(1);
  rx::test::wait_until([] { return !g_blocked.load()->IsRunning(); });
  return 0;
}

TEST(PostShutdown, QueuedReportsAreDroppedAndTheWorkerJoined) {
  auto post = std::make_unique<CPostPatientState>();
  g_blocked.store(post.get());
  g_handled.store(0);
  post->SetTaskHandler(&BlockUntilStopped);
  // All five are queued before the worker starts, so four are still waiting while the first one is
  // held in the handler.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(post->AddPostTask("", "S", 19, 1, 2));
  ASSERT_TRUE(post->Init());
  ASSERT_TRUE(rx::test::wait_until([] { return g_handled.load() == 1; }));
  post->Uninit();  // returns once the handler has seen the run flag cleared
  EXPECT_FALSE(post->IsRunning());
  EXPECT_EQ(post->QueuedCount(), 0u);
  // Still 1 after shutdown: the four waiting tasks were discarded, not handled.
  EXPECT_EQ(g_handled.load(), 1);
  post.reset();
  // Cleared only after the worker has ended, because the handler dereferences this pointer.
  g_blocked.store(nullptr);
}

TEST(PostShutdown, ProgramInstanceTakesReportsOnlyWhileSet) {
  EXPECT_FALSE(PostPatientStateAdd("", "S", 19, 1, 2));
  CPostPatientState post;
  SetPostPatientState(&post);
  EXPECT_TRUE(PostPatientStateAdd("", "S", 19, 1, 2));
  // The program instance is a borrowed pointer to a local, so it is taken back before that object
  // goes out of scope.
  SetPostPatientState(nullptr);
  EXPECT_FALSE(PostPatientStateAdd("", "S", 19, 1, 2));
  EXPECT_EQ(post.QueuedCount(), 1u);
}

}  // namespace
