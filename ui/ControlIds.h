// The controls of a page by their dialog ids. Each control is named by its
// id too, so a caller that holds only the window finds it by name.
#pragma once
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QString>
#include <QWidget>

#include <map>

class CControlIds {
 public:
  template <class W>
  W* Keep(int id, W* control) {
    control->setObjectName(QString::number(id));
    controls_[id] = control;
    return control;
  }
  // nullptr for an id the page does not have.
  QWidget* Find(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
  }

 private:
  std::map<int, QWidget*> controls_;
};

// An edit that takes digits only (and may be left empty).
inline void AcceptDigitsOnly(QLineEdit* edit) {
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

// A digits edit's whole decimal number; anything else reads 0.
inline int ReadNumber(const QLineEdit* edit) {
  bool ok = false;
  const int n = edit->text().trimmed().toInt(&ok);
  return ok ? n : 0;
}
