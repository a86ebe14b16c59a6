// One LCD screen as the host knows it: what its check-in or the address
// server told about it, and whether it is on line. A plain record: the
// device manager keeps the registry's records and hands out copies.
//
// A screen runs one template, a numbered layout it reports at check-in, and
// a field mask of the data fields that layout shows. The screen builds the
// "ZVINFO" contents of its template from a patient notice and, for the list
// templates, from the patients of its group copied out of the state lists.
// Texts are GBK.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Patient.h"
#include "PatientNotice.h"

class CPatientManage;

// Text fields of the device records: SN, IP, doctor code keep at most 31
// bytes, the extra window text 15; a cut never splits a double-byte
// character.
constexpr size_t kDeviceTextSize = 32;
constexpr size_t kExtraWindowSize = 16;

// Field-mask bits. Each set bit gives one line "<bit>:<value>\r\n", in the
// order below: first the lines of the notice's patient, then the list lines.
enum ScreenField : int {
  kFieldTicket = 1,        // ticket number
  kFieldName = 2,          // name, masked while patient privacy is on
  kFieldDispensary = 128,  // dispensary name
  kFieldWindow = 256,      // new window number
  kFieldState = 512,       // state text
  // List lines: entries "ticket,name,window" joined by ';' (a ',' or ';' in
  // a text becomes a blank), names masked as above.
  kFieldCalledList = 2048,      // called patients, latest call first
  kFieldWaitingList = 4096,     // waiting patients, in their order
  kFieldPassedList = 131072,    // passed patients, latest first
  kFieldWaitingCount = 262144,  // number of waiting patients the lists cover
  kFieldPassedCount = 524288,   // number of passed patients the lists cover
};

// Longest masked name, in bytes.
constexpr size_t kMaskedNameMax = 15;
// Rows of each list of the list templates other than main screen 3, whose
// rows are set in param.ini.
constexpr int kScreenListRows = 30;

// The patients the list templates show, copied out of the state lists at one
// moment, each list in its order. Take it once per notice and hand it to
// every screen.
struct ScreenPatients {
  std::vector<CPatient> waiting;
  std::vector<CPatient> called;
  std::vector<CPatient> passed;
};
// Copies under the patient lock, which it holds only for the copy.
ScreenPatients TakeScreenPatients(const CPatientManage& patients);

class CTriageScreen {
 public:
  CTriageScreen();  // last change = now

  int register_type = 1;  // RegisterType of its check-in or address entry (1 or 3); DevType
  int group = -1;         // dispensary group number
  int window = 0;         // window (device) number the screen serves
  char sn[kDeviceTextSize] = {};
  char ip[kDeviceTextSize] = {};
  int display_num = 0;   // master number x 1000 + device number
  int template_num = 0;  // screen template
  int field_mask = 0;    // data fields the template shows; Template of "ZVINFO"
  int act_state = 1;     // the patient state whose changes this screen shows
  int online = 0;
  int64_t last_change;                       // seconds: last check-in or state change
  int64_t heard_ms;  // steady clock (ms) at last_change: the monitor measures silence on it
  char extra_window[kExtraWindowSize] = {};  // second window of a split-window screen

  void SetSN(std::string_view text);
  void SetIP(std::string_view text);
  void SetExtraWindow(std::string_view text);

  // ---- templates
  // Display name of the screen's template on the LCD settings page.
  std::u16string GetTemplateName() const;
  static std::u16string GetTemplateName(int template_num);
  // 1 when the template shows patients of that window: templates 5, 18, 20,
  // 31, 37 and 51 every window; 6, 30 and 52 only the screen's window; 0
  // for other templates.
  int ShowsWindow(int window) const;
  // True for patients of that group: the screen's own, or any while the
  // screen has no group (-1).
  bool ShowsGroup(int patient_group) const;
  // The number the extra window text begins with, 0 when it has none or it
  // is out of range.
  int ExtraWindowNumber() const;

  // ---- content
  // Privacy mask of a name, by characters: one stays, two become "*" and
  // the second, three or more hide the second; at most 15 bytes, never
  // splitting a double-byte character.
  static std::string MaskName(std::string_view name);
  // The same into out (size bytes with the terminator).
  static void MaskName(const char* name, char* out, size_t size);
  // Whether names are masked: [ScreenConfig] PatientPrivacyProtect is 1.
  static bool PrivacyOn();
  // The lines of the notice's patient for a field mask (bits 1, 2, 128, 256
  // and 512). A CR or LF in a text becomes a blank, so a text never makes a
  // line of its own.
  static std::string MainLines(const PatientNotice& notice, int field_mask, bool privacy);

  // ---- senders. Each builds its "ZVINFO" (Template = the field mask, ID =
  // the notice's id) and puts it into the resend queue. 1 when queued, 0
  // when refused (no IP). List rows that would not fit the message buffer
  // are left out, the latest lists first, and logged.
  //
  // The main-screen content (templates 5, 6, 18, 51): the notice's lines,
  // DataType 2, or -1 for a copy of a notice shown at another window.
  int SendMain(const PatientNotice& notice, int copy_mark) const;
  // Main screen 3 (template 20): the notice's lines and the lists of its new
  // window (every window of the group when it has none): called, waiting
  // (with those of no window) and passed patients, as many rows as
  // param.ini gives; DataType 2, or -1 for a copy.
  int SendMainScreen3(const PatientNotice& notice, int copy_mark,
                      const ScreenPatients& patients) const;
  // Waiting screen 2 (template 30): the lists of the screen's window; the
  // notice's lines only when it is of that window.
  int SendDispensaryWaitting2(const PatientNotice& notice, const ScreenPatients& patients) const;
  // Passed screen (template 31) and waiting bar (template 37): the lists of
  // the whole group with the notice's lines.
  int SendDispensaryPassed(const PatientNotice& notice, const ScreenPatients& patients) const;
  int SendDispensaryWaittingBar(const PatientNotice& notice, const ScreenPatients& patients) const;
  // Split-window screen (template 52): the notice's lines and the lists of
  // its new window as a double-screen "ZVINFO" (DataType 0), whose lines end
  // with the Sequence the screen acknowledges.
  int SendTriageDoubleScreen(const PatientNotice& notice, const ScreenPatients& patients) const;

 private:
  struct ListScope {
    int window;  // 1 and above: that window (waiting and passed also window 0); else all
    int called_rows, waiting_rows, passed_rows;
  };
  // The notice's lines (when `with_main`) and the list lines, in at most
  // `room` bytes.
  std::string ListContent(const PatientNotice& notice, bool with_main,
                          const ScreenPatients& patients, const ListScope& scope,
                          size_t room) const;
  int SendList(const PatientNotice& notice, int data_type, const ScreenPatients& patients,
               const ListScope& scope) const;
};
