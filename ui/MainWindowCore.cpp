/*
 * Starts the main window's core services one step at a time and takes them down together in Stop,
 * which the destructor also calls. Each start leaves a flag or pointer behind, and Stop undoes
 * only what these record, then resets them so that a second call finds nothing left to stop. The
 * order inside Stop is the part to keep when changing it.
 */
#include "MainWindowCore.h"

#include <atomic>
#include <new>

#include "DeviceManage.h"
#include "HisManage.h"
#include "HostSettings.h"
#include "PatientManage.h"
#include "PostPatientState.h"
#include "TriageCall.h"
#include "TriageCallQueue.h"
#include "ss_device_info.h"
#include "ss_log.h"
#include "ss_opinion_db.h"

namespace {

// Atomic, so other threads may ask through IsIntercomStarted while the window starts or stops the
// library.
std::atomic<bool> g_intercom_started{false};

void LibraryLog(int level, const char* file, int line, const char* func, const char* text) {
  // The text is passed as an argument to "%s", so a percent sign in it is not taken for a format.
  ss_log_printf(level, file, line, func, "%s", text ? text : "");
}

}  // namespace

bool IsIntercomStarted() { return g_intercom_started.load(); }

CMainWindowCore::~CMainWindowCore() { Stop(); }

int CMainWindowCore::StartIntercom(void* context, zv_ua2ui_event_fn event_cb) {
  // The record has to exist first, as its pointer is handed to the library below.
  CreateDeviceRecord(context);
  zv_talkmesh_set_log(&LibraryLog);
  int rc = zv_talkmesh_start_kestor_ext2(
      nullptr, const_cast<SS_DeviceInfo*>(GetDeviceRecord()), event_cb, &CHostSettings::Set,
      &CHostSettings::Get, &CHostSettings::Save, nullptr);
  SS_LOG_INFO("zv_talkmesh_start_kestor_ext2 OK, return nRet is %d", rc);
  if (rc == 0) {
    intercom_ = true;
    g_intercom_started = true;
  }
  return rc;
}

int CMainWindowCore::IntercomErrorBits() { return dll_zv_err_code_get(); }

int CMainWindowCore::StartPostState() {
  // A repeated call keeps the running worker.
  if (post_) return kPostStarted;
  auto* post = new (std::nothrow) CPostPatientState();
  if (!post) {
    SS_LOG_ERROR("memory not enough!");
    return kPostNotMade;
  }
  if (!post->Init()) {
    SS_LOG_ERROR("post patient state function init failed!");
    delete post;
    return kPostNotStarted;
  }
  post_ = post;
  // Published only after Init has succeeded, so nobody is given a worker that did not start.
  SetPostPatientState(post_);
  return kPostStarted;
}

int CMainWindowCore::StartDeviceActions() {
  int rc = zv_action_init();
  actions_ = true;  // the event thread's event and queues are freed at Stop either way
  if (rc != 0) SS_LOG_ERROR("device message handlers: the event thread did not start");
  return rc;
}

void CMainWindowCore::RegisterViews(CView* view) {
  view_ = view;
  if (CPatientManage* patients = GetPatientManage()) patients->RegisterView(view);
  if (CHisManage* his = CHisManage::Instance()) his->RegisterView(view);
}

void CMainWindowCore::StartCoreThreads(CDeviceManage* devices) {
  devices_ = devices;
  if (CHisManage* his = CHisManage::Instance()) his->InitThread();
  if (devices) {
    devices->StartOnlineMonitor();
    devices->ReLoginAllCallers();
  }
}

int CMainWindowCore::OpenServerDatabase() {
  char ip[32] = {};
  int len = 0;
  if (zv_setting_get(1, ip, sizeof ip, &len) != 0 || !ip[0]) return 0;
  return zv_db_init(zv_db_server_url(ip).c_str());
}

void CMainWindowCore::Stop() {
  if (post_) {
    // Withdrawn before the worker is stopped and deleted, so no new caller picks up the pointer.
    SetPostPatientState(nullptr);
    post_->Uninit();
    delete post_;
    post_ = nullptr;
  }
  if (view_) {
    if (CHisManage* his = CHisManage::Instance()) his->UnregisterView(view_);
    view_ = nullptr;
  }
  // The monitor tells the settings pages, which go with the window.
  if (devices_) devices_->StopOnlineMonitor();
  if (intercom_) {
    // The screens are cleared at exit; the library must still run for that.
    if (devices_)
      for (const CTriageScreen& s : devices_->GetScreenList())
        if (s.online) zv_action_Send_ClrScreen(s.ip);
    zv_talkmesh_stop();
    intercom_ = false;
    g_intercom_started = false;
  }
  devices_ = nullptr;
  // Freed only now, because the library was started with a pointer to this record.
  FreeDeviceRecord();
  if (actions_) {
    zv_action_uninit();
    zv_action_free_call_queues();
    zv_action_free_send_queue();
    actions_ = false;
  }
  zv_db_release();
}
