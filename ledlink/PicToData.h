// Pictures and what is made of them: the pixel surfaces that stand for the
// host's pictures, the converters that turn a picture into the bit planes a
// card shows, the drawing bitmap with its text and line drawing, and the
// small records (text window, IP address, baud code, card time) that the
// UDP and serial commands share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ledlink_api.h"

// Bytes of a host byte array given as the index of its last byte.
inline int ArrayLength(int high) { return high < 0 ? 0 : high == INT32_MAX ? INT32_MAX : high + 1; }

// ---- pictures --------------------------------------------------------------

// A picture: width x height pixels 0x00BBGGRR, row by row. Reads outside the
// picture give 0 (unlit); writes outside are dropped.
struct LedSurface {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t get(int x, int y) const;
  void set(int x, int y, std::uint32_t colour);
  // New size, every pixel black. False (and 0 x 0) when the size cannot be held.
  bool resize(int w, int h);
  void fill(std::uint32_t colour);
  // Copies `src` from its (0, 0), w x h pixels, to (dx, dy) of this surface.
  void blit(const LedSurface& src, int dx, int dy, int w, int h);
  LEDLINK_HDC handle() const { return reinterpret_cast<LEDLINK_HDC>(this); }
};

// The surface behind a picture handle; nullptr for 0 or a handle that is not
// a live surface (such a picture reads as all unlit).
const LedSurface* SurfaceFromHandle(LEDLINK_HDC pic);

// A surface of its own (a host-side or test picture), black; 0 when the size
// cannot be held. Freed with SurfaceDelete.
LEDLINK_HDC SurfaceNew(int w, int h);
void SurfaceDelete(LEDLINK_HDC pic);
// The surface of a handle from SurfaceNew or GDCCreate, for drawing into it.
LedSurface* SurfaceEdit(LEDLINK_HDC pic);

// The process-wide drawing bitmap that GDCCreate sizes and returns.
LedSurface& DrawingBitmap();

// ---- converters ------------------------------------------------------------
// Each copies the picture from its (0, 0) into a work bitmap, reads the pixels
// and writes bit planes into buf: 8 pixels a byte, the leftmost pixel in the
// top bit. Bytes the layout does not reach are left as they are; nothing is
// written at or past buf[size]. Results: 0, or -1 when the work bitmap cannot
// be held (w or h negative or beyond 32767, or more than 2^24 pixels).
// "colors": 1 one colour, 2 red and green, 3 red, green and blue.

// Bytes of a row: (w - 1) div 8 + 1.
int RowBytes(int w);

// 16-row scan: byte i * w + x holds column x of band row i (0..15). One colour:
// rows i, i+16, ..., i+112, the first in the top bit, lit when the colour
// value > 7. Otherwise rows i, i+16, i+32, i+48, two bits each (red, green),
// lit when the channel > 7.
int PicToScan16(LEDLINK_HDC pic, unsigned char* buf, int size, int w, int h, int colors);
// Buffer sizes below: -1 when the size cannot be held.
// Buffer size the senders use for it: RowBytes(w) * 128.
int Scan16Size(int w);

// Row-major: one colour: row y at y * RowBytes(w), lit when the colour value
// > 7; otherwise the red plane of row y at 2y * RowBytes(w), green at
// (2y + 1) * RowBytes(w), lit when the channel > 7.
int PicToRows(LEDLINK_HDC pic, unsigned char* buf, int size, int w, int h, int colors);
// Buffer size the senders use for it: h * colors * RowBytes(w).
int RowsSize(int w, int h, int colors);

// The picture reader: as PicToRows over a work bitmap of w rounded up to a
// multiple of 8, thresholds > 64 instead of > 7. Exported: the buffer is the
// byte array (pointer, index of its last byte).
LEDLINK_API int GetArrayFromPic(LEDLINK_HDC pic, unsigned char* buf, int buf_high, int w, int h,
                                int colors);
// Same with a byte count, for the library's own callers.
int PicToArray(LEDLINK_HDC pic, unsigned char* buf, int size, int w, int h, int colors);
// Buffer size for it: h * (1 or 2 planes) * RowBytes(w).
int ArraySize(int w, int h, int colors);

// Area geometry of the 5K pictures: width = area_w rounded up to a multiple
// of 8, or w rounded up when that is larger; height = the larger of area_h, h.
int Width5K(int w, int area_w);
int Height5K(int h, int area_h);
// 5K converter: the picture's area_w x area_h corner in a black work bitmap of
// Width5K x Height5K; rows of Width5K / 8 bytes; one colour one plane, 2 red and
// green planes (rows 2y, 2y+1), other counts red, green, blue (3y, 3y+1, 3y+2);
// lit when the whole value (one colour) or the channel > 64.
int PicToRows5K(LEDLINK_HDC pic, unsigned char* buf, int size, int w, int h, int area_w,
                int area_h, int colors);
// Buffer size for it: Height5K * planes * Width5K / 8.
int Rows5KSize(int w, int h, int area_w, int area_h, int colors);

// ---- drawing ---------------------------------------------------------------
// Colour kinds: 1 red, 2 green, anything else yellow.

// Sizes the drawing bitmap to w x h, black; returns its handle. A size that
// cannot be held leaves a 0 x 0 bitmap.
LEDLINK_API LEDLINK_HDC GDCCreate(int w, int h);
// Does nothing (the drawing bitmap stays); returns 0.
LEDLINK_API int GDCFree(LEDLINK_HDC handle);
// A line of the given pen width on the drawing bitmap; the handle is not used.
LEDLINK_API int DrawLine(LEDLINK_HDC handle, int x1, int y1, int x2, int y2, int pen_width,
                         int colour_kind);
// Draws the GBK text into a black w x h block, line by line (a token that
// does not fit starts a new line; CR LF starts a new line), and copies the
// block onto the drawing bitmap at (x, y). The handle is not used. 0, or -1
// when no font at all can be loaded.
LEDLINK_API int DrawRectString(LEDLINK_HDC handle, const char* text, const char* font_name,
                               int font_size, int colour_kind, int x, int y, int w, int h);

// ---- records ---------------------------------------------------------------

// Text-window record: window, byte A, x/8, y/8, (x+w)/8, (y+h)/8, byte B, then
// the text bytes. Returns 7 + text length, or -1 when it does not fit size.
int MakeTextWindow(int window, int x, int y, int w, int h, int byte_a, int byte_b,
                   const char* text, unsigned char* buf, int size);

// "a.b.c.d": exactly four parts of decimal digits (a fourth '.' ends the
// last part, the rest is ignored); each number's low 8 bits. 0, or -1 (NULL
// or invalid text; out untouched).
int ParseIPText(const char* text, unsigned char out[4]);

// Card code of a baud rate; `def` for rates without one (the callers pass 59).
int BaudCode(int baud, int def);

// (v div 10) * 16 + (v mod 10), low 8 bits.
unsigned char BcdByte(int v);

// A date-time taken apart. day_of_week: 0 Monday ... 6 Sunday.
struct CardTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  int day_of_week = 0;
};
// From a day count (days since 30 December 1899, fraction = time of day).
CardTime DecodeCardTime(double date_time);
// The library clock's local time plus offset seconds.
CardTime CardTimeNow(int offset_seconds);
// Second, minute, hour, day, month, year mod 100, each as a BCD byte, then
// the day of week: 7 bytes into out.
void CardTimeBytes(const CardTime& t, unsigned char out[7]);

// The text-window record of the time commands: MakeTextWindow with the format
// text, then, when the text holds "%e" or "%b", the 8 time bytes second,
// minute, hour, day, month, year (BCD, from date_time), 00, 00. Returns the
// record length, or -1 when it does not fit size (the senders use 1025).
int MakeTimeWindow(int window, int x, int y, int w, int h, int byte_a, int byte_b,
                   const char* format, double date_time, unsigned char* buf, int size);

// GBK bytes to UTF-8 (a bad byte becomes '?'), for font names and paths.
std::string GbkToUtf8(const char* gbk, std::size_t len);
