/*
 * Answers what handsets and card readers send to the host: call commands, patient list requests
 * and card sign-ins, and pushes dispensary texts and waiting counts back to handsets. Each
 * receiver checks its message and its sender before it touches a patient. A call command then goes
 * through repeat detection, a claim on the patient, an answer and the operation in the patient
 * manager, and its answers are remembered for a repeat. Serve hooks the object into the managers
 * and Unserve has to unhook it before it is gone. Patient fields are read and written under
 * PatientLock, the remembered commands under last_mu_.
 */
#include "TriageCallCommands.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "DataManage.h"
#include "DeviceManage.h"
#include "HisManage.h"
#include "PatientManage.h"
#include "PatientOperation.h"
#include "SysCfg.h"
#include "TriageCallQueue.h"
#include "comm.h"
#include "ZV_HisOption.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/gbk.h"
#include "ss_log.h"
#include "ss_opinion_db.h"
#include "ss_utils.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr int kAllLists = PATIENT_NOT_SIGNED + 1;
// The card sign-in reads the server's patients only from this database.
constexpr const char* kServerDbName = "kestor";

bool has_text(const char* s) { return s && *s; }

// Asks the library for its active address only for the return code, 0 meaning it has one; the
// address itself is dropped.
bool library_started() {
  char active[32];
  return zv_devCtr_getActiveNetDevIp(active, sizeof active) == 0;
}

}  // namespace

// ---- messages to handsets -------------------------------------------------

int zv_action_Send_PD_CallerCMDOK(const char* ip, int cmd_value, const char* caller_patient_num,
                                  int interval, int return_code) {
  CTriageMsg m("PD_CallerCMDOK", 1024, TriageLineForm::Blank);
  m.Add("CmdValue", cmd_value)
      .Add("CallerPatientNum", caller_patient_num ? caller_patient_num : "")
      .Add("IntervalTime", interval)
      .Add("ReturnCode", return_code);
  // Only a message that fitted its buffer is logged.
  if (m.ok()) SS_LOG_INFO("dbg_log : %s", m.text().c_str());
  return TriageSendOnce(m, ip);
}

int zv_action_Send_PD_PatientRequestOK(const char* ip, int cmd_value, int return_code,
                                       const char* audio_ip, int msg_id) {
  CTriageMsg m("PD_PatientRequestOK", 512, TriageLineForm::Blank);
  m.Add("CmdValue", cmd_value)
      .Add("ReturnCode", return_code)
      .Add("AudioIP", audio_ip ? audio_ip : "")
      .Add("MsgId", msg_id);
  if (m.ok()) SS_LOG_INFO("reply:\n%s", m.text().c_str());
  return TriageSendOnce(m, ip);
}

int zv_action_Send_PD_PatientUpdate(const char* ip, int page, int pages, int update,
                                    const char* text) {
  if (!has_text(ip) || !text) return 0;
  CTriageMsg m("PD_PatientUpdate", 4096, TriageLineForm::Blank);
  // Num packs three numbers into one field: page 1 of 3 with update 0 is sent as "1/3/0".
  m.Add("Num", rx::format("%d/%d/%d", page, pages, update).c_str())
      .Add("Msg", DeviceLineText(text).c_str())
      .Add("MsgId", zv_action_next_sequence());
  return TriageSendOnce(m, ip);
}

int zv_action_Send_PD_SendPatient(const char* ip, const PatientNotice& n, int wait_count) {
  if (!has_text(ip)) return 0;
  const int id = zv_action_next_sequence();
  CTriageMsg m("PD_SendPatient", 1024, TriageLineForm::Blank);
  // CurrentPatient is a list of seven values split by commas, so the six texts each go through
  // DeviceListText before they are joined; the last value is the new state.
  m.Add("CmdValue", n.op)
      .Add("DeviceNum", n.new_window)
      .Add("CurrentPatient",
           rx::format("%s,%s,%s,%s,%s,%s,%d", DeviceListText(rx::field_text(n.sn)).c_str(),
                      DeviceListText(rx::field_text(n.ticket_number)).c_str(),
                      DeviceListText(rx::field_text(n.code)).c_str(),
                      DeviceListText(rx::field_text(n.name)).c_str(),
                      DeviceListText(rx::field_text(n.state_time)).c_str(),
                      DeviceListText(rx::field_text(n.dispensary_name)).c_str(), n.new_state)
               .c_str())
      .Add("WaitCount", wait_count)
      .Add("Id", id);
  if (!m.CheckFits()) return 0;
  SS_LOG_INFO("dbg_log Send To Caller: %d    %s\n%s", id, ip, m.text().c_str());
  // Unlike the other messages here this one is handed to the resend list. It is filed there under
  // the same id that the message carries as "Id", so the two must stay equal. AddResend reports
  // success as 0, which becomes this function's 1.
  return AddResend(id, ip, m.text().c_str(), ZV_DEVICE_PORT) == 0 ? 1 : 0;
}

int zv_action_Send_PD_SendWaitCount(const char* ip, int window, int wait_count) {
  CTriageMsg m("PD_SendWaitCount", 256, TriageLineForm::Blank);
  m.Add("DeviceNum", window).Add("WaitCount", wait_count).Add("MsgId", zv_action_next_sequence());
  return TriageSendOnce(m, ip);
}

int zv_action_Send_PD_DispensaryUpdate(const char* ip, const char* text) {
  // The one sender here that asks whether the library is running before it builds its message.
  if (!library_started()) {
    SS_LOG_WARN("PD_DispensaryUpdate to %s not sent: the intercom library has not started",
                ip ? ip : "");
    return 0;
  }
  CTriageMsg m("PD_DispensaryUpdate", 4096, TriageLineForm::Blank);
  m.Add("Dispensary", DeviceLineText(text ? text : "").c_str()).Add("MsgId", zv_action_next_sequence());
  return TriageSendOnce(m, ip);
}

std::string MakeAutoSignInReply(const AutoSignInReply& reply, int msg_id) {
  // The reply is built with all details first, then again with one fewer from the end until it
  // fits. With 30 details of which 25 fit, the sixth attempt is sent.
  size_t shown = reply.details.size();
  for (;;) {
    std::string details;
    for (size_t i = 0; i < shown; ++i) {
      if (i) details += '|';
      details += reply.details[i];
    }
    CTriageMsg m("ZV_DISPENSARY_AUTO_SIGN_IN_OK", kAutoSignInReplySize);
    m.Add("AutoSignInCode", reply.code)
        .Add("PatientCode", DeviceLineText(reply.patient_code).c_str())
        .Add("PatientName", DeviceLineText(reply.patient_name).c_str())
        .Add("BillCount", static_cast<int>(reply.details.size()))
        .Add("BillDetails", DeviceLineText(details).c_str())
        .Add("MsgId", msg_id, TriageLineForm::Blank);
    if (m.ok()) {
      if (shown < reply.details.size())
        SS_LOG_WARN("card sign-in reply: %d of %d bill details fit", static_cast<int>(shown),
                    static_cast<int>(reply.details.size()));
      return m.text();
    }
    // Without any details there is nothing left to drop. Leaving here also keeps the unsigned
    // counter from wrapping below 0.
    if (shown == 0) {
      m.CheckFits();
      return std::string();
    }
    --shown;
  }
}

// ---- the handler object ---------------------------------------------------

namespace {

// The patient is free (no operation under way) and its window is none or
// this handset's: it is claimed for this window in the same step, so no
// other handset can take it meanwhile. The operation that follows sets the
// same pending window and clears it when applied.
bool claim(const CPatientPtr& p, int window) {
  Guard g(PatientLock());
  // A pending window of -1 means no operation is under way; any other value is a claim that has
  // not been cleared yet.
  if (p->pending_window != -1) return false;
  // Window 0 is no window. A patient at window 3 can be claimed by window 3 only, one at window 0
  // by whichever handset asks first.
  if (p->window() != 0 && p->window() != window) return false;
  p->pending_window = window;
  return true;
}

// The group the call is made in: the handset's group, or the patient's own
// dispensary group when the handset sent none.
int take_group(const CPatientPtr& p, int handset_group) {
  Guard g(PatientLock());
  // The handset's group is also stored in the patient, so it replaces the patient's own for
  // whatever follows. Both 0 and -1 count as not sent.
  if (handset_group > 0) p->group = handset_group;
  return p->group;
}

std::vector<std::string> split_sns(const std::string& text) {
  std::vector<std::string> out = SplitList(text, ',');
  // Empty pieces are dropped: "A1,,B2," gives A1 and B2. A text of nothing but commas gives an
  // empty list, which the caller answers as no patient.
  std::erase_if(out, [](const std::string& sn) { return sn.empty(); });
  return out;
}

struct ServerDbSettings {
  std::string his_ip;
  int db_type = -1;
  std::string db_name;
};

// [DBServer] as the HIS connection manager holds it; the store's values
// while there is no manager.
ServerDbSettings server_db_settings() {
  if (CHisManage* his = CHisManage::Instance()) {
    CHisManage::Settings s = his->GetSettings();
    return {s.HisIP, s.DBType, s.DBName};
  }
  return {CSysCfg::GetText("DBServer", "HisIP", ""), CSysCfg::GetDBType(),
          CSysCfg::GetText("DBServer", "DBName", "")};
}

// The patient code of a card from the server's patients of today: the
// patient whose code is the card number or whose card list holds it.
std::string server_patient_code(const char* card, int use_mode) {
  char today[SS_UTILS_TIME_SIZE];
  if (SS_Utils_dayStart(SS_UTILS_TIME_FORMAT, today, sizeof today) < 0) today[0] = 0;
  const char* sql = use_mode == 0
                        ? "select code from zvqy_patient where (code = ? or "
                          "find_in_set(?, card_number) > 0) and register_time > ?"
                        : "select code from zvcx_patient where (code = ? or "
                          "find_in_set(?, card_number) > 0) and register_time > ?";
  // The card is bound twice, once for the comparison with code and once for the search in the
  // comma-separated card list. find_in_set is a MySQL function, which is why SignInByCard checks
  // the database type before it comes here.
  ss_db_param p[] = {ss_db_text(card), ss_db_text(card), ss_db_text(today)};
  SS_DB_RESULT* r = nullptr;
  int n = zv_db_query(sql, p, 3, &r);
  SS_LOG_INFO("query %d record", n);
  std::string code;
  // Only the first row counts. A failed query, no row or a NULL code all leave the code empty, and
  // the sign-in then finds no patient.
  if (n > 0 && r) {
    const char* s = ss_db_value_as_string(ss_db_result_cell(r, 0, 0));
    code = s ? s : "";
  }
  ss_db_result_free(r);
  return code;
}

int number_of(const std::u16string& text) {
  int n = 0;
  for (char16_t c : text) {
    // Reads the leading digits only: "12" followed by other text gives 12, while an empty text or
    // one that starts with something else gives 0.
    if (c < u'0' || c > u'9') break;
    n = n * 10 + (c - u'0');
  }
  return n;
}

}  // namespace

CTriageCallerCommands::CTriageCallerCommands(CPatientManage* patients, CDeviceManage* devices,
                                             CDataManage* data)
    : patients_(patients), devices_(devices), data_(data) {}

// The callbacks set by Serve capture this object's address, so they have to be taken back before
// it is destroyed.
CTriageCallerCommands::~CTriageCallerCommands() { Unserve(); }

void CTriageCallerCommands::Serve() {
  SetTriageCallerCommands(this);
  if (data_)
    data_->SetCallerSender([this](const std::string& text) { SendDispensaryToCallers(text); });
  if (patients_)
    patients_->SetWaitCountSender([this](int window, int waiting) { SendWaitCount(window, waiting); });
  if (devices_) devices_->SetLoginFollowUp([this](const CTriageCaller& c) { LoginFollowUp(c); });
  serving_ = true;
}

void CTriageCallerCommands::Unserve() {
  // An object that never served leaves the hooks alone, so destroying it does not remove those of
  // another one. It also makes a second call harmless.
  if (!serving_) return;
  serving_ = false;
  SetTriageCallerCommands(nullptr);
  if (data_) data_->SetCallerSender({});
  if (patients_) patients_->SetWaitCountSender({});
  if (devices_) devices_->SetLoginFollowUp({});
}

int CTriageCallerCommands::OnPD_CallerCMD(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  return zv_action_Receive_PD_CallerCMD(msg, peer);
}
int CTriageCallerCommands::OnPD_PatientRequest(const zv_netio_msg* msg,
                                               const zv_netio_peer* peer) {
  return zv_action_Receive_PD_PatientRequest(msg, peer);
}
int CTriageCallerCommands::OnAutoSignIn(const zv_netio_msg* msg, const zv_netio_peer* peer) {
  return zv_action_receive_auto_sign_in(msg, peer);
}

// ---- handset commands -----------------------------------------------------

int CTriageCallerCommands::zv_action_Receive_PD_CallerCMD(const zv_netio_msg* msg,
                                                          const zv_netio_peer* peer) {
  CallerCommand cmd;
  // A missing group and group 0 both become -1, the value that lets take_group keep the patient's
  // own group.
  if (!TriageMsgInt(msg, "GroupNum", &cmd.group) || cmd.group == 0) cmd.group = -1;
  const char* bad = TriageMsgFirstMissing(
      msg, {TriageMsgNumberField("CallerType", &cmd.caller_type),
            TriageMsgNumberField("DeviceNum", &cmd.window), TriageMsgTextField("Ip", cmd.ip),
            TriageMsgNumberField("CmdValue", &cmd.cmd), TriageMsgNumberField("Id", &cmd.id)});
  // A message without one of these fields gets no answer at all, since the address or the command
  // to answer may be just what is lacking.
  if (bad) {
    SS_LOG_WARN("PD_CallerCMD from %s not answered: %s missing or too long", peer->ip, bad);
    return -1;
  }
  // The answer goes to Ip: only the handset at that address may command.
  if (std::strcmp(cmd.ip, peer->ip) != 0) {
    SS_LOG_WARN("PD_CallerCMD refused: it came from %s, not from its Ip %s", peer->ip, cmd.ip);
    return -1;
  }
  // Commands call and announce patients: only a handset the host knows.
  if (!devices_ || !devices_->IsKnownCaller(peer->ip)) {
    SS_LOG_WARN("PD_CallerCMD from %s refused: no handset known there", peer->ip);
    return -1;
  }
  if (cmd.window < 0) {
    SS_LOG_WARN("PD_CallerCMD from %s refused: window %d", peer->ip, cmd.window);
    return -1;
  }
  char num[kCallerPatientNumSize + 1] = {};
  // Optional, as "next" (command 0) names no patient. For other commands an empty number ends in
  // the answer that there is no such patient.
  TriageMsgOptionalText(msg, "CallerPatientNum", num, sizeof num);
  cmd.patient_num = num;
  SS_LOG_INFO("PD_CallerCMD from %s: caller type %d, group %d, window %d, command %d, id %d, %s",
              cmd.ip, cmd.caller_type, cmd.group, cmd.window, cmd.cmd, cmd.id, num);
  // Looked up only after the sender checks, so a repeat has to pass them as well. Running a
  // repeated "next" again would finish the patient just called and call another.
  if (std::optional<int> repeat = AnswerRepeat(cmd)) return *repeat;
  std::vector<std::pair<int, int>> answers;
  // While the command runs, answer() notes each reply in this local list. The pointer is cleared
  // before the list is moved away and before the command is stored.
  cmd.answers = &answers;
  const int result = RunCallerCommand(cmd);
  cmd.answers = nullptr;
  RememberCommand(cmd, std::move(answers), result);
  return result;
}

std::optional<int> CTriageCallerCommands::AnswerRepeat(const CallerCommand& cmd) {
  if (cmd.id == 0) return std::nullopt;  // 0 names no message
  std::vector<std::pair<int, int>> answers;
  int result;
  {
    // The stored answers are copied under the lock and sent after it is released, so sending does
    // not hold up other handsets' commands.
    std::lock_guard lock(last_mu_);
    auto it = last_.find(std::string_view(cmd.ip));
    if (it == last_.end()) return std::nullopt;
    const LastCommand& l = it->second;
    // Every field has to match, not the id alone: a handset that reuses id 5 for another patient
    // or window gives a new command, not a repeat. The age limit does the same for an id that
    // comes round again later.
    if (rx::steady_ms() - l.at_ms > kCommandRepeatMs || l.id != cmd.id || l.cmd != cmd.cmd ||
        l.caller_type != cmd.caller_type || l.window != cmd.window || l.group != cmd.group ||
        l.patient_num != cmd.patient_num)
      return std::nullopt;
    answers = l.answers;
    result = l.result;
  }
  SS_LOG_INFO("PD_CallerCMD id %d from %s is a repeat: answered again, not run again", cmd.id,
              cmd.ip);
  // Sent directly and not through answer(), as these replies are already on record.
  for (const auto& [interval, rc] : answers)
    zv_action_Send_PD_CallerCMDOK(cmd.ip, cmd.cmd, cmd.patient_num.c_str(), interval, rc);
  return result;
}

void CTriageCallerCommands::RememberCommand(const CallerCommand& cmd,
                                            std::vector<std::pair<int, int>> answers,
                                            int result) {
  if (cmd.id == 0) return;
  const long long now = rx::steady_ms();
  std::lock_guard lock(last_mu_);
  // Expired entries of all addresses are removed on each store, so the map does not keep handsets
  // that have gone silent once others send commands.
  std::erase_if(last_, [&](const auto& e) { return now - e.second.at_ms > kCommandRepeatMs; });
  // One entry per address: a handset's next command replaces its last, so only the latest can be
  // recognised as a repeat.
  last_.insert_or_assign(std::string(cmd.ip),
                         LastCommand{cmd.id, cmd.cmd, cmd.caller_type, cmd.window, cmd.group,
                                     cmd.patient_num, now, std::move(answers), result});
}

int CTriageCallerCommands::RunCallerCommand(const CallerCommand& cmd) {
  if (!patients_) return -1;
  // Type 2 handsets name a single patient; each other type may send a comma-separated list of
  // serials.
  return cmd.caller_type == 2 ? RunSingle(cmd) : RunPrescriptions(cmd);
}

namespace {

void answer(const CallerCommand& cmd, int interval, int rc) {
  // Noted before it is sent, so a reply whose sending fails is still there for the handset's
  // repeat.
  if (cmd.answers) cmd.answers->emplace_back(interval, rc);
  zv_action_Send_PD_CallerCMDOK(cmd.ip, cmd.cmd, cmd.patient_num.c_str(), interval, rc);
}

// Handset command values that name an operation of another code.
int operation_of(int cmd) {
  switch (cmd) {
    case 2:
      return PATIENT_OP_CALL;
    case 6:
      return PATIENT_OP_PASS;
    default:
      // Other values are taken as operation codes as they are. Command 0 also passes through here,
      // but both callers replace it with PATIENT_OP_CALL before they use it.
      return cmd;
  }
}

// "Next": the patient called last at this window is served first.
void finish_last_called(CPatientManage* patients, int window) {
  if (CPatientPtr last = patients->FindLastCalled(window))
    patients->OperatePatient(last, PATIENT_OP_DONE, window, 1);
}

}  // namespace

int CTriageCallerCommands::RunSingle(const CallerCommand& cmd) {
  CPatientPtr p = cmd.cmd == 0 ? patients_->FindNextWaiting(cmd.window)
                               : patients_->FindPatientBySn(cmd.patient_num.c_str(), kAllLists);
  if (!p) {
    answer(cmd, 0, kCallerCmdNoPatient);
    return kCallerCmdNoPatient;
  }
  // Claimed before anything else changes: if another handset holds the patient, the one last
  // called at this window is not finished for nothing.
  if (!claim(p, cmd.window)) {
    answer(cmd, 0, kCallerCmdBusy);
    return kCallerCmdBusy;
  }
  const int group = take_group(p, cmd.group);
  // The handset hears that the command is accepted before the operation runs, so this answer tells
  // of the claim and not of the operation's outcome. The interval is that of the group just
  // settled.
  answer(cmd, GetCallInterval(group), kCallerCmdAccepted);
  int op = operation_of(cmd.cmd);
  if (cmd.cmd == 0) {
    finish_last_called(patients_, cmd.window);
    op = PATIENT_OP_CALL;
  }
  patients_->OperatePatient(p, op, cmd.window, 1);
  return kCallerCmdAccepted;
}

int CTriageCallerCommands::RunPrescriptions(const CallerCommand& cmd) {
  std::vector<CPatientPtr> given;
  if (cmd.cmd == 0) {
    if (CPatientPtr p = patients_->FindNextWaiting(cmd.window)) given.push_back(p);
  } else {
    for (const std::string& sn : split_sns(cmd.patient_num)) {
      CPatientPtr p = patients_->FindPatientBySn(sn.c_str(), kAllLists);
      if (!p) {
        SS_LOG_WARN("PD_CallerCMD from %s: patient %s unknown", cmd.ip, sn.c_str());
        // One unknown serial drops the whole command: for "A1,B2,C3" with B2 unknown, A1 is not
        // called, C3 is not looked up, and the handset gets a single "no patient" answer.
        given.clear();
        break;
      }
      given.push_back(p);
    }
  }
  if (given.empty()) {
    answer(cmd, 0, kCallerCmdNoPatient);
    return kCallerCmdNoPatient;
  }

  // The first patient decides the return value, -1 meaning none handled yet. For three patients
  // that turn out busy, accepted, busy, the handset gets two answers, busy and accepted, and the
  // result is busy.
  int first = -1;
  bool busy_told = false;
  std::set<std::pair<std::string, std::string>> announced;
  int op = operation_of(cmd.cmd);
  for (const CPatientPtr& p : given) {
    if (!claim(p, cmd.window)) {
      if (!busy_told) answer(cmd, 0, kCallerCmdBusy);
      busy_told = true;
      if (first < 0) first = kCallerCmdBusy;
      // Unlike an unknown serial, a busy patient is only skipped; the others of the command still
      // go ahead.
      continue;
    }
    const int group = take_group(p, cmd.group);
    answer(cmd, GetCallInterval(group), kCallerCmdAccepted);
    if (first < 0) first = kCallerCmdAccepted;
    if (cmd.cmd == 0) {
      // Runs once per command, since "next" puts at most one patient in the list.
      finish_last_called(patients_, cmd.window);
      op = PATIENT_OP_CALL;
    }
    if (op == PATIENT_OP_CALL && CSysCfg::GetPrePass()) {
      // The patients called here before are passed. Those of this command
      // are kept: an earlier prescription's call may already be applied.
      for (const CPatientPtr& q : patients_->GetPatients(PATIENT_CALLED)) {
        bool ours = false;
        // Compared by pointer: a patient is of this command when it is the same object, whatever
        // its fields hold.
        for (const CPatientPtr& g : given) ours = ours || g == q;
        int window;
        {
          Guard g(PatientLock());
          window = q->window();
        }
        // The window was copied under the patient lock, which is released again before the
        // operation starts.
        if (!ours && window == cmd.window)
          patients_->OperatePatient(q, PATIENT_OP_PASS, cmd.window, 1);
      }
    }
    // One patient with several prescriptions is announced once.
    std::pair<std::string, std::string> key;
    {
      Guard g(PatientLock());
      key = {p->code(), p->dispensary_name()};
    }
    // insert() reports whether the pair is new. Two prescriptions of one code at one dispensary
    // give 1, then 0; a third at another dispensary gives 1 again. Busy patients never get here,
    // so they do not use up the announcement.
    const int announce = announced.insert(key).second ? 1 : 0;
    patients_->OperatePatient(p, op, cmd.window, announce);
  }
  return first;
}

// ---- the patient list request --------------------------------------------

int CTriageCallerCommands::zv_action_Receive_PD_PatientRequest(const zv_netio_msg* msg,
                                                               const zv_netio_peer* peer) {
  SS_LOG_INFO("receive caller request sync patient");
  CTriageCaller caller;
  int msg_id = 0, uncalled = 0, called = 0;
  // The fields up to CalledCount are required: without one of them the request is logged and
  // dropped without a reply. The group may be missing and is then -1.
  if (!TriageMsgInt(msg, "CallerType", &caller.caller_type)) {
    SS_LOG_ERROR("get caller type error");
    return 0;
  }
  if (!TriageMsgInt(msg, "DeviceNum", &caller.window)) {
    SS_LOG_ERROR("get device num(window num) error");
    return 0;
  }
  if (!TriageMsgText(msg, "Ip", caller.ip, sizeof caller.ip)) {
    SS_LOG_ERROR("get caller ip error");
    return 0;
  }
  if (!TriageMsgInt(msg, "MsgId", &msg_id)) {
    SS_LOG_ERROR("get msg id error");
    return 0;
  }
  if (!TriageMsgInt(msg, "UncallCount", &uncalled)) {
    SS_LOG_ERROR("get uncall count error");
    return 0;
  }
  if (!TriageMsgInt(msg, "CalledCount", &called)) {
    SS_LOG_ERROR("get called count error");
    return 0;
  }
  if (!TriageMsgInt(msg, "GroupNum", &caller.group)) {
    SS_LOG_WARN("get group num error");
    caller.group = -1;
  }
  // The pages go to Ip: only the handset at that address may ask for them.
  if (std::strcmp(caller.ip, peer->ip) != 0) {
    SS_LOG_WARN("PD_PatientRequest refused: it came from %s, not from its Ip %s", peer->ip,
                caller.ip);
    return 0;
  }
  // The pages carry patients' names: only a handset the host knows.
  if (!devices_ || !devices_->IsKnownCaller(peer->ip)) {
    SS_LOG_WARN("PD_PatientRequest from %s refused: no handset known there", peer->ip);
    return 0;
  }
  int cmd_value = 0;
  if (!TriageMsgInt(msg, "CmdValue", &cmd_value)) cmd_value = 0;
  if (!patients_) return 0;

  // 1 tells the handset that its two counts passed the check for its window, 2 that they did not.
  // The list is sent below in either case.
  const int rc = patients_->CheckCallerCounts(caller.window, uncalled, called) ? 1 : 2;
  // Stays empty when no voice box belongs to the group, and the reply then carries an empty
  // AudioIP.
  std::string audio_ip;
  if (devices_)
    if (auto audio = devices_->FindAudioByGroup(caller.group)) audio_ip = audio->ip;
  // The reply goes out ahead of the pages and returns the request's own MsgId, so the handset can
  // match it to what it asked.
  zv_action_Send_PD_PatientRequestOK(caller.ip, cmd_value, rc, audio_ip.c_str(), msg_id);
  patients_->OnSend_PD_PatientUpdate(caller);
  return 1;
}

// ---- card sign-in ---------------------------------------------------------

int CTriageCallerCommands::zv_action_receive_auto_sign_in(const zv_netio_msg* msg,
                                                          const zv_netio_peer* peer) {
  // The answer names the patient and its tickets, and the card signs the
  // patient in: only for a device the host knows.
  if (!devices_ || !devices_->IsKnownDevice(peer->ip)) {
    SS_LOG_WARN("ZV_AUTO_SIGN_IN from %s refused: no device known there", peer->ip);
    return 0;
  }
  char card[kCardNoSize + 1] = {};
  if (!TriageMsgText(msg, "CardNO", card, sizeof card)) {
    SS_LOG_ERROR("Get Card no error");
    return 0;
  }
  SS_LOG_INFO("get auto sign in, card is: %s", card);
  std::string server;
  // The address is needed to decide whether the card can be looked up in the server's database, so
  // without one the reader gets no reply.
  if (!TriageCfg_AddressServerIp(server)) {
    SS_LOG_ERROR("服务器IP为空:%s", server.c_str());
    return 0;
  }
  AutoSignInReply reply = SignInByCard(card, server);
  std::string text = MakeAutoSignInReply(reply, zv_action_next_sequence());
  // Empty only when the reply did not fit even without any bill details.
  if (text.empty()) return 0;
  // The whole zeroed buffer goes to the library, which sends the text.
  std::vector<char> buf(kAutoSignInReplySize, 0);
  // The copy relies on MakeAutoSignInReply having built the text within the same
  // kAutoSignInReplySize.
  std::memcpy(buf.data(), text.data(), text.size());
  dll_zv_netio_msg_sendto2(buf.data(), static_cast<int>(buf.size()), peer);
  return 1;
}

AutoSignInReply CTriageCallerCommands::SignInByCard(const char* card_no,
                                                    const std::string& server_ip) {
  AutoSignInReply reply;
  const int use_mode = CSysCfg::GetUseMode();
  const ServerDbSettings db = server_db_settings();
  std::string code;
  // The lookup needs all three: the HIS connection points at this server, it is MySQL, and it is
  // the expected database. Otherwise the card number itself is taken as the patient code.
  if (server_ip == db.his_ip && db.db_type == ZV_HIS_DB_MYSQL && db.db_name == kServerDbName)
    code = server_patient_code(card_no ? card_no : "", use_mode);
  else
    code = card_no ? card_no : "";
  // Returns the reply as constructed, with no patient code and no details.
  if (code.empty() || !patients_) return reply;
  reply.patient_code = code;

  auto with_code = [&](int state) {
    std::vector<CPatientPtr> out;
    for (const CPatientPtr& p : patients_->GetPatients(state)) {
      Guard g(PatientLock());
      // Locked per patient and not for the whole list; the shared pointers keep the matches alive
      // after the lock is released.
      if (code == p->code()) out.push_back(p);
    }
    return out;
  };
  auto add_detail = [&](const CPatientPtr& p) {
    const int ahead = number_of(p->GetWaitingAhead());
    Guard g(PatientLock());
    // The name comes from the first bill only; all of them carry the same patient code.
    if (reply.details.empty()) reply.patient_name = p->name();
    const std::string ticket = DeviceListText(p->ticket_number());
    // Ticket A012 at window 3 with 5 ahead gives "A012,3,5", and in mode 0 the dispensary name
    // follows as a fourth value. MakeAutoSignInReply joins the details with '|', so the commas
    // separate values inside one bill.
    reply.details.push_back(use_mode == 0
                                ? rx::format("%s,%d,%d,%s", ticket.c_str(), p->window(), ahead,
                                             DeviceListText(p->dispensary_name()).c_str())
                                : rx::format("%s,%d,%d", ticket.c_str(), p->window(), ahead));
  };
  auto sign_in = [&](const CPatientPtr& p) {
    int window;
    {
      Guard g(PatientLock());
      window = p->window();
    }
    // The window is copied first so that the operation is called without the patient lock. The
    // detail is added after it, so it reads the window and the number ahead as they stand then.
    patients_->OperatePatient(p, PATIENT_OP_AUTO_SIGN, window, 1);
    patients_->SendToPatientViews(WM_RX_PATIENT_UPDATED, p);
    add_detail(p);
  };

  // All lists are taken before the first sign-in. Collected later, a patient just moved to waiting
  // could turn up a second time in the reply.
  std::vector<CPatientPtr> waiting = with_code(PATIENT_WAITING);
  std::vector<CPatientPtr> unsigned_in = with_code(PATIENT_NOT_SIGNED);
  std::vector<CPatientPtr> passed;
  if (use_mode == 1 || use_mode == 2) passed = with_code(PATIENT_PASSED);
  // Patients already waiting are only reported; the other two lists are signed in as well. This is
  // also the order of the bills in the reply, so the waiting ones are the last to be dropped when
  // it is too long.
  for (const CPatientPtr& p : waiting) add_detail(p);
  for (const CPatientPtr& p : unsigned_in) sign_in(p);
  for (const CPatientPtr& p : passed) sign_in(p);
  // 0 when at least one bill was found, 1 when the code is known but has none in these lists.
  reply.code = reply.details.empty() ? 1 : 0;
  SS_LOG_INFO("card %s: patient %s, %d bills", card_no ? card_no : "", code.c_str(),
              static_cast<int>(reply.details.size()));
  return reply;
}

// ---- pushes ---------------------------------------------------------------

void CTriageCallerCommands::LoginFollowUp(const CTriageCaller& caller) {
  if (!patients_) return;
  // A type 3 handset gets just the number waiting at its window; the others get the dispensary
  // text and then their patient pages.
  if (caller.caller_type == 3) {
    zv_action_Send_PD_SendWaitCount(caller.ip, caller.window,
                                    patients_->CountWaitingAtWindow(caller.window));
    return;
  }
  zv_action_Send_PD_DispensaryUpdate(caller.ip, data_ ? data_->GetDispensaryText().c_str() : "");
  patients_->OnSend_PD_PatientUpdate(caller);
}

int CTriageCallerCommands::SendDispensaryToCallers(const std::string& text) {
  if (!devices_) return 0;
  zv_thread_regiter();
  int sent = 0;
  // Handsets that are not logged in are passed over; they get the text from LoginFollowUp when
  // they log in. The sum counts the sends that returned 1.
  for (const CTriageCaller& c : devices_->GetCallerList())
    if (c.login) sent += zv_action_Send_PD_DispensaryUpdate(c.ip, text.c_str());
  return sent;
}

int CTriageCallerCommands::SendWaitCount(int window, int waiting) {
  if (!devices_) return 0;
  int sent = 0;
  for (const CTriageCaller& c : devices_->GetCallerList())
    if (c.login && c.caller_type == 3 && c.window == window)
      sent += zv_action_Send_PD_SendWaitCount(c.ip, window, waiting);
  return sent;
}
