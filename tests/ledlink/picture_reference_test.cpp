// The converters and DrawLine against plain pixel-by-pixel statements of
// what they draw, on many pictures and lines: the fast forms must give the
// same bytes and pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "PicToData.h"
#include "picture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ---- converters --------------------------------------------------------------

// Pixel (x, y) as the converter sees it: inside the copied part of the
// picture, else unlit.
std::uint32_t seen(const LedSurface& s, int x, int y, int cw, int ch) {
  return x < cw && y < ch ? s.get(x, y) : 0;
}

// Bit planes one pixel at a time: `planes` plane rows a row of row_bytes;
// one plane compares the whole value, more compare red, green, blue.
Bytes reference_planes(const LedSurface& s, int cw, int ch, int rows, int row_bytes, int planes,
                       std::uint32_t threshold, int size) {
  Bytes out(static_cast<std::size_t>(size), 0xEE);
  for (int y = 0; y < rows; ++y)
    for (int p = 0; p < planes; ++p)
      for (int b = 0; b < row_bytes; ++b) {
        const long long at = (static_cast<long long>(y) * planes + p) * row_bytes + b;
        if (at >= size) continue;
        unsigned v = 0;
        for (int bit = 0; bit < 8; ++bit) {
          const std::uint32_t c = seen(s, b * 8 + bit, y, cw, ch);
          const std::uint32_t value = planes == 1 ? c : (c >> (8 * p)) & 0xFF;
          if (value > threshold) v |= 0x80u >> bit;
        }
        out[static_cast<std::size_t>(at)] = static_cast<unsigned char>(v);
      }
  return out;
}

TEST(PictureReference, RowConvertersGiveThePixelByPixelBytes) {
  std::mt19937 rng(7);
  const std::uint32_t palette[] = {0, 7, 8, 64, 65, 0xFF, 0x0800, 0x4100, 0x410000, 0xFFFFFF,
                                   0x070707, 0xFF000000u};
  for (int round = 0; round < 300; ++round) {
    const int pw = static_cast<int>(rng() % 40), ph = static_cast<int>(rng() % 20);
    const int w = static_cast<int>(rng() % 48), h = static_cast<int>(rng() % 24);
    const int colors = 1 + static_cast<int>(rng() % 3);
    TestPicture pic(pw, ph);
    LedSurface* s = SurfaceEdit(pic.handle());
    ASSERT_NE(s, nullptr);
    for (auto& px : s->pixels) px = palette[rng() % (sizeof palette / sizeof palette[0])];
    SCOPED_TRACE(std::to_string(pw) + "x" + std::to_string(ph) + " as " + std::to_string(w) + "x" +
                 std::to_string(h) + " colours " + std::to_string(colors));

    {
      const int full = RowsSize(w, h, colors == 1 ? 1 : 2);
      for (int size : {full, full / 2 + 1}) {
        Bytes got(static_cast<std::size_t>(size), 0xEE);
        ASSERT_EQ(PicToRows(pic.handle(), got.data(), size, w, h, colors), 0);
        EXPECT_EQ(got, reference_planes(*s, w, h, h, RowBytes(w), colors == 1 ? 1 : 2, 7, size));
        Bytes reader(static_cast<std::size_t>(size), 0xEE);
        ASSERT_EQ(GetArrayFromPic(pic.handle(), reader.data(), size - 1, w, h, colors), 0);
        EXPECT_EQ(reader, reference_planes(*s, w, h, h, RowBytes(w), colors == 1 ? 1 : 2, 64, size));
      }
    }
    {
      const int aw = static_cast<int>(rng() % 40), ah = static_cast<int>(rng() % 20);
      const int planes = colors == 1 ? 1 : colors == 2 ? 2 : 3;
      const int size = Rows5KSize(w, h, aw, ah, colors);
      Bytes got(static_cast<std::size_t>(size), 0xEE);
      ASSERT_EQ(PicToRows5K(pic.handle(), got.data(), size, w, h, aw, ah, colors), 0);
      EXPECT_EQ(got, reference_planes(*s, aw, ah, Height5K(h, ah), Width5K(w, aw) / 8, planes, 64,
                                      size));
    }
  }
}

TEST(PictureReference, WideRowsOfEveryChannelMixGiveThePixelByPixelBytes) {
  std::mt19937 rng(11);
  // Widths around whole blocks of 32 pixels, every channel value near the
  // threshold.
  for (int w : {32, 33, 64, 95, 96, 130, 264}) {
    const int h = 3;
    TestPicture pic(w, h);
    LedSurface* s = SurfaceEdit(pic.handle());
    ASSERT_NE(s, nullptr);
    for (auto& px : s->pixels) {
      const std::uint32_t r = 62 + rng() % 5, g = 62 + rng() % 5, b = 62 + rng() % 5;
      px = r | g << 8 | b << 16 | (rng() % 2 ? 0xFF000000u : 0u);
    }
    for (int colors : {2, 3}) {
      SCOPED_TRACE("width " + std::to_string(w) + " colours " + std::to_string(colors));
      const int size = Rows5KSize(w, h, w, h, colors);
      Bytes got(static_cast<std::size_t>(size), 0xEE);
      ASSERT_EQ(PicToRows5K(pic.handle(), got.data(), size, w, h, w, h, colors), 0);
      EXPECT_EQ(got, reference_planes(*s, w, h, h, Width5K(w, w) / 8, colors, 64, size));
      const int rows_size = RowsSize(w, h, 2);
      Bytes rows(static_cast<std::size_t>(rows_size), 0xEE);
      ASSERT_EQ(PicToRows(pic.handle(), rows.data(), rows_size, w, h, colors), 0);
      EXPECT_EQ(rows, reference_planes(*s, w, h, h, RowBytes(w), 2, 7, rows_size));
    }
  }
}

// ---- DrawLine ----------------------------------------------------------------

// The line pixel by pixel: an error-term walk from end to end, a round pen
// stamped at every point (a thin pen sets the point and leaves out the end).
void reference_line(LedSurface& s, long long x, long long y, long long ex, long long ey, int pen,
                    std::uint32_t colour) {
  const bool wide = pen > 1;
  const int pw = wide ? std::min(pen, 1024) : 1;
  auto stamp = [&](long long cx, long long cy) {
    if (!wide) {
      if (cx >= 0 && cy >= 0 && cx < s.width && cy < s.height)
        s.set(static_cast<int>(cx), static_cast<int>(cy), colour);
      return;
    }
    const int lo = -(pw / 2), hi = lo + pw - 1;
    for (int dy = lo; dy <= hi; ++dy)
      for (int dx = lo; dx <= hi; ++dx) {
        bool in;
        if (pw % 2) {
          const int r = (pw - 1) / 2;
          in = dx * dx + dy * dy <= r * r + r;
        } else {
          const double fx = dx + 0.5, fy = dy + 0.5, r = pw / 2.0;
          in = fx * fx + fy * fy <= r * r;
        }
        const long long px = cx + dx, py = cy + dy;
        if (in && px >= 0 && py >= 0 && px < s.width && py < s.height)
          s.set(static_cast<int>(px), static_cast<int>(py), colour);
      }
  };
  const long long dx = ex > x ? ex - x : x - ex, dy = ey > y ? ey - y : y - ey;
  const int sx = x < ex ? 1 : -1, sy = y < ey ? 1 : -1;
  long long err = dx - dy;
  for (;;) {
    if (x == ex && y == ey) {
      if (wide) stamp(x, y);
      return;
    }
    stamp(x, y);
    const long long e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
}

TEST(PictureReference, DrawLineSetsThePixelsOfTheStampedWalk) {
  std::mt19937 rng(11);
  for (int round = 0; round < 600; ++round) {
    const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 30);
    const int x1 = static_cast<int>(rng() % 90) - 25, y1 = static_cast<int>(rng() % 70) - 20;
    const int x2 = static_cast<int>(rng() % 90) - 25, y2 = static_cast<int>(rng() % 70) - 20;
    const int pen = static_cast<int>(rng() % 16) - 1;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " (" + std::to_string(x1) + "," +
                 std::to_string(y1) + ")-(" + std::to_string(x2) + "," + std::to_string(y2) +
                 ") pen " + std::to_string(pen));
    LedSurface expected;
    expected.resize(w, h);
    reference_line(expected, x1, y1, x2, y2, pen, 0x0000FF);
    GDCCreate(w, h);
    ASSERT_EQ(DrawLine(0, x1, y1, x2, y2, pen, 1), 0);
    ASSERT_EQ(DrawingBitmap().pixels, expected.pixels);
  }
}

// Far ends and the widest pen: the visible part is drawn, the rest costs
// nothing (a line of four billion pixels returns).
TEST(PictureReference, DrawLineWithFarEndsAndAHugePenDrawsTheVisibleBand) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2, pen;
    int w, h;
    // lit(x, y) of the expected picture
    bool (*lit)(int x, int y);
  };
  const Case cases[] = {
      {"horizontal, pen 41 about row 10", -2000000000, 10, 2000000000, 10, 41, 120, 40,
       [](int, int y) { return y <= 30; }},
      {"vertical, pen 20 about column 50", 50, 2147483647, 50, -2147483647 - 1, 20, 100, 30,
       [](int x, int) { return x >= 40 && x <= 59; }},
      {"diagonal, thin", -1000000000, -1000000000, 1000000000, 1000000000, 1, 64, 48,
       [](int x, int y) { return x == y; }},
      {"diagonal, pen above the cap covers all", -2000000000, -2000000000, 2000000000,
       2000000000, 1 << 30, 64, 48, [](int, int) { return true; }},
      {"far away, huge pen, out of reach", 2000000000, -5, 2000000000, 5000, 1024, 64, 48,
       [](int, int) { return false; }},
      {"band reaching the last row from below", -2000000000, 559, 2000000000, 559, 1024, 64, 48,
       [](int, int y) { return y == 47; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GDCCreate(c.w, c.h);
    ASSERT_EQ(DrawLine(0, c.x1, c.y1, c.x2, c.y2, c.pen, 1), 0);
    const LedSurface& s = DrawingBitmap();
    int wrong = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) wrong += (s.get(x, y) == 0x0000FFu) != c.lit(x, y);
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
