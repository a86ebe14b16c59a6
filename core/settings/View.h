// The window-message interface between the core and the user interface.
// The core never sees a widget: it sends numbered messages to views that the
// user interface registers. The numbers keep their historic values
// (WM_USER = 0x400) because log lines and peers refer to them.
//
// Contract of an implementation:
// - SendMessage is synchronous: called on the UI thread it runs the handler
//   directly; from any other thread it blocks until the UI thread has handled
//   it. Callers never hold a manager lock while sending.
// - PostMessage queues the message and returns at once.
#pragma once
#include <cstdint>
#include <vector>

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_USER = 0x400;

// Messages from the core to its views.
enum : UINT {
  WM_RX_NOTIFY_MAIN = WM_USER + 303,            // 1327
  WM_RX_PATIENT_STATE = WM_USER + 501,          // 1525 patient entered a state list
  WM_RX_PATIENT_CHANGING = WM_USER + 502,       // 1526 patient about to change state
  WM_RX_LISTS_RELOADED = WM_USER + 503,         // 1527
  WM_RX_PATIENT_OPERATION = WM_USER + 504,      // 1528
  WM_RX_HIS_STATE = WM_USER + 505,              // 1529
  WM_RX_DOCTORS_CHANGED = WM_USER + 506,        // 1530
  WM_RX_DISPENSARIES_CHANGED = WM_USER + 507,   // 1531
  WM_RX_PATIENT_UPDATED = WM_USER + 508,        // 1532
  WM_RX_AUDIOS_CHANGED = WM_USER + 509,         // 1533
  WM_RX_SCREENS_CHANGED = WM_USER + 510,        // 1534
  WM_RX_DEBUG_LOG = WM_USER + 511,              // 1535
  WM_RX_TIP = WM_USER + 512,                    // 1536
};

// Texts sent as wparam (1535 debug log line, 1536 tip) are NUL-terminated
// UTF-16 (const char16_t*) owned by the sender and valid only during the
// SendMessage call: a view that keeps the text copies it.

// Window control, for the windows the core shows and hides itself (the
// broadcast window). Numbers of our own, clear of the UI's WM_USER+300 range.
enum : UINT {
  WM_RX_WINDOW_STATE = WM_USER + 950,  // returns one of RX_WINDOW_*
  WM_RX_SHOW_WINDOW = WM_USER + 951,   // wparam: RX_SW_*
};
enum : LRESULT { RX_WINDOW_HIDDEN = 0, RX_WINDOW_SHOWN = 1, RX_WINDOW_MINIMIZED = 2 };
enum : WPARAM { RX_SW_HIDE = 0, RX_SW_SHOW = 5, RX_SW_RESTORE = 9 };

class CView {
 public:
  virtual ~CView() = default;
  virtual LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) = 0;
  virtual void PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) = 0;
};

// Sends one message to each view in turn (a copy of the list, taken by the
// caller under its lock, so the send itself runs unlocked).
inline void SendToViews(const std::vector<CView*>& views, UINT msg, WPARAM wparam, LPARAM lparam) {
  for (CView* v : views)
    if (v) v->SendMessage(msg, wparam, lparam);
}

// The program's well-known windows, published by the user interface as they
// are created (null until then).
enum class WindowRole {
  Main,
  ClientArea,
  DebugLog,
  Tip,
  Broadcast,
  Splash,
  VoiceSettings,
  ScreenSettings,
  Count
};

CView* GetWellKnownWindow(WindowRole role);
void SetWellKnownWindow(WindowRole role, CView* view);
