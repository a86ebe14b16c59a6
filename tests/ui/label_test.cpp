/*
 * Tests a label widget that adds backgrounds, pictures, shadows, rotation, flashing, timed text
 * and links to plain text. Appearance is checked by rendering the label into an image filled with
 * a marker colour and looking at single pixels or at the box around the painted ones. Timer steps
 * are called by hand, so nothing waits for real time. Clicks on links end in a recording opener
 * that the fixture installs for the whole class and removes again. Layout, gradient and picture
 * geometry are static functions, tested without painting.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>
#include <vector>

#include "Label.h"

using namespace Qt::StringLiterals;

namespace {

// No test paints in this colour, so a pixel that still has it was left untouched by the label.
const QColor kMarker(255, 0, 255);

// The label painted over a marker colour, without its parent's background.
QImage Paint(CLabel& label) {
  QImage image(label.size(), QImage::Format_ARGB32);
  image.fill(kMarker);
  label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Bounding box of the pixels that are not `background`.
QRect Ink(const QImage& image, const QColor& background) {
  // Starts as a null rectangle, and uniting that with a pixel gives just the pixel. If nothing
  // differs it stays empty, which callers check before comparing sizes.
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != background) box |= QRect(x, y, 1, 1);
  return box;
}

// Matches exactly, so blended edge pixels do not count; at least one pixel must have the full
// colour.
bool HasColour(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == colour) return true;
  return false;
}

struct Opened {
  QString target;
  int mode;
};

// Stands in for the real opener: a click is noted with its target and mode, nothing is launched,
// and the label is told it worked.
class RecordingOpener : public CLinkOpener {
 public:
  bool OpenLink(const QString& target, int mode) override {
    opened.push_back({target, mode});
    return true;
  }
  std::vector<Opened> opened;
};

class Label : public ::testing::Test {
 protected:
  void SetUp() override {
    // The opener is set on the class, not on one label, and points into this fixture. TearDown
    // clears it before the fixture is destroyed, so no later label is left with a dangling
    // pointer.
    CLabel::SetLinkOpener(&opener);
    label.resize(120, 40);
  }
  void TearDown() override { CLabel::SetLinkOpener(nullptr); }

  RecordingOpener opener;
  CLabel label;
};

TEST_F(Label, SettersChainOnTheLabelItself) {
  CLabel& same = label.SetTextColor(Qt::red)
                     .SetBkColor(Qt::blue)
                     .SetFontBold(true)
                     .SetFontItalic(true)
                     .SetFontUnderline(true)
                     .SetFontSize(14)
                     .SetFontName(u"WenQuanYi Zen Hei"_s)
                     .SetFont3D(true, 1)
                     .SetRotationAngle(30, false)
                     .SetText(u"取药"_s);
  // Comparing addresses shows that the chain ends at the same object; setters returning copies
  // would leave label unchanged.
  EXPECT_EQ(&same, &label);
  EXPECT_EQ(label.TextColor(), QColor(Qt::red));
  EXPECT_TRUE(label.LabelFont().bold());
  EXPECT_TRUE(label.LabelFont().italic());
  EXPECT_TRUE(label.LabelFont().underline());
  EXPECT_EQ(label.LabelFont().pointSize(), 14);
  EXPECT_EQ(label.LabelFont().family(), u"WenQuanYi Zen Hei"_s);
  EXPECT_EQ(label.RotationDegrees(), 30);
  EXPECT_EQ(label.text(), u"取药"_s);
}

TEST_F(Label, StartsTransparentWithTheWindowTextColourAndAWhiteShadow) {
  EXPECT_TRUE(label.IsTransparent());
  EXPECT_FALSE(label.HasBkBrush());
  EXPECT_FALSE(label.HasPicture());
  EXPECT_EQ(label.TextColor(), label.palette().color(QPalette::WindowText));
  EXPECT_EQ(label.ShadowColor(), QColor(255, 255, 255));
  EXPECT_EQ(label.FlashKindNow(), CLabel::FlashNone);
  EXPECT_EQ(label.LinkModeNow(), CLabel::LinkNone);
}

TEST_F(Label, BackgroundColourShowsOnlyOnceTheLabelIsNotTransparent) {
  // The colour is remembered but not painted while the label is transparent. Making it opaque
  // below shows it without setting it again.
  label.SetBkColor(QColor(0, 0, 200));
  EXPECT_EQ(Paint(label).pixelColor(2, 2), kMarker);

  label.SetTransparent(false);
  EXPECT_EQ(Paint(label).pixelColor(2, 2), QColor(0, 0, 200));
}

TEST_F(Label, WithoutABackgroundColourAnOpaqueLabelShowsTheFaceColour) {
  label.SetTransparent(false);
  EXPECT_EQ(Paint(label).pixelColor(2, 2), label.palette().color(QPalette::Button));
}

TEST_F(Label, GradientHasOneBandPerPixelUpToAHundred) {
  // No width means no bands at all, so there is no division by a band count of zero to worry a
  // caller.
  EXPECT_TRUE(CLabel::GradientBands(0, Qt::black, Qt::red).empty());

  const auto fifty = CLabel::GradientBands(50, Qt::black, Qt::red);
  ASSERT_EQ(fifty.size(), 50u);
  for (size_t i = 0; i < fifty.size(); ++i) {
    EXPECT_EQ(fifty[i].x, static_cast<int>(i));
    EXPECT_EQ(fifty[i].width, 1);
  }

  // 250 pixels: 100 bands of 2, the last one reaches the right edge.
  const auto wide = CLabel::GradientBands(250, QColor(0, 0, 0), QColor(255, 0, 100));
  ASSERT_EQ(wide.size(), 100u);
  EXPECT_EQ(wide[1].x, 2);
  EXPECT_EQ(wide[1].width, 2);
  EXPECT_EQ(wide.back().x, 198);
  EXPECT_EQ(wide.back().width, 52);
  // Each band moves (end - start) * 256 / bands in 8.8 fixed point.
  EXPECT_EQ(wide[0].colour, QColor(0, 0, 0));
  EXPECT_EQ(wide[1].colour, QColor(652 / 256, 0, 256 / 256));
  // The red step is 255 * 256 / 100 = 652 after truncation, so band 99 has 99 * 652 / 256 = 252.
  // The last band therefore comes near the end colour without reaching it.
  EXPECT_EQ(wide[99].colour, QColor(99 * 652 / 256, 0, 99 * 256 / 256));

  // Towards a darker colour the steps go down.
  const auto down = CLabel::GradientBands(4, QColor(200, 100, 0), QColor(0, 100, 0));
  EXPECT_EQ(down[0].colour, QColor(200, 100, 0));
  // The red step is -200 * 256 / 4 = -12800, which is -50 per band, so band 3 has 200 - 150 = 50.
  EXPECT_EQ(down[3].colour, QColor(50, 100, 0));
}

TEST_F(Label, GradientIsPaintedFromTheBackgroundColourToTheEndColour) {
  label.resize(50, 10);
  // Fifty pixels give fifty bands of one pixel, so x is also the band number. The step is 250 *
  // 256 / 50 = 1280, or 5 per pixel, which makes 245 at x = 49.
  label.SetBkColor(QColor(0, 0, 0), QColor(250, 0, 0), 1).SetTransparent(false);
  EXPECT_FALSE(label.HasBkBrush());
  const QImage image = Paint(label);
  EXPECT_EQ(image.pixelColor(0, 5), QColor(0, 0, 0));
  EXPECT_EQ(image.pixelColor(49, 5), QColor(49 * (250 * 256 / 50) / 256, 0, 0));
}

TEST_F(Label, PictureKeepsItsAspectRatioUnlessStretched) {
  // The tighter side sets the scale. For 10 x 10 it is the height: a factor of 10, 100 wide, left
  // at (200 - 100) / 2 = 50. For 40 x 10 it is the width: a factor of 5, 50 high, top at (100 -
  // 50) / 2 = 25.
  const QRect client(0, 0, 200, 100);
  // A square picture in a wide label: full height, centred horizontally.
  EXPECT_EQ(CLabel::PictureRect(client, QSize(10, 10), false), QRect(50, 0, 100, 100));
  // A wide picture in the same label: full width, centred vertically.
  EXPECT_EQ(CLabel::PictureRect(client, QSize(40, 10), false), QRect(0, 25, 200, 50));
  EXPECT_EQ(CLabel::PictureRect(client, QSize(40, 10), true), client);
  // A picture with no width has no ratio to keep, so the result is an empty rectangle.
  EXPECT_TRUE(CLabel::PictureRect(client, QSize(0, 10), false).isEmpty());
}

TEST_F(Label, PictureIsDrawnOverTheBackground) {
  QImage green(4, 4, QImage::Format_RGB32);
  green.fill(QColor(0, 255, 0));
  label.resize(40, 20);
  label.SetBkBitmap(green).SetBkImageStretch(true);
  EXPECT_TRUE(label.HasPicture());
  // The label is still transparent here: transparency holds back the background colour but not the
  // picture.
  EXPECT_EQ(Paint(label).pixelColor(1, 1), QColor(0, 255, 0));
  label.SetBkImageStretch(false);
  // Kept square: 20 x 20 in the middle, the edges untouched.
  const QImage kept = Paint(label);
  EXPECT_EQ(kept.pixelColor(1, 1), kMarker);
  EXPECT_EQ(kept.pixelColor(20, 10), QColor(0, 255, 0));
}

TEST_F(Label, PictureFileThatCannotBeReadLeavesNoPicture) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString good = dir.filePath(u"bk.png"_s);
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::yellow);
  ASSERT_TRUE(picture.save(good));
  const QString broken = dir.filePath(u"broken.png"_s);
  QFile f(broken);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a picture");
  f.close();

  label.SetBkImageFile(good);
  EXPECT_TRUE(label.HasPicture());
  // A failed load drops the picture that was there before; the old one must not stay. The next
  // step checks the same for a file that does not exist.
  label.SetBkImageFile(broken);
  EXPECT_FALSE(label.HasPicture());
  label.SetBkImageFile(good).SetBkImageFile(dir.filePath(u"missing.bmp"_s));
  EXPECT_FALSE(label.HasPicture());
}

TEST_F(Label, TextLayoutFollowsTheStaticStyle) {
  const QString plain = u"abc"_s;
  // The plain styles wrap, except the one that forbids it, and a tab in the text adds tab
  // expansion. Vertical centring depends on the text: it goes with a single line, so a line break
  // turns it off.
  const std::vector<std::tuple<int, QString, int>> cases = {
      {CLabel::SS_LEFT, plain, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap},
      {CLabel::SS_CENTER, plain, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap},
      {CLabel::SS_RIGHT, plain, Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap},
      {CLabel::SS_LEFTNOWORDWRAP, plain, Qt::AlignLeft | Qt::AlignTop},
      {CLabel::SS_LEFT, u"a\tb"_s,
       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs},
      {CLabel::SS_CENTER | CLabel::SS_CENTERIMAGE, plain, Qt::AlignCenter | Qt::TextSingleLine},
      // A line break: centred horizontally only, not vertically.
      {CLabel::SS_CENTERIMAGE, u"a\r\nb"_s, Qt::AlignHCenter | Qt::AlignTop},
  };
  for (const auto& [style, text, flags] : cases)
    EXPECT_EQ(CLabel::TextFlags(style, text), flags) << style << " " << text.toStdString();
}

TEST_F(Label, SettingTheShownTextAgainDoesNotSetItAgain) {
  // The signal stands for a real change of text: setting the same text twice counts once, and a
  // different one brings it to 2.
  QSignalSpy changed(&label, &CLabel::TextChanged);
  label.SetText(u"一号窗口"_s);
  label.SetText(u"一号窗口"_s);
  EXPECT_EQ(changed.count(), 1);
  label.SetText(u"二号窗口"_s);
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(Label, TimedTextClearsItselfWhenItsTimeIsUp) {
  label.SetTimedText(u"请稍候"_s, 2000);
  EXPECT_EQ(label.text(), u"请稍候"_s);
  EXPECT_TRUE(label.IsTimedTextPending());
  // Called directly in place of waiting two seconds for the timer.
  label.OnTimedTextTimer();
  EXPECT_EQ(label.text(), QString());
  EXPECT_FALSE(label.IsTimedTextPending());
}

TEST_F(Label, TimedTextWithNoTimeStaysAndCancelsAPendingClear) {
  label.SetTimedText(u"first"_s, 1000);
  // A time of 0 means the text stays. It also has to cancel the first clear, or "second" would
  // vanish when the time of "first" ran out.
  label.SetTimedText(u"second"_s, 0);
  EXPECT_FALSE(label.IsTimedTextPending());
  EXPECT_EQ(label.text(), u"second"_s);

  label.SetTimedText(u"third"_s, 1000).SetTimedText(u"fourth"_s, 5000);
  EXPECT_TRUE(label.IsTimedTextPending());
  EXPECT_EQ(label.text(), u"fourth"_s);
}

TEST_F(Label, TextFlashStartsInTheHiddenPhase) {
  // In phase 0 the text is painted in the background colour, which hides it without changing the
  // label's text or its own colour. Each timer step switches to the other phase.
  label.SetBkColor(QColor(10, 20, 30)).SetTextColor(Qt::red).FlashText(true);
  EXPECT_EQ(label.FlashKindNow(), CLabel::FlashTextKind);
  EXPECT_TRUE(label.IsFlashTimerActive());
  EXPECT_EQ(label.FlashPhase(), 0);
  EXPECT_EQ(label.PaintedTextColor(), QColor(10, 20, 30));
  label.OnFlashTimer();
  EXPECT_EQ(label.PaintedTextColor(), QColor(Qt::red));
  label.OnFlashTimer();
  EXPECT_EQ(label.PaintedTextColor(), QColor(10, 20, 30));

  // Stopped while the text is hidden, which is the case that matters: the text must return to its
  // own colour and not stay invisible.
  label.FlashText(false);
  EXPECT_FALSE(label.IsFlashTimerActive());
  EXPECT_EQ(label.FlashKindNow(), CLabel::FlashNone);
  EXPECT_EQ(label.PaintedTextColor(), QColor(Qt::red));
}

TEST_F(Label, TextFlashWithoutABackgroundBrushHidesInBlack) {
  // With no background brush there is no colour to hide in, so the hidden phase falls back to
  // black.
  label.SetTextColor(Qt::red).FlashText(true);
  EXPECT_EQ(label.PaintedTextColor(), QColor(0, 0, 0));
}

TEST_F(Label, BackgroundFlashAlternatesWithTheFaceColourWhileItRuns) {
  const QColor face = label.palette().color(QPalette::Button);
  label.SetBkColor(QColor(200, 0, 0)).SetTransparent(false).FlashBackground(true);
  EXPECT_EQ(label.FlashKindNow(), CLabel::FlashBackgroundKind);
  // The first phase hides the background by painting the face colour, so the set colour appears
  // only after one step.
  EXPECT_EQ(Paint(label).pixelColor(2, 2), face);
  label.OnFlashTimer();
  EXPECT_EQ(Paint(label).pixelColor(2, 2), QColor(200, 0, 0));
  label.OnFlashTimer();
  // Stopped in the hidden phase: the kind stays, the background shows.
  label.FlashBackground(false);
  EXPECT_FALSE(label.IsFlashTimerActive());
  // Unlike FlashText(false), stopping a background flash keeps its kind. Painting must therefore
  // look at whether the timer runs, not at the kind alone.
  EXPECT_EQ(label.FlashKindNow(), CLabel::FlashBackgroundKind);
  EXPECT_EQ(Paint(label).pixelColor(2, 2), QColor(200, 0, 0));
}

TEST_F(Label, ShadowIsDrawnInItsOwnColourInBothDirections) {
  // With white behind and black in front, pure red can only come from the shadow.
  label.SetBkColor(Qt::white).SetTransparent(false).SetTextColor(Qt::black);
  label.SetFontSize(16).SetText(u"排队"_s);
  for (int direction : {0, 1}) {
    label.SetFont3D(true, direction).SetText3DHiliteColor(QColor(255, 0, 0));
    EXPECT_TRUE(HasColour(Paint(label), QColor(255, 0, 0))) << direction;
  }
  label.SetFont3D(false);
  EXPECT_FALSE(HasColour(Paint(label), QColor(255, 0, 0)));
}

TEST_F(Label, RotatedTextTurnsAboutTheCentre) {
  // A square with room to spare lets the text lie flat or stand upright without being cut off, so
  // the two ink boxes can be compared.
  label.resize(200, 200);
  label.SetBkColor(Qt::white).SetTransparent(false).SetTextColor(Qt::black);
  label.SetFontSize(14).SetText(u"WWWWWWWW"_s);

  // The flat text is measured first as the reference: wider than high before the turn, higher than
  // wide after it.
  const QRect flat = Ink(Paint(label), Qt::white);
  ASSERT_FALSE(flat.isEmpty());
  EXPECT_GT(flat.width(), flat.height());

  label.SetRotationAngle(90, true);
  const QRect turned = Ink(Paint(label), Qt::white);
  ASSERT_FALSE(turned.isEmpty());
  EXPECT_GT(turned.height(), turned.width());
  // Counter-clockwise from the centre: the text rises above it.
  EXPECT_LT(turned.top(), 100);
  // The centre is at 100; one pixel beyond it is allowed.
  EXPECT_LE(turned.bottom(), 101);

  // A rotated label draws no shadow.
  label.SetFont3D(true, 1).SetText3DHiliteColor(QColor(255, 0, 0));
  EXPECT_FALSE(HasColour(Paint(label), QColor(255, 0, 0)));
}

TEST_F(Label, PaintsEveryStyleWithoutFailing) {
  QImage pic(3, 7, QImage::Format_RGB32);
  pic.fill(Qt::cyan);
  // Every style is painted with all decorations at once: two lines with a tab, a sunken border, a
  // picture that is not square and a gradient. The pixels are not compared; each combination just
  // has to paint to its end.
  for (int style : {int(CLabel::SS_LEFT), int(CLabel::SS_CENTER), int(CLabel::SS_RIGHT),
                    int(CLabel::SS_LEFTNOWORDWRAP), int(CLabel::SS_CENTERIMAGE)}) {
    label.SetStaticStyle(style)
        .SetText(u"第一行\r\n第二行\t尾"_s)
        .SetSunken(true)
        .SetBorder(true)
        .SetBkBitmap(pic)
        .SetBkColor(Qt::gray, Qt::white, 1)
        .SetTransparent(false);
    EXPECT_FALSE(Paint(label).isNull());
  }
}

TEST_F(Label, ClickOnALinkOpensItsTarget) {
  label.SetText(u"http://127.0.0.1/help"_s).SetLink(true, false);
  QTest::mouseClick(&label, Qt::LeftButton);
  ASSERT_EQ(opener.opened.size(), 1u);
  // No target has been set yet, so the label's text serves as one. Once SetLinkTarget is used
  // below, the target wins and the text is no longer opened.
  EXPECT_EQ(opener.opened[0].target, u"http://127.0.0.1/help"_s);
  EXPECT_EQ(opener.opened[0].mode, CLabel::LinkOpen);

  label.SetLinkTarget(u"file:///tmp/manual.pdf"_s);
  QTest::mouseClick(&label, Qt::LeftButton);
  ASSERT_EQ(opener.opened.size(), 2u);
  EXPECT_EQ(opener.opened[1].target, u"file:///tmp/manual.pdf"_s);
}

TEST_F(Label, ClickOnATextLinkOpensTheLabelsText) {
  // A text link goes the other way: the set target is passed over, the text is opened, and the
  // mode is LinkRun in place of LinkOpen.
  label.SetText(u"/tmp/readme.txt"_s).SetLinkTarget(u"ignored"_s).SetTextLink(true, false);
  QTest::mouseClick(&label, Qt::LeftButton);
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0].target, u"/tmp/readme.txt"_s);
  EXPECT_EQ(opener.opened[0].mode, CLabel::LinkRun);
}

TEST_F(Label, NotifyingLinkTellsItsOwnerInsteadOfOpening) {
  QSignalSpy notified(&label, &CLabel::Notify);
  label.SetText(u"http://127.0.0.1/"_s).SetLink(true, true);
  QTest::mouseClick(&label, Qt::LeftButton);
  ASSERT_EQ(notified.count(), 1);
  EXPECT_EQ(notified[0][0].toInt(), 0x8200);
  // Notifying replaces opening, so one click must not do both.
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(Label, PlainLabelIgnoresClicks) {
  QSignalSpy notified(&label, &CLabel::Notify);
  // The notify flag alone does not make a link: with the link itself off, a click neither opens
  // nor notifies.
  label.SetText(u"http://127.0.0.1/"_s).SetLink(false, true);
  QTest::mouseClick(&label, Qt::LeftButton);
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_EQ(notified.count(), 0);
}

TEST_F(Label, LinkCursorIsShownOverTheLabel) {
  label.SetLinkCursor(QCursor(Qt::PointingHandCursor));
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
