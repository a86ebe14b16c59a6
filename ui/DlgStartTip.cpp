#include "DlgStartTip.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

QImage MakePicture() {
  QImage image(CDlgStartTip::Width, CDlgStartTip::Height, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, CDlgStartTip::Height);
  sky.setColorAt(0, QColor(0x1E, 0x5A, 0x9C));
  sky.setColorAt(1, QColor(0x0B, 0x2A, 0x4E));
  p.fillRect(image.rect(), sky);
  // A row of ticket marks and a progress band, so the window reads as busy.
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 5; ++i) {
    p.setBrush(QColor(255, 255, 255, 60 + 35 * i));
    p.drawRoundedRect(QRectF(60 + i * 60, 70, 44, 44), 8, 8);
  }
  p.setBrush(QColor(0xB6, 0xE0, 0xF8));
  p.drawRect(QRectF(40, 150, CDlgStartTip::Width - 80, 4));
  p.setPen(QPen(QColor(255, 255, 255, 140), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(image.rect().adjusted(0, 0, -1, -1));
  return image;
}

}  // namespace

CDlgStartTip::CDlgStartTip(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(Width, Height);
}

const QImage& CDlgStartTip::Picture() {
  static const QImage picture = MakePicture();
  return picture;
}

void CDlgStartTip::showEvent(QShowEvent* event) {
  // The size is fixed; the position is the caller's.
  setFixedSize(Width, Height);
  QDialog::showEvent(event);
}

void CDlgStartTip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(QPoint(0, 0), Picture());
}
