// Picture transfers: a header datagram, then numbered data packets, each
// acknowledged by the card. The resumable senders keep the index of the
// packet they are at, so that a retry sends the header again and continues
// at the packet that failed.
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "LedClock.h"
#include "LedState.h"
#include "PicToData.h"
#include "UdpSendData.h"
#include "UdpSockteUnit.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kAckLen = 19;
// Converted pictures larger than this are refused rather than allocated.
constexpr int kMaxPictureBytes = 64 << 20;

void put16(unsigned char* p, long long v) {
  p[0] = static_cast<unsigned char>((v >> 8) & 0xFF);
  p[1] = static_cast<unsigned char>(v & 0xFF);
}

struct Geometry {
  long long total = 0;  // T
  int len = 0;          // L, data bytes a packet
  int count = 0;        // N
  unsigned char trailer[4] = {};
};

// From the width and height the card is told about (w, h), colours and
// packet kind.
Geometry geometry(int w, int h, int colors, int kind) {
  Geometry g;
  g.total = static_cast<long long>(h) * colors * (w / 8);
  g.len = kind == 1 ? 264 : 528;
  const long long n = (g.total - 1) / g.len + 1;
  g.count = n > INT_MAX ? INT_MAX : n < 0 ? 0 : static_cast<int>(n);
  g.trailer[0] = static_cast<unsigned char>(RowBytes(w));
  g.trailer[1] = static_cast<unsigned char>(RowBytes(h));
  g.trailer[2] = static_cast<unsigned char>((g.total / 256) & 0xFF);
  g.trailer[3] = static_cast<unsigned char>((g.total % 256) & 0xFF);
  return g;
}

enum class Trailer { First, All };

// Packet i: number, L, the L bytes from i * L (0 where the data ends), and
// the trailer where the transfer carries one.
Bytes make_packet(const Geometry& g, const unsigned char* data, int data_len, int i, bool trailer) {
  Bytes p(4 + static_cast<std::size_t>(g.len) + (trailer ? 4 : 0), 0);
  put16(p.data(), i + 1LL);
  put16(p.data() + 2, g.len);
  const long long off = static_cast<long long>(i) * g.len;
  if (data && off < data_len) {
    const long long n = std::min<long long>(g.len, data_len - off);
    std::memcpy(p.data() + 4, data + off, static_cast<std::size_t>(n));
  }
  if (trailer) std::memcpy(p.data() + 4 + g.len, g.trailer, 4);
  return p;
}

int send_packets(int sock, const char* ip, const Geometry& g, const unsigned char* data,
                 int data_len, int first, Trailer trailer, bool resumable) {
  LedState& st = led_state();
  for (int i = first; i < g.count; ++i) {
    if (resumable) st.resume_index = i;
    const Bytes p = make_packet(g, data, data_len, i, trailer == Trailer::All || i == 0);
    const int r = Exchange(sock, ip, kDisplayPort, p.data(), static_cast<int>(p.size()), kAckLen);
    if (r != 0) return r;
  }
  if (resumable) st.resume_index = 0;
  return 0;
}

// One transfer: socket, header, packets.
int transfer(int local_port, const char* ip, const Bytes& head, const Geometry& g,
             const unsigned char* data, int data_len, Trailer trailer, bool resumable) {
  const int sock = SocketOpen(local_port);
  if (sock < 0) return -1;
  int r = Exchange(sock, ip, kDisplayPort, head.data(), static_cast<int>(head.size()), kAckLen);
  if (r == 0) {
    const int first = resumable ? led_state().resume_index : 0;
    r = send_packets(sock, ip, g, data, data_len, first, trailer, resumable);
  }
  SocketClose(sock);
  return r;
}

Bytes picture_head(int byte4, int opt_a, int opt_b, int opt_c, int x, int y, int w, int count,
                   int h, int byte14) {
  Bytes b(19, 0);
  b[2] = 0x11;
  b[3] = 0x01;
  b[4] = static_cast<unsigned char>(byte4);
  b[5] = static_cast<unsigned char>(opt_a);
  b[6] = static_cast<unsigned char>(opt_b);
  b[7] = static_cast<unsigned char>(opt_c);
  put16(b.data() + 8, x);
  put16(b.data() + 10, y);
  put16(b.data() + 12, w);
  b[14] = static_cast<unsigned char>(byte14);
  put16(b.data() + 15, count);
  put16(b.data() + 17, h);
  return b;
}

int round_up8(int v) { return v > INT_MAX - 7 ? INT_MAX / 8 * 8 : (v + 7) / 8 * 8; }
int round_down8(int v) { return v / 8 * 8; }

int send_once(int local_port, const char* ip, const unsigned char* data, int data_high, int byte4,
              int x, int y, int w, int h, int colors, int kind, int opt_a, int opt_b, int opt_c,
              int byte14, bool resumable) {
  const Geometry g = geometry(w, h, colors, kind);
  const Bytes head = picture_head(byte4, opt_a, opt_b, opt_c, x, y, w, g.count, h, byte14);
  return transfer(local_port, ip, head, g, data, ArrayLength(data_high), Trailer::All, resumable);
}

// The PM17 sender: a resumable "once" transfer with the caller's bytes 4 and 14.
int send_pm17(int local_port, const char* ip, int byte4, const unsigned char* data, int data_high,
              int x, int y, int w, int h, int colors, int kind, int opt_a, int opt_b, int opt_c,
              int byte14) {
  return send_once(local_port, ip, data, data_high, byte4, x, y, w, h, colors, kind, opt_a, opt_b,
                   opt_c, byte14, true);
}

// A zeroed buffer for a converted picture; false when it cannot be had.
bool picture_buffer(int size, Bytes& out) {
  if (size < 0 || size > kMaxPictureBytes) return false;
  try {
    out.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The picture as a display array in `buf` (its last byte spare); 0, -1
// when there is no buffer for it, or the conversion's own failure.
int picture_array(LEDLINK_HDC pic, int w, int h, int colors, Bytes& buf) {
  if (!picture_buffer(ArraySize(w, h, colors), buf)) return -1;
  const int r = PicToArray(pic, buf.data(), static_cast<int>(buf.size()), w, h, colors);
  return r < 0 ? r : 0;
}

// Attempts the sender while it fails, up to the retry count + 1 times;
// records the resume index after each attempt. The attempt count, negative
// when the last attempt failed.
template <typename Sender>
int retrying(bool pause, Sender send) {
  LedState& st = led_state();
  st.resume_index = 0;
  int result = -1;
  int attempts = 0;
  for (long long k = 0; k <= st.retry_count && result < 0; ++k) {
    if (pause) led_clock().sleep_ms(100);
    result = send();
    if (attempts < INT_MAX) ++attempts;
    st.last_error += ",";
    st.last_error += std::to_string(st.resume_index);
  }
  return result >= 0 ? attempts : -attempts;
}

// A resumable transfer of a picture on whole bytes: the last error cleared,
// x and w rounded down to 8, the picture as a display array and
// `send(data, data_high, x, w)` attempted with `retrying`.
template <typename Sender>
int send_array_retrying(LEDLINK_HDC pic, int x, int w, int h, int colors, Sender send) {
  led_state().last_error.clear();
  x = round_down8(x);
  w = round_down8(w);
  Bytes buf;
  if (const int r = picture_array(pic, w, h, colors, buf); r < 0) return r;
  const int high = static_cast<int>(buf.size()) - 1;
  return retrying(true, [&] { return send(buf.data(), high, x, w); });
}

}  // namespace

// ---- senders ---------------------------------------------------------------

LEDLINK_API int NetPicSendData(int local_port, const char* ip, int area, const unsigned char* data,
                               int data_high, int w, int h, int colors, int kind) {
  const Geometry g = geometry(w, h, colors, kind);
  Bytes head(19);
  MakeCmdHead(static_cast<int>(16LL + area), g.count, head.data());
  return transfer(local_port, ip, head, g, data, ArrayLength(data_high), Trailer::First, true);
}

LEDLINK_API int NetPicSendOnce(int local_port, const char* ip, const unsigned char* data,
                               int data_high, int w, int h, int colors, int kind, int opt_a,
                               int opt_b, int opt_c) {
  return send_once(local_port, ip, data, data_high, 0x01, 0, 0, w, h, colors, kind, opt_a, opt_b,
                   opt_c, 0xAA, false);
}

LEDLINK_API int NetPicSendOnceNew(int local_port, const char* ip, const unsigned char* data,
                                  int data_high, int x, int y, int w, int h, int colors, int kind,
                                  int opt_a, int opt_b, int opt_c) {
  return send_once(local_port, ip, data, data_high, 0x01, x, y, w, h, colors, kind, opt_a, opt_b,
                   opt_c, 0xAA, true);
}

LEDLINK_API int NetPicSendOnceNew5K(int local_port, const char* ip, const unsigned char* data,
                                    int data_high, int byte4, int x, int y, int w, int h,
                                    int area_w, int area_h, int colors, int kind, int opt_a,
                                    int opt_b, int opt_c, int byte14) {
  // The card is sent the whole area: its width and height decide the data.
  const int ww = Width5K(w, area_w);
  const int hh = Height5K(h, area_h);
  const Geometry g = geometry(ww, hh, colors, kind);
  Bytes head = picture_head(byte4, opt_a, opt_b, opt_c, x, y, w, g.count, h, byte14);
  head.resize(23);
  put16(head.data() + 19, round_up8(area_w));
  put16(head.data() + 21, area_h);
  return transfer(local_port, ip, head, g, data, ArrayLength(data_high), Trailer::All, true);
}

// ---- wrappers --------------------------------------------------------------

LEDLINK_API int NetSendPicData(int local_port, const char* ip, int area, LEDLINK_HDC pic, int w,
                               int h, int colors, int kind) {
  led_state().last_error.clear();
  Bytes buf;
  if (!picture_buffer(kind == 1 ? Scan16Size(w) : RowsSize(w, h, colors), buf)) return -1;
  const int size = static_cast<int>(buf.size());
  const int r = kind == 1 ? PicToScan16(pic, buf.data(), size, w, h, colors)
                          : PicToRows(pic, buf.data(), size, w, h, colors);
  if (r < 0) return r;
  return retrying(false, [&] {
    return NetPicSendData(local_port, ip, area, buf.data(), size - 1, w, h, colors, kind);
  });
}

LEDLINK_API int NetSendPicOnce(int local_port, const char* ip, LEDLINK_HDC pic, int w, int h,
                               int colors, int kind, int opt_a, int opt_b, int opt_c) {
  Bytes buf;
  if (const int r = picture_array(pic, w, h, colors, buf); r < 0) return r;
  const int size = static_cast<int>(buf.size());
  return NetPicSendOnce(local_port, ip, buf.data(), size - 1, w, h, colors, kind, opt_a, opt_b,
                        opt_c);
}

LEDLINK_API int NetSendPicOnceNew(int local_port, const char* ip, LEDLINK_HDC pic, int x, int y,
                                  int w, int h, int colors, int kind, int opt_a, int opt_b,
                                  int opt_c) {
  return send_array_retrying(pic, x, w, h, colors,
                             [&](const unsigned char* data, int high, int ax, int aw) {
                               return NetPicSendOnceNew(local_port, ip, data, high, ax, y, aw, h,
                                                        colors, kind, opt_a, opt_b, opt_c);
                             });
}

LEDLINK_API int NetSendPicOncePM17(int local_port, const char* ip, int byte4, LEDLINK_HDC pic,
                                   int x, int y, int w, int h, int colors, int kind, int opt_a,
                                   int opt_b, int opt_c, int byte14) {
  return send_array_retrying(pic, x, w, h, colors,
                             [&](const unsigned char* data, int high, int ax, int aw) {
                               return send_pm17(local_port, ip, byte4, data, high, ax, y, aw, h,
                                                colors, kind, opt_a, opt_b, opt_c, byte14);
                             });
}

LEDLINK_API int NetSendPicOnceNew5K(int local_port, const char* ip, LEDLINK_HDC pic, int byte4,
                                    int x, int y, int w, int h, int area_w, int area_h,
                                    int colors, int kind, int opt_a, int opt_b, int opt_c,
                                    int byte14) {
  led_state().last_error.clear();
  x = round_down8(x);
  w = round_down8(w);
  Bytes buf;
  if (!picture_buffer(Rows5KSize(w, h, area_w, area_h, colors), buf)) return -1;
  const int size = static_cast<int>(buf.size());
  const int r = PicToRows5K(pic, buf.data(), size, w, h, area_w, area_h, colors);
  if (r < 0) return r;
  return retrying(true, [&] {
    return NetPicSendOnceNew5K(local_port, ip, buf.data(), size - 1, byte4, x, y, w, h, area_w,
                               area_h, colors, kind, opt_a, opt_b, opt_c, byte14);
  });
}

LEDLINK_API int NetSendString(int local_port, const char* ip, int area, const char* text,
                              const char* font_name, int font_size, int colour_kind, int x, int y,
                              int w, int h, int colors, int kind) {
  const LEDLINK_HDC dc = GDCCreate(w, h);
  DrawRectString(dc, text, font_name, font_size, colour_kind, x, y, w, h);
  const int r = NetSendPicData(local_port, ip, area, dc, w, h, colors, kind);
  GDCFree(dc);
  return r;
}
