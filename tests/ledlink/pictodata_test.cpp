#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "LedClock.h"
#include "PicToData.h"
#include "picture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ---- converters ------------------------------------------------------------

TEST(PicConverters, RedEightIsLitForTheRowConverterButNotForThePictureReader) {
  TestPicture pic(8, 1);
  pic.set(0, 0, 0x000008);
  Bytes rows(2, 0xEE), reader(2, 0xEE);
  ASSERT_EQ(PicToRows(pic.handle(), rows.data(), 2, 8, 1, 2), 0);
  ASSERT_EQ(GetArrayFromPic(pic.handle(), reader.data(), 1, 8, 1, 2), 0);
  EXPECT_EQ(rows, (Bytes{0x80, 0x00}));    // red plane, green plane
  EXPECT_EQ(reader, (Bytes{0x00, 0x00}));  // red 8 is not above 64

  Bytes one(1), one_reader(1);
  PicToRows(pic.handle(), one.data(), 1, 8, 1, 1);
  GetArrayFromPic(pic.handle(), one_reader.data(), 0, 8, 1, 1);
  EXPECT_EQ(one[0], 0x80);
  EXPECT_EQ(one_reader[0], 0x00);
}

// Each converter with one colour and with colour planes, on an 8 x 16
// picture whose top-left pixel is pure blue.
struct PlaneCase {
  const char* name;
  std::function<void(LEDLINK_HDC, Bytes&, int colors)> convert;
  int size;
};

TEST(PicConverters, PureBlueLightsTheOneColourPlanesOnly) {
  const std::vector<PlaneCase> cases = {
      {"scan16",
       [](LEDLINK_HDC p, Bytes& b, int c) { PicToScan16(p, b.data(), int(b.size()), 8, 16, c); },
       Scan16Size(8)},
      {"rows", [](LEDLINK_HDC p, Bytes& b, int c) { PicToRows(p, b.data(), int(b.size()), 8, 16, c); },
       RowsSize(8, 16, 2)},
      {"reader",
       [](LEDLINK_HDC p, Bytes& b, int c) { GetArrayFromPic(p, b.data(), int(b.size()) - 1, 8, 16, c); },
       ArraySize(8, 16, 2)},
      {"5k",
       [](LEDLINK_HDC p, Bytes& b, int c) { PicToRows5K(p, b.data(), int(b.size()), 8, 16, 8, 16, c); },
       Rows5KSize(8, 16, 8, 16, 3)},
  };
  TestPicture pic(8, 16);
  pic.set(0, 0, 0xFF0000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes one(c.size, 0), planes(c.size, 0);
    c.convert(pic.handle(), one, 1);
    c.convert(pic.handle(), planes, 2);
    EXPECT_EQ(one[0], 0x80);
    for (unsigned char b : planes) EXPECT_EQ(b, 0);
  }
  Bytes rgb(Rows5KSize(8, 16, 8, 16, 3), 0);
  PicToRows5K(pic.handle(), rgb.data(), int(rgb.size()), 8, 16, 8, 16, 3);
  EXPECT_EQ(rgb[0], 0x00);  // red
  EXPECT_EQ(rgb[1], 0x00);  // green
  EXPECT_EQ(rgb[2], 0x80);  // blue
}

TEST(PicConverters, Scan16TakesRowsSixteenApartIntoOneByteAColumn) {
  TestPicture pic(4, 128);
  pic.set(1, 0, 0xFFFFFF);
  pic.set(2, 19, 0x000100);   // band row 3, second row of the band
  pic.set(3, 127, 0x000010);  // band row 15, last row
  Bytes b(Scan16Size(4), 0xEE);
  ASSERT_EQ(PicToScan16(pic.handle(), b.data(), int(b.size()), 4, 128, 1), 0);
  Bytes want(Scan16Size(4), 0xEE);
  for (int i = 0; i < 64; ++i) want[i] = 0;  // 16 band rows x 4 columns written
  want[0 * 4 + 1] = 0x80;
  want[3 * 4 + 2] = 0x40;
  want[15 * 4 + 3] = 0x01;
  EXPECT_EQ(b, want);

  // Rows at or beyond the height are unlit.
  Bytes short_b(Scan16Size(4), 0);
  PicToScan16(pic.handle(), short_b.data(), int(short_b.size()), 4, 20, 1);
  EXPECT_EQ(short_b[3 * 4 + 2], 0x40);
  EXPECT_EQ(short_b[15 * 4 + 3], 0x00);
}

TEST(PicConverters, Scan16WithTwoColoursTakesRedThenGreenOfFourRows) {
  TestPicture pic(2, 64);
  pic.set(0, 16, 0x0000FF);  // red, second row of band row 0
  pic.set(0, 48, 0x00FF00);  // green, fourth row
  pic.set(1, 5, 0x070707);   // neither channel above 7
  pic.set(1, 37, 0x000808);  // red and green, third row of band row 5
  Bytes b(Scan16Size(2), 0);
  PicToScan16(pic.handle(), b.data(), int(b.size()), 2, 64, 2);
  EXPECT_EQ(b[0], 0x20 | 0x01);
  EXPECT_EQ(b[5 * 2 + 1], 0x08 | 0x04);
}

TEST(PicConverters, RowsPutTheRedAndGreenPlanesOfARowTogether) {
  TestPicture pic(16, 2);
  pic.set(0, 0, 0x0000FF);
  pic.set(9, 1, 0x00FF00);
  Bytes b(RowsSize(16, 2, 2), 0xEE);
  PicToRows(pic.handle(), b.data(), int(b.size()), 16, 2, 2);
  EXPECT_EQ(b, (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0x40}));

  pic.set(15, 1, 0x000001 << 3);
  Bytes one(RowsSize(16, 2, 1), 0xEE);
  PicToRows(pic.handle(), one.data(), int(one.size()), 16, 2, 1);
  EXPECT_EQ(one, (Bytes{0x80, 0, 0, 0x41}));
}

TEST(PicConverters, ReaderAndRowsSeeOnlyTheGivenWidth) {
  TestPicture pic(8, 1);
  pic.set(4, 0, 0xFFFFFF);
  pic.set(6, 0, 0xFFFFFF);
  Bytes rows(1), reader(1);
  PicToRows(pic.handle(), rows.data(), 1, 5, 1, 1);
  GetArrayFromPic(pic.handle(), reader.data(), 0, 5, 1, 1);
  EXPECT_EQ(rows[0], 0x08);
  EXPECT_EQ(reader[0], 0x08);
}

TEST(PicConverters, FiveKCopiesOnlyTheAreaIntoTheWiderBitmap) {
  EXPECT_EQ(Width5K(8, 12), 16);
  EXPECT_EQ(Width5K(20, 12), 24);
  EXPECT_EQ(Height5K(2, 3), 3);
  EXPECT_EQ(Height5K(5, 3), 5);

  TestPicture pic(32, 8);
  pic.set(10, 2, 0xFFFFFF);  // inside the 12 x 3 area
  pic.set(13, 0, 0xFFFFFF);  // outside it, inside the rounded-up width
  pic.set(0, 3, 0xFFFFFF);   // below the area, inside the picture height
  Bytes one(Rows5KSize(8, 5, 12, 3, 1), 0xEE);
  ASSERT_EQ(one.size(), 10u);
  ASSERT_EQ(PicToRows5K(pic.handle(), one.data(), 10, 8, 5, 12, 3, 1), 0);
  Bytes want_one(10, 0);
  want_one[2 * 2 + 1] = 0x20;
  EXPECT_EQ(one, want_one);

  Bytes rgb(Rows5KSize(8, 5, 12, 3, 3), 0xEE);
  ASSERT_EQ(rgb.size(), 30u);
  pic.set(10, 2, 0x410000);  // blue 65
  PicToRows5K(pic.handle(), rgb.data(), int(rgb.size()), 8, 5, 12, 3, 3);
  Bytes want(30, 0);
  want[(2 * 3 + 2) * 2 + 1] = 0x20;
  EXPECT_EQ(rgb, want);
}

TEST(PicConverters, NeverWriteAtOrPastTheEndOfTheBuffer) {
  TestPicture pic(16, 4);
  pic.set(15, 3, 0xFFFFFF);
  Bytes guarded(5, 0xEE);
  GetArrayFromPic(pic.handle(), guarded.data(), 2, 16, 4, 1);  // 3 bytes given, 8 needed
  EXPECT_EQ(guarded, (Bytes{0, 0, 0, 0xEE, 0xEE}));
  PicToRows(pic.handle(), guarded.data(), 1, 16, 4, 2);
  PicToScan16(pic.handle(), guarded.data(), 1, 16, 4, 2);
  PicToRows5K(pic.handle(), guarded.data(), 1, 16, 4, 16, 4, 3);
  EXPECT_EQ(guarded[1], 0);
  EXPECT_EQ(GetArrayFromPic(pic.handle(), nullptr, 100, 16, 4, 1), 0);
}

TEST(PicConverters, AHandleThatIsNoPictureReadsUnlit) {
  Bytes b(RowsSize(8, 2, 1), 0xEE);
  EXPECT_EQ(PicToRows(12345, b.data(), int(b.size()), 8, 2, 1), 0);
  EXPECT_EQ(b, (Bytes{0, 0}));
  EXPECT_EQ(PicToRows(0, b.data(), int(b.size()), 8, 2, 1), 0);
}

TEST(PicConverters, SizesThatCannotBeHeldAreRefused) {
  Bytes b(16, 0);
  EXPECT_EQ(PicToRows(0, b.data(), 16, -20, 4, 1), -1);
  EXPECT_EQ(PicToScan16(0, b.data(), 16, 40000, 4, 1), -1);
  EXPECT_EQ(PicToArray(0, b.data(), 16, 8, 1 << 30, 1), -1);
  EXPECT_EQ(PicToRows5K(0, b.data(), 16, 8, 8, -1, 8, 1), -1);
}

// ---- drawing ---------------------------------------------------------------

const LedSurface& drawing() { return DrawingBitmap(); }

std::vector<std::uint32_t> snapshot() { return drawing().pixels; }

std::vector<std::uint32_t> render(const char* text, int w = 64, int h = 64, int size = 12,
                                  const char* font = "WenQuanYi Zen Hei", int kind = 1) {
  GDCCreate(w, h);
  EXPECT_EQ(DrawRectString(0, text, font, size, kind, 0, 0, w, h), 0);
  return snapshot();
}

bool any_lit(const std::vector<std::uint32_t>& px) {
  for (auto p : px)
    if (p) return true;
  return false;
}

TEST(Drawing, GDCCreateSizesTheDrawingBitmapBlackAndGDCFreeKeepsIt) {
  DrawLine(0, 0, 0, 3, 0, 1, 1);
  LEDLINK_HDC h = GDCCreate(10, 5);
  const LedSurface* s = SurfaceFromHandle(h);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, 10);
  EXPECT_EQ(s->height, 5);
  EXPECT_FALSE(any_lit(s->pixels));
  EXPECT_EQ(GDCFree(h), 0);
  EXPECT_EQ(SurfaceFromHandle(h), s);
  EXPECT_EQ(GDCCreate(3, 3), h);  // the same bitmap, sized again

  GDCCreate(-4, 1 << 20);
  EXPECT_EQ(drawing().width, 0);
  EXPECT_EQ(DrawLine(0, 0, 0, 5, 5, 1, 1), 0);  // nothing to draw on, no harm
}

TEST(Drawing, ThinLinesLeaveOutTheEndAndTakeTheColourOfTheirKind) {
  const std::vector<std::pair<int, std::uint32_t>> kinds = {
      {0, 0x00FFFF}, {1, 0x0000FF}, {2, 0x00FF00}, {9, 0x00FFFF}};
  for (auto [kind, colour] : kinds) {
    SCOPED_TRACE(kind);
    GDCCreate(8, 3);
    ASSERT_EQ(DrawLine(0, 0, 1, 5, 1, 1, kind), 0);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(drawing().get(x, 1), x < 5 ? colour : 0u) << x;
    EXPECT_EQ(drawing().get(0, 0), 0u);
  }
  GDCCreate(4, 4);
  DrawLine(0, 0, 0, 3, 3, 1, 2);  // diagonal
  EXPECT_EQ(drawing().get(1, 1), 0x00FF00u);
  EXPECT_EQ(drawing().get(3, 3), 0u);
}

TEST(Drawing, WidePensCoverTheEndsAndTheirWidth) {
  GDCCreate(20, 12);
  DrawLine(0, 5, 5, 10, 5, 3, 1);
  EXPECT_EQ(drawing().get(11, 5), 0x0000FFu);  // round end beyond the end point
  EXPECT_EQ(drawing().get(7, 4), 0x0000FFu);
  EXPECT_EQ(drawing().get(7, 6), 0x0000FFu);
  EXPECT_EQ(drawing().get(7, 3), 0u);
  EXPECT_EQ(drawing().get(7, 7), 0u);
  EXPECT_EQ(drawing().get(13, 5), 0u);
}

TEST(Drawing, FarAwayLineEndsStillDrawTheVisiblePart) {
  GDCCreate(10, 3);
  DrawLine(0, -2000000000, 1, 2000000000, 1, 1, 1);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(drawing().get(x, 1), 0x0000FFu) << x;
}

TEST(Drawing, RectStringDrawsTheTextAfterCrLfOneLineBelowTheFirst) {
  const auto alone = render("C");
  const auto both = render("AB\r\nC");
  ASSERT_TRUE(any_lit(alone));
  // Find the line height: the rows below it must be "C" drawn at x = 0.
  int found = -1;
  for (int s = 8; s < 40 && found < 0; ++s) {
    bool same = true;
    for (int y = s; y < 64 && same; ++y)
      for (int x = 0; x < 64 && same; ++x)
        same = both[y * 64 + x] == (y - s < 64 ? alone[(y - s) * 64 + x] : 0u);
    if (same) found = s;
  }
  ASSERT_GT(found, 0) << "C is not one line below";
  bool first_line_lit = false;
  for (int i = 0; i < found * 64; ++i) first_line_lit |= both[i] != 0;
  EXPECT_TRUE(first_line_lit);
}

TEST(Drawing, RectStringStartsANewLineForATokenThatDoesNotFit) {
  // Double-byte characters are a full em (16 pixels at size 12) wide.
  const auto wrapped = render("中中中", 40, 64);
  const auto broken = render("中中\r\n中", 40, 64);
  EXPECT_TRUE(any_lit(wrapped));
  EXPECT_EQ(wrapped, broken);
  EXPECT_NE(render("中中中", 48, 64), render("中中\r\n中", 48, 64));
}

TEST(Drawing, RectStringWithALoneLeadByteAtTheEndDrawsItAlone) {
  EXPECT_EQ(render("A\xB0"), render("A?"));
  EXPECT_NE(render("A\xB0"), render("A"));
}

TEST(Drawing, RectStringColoursByKindAndCopiesTheBlockAtItsPlace) {
  GDCCreate(64, 32);
  DrawLine(0, 0, 31, 64, 31, 1, 1);  // bottom row red
  ASSERT_EQ(DrawRectString(0, "X", "WenQuanYi Zen Hei", 12, 2, 8, 4, 32, 28), 0);
  std::set<std::uint32_t> colours;
  bool inside = true;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint32_t p = drawing().get(x, y);
      if (p && y < 31) {
        colours.insert(p);
        inside &= x >= 8 && x < 40 && y >= 4;
      }
    }
  EXPECT_EQ(colours, (std::set<std::uint32_t>{0x008000}));
  EXPECT_TRUE(inside);
  // The black block covered the red line under it, the rest stays.
  EXPECT_EQ(drawing().get(10, 31), 0u);
  EXPECT_EQ(drawing().get(50, 31), 0x0000FFu);
}

TEST(Drawing, UnknownFontNamesFallBackToTheChineseFont) {
  const auto zen = render("中A", 64, 32, 12, "WenQuanYi Zen Hei");
  EXPECT_TRUE(any_lit(zen));
  EXPECT_EQ(render("中A", 64, 32, 12, "宋体"), zen);
  EXPECT_EQ(render("中A", 64, 32, 12, "No Such Font"), zen);
  EXPECT_EQ(render("中A", 64, 32, 12, nullptr), zen);
  EXPECT_NE(render("A", 64, 32, 12, "DejaVu Sans"), render("A", 64, 32, 12, "WenQuanYi Zen Hei"));
  EXPECT_TRUE(any_lit(render("中", 64, 32, 12, "DejaVu Sans")));
}

TEST(Drawing, RectStringWithoutTextOrRoomDrawsNothing) {
  EXPECT_FALSE(any_lit(render(nullptr)));
  EXPECT_FALSE(any_lit(render("")));
  GDCCreate(16, 16);
  EXPECT_EQ(DrawRectString(0, "AB", "", 12, 1, 0, 0, -5, 0), 0);
  EXPECT_FALSE(any_lit(snapshot()));
}

// ---- records ---------------------------------------------------------------

TEST(Records, TextWindowHoldsTheWindowInUnitsOfEightThenTheText) {
  unsigned char b[16];
  ASSERT_EQ(MakeTextWindow(3, 16, 8, 64, 24, 0x11, 0x122, "ab", b, 16), 9);
  EXPECT_EQ(Bytes(b, b + 9), (Bytes{0x03, 0x11, 0x02, 0x01, 0x0A, 0x04, 0x22, 'a', 'b'}));
  EXPECT_EQ(MakeTextWindow(3, 16, 8, 64, 24, 0, 0, "ab", b, 8), -1);
  EXPECT_EQ(MakeTextWindow(3, 16, 8, 64, 24, 0, 0, nullptr, b, 8), 7);
}

TEST(Records, TimeWindowAppendsTheTimeOnlyForItsMarkers) {
  const double when = led_day_count(2026, 3, 2, 13, 4, 5);
  unsigned char b[64];
  ASSERT_EQ(MakeTimeWindow(1, 0, 0, 8, 8, 0, 0, "%e", when, b, 64), 7 + 2 + 8);
  EXPECT_EQ(Bytes(b + 9, b + 17), (Bytes{0x05, 0x04, 0x13, 0x02, 0x03, 0x26, 0x00, 0x00}));
  EXPECT_EQ(MakeTimeWindow(1, 0, 0, 8, 8, 0, 0, "x%b", when, b, 64), 7 + 3 + 8);
  EXPECT_EQ(MakeTimeWindow(1, 0, 0, 8, 8, 0, 0, "%d %%", when, b, 64), 7 + 5);
  EXPECT_EQ(MakeTimeWindow(1, 0, 0, 8, 8, 0, 0, "%e", when, b, 16), -1);
}

TEST(Records, IPTextParser) {
  struct Case {
    const char* text;
    int result;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"192.168.1.20", 0, {192, 168, 1, 20}},
      {"10.0.0.300", 0, {10, 0, 0, 44}},
      {"10.0.0.1.99", 0, {10, 0, 0, 1}},
      {"10.0.0.1.", 0, {10, 0, 0, 1}},
      {"010.0.0.7", 0, {10, 0, 0, 7}},
      {"10.0.0", -1, {}},
      {"10..0.1", -1, {}},
      {"10.0.0.a", -1, {}},
      {"10.0.0.1x", -1, {}},
      {" 10.0.0.1", -1, {}},
      {"-1.0.0.1", -1, {}},
      {"", -1, {}},
      {"99999999999.0.0.1", -1, {}},
      {nullptr, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(ParseIPText(c.text, out), c.result);
    if (c.result == 0) EXPECT_EQ(Bytes(out, out + 4), c.bytes);
    else EXPECT_EQ(Bytes(out, out + 4), Bytes(4, 0xEE));
  }
}

TEST(Records, BaudCodes) {
  const std::vector<std::pair<int, int>> table = {{9600, 239},  {14400, 159}, {19200, 119},
                                                  {28800, 79},  {38400, 59},  {57600, 39},
                                                  {76800, 29},  {115200, 19}, {230400, 9}};
  for (auto [baud, code] : table) EXPECT_EQ(BaudCode(baud, 59), code) << baud;
  EXPECT_EQ(BaudCode(4800, 59), 59);
  EXPECT_EQ(BaudCode(0, 7), 7);
}

TEST(Records, CardTimeFromADayCount) {
  EXPECT_EQ(BcdByte(59), 0x59);
  EXPECT_EQ(BcdByte(7), 0x07);
  EXPECT_EQ(BcdByte(2026 % 100), 0x26);

  const CardTime monday = DecodeCardTime(led_day_count(2026, 3, 2, 23, 59, 58, 999));
  EXPECT_EQ(monday.year, 2026);
  EXPECT_EQ(monday.month, 3);
  EXPECT_EQ(monday.day, 2);
  EXPECT_EQ(monday.hour, 23);
  EXPECT_EQ(monday.minute, 59);
  EXPECT_EQ(monday.second, 58);
  EXPECT_EQ(monday.day_of_week, 0);
  EXPECT_EQ(DecodeCardTime(led_day_count(2026, 3, 8, 0, 0, 0)).day_of_week, 6);
  EXPECT_EQ(DecodeCardTime(0).year, 1899);
  EXPECT_EQ(DecodeCardTime(0).day_of_week, 5);  // a Saturday

  unsigned char b[7];
  CardTimeBytes(monday, b);
  EXPECT_EQ(Bytes(b, b + 7), (Bytes{0x58, 0x59, 0x23, 0x02, 0x03, 0x26, 0x00}));
}

TEST(Records, GbkNamesBecomeUtf8) {
  EXPECT_EQ(GbkToUtf8("宋体", std::strlen("宋体")), std::string(reinterpret_cast<const char*>(u8"宋体")));
  EXPECT_EQ(GbkToUtf8("a\x81", 2), "a?");
}

}  // namespace
