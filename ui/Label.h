// The program's static text control: paints its own text in a chosen colour
// and font, with optional solid or gradient background, background picture,
// 3D shadow, rotation, flashing, a text that clears itself and a click that
// opens a link. Setters chain: each returns the label.
#pragma once
#include <QColor>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <vector>

class CLabel;
class QPainter;

// Opens what a link label points at. The program uses the desktop's opener;
// tests install their own so nothing is really opened.
class CLinkOpener {
 public:
  virtual ~CLinkOpener() = default;
  // mode: CLabel::LinkOpen (open the target) or CLabel::LinkRun (the
  // label's own text). Returns whether the opener took it.
  virtual bool OpenLink(const QString& target, int mode) = 0;
};

class CLabel : public QLabel {
  Q_OBJECT

 public:
  // Text layout styles, with the values dialog templates use for statics.
  enum StaticStyle : int {
    SS_LEFT = 0x0,
    SS_CENTER = 0x1,
    SS_RIGHT = 0x2,
    SS_LEFTNOWORDWRAP = 0xC,
    SS_TYPEMASK = 0x1F,
    SS_CENTERIMAGE = 0x200,
  };
  enum LinkMode : int { LinkNone = 0, LinkOpen = 1, LinkRun = 2 };
  enum FlashKind : int { FlashNone = 0, FlashTextKind = 1, FlashBackgroundKind = 2 };
  enum : int { FlashPeriodMs = 500 };
  // Code of the notification a click sends when the label notifies instead
  // of opening its link.
  enum : int { NM_LINKCLICK = 0x8200 };

  explicit CLabel(QWidget* parent = nullptr);
  explicit CLabel(const QString& text, QWidget* parent = nullptr);
  ~CLabel() override;

  // Colours: `colour` is the solid background and the gradient's left
  // colour; fill mode 0 solid, otherwise a horizontal gradient to `end`.
  virtual CLabel& SetBkColor(const QColor& colour, const QColor& end = QColor(0, 0, 0),
                             int fill_mode = 0);
  virtual CLabel& SetBkBitmap(const QImage& picture);
  // A file that cannot be read leaves the label without a picture.
  virtual CLabel& SetBkImageFile(const QString& path);
  virtual CLabel& SetBkImageStretch(bool stretch);
  virtual CLabel& SetTextColor(const QColor& colour);
  virtual CLabel& SetText(const QString& text);
  // Shows `text` and clears it after `ms` milliseconds; 0 or less keeps it.
  // A newer call cancels a pending clear.
  virtual CLabel& SetTimedText(const QString& text, int ms);
  virtual CLabel& SetFontBold(bool bold);
  virtual CLabel& SetFontName(const QString& face);
  virtual CLabel& SetFontUnderline(bool underline);
  virtual CLabel& SetFontItalic(bool italic);
  virtual CLabel& SetFontSize(int points);
  virtual CLabel& SetSunken(bool sunken);
  virtual CLabel& SetBorder(bool border);
  virtual CLabel& SetTransparent(bool transparent);
  virtual CLabel& FlashText(bool on);
  virtual CLabel& FlashBackground(bool on);
  virtual CLabel& SetLink(bool link, bool notify);
  virtual CLabel& SetLinkCursor(const QCursor& cursor);
  // direction 0 offsets the shadow by (-1, -1), anything else by (+1, +1).
  virtual CLabel& SetFont3D(bool on, int direction = 0);
  // Counter-clockwise degrees about the label's centre.
  virtual CLabel& SetRotationAngle(int degrees, bool rotate);
  virtual CLabel& SetText3DHiliteColor(const QColor& colour);
  virtual CLabel& SetFont(const QFont& font);
  virtual CLabel& SetTextLink(bool link, bool notify);
  virtual CLabel& SetLinkTarget(const QString& target);
  // Layout of the text: SS_* values as in a dialog template.
  virtual CLabel& SetStaticStyle(int style);

  // Process-wide opener for link clicks; nullptr restores the desktop's.
  static void SetLinkOpener(CLinkOpener* opener);

  // State, for the windows that hold labels and for tests.
  QColor TextColor() const { return text_colour_; }
  QColor ShadowColor() const { return shadow_colour_; }
  const QFont& LabelFont() const { return font_; }
  bool IsTransparent() const { return transparent_; }
  bool HasBkBrush() const { return has_bk_brush_; }
  bool HasPicture() const { return !picture_.isNull(); }
  int FlashKindNow() const { return flash_kind_; }
  int FlashPhase() const { return flash_phase_; }
  bool IsFlashTimerActive() const { return flash_timer_.isActive(); }
  bool IsTimedTextPending() const { return timed_text_timer_.isActive(); }
  int LinkModeNow() const { return link_mode_; }
  int RotationDegrees() const { return rotation_degrees_; }
  int StaticStyleNow() const { return style_; }
  // The colour the text is painted in now (a flash hides it in phase 0).
  QColor PaintedTextColor() const;

  // One band of the background gradient, in client coordinates.
  struct GradientBand {
    int x;
    int width;
    QColor colour;
  };
  static std::vector<GradientBand> GradientBands(int width, const QColor& from,
                                                 const QColor& to);
  // Where the background picture goes in the client rectangle.
  static QRect PictureRect(const QRect& client, const QSize& picture, bool stretch);
  // Qt text flags for a static style and a text.
  static int TextFlags(int style, const QString& text);

 public slots:
  // Timer bodies, public so their owners (and tests) can drive them.
  void OnFlashTimer();
  void OnTimedTextTimer();

 signals:
  // A click on a notifying link label (instead of opening the link).
  void Notify(int code);
  // The label's text was changed by SetText / SetTimedText / the clear.
  void TextChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Init();
  void Repaint();
  // Repaint for the chained setters.
  CLabel& Repainted();
  CLabel& StartFlash(FlashKind kind);
  CLabel& SetLinkMode(int mode, bool notify);
  void UpdateFrame();
  void DrawBackground(QPainter& p, const QRect& client) const;
  bool BackgroundHiddenByFlash() const;
  void StopFlashTimer();

  QColor text_colour_;
  QColor shadow_colour_{255, 255, 255};
  QFont font_;
  int flash_phase_ = 0;
  bool flash_started_ = false;
  int link_mode_ = LinkNone;
  bool transparent_ = true;
  bool shadow_ = false;
  bool notify_ = false;
  bool rotate_ = false;
  int flash_kind_ = FlashNone;
  int shadow_direction_ = 0;
  int fill_mode_ = 0;
  QColor gradient_end_{0, 0, 0};
  QColor bk_colour_{0, 0, 0};
  bool has_bk_brush_ = false;
  QString link_target_;
  QImage picture_;
  bool stretch_ = false;
  int rotation_degrees_ = 0;
  int style_ = SS_LEFT;
  bool sunken_ = false;
  bool border_ = false;
  QTimer flash_timer_;
  QTimer timed_text_timer_;
};
