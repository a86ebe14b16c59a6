// Message boxes of the user interface go through one door, so a test can
// answer them instead of a person.
#pragma once
#include <QMessageBox>
#include <QString>

class QWidget;

class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  virtual QMessageBox::StandardButton Show(QWidget* parent, const QString& text,
                                           const QString& title, QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons) = 0;
};

// Where message boxes go (not owned; the caller keeps it alive while it is
// set). nullptr: real modal message boxes.
void SetMessageBoxes(IMessageBoxes* boxes);
IMessageBoxes* GetMessageBoxes();

// Shows one message box and returns the button pressed.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& text,
                                           const QString& title,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QMessageBox::Icon icon = QMessageBox::NoIcon);
