/*
 * Turns a text template into a printed ticket. PrintTicket has Layout parse the template and fill
 * in the patient's values, then opens the default printer and lets Draw convert millimetres to
 * device dots. The template is the only member that changes and is guarded by mu_; the scales are
 * constant.
 */
#include "TicketPrinter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>
#include <algorithm>

#include "qtext.h"
#include "ss_log.h"

namespace {

constexpr int kItemFields = 6;
constexpr double kMmPerInch = 25.4;

std::u16string ToU16(const QString& q) {
  return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()),
                        static_cast<size_t>(q.size()));
}

QString FromU16(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

CTicketPrinter::CTicketPrinter(double scale_x, double scale_y, const std::string& tmpl)
    : scale_x_(scale_x), scale_y_(scale_y), template_(tmpl) {}

void CTicketPrinter::SetTemplate(const std::string& tmpl) {
  std::lock_guard<std::mutex> g(mu_);
  template_ = tmpl;
}

std::string CTicketPrinter::Template() const {
  std::lock_guard<std::mutex> g(mu_);
  return template_;
}

std::vector<TicketItem> CTicketPrinter::ParseTemplate(const std::string& tmpl) {
  std::vector<TicketItem> items;
  const QString text = rx::qt_from_gbk(tmpl);
  // Empty entries are skipped, so a trailing '#' is harmless. Empty fields inside an entry are
  // kept: "A|1|2|3||0" still has six fields, with an empty font name. Fields after the sixth are
  // ignored.
  for (const QString& entry : text.split(u'#', Qt::SkipEmptyParts)) {
    const QStringList f = entry.split(u'|');
    if (f.size() < kItemFields) {
      SS_LOG_WARN("ticket item skipped: %s", rx::qt_to_gbk(entry).c_str());
      continue;
    }
    TicketItem item;
    item.text = f[0];
    // A number that does not parse becomes 0. For the height this means that Draw leaves the item
    // out.
    item.x_mm = f[1].trimmed().toDouble();
    item.y_mm = f[2].trimmed().toDouble();
    item.size_mm = f[3].trimmed().toDouble();
    item.font = f[4].trimmed();
    item.style = f[5].trimmed().toInt();
    items.push_back(item);
  }
  return items;
}

std::vector<TicketItem> CTicketPrinter::Layout(const CPatient& patient) const {
  std::vector<TicketItem> items = ParseTemplate(Template());
  for (TicketItem& item : items) item.text = FromU16(patient.FormatTicketText(ToU16(item.text)));
  return items;
}

void CTicketPrinter::Draw(QPainter& painter, const std::vector<TicketItem>& items,
                          double dots_per_mm_x, double dots_per_mm_y) const {
  for (const TicketItem& item : items) {
    const double height = item.size_mm * scale_y_ * dots_per_mm_y;
    if (height <= 0 || item.text.isEmpty()) continue;
    QFont font(item.font);
    // Rounds to whole pixels, with at least 1 because Qt rejects a pixel size of 0. At 600 dpi and
    // scale 1, a height of 5 mm gives 5 * 600 / 25.4 = 118.1, so 118.
    font.setPixelSize(std::max(1, static_cast<int>(height + 0.5)));
    // The flags combine: style 3 is bold and italic.
    font.setBold(item.style & StyleBold);
    font.setItalic(item.style & StyleItalic);
    font.setUnderline(item.style & StyleUnderline);
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    // drawText takes the baseline, while y_mm is the top of the text, so the ascent is added. It
    // is measured for the painter's device, whose resolution differs from the screen's.
    const QPointF at(item.x_mm * scale_x_ * dots_per_mm_x,
                     item.y_mm * scale_y_ * dots_per_mm_y + metrics.ascent());
    painter.drawText(at, item.text);
  }
}

void CTicketPrinter::PrintTicket(const CPatientPtr& patient) {
  if (!patient) return;
  std::string sn;
  {
    // The number is copied under the patient lock for the log lines. The block ends before Layout,
    // which must run without that lock.
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    sn = patient->sn();
  }
  const std::vector<TicketItem> items = Layout(*patient);
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) {
    SS_LOG_ERROR("no default printer, ticket of %s not printed", sn.c_str());
    return;
  }
  QPrinter printer(info, QPrinter::HighResolution);
  // Puts the origin at the corner of the paper instead of the printable area, so template
  // positions count from the paper edge.
  printer.setFullPage(true);
  QPainter painter;
  if (!painter.begin(&printer)) {
    SS_LOG_ERROR("printer %s cannot be opened", rx::qt_to_gbk(info.printerName()).c_str());
    return;
  }
  const double dpmm = printer.resolution() / kMmPerInch;
  Draw(painter, items, dpmm, dpmm);
  painter.end();
  SS_LOG_INFO("ticket of %s printed", sn.c_str());
}
