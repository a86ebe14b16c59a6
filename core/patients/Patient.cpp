/*
 * Holds a patient record's texts in one packed heap block and carries the record to and from its
 * database row. Setters change fields under the patient lock and count the change; a save copies
 * the record under that lock, writes the copy inside a database transaction, then notes which
 * change count the row now holds. New SNs, ids and tickets combine the table's highest number with
 * what this process last handed out, since a number may be given before its record is saved.
 * Queries run with the patient lock released, so values read before a query are checked again or
 * merged after it.
 */
#include "Patient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "DataManage.h"
#include "LocalDb.h"
#include "SysCfg.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "ss_log.h"
#include "ss_utils.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Under the patient lock.
long long g_sn_count = 0;
// Orders saves against reads of the table: NextTick and each successful save advance the same
// counter, so two ticks are never equal.
uint64_t g_tick = 0;
// The second (the SN's first ten digits) whose count was last checked
// against the database, with the database generation it was checked in.
struct SnSecond {
  unsigned long generation = 0;
  char prefix[16] = {};
};
SnSecond g_sn_second;

// What this process handed out last, per database generation and day: two
// records may get their id or ticket before either is saved, and the table
// alone would then give both the same number.
struct Handout {
  unsigned long generation = 0;
  // Used for tickets only; ids run on across days and leave it empty.
  char day[16] = {};
  long long last = 0;
};
Handout g_last_id;
Handout g_last_ticket;

// A given time, or now for null or empty.
void set_time(CPatient& p, PatientText field, const char* text) {
  if (text && *text) {
    p.PutText(field, text);
    return;
  }
  char now[SS_UTILS_TIME_SIZE];
  // If the clock text cannot be made, the field is stored empty rather than with stray bytes.
  if (SS_Utils_nowText(SS_UTILS_TIME_FORMAT, now, sizeof now) < 0) now[0] = 0;
  p.PutText(field, now);
}

// The first cell of a one-value query: true with *value (0 for NULL or no
// row) on success.
bool query_number(const char* sql, const ss_db_param* params, int count, long long* value,
                  bool* has_value = nullptr) {
  SS_DB_RESULT* r = nullptr;
  int n = LocalQuery(sql, params, count, &r);
  if (n < 0) return false;
  SS_DB_VALUE* cell = n > 0 ? ss_db_result_cell(r, 0, 0) : nullptr;
  *value = ss_db_value_as_int64(cell);
  // max() over no rows still gives one row holding NULL, so this flag is what tells "nothing
  // there" from a real 0.
  if (has_value) *has_value = cell && cell->value;
  ss_db_result_free(r);
  return true;
}

const char* or_null(const char* s) { return s && *s ? s : nullptr; }

// The search resumes behind the inserted value, so a value that contains the key is not expanded
// again. The key must not be empty: it would match at every position and the loop would not end.
void replace_all(std::u16string& text, std::u16string_view key, const std::u16string& value) {
  size_t pos = 0;
  while ((pos = text.find(key, pos)) != std::u16string::npos) {
    text.replace(pos, key.size(), value);
    pos += value.size();
  }
}

}  // namespace

// ---- texts ------------------------------------------------------------------

CPatient::CPatient(const CPatient& other)
    : group(other.group),
      id(other.id),
      state(other.state),
      act(other.act),
      pending_window(other.pending_window),
      window_(other.window_),
      host_changes_(other.host_changes_),
      saved_changes_(other.saved_changes_),
      saved_tick_(other.saved_tick_) {
  if (other.texts_) {
    // The last text lies at the end of the block, so its offset plus its length plus the NUL is
    // the size of the whole block.
    size_t size =
        other.at_[kPatientTexts - 1] + std::strlen(other.texts_ + other.at_[kPatientTexts - 1]) + 1;
    texts_ = new char[size];
    std::memcpy(texts_, other.texts_, size);
    // The offsets are relative to the block's start, so they hold for the copy unchanged.
    std::memcpy(at_, other.at_, sizeof at_);
  }
}

// Copies first and swaps afterwards: if the allocation throws, this record is untouched, and the
// old block is freed with the temporary. The window is swapped without PatientWindowChanged, so
// the target must not be a record whose window a manager counts.
CPatient& CPatient::operator=(const CPatient& other) {
  if (this != &other) {
    CPatient copy(other);
    std::swap(group, copy.group);
    std::swap(id, copy.id);
    std::swap(window_, copy.window_);
    std::swap(state, copy.state);
    std::swap(act, copy.act);
    std::swap(pending_window, copy.pending_window);
    std::swap(texts_, copy.texts_);
    std::swap(at_, copy.at_);
    std::swap(host_changes_, copy.host_changes_);
    std::swap(saved_changes_, copy.saved_changes_);
    std::swap(saved_tick_, copy.saved_tick_);
  }
  return *this;
}

CPatient::~CPatient() { delete[] texts_; }

void CPatient::SetWindow(int w) {
  Guard g(PatientLock());
  if (window_ == w) return;
  const int old = window_;
  window_ = w;
  // Told after window_ is set, because the managers take the record out of the old window's count
  // and add it under the one it has now.
  PatientWindowChanged(*this, old);
}

// Works in two passes: the first cuts every text and adds up the size, the second lays them out in
// a new block. Kept fields are read from the old block, which therefore lives until the copying is
// done.
void CPatient::Repack(const std::string_view* const (&texts)[kPatientTexts]) {
  std::string_view cut[kPatientTexts];
  size_t size = 0;
  for (int i = 0; i < kPatientTexts; ++i) {
    auto field = static_cast<PatientText>(i);
    cut[i] = texts[i] ? rx::gbk_cut(*texts[i], SizeOf(field) - 1) : std::string_view(Text(field));
    // A text ends at its first NUL, as it would in a C string.
    cut[i] = cut[i].substr(0, std::min(cut[i].size(), cut[i].find('\0')));
    size += cut[i].size() + 1;
  }
  // Eight bytes means nothing but the eight NULs, so no block is kept and Text() answers "" by
  // itself.
  if (size == kPatientTexts) {  // all empty
    delete[] texts_;
    texts_ = nullptr;
    std::memset(at_, 0, sizeof at_);
    return;
  }
  // Built beside the old block: the new texts may be read from it.
  char* block = new char[size];
  uint8_t at[kPatientTexts];
  size_t pos = 0;
  for (int i = 0; i < kPatientTexts; ++i) {
    // Five texts of at most 32 bytes and three times of at most 20 make 220 bytes, so every offset
    // fits in a byte. Larger buffer sizes or more fields need a wider at_.
    at[i] = static_cast<uint8_t>(pos);
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!cut[i].empty()) std::memcpy(block + pos, cut[i].data(), cut[i].size());
    pos += cut[i].size();
    block[pos++] = 0;
  }
  delete[] texts_;
  texts_ = block;
  std::memcpy(at_, at, sizeof at_);
}

void CPatient::PutText(PatientText field, std::string_view text) {
  int i = static_cast<int>(field);
  std::string_view cut =
      rx::gbk_cut(text.substr(0, std::min(text.size(), text.find('\0'))), SizeOf(field) - 1);
  // The same length: in place, the block and the other texts stay.
  if (texts_ && std::strlen(texts_ + at_[i]) == cut.size()) {
    // memmove, since the new text may overlap the bytes it replaces when it comes from this same
    // record.
    if (!cut.empty()) std::memmove(texts_ + at_[i], cut.data(), cut.size());
    return;
  }
  const std::string_view* texts[kPatientTexts] = {};
  texts[i] = &cut;
  Repack(texts);
}

void CPatient::PutText(PatientText field, const char* text) {
  PutText(field, std::string_view(text ? text : ""));
}

void CPatient::PutTexts(const std::string_view (&texts)[kPatientTexts]) {
  const std::string_view* all[kPatientTexts];
  for (int i = 0; i < kPatientTexts; ++i) all[i] = &texts[i];
  Repack(all);
}

std::recursive_mutex& PatientLock() {
  // Built on first use, so it is ready whichever source file asks first. It has to be recursive:
  // SetWindow, for one, calls PatientWindowChanged, which locks it again.
  static std::recursive_mutex m;
  return m;
}

long long CPatient::SnCount() {
  Guard g(PatientLock());
  return g_sn_count;
}

void CPatient::ResetSnCount() {
  Guard g(PatientLock());
  g_sn_count = 0;
  // Forgetting the second as well makes the next SetSn ask the database again, instead of
  // restarting at 0 over SNs already saved.
  g_sn_second = SnSecond{};
}

uint64_t CPatient::NextTick() {
  Guard g(PatientLock());
  return ++g_tick;
}

namespace {

// The highest count of the SNs of that second in the local database (-1
// when there is none or the database cannot tell).
long long highest_sn_count(const char* prefix) {
  char end[24];
  // ':' sorts directly after '9', so the range from the prefix up to this end holds the prefix
  // followed by any digits. For prefix "0314092653" the SN "0314092653007" is inside it, and its
  // text from the 11th character on, "007", gives 7.
  std::snprintf(end, sizeof end, "%s:", prefix);  // ':' follows the digits
  ss_db_param p[] = {ss_db_text(prefix), ss_db_text(end)};
  long long value = -1;
  bool has = false;
  if (!query_number("select max(cast(substr(sn, 11) as integer)) from zvqy_patient "
                    "where sn >= ? and sn < ? and length(sn) > 10",
                    p, 2, &value, &has) ||
      !has)
    return -1;
  return value;
}

}  // namespace

void CPatient::SetSn(const char* sn_text) {
  if (sn_text && *sn_text) {
    Guard g(PatientLock());
    PutText(PatientText::kSn, sn_text);
    return;
  }
  std::tm tm = rx::now_local();
  // Month, day, hour, minute and second, two digits each: 14 March 09:26:53 gives "0314092653".
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%02d%02d%02d%02d%02d", (tm.tm_mon + 1) % 100,
                tm.tm_mday % 100, tm.tm_hour % 100, tm.tm_min % 100, tm.tm_sec % 100);
  bool checked;
  {
    Guard g(PatientLock());
    checked = g_sn_second.generation == LocalDbGeneration() &&
              std::strcmp(g_sn_second.prefix, prefix) == 0;
  }
  // A new second: an earlier run may have made SNs in it already.
  long long highest = checked ? -1 : highest_sn_count(prefix);
  bool need_id;
  {
    Guard g(PatientLock());
    if (!checked) {
      // With a running count of 5 and a highest saved count of 7, the next SN ends in 008; with
      // none saved, -1 + 1 leaves the count alone. Taking the maximum also keeps the count from
      // going back when two threads checked the same second at once.
      g_sn_count = std::max(g_sn_count, highest + 1);
      g_sn_second.generation = LocalDbGeneration();
      rx::gbk_copy(g_sn_second.prefix, prefix);
    }
    char made[kTextSize];
    // Three digits are a minimum: count 1000 takes four, which is why the database query compares
    // the counts as integers.
    std::snprintf(made, sizeof made, "%s%03lld", prefix, g_sn_count++);
    PutText(PatientText::kSn, made);
    need_id = id == 0;
  }
  if (!need_id) return;
  long long max_id = 0;
  bool has = false;
  // An empty table and a failed query both start from 1; the last id handed out may still raise it
  // below.
  long long next = query_number("select MAX(id) from zvqy_patient", nullptr, 0, &max_id, &has) && has
                       ? max_id + 1
                       : 1;
  Guard g(PatientLock());
  unsigned long gen = LocalDbGeneration();
  // If the table's highest id is 40 but 42 was already handed out, the result is 43. Another
  // database generation starts from its own table alone.
  if (g_last_id.generation == gen) next = std::max(next, g_last_id.last + 1);
  g_last_id.generation = gen;
  g_last_id.last = next;
  // Checked again because the lock was free during the query; an id set meanwhile stays, and the
  // number taken here is simply skipped.
  if (id == 0) id = static_cast<int>(next);
}

void CPatient::ChangeText(PatientText field, const char* text) {
  // Null changes nothing and counts nothing, while an empty text does clear the field.
  if (!text) return;
  Guard g(PatientLock());
  PutText(field, text);
  MarkChanged();
}

void CPatient::ChangeTime(PatientText field, const char* text) {
  Guard g(PatientLock());
  set_time(*this, field, text);
  MarkChanged();
}

void CPatient::SetCode(const char* text) { ChangeText(PatientText::kCode, text); }

void CPatient::SetName(const char* text) { ChangeText(PatientText::kName, text); }

void CPatient::SetTicketNumber(const char* text) { ChangeText(PatientText::kTicketNumber, text); }

void CPatient::SetDispensary(const char* dispensary) {
  if (!dispensary) return;
  CDataManage* data = GetDataManage();
  // Looked up before the lock is taken; name and group are then stored together, so a reader under
  // the lock sees a matching pair.
  int g_number = data ? data->GetDispensaryGroup(dispensary) : -1;
  Guard g(PatientLock());
  PutText(PatientText::kDispensaryName, dispensary);
  group = g_number;
  MarkChanged();
}

void CPatient::SetRegisterTimeNow() { ChangeTime(PatientText::kRegisterTime, nullptr); }

void CPatient::SetRegisterTime(const char* text) { ChangeTime(PatientText::kRegisterTime, text); }

void CPatient::SetCallTime(const char* text) { ChangeTime(PatientText::kCallTime, text); }

void CPatient::SetEndTime(const char* text) { ChangeTime(PatientText::kEndTime, text); }

void CPatient::SetNewTicketNum() {
  // The local day from our own clock: SQLite's date('now') is UTC, which
  // would restart or repeat the numbers between midnight and 08:00 here.
  char today[16];
  if (SS_Utils_nowText("%Y-%m-%d", today, sizeof today) < 0) today[0] = 0;
  ss_db_param p[] = {ss_db_text(today)};
  long long max_ticket = 0;
  // The cast makes "10" rank above "9", which a comparison of texts would not. A day without
  // tickets gives NULL, read as 0, so its first ticket is 1.
  if (!query_number("select max(cast(ticket_number as int)) from zvqy_patient where "
                    "date(register_time) = ?;",
                    p, 1, &max_ticket)) {
    SS_LOG_ERROR("get max ticket number error!\n");
    return;
  }
  // Kept outside the locked block so that the log line below prints this copy, not a pointer into
  // the record that another thread may replace.
  char text[32];
  {
    Guard g(PatientLock());
    unsigned long gen = LocalDbGeneration();
    // With 12 in the table and 14 handed out today, the next ticket is 15. On a new day or another
    // database generation the remembered number is ignored.
    if (g_last_ticket.generation == gen && std::strcmp(g_last_ticket.day, today) == 0)
      max_ticket = std::max(max_ticket, g_last_ticket.last);
    g_last_ticket.generation = gen;
    rx::gbk_copy(g_last_ticket.day, today);
    g_last_ticket.last = max_ticket + 1;
    std::snprintf(text, sizeof text, "%lld", max_ticket + 1);
    PutText(PatientText::kTicketNumber, text);
    MarkChanged();
  }
  SS_LOG_INFO("Create new ticket : %s\n", text);
}

std::string CPatient::GetStateTime() const {
  // The returned string is built before the guard lets go, so it does not depend on the record's
  // text block afterwards.
  Guard g(PatientLock());
  switch (state) {
    case PATIENT_CALLED:
    case PATIENT_PASSED:
      return call_time();
    case PATIENT_DONE:
      return end_time();
    default:
      return register_time();
  }
}

const char* CPatient::GetStateTextFor(int st, int use_mode) {
  static const char* const kTexts[5][3] = {
      {"请等待", "请等待", "请等待"},
      {"请取药", "请输液", "请抽血"},
      {"已发放", "已受理", "已受理"},
      {"已过号", "已过号", "已过号"},
      {"未签到", "未签到", "未签到"},
  };
  if (st < 0 || st > 4) return "";
  // Rows follow the PatientState values and columns the use mode; a mode other than 1 or 2 takes
  // the first column.
  int col = (use_mode == 1 || use_mode == 2) ? use_mode : 0;
  return kTexts[st][col];
}

const char* CPatient::GetStateText() const {
  int st;
  {
    Guard g(PatientLock());
    st = state;
  }
  return GetStateTextFor(st, CSysCfg::GetUseMode());
}

namespace {

// One save of a copy: 1 when one row was written.
int write_row(const CPatient& rec) {
  ss_db_param key[] = {ss_db_text(rec.sn())};
  SS_DB_RESULT* r = nullptr;
  int n = LocalQuery("select sn from zvqy_patient where sn = ?", key, 1, &r);
  ss_db_result_free(r);
  // A negative result is a failed query and more than one is an ambiguous SN; neither may go on to
  // write.
  if (n != 0 && n != 1) return 0;
  char abbr[SS_UTILS_ABBR_SIZE];
  SS_Utils_getAbbr(rec.name(), abbr, sizeof abbr);
  // The sn slot first, then the columns both statements write, then the id.
  ss_db_param p[] = {ss_db_text(rec.sn()),
                     ss_db_text(rec.code()),
                     ss_db_text(rec.name()),
                     ss_db_text(abbr),
                     ss_db_text(rec.dispensary_name()),
                     ss_db_text(rec.register_time()),
                     ss_db_text(rec.ticket_number()),
                     ss_db_int(rec.window()),
                     ss_db_int(rec.state),
                     ss_db_text(or_null(rec.call_time())),
                     ss_db_text(or_null(rec.end_time())),
                     ss_db_int(rec.id)};
  if (n == 1) {
    // The update starts at p + 1: ten column values, then this slot for the where clause, eleven
    // in all. The id gives up its place, so an existing row keeps the id it has. The order of the
    // array must match both statements.
    p[11] = p[0];  // where sn = ?
    return LocalExecute("update zvqy_patient set code = ?, name = ?, abbr = ?, dispensary_name = ?, "
                        "register_time = ?, ticket_number = ?, window = ?, state = ?, "
                        "call_time = ?, end_time = ? where sn = ?",
                        p + 1, 11) == 1
               ? 1
               : 0;
  }
  return LocalExecute("insert into zvqy_patient(sn, code, name, abbr, dispensary_name, "
                      "register_time, ticket_number, window, state, call_time, end_time, id) "
                      "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      p, 12) == 1
             ? 1
             : 0;
}

}  // namespace

int CPatient::SaveToDatabase() const {
  ILocalDb* db = GetLocalDb();
  CPatient rec;
  uint32_t changes = 0;
  int written = 0;
  // The database is held from the copy to the last statement: two saves of
  // one record land in the order of their copies, and the select and the
  // write see no other statement between them.
  bool committed = db && db->Transaction([&] {
    {
      Guard g(PatientLock());
      rec = *this;
      // Taken together with the copy, so it counts exactly the changes that the row will contain.
      changes = host_changes_;
    }
    written = write_row(rec);
    return written == 1;
  });
  if (!committed || written != 1) {
    SS_LOG_ERROR("save patient %s (state %d) to the local database failed", rec.sn(), rec.state);
    return 0;
  }
  Guard g(PatientLock());
  // The copied count, not the current one: if the copy was made at 3 and a setter has since made
  // it 4, the record stays unsettled until another save.
  saved_changes_ = changes;
  // Taken after the commit. A merge that read the table at tick 10 finds this save at 11 or later
  // and leaves the record alone, as its rows may predate the save.
  saved_tick_ = ++g_tick;
  return 1;
}

std::u16string CPatient::GetWaitingAhead() const {
  CPatient rec;
  {
    Guard g(PatientLock());
    rec = *this;
  }
  if (rec.state != PATIENT_WAITING) return u"";
  // Register times compare as texts, which is time order for "YYYY-MM-DD hh:mm:ss"; patients
  // registered in the same second are not counted as ahead.
  ss_db_param p[] = {ss_db_text(rec.dispensary_name()), ss_db_text(rec.register_time()),
                     ss_db_int(rec.window())};
  // A patient bound to window 3 waits behind those of window 3 and those free for any window; one
  // without a window counts the whole dispensary.
  const char* sql = rec.window() != 0
                        ? "select count(*) from zvqy_patient where state = 0 and "
                          "dispensary_name = ? and register_time < ? and "
                          "(window = 0 or window = ?)"
                        : "select count(*) from zvqy_patient where state = 0 and "
                          "dispensary_name = ? and register_time < ?";
  SS_DB_RESULT* r = nullptr;
  // The count passed must match the placeholders of the statement chosen above.
  int n = LocalQuery(sql, p, rec.window() != 0 ? 3 : 2, &r);
  std::u16string out;
  if (n > 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", ss_db_value_as_int64(ss_db_result_cell(r, 0, 0)));
    out = rx::gbk_to_utf16(buf);
  }
  ss_db_result_free(r);
  return out;
}

std::u16string CPatient::FormatTicketText(const std::u16string& tmpl) const {
  std::string ticket, person;
  {
    Guard g(PatientLock());
    ticket = ticket_number();
    person = name();
  }
  char now[SS_UTILS_TIME_SIZE];
  if (SS_Utils_nowText(SS_UTILS_TIME_FORMAT, now, sizeof now) < 0) now[0] = 0;
  std::u16string text = tmpl;
  replace_all(text, u"[票号]", rx::gbk_to_utf16(ticket));
  replace_all(text, u"[姓名]", rx::gbk_to_utf16(person));
  // The count costs a database query, so it is made only for templates that show it.
  if (text.find(u"[等待人数]") != std::u16string::npos)
    replace_all(text, u"[等待人数]", GetWaitingAhead());
  replace_all(text, u"[取票时间]", rx::gbk_to_utf16(now));
  return text;
}
