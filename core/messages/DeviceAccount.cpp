/*
 * Reads comma records from left to right with a chained scanner that holds the unread rest of the
 * text and one failure flag. Each parser gives parse_into a lambda that names its fields in record
 * order, and parse_into hands the filled record over only if no step failed. A failed step turns
 * the later ones into no-ops, so the chains need no checks in between.
 */
#include "DeviceAccount.h"

#include <climits>
#include <string_view>

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a record from left to right; every step fails once one has failed.
class FieldScanner {
 public:
  // A null text starts out failed; an empty one starts ok and fails at its first field.
  explicit FieldScanner(const char* text) : rest_(text ? text : ""), ok_(text != nullptr) {}

  bool ok() const { return ok_; }

  // Blanks, an optional sign, at least one digit; within 32 bits.
  FieldScanner& Int(int* out) {
    if (!ok_) return *this;
    size_t i = 0;
    while (i < rest_.size() && is_blank(rest_[i])) ++i;
    bool neg = false;
    if (i < rest_.size() && (rest_[i] == '+' || rest_[i] == '-')) neg = rest_[i++] == '-';
    size_t digits = i;
    long long v = 0;
    while (i < rest_.size() && rest_[i] >= '0' && rest_[i] <= '9') {
      v = v * 10 + (rest_[i++] - '0');
      // Tested after each digit, so v cannot overflow however long the number is. INT_MAX + 1
      // passes here because "-2147483648" needs it; the test after the sign refuses a plain
      // "2147483648".
      if (v > static_cast<long long>(INT_MAX) + 1) return Fail();
    }
    if (i == digits) return Fail();
    if (neg) v = -v;
    if (v > INT_MAX || v < INT_MIN) return Fail();
    *out = static_cast<int>(v);
    rest_.remove_prefix(i);
    return *this;
  }

  // One or more bytes up to the next comma.
  FieldScanner& Text(std::string* out) {
    if (!ok_) return *this;
    size_t end = rest_.find(',');
    if (end == std::string_view::npos) end = rest_.size();
    if (end == 0) return Fail();
    out->assign(rest_.substr(0, end));
    // The comma stays in the rest for Comma() to take. An empty field, as in "a,,b", fails.
    rest_.remove_prefix(end);
    return *this;
  }

  // Blanks, then one or more bytes up to the next blank.
  FieldScanner& Word(std::string* out) {
    if (!ok_) return *this;
    size_t i = 0;
    while (i < rest_.size() && is_blank(rest_[i])) ++i;
    size_t start = i;
    while (i < rest_.size() && !is_blank(rest_[i])) ++i;
    if (i == start) return Fail();
    out->assign(rest_.substr(start, i - start));
    rest_.remove_prefix(i);
    return *this;
  }

  FieldScanner& Comma() {
    if (!ok_) return *this;
    if (rest_.empty() || rest_.front() != ',') return Fail();
    rest_.remove_prefix(1);
    return *this;
  }

 private:
  FieldScanner& Fail() {
    ok_ = false;
    return *this;
  }

  std::string_view rest_;
  bool ok_;
};

// Scans `text` into a fresh record with scan(scanner, record); *out
// changes only when the whole text was read.
template <class Record, class Scan>
bool parse_into(const char* text, Record* out, Scan scan) {
  if (!out) return false;
  // Fields read before a failure land in this local record, so the caller never sees a half-filled
  // one.
  Record r;
  FieldScanner s(text);
  scan(s, r);
  if (!s.ok()) return false;
  *out = std::move(r);
  return true;
}

}  // namespace

bool ParseAddressEntry(const char* text, AddressEntry* out) {
  return parse_into(text, out, [](FieldScanner& s, AddressEntry& e) {
    int ignored = 0;
    std::string skip;
    // Unused fields must still be well formed: a fourth field "x" refuses the whole record.
    // "1,2,IP,0,SN7,a,b" gives master 1, device 2 and sn "SN7".
    s.Int(&e.master_num).Comma().Int(&e.device_num).Comma().Text(&e.ip).Comma().Int(&ignored);
    s.Comma().Text(&e.sn).Comma().Text(&skip).Comma().Word(&skip);
  });
}

bool ParseAudioRegAccount(const char* text, AudioRegAccount* out) {
  return parse_into(text, out, [](FieldScanner& s, AudioRegAccount& a) {
    int ignored = 0;
    s.Text(&a.sn).Comma().Int(&a.master_num).Comma().Int(&a.group).Comma().Int(&ignored);
    s.Comma().Text(&a.ip).Comma().Int(&ignored);
  });
}

bool ParseScreenCheckInAccount(const char* text, ScreenCheckInAccount* out) {
  return parse_into(text, out, [](FieldScanner& s, ScreenCheckInAccount& c) {
    int ignored = 0;
    s.Text(&c.sn).Comma().Int(&c.master_num).Comma().Int(&ignored).Comma().Int(&ignored);
    s.Comma().Int(&c.template_num).Comma().Int(&c.field_mask).Comma().Int(&ignored);
    s.Comma().Int(&c.window).Comma().Text(&c.ip).Comma().Int(&ignored);
  });
}
