// The device world of the core tests: a fresh program folder with the
// device messages' state made clean; then, in the application's order and
// each when a test asks for it, the log, the local queue database, the
// configuration store and the dispensary manager, the device manager, the
// patient manager and the handset commands, and the intercom library on the
// binary's loopback range serving the device messages. Everything made is
// undone in the reverse order. Helpers for what tests do there: deliver a
// device's message, settle its answers, list or log in a handset, register a
// screen, add a patient of the day, read rows.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DataManage.h"
#include "DeviceManage.h"
#include "LocalDb.h"
#include "ParamIni.h"
#include "PatientManage.h"
#include "SysCfg.h"
#include "TriageCall.h"
#include "TriageCallCommands.h"
#include "TriageCallQueue.h"
#include "ZV_TriageDB.h"
#include "platform/gbk.h"
#include "ss_ini_config.h"
#include "ss_log.h"
#include "support/config_store.h"
#include "support/scoped_env.h"
#include "support/sim/device_sim.h"
#include "support/talkmesh_host.h"
#include "support/temp_home.h"
#include "support/test_net.h"
#include "support/wait.h"
#include "talkmesh_win32_lib.h"

namespace rx::test {

// Every cell of a query's rows, as text ("" for NULL).
inline std::vector<std::vector<std::string>> QueryRows(ZV_TriageDB* db, const std::string& sql) {
  SS_DB_RESULT* res = nullptr;
  int n = db->query(db, sql.c_str(), &res);
  std::vector<std::vector<std::string>> out;
  for (int r = 0; r < n && res; ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < res->ncols; ++c) {
      const char* s = ss_db_value_as_string(res->rows[r][c]);
      row.emplace_back(s ? s : "");
    }
    out.push_back(std::move(row));
  }
  ss_db_result_free(res);
  return out;
}

class DeviceWorld : public TempHome {
 protected:
  // `net`: the binary's loopback range, 127.<net>.<test>.<host>.
  explicit DeviceWorld(int net) : net_(net) {}

  void SetUp() override {
    TempHome::SetUp();
    CleanMessages();
  }

  void TearDown() override {
    zv_action_uninit();
    host_.reset();  // stops the library: no handler runs after this
    SetTriageDeviceRegistry(nullptr);
    SetTriageCallerLogin(nullptr);
    commands_.reset();  // gives the handlers back
    if (patients_) {
      if (devices_) devices_->SetScreenRefresher({});
      patients_->SetFanOut(nullptr);
      SetPatientManage(nullptr);
      patients_.reset();
    }
    devices_.reset();
    SetDataManage(nullptr);
    data_.reset();
    SetLocalDb(nullptr);
    local_.reset();
    if (db_) ZV_TriageDB_free(db_);
    db_ = nullptr;
    if (store_) DetachStore(store_);
    CleanMessages();
    ss_log_close();
    TempHome::TearDown();
  }

  // ---- the pieces, in the application's order

  // The program's log, log/zv_dispensary.log (LogText reads it).
  void OpenLog() { ASSERT_EQ(ss_log_init(path("log/zv_dispensary.log").c_str()), 0); }

  // The local queue database file at `rel` in the program folder; with
  // `door`, also the patients' and dispensaries' way to it.
  void OpenLocalDb(const std::string& rel = "talkmesh/database/zv_triagequeue.db",
                   bool door = true) {
    db_ = ZV_TriageDB_new_at(path(rel).c_str(), ZV_TRIAGEDB_LAYOUT_FULL);
    ASSERT_NE(db_, nullptr);
    if (door) {
      local_ = std::make_unique<CTriageLocalDb>(db_);
      SetLocalDb(local_.get());
    }
  }
  // The configuration store, in memory.
  void OpenStore() {
    ASSERT_NE(store_ = AttachNewStore(), nullptr);
  }
  void MakeDataManage() {
    data_ = std::make_unique<CDataManage>();
    SetDataManage(data_.get());
  }
  void MakeDevices() { devices_ = std::make_unique<CDeviceManage>(db_); }
  // The device tables, laid out as a first start of the device manager
  // does.
  void LayOutDeviceTables() {
    CDeviceManage first_run(db_);
    first_run.LoadAudios();
    first_run.LoadScreens();
  }
  // Without the library: the host's master number.
  static void UseMasterNumber(int master) {
    TriageCallConfig c;
    c.master_num = [master] { return master; };
    SetTriageCallConfig(c);
  }
  void MakePatients() {
    patients_ = std::make_unique<CPatientManage>();
    SetPatientManage(patients_.get());
  }
  // The handset commands over the three managers.
  void ServeCommands() {
    commands_ = std::make_unique<CTriageCallerCommands>(patients_.get(), devices_.get(), data_.get());
    commands_->Serve();
  }

  // The managers of the handset commands' tests: devices and patients
  // (the patients' view and fan-out as given, no state reports) and the
  // commands served.
  void ServeHandsets(CView* view, IPatientFanOut* fan) {
    MakeDevices();
    MakePatients();
    patients_->RegisterView(view);
    patients_->SetFanOut(fan);
    patients_->SetStateReporter(nullptr);
    ServeCommands();
  }

  // ---- the intercom library

  // The library on host 1:5020 as host number `master`.
  void StartLibrary(int master = 1) {
    host_ = std::make_unique<TalkmeshHost>(test_ip(net_, 1), 5020, master);
    ASSERT_EQ(host_->start_result(), 0);
    ASSERT_EQ(dll_zv_err_code_get() & TM_ERR_BIND, 0);
  }
  // The library with the device manager serving the device messages
  // (registrations, and the handsets' logins when `logins`), and the event
  // thread sending the queued ones.
  void StartHost(int master = 1, bool logins = true) {
    StartLibrary(master);
    SetTriageDeviceRegistry(devices_.get());
    if (logins) SetTriageCallerLogin(devices_.get());
    ASSERT_EQ(zv_action_init(), 0);
  }

  // The event thread, running until StopEventThread.
  static std::thread StartEventThread() {
    EventThreadMakeEvent();
    EventThreadSetRun(true);
    return std::thread(EventThread, nullptr);
  }
  static void StopEventThread(std::thread& thread) {
    EventThreadSetRun(false);
    EventThreadWake();
    thread.join();
    EventThreadCloseEvent();
  }
  // Passes beside the event thread until the group has no call queued.
  static bool DrainCalls(int group) {
    return wait_until([group] {
      EventThreadPass();
      return GroupCallCount(group) == 0;
    });
  }

  // Sends from the device and waits until the host has dealt with it.
  void Deliver(DeviceSim& dev, const std::string& text) {
    long long before = TriageCallHandledCount();
    ASSERT_TRUE(dev.send(text, test_ip(net_, 1), 5020));
    ASSERT_TRUE(wait_until([&] { return TriageCallHandledCount() >= before + 1; }));
  }
  // Waits until the device has everything the host sent so far: a marker
  // sent now arrives after it.
  static bool Settle(DeviceSim& dev) {
    static const std::string marker = "Action:Marker\r\n";
    if (dll_zv_netio_msg_sendto3(marker.c_str(), static_cast<int>(marker.size()), dev.ip().c_str(),
                                 dev.port()) != 0)
      return false;
    return dev.wait_for("Marker").has_value();
  }
  // True when the device got nothing with this action from the host so far.
  static bool GotNo(DeviceSim& dev, const std::string& action) {
    return Settle(dev) && dev.count(action) == 0;
  }
  // Every queued message has been acknowledged, so each one has arrived.
  static bool AllAcked() {
    return wait_until([] { return ResendCount() == 0; });
  }

  // ---- the devices' texts

  static std::string AudioReg(const std::string& account) {
    return make_message("Audio_reg", {{"Account", account}});
  }
  static std::string CheckIn(const std::string& account, int group, int register_type,
                             const std::string& extra = "", const std::string& first = "") {
    Fields f = {{"Account", account},
                {"Area", "0"},
                {"GroupNum", std::to_string(group)},
                {"RegisterType", std::to_string(register_type)}};
    if (!extra.empty()) f.emplace_back("ExtraWindow", extra);
    if (!first.empty()) f.emplace_back("FirstRegister", first);
    return make_message("Lcd_CheckIn", f);
  }
  // "SN,master,group,0,IP,0"
  static std::string BoxAccount(const std::string& sn, int group, const std::string& box_ip,
                                int master = 1) {
    return sn + "," + std::to_string(master) + "," + std::to_string(group) + ",0," + box_ip + ",0";
  }
  // "SN,master,0,0,template,mask,0,window,IP,0"
  static std::string ScreenAccount(const std::string& sn, int tmpl, int mask, int window,
                                   const std::string& screen_ip, int master = 1) {
    return sn + "," + std::to_string(master) + ",0,0," + std::to_string(tmpl) + "," +
           std::to_string(mask) + ",0," + std::to_string(window) + "," + screen_ip + ",0";
  }
  // An address server's entry: "master,device,IP,0,SN,x,y"
  static std::string Entry(int master, int device, const std::string& dev_ip,
                           const std::string& sn) {
    return std::to_string(master) + "," + std::to_string(device) + "," + dev_ip + ",0," + sn +
           ",x,y";
  }

  // ---- devices the host knows

  // The address server lists the device, as at a site: the host takes a
  // handset's commands and sign-ins from then on.
  void ListDevice(const std::string& dev_ip, const std::string& sn, int device_num,
                  int master = 1) {
    ASSERT_EQ(devices_->OnReceive_AddressInfo(0, Entry(master, device_num, dev_ip, sn).c_str()), 1);
  }
  // A handset at `dev_ip` logged in by the doctor with that user name.
  void LogInHandset(const std::string& dev_ip, const std::string& sn, const std::string& user,
                    const std::string& password, int caller_type, int group, int window) {
    CallerLoginRequest r;
    rx::gbk_copy(r.login_code, sizeof r.login_code, user);
    rx::gbk_copy(r.password, sizeof r.password, password);
    rx::gbk_copy(r.ip, sizeof r.ip, dev_ip);
    rx::gbk_copy(r.sn, sizeof r.sn, sn);
    r.caller_type = caller_type;
    r.group = group;
    r.master_num = 1;
    r.window = window;
    ASSERT_EQ(devices_->OnReceive_Login(&r), 1);
  }
  // A screen's check-in, on line: account "SN,1,0,0,template,mask,0,window,IP,0".
  void RegisterScreen(const std::string& sn, const std::string& at, int tmpl, int window,
                      int group = 1, const std::string& extra = "", int mask = 1 | 2 | 256) {
    ASSERT_EQ(devices_->OnReceive_ScreenReg(extra.c_str(), "", 1, group,
                                            ScreenAccount(sn, tmpl, mask, window, at).c_str()),
              1);
  }

  // ---- patients

  // A patient of the day, 西药房 unless told, put into the lists (and saved
  // when `save`); called and passed ones with their call time.
  struct DayPatient {
    const char* sn;
    int state = PATIENT_WAITING;
    int window = 0;
    int group = 1;
    const char* ticket = "A012";
    const char* name = "令狐冲";
    int id = 7;
    const char* code = "C1";
    const char* dispensary = "西药房";
    const char* time = nullptr;  // register (and call) time; null for now
  };
  CPatientPtr AddDayPatient(const DayPatient& p, bool save = true) {
    auto r = std::make_shared<CPatient>();
    r->SetSn(p.sn);
    r->state = p.state;
    r->SetWindow(p.window);
    r->group = p.group;
    r->id = p.id;
    r->SetTicketNumber(p.ticket);
    r->SetName(p.name);
    r->SetCode(p.code);
    r->PutText(PatientText::kDispensaryName, p.dispensary);
    if (p.time)
      r->PutText(PatientText::kRegisterTime, p.time);
    else
      r->SetRegisterTimeNow();
    if (p.state == PATIENT_CALLED || p.state == PATIENT_PASSED) r->SetCallTime(p.time);
    if (save) {
      EXPECT_EQ(r->SaveToDatabase(), 1);
    }
    EXPECT_EQ(patients_->InsertPatient(r), 1);
    return r;
  }

  // ---- the address server

  // A call configuration whose address server is the one set_server_ip
  // names ("" for none).
  TriageCallConfig ConfigWithServer() const {
    TriageCallConfig cfg;
    cfg.address_server_ip = [s = server_](std::string& ip) {
      std::lock_guard<std::mutex> g(s->mu);
      ip = s->ip;
      return !ip.empty();
    };
    return cfg;
  }
  // The call settings of the handset tests: calls 8 s apart, one voice
  // repeat, host 1, and the address server that set_server_ip names.
  TriageCallConfig HandsetCallConfig() const {
    TriageCallConfig cfg = ConfigWithServer();
    cfg.time1 = [] { return 8; };
    cfg.voice_times = [] { return 1; };
    cfg.master_num = [] { return 1; };
    return cfg;
  }
  void set_server_ip(const std::string& value) {
    std::lock_guard<std::mutex> g(server_->mu);
    server_->ip = value;
  }

  // ---- looking at what was left

  std::vector<std::vector<std::string>> Rows(const std::string& sql) { return QueryRows(db_, sql); }
  void Exec(const std::string& sql) { ASSERT_GE(db_->execute(db_, sql.c_str()), 0) << sql; }
  std::string LogText() { return read_file(path("log/zv_dispensary.log")); }

  const int net_;
  ZV_TriageDB* db_ = nullptr;
  std::unique_ptr<CTriageLocalDb> local_;
  std::unique_ptr<CDataManage> data_;
  std::unique_ptr<CDeviceManage> devices_;
  ini_config* store_ = nullptr;  // attached for the test, detached in TearDown
  std::unique_ptr<CPatientManage> patients_;
  std::unique_ptr<CTriageCallerCommands> commands_;
  std::unique_ptr<TalkmeshHost> host_;

 private:
  // The device messages' state as at start: no queued or resent messages,
  // sequence 1, default call configuration and settings pages, no named
  // settings.
  static void CleanMessages() {
    MemorySettings::instance().reset();
    SetTriageCallConfig({});
    GetParamIni() = ParamIniSettings{};
    zv_action_set_sequence(1);
    zv_action_free_send_queue();
    zv_action_free_call_queues();
  }

  struct ServerIp {
    std::mutex mu;
    std::string ip;
  };
  std::shared_ptr<ServerIp> server_ = std::make_shared<ServerIp>();
};

}  // namespace rx::test
