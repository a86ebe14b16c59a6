// The device fan-out of applied patient operations and the online monitor
// of CDeviceManage, and the redraw of a screen that checks in again.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "CustomerScreen.h"
#include "DeviceManage.h"
#include "LocalDb.h"
#include "ParamIni.h"
#include "PatientManage.h"
#include "SysCfg.h"
#include "TriageCallCommands.h"
#include "View.h"
#include "platform/clock.h"
#include "ss_db.h"
#include "ss_log.h"

namespace {

constexpr int kCalled = PATIENT_CALLED;

// Pause between two checks, so a device goes off line up to about five seconds after its silence
// limit has passed.
constexpr auto kMonitorWait = std::chrono::milliseconds(5000);

// A notice with group -1 reaches devices of every group; a device's own -1 gets no such treatment
// and matches just a notice of -1.
bool group_matches(int device_group, int notice_group) {
  return notice_group == -1 || device_group == notice_group;
}

void notify_page(WindowRole role, UINT msg) {
  // CheckOnlineOnce calls this after releasing m_lock, so a page handler that asks the manager for
  // its lists can take that lock.
  if (CView* page = GetWellKnownWindow(role)) page->SendMessage(msg, 0, 0);
}

// Windows of the called patients, ascending, without 0.
std::set<int> called_windows() {
  const ss_db_param state[] = {ss_db_int(kCalled)};
  SS_DB_RESULT* out = nullptr;
  int n = LocalQuery("select window from zvqy_patient where state = ? order by call_time desc",
                     state, 1, &out);
  std::unique_ptr<SS_DB_RESULT, void (*)(SS_DB_RESULT*)> rows(out, ss_db_result_free);
  std::set<int> windows;
  if (n <= 0 || !rows || rows->ncols < 1) return windows;
  for (int r = 0; r < rows->nrows; ++r) {
    int w = rows->rows[r][0] ? ss_db_value_as_int(rows->rows[r][0]) : 0;
    if (w != 0) windows.insert(w);
  }
  return windows;
}

// Screens that speak a call at the new window.
bool announces(const CTriageScreen& s, int new_window) {
  // The first templates speak any call that passes the caller's group test, the second ones just a
  // call to the screen's own window: a template 6 screen at window 3 stays silent for a call to
  // window 4.
  switch (s.template_num) {
    case 5:
    case 18:
    case 20:
    case 31:
    case 51:
      return true;
    case 6:
    case 30:
    case 52:
      return s.window == new_window;
    default:
      return false;
  }
}

// Takes off line each entry of a registry that was on line and silent for
// longer than `silence_ms`; how many.
template <class Device>
int take_silent_off_line(const std::vector<std::unique_ptr<Device>>& devices, int64_t silence_ms,
                         const char* kind, int64_t now, int64_t now_ms) {
  int taken = 0;
  for (const auto& d : devices) {
    // Silence of exactly the limit still counts as on line. Entries already off line are passed
    // over, so each loss is counted and logged once.
    if (!d->online || now_ms - d->heard_ms <= silence_ms) continue;
    SS_LOG_INFO("%s %s (%s) silent for %lld s: off line", kind, d->sn, d->ip,
                static_cast<long long>((now_ms - d->heard_ms) / 1000));
    d->online = 0;
    d->last_change = now;
    d->heard_ms = now_ms;
    ++taken;
  }
  return taken;
}

}  // namespace

// ---- the fan-out --------------------------------------------------------------

void CDeviceManage::SetPatientSource(const CPatientManage* patients) {
  std::lock_guard lock(m_lock);
  m_patients = patients;
}

const CPatientManage* CDeviceManage::Patients() const {
  std::lock_guard lock(m_lock);
  // The pointer is used after this lock is released, so a source set with SetPatientSource has to
  // live as long as the fan-out may run.
  return m_patients ? m_patients : GetPatientManage();
}

// The announce flag governs the voice boxes alone; the screens are asked to speak each time and
// decide by state and setting. Handsets, boxes and screens get the notice as it is, while the
// customer screens get the record looked up at this moment, which may already be newer than the
// notice.
void CDeviceManage::OnSend_PatientInfo(const PatientNotice& notice, int announce) {
  OnSend_Caller_PatientInfo(notice);
  if (announce) OnSend_Audio_PatientInfo(notice);
  OnSend_Screen_PatientInfo(notice, 1);
  if (GetParamIni().custom_mode == 1) OnSend_SerialLed_PatientInfo(notice);
  if (CSysCfg::GetEnableCustomerScreen()) {
    CCustomerScreen* customers = GetCustomerScreen();
    const CPatientManage* patients = Patients();
    if (customers && patients) {
      // Held here, the record stays valid whatever the lists do meanwhile.
      if (CPatientPtr p = patients->FindPatientBySn(notice.sn, 5)) customers->SendPatient(*p);
    }
  }
}

int CDeviceManage::OnSend_Caller_PatientInfo(const PatientNotice& n) {
  const std::vector<CTriageCaller> callers = GetCallerList();
  const CPatientManage* patients = Patients();
  std::optional<int> waiting;
  auto wait_count = [&] {
    if (!waiting) waiting = patients ? patients->CountWaitingAtWindow(n.new_window) : 0;
    return *waiting;
  };
  int sent = 0;
  for (const CTriageCaller& c : callers) {
    if (!c.login) continue;
    // Type 1 handsets follow their group. A move from window 3 to 5 goes to the handsets at 3 and
    // 5; when the old or the new window is 0, every logged-in type 1 handset of the group gets it.
    // The group test here is plain equality, so -1 is no wildcard.
    if (c.caller_type == 1 && c.group == n.group) {
      if (n.old_window == 0 || n.new_window == 0 || c.window == n.old_window ||
          c.window == n.new_window)
        sent += zv_action_Send_PD_SendPatient(c.ip, n, wait_count());
    } else if (c.caller_type == 3 && c.window == n.new_window) {
      // A type 3 handset serves its own window: KEEP0 and CALL send it the patient, NEW just the
      // waiting count, other operations nothing.
      if (n.op == PATIENT_OP_KEEP0 || n.op == PATIENT_OP_CALL)
        sent += zv_action_Send_PD_SendPatient(c.ip, n, wait_count());
      else if (n.op == PATIENT_OP_NEW)
        sent += zv_action_Send_PD_SendWaitCount(c.ip, c.window, wait_count());
    }
  }
  return sent;
}

int CDeviceManage::OnSend_Audio_PatientInfo(const PatientNotice& n) {
  if (n.op == PATIENT_OP_UPDATE) return 0;
  const std::vector<CTriageAudio> boxes = GetAudioList();
  std::optional<std::string> speech;
  int served = 0;
  for (const CTriageAudio& a : boxes) {
    // A box speaks for one state, the one in its act_state. A box that is off line is logged but
    // still sent to.
    if (!group_matches(a.group, n.group) || a.act_state != n.new_state) continue;
    if (!a.online) SS_LOG_WARN("Audio is not online : %s", a.ip);
    if (!speech) speech = CTriageAudio::MakeSpeech(n);
    a.SendLedInfo(n);
    zv_action_Send_Audio_spk(a.ip, speech->c_str());
    ++served;
  }
  return served;
}

int CDeviceManage::OnSend_Screen_PatientInfo(const PatientNotice& n, int speak) {
  const std::vector<CTriageScreen> screens = GetScreenList();
  const CPatientManage* patients = Patients();
  // Read once per notice, and only when a screen needs them.
  std::optional<ScreenPatients> lists;
  auto screen_patients = [&]() -> const ScreenPatients& {
    if (!lists) lists = patients ? TakeScreenPatients(*patients) : ScreenPatients{};
    return *lists;
  };
  std::optional<std::set<int>> windows;

  int queued = 0;
  for (const CTriageScreen& s : screens) {
    if (!s.online || !group_matches(s.group, n.group)) continue;
    switch (s.template_num) {
      case 6:
        if (s.window != n.new_window) break;
        [[fallthrough]];
      case 5:
      case 18:
      case 51:
        if (n.new_window < 1) break;
        // A patient entering the screen's state is shown, one leaving it is erased by id. With
        // act_state called, a call draws the patient and the later pass erases the entry; if old
        // and new state are both the screen's, the patient is drawn again.
        if (s.act_state == n.new_state)
          queued += s.SendMain(n, 0);
        else if (s.act_state == n.old_state)
          queued += zv_action_Send_Lcd_ZVINFO_ERASE(n.id, s.ip);
        break;
      case 20:
        // The windows come from the local patient table, not from the lists, so an operation has
        // to be stored there before the fan-out for its window to count. One query serves all
        // template 20 screens of a notice.
        if (!windows) windows = called_windows();
        if (windows->empty()) {
          queued += s.SendMainScreen3(n, 0, screen_patients());
          break;
        }
        // Every window with a called patient is sent afresh. With windows 2 and 5 and a notice for
        // 5, window 2 goes as a copy of the notice carrying its number and the flag 1, window 5 as
        // the notice itself with 0.
        for (int w : *windows) {
          if (w == n.new_window) {
            queued += s.SendMainScreen3(n, 0, screen_patients());
          } else {
            PatientNotice copy = n;
            copy.new_window = w;
            queued += s.SendMainScreen3(copy, 1, screen_patients());
          }
        }
        break;
      case 30:
        queued += s.SendDispensaryWaitting2(n, screen_patients());
        break;
      case 31:
        queued += s.SendDispensaryPassed(n, screen_patients());
        break;
      case 37:
        queued += s.SendDispensaryWaittingBar(n, screen_patients());
        break;
      case 52: {
        // An extra window text without a number names no second window.
        const int extra = s.ExtraWindowNumber();
        if (s.window == n.new_window || (extra != 0 && extra == n.new_window))
          queued += s.SendTriageDoubleScreen(n, screen_patients());
        break;
      }
      default:
        break;
    }
  }

  // Speech is separate from drawing: the notice must say called, the setting must allow it and the
  // text must not be empty.
  if (speak && n.new_state == kCalled && CSysCfg::GetScreenCall()) {
    const std::string text = MakeCallSpeech(n);
    if (!text.empty()) {
      for (const CTriageScreen& s : screens)
        if (group_matches(s.group, n.group) && announces(s, n.new_window))
          queued += zv_action_Send_Audio_spk(s.ip, text.c_str());
    }
  }
  return queued;
}

std::string CDeviceManage::MakeCallSpeech(const PatientNotice& notice) {
  return BuildCallSpeech(notice, false, false);
}

void CDeviceManage::Send_PD_PatientUpdate(const char* ip, int page, int pages, int update,
                                          const std::string& text) {
  zv_action_Send_PD_PatientUpdate(ip, page, pages, update, text.c_str());
}

// ---- the online monitor ---------------------------------------------------------

int CDeviceManage::CheckOnlineOnce() {
  int audios = 0, screens = 0;
  {
    std::lock_guard lock(m_lock);
    // Silence is measured on the steady clock: a step of the wall clock
    // takes nothing off line. The last change stays wall time for the pages.
    const int64_t now = rx::now_time_t();
    const int64_t now_ms = rx::steady_ms();
    audios = take_silent_off_line(m_audios, kAudioSilenceMs, "voice box", now, now_ms);
    screens = take_silent_off_line(m_screens, kScreenSilenceMs, "screen", now, now_ms);
  }
  if (audios) notify_page(WindowRole::VoiceSettings, WM_RX_AUDIOS_CHANGED);
  if (screens) notify_page(WindowRole::ScreenSettings, WM_RX_SCREENS_CHANGED);
  return audios + screens;
}

// Checks at once, then after each wait. The lock is dropped for the check itself, so
// StopOnlineMonitor can set its flags meanwhile.
int CDeviceManage::OnlineMonitorThread(void* arg) {
  auto* self = static_cast<CDeviceManage*>(arg);
  std::unique_lock lock(self->m_monitorLock);
  while (self->m_monitorRunning) {
    lock.unlock();
    self->CheckOnlineOnce();
    lock.lock();
    // The flag keeps a stop that came during the check from being lost: the predicate is then true
    // at once and the loop ends without the full wait.
    self->m_monitorWake.wait_for(lock, kMonitorWait, [self] { return self->m_monitorWoken; });
    self->m_monitorWoken = false;
  }
  SS_LOG_DEBUG("online monitor end");
  return 0;
}

int CDeviceManage::StartOnlineMonitor() {
  std::lock_guard lock(m_monitorLock);
  if (m_monitorStarted) return 0;
  m_monitorRunning = true;
  m_monitorWoken = false;
  // The thread waits for this lock before its first check.
  m_monitorThread = dll_zv_create_thread(nullptr, OnlineMonitorThread, this, nullptr);
  if (!m_monitorThread) {
    m_monitorRunning = false;
    SS_LOG_ERROR("online monitor not started");
    return 0;
  }
  // StopOnlineMonitor leaves this set, so a later start returns 0 even after a stop. A failed
  // start leaves it clear and may be tried again.
  m_monitorStarted = true;
  return 1;
}

// Taking the handle out under the lock lets a second call, such as the destructor's after an
// explicit stop, find nothing to close. The handle is closed with the lock free, because the
// thread needs the lock to see that it should end.
void CDeviceManage::StopOnlineMonitor() {
  zv_thread_handle thread = nullptr;
  {
    std::lock_guard lock(m_monitorLock);
    m_monitorRunning = false;
    m_monitorWoken = true;
    thread = std::exchange(m_monitorThread, nullptr);
  }
  m_monitorWake.notify_all();
  if (thread) dll_zv_close_thread(thread);
}

bool CDeviceManage::OnlineMonitorRunning() const {
  std::lock_guard lock(m_monitorLock);
  return m_monitorThread != nullptr;
}

// ---- screen redraw (members of CPatientManage: they draw device screens) ---------------------------------------------------------

int CPatientManage::RefreshScreen(const CDeviceManage& devices, const char* extra_window,
                                  const char* sn, int window) {
  std::optional<CTriageScreen> found = devices.FindScreen(sn);
  if (!found || !found->online) return 0;
  const CTriageScreen& screen = *found;
  // One snapshot serves the whole redraw, so its messages agree with each other even while
  // patients change.
  const ScreenPatients now = TakeScreenPatients(*this);
  auto shown = [&](const CPatient& p) { return screen.ShowsGroup(p.group); };
  int sent = 0;

  switch (screen.template_num) {
    case 5: {
      const std::vector<CPatient>* list = screen.act_state == PATIENT_WAITING  ? &now.waiting
                                          : screen.act_state == PATIENT_CALLED ? &now.called
                                          : screen.act_state == PATIENT_PASSED ? &now.passed
                                                                               : nullptr;
      if (list)
        for (const CPatient& p : *list)
          if (shown(p)) sent += screen.SendMain(PatientNoticeOf(p), 0);
      break;
    }
    case 6:
    case 51:
      for (const CPatient& p : now.called)
        if (shown(p) && screen.ShowsWindow(p.window()))
          sent += screen.SendMain(PatientNoticeOf(p), 0);
      break;
    case 20: {
      // The latest call of each window, windows ascending.
      std::map<int, const CPatient*> latest;
      // A later entry of the called list replaces an earlier one of the same window, so the list
      // has to run from the oldest to the latest call. The pointers lead into the snapshot, which
      // outlives the map.
      for (const CPatient& p : now.called)
        if (shown(p) && p.window() > 0) latest[p.window()] = &p;
      for (const auto& [w, p] : latest) sent += screen.SendMainScreen3(PatientNoticeOf(*p), 0, now);
      if (latest.empty()) {
        PatientNotice lists_only;
        lists_only.group = screen.group;
        sent += screen.SendMainScreen3(lists_only, 0, now);
      }
      break;
    }
    case 30: {
      PatientNotice notice;
      notice.group = screen.group;
      notice.new_window = notice.old_window = screen.window;
      const CPatient* last = nullptr;
      for (const CPatient& p : now.called)
        if (shown(p) && p.window() == screen.window) last = &p;
      if (last) notice = PatientNoticeOf(*last);
      sent += screen.SendDispensaryWaitting2(notice, now);
      break;
    }
    case 31: {
      PatientNotice lists_only;
      lists_only.group = screen.group;
      sent += screen.SendDispensaryPassed(lists_only, now);
      break;
    }
    case 52: {
      CTriageScreen split = screen;
      split.SetExtraWindow(extra_window ? extra_window : "");
      std::vector<int> windows;
      // Numbers outside 1 to 999 are dropped and repeats kept once: window 4 with extra window 4
      // gives one pass, and an extra window of 0 gives none of its own.
      for (int w : {window, split.ExtraWindowNumber()})
        if (w >= 1 && w <= 999 && std::find(windows.begin(), windows.end(), w) == windows.end())
          windows.push_back(w);
      for (int w : windows) {
        // One patient stands for the window: the first in the waiting, then the called, then the
        // passed list. The inner break leaves one list, the test after it the whole search. A
        // window without patients gets no message.
        const CPatient* first = nullptr;
        for (const auto* list : {&now.waiting, &now.called, &now.passed}) {
          for (const CPatient& p : *list)
            if (shown(p) && p.window() == w) {
              first = &p;
              break;
            }
          if (first) break;
        }
        if (first) sent += screen.SendTriageDoubleScreen(PatientNoticeOf(*first), now);
      }
      break;
    }
    default:
      SS_LOG_INFO("Unknown template %d", screen.template_num);
  }
  return sent;
}

void CPatientManage::ServeScreenRedraws(CDeviceManage& devices) {
  // The function refers to both managers without owning them, so both must exist as long as a
  // screen may check in. OnReceive_ScreenReg invokes it with the device lock free, which
  // RefreshScreen needs for its own look-up.
  devices.SetScreenRefresher([this, &devices](const char* extra, const char* sn, int window) {
    RefreshScreen(devices, extra, sn, window);
  });
}
