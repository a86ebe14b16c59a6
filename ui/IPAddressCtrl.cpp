#include "IPAddressCtrl.h"

#include <QStringList>
#include <QValidator>

#include "comm.h"
#include "qtext.h"

namespace {

// Up to four dot-separated fields of at most three digits, each 0..255.
class IpValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    const QStringList fields = input.split(u'.');
    if (fields.size() > 4) return Invalid;
    bool complete = fields.size() == 4;
    for (const QString& f : fields) {
      if (f.size() > 3) return Invalid;
      for (QChar c : f)
        if (c < u'0' || c > u'9') return Invalid;
      if (f.isEmpty()) {
        complete = false;
        continue;
      }
      if (f.toInt() > 255) return Invalid;
    }
    return complete ? Acceptable : Intermediate;
  }
};

}  // namespace

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent) : QLineEdit(parent) {
  setValidator(new IpValidator(this));
  setMaxLength(15);
}

void CIPAddressCtrl::SetAddress(uint32_t ip) { setText(rx::qt_from_gbk(IpNumberToText(ip))); }

void CIPAddressCtrl::ClearAddress() { clear(); }

int CIPAddressCtrl::GetAddress(uint32_t* ip) const {
  const QStringList fields = text().split(u'.');
  uint32_t value = 0;
  int filled = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t part = 0;
    if (i < fields.size() && !fields[i].isEmpty()) {
      bool ok = false;
      const int n = fields[i].toInt(&ok);
      if (ok && n >= 0 && n <= 255) {
        part = static_cast<uint32_t>(n);
        ++filled;
      }
    }
    value = (value << 8) | part;
  }
  if (ip) *ip = value;
  return filled;
}

bool CIPAddressCtrl::IsBlank() const { return GetAddress(nullptr) == 0; }
