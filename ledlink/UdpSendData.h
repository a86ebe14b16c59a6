// The LED card's UDP protocol. Every command opens a socket on the caller's
// local port, sends its datagrams to the card, waits for the card's reply to
// each, closes the socket and returns a result code:
//   0 success; -1 the local socket cannot be opened (NetIPSet: also a new IP
//   text that is not an address); -2 the send failed (also a frame that does
//   not fit the 4096-byte send buffer or bytes the caller's array does not
//   hold); -3 no reply within 1000 ms; -4 a reply of the wrong length.
// Byte arrays are (pointer, index of the last byte). Integers sent as one
// byte use their low 8 bits, as two bytes their low 16 bits big-endian.
#pragma once

#include "ledlink_api.h"

// Card ports.
constexpr int kDisplayPort = 11026;
constexpr int kParamPort = 11025;
constexpr int kIPSetPort = 11024;

// ---- settings and capture --------------------------------------------------

// Further attempts of the retrying picture senders (negative: none at all).
LEDLINK_API void NetSetSenddataNum(int retry_count);
// The error text of the last picture wrapper: "," and the resume index after
// each attempt. The pointer stays valid until the next wrapper call.
LEDLINK_API void NetGetErrmsg(const char** text);
// Capture folder as a counted text (the 32-bit length in the 4 bytes before
// the first character): the capture files are <folder>lieche.esu (train
// information) and <folder>changyong.esu (train strings).
LEDLINK_API void setsaveusbfilename(const char* folder);
// Nonzero low byte: capture on, both files created empty; zero: files closed.
LEDLINK_API void setsaveusbflag(int on);
// Stored and never used; returns 0.
LEDLINK_API int NetTrainInfoSaveToUsb(int value);

// ---- card commands ---------------------------------------------------------

LEDLINK_API int NetSetLightness(int local_port, const char* ip, int brightness);
// The card clock set to the library clock's local time plus offset seconds.
LEDLINK_API int NetCheckDateTime(int local_port, const char* ip, int offset_seconds);
LEDLINK_API int NetShut(int local_port, const char* ip, int mode);
LEDLINK_API int NetSetAutoOpen(int local_port, const char* ip, int t1, int t2, int t3, int t4,
                               int mode);
// Copies the card's 18-byte parameter reply into buf (at most size bytes);
// returns 18 or a negative code.
LEDLINK_API int NetCardParamGet(int local_port, const char* ip, unsigned char* buf, int size);
// Sends the first n bytes of the array unchanged to ip:port.
LEDLINK_API int NetCardParamSet(int local_port, const char* ip, int port,
                                const unsigned char* data, int data_high, int n);
LEDLINK_API int NetIPSet(int local_port, const char* ip, int value, const char* new_ip);
// A list of n bytes (NetListSend takes a copy of the array; the frames are the same).
LEDLINK_API int NetListSend(int local_port, const char* ip, const unsigned char* data,
                            int data_high, int n);
LEDLINK_API int NetListSendNew(int local_port, const char* ip, const unsigned char* data,
                               int data_high, int n);
// A text window with a time format; date_time is a day count.
LEDLINK_API int NetSendTime(int local_port, const char* ip, int port, int window, int x, int y,
                            int w, int h, int byte_a, int byte_b, const char* format,
                            double date_time);
// Texts separated by '|' into 4 slots (train information) or 11 (train
// strings), each with 8 attribute bytes of the array.
LEDLINK_API int NetSendTrainInfo(int local_port, const char* ip, int value_a, int value_b,
                                 int ignored, const char* texts, const unsigned char* attrs,
                                 int attrs_high);
LEDLINK_API int NetSendTrainString(int local_port, const char* ip, const char* texts,
                                   const unsigned char* attrs, int attrs_high);

// ---- pictures (UdpSendPicData.cpp) -----------------------------------------
// Senders of ready card data (the array is read, never written):
LEDLINK_API int NetPicSendData(int local_port, const char* ip, int area, const unsigned char* data,
                               int data_high, int w, int h, int colors, int kind);
LEDLINK_API int NetPicSendOnce(int local_port, const char* ip, const unsigned char* data,
                               int data_high, int w, int h, int colors, int kind, int opt_a,
                               int opt_b, int opt_c);
LEDLINK_API int NetPicSendOnceNew(int local_port, const char* ip, const unsigned char* data,
                                  int data_high, int x, int y, int w, int h, int colors, int kind,
                                  int opt_a, int opt_b, int opt_c);
LEDLINK_API int NetPicSendOnceNew5K(int local_port, const char* ip, const unsigned char* data,
                                    int data_high, int byte4, int x, int y, int w, int h,
                                    int area_w, int area_h, int colors, int kind, int opt_a,
                                    int opt_b, int opt_c, int byte14);
// Wrappers that convert a picture first; the retrying ones return the number
// of attempts, negative when the last one failed.
LEDLINK_API int NetSendPicData(int local_port, const char* ip, int area, LEDLINK_HDC pic, int w,
                               int h, int colors, int kind);
LEDLINK_API int NetSendPicOnce(int local_port, const char* ip, LEDLINK_HDC pic, int w, int h,
                               int colors, int kind, int opt_a, int opt_b, int opt_c);
LEDLINK_API int NetSendPicOnceNew(int local_port, const char* ip, LEDLINK_HDC pic, int x, int y,
                                  int w, int h, int colors, int kind, int opt_a, int opt_b,
                                  int opt_c);
LEDLINK_API int NetSendPicOncePM17(int local_port, const char* ip, int byte4, LEDLINK_HDC pic,
                                   int x, int y, int w, int h, int colors, int kind, int opt_a,
                                   int opt_b, int opt_c, int byte14);
LEDLINK_API int NetSendPicOnceNew5K(int local_port, const char* ip, LEDLINK_HDC pic, int byte4,
                                    int x, int y, int w, int h, int area_w, int area_h,
                                    int colors, int kind, int opt_a, int opt_b, int opt_c,
                                    int byte14);
// Draws the text on the drawing bitmap and sends it as NetSendPicData does.
LEDLINK_API int NetSendString(int local_port, const char* ip, int area, const char* text,
                              const char* font_name, int font_size, int colour_kind, int x, int y,
                              int w, int h, int colors, int kind);

// ---- shared by the command files -------------------------------------------

// The 19-byte command header: command code, count of packets that follow.
void MakeCmdHead(int code, int count, unsigned char out[19]);
// Sends one datagram and checks the card's reply: 0 when the reply has
// reply_len bytes, -2 send failed, -3 no reply, -4 another length.
int Exchange(int sock, const char* ip, int port, const unsigned char* data, int length,
             int reply_len);
// The result of a reply wait that returned `received` (WaitReply): 0 when
// it is reply_len bytes long, -3 nothing, -4 another length.
int ReplyResult(int received, int reply_len);
