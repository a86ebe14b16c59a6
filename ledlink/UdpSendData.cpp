/*
 * Builds the datagrams of the card's commands and carries each command through one socket: open,
 * send, wait for the reply, close. Most commands prepare their frames as byte vectors and hand
 * them to run_frames, which stops at the first one that fails. List, time and train commands send
 * a 19-byte header with a packet count, then packets numbered from 1. The train senders also
 * record their kind in the shared LedState; while capture is on, that kind selects the file that
 * receives the frames instead of the card. The capture folder has to be set before capture is
 * switched on, because the files are opened at that moment.
 */
#include "UdpSendData.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LedState.h"
#include "PicToData.h"
#include "UdpSockteUnit.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kAckLen = 19;
constexpr int kSendBuffer = 4096;
// Four bytes of the buffer go to the packet number and length, leaving 4092 for data. make_packet
// does not check this, so its callers must keep within it.
constexpr int kMaxPacketData = kSendBuffer - 4;

// High byte first: 0x1234 becomes 12 34. Higher bits are dropped, so -1 goes out as FF FF.
void put16(unsigned char* p, int v) {
  p[0] = static_cast<unsigned char>((v >> 8) & 0xFF);
  p[1] = static_cast<unsigned char>(v & 0xFF);
}

// Packet number, data length, data.
Bytes make_packet(int number, const unsigned char* data, int len) {
  // len must not be negative, since the cast would turn it into a huge size. With len 0 the packet
  // is just its 4-byte head and data may be null.
  Bytes p(4 + static_cast<std::size_t>(len));
  put16(p.data(), number);
  put16(p.data() + 2, len);
  if (len > 0) std::memcpy(p.data() + 4, data, static_cast<std::size_t>(len));
  return p;
}

// Runs one command: opens the socket, sends each frame while the result
// stays 0, closes the socket.
int run_frames(int local_port, const char* ip, int port, const std::vector<Bytes>& frames,
               int reply_len) {
  const int sock = SocketOpen(local_port);
  if (sock < 0) return -1;
  int result = 0;
  // A later frame goes out only after the one before it got a reply of the right length, so a
  // refused header stops its packets. The loop breaks rather than returns so that the socket is
  // still closed.
  for (const Bytes& f : frames) {
    result = Exchange(sock, ip, port, f.data(), static_cast<int>(f.size()), reply_len);
    if (result != 0) break;
  }
  SocketClose(sock);
  return result;
}

// The fill covers only what head leaves open: 4 head bytes and a total of 19 give 15 fill bytes. A
// head longer than total would be cut.
Bytes fixed_frame(std::initializer_list<unsigned char> head, std::size_t total, unsigned char fill) {
  Bytes f(head);
  f.resize(total, fill);
  return f;
}

// Bytes the host's array holds for a command that sends n of them.
bool array_holds(const unsigned char* data, int data_high, int n) {
  // data_high is an index, so 9 allows n up to 10. A null array passes only with n = 0.
  return n >= 0 && (n == 0 || data) && n <= ArrayLength(data_high);
}

// ---- capture ---------------------------------------------------------------

// Capture writes go to the train kind's file; a write that does not reach
// the file fails the command.
int capture_write(const Bytes& frame) {
  LedState& st = led_state();
  // Index 0 is train information, index 1 train strings. The pointer is null when no name was set
  // or the file could not be opened, and the command then returns -2.
  std::FILE* f = st.capture_file[st.train_kind == 2 ? 1 : 0];
  if (!f) return -2;
  if (!frame.empty() && std::fwrite(frame.data(), 1, frame.size(), f) != frame.size()) return -2;
  return 0;
}

void close_capture_files() {
  LedState& st = led_state();
  for (std::FILE*& f : st.capture_file) {
    if (f) std::fclose(f);
    f = nullptr;
  }
}

// ---- trains ----------------------------------------------------------------

// Splits at '|'; parts beyond the last slot go into the last slot, so the
// last part wins.
std::vector<std::string> split_slots(const char* texts, std::size_t slots) {
  // slots must be at least 1. With 4 slots, "a|b|c|d|e" gives a, b, c, e: the index stays at 3, so
  // e overwrites d. Null text leaves all slots empty.
  std::vector<std::string> out(slots);
  const std::string all = texts ? texts : "";
  std::size_t slot = 0, start = 0;
  for (;;) {
    const std::size_t bar = all.find('|', start);
    out[slot] = all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (bar == std::string::npos) break;
    start = bar + 1;
    if (slot + 1 < slots) ++slot;
  }
  return out;
}

int send_train(int local_port, const char* ip, int header_kind, int value_a, int value_b,
               std::size_t slots, const char* texts, const unsigned char* attrs, int attrs_high) {
  std::vector<Bytes> frames;
  // Built here rather than by MakeCmdHead because the bytes not set stay 0 instead of 0xAA. The
  // slot count at offset 15 announces the packets that follow.
  Bytes head(19, 0);
  head[2] = 0x0E;
  head[3] = static_cast<unsigned char>(header_kind);
  put16(head.data() + 4, value_a);
  put16(head.data() + 6, value_b);
  put16(head.data() + 15, static_cast<int>(slots));
  frames.push_back(head);
  const int attrs_len = attrs ? ArrayLength(attrs_high) : 0;
  const auto parts = split_slots(texts, slots);
  for (std::size_t j = 0; j < slots; ++j) {
    const std::string& text = parts[j];
    // The 8 attribute bytes share the packet, so a slot's text may have up to 4084 bytes. All
    // frames are built before the socket is opened, so an overlong text returns -2 with nothing
    // sent or captured.
    if (text.size() > static_cast<std::size_t>(kMaxPacketData - 8)) return -2;
    Bytes data(8 + text.size(), 0);
    // Attribute bytes the caller's array does not hold are sent as 0.
    for (int k = 0; k < 8; ++k) {
      // Slot j owns attribute bytes 8j to 8j+7. With attrs_high 27, slot 3 (24 to 31) gets four
      // real bytes and four zeros.
      const long long at = static_cast<long long>(j) * 8 + k;
      if (at < attrs_len) data[k] = attrs[at];
    }
    std::memcpy(data.data() + 8, text.data(), text.size());
    frames.push_back(make_packet(static_cast<int>(j) + 1, data.data(), static_cast<int>(data.size())));
  }

  if (!led_state().capture_on) return run_frames(local_port, ip, kDisplayPort, frames, kAckLen);
  // Captured: the same bytes go to the file; the socket is still opened
  // first, as for a card.
  const int sock = SocketOpen(local_port);
  if (sock < 0) return -1;
  int result = 0;
  for (const Bytes& f : frames) {
    result = capture_write(f);
    if (result != 0) break;
  }
  std::FILE* f = led_state().capture_file[led_state().train_kind == 2 ? 1 : 0];
  // fwrite may only have filled the stream's buffer; flushing lets a late write error show up in
  // this command's result. An earlier error code is kept.
  if (f && std::fflush(f) != 0 && result == 0) result = -2;
  SocketClose(sock);
  return result;
}

}  // namespace

// ---- shared ----------------------------------------------------------------

void MakeCmdHead(int code, int count, unsigned char out[19]) {
  std::memset(out, 0, 19);
  out[2] = static_cast<unsigned char>(code & 0xFF);
  // The fill must come before out[3] is set, or it would erase the 0x01 that marks codes above
  // 256. Code 258 gives 02 01 at offsets 2 and 3.
  std::memset(out + 3, 0xAA, 12);
  if (code > 256) out[3] = 0x01;
  put16(out + 15, count);
}

// Only the length of the reply is judged; its bytes are discarded.
int Exchange(int sock, const char* ip, int port, const unsigned char* data, int length,
             int reply_len) {
  if (SendDatagram(sock, ip, port, data, length) != 0) return -2;
  unsigned char reply[4097];
  return ReplyResult(WaitReply(sock, ReplyPeerOf(ip, port), reply, sizeof reply), reply_len);
}

int ReplyResult(int received, int reply_len) {
  if (received <= 0) return -3;
  return received == reply_len ? 0 : -4;
}

// ---- settings and capture --------------------------------------------------

LEDLINK_API void NetSetSenddataNum(int retry_count) { led_state().retry_count = retry_count; }

LEDLINK_API void NetGetErrmsg(const char** text) {
  if (text) *text = led_state().last_error.c_str();
}

LEDLINK_API void setsaveusbfilename(const char* folder) {
  // The conversion to UTF-8 comes before the separators are replaced, because the second byte of a
  // GBK character can equal a backslash and would otherwise be altered.
  std::string dir;
  if (folder) {
    std::int32_t len = 0;
    // The pointer must come from a counted text: a plain C string has no length in front of it.
    // memcpy avoids relying on the alignment of that address.
    std::memcpy(&len, folder - 4, 4);
    // The NUL after the text bounds the read should the length be damaged.
    if (len > 0) dir = GbkToUtf8(folder, strnlen(folder, static_cast<std::size_t>(len)));
  }
  // The host names folders its own way ("E:\"): separators become '/', and a
  // folder without a closing separator still gets the files inside it.
  std::replace(dir.begin(), dir.end(), '\\', '/');
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  LedState& st = led_state();
  st.capture_name[0] = dir + "lieche.esu";
  st.capture_name[1] = dir + "changyong.esu";
}

LEDLINK_API void setsaveusbflag(int on) {
  LedState& st = led_state();
  // Only the low byte counts, so 256 switches capture off.
  st.capture_on = static_cast<unsigned char>(on & 0xFF);
  // Open files are closed before "wb" reopens them. Switching capture on again while it is on
  // therefore empties both files.
  close_capture_files();
  if (!st.capture_on) return;
  for (int i = 0; i < 2; ++i) {
    if (!st.capture_name[i].empty()) st.capture_file[i] = std::fopen(st.capture_name[i].c_str(), "wb");
  }
}

LEDLINK_API int NetTrainInfoSaveToUsb(int value) {
  led_state().train_save_value = value;
  return 0;
}

// ---- card commands ---------------------------------------------------------

LEDLINK_API int NetSetLightness(int local_port, const char* ip, int brightness) {
  // There is no range check: 300 is sent as 44.
  Bytes f = fixed_frame({0x00, 0x00, 0x07, static_cast<unsigned char>(brightness)}, 19, 0xAA);
  return run_frames(local_port, ip, kDisplayPort, {f}, kAckLen);
}

LEDLINK_API int NetCheckDateTime(int local_port, const char* ip, int offset_seconds) {
  unsigned char t[7];
  CardTimeBytes(CardTimeNow(offset_seconds), t);
  // The time bytes must start at offset 8, so the head is exactly 8 bytes; 7 time bytes follow,
  // then 0xAA up to 19.
  Bytes f = fixed_frame({0x00, 0x00, 0x08, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, 8, 0);
  f.insert(f.end(), t, t + 7);
  f.resize(19, 0xAA);
  return run_frames(local_port, ip, kDisplayPort, {f}, kAckLen);
}

LEDLINK_API int NetShut(int local_port, const char* ip, int mode) {
  // Unsigned arithmetic keeps the product defined for any mode. Mode 1 gives 0x40, mode 3 gives
  // 0xC0.
  Bytes f = fixed_frame({0x00, 0x00, 0x00, static_cast<unsigned char>(static_cast<unsigned>(mode) * 64u), 0, 0, 0, 0}, 19, 0xAA);
  return run_frames(local_port, ip, kDisplayPort, {f}, kAckLen);
}

LEDLINK_API int NetSetAutoOpen(int local_port, const char* ip, int t1, int t2, int t3, int t4,
                               int mode) {
  // Same command byte as NetShut, but with 128 added to the mode byte and four BCD bytes in place
  // of the zeros. Mode 1 gives 64 + 128 = 0xC0, and a t1 of 23 is sent as 0x23.
  Bytes f = fixed_frame({0x00, 0x00, 0x00, static_cast<unsigned char>(static_cast<unsigned>(mode) * 64u + 128u), BcdByte(t1),
                         BcdByte(t2), BcdByte(t3), BcdByte(t4)},
                        19, 0xAA);
  return run_frames(local_port, ip, kDisplayPort, {f}, kAckLen);
}

LEDLINK_API int NetCardParamGet(int local_port, const char* ip, unsigned char* buf, int size) {
  const Bytes f = fixed_frame({0x55, 0xAA, 0x5A, 0xA5}, 18, 0xAA);
  // Does not go through run_frames, because the reply has to land in the caller's buffer and
  // success is reported as 18 rather than 0.
  const int sock = SocketOpen(local_port);
  if (sock < 0) return -1;
  int result = -2;
  if (SendDatagram(sock, ip, kParamPort, f.data(), static_cast<int>(f.size())) == 0) {
    const int r = ReplyResult(WaitReply(sock, ReplyPeerOf(ip, kParamPort), buf, size), 18);
    result = r == 0 ? 18 : r;
  }
  SocketClose(sock);
  return result;
}

LEDLINK_API int NetCardParamSet(int local_port, const char* ip, int port,
                                const unsigned char* data, int data_high, int n) {
  if (!array_holds(data, data_high, n)) return -2;
  return run_frames(local_port, ip, port, {Bytes(data, data + n)}, 18);
}

LEDLINK_API int NetIPSet(int local_port, const char* ip, int value, const char* new_ip) {
  unsigned char addr[4];
  // The address is parsed before the socket is opened, so invalid text sends nothing.
  if (ParseIPText(new_ip, addr) != 0) return -1;
  Bytes f = {0xAA, 0x55, 0xA5, 0x5A, 0, 0, addr[0], addr[1], addr[2], addr[3]};
  put16(f.data() + 4, value);
  return run_frames(local_port, ip, kIPSetPort, {f}, 10);
}

static int send_list(int local_port, const char* ip, const unsigned char* data, int data_high,
                     int n) {
  if (!array_holds(data, data_high, n) || n > kMaxPacketData) return -2;
  Bytes head(19);
  MakeCmdHead(2, 1, head.data());
  return run_frames(local_port, ip, kDisplayPort, {head, make_packet(1, data, n)}, kAckLen);
}

LEDLINK_API int NetListSend(int local_port, const char* ip, const unsigned char* data,
                            int data_high, int n) {
  // Taken by value: the frame is built from a copy.
  if (!array_holds(data, data_high, n)) return -2;
  // The check above must come first, since a negative n would give the copy an invalid range. With
  // n = 0 the last index passed on is -1, which ArrayLength reads as an empty array.
  const Bytes copy(data, data + n);
  return send_list(local_port, ip, copy.data(), n - 1, n);
}

LEDLINK_API int NetListSendNew(int local_port, const char* ip, const unsigned char* data,
                               int data_high, int n) {
  return send_list(local_port, ip, data, data_high, n);
}

LEDLINK_API int NetSendTime(int local_port, const char* ip, int port, int window, int x, int y,
                            int w, int h, int byte_a, int byte_b, const char* format,
                            double date_time) {
  // A record of up to 1025 bytes is well under the 4092-byte packet limit, so no further length
  // check is needed.
  unsigned char record[1025];
  const int n = MakeTimeWindow(window, x, y, w, h, byte_a, byte_b, format, date_time, record,
                               sizeof record);
  if (n < 0) return -2;
  Bytes head(19);
  MakeCmdHead(13, 1, head.data());
  return run_frames(local_port, ip, port, {head, make_packet(1, record, n)}, kAckLen);
}

LEDLINK_API int NetSendTrainInfo(int local_port, const char* ip, int value_a, int value_b, int,
                                 const char* texts, const unsigned char* attrs, int attrs_high) {
  // Must be set before send_train, which reads it to pick the capture file. The four slots use 32
  // attribute bytes.
  led_state().train_kind = 1;
  return send_train(local_port, ip, 2, value_a, value_b, 4, texts, attrs, attrs_high);
}

LEDLINK_API int NetSendTrainString(int local_port, const char* ip, const char* texts,
                                   const unsigned char* attrs, int attrs_high) {
  // Selects the second capture file. Eleven slots use 88 attribute bytes, and both header values
  // are sent as 0.
  led_state().train_kind = 2;
  return send_train(local_port, ip, 1, 0, 0, 11, texts, attrs, attrs_high);
}
