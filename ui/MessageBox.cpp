/*
 * Sends each message box either to the installed IMessageBoxes or, without one, to a real modal
 * QMessageBox.
 */
#include "MessageBox.h"

#include <atomic>

namespace {
std::atomic<IMessageBoxes*> g_boxes{nullptr};
}  // namespace

void SetMessageBoxes(IMessageBoxes* boxes) { g_boxes.store(boxes); }

IMessageBoxes* GetMessageBoxes() { return g_boxes.load(); }

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& text,
                                           const QString& title,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::Icon icon) {
  // The pointer is loaded once, so a change to nullptr between the test and the call cannot be
  // hit.
  if (IMessageBoxes* boxes = g_boxes.load()) return boxes->Show(parent, text, title, icon, buttons);
  QMessageBox box(icon, title, text, buttons, parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}
