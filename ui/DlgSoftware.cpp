#include "DlgSoftware.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>

#include "platform/format.h"
#include "qtext.h"
#include "ss_device_info.h"

using namespace Qt::StringLiterals;

namespace {

template <size_t N>
QString Field(const char (&text)[N]) {
  return rx::qt_from_gbk(rx::field_text(text));
}

constexpr int kMajor = 1, kMinor = 4, kPatch = 8;

// `n` characters from `pos`, or what there is of them.
std::string Part(std::string_view s, size_t pos, size_t n) {
  if (pos >= s.size()) return {};
  return std::string(s.substr(pos, n));
}

int MonthNumber(std::string_view date) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string m = Part(date, 0, 3);
  for (int i = 0; i < 12; ++i)
    if (m == kMonths[i]) return i + 1;
  return 0;
}

}  // namespace

std::string CDlgSoftware::VersionText(std::string_view date, std::string_view time) {
  // date: "Mmm dd yyyy" with a blank-padded day; time: "hh:mm:ss".
  const std::string year = Part(date, 7, 4);
  const int day = std::atoi(Part(date, 4, 2).c_str());
  const std::string hour = Part(time, 0, 2);
  const std::string minute = Part(time, 3, 2);
  return rx::format("%d.%d.%d_%s%02d%02d_%s%s", kMajor, kMinor, kPatch, year.c_str(),
                    MonthNumber(date), day, hour.c_str(), minute.c_str());
}

std::string CDlgSoftware::BuildVersionText() { return VersionText(__DATE__, __TIME__); }

QString CDlgSoftware::CoreSoftwareTitle() { return u"排队叫号核心软件 1.4.8"_s; }

CDlgSoftware::CDlgSoftware(QWidget* parent) : QDialog(parent) {
  setWindowTitle(u"软件信息"_s);
  setModal(true);

  auto* grid = new QGridLayout;
  struct Row {
    int id;
    QStringView caption;
  };
  const Row rows[] = {
      {IDC_SOFTWARE_NAME, u"软件名称："}, {IDC_SOFTWARE_MODEL, u"软件型号："},
      {IDC_SERIAL_NUMBER, u"序列号："},   {IDC_USER_ACCOUNT, u"用户账户："},
      {IDC_VERSION, u"软件版本："},       {IDC_CORE_SOFTWARE, u"核心软件："},
  };
  int line = 0;
  for (const Row& r : rows) {
    auto* caption = new QLabel(r.caption.toString(), this);
    auto* value = new QLabel(u"静态"_s, this);
    value->setObjectName(QString::number(r.id));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(caption, line, 0, Qt::AlignRight);
    grid->addWidget(value, line, 1);
    if (r.id == IDC_SOFTWARE_MODEL) {
      caption->hide();
      value->hide();
    }
    values_[r.id] = value;
    ++line;
  }
  grid->setColumnStretch(1, 1);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(u"确定"_s, QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addWidget(buttons);
  // 226 x 150 dialog units in the 8-point dialog font.
  resize(339, 244);

  Fill();
}

void CDlgSoftware::Fill() {
  const SS_DeviceInfo* record = GetDeviceRecord();
  if (!record) return;  // the labels keep their placeholder
  values_[IDC_SOFTWARE_NAME]->setText(Field(record->software_name));
  values_[IDC_SOFTWARE_MODEL]->setText(Field(record->software_model));
  values_[IDC_SERIAL_NUMBER]->setText(Field(record->serial_number));
  values_[IDC_USER_ACCOUNT]->setText(Field(record->user_account));
  values_[IDC_VERSION]->setText(rx::qt_from_gbk(BuildVersionText()));
  values_[IDC_CORE_SOFTWARE]->setText(CoreSoftwareTitle());
}

QLabel* CDlgSoftware::ValueLabel(int id) const {
  const auto it = values_.find(id);
  return it == values_.end() ? nullptr : it->second;
}
