// What a doctor's caller handset asks of the host, and the card sign-in.
//
// A handset asks for its patient list ("PD_PatientRequest"), calls the next
// patient, or calls, passes or finishes a given one ("PD_CallerCMD"); a card
// reader signs patients in by card ("ZV_AUTO_SIGN_IN"). This file holds
// those handlers, the messages sent to handsets and the pushes that follow a
// login, a dispensary change or an HIS merge. Every handset message uses the
// form with a blank after the colon and goes to port 5020 of the handset.
//
// Threads: the handlers run on the intercom library's handler threads. They
// read the patient records under the patient lock and run the patient
// operations with no lock held. A handset command claims its patient (the
// pending window) in the same step that checks it is free, so two handsets
// never both take one patient.
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PatientNotice.h"
#include "TriageCall.h"
#include "TriageCaller.h"

class CPatientManage;
class CDeviceManage;
class CDataManage;

// ---- messages to handsets -------------------------------------------------
// 1 when sent or queued; 0 when refused (no IP, or a text that does not fit
// its buffer).

// The answer to "PD_CallerCMD": the command as it came, the interval after
// which the call sounds and the return code (kCallerCmd...).
int zv_action_Send_PD_CallerCMDOK(const char* ip, int cmd_value, const char* caller_patient_num,
                                  int interval, int return_code);
// The answer to "PD_PatientRequest": 1 when the handset's counts match the
// host's, else 2; the group's voice box (may be empty) and the request's id.
int zv_action_Send_PD_PatientRequestOK(const char* ip, int cmd_value, int return_code,
                                       const char* audio_ip, int msg_id);
// One page of a handset's patients: Num "page/pages/update", sent once.
int zv_action_Send_PD_PatientUpdate(const char* ip, int page, int pages, int update,
                                    const char* text);
// One patient after an operation, acknowledged by "PD_SendPatientOK".
int zv_action_Send_PD_SendPatient(const char* ip, const PatientNotice& notice, int wait_count);
// The number of patients waiting at a window, sent once.
int zv_action_Send_PD_SendWaitCount(const char* ip, int window, int wait_count);
// The managed dispensaries ("name,group;..."), sent once; only after the
// intercom library has started.
int zv_action_Send_PD_DispensaryUpdate(const char* ip, const char* text);

// Return codes of "PD_CallerCMDOK".
enum CallerCmdReturn : int {
  kCallerCmdAccepted = 0,
  kCallerCmdBusy = 1,       // the patient is under way or at another window
  kCallerCmdNoPatient = 2,  // no such patient, or nobody waiting
};

// Longest CallerPatientNum taken from a handset.
constexpr int kCallerPatientNumSize = 260;
// Longest card number taken from a card reader.
constexpr int kCardNoSize = 128;
// Buffer of the card sign-in reply.
constexpr size_t kAutoSignInReplySize = 1024;

// One "PD_CallerCMD" as the handset sent it.
struct CallerCommand {
  int group = -1;  // GroupNum; -1 when missing or 0
  int caller_type = 0;
  int window = 0;  // DeviceNum
  char ip[32] = {};
  int cmd = 0;  // CmdValue
  int id = 0;
  std::string patient_num;  // CallerPatientNum: one SN, or SNs joined by ","
  // When set, every answer sent for the command (interval, return code) is
  // also kept here.
  std::vector<std::pair<int, int>>* answers = nullptr;
};

// What a card sign-in answers ("ZV_DISPENSARY_AUTO_SIGN_IN_OK").
struct AutoSignInReply {
  int code = 1;  // AutoSignInCode: 0 when a patient was found, else 1
  std::string patient_code;
  std::string patient_name;
  std::vector<std::string> details;  // one per patient, joined by "|"
};

// The reply's text in a buffer of kAutoSignInReplySize with a fresh MsgId.
// Details that do not fit are left out from the end (BillCount still counts
// every patient), so the reader always hears whether the card signed in.
std::string MakeAutoSignInReply(const AutoSignInReply& reply, int msg_id);

class CTriageCallerCommands : public ITriageCallerCommands {
 public:
  // The managers stay alive while this object serves (Serve).
  CTriageCallerCommands(CPatientManage* patients, CDeviceManage* devices, CDataManage* data);
  // Undoes Serve.
  ~CTriageCallerCommands() override;
  CTriageCallerCommands(const CTriageCallerCommands&) = delete;
  CTriageCallerCommands& operator=(const CTriageCallerCommands&) = delete;

  // Takes the handset and card messages (SetTriageCallerCommands) and the
  // pushes: the dispensary list to logged-in handsets (the dispensary
  // manager's caller sender), the waiting count after an HIS merge (the
  // patient manager's wait-count sender) and the login follow-up of the
  // device manager. Unserve gives them all back; stop the intercom library
  // first when messages may still be under way.
  void Serve();
  void Unserve();

  // ITriageCallerCommands: the device messages.
  int OnPD_CallerCMD(const zv_netio_msg* msg, const zv_netio_peer* peer) override;
  int OnPD_PatientRequest(const zv_netio_msg* msg, const zv_netio_peer* peer) override;
  int OnAutoSignIn(const zv_netio_msg* msg, const zv_netio_peer* peer) override;

  // "PD_CallerCMD": reads the keys (GroupNum may be missing; CallerType,
  // DeviceNum, Ip, CmdValue and Id are required, and Ip must be the
  // sender's), takes it only from a handset the host knows there (listed by
  // the address server or logged in) and runs the command. A handset that
  // missed the answer sends the command again with the same Id: a repeat
  // of the sender's last command (same Id other than 0, same keys) within
  // kCommandRepeatMs is answered again as before and not run again. The
  // return code answered; -1 when the message was dropped unanswered.
  int zv_action_Receive_PD_CallerCMD(const zv_netio_msg* msg, const zv_netio_peer* peer);
  // How long a handset's last command is remembered (steady clock).
  static constexpr long long kCommandRepeatMs = 60'000;
  // "PD_PatientRequest": answers "PD_PatientRequestOK" and sends the
  // handset its patient pages. 1; 0 when dropped.
  int zv_action_Receive_PD_PatientRequest(const zv_netio_msg* msg, const zv_netio_peer* peer);
  // "ZV_AUTO_SIGN_IN": signs the card's patients in and answers the sender,
  // only when the host knows the sender as a device (CDeviceManage::
  // IsKnownDevice); others get no answer. 1 when answered; 0 when dropped.
  int zv_action_receive_auto_sign_in(const zv_netio_msg* msg, const zv_netio_peer* peer);

  // A command, already read. Caller type 2 takes one patient; the other
  // types take one or more prescriptions of one patient. The return code
  // answered (the first one, when several answers went out).
  int RunCallerCommand(const CallerCommand& cmd);
  // The card sign-in for a card number, with the address server's IP: the
  // patients found and signed in.
  AutoSignInReply SignInByCard(const char* card_no, const std::string& server_ip);

  // The pushes.
  // After a successful login: caller type 3 gets its waiting count, the
  // others the dispensary list and their patient pages.
  void LoginFollowUp(const CTriageCaller& caller);
  // The dispensary list to every online handset a doctor is logged in at.
  // The number of handsets sent to.
  int SendDispensaryToCallers(const std::string& text);
  // The waiting count of a window to the logged-in window handsets (caller
  // type 3) of that window. The number sent.
  int SendWaitCount(int window, int waiting);

 private:
  int RunSingle(const CallerCommand& cmd);
  int RunPrescriptions(const CallerCommand& cmd);

  // The last command of each handset, for its repeats.
  struct LastCommand {
    int id, cmd, caller_type, window, group;
    std::string patient_num;
    long long at_ms;
    std::vector<std::pair<int, int>> answers;
    int result;
  };
  // A repeat of the sender's last command: its answers are sent again and
  // its result given. nullopt otherwise.
  std::optional<int> AnswerRepeat(const CallerCommand& cmd);
  void RememberCommand(const CallerCommand& cmd, std::vector<std::pair<int, int>> answers,
                       int result);

  CPatientManage* const patients_;
  CDeviceManage* const devices_;
  CDataManage* const data_;
  bool serving_ = false;
  std::mutex last_mu_;
  std::map<std::string, LastCommand, std::less<>> last_;  // by sender IP
};
