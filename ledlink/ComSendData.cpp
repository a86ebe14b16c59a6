#include "ComSendData.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "GenComm.h"
#include "PicToData.h"

namespace {

using Bytes = std::vector<unsigned char>;

unsigned char lo8(long long v) { return static_cast<unsigned char>(v & 0xFF); }
unsigned char hi8(long long v) { return static_cast<unsigned char>((v >> 8) & 0xFF); }

unsigned char xor_of(const Bytes& b) {
  unsigned char x = 0;
  for (unsigned char c : b) x ^= c;
  return x;
}

bool send_all(int handle, const Bytes& b) {
  return Send(handle, b.data(), static_cast<int>(b.size()) - 1, static_cast<int>(b.size())) != 0;
}

// True when `n` bytes fit the array bytes[0..high].
bool fits(const unsigned char* bytes, int high, long long n) {
  if (n < 0 || n > static_cast<long long>(high) + 1) return false;
  return n == 0 || bytes != nullptr;
}

// Discards stale input, sends the attention frame and takes the card's
// answer: one byte, or anything that starts with A5.
bool attention(int handle, int addr) {
  ComFlush(handle);
  send_all(handle, {0xAA, 0x55, hi8(addr), lo8(addr)});
  unsigned char reply[256];
  return ComAttentionAnswer(reply, Gets(handle, reply, sizeof reply - 1));
}

// The attention frame carries the address's two bytes; the command frame
// splits it by division, so address -1 is FF FF there and 00 FF here.
Bytes command_frame(int addr, int cmd, int count) {
  return {0x04, 0x00, lo8(addr / 256), lo8(addr % 256), lo8(cmd), hi8(count), lo8(count)};
}

// Data frame: packet number, length field, data, BCC of all before it.
Bytes data_frame(int number, int length_field, const unsigned char* data, size_t n) {
  Bytes f;
  f.reserve(n + 5);
  f.push_back(hi8(number));
  f.push_back(lo8(number));
  f.push_back(hi8(length_field));
  f.push_back(lo8(length_field));
  if (n) f.insert(f.end(), data, data + n);
  f.push_back(xor_of(f));
  return f;
}

// Sends a data frame and waits for the card's one-byte answer: its BCC.
bool send_acked(int handle, const Bytes& frame) {
  send_all(handle, frame);
  unsigned char reply[256];
  return ComFrameAck(reply, Gets(handle, reply, sizeof reply - 1), frame.back());
}

// One data frame after the handshake; the result of the handle layer.
int handshake_and_frame(int handle, int addr, int cmd, int count, const Bytes& frame) {
  if (ComHandshake(handle, addr, cmd, count) != 0) return -1;
  return send_acked(handle, frame) ? 0 : -2;
}

int list_like(int handle, int addr, int cmd, int count, const unsigned char* bytes, int high,
              int n, int length_field) {
  if (!fits(bytes, high, n)) return -3;
  try {
    return handshake_and_frame(handle, addr, cmd, count,
                               data_frame(1, length_field, bytes, static_cast<size_t>(n)));
  } catch (...) {
    return -3;
  }
}

// Frames i = 0 .. M of L bytes each from data[i * L]; what lies past the end
// of the array goes out as 0.
int send_picture(int handle, int addr, int cmd, long long count, const unsigned char* data,
                 int high, long long frames_last, int frame_len) {
  if (data == nullptr) return -4;
  if (ComHandshake(handle, addr, cmd, static_cast<int>(count & 0xFFFF)) != 0) return -1;
  const long long size = high < 0 ? 0 : static_cast<long long>(high) + 1;
  Bytes chunk(static_cast<size_t>(frame_len));
  for (long long i = 0; i <= frames_last; ++i) {
    const long long from = i * frame_len;
    for (int j = 0; j < frame_len; ++j) {
      const long long at = from + j;
      chunk[static_cast<size_t>(j)] = at < size ? data[at] : 0;
    }
    if (!send_acked(handle, data_frame(static_cast<int>((i + 1) & 0xFFFF), frame_len,
                                        chunk.data(), chunk.size())))
      return -3;
  }
  return 0;
}

// Frame length and the index of the last frame of a picture.
struct PicGeometry {
  int frame_len = 528;
  long long last = 0;
};

// Sizes are 32-bit sums that wrap: huge arguments stay defined and the frame
// count bounded.
long long wrap32(long long v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// False when the geometry cannot be computed (no colours with kind <= 1).
bool picture_geometry(int w, int h, int colors, int kind, PicGeometry& g) {
  long long height = h;
  g.frame_len = 528;
  if (kind <= 1) {
    if (colors == 0) return false;
    g.frame_len = 264;
    height = 128 / static_cast<long long>(colors);
  }
  const long long row_bytes = wrap32((static_cast<long long>(w) - 1) / 8 + 1);
  const long long total = wrap32(wrap32(wrap32(colors * height) * row_bytes) - 1);
  g.last = total / g.frame_len;
  return true;
}

int open_com(int port, int baud) {
  const std::string name = "Com" + std::to_string(port);
  return CommPortOpen(name.c_str(), baud, 'N', 8, 1);
}

// Opens the port, runs `op` on its handle, closes it.
template <class Op>
int on_port(int port, int baud, int on_error, Op op) {
  int handle = 0;
  try {
    handle = open_com(port, baud);
    if (handle == 0) return -1;
    int r = op(handle);
    portClose(handle);
    return r;
  } catch (...) {
    if (handle) portClose(handle);
    return on_error;
  }
}

// The port commands with a 12-byte frame of their own.
int own_frame(int port, int baud, int addr, int cmd, const unsigned char (&payload)[12]) {
  return on_port(port, baud, -3, [&](int handle) {
    if (ComHandshake(handle, addr, cmd, 1) != 0) return -2;
    return send_acked(handle, data_frame(1, 12, payload, sizeof payload)) ? 0 : -4;
  });
}

// Payload of the line-setting frame: AA 55 A5 5A, 11 zero bytes, v, the
// card code of the baud rate, then the IP bytes when given.
Bytes com_set_payload(int v, int baud, const unsigned char* ip) {
  Bytes p(4 + 11, 0);
  p[0] = 0xAA;
  p[1] = 0x55;
  p[2] = 0xA5;
  p[3] = 0x5A;
  p.push_back(hi8(v));
  p.push_back(lo8(v));
  p.push_back(lo8(BaudCode(baud, 59)));
  if (ip) p.insert(p.end(), ip, ip + 4);
  return p;
}

// The card data of a picture: kind 2 row by row, else in 16-row scan.
// The buffer holds what the converter writes; the rest of the transfer
// goes out as zeros. False when the picture cannot be converted.
bool convert_picture(LEDLINK_HDC pic, int w, int h, int colors, int kind, Bytes& out) {
  const long long row_bytes = (static_cast<long long>(w) - 1) / 8 + 1;
  if (kind == 2) {
    if (PicToRows(pic, nullptr, 0, w, h, colors) != 0) return false;
    const long long planes = colors == 1 ? 1 : 2;
    long long size = static_cast<long long>(h) * std::min<long long>(colors, planes) * row_bytes;
    out.assign(static_cast<size_t>(std::max(size, 0LL)), 0);
    return PicToRows(pic, out.data(), static_cast<int>(out.size()), w, h, colors) == 0;
  }
  if (PicToScan16(pic, nullptr, 0, w, h, colors) != 0) return false;
  out.assign(static_cast<size_t>(std::max(row_bytes * 128, 0LL)), 0);
  return PicToScan16(pic, out.data(), static_cast<int>(out.size()), w, h, colors) == 0;
}

int high_of(const Bytes& b) { return static_cast<int>(b.size()) - 1; }

// The picture converted, then `send(handle, data, high)` on the opened
// port; -4 when it cannot be converted or the port fails.
template <class Send>
int send_picture(int port, int baud, LEDLINK_HDC pic, int w, int h, int colors, int kind,
                 Send send) {
  Bytes data;
  try {
    if (!convert_picture(pic, w, h, colors, kind, data)) return -4;
  } catch (...) {
    return -4;
  }
  return on_port(port, baud, -4,
                 [&](int handle) { return send(handle, data.data(), high_of(data)); });
}

}  // namespace

LEDLINK_API int GetBcc(const unsigned char* bytes, int high, int first, int last) {
  if (bytes == nullptr) return 0;
  if (first < 0) first = 0;
  if (last > high) last = high;
  unsigned char x = 0;
  for (long long i = first; i <= last; ++i) x ^= bytes[i];
  return x;
}

bool ComAttentionAnswer(const unsigned char* reply, int n) {
  return n == 1 || (n > 0 && reply[0] == 0xA5);
}

bool ComCommandEcho(const unsigned char* reply, int n, int cmd, int count) {
  return n == 3 && reply[0] == lo8(cmd) && reply[1] == hi8(count) && reply[2] == lo8(count);
}

bool ComFrameAck(const unsigned char* reply, int n, unsigned char bcc) {
  return n == 1 && reply[0] == bcc;
}

int ComParamReply(const unsigned char* reply, int n) {
  return n == 26 && reply[0] == 0 && reply[1] == 0 && reply[2] == 0 ? 26 : -2;
}

int ComHandshake(int handle, int addr, int cmd, int count) {
  try {
    if (!attention(handle, addr)) return -1;
    const Bytes command = command_frame(addr, cmd, count);
    send_all(handle, command);
    unsigned char reply[256];
    return ComCommandEcho(reply, Gets(handle, reply, sizeof reply - 1), cmd, count) ? 0 : -2;
  } catch (...) {
    return -2;
  }
}

LEDLINK_API int ComListSend(int handle, int addr, const unsigned char* bytes, int high, int n) {
  return list_like(handle, addr, 2, 1, bytes, high, n, n);
}

LEDLINK_API int ComListSendNew(int handle, int addr, const unsigned char* bytes, int high, int n) {
  return list_like(handle, addr, 2, 257, bytes, high, n, n);
}

LEDLINK_API int ComTimeSend(int handle, int addr, const unsigned char* bytes, int high, int n) {
  return list_like(handle, addr, 13, 1, bytes, high, n, n);
}

LEDLINK_API int ComCardParamSet(int handle, int addr, const unsigned char* bytes, int high, int n) {
  return list_like(handle, addr, 0, 1, bytes, high, n, 18);
}

LEDLINK_API int ComComSet(int handle, int addr, int v, int baud) {
  try {
    const Bytes p = com_set_payload(v, baud, nullptr);
    return handshake_and_frame(handle, addr, 15, 1, data_frame(1, 18, p.data(), p.size()));
  } catch (...) {
    return -3;
  }
}

LEDLINK_API int ComIPComSet(int handle, int addr, int v, int baud, const char* ip) {
  unsigned char ip_bytes[4];
  if (ParseIPText(ip, ip_bytes) != 0) return -1;
  try {
    const Bytes p = com_set_payload(v, baud, ip_bytes);
    return handshake_and_frame(handle, addr, 15, 1, data_frame(1, 22, p.data(), p.size()));
  } catch (...) {
    return -3;
  }
}

LEDLINK_API int ComCardParamGet(int handle, int addr, unsigned char* buffer, int size) {
  try {
    if (!attention(handle, addr)) return -1;
    send_all(handle, command_frame(addr, 0, 0));
    return ComParamReply(buffer, GetsLong(handle, buffer, size));
  } catch (...) {
    return -2;
  }
}

LEDLINK_API int ComPicSendData(int handle, int addr, int area, const unsigned char* data, int high,
                               int w, int h, int colors, int kind) {
  try {
    PicGeometry g;
    if (!picture_geometry(w, h, colors, kind, g)) return -4;
    long long count = g.last + 1;
    if (kind == 0) count += (static_cast<long long>(w / 8) - 1) * 256;
    return send_picture(handle, addr, 16 + area, count, data, high, g.last, g.frame_len);
  } catch (...) {
    return -4;
  }
}

LEDLINK_API int ComPicSendDataOnce(int handle, int addr, const unsigned char* data, int high, int w,
                                   int h, int colors, int kind, int extra) {
  try {
    PicGeometry g;
    if (!picture_geometry(w, h, colors, kind, g)) return -4;
    const long long count = g.last + 1 + static_cast<long long>(extra) * 256;
    return send_picture(handle, addr, 11, count, data, high, g.last, g.frame_len);
  } catch (...) {
    return -4;
  }
}

LEDLINK_API int ComSetLightness(int port, int baud, int addr, int v) {
  const unsigned char p[12] = {lo8(v)};
  return own_frame(port, baud, addr, 7, p);
}

LEDLINK_API int ComCheckDateTime(int port, int baud, int addr, int offset) {
  unsigned char p[12] = {};
  try {
    CardTimeBytes(CardTimeNow(offset), p + 5);
  } catch (...) {
    return -3;
  }
  return own_frame(port, baud, addr, 8, p);
}

LEDLINK_API int ComShut(int port, int baud, int addr, int mode) {
  const unsigned char p[12] = {lo8(static_cast<long long>(mode) * 64)};
  return own_frame(port, baud, addr, 4, p);
}

LEDLINK_API int ComSetAutoOpen(int port, int baud, int addr, int t1, int t2, int t3, int t4,
                               int mode) {
  const unsigned char p[12] = {lo8(static_cast<long long>(mode) * 64 + 128), BcdByte(t1), BcdByte(t2),
                               BcdByte(t3), BcdByte(t4)};
  return own_frame(port, baud, addr, 4, p);
}

LEDLINK_API int ComSendList(int port, int baud, int addr, const unsigned char* bytes, int high,
                            int n) {
  return on_port(port, baud, -3, [&](int h) { return ComListSend(h, addr, bytes, high, n); });
}

LEDLINK_API int ComSendListNew(int port, int baud, int addr, const unsigned char* bytes, int high,
                               int n) {
  return on_port(port, baud, -3, [&](int h) { return ComListSendNew(h, addr, bytes, high, n); });
}

LEDLINK_API int ComSetCardParam(int port, int baud, int addr, const unsigned char* bytes, int high,
                                int n) {
  return on_port(port, baud, -3, [&](int h) { return ComCardParamSet(h, addr, bytes, high, n); });
}

LEDLINK_API int ComGetCardParam(int port, int baud, int addr, unsigned char* buffer, int size) {
  return on_port(port, baud, -2, [&](int h) { return ComCardParamGet(h, addr, buffer, size); });
}

LEDLINK_API int ComSetCom(int port, int baud, int addr, int v, int card_baud) {
  return on_port(port, baud, -3, [&](int h) { return ComComSet(h, addr, v, card_baud); });
}

LEDLINK_API int ComSetIPCom(int port, int baud, int addr, int v, int card_baud, const char* ip) {
  return on_port(port, baud, -3, [&](int h) { return ComIPComSet(h, addr, v, card_baud, ip); });
}

LEDLINK_API int ComSendTime(int port, int baud, int addr, int window, int x, int y, int w, int h,
                            int byte_a, int byte_b, const char* format, double date_time) {
  unsigned char record[1025];
  const int n = MakeTimeWindow(window, x, y, w, h, byte_a, byte_b, format, date_time, record,
                               sizeof record);
  if (n < 0) return -3;
  return on_port(port, baud, -3,
                 [&](int handle) { return ComTimeSend(handle, addr, record, n - 1, n); });
}

LEDLINK_API int ComSendPicData(int port, int baud, int addr, int area, LEDLINK_HDC pic, int w,
                               int h, int colors, int kind) {
  return send_picture(port, baud, pic, w, h, colors, kind,
                      [&](int handle, const unsigned char* data, int high) {
                        return ComPicSendData(handle, addr, area, data, high, w, h, colors, kind);
                      });
}

LEDLINK_API int ComSendPicDataOnce(int port, int baud, int addr, LEDLINK_HDC pic, int w, int h,
                                   int colors, int kind, int extra) {
  return send_picture(port, baud, pic, w, h, colors, kind,
                      [&](int handle, const unsigned char* data, int high) {
                        return ComPicSendDataOnce(handle, addr, data, high, w, h, colors, kind,
                                                  extra);
                      });
}

LEDLINK_API int ComSendString(int port, int baud, int addr, int area, const char* text,
                              const char* font, int font_size, int colour_kind, int x, int y, int w,
                              int h, int colors, int kind) {
  const LEDLINK_HDC dc = GDCCreate(w, h);
  DrawRectString(dc, text, font, font_size, colour_kind, x, y, w, h);
  const int r = ComSendPicData(port, baud, addr, area, dc, w, h, colors, kind);
  GDCFree(dc);
  return r;
}
