// One voice box as the host knows it. A plain record: the device manager
// keeps the registry's records and hands out copies. Texts are GBK.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "PatientNotice.h"
#include "TriageScreen.h"
#include "ZV_TriageDB.h"

// Longest call speech text in bytes (its buffer holds one more for the
// terminator).
constexpr size_t kCallSpeechMaxBytes = 2047;

// The call announcement of a notice as speech marks for a voice box or a
// screen's speaker, GBK. Per announcement: "[d][v<Volume>][s<SpeakSpeed>]
// [y1]", "[n2]" when tickets are read as a number (TicketAsNum) else
// "[n1]", "请"; then by the bits of the library value "VOICE_FIELD" (31):
// 2 "<ticket>号", 4 "[r1]<name>" with the surname's reading marks, 8 or 16
// "[n2]到" with 8 the dispensary name and 16 "[d][v..][s..][y1][n2]<new
// window>号窗口"; last the action word and "[p300]". [VoiceConfig]
// VoiceTimes announcements in a row, none when it is below 1.
// `special_marks` also marks the characters with a reading of their own
// (覃, 郇); `cantonese` follows the text with "[m15]" and the text again.
// Only whole announcements are kept, as many as fit kCallSpeechMaxBytes and
// the speech limit of "Audio_spk", so a text is never cut inside a mark or
// a character. CR and LF in the patient's texts become blanks: the text
// is one line of its message.
std::string BuildCallSpeech(const PatientNotice& notice, bool special_marks, bool cantonese);

class CTriageAudio {
 public:
  CTriageAudio();  // last change = now

  int group = -1;
  char sn[kDeviceTextSize] = {};
  char ip[kDeviceTextSize] = {};
  int act_state = 1;  // the box announces patients entering this state
  int online = 0;
  int64_t last_change;  // seconds: last registration or state change
  int64_t heard_ms;  // steady clock (ms) at last_change: the monitor measures silence on it

  void SetSN(std::string_view text);
  void SetIP(std::string_view text);

  // The announcement of a notice for this box: BuildCallSpeech with the
  // characters' own readings, in Cantonese as well when [VoiceConfig]
  // AppendYueYu is 1.
  static std::string MakeSpeech(const PatientNotice& notice);
  // The box's LED lines for a notice: Lednum = the new window, Msg =
  // "<ticket>号 <name>", MainMsg = "请<ticket>号<name>到<window>号窗口
  // <action word>"; names masked while patient privacy is on.
  static std::string LedText(const PatientNotice& notice);
  static std::string LedMainText(const PatientNotice& notice);
  // "Audio_led" with those lines to the box, queued for acknowledgement.
  // 1 when queued, 0 when refused (no IP).
  int SendLedInfo(const PatientNotice& notice) const;
  // "Audio_spk" with MakeSpeech. 1 when queued, 0 when refused (no IP or
  // no text).
  int SendSpeech(const PatientNotice& notice) const;

  // Replaces its zvqy_audio row (SerialNum, GroupNum, IP, ActState) as one
  // step. 1 when stored; 0 without a database, for an empty SN or when a
  // statement fails (the old row then stays).
  int SaveToDatabase(ZV_TriageDB* db) const;
};
