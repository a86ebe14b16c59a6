// The ticket printer: prints one patient's ticket on the default printer
// from a template of text items. The patient manager calls it after a
// sign-in at the host when [SystemConfig] PrintOnSign is on.
//
// Template (GBK): items separated by '#', each "text|x|y|size|font|style"
// with the position and the text height in millimetres, a font family and
// style flags (1 bold, 2 italic, 4 underline). "[票号]", "[姓名]",
// "[等待人数]" and "[取票时间]" in an item's text are filled for the patient.
#pragma once
#include <QString>
#include <mutex>
#include <string>
#include <vector>

#include "PatientOperation.h"

class QPainter;

struct TicketItem {
  QString text;
  double x_mm = 0;
  double y_mm = 0;
  double size_mm = 0;
  QString font;
  int style = 0;
};

class CTicketPrinter : public ITicketPrinter {
 public:
  enum StyleFlag : int { StyleBold = 1, StyleItalic = 2, StyleUnderline = 4 };

  // Positions are multiplied by scale_x and scale_y, text heights by
  // scale_y.
  CTicketPrinter(double scale_x, double scale_y, const std::string& tmpl);

  void SetTemplate(const std::string& tmpl);
  std::string Template() const;

  // The items of a template; an item with fewer than six fields is left
  // out (logged).
  static std::vector<TicketItem> ParseTemplate(const std::string& tmpl);
  // The template's items for this patient. Placeholders are filled after
  // the template is split, so a '#' or '|' in a name cannot change the
  // layout. Runs a database query for the waiting count: call it without
  // the patient lock.
  std::vector<TicketItem> Layout(const CPatient& patient) const;
  // Draws the items on a device with that many dots per millimetre.
  void Draw(QPainter& painter, const std::vector<TicketItem>& items, double dots_per_mm_x,
            double dots_per_mm_y) const;

  // On the default printer; logged, and nothing printed, when there is
  // none or it cannot be opened.
  void PrintTicket(const CPatientPtr& patient) override;

 private:
  const double scale_x_;
  const double scale_y_;
  mutable std::mutex mu_;
  std::string template_;
};
