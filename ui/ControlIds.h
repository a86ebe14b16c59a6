// The controls of a page by their dialog ids. Each control is named by its
// id too, so a caller that holds only the window finds it by name.
#pragma once
#include <QLabel>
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

// A page whose controls are kept and found by their dialog ids.
class CControlPage : public QWidget {
 public:
  using QWidget::QWidget;
  // nullptr for an id the page does not have.
  QWidget* Control(int id) const { return controls_.Find(id); }

 protected:
  template <class W>
  W* Keep(int id, W* control) {
    return controls_.Keep(id, control);
  }
  QLabel* KeepLabel(int id, const QString& text) { return Keep(id, new QLabel(text, this)); }

 private:
  CControlIds controls_;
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
