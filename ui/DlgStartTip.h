// The start-up splash: a fixed 400 x 200 picture that stays on top while the
// program starts, hidden before the login.
#pragma once
#include <QDialog>
#include <QImage>

class CDlgStartTip : public QDialog {
  Q_OBJECT

 public:
  enum : int { Width = 400, Height = 200 };

  // Without a parent the splash is a window of the desktop.
  explicit CDlgStartTip(QWidget* parent = nullptr);

  // The splash picture, drawn at its own size from the top-left corner.
  static const QImage& Picture();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};
