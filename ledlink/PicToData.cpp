#include "PicToData.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <iconv.h>
#include <strings.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <unordered_set>

#include "LedClock.h"

namespace {

constexpr int kMaxSide = 32767;
constexpr long long kMaxPixels = 1LL << 24;

bool size_ok(long long w, long long h) {
  return w >= 0 && h >= 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

std::unordered_set<const LedSurface*>& live_surfaces() {
  static std::unordered_set<const LedSurface*> live;
  return live;
}

// The drawing bitmap lives as long as the library; it is registered so that
// its handle reads as a picture.
struct DrawingHolder {
  LedSurface surface;
  DrawingHolder() { live_surfaces().insert(&surface); }
  ~DrawingHolder() { live_surfaces().erase(&surface); }
};

std::uint32_t red_of(std::uint32_t c) { return c & 0xFF; }
std::uint32_t green_of(std::uint32_t c) { return (c >> 8) & 0xFF; }

// The part of a picture a converter sees: the source copied from (0, 0),
// cw x ch pixels; everything else is black.
struct WorkView {
  const LedSurface* src;
  int cw, ch;
  std::uint32_t at(int x, int y) const {
    if (!src || x < 0 || y < 0 || x >= cw || y >= ch) return 0;
    return src->get(x, y);
  }
};

void put(unsigned char* buf, int size, long long index, unsigned char v) {
  if (index >= 0 && index < size) buf[index] = v;
}

// A plane's rule: a pixel is lit when ((c >> shift) & mask) > threshold.
struct PlaneRule {
  unsigned shift;
  std::uint32_t mask;
  std::uint32_t threshold;
};

constexpr std::uint32_t kWhole = 0xFFFFFFFFu;

// Eight pixels into one byte, the first in the top bit.
inline unsigned char pack8(const std::uint32_t* px, PlaneRule r) {
  unsigned v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 1) | (((px[i] >> r.shift) & r.mask) > r.threshold ? 1u : 0u);
  return static_cast<unsigned char>(v);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight pixels a byte, one vector a step, where the processor has AVX2:
// the lanes are reversed so that the sign mask has pixel 0 in its top bit.
#define LEDLINK_HAVE_AVX2_ROWS 1
// Eight pixels' dark bytes (at or below the threshold), each lane's four
// pixels regrouped by channel.
__attribute__((target("avx2"))) inline __m256i dark_by_channel(const std::uint32_t* px8,
                                                              __m256i t, __m256i by_channel) {
  const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px8));
  return _mm256_shuffle_epi8(_mm256_cmpeq_epi8(_mm256_subs_epu8(px, t), _mm256_setzero_si256()),
                             by_channel);
}

// One plane's four bytes: the lit pixels of a gathered channel, in order.
__attribute__((target("avx2"))) inline void store_lit4(unsigned char* o, __m256i plane,
                                                       __m256i order) {
  const std::uint32_t bits = ~static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_permutevar8x32_epi32(plane, order)));
  std::memcpy(o, &bits, 4);
}

template <int Planes>
__attribute__((target("avx2"))) void pack_channels_avx2(const std::uint32_t* src, int n,
                                                        unsigned char* const* out,
                                                        std::uint32_t threshold) {
  const __m256i rev = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  const __m256i t = _mm256_set1_epi8(static_cast<char>(std::min<std::uint32_t>(threshold, 255)));
  const __m256i zero = _mm256_setzero_si256();
  // The plane pointers in locals: a byte store may alias anything, so read
  // through `out` they would be loaded again after every store.
  unsigned char* const o0 = out[0];
  unsigned char* const o1 = Planes > 1 ? out[1] : nullptr;
  unsigned char* const o2 = Planes > 2 ? out[2] : nullptr;
  int b = 0;
  if constexpr (Planes > 1) {
    // Four bytes of every plane a step: each lane's pixels are regrouped by
    // channel (last pixel first), the channels of four vectors gathered and
    // put in byte order, so one byte mask gives four bytes of a plane.
    const __m256i by_channel = _mm256_setr_epi8(12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7,
                                                3, 12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11,
                                                7, 3);
    const __m256i order = _mm256_setr_epi32(4, 0, 5, 1, 6, 2, 7, 3);
    for (; b + 4 <= n; b += 4) {
      const __m256i d0 = dark_by_channel(src + 8 * b, t, by_channel);
      const __m256i d1 = dark_by_channel(src + 8 * (b + 1), t, by_channel);
      const __m256i d2 = dark_by_channel(src + 8 * (b + 2), t, by_channel);
      const __m256i d3 = dark_by_channel(src + 8 * (b + 3), t, by_channel);
      const __m256i lo01 = _mm256_unpacklo_epi32(d0, d1), lo23 = _mm256_unpacklo_epi32(d2, d3);
      store_lit4(o0 + b, _mm256_unpacklo_epi64(lo01, lo23), order);
      store_lit4(o1 + b, _mm256_unpackhi_epi64(lo01, lo23), order);
      if constexpr (Planes > 2)
        store_lit4(o2 + b,
                   _mm256_unpacklo_epi64(_mm256_unpackhi_epi32(d0, d1), _mm256_unpackhi_epi32(d2, d3)),
                   order);
    }
  }
  for (; b < n; ++b) {
    const __m256i px = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 8 * b)), rev);
    const __m256i dark = _mm256_cmpeq_epi8(_mm256_subs_epu8(px, t), zero);
    o0[b] = static_cast<unsigned char>(
        ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(dark, 24))));
    if constexpr (Planes > 1)
      o1[b] = static_cast<unsigned char>(
          ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(dark, 16))));
    if constexpr (Planes > 2)
      o2[b] = static_cast<unsigned char>(
          ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(dark, 8))));
  }
}

__attribute__((target("avx2"))) void pack_whole_avx2(const std::uint32_t* src, int n,
                                                     unsigned char* out, std::uint32_t threshold) {
  const __m256i rev = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  const __m256i flip = _mm256_set1_epi32(static_cast<int>(0x80000000u));
  const __m256i t = _mm256_set1_epi32(static_cast<int>(threshold ^ 0x80000000u));
  for (int b = 0; b < n; ++b) {
    const __m256i px = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 8 * b)), rev);
    out[b] = static_cast<unsigned char>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_xor_si256(px, flip), t))));
  }
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// Writes rows of bits: `planes` planes a row, each plane row at
// (y * planes + plane) * row_bytes. The buffer's end and the visible part
// of the source row are worked out once a row; bytes whose eight pixels are
// all visible are packed straight from the pixels (with AVX2 one vector a
// byte, every plane from one load), and only the last partly visible byte
// goes pixel by pixel.
void write_planes(unsigned char* buf, int size, int rows, int row_bytes, const WorkView& v,
                  const PlaneRule* rules, int planes) {
  std::uint32_t tail[8];
  for (int y = 0; y < rows; ++y) {
    int visible = 0;
    const std::uint32_t* src = nullptr;
    if (v.src && y < v.ch && y < v.src->height) {
      visible = std::max(0, std::min(v.cw, v.src->width));
      src = v.src->pixels.data() + static_cast<std::size_t>(y) * v.src->width;
    }
    // The plane rows of this row that start inside the buffer, and their
    // byte counts there.
    unsigned char* out[3] = {nullptr, nullptr, nullptr};
    int bytes[3] = {0, 0, 0};
    int fitting = 0;
    for (int p = 0; p < planes; ++p) {
      const long long base = (static_cast<long long>(y) * planes + p) * row_bytes;
      if (base >= size) break;
      out[p] = buf + base;
      bytes[p] = static_cast<int>(std::min<long long>(row_bytes, size - base));
      ++fitting;
    }
    if (fitting == 0) return;
    int common = visible / 8;
    for (int p = 0; p < fitting; ++p) common = std::min(common, bytes[p]);
    int b = 0;
#if defined(LEDLINK_HAVE_AVX2_ROWS)
    if (common > 0 && has_avx2()) {
      // The rules are plane_rules': the whole value, or red, green, blue
      // by one threshold.
      if (planes == 1 && rules[0].mask == kWhole)
        pack_whole_avx2(src, common, out[0], rules[0].threshold);
      else if (fitting == 1) pack_channels_avx2<1>(src, common, out, rules[0].threshold);
      else if (fitting == 2) pack_channels_avx2<2>(src, common, out, rules[0].threshold);
      else pack_channels_avx2<3>(src, common, out, rules[0].threshold);
      b = common;
    }
#endif
    for (int p = 0; p < fitting; ++p) {
      const PlaneRule r = rules[p];
      for (int k = b; k < common; ++k) out[p][k] = pack8(src + 8 * k, r);
      for (int k = common; k < bytes[p]; ++k) {
        for (int i = 0; i < 8; ++i) {
          const long long x = 8LL * k + i;
          tail[i] = x < visible ? src[x] : 0;
        }
        out[p][k] = pack8(tail, r);
      }
    }
    if (fitting < planes) return;
  }
}

// The rules of a converter: one colour by the whole value, otherwise red,
// green (and blue) by their channel.
struct PlaneRules {
  PlaneRule r[3];
  int planes;
};

PlaneRules plane_rules(int planes, std::uint32_t threshold) {
  if (planes == 1) return {{{0, kWhole, threshold}}, 1};
  return {{{0, 0xFF, threshold}, {8, 0xFF, threshold}, {16, 0xFF, threshold}}, planes};
}

int round_up8(int v) { return v > INT32_MAX - 7 ? INT32_MAX / 8 * 8 : (v + 7) / 8 * 8; }

// ---- GBK text --------------------------------------------------------------

constexpr const char* kUtf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

// Decodes GBK bytes; a byte that starts no valid character becomes '?'.
std::u32string gbk_decode(iconv_t cd, const char* bytes, std::size_t len) {
  std::u32string out;
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (std::size_t i = 0; i < len; ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      out.push_back(c < 0x80 ? c : U'?');
    }
    return out;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = len;
  while (in_left > 0) {
    char32_t chunk[64];
    char* o = reinterpret_cast<char*>(chunk);
    std::size_t o_left = sizeof(chunk);
    std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    std::size_t got = (sizeof(chunk) - o_left) / sizeof(char32_t);
    out.append(chunk, got);
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a lead byte at the end): replace one byte.
      out.push_back(U'?');
      ++in;
      --in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

struct Iconv {
  iconv_t cd;
  Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Iconv() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
};

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// ---- fonts -----------------------------------------------------------------

constexpr const char* kFallbackFamily = "WenQuanYi Zen Hei";

struct FontFile {
  std::string path;
  int index = 0;
  bool operator<(const FontFile& o) const {
    return path != o.path ? path < o.path : index < o.index;
  }
};

// Looks a family up through fontconfig; only an exact family match counts
// (fontconfig always answers with something, often a font without Chinese).
bool match_family(FcConfig* config, const std::string& family_utf8, FontFile& out) {
  if (!config || family_utf8.empty()) return false;
  FcPattern* pat = FcPatternCreate();
  if (!pat) return false;
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family_utf8.c_str()));
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pat, &res);
  FcPatternDestroy(pat);
  if (!match) return false;
  bool same = false;
  FcChar8* fam = nullptr;
  for (int n = 0; FcPatternGetString(match, FC_FAMILY, n, &fam) == FcResultMatch; ++n) {
    if (strcasecmp(reinterpret_cast<const char*>(fam), family_utf8.c_str()) == 0) {
      same = true;
      break;
    }
  }
  FcChar8* file = nullptr;
  int index = 0;
  if (same && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    out.path = reinterpret_cast<const char*>(file);
    out.index = index;
  } else {
    same = false;
  }
  FcPatternDestroy(match);
  return same;
}

// The library keeps a fontconfig configuration of its own, so that it
// neither shares the host's nor leaves one behind at unload.
class FontCache {
 public:
  ~FontCache() {
    for (auto& [file, face] : faces_) FT_Done_Face(face);
    if (lib_) FT_Done_FreeType(lib_);
    if (config_) FcConfigDestroy(config_);
  }

  // The face for a host font name; the fallback family when the name is not
  // installed. nullptr when no font can be loaded at all.
  FT_Face face_for(const std::string& family_utf8) {
    auto named = by_name_.find(family_utf8);
    if (named != by_name_.end()) return named->second;
    FontFile file;
    FT_Face face = nullptr;
    if (match_family(config(), family_utf8, file)) face = load(file);
    if (!face) face = fallback();
    by_name_[family_utf8] = face;
    return face;
  }

  FT_Face fallback() {
    if (!fallback_tried_) {
      fallback_tried_ = true;
      FontFile file;
      if (match_family(config(), kFallbackFamily, file)) fallback_ = load(file);
    }
    return fallback_;
  }

 private:
  FcConfig* config() {
    if (!config_tried_) {
      config_tried_ = true;
      config_ = FcInitLoadConfigAndFonts();
    }
    return config_;
  }

  FT_Face load(const FontFile& file) {
    auto it = faces_.find(file);
    if (it != faces_.end()) return it->second;
    if (!lib_ && FT_Init_FreeType(&lib_) != 0) {
      lib_ = nullptr;
      return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib_, file.path.c_str(), file.index, &face) != 0) return nullptr;
    faces_[file] = face;
    return face;
  }

  FcConfig* config_ = nullptr;
  bool config_tried_ = false;
  FT_Library lib_ = nullptr;
  std::map<FontFile, FT_Face> faces_;
  std::map<std::string, FT_Face> by_name_;
  FT_Face fallback_ = nullptr;
  bool fallback_tried_ = false;
};

FontCache& font_cache() {
  static FontCache cache;
  return cache;
}

// A font set to one pixel size: the host's face and, for characters it
// lacks, the fallback face.
class TextPainter {
 public:
  TextPainter(FT_Face main, FT_Face fallback, int ppem, std::uint32_t colour)
      : main_(main), fallback_(fallback), colour_(colour) {
    FT_Set_Pixel_Sizes(main_, 0, static_cast<FT_UInt>(ppem));
    if (fallback_ && fallback_ != main_) FT_Set_Pixel_Sizes(fallback_, 0, static_cast<FT_UInt>(ppem));
    // A line is the typographic box (one em for Chinese fonts), so a 12 point
    // text fills one 16-pixel row of a card as the cards' usual fonts do.
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(main_, FT_SFNT_OS2));
    const double upem = main_->units_per_EM;
    if (os2 && upem > 0 && os2->sTypoAscender - os2->sTypoDescender > 0) {
      ascent_ = static_cast<int>(std::lround(ppem * os2->sTypoAscender / upem));
      height_ = static_cast<int>(std::lround(ppem * (os2->sTypoAscender - os2->sTypoDescender) / upem));
    } else {
      ascent_ = static_cast<int>(main_->size->metrics.ascender >> 6);
      height_ = ascent_ + static_cast<int>(-(main_->size->metrics.descender >> 6));
    }
    if (height_ <= 0) height_ = ppem;
  }

  int height() const { return height_; }

  int width(const std::u32string& chars) {
    int w = 0;
    for (char32_t c : chars) w += advance(c);
    return w;
  }

  // Draws at (x, top): the cell is painted black first, as an opaque text
  // output does, then the glyphs in the text colour.
  void draw(LedSurface& dst, const std::u32string& chars, int x, int top) {
    const int w = width(chars);
    for (int yy = top; yy < top + height_; ++yy)
      for (int xx = x; xx < x + w; ++xx) dst.set(xx, yy, 0);
    int pen = x;
    for (char32_t c : chars) {
      FT_Face face = nullptr;
      FT_UInt gi = glyph(c, face);
      if (face && c >= 0x20 && load(face, gi)) {
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        const int ox = pen + slot->bitmap_left;
        const int oy = top + ascent_ - slot->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r) {
          const unsigned char* row = bm.buffer + static_cast<long>(r) * bm.pitch;
          for (unsigned cidx = 0; cidx < bm.width; ++cidx) {
            bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[cidx >> 3] >> (7 - (cidx & 7))) & 1)
                                                          : row[cidx] >= 128;
            if (on) dst.set(ox + static_cast<int>(cidx), oy + static_cast<int>(r), colour_);
          }
        }
      }
      pen += advance(c);
    }
  }

 private:
  // Control characters take no room and show nothing.
  int advance(char32_t c) {
    if (c < 0x20) return 0;
    auto it = advances_.find(c);
    if (it != advances_.end()) return it->second;
    FT_Face face = nullptr;
    FT_UInt gi = glyph(c, face);
    int a = 0;
    if (face && FT_Load_Glyph(face, gi, FT_LOAD_TARGET_MONO) == 0)
      a = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    advances_[c] = a;
    return a;
  }

  FT_UInt glyph(char32_t c, FT_Face& face) {
    FT_UInt gi = FT_Get_Char_Index(main_, c);
    face = main_;
    if (gi == 0 && fallback_ && fallback_ != main_) {
      FT_UInt fg = FT_Get_Char_Index(fallback_, c);
      if (fg != 0) {
        face = fallback_;
        gi = fg;
      }
    }
    return gi;
  }

  static bool load(FT_Face face, FT_UInt gi) {
    if (FT_Load_Glyph(face, gi, FT_LOAD_TARGET_MONO) != 0) return false;
    if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0)
      return false;
    return true;
  }

  FT_Face main_;
  FT_Face fallback_;
  std::uint32_t colour_;
  int ascent_ = 0;
  int height_ = 0;
  std::map<char32_t, int> advances_;
};

std::uint32_t pen_colour(int kind) {
  switch (kind) {
    case 1: return 0x0000FF;
    case 2: return 0x00FF00;
    default: return 0x00FFFF;
  }
}

std::uint32_t text_colour(int kind) {
  switch (kind) {
    case 1: return 0x0000FF;
    case 2: return 0x008000;
    default: return 0x00FFFF;
  }
}

// Font size in points to pixels per em at 96 dots per inch.
int pixels_per_em(int size) {
  if (size == 0) return 16;
  long long s = size < 0 ? -static_cast<long long>(size) : size;
  long long ppem = (s * 96 + 36) / 72;
  return static_cast<int>(std::clamp<long long>(ppem, 1, 1024));
}

// Days from 1970-01-01 back to a civil date.
void civil_from_days(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

}  // namespace

// ---- surfaces --------------------------------------------------------------

std::uint32_t LedSurface::get(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return pixels[static_cast<std::size_t>(y) * width + x];
}

void LedSurface::set(int x, int y, std::uint32_t colour) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  pixels[static_cast<std::size_t>(y) * width + x] = colour & 0x00FFFFFF;
}

bool LedSurface::resize(int w, int h) {
  if (!size_ok(w, h)) {
    width = height = 0;
    pixels.clear();
    return false;
  }
  try {
    pixels.assign(static_cast<std::size_t>(w) * h, 0);
  } catch (const std::bad_alloc&) {
    width = height = 0;
    pixels.clear();
    return false;
  }
  width = w;
  height = h;
  return true;
}

void LedSurface::fill(std::uint32_t colour) {
  std::fill(pixels.begin(), pixels.end(), colour & 0x00FFFFFF);
}

void LedSurface::blit(const LedSurface& src, int dx, int dy, int w, int h) {
  for (int y = 0; y < h && y < src.height; ++y)
    for (int x = 0; x < w && x < src.width; ++x) set(dx + x, dy + y, src.get(x, y));
}

const LedSurface* SurfaceFromHandle(LEDLINK_HDC pic) {
  if (pic == 0) return nullptr;
  auto* s = reinterpret_cast<const LedSurface*>(pic);
  return live_surfaces().count(s) ? s : nullptr;
}

LedSurface* SurfaceEdit(LEDLINK_HDC pic) { return const_cast<LedSurface*>(SurfaceFromHandle(pic)); }

LEDLINK_HDC SurfaceNew(int w, int h) {
  auto s = std::make_unique<LedSurface>();
  if (!s->resize(w, h)) return 0;
  live_surfaces().insert(s.get());
  return reinterpret_cast<LEDLINK_HDC>(s.release());
}

void SurfaceDelete(LEDLINK_HDC pic) {
  LedSurface* s = SurfaceEdit(pic);
  if (!s || s == &DrawingBitmap()) return;
  live_surfaces().erase(s);
  delete s;
}

LedSurface& DrawingBitmap() {
  static DrawingHolder holder;
  return holder.surface;
}

// ---- converters ------------------------------------------------------------

int RowBytes(int w) { return static_cast<int>((static_cast<long long>(w) - 1) / 8 + 1); }

static int size_or_fail(long long v) { return v < 0 || v > INT32_MAX ? -1 : static_cast<int>(v); }

int Scan16Size(int w) { return size_or_fail(static_cast<long long>(RowBytes(w)) * 128); }

int RowsSize(int w, int h, int colors) {
  return size_or_fail(static_cast<long long>(h) * colors * RowBytes(w));
}

int ArraySize(int w, int h, int colors) {
  return size_or_fail(static_cast<long long>(h) * (colors == 1 ? 1 : 2) * RowBytes(w));
}

int Width5K(int w, int area_w) { return std::max(round_up8(area_w), round_up8(w)); }

int Height5K(int h, int area_h) { return std::max(area_h, h); }

static int planes5k(int colors) { return colors == 1 ? 1 : colors == 2 ? 2 : 3; }

int Rows5KSize(int w, int h, int area_w, int area_h, int colors) {
  return size_or_fail(static_cast<long long>(Height5K(h, area_h)) * planes5k(colors) *
                      (Width5K(w, area_w) / 8));
}

int PicToScan16(LEDLINK_HDC pic, unsigned char* buf, int size, int w, int h, int colors) {
  if (!size_ok(w, h)) return -1;
  if (!buf) return 0;
  const WorkView v{SurfaceFromHandle(pic), w, h};
  for (int i = 0; i < 16; ++i) {
    for (int x = 0; x < w; ++x) {
      unsigned char b = 0;
      if (colors == 1) {
        for (int k = 0; k < 8; ++k)
          if (v.at(x, i + 16 * k) > 7) b |= static_cast<unsigned char>(0x80 >> k);
      } else {
        for (int k = 0; k < 4; ++k) {
          const std::uint32_t c = v.at(x, i + 16 * k);
          if (red_of(c) > 7) b |= static_cast<unsigned char>(0x80 >> (2 * k));
          if (green_of(c) > 7) b |= static_cast<unsigned char>(0x40 >> (2 * k));
        }
      }
      put(buf, size, static_cast<long long>(i) * w + x, b);
    }
  }
  return 0;
}

int PicToRows(LEDLINK_HDC pic, unsigned char* buf, int size, int w, int h, int colors) {
  if (!size_ok(w, h)) return -1;
  if (!buf) return 0;
  const WorkView v{SurfaceFromHandle(pic), w, h};
  const PlaneRules rules = plane_rules(colors == 1 ? 1 : 2, 7);
  write_planes(buf, size, h, RowBytes(w), v, rules.r, rules.planes);
  return 0;
}

int PicToArray(LEDLINK_HDC pic, unsigned char* buf, int size, int w, int h, int colors) {
  if (!size_ok(round_up8(w), h)) return -1;
  if (!buf) return 0;
  const WorkView v{SurfaceFromHandle(pic), w, h};
  const PlaneRules rules = plane_rules(colors == 1 ? 1 : 2, 64);
  write_planes(buf, size, h, RowBytes(w), v, rules.r, rules.planes);
  return 0;
}

LEDLINK_API int GetArrayFromPic(LEDLINK_HDC pic, unsigned char* buf, int buf_high, int w, int h,
                                int colors) {
  PicToArray(pic, buf, ArrayLength(buf_high), w, h, colors);
  return 0;
}

int PicToRows5K(LEDLINK_HDC pic, unsigned char* buf, int size, int w, int h, int area_w,
                int area_h, int colors) {
  if (w < 0 || h < 0 || area_w < 0 || area_h < 0) return -1;
  const int ww = Width5K(w, area_w);
  const int hh = Height5K(h, area_h);
  if (!size_ok(ww, hh)) return -1;
  if (!buf) return 0;
  const WorkView v{SurfaceFromHandle(pic), area_w, area_h};
  const PlaneRules rules = plane_rules(planes5k(colors), 64);
  write_planes(buf, size, hh, ww / 8, v, rules.r, rules.planes);
  return 0;
}

// ---- drawing ---------------------------------------------------------------

LEDLINK_API LEDLINK_HDC GDCCreate(int w, int h) {
  LedSurface& s = DrawingBitmap();
  s.resize(w, h);
  return s.handle();
}

LEDLINK_API int GDCFree(LEDLINK_HDC) { return 0; }

namespace {

// The line's pixel path: step n (0 .. steps) moves n along the major axis and
// the rounded share of the minor one (half-way rounds down), the same points
// an error-term walk from (x1, y1) to (x2, y2) visits. Any step can be
// reached directly, so a far-ended line costs nothing for its unseen part.
struct LinePath {
  long long x0, y0, dx, dy;  // start, absolute deltas
  int sx, sy;
  bool x_major;
  long long steps;

  LinePath(long long x1, long long y1, long long x2, long long y2)
      : x0(x1), y0(y1), dx(x2 > x1 ? x2 - x1 : x1 - x2), dy(y2 > y1 ? y2 - y1 : y1 - y2),
        sx(x1 < x2 ? 1 : -1), sy(y1 < y2 ? 1 : -1), x_major(dx >= dy),
        steps(std::max(dx, dy)) {}

  // Minor-axis offset after n major steps: ceil((2 n minor - major) / (2 major)).
  long long minor_at(long long n) const {
    const long long major = x_major ? dx : dy, minor = x_major ? dy : dx;
    if (major == 0) return 0;
    const __int128 num = static_cast<__int128>(2) * n * minor - major;
    const __int128 den = static_cast<__int128>(2) * major;
    __int128 q = num / den;
    if (num % den != 0 && num > 0) ++q;
    return static_cast<long long>(q);
  }
  long long x_at(long long n) const { return x0 + sx * (x_major ? n : minor_at(n)); }
  long long y_at(long long n) const { return y0 + sy * (x_major ? minor_at(n) : n); }

  // Narrows [first, last] to the steps whose coordinate (x or y) lies in
  // [lo, hi]; both coordinates move monotonically along the path.
  void narrow(bool on_x, long long lo, long long hi, long long& first, long long& last) const {
    const int s = on_x ? sx : sy;
    // key(n) = s * coordinate does not decrease with n.
    auto key = [&](long long n) { return s * (on_x ? x_at(n) : y_at(n)); };
    const long long klo = s > 0 ? lo : -hi, khi = s > 0 ? hi : -lo;
    auto first_at_least = [&](long long k, long long a, long long b) {  // in [a, b + 1]
      while (a <= b) {
        const long long m = a + (b - a) / 2;
        if (key(m) >= k) b = m - 1;
        else a = m + 1;
      }
      return a;
    };
    if (first > last) return;
    const long long a = first_at_least(klo, first, last);
    const long long b = first_at_least(khi + 1, first, last) - 1;
    first = a;
    last = b;
  }
};

}  // namespace

LEDLINK_API int DrawLine(LEDLINK_HDC, int x1, int y1, int x2, int y2, int pen_width,
                         int colour_kind) {
  LedSurface& s = DrawingBitmap();
  if (s.width <= 0 || s.height <= 0) return 0;
  const std::uint32_t colour = pen_colour(colour_kind) & 0x00FFFFFF;
  const LinePath path(x1, y1, x2, y2);
  const int W = s.width, H = s.height;

  // A thin pen sets the path's pixels and leaves out the end point.
  if (pen_width <= 1) {
    long long first = 0, last = path.steps - 1;
    path.narrow(true, 0, W - 1, first, last);
    path.narrow(false, 0, H - 1, first, last);
    for (long long n = first; n <= last; ++n)
      s.pixels[static_cast<std::size_t>(path.y_at(n)) * W + path.x_at(n)] = colour;
    return 0;
  }

  // A wide pen stamps a round pen (pw x pw cell, offsets lo .. hi) at every
  // path point, the end point too. Each row of the pen is one run; rows of a
  // stamp narrow away from its middle, so along the path a bitmap row's runs
  // join into one span: only its ends are kept, then painted once.
  const int pw = std::min(pen_width, 1024);
  const int lo = -(pw / 2), hi = lo + pw - 1;
  auto in_pen = [&](int dx, int dy) {
    if (pw % 2) {
      const int r = (pw - 1) / 2;
      return dx * dx + dy * dy <= r * r + r;
    }
    const double fx = dx + 0.5, fy = dy + 0.5, r = pw / 2.0;
    return fx * fx + fy * fy <= r * r;
  };
  // The pen is symmetric about its middle column (dx = 0 for an odd width,
  // -1/2 for an even one): each row is found from its right end, estimated
  // by a square root and settled by the pen's own test.
  std::vector<int> run_lo(static_cast<std::size_t>(pw)), run_hi(static_cast<std::size_t>(pw));
  for (int dy = lo; dy <= hi; ++dy) {
    double room;
    if (pw % 2) {
      const double r = (pw - 1) / 2;
      room = std::sqrt(std::max(0.0, r * r + r - double(dy) * dy));
    } else {
      const double r = pw / 2.0, fy = dy + 0.5;
      room = std::sqrt(std::max(0.0, r * r - fy * fy)) - 0.5;
    }
    int b = std::clamp(static_cast<int>(std::floor(room)), -1, hi);
    while (b < hi && in_pen(b + 1, dy)) ++b;
    while (b >= 0 && !in_pen(b, dy)) --b;
    const int a = pw % 2 ? -b : -1 - b;
    run_lo[static_cast<std::size_t>(dy - lo)] = b < 0 ? hi + 1 : std::max(a, lo);
    run_hi[static_cast<std::size_t>(dy - lo)] = b < 0 ? lo - 1 : b;
  }
  // Only path points whose stamp reaches the bitmap.
  long long first = 0, last = path.steps;
  path.narrow(true, -static_cast<long long>(hi), W - 1LL - lo, first, last);
  path.narrow(false, -static_cast<long long>(hi), H - 1LL - lo, first, last);
  if (first > last) return 0;
  std::vector<int> span_lo(static_cast<std::size_t>(H), W), span_hi(static_cast<std::size_t>(H), -1);
  for (long long n = first; n <= last; ++n) {
    const long long cx = path.x_at(n), cy = path.y_at(n);
    const long long dy_from = std::max<long long>(lo, -cy);
    const long long dy_to = std::min<long long>(hi, H - 1LL - cy);
    for (long long dy = dy_from; dy <= dy_to; ++dy) {
      const long long y = cy + dy;
      const std::size_t k = static_cast<std::size_t>(dy - lo);
      if (run_lo[k] > run_hi[k]) continue;
      const long long a = std::max(cx + run_lo[k], 0LL);
      const long long b = std::min(cx + run_hi[k], W - 1LL);
      if (a > b) continue;
      int& sl = span_lo[static_cast<std::size_t>(y)];
      int& sh = span_hi[static_cast<std::size_t>(y)];
      sl = std::min(sl, static_cast<int>(a));
      sh = std::max(sh, static_cast<int>(b));
    }
  }
  for (int y = 0; y < H; ++y) {
    const int a = span_lo[static_cast<std::size_t>(y)], b = span_hi[static_cast<std::size_t>(y)];
    if (a <= b) std::fill_n(s.pixels.begin() + static_cast<std::ptrdiff_t>(y) * W + a, b - a + 1, colour);
  }
  return 0;
}

LEDLINK_API int DrawRectString(LEDLINK_HDC, const char* text, const char* font_name,
                               int font_size, int colour_kind, int x, int y, int w, int h) {
  LedSurface& target = DrawingBitmap();
  FontCache& fonts = font_cache();
  const std::string family = font_name ? GbkToUtf8(font_name, std::strlen(font_name)) : std::string();
  FT_Face face = fonts.face_for(family);
  if (!face) return -1;
  LedSurface block;
  block.resize(std::max(w, 0), std::max(h, 0));
  TextPainter painter(face, fonts.fallback(), pixels_per_em(font_size), text_colour(colour_kind));
  Iconv cd(kUtf32, "GBK");

  const char* t = text ? text : "";
  const std::size_t len = std::strlen(t);
  int pen_x = 0;
  int top = 0;
  std::size_t next = 0;  // 0-based position of the next token
  while (next < len) {
    const unsigned char b = static_cast<unsigned char>(t[next]);
    std::size_t n = (b > 128 || b == 13) ? 2 : 1;
    if (next + n > len) n = len - next;  // a lead byte at the end stands alone
    const std::u32string chars = gbk_decode(cd.cd, t + next, n);
    const bool crlf = n == 2 && b == 13 && t[next + 1] == 10;
    next += n;
    const int tw = painter.width(chars);
    const int th = painter.height();
    if (pen_x > 0 && pen_x + tw > block.width) {
      pen_x = 0;
      top += th;
    }
    if (crlf) {
      pen_x = 0;
      top += th;
    }
    if (top < block.height) painter.draw(block, chars, pen_x, top);
    pen_x += tw;
  }
  target.blit(block, x, y, block.width, block.height);
  return 0;
}

// ---- records ---------------------------------------------------------------

int MakeTextWindow(int window, int x, int y, int w, int h, int byte_a, int byte_b,
                   const char* text, unsigned char* buf, int size) {
  const std::size_t len = text ? std::strlen(text) : 0;
  if (!buf || size < 7 || len > static_cast<std::size_t>(size - 7)) return -1;
  buf[0] = static_cast<unsigned char>(window);
  buf[1] = static_cast<unsigned char>(byte_a);
  buf[2] = static_cast<unsigned char>(x / 8);
  buf[3] = static_cast<unsigned char>(y / 8);
  buf[4] = static_cast<unsigned char>((static_cast<long long>(x) + w) / 8);
  buf[5] = static_cast<unsigned char>((static_cast<long long>(y) + h) / 8);
  buf[6] = static_cast<unsigned char>(byte_b);
  if (len) std::memcpy(buf + 7, text, len);
  return static_cast<int>(7 + len);
}

int ParseIPText(const char* text, unsigned char out[4]) {
  if (!text) return -1;
  unsigned char bytes[4];
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    long long v = 0;
    const char* start = p;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + (*p - '0');
      if (v > 2147483647LL) return -1;  // not a number the card could mean
      ++p;
    }
    if (p == start) return -1;
    if (part < 3) {
      if (*p != '.') return -1;
      ++p;
    } else if (*p != '.' && *p != '\0') {
      return -1;
    }
    bytes[part] = static_cast<unsigned char>(v & 0xFF);
  }
  std::memcpy(out, bytes, 4);
  return 0;
}

int BaudCode(int baud, int def) {
  switch (baud) {
    case 9600: return 239;
    case 14400: return 159;
    case 19200: return 119;
    case 28800: return 79;
    case 38400: return 59;
    case 57600: return 39;
    case 76800: return 29;
    case 115200: return 19;
    case 230400: return 9;
    default: return def;
  }
}

unsigned char BcdByte(int v) {
  return static_cast<unsigned char>(static_cast<unsigned>(v / 10) * 16u + static_cast<unsigned>(v % 10));
}

CardTime DecodeCardTime(double date_time) {
  CardTime t;
  if (!std::isfinite(date_time) || std::fabs(date_time) > 3.0e6) date_time = 0;
  double whole = std::trunc(date_time);
  long long days = static_cast<long long>(whole);
  long long ms = std::llround(std::fabs(date_time - whole) * 86400000.0);
  if (ms >= 86400000LL) {
    ms -= 86400000LL;
    ++days;
  }
  constexpr long long kEpochTo1970 = 25569;  // 1899-12-30 to 1970-01-01
  civil_from_days(days - kEpochTo1970, t.year, t.month, t.day);
  t.hour = static_cast<int>(ms / 3600000);
  t.minute = static_cast<int>(ms / 60000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.msec = static_cast<int>(ms % 1000);
  t.day_of_week = static_cast<int>(((days % 7) + 7 + 5) % 7);
  return t;
}

CardTime CardTimeNow(int offset_seconds) {
  return DecodeCardTime(led_clock().now() + offset_seconds / 86400.0);
}

void CardTimeBytes(const CardTime& t, unsigned char out[7]) {
  out[0] = BcdByte(t.second);
  out[1] = BcdByte(t.minute);
  out[2] = BcdByte(t.hour);
  out[3] = BcdByte(t.day);
  out[4] = BcdByte(t.month);
  out[5] = BcdByte(t.year % 100);
  out[6] = BcdByte(t.day_of_week);
}

int MakeTimeWindow(int window, int x, int y, int w, int h, int byte_a, int byte_b,
                   const char* format, double date_time, unsigned char* buf, int size) {
  const bool with_time = format && (std::strstr(format, "%e") || std::strstr(format, "%b"));
  const int room = with_time ? size - 8 : size;
  int n = MakeTextWindow(window, x, y, w, h, byte_a, byte_b, format, buf, room);
  if (n < 0 || !with_time) return n;
  unsigned char tb[7];
  CardTimeBytes(DecodeCardTime(date_time), tb);
  std::memcpy(buf + n, tb, 6);
  buf[n + 6] = 0;
  buf[n + 7] = 0;
  return n + 8;
}

std::string GbkToUtf8(const char* gbk, std::size_t len) {
  std::string out;
  if (!gbk || !len) return out;
  Iconv cd(kUtf32, "GBK");
  for (char32_t c : gbk_decode(cd.cd, gbk, len)) append_utf8(out, c);
  return out;
}
