/*
 * Paints a label entirely from its own stored state. The setters record colours, font, picture,
 * layout or link behaviour, and those that change the look mostly queue a repaint; paintEvent then
 * draws background, picture, text and frame in that order. One timer flips the flash phase that
 * the painting code consults, and another empties a timed text. A left click on a link label
 * either emits Notify or goes to the opener, which is shared by the whole process.
 */
#include "Label.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Opens targets and documents with the desktop's handler. A label's own text
// is never run as a command line: it is opened as a document or address.
class DesktopLinkOpener : public CLinkOpener {
 public:
  bool OpenLink(const QString& target, int /*mode*/) override {
    // fromUserInput accepts loose text: a bare host name gets a scheme and an absolute path
    // becomes a file URL. Empty text gives an invalid URL, so the call returns false.
    const QUrl url = QUrl::fromUserInput(target);
    return url.isValid() && QDesktopServices::openUrl(url);
  }
};

DesktopLinkOpener g_desktop_opener;
CLinkOpener* g_opener = &g_desktop_opener;

}  // namespace

// The opener is not owned. Whoever installs one must keep it alive until another call replaces it,
// as every label uses the same pointer.
void CLabel::SetLinkOpener(CLinkOpener* opener) {
  g_opener = opener ? opener : &g_desktop_opener;
}

CLabel::CLabel(QWidget* parent) : QLabel(parent) { Init(); }

CLabel::CLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { Init(); }

CLabel::~CLabel() = default;

// Colour and font are copied once, here. Later changes to the widget's palette or its Qt font do
// not reach the painted text; SetTextColor and SetFont do.
void CLabel::Init() {
  text_colour_ = palette().color(QPalette::WindowText);
  font_ = font();
  flash_timer_.setInterval(FlashPeriodMs);
  connect(&flash_timer_, &QTimer::timeout, this, &CLabel::OnFlashTimer);
  connect(&timed_text_timer_, &QTimer::timeout, this, &CLabel::OnTimedTextTimer);
}

CLabel& CLabel::Repainted() {
  Repaint();
  return *this;
}

// update() only queues a paint event, so a chain of setters normally ends in one repaint.
void CLabel::Repaint() {
  // Qt repaints the parent's background under a non-opaque child by itself.
  update();
}

// Sunken wins over border, but both flags are kept: with both set, turning sunken off brings the
// plain box back.
void CLabel::UpdateFrame() {
  if (sunken_) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
  } else if (border_) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
  } else {
    setFrameStyle(QFrame::NoFrame);
  }
  setLineWidth(1);
  Repaint();
}

// The colours are only seen on a label that is not transparent, and labels start out transparent,
// so SetTransparent(false) is needed too. A gradient clears has_bk_brush_, because there is then
// no single colour for a text flash to hide in.
CLabel& CLabel::SetBkColor(const QColor& colour, const QColor& end, int fill_mode) {
  bk_colour_ = colour;
  gradient_end_ = end;
  fill_mode_ = fill_mode;
  has_bk_brush_ = fill_mode == 0;
  return Repainted();
}

CLabel& CLabel::SetBkBitmap(const QImage& picture) {
  picture_ = picture;
  return Repainted();
}

CLabel& CLabel::SetBkImageFile(const QString& path) {
  QImage loaded;
  if (!loaded.load(path)) loaded = QImage();
  return SetBkBitmap(loaded);
}

// Queues no repaint itself; the new placing shows at the next paint, such as the one SetBkBitmap
// asks for.
CLabel& CLabel::SetBkImageStretch(bool stretch) {
  stretch_ = stretch;
  return *this;
}

CLabel& CLabel::SetTextColor(const QColor& colour) {
  text_colour_ = colour;
  return Repainted();
}

// TextChanged is emitted only when the text really differs, so listeners are not told about
// repeated values.
CLabel& CLabel::SetText(const QString& text) {
  if (text != QLabel::text()) {
    setText(text);
    emit TextChanged(text);
  }
  return Repainted();
}

CLabel& CLabel::SetTimedText(const QString& text, int ms) {
  // Without this stop, an earlier clear would hit the new text. If A is set for 5000 ms and B for
  // 3000 ms after 4000 ms, B is cleared at 7000 and not at 5000. Plain SetText leaves a pending
  // clear running.
  timed_text_timer_.stop();
  SetText(text);
  if (ms > 0) {
    timed_text_timer_.setSingleShot(true);
    timed_text_timer_.start(ms);
  }
  return *this;
}

CLabel& CLabel::SetFontBold(bool bold) {
  font_.setWeight(bold ? QFont::Bold : QFont::Normal);
  return Repainted();
}

CLabel& CLabel::SetFontName(const QString& face) {
  font_.setFamily(face);
  return Repainted();
}

CLabel& CLabel::SetFontUnderline(bool underline) {
  font_.setUnderline(underline);
  return Repainted();
}

CLabel& CLabel::SetFontItalic(bool italic) {
  font_.setItalic(italic);
  return Repainted();
}

CLabel& CLabel::SetFontSize(int points) {
  // Qt accepts only point sizes above 0; other values leave the present size as it is.
  if (points > 0) font_.setPointSize(points);
  return Repainted();
}

CLabel& CLabel::SetSunken(bool sunken) {
  sunken_ = sunken;
  UpdateFrame();
  return *this;
}

CLabel& CLabel::SetBorder(bool border) {
  border_ = border;
  UpdateFrame();
  return *this;
}

CLabel& CLabel::SetTransparent(bool transparent) {
  transparent_ = transparent;
  return Repainted();
}

void CLabel::StopFlashTimer() {
  if (flash_started_) flash_timer_.stop();
}

// Both kinds of flash share one timer and one phase, so starting one replaces the other. Phase 0
// is the hidden half and lasts until the first tick.
CLabel& CLabel::StartFlash(FlashKind kind) {
  flash_phase_ = 0;
  flash_started_ = true;
  flash_timer_.start();
  flash_kind_ = kind;
  return *this;
}

CLabel& CLabel::FlashText(bool on) {
  StopFlashTimer();
  if (on) return StartFlash(FlashTextKind);
  // The kind must be reset, since PaintedTextColor looks at kind and phase but not at the timer: a
  // flash stopped in phase 0 would otherwise leave the text hidden.
  flash_kind_ = FlashNone;
  return *this;
}

// Stopping a background flash keeps its kind: the background shows as set
// while the timer stands still.
CLabel& CLabel::FlashBackground(bool on) {
  StopFlashTimer();
  return on ? StartFlash(FlashBackgroundKind) : *this;
}

// SetLink and SetTextLink both end here and share one mode, so the last call wins, and passing
// false to either turns the link off.
CLabel& CLabel::SetLinkMode(int mode, bool notify) {
  link_mode_ = mode;
  notify_ = notify;
  return *this;
}

CLabel& CLabel::SetLink(bool link, bool notify) {
  return SetLinkMode(link ? LinkOpen : LinkNone, notify);
}

CLabel& CLabel::SetLinkCursor(const QCursor& cursor) {
  setCursor(cursor);
  return *this;
}

CLabel& CLabel::SetFont3D(bool on, int direction) {
  shadow_ = on;
  shadow_direction_ = direction;
  return Repainted();
}

CLabel& CLabel::SetRotationAngle(int degrees, bool rotate) {
  rotation_degrees_ = degrees;
  rotate_ = rotate;
  return Repainted();
}

CLabel& CLabel::SetText3DHiliteColor(const QColor& colour) {
  shadow_colour_ = colour;
  return Repainted();
}

// Replaces the whole font, so bold, size and other font setters have to be called after it to
// last.
CLabel& CLabel::SetFont(const QFont& font) {
  font_ = font;
  return Repainted();
}

CLabel& CLabel::SetTextLink(bool link, bool notify) {
  return SetLinkMode(link ? LinkRun : LinkNone, notify);
}

CLabel& CLabel::SetLinkTarget(const QString& target) {
  link_target_ = target;
  return *this;
}

CLabel& CLabel::SetStaticStyle(int style) {
  style_ = style;
  return Repainted();
}

void CLabel::OnFlashTimer() {
  flash_phase_ = flash_phase_ ? 0 : 1;
  Repaint();
}

void CLabel::OnTimedTextTimer() {
  // The timer is single-shot, but this slot can also be called directly; the stop then keeps a
  // pending clear from emptying a later text.
  timed_text_timer_.stop();
  SetText(QString());
}

QColor CLabel::PaintedTextColor() const {
  // The text is hidden by painting it in the solid background colour. Without a solid background
  // it alternates between black and its own colour.
  if (flash_kind_ == FlashTextKind && flash_phase_ == 0)
    return has_bk_brush_ ? bk_colour_ : QColor(0, 0, 0);
  return text_colour_;
}

// A background flash swaps the label's background for the face colour in
// phase 0, and only while the flash timer runs: a stopped flash shows the
// background as set.
bool CLabel::BackgroundHiddenByFlash() const {
  return flash_kind_ == FlashBackgroundKind && flash_timer_.isActive() && flash_phase_ == 0;
}

std::vector<CLabel::GradientBand> CLabel::GradientBands(int width, const QColor& from,
                                                       const QColor& to) {
  std::vector<GradientBand> bands;
  // Also keeps the divisions by count below away from zero.
  if (width <= 0) return bands;
  // At most 100 bands, and the last takes what the whole-number step leaves over. Width 250 gives
  // 100 bands of step 2; the last starts at 198 and is 52 wide. Width 60 gives 60 bands of 1.
  const int count = std::min(width, 100);
  const int step = width / count;
  // 8.8 fixed point, as the colour steps are smaller than one unit.
  int r = from.red() * 256, g = from.green() * 256, b = from.blue() * 256;
  // Rounding toward zero keeps the channels from passing the end colour. From 0 to 255 in 100
  // bands dr is 65280 / 100 = 652, so the last band has 99 * 652 / 256 = 252, just short of the
  // end.
  const int dr = (to.red() - from.red()) * 256 / count;
  const int dg = (to.green() - from.green()) * 256 / count;
  const int db = (to.blue() - from.blue()) * 256 / count;
  bands.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int x = i * step;
    const int w = i == count - 1 ? width - x : step;
    bands.push_back({x, w, QColor(r / 256, g / 256, b / 256)});
    r += dr;
    g += dg;
    b += db;
  }
  return bands;
}

// Without stretch the picture is scaled, up or down, to the largest centred size that keeps its
// proportions. In a 200x100 client a 100x100 picture is placed at x 50, 100 wide; a 400x100 one
// has ratio 4 and gets height 50 at y 25.
QRect CLabel::PictureRect(const QRect& client, const QSize& picture, bool stretch) {
  if (stretch) return client;
  if (picture.width() <= 0 || picture.height() <= 0) return QRect();
  const double ratio = double(picture.width()) / double(picture.height());
  if (client.height() * ratio < client.width()) {
    const int w = int(client.height() * ratio);
    return QRect(client.x() + (client.width() - w) / 2, client.y(), w, client.height());
  }
  const int h = int(client.width() / ratio);
  return QRect(client.x(), client.y() + (client.height() - h) / 2, client.width(), h);
}

int CLabel::TextFlags(int style, const QString& text) {
  // This bit lies outside SS_TYPEMASK and overrides the type, so even a right-aligned style is
  // centred. Text with a line break is centred only horizontally and starts at the top.
  if (style & SS_CENTERIMAGE) {
    if (!text.contains(u"\r\n"_s)) return Qt::AlignCenter | Qt::TextSingleLine;
    return Qt::AlignHCenter | Qt::AlignTop;
  }
  int flags;
  // The type bits form one number, not separate flags, so they are compared as a whole; types
  // without a case fall back to left-aligned with word wrap.
  switch (style & SS_TYPEMASK) {
    case SS_CENTER:
      flags = Qt::AlignHCenter | Qt::TextWordWrap;
      break;
    case SS_RIGHT:
      flags = Qt::AlignRight | Qt::TextWordWrap;
      break;
    case SS_LEFTNOWORDWRAP:
      flags = Qt::AlignLeft;
      break;
    default:
      flags = Qt::AlignLeft | Qt::TextWordWrap;
      break;
  }
  flags |= Qt::AlignTop;
  if (text.contains(u'\t')) flags |= Qt::TextExpandTabs;
  return flags;
}

// The first match wins: flash, gradient, solid colour, then the face colour. paintEvent skips this
// for a transparent label, so a background flash does not show there.
void CLabel::DrawBackground(QPainter& p, const QRect& client) const {
  const QColor face = palette().color(QPalette::Button);
  if (BackgroundHiddenByFlash()) {
    p.fillRect(client, face);
    return;
  }
  if (fill_mode_ != 0) {
    for (const GradientBand& band : GradientBands(client.width(), bk_colour_, gradient_end_))
      p.fillRect(QRect(client.x() + band.x, client.y(), band.width, client.height()),
                 band.colour);
    return;
  }
  p.fillRect(client, has_bk_brush_ ? bk_colour_ : face);
}

void CLabel::paintEvent(QPaintEvent* /*event*/) {
  // Qt's backing store already composes off screen, so both the transparent
  // and the opaque label paint straight into the widget.
  QPainter p(this);
  const QRect client = contentsRect();
  const QString text = QLabel::text();

  p.setFont(font_);
  if (!transparent_) DrawBackground(p, client);

  if (!picture_.isNull()) {
    const QRect dest = PictureRect(client, picture_.size(), stretch_);
    if (!dest.isEmpty()) {
      p.save();
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(dest, picture_);
      p.restore();
    }
  }

  p.setPen(PaintedTextColor());
  if (rotate_) {
    p.save();
    p.translate(client.center());
    // QPainter turns clockwise for positive angles, hence the minus. At 90 degrees the text starts
    // at the centre and runs upward. This branch draws one line and uses neither the static style
    // nor the shadow.
    p.rotate(-rotation_degrees_);
    QString line = text;
    line.replace(u"\r\n"_s, u" "_s);
    p.drawText(QPointF(0, 0), line);  // baseline at the centre
    p.restore();
  } else {
    QString shown = text;
    shown.replace(u"\r\n"_s, u"\n"_s);
    // The flags come from the original text, because TextFlags looks for \r\n and shown no longer
    // contains it.
    const int flags = TextFlags(style_, text);
    p.drawText(client, flags, shown);
    if (shadow_) {
      p.setPen(shadow_colour_);
      const int d = shadow_direction_ ? 1 : -1;
      p.drawText(client.translated(d, d), flags, shown);
    }
  }
  drawFrame(&p);
}

void CLabel::mousePressEvent(QMouseEvent* event) {
  // Only a link label takes clicks; a plain one leaves them to its parent.
  if (link_mode_ != LinkNone && event->button() == Qt::LeftButton) {
    if (notify_) {
      // A connected slot must not delete the label outright, as the base class handler still runs
      // on it afterwards; deleteLater is the way.
      emit Notify(NM_LINKCLICK);
    } else if (link_mode_ == LinkOpen) {
      // Falls back to the label's own text when no target is set, while LinkRun ignores the target
      // altogether. The opener's result is not used, so a failed open gives no message here.
      g_opener->OpenLink(link_target_.isEmpty() ? QLabel::text() : link_target_, LinkOpen);
    } else {
      g_opener->OpenLink(QLabel::text(), LinkRun);
    }
  }
  QLabel::mousePressEvent(event);
}
