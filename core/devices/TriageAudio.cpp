/*
 * Turns a patient notice into what a voice box speaks and shows: one speech string with its marks
 * and two LED lines. BuildCallSpeech composes a single announcement and then repeats it whole;
 * SendSpeech and SendLedInfo build their texts and send them to the record's IP. Patient texts
 * pass through one_line first, because each result has to stay one line of its message. The record
 * itself can be stored as a database row.
 */
#include "TriageAudio.h"

#include <cstring>

#include "LocalDb.h"
#include "SysCfg.h"
#include "TriageCall.h"
#include "comm.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/gbk.h"
#include "talkmesh_win32_lib.h"

namespace {

// VOICE_FIELD bits of the call speech.
constexpr int kSpeakTicket = 2;
constexpr int kSpeakName = 4;
constexpr int kSpeakDispensary = 8;
constexpr int kSpeakWindow = 16;
constexpr int kSpeakFieldsDefault = 31;

// A text as a piece of one message line.
std::string one_line(std::string_view text) { return DeviceLineText(text); }
// A record's text up to its terminator or its end.
template <size_t N>
std::string one_line(const char (&text)[N]) {
  // The fixed arrays of a notice are read through field_text, so a text that fills its array does
  // not run on into the next field.
  return DeviceLineText(rx::field_text(text));
}

bool fits(const std::string& text) {
  // Both limits have to hold, as they count differently: one counts bytes, the other GBK
  // characters, where a Chinese character is one character but two bytes.
  return text.size() <= kCallSpeechMaxBytes && GbkCharCount(text) <= kAudioSpkMaxChars;
}

}  // namespace

std::string BuildCallSpeech(const PatientNotice& n, bool special_marks, bool cantonese) {
  const int fields = zv_cfg_getIntValue("VOICE_FIELD", kSpeakFieldsDefault) & 0xFF;
  const std::string action = one_line(CSysCfg::GetAction());
  const int volume = CSysCfg::GetVolume();
  const int speed = CSysCfg::GetSpeakSpeed();
  const int times = TriageCfg_VoiceTimes();
  const std::string voice = rx::format("[d][v%d][s%d][y1]", volume, speed);

  std::string once = voice;
  once += CSysCfg::GetTicketAsNum() ? "[n2]" : "[n1]";
  once += "请";
  const std::string ticket = one_line(n.ticket_number);
  if ((fields & kSpeakTicket) && !ticket.empty()) once += ticket + "号";
  std::string name = one_line(n.name);
  if ((fields & kSpeakName) && !name.empty()) {
    // The surname is marked first, while the name is still plain text; the special characters are
    // then marked in the result.
    name = MarkSurname(name);
    if (special_marks) name = MarkSpecialChars(name);
    once += "[r1]" + name;
  }
  if (fields & (kSpeakDispensary | kSpeakWindow)) {
    once += "[n2]到";
    const std::string dispensary = one_line(n.dispensary_name);
    if ((fields & kSpeakDispensary) && !dispensary.empty()) once += dispensary;
    if (fields & kSpeakWindow) once += voice + rx::format("[n2]%d号窗口", n.new_window);
  }
  once += action + "[p300]";

  std::string text;
  // The size is tested before each copy is added, so the loop ends early rather than cutting one.
  // If a single announcement is already too long, the text stays empty.
  for (int i = 0; i < times && fits(text + once); ++i) text += once;
  // The doubled text needs twice its length plus the 5 bytes of "[m15]": by the byte limit, up to
  // 1021 bytes can be doubled (2 * 1021 + 5 = 2047). A longer text goes out without the second
  // part.
  if (cantonese && !text.empty() && fits(text + "[m15]" + text)) text += "[m15]" + text;
  return text;
}

CTriageAudio::CTriageAudio() : last_change(rx::now_time_t()), heard_ms(rx::steady_ms()) {}

void CTriageAudio::SetSN(std::string_view text) { rx::gbk_copy(sn, sizeof sn, text); }

void CTriageAudio::SetIP(std::string_view text) { rx::gbk_copy(ip, sizeof ip, text); }

std::string CTriageAudio::MakeSpeech(const PatientNotice& notice) {
  return BuildCallSpeech(notice, true, CSysCfg::GetAppendYueYu());
}

namespace {

std::string led_name(const PatientNotice& n) {
  std::string name = one_line(n.name);
  return CTriageScreen::PrivacyOn() ? CTriageScreen::MaskName(name) : name;
}

}  // namespace

std::string CTriageAudio::LedText(const PatientNotice& n) {
  return one_line(n.ticket_number) + "号 " + led_name(n);
}

std::string CTriageAudio::LedMainText(const PatientNotice& n) {
  return "请" + one_line(n.ticket_number) + "号" + led_name(n) +
         rx::format("到%d号窗口", n.new_window) + one_line(CSysCfg::GetAction());
}

int CTriageAudio::SendLedInfo(const PatientNotice& notice) const {
  return zv_action_Send_Audio_led(ip, notice.new_window, LedText(notice).c_str(),
                                  LedMainText(notice).c_str());
}

int CTriageAudio::SendSpeech(const PatientNotice& notice) const {
  return zv_action_Send_Audio_spk(ip, MakeSpeech(notice).c_str());
}

int CTriageAudio::SaveToDatabase(ZV_TriageDB* db) const {
  if (!db || !sn[0]) return 0;
  // The values stand in the order of the column list below, and the 4 is their count; a new column
  // has to be added in all three places.
  const ss_db_param row[] = {ss_db_text(sn), ss_db_int(group), ss_db_text(ip),
                             ss_db_int(act_state)};
  return ReplaceRow(db, "zvqy_audio", "SerialNum", sn, "SerialNum,GroupNum,IP,ActState", row, 4);
}
