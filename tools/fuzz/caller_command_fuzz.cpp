// Any datagram as a handset's "PD_CallerCMD" or "PD_PatientRequest", or a
// card reader's "ZV_AUTO_SIGN_IN", through the host's real handlers over a
// fresh patient manager holding a few patients (a real queue database file,
// the dispensaries, the device manager), then the event thread's pass that
// applies what they queued. The intercom library is not started: answers
// are built and their sends refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "DataManage.h"
#include "DeviceManage.h"
#include "LocalDb.h"
#include "PatientManage.h"
#include "SysCfg.h"
#include "TriageCall.h"
#include "TriageCallCommands.h"
#include "TriageCallQueue.h"
#include "ZV_TriageDB.h"
#include "fuzz_home.h"
#include "platform/talkmesh/netio_message.h"
#include "ss_ini_config.h"
#include "support/null_doubles.h"
#include "talkmesh_win32_lib.h"

using rx::test::NoFanOut;
using rx::test::NoView;

namespace {

ZV_TriageDB* g_db;
CDataManage* g_data;
CDeviceManage* g_devices;
NoFanOut g_fan;
NoView g_view;

void Hold(CPatientManage& pm, const char* sn, const char* dispensary, int state, int window) {
  auto p = std::make_shared<CPatient>();
  p->SetSn(sn);
  p->SetDispensary(dispensary);
  p->SetCode(sn);
  p->SetName("张三");
  p->PutText(PatientText::kRegisterTime, "2026-03-03 08:00:00");
  if (state == PATIENT_CALLED) p->PutText(PatientText::kCallTime, "2026-03-03 08:30:00");
  p->state = state;
  p->SetWindow(window);
  pm.InsertPatient(p);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string root = EnterFuzzHome("cmd");
  setenv("RXQUEUE_HOME", (root + "/").c_str(), 1);
  setenv("ZV_WORK_ROOT", (root + "/Work/").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config/").c_str(), 1);
  setenv("SS_REBOOT_DISABLED", "1", 1);
  g_db = ZV_TriageDB_new_at((root + "/queue.db").c_str(), ZV_TRIAGEDB_LAYOUT_FULL);
  if (!g_db) std::abort();
  SetLocalDb(new CTriageLocalDb(g_db));
  CSysCfg::Attach(ini_config_new_withreboot(0, nullptr));
  g_data = new CDataManage();
  SetDataManage(g_data);
  g_db->execute(g_db,
                "insert into zvqy_dispensary(code, name, abbr, group_number) values"
                "('西药房', '西药房', '', 1), ('中药房', '中药房', '', 2)");
  g_data->LoadDispensaries();
  TriageCallConfig cfg;
  cfg.time1 = [] { return 8; };
  cfg.voice_times = [] { return 1; };
  cfg.master_num = [] { return 1; };
  cfg.address_server_ip = [](std::string&) { return false; };
  SetTriageCallConfig(cfg);
  g_devices = new CDeviceManage(g_db);
  SetTriageCallerLogin(g_devices);
  SetTriageDeviceRegistry(g_devices);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the handler and whether the sender is the
  // message's own Ip; the rest is the datagram.
  const int pick = data[0] % 3;
  const bool own_ip = data[0] & 4;
  auto m = rx::talkmesh::Message::parse(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!m) return 0;
  zv_netio_msg msg{*m, std::string(m->action())};
  zv_netio_peer peer{};
  std::strcpy(peer.ip, "127.84.1.2");
  peer.port = 5020;
  if (own_ip) {
    if (auto ip = m->find("Ip"); ip && ip->size() < sizeof peer.ip) {
      std::memcpy(peer.ip, ip->data(), ip->size());
      peer.ip[ip->size()] = '\0';
    }
  }

  auto patients = std::make_unique<CPatientManage>();
  patients->RegisterView(&g_view);
  patients->SetFanOut(&g_fan);
  patients->SetStateReporter(nullptr);
  SetPatientManage(patients.get());
  Hold(*patients, "A1", "西药房", PATIENT_WAITING, 0);
  Hold(*patients, "A2", "西药房", PATIENT_WAITING, 3);
  Hold(*patients, "A3", "西药房", PATIENT_CALLED, 3);
  Hold(*patients, "B1", "中药房", PATIENT_PASSED, 2);
  {
    CTriageCallerCommands commands(patients.get(), g_devices, g_data);
    commands.Serve();
    if (pick == 0) commands.OnPD_CallerCMD(&msg, &peer);
    if (pick == 1) commands.OnPD_PatientRequest(&msg, &peer);
    if (pick == 2) commands.OnAutoSignIn(&msg, &peer);
    EventThreadPass();
    commands.Unserve();
  }
  SetPatientManage(nullptr);
  patients.reset();
  zv_action_free_call_queues();
  zv_action_free_send_queue();
  return 0;
}
