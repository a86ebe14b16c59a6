// Card commands over a serial line. Cards on one line answer to a 16-bit
// address; every command is an attention exchange, a command exchange and
// data frames that the card acknowledges with their check byte.
//
// Handle layer (port handle, card address, ...): 0 success, -1 handshake
// failed, -2 acknowledgement missing or different, -3 bad arguments or an
// internal failure. The picture senders: 0, -1 handshake, -3 acknowledgement,
// -4 bad arguments or an internal failure.
//
// Port layer (port number, baud, card address, ...): opens "Com<port>" at the
// baud with no parity, 8 data bits and 1 stop bit, runs the command and
// closes the port; -1 when the port cannot be opened.
//
// Byte arrays come as two arguments: a pointer to the first byte and the
// index of the last byte. A count that runs past the array is refused.
#pragma once
#include "ledlink_api.h"

// XOR of bytes[first .. last] (inclusive) of the array bytes[0..high]; 0 when
// last < first. Indices outside the array are not read.
LEDLINK_API int GetBcc(const unsigned char* bytes, int high, int first, int last);

// What the card's answers mean; `reply` holds the n bytes a reader returned
// (n = 0 for none).
// Attention answered: one byte, or anything that starts with A5.
bool ComAttentionAnswer(const unsigned char* reply, int n);
// The command frame echoed: command code and count, 3 bytes.
bool ComCommandEcho(const unsigned char* reply, int n, int cmd, int count);
// A data frame acknowledged: its check byte alone.
bool ComFrameAck(const unsigned char* reply, int n, unsigned char bcc);
// The parameter block: 26 when it is 26 bytes starting 00 00 00, else -2.
int ComParamReply(const unsigned char* reply, int n);

// Attention frame, command frame and their answers. 0, -1 no or wrong answer
// to the attention, -2 no or wrong echo of the command.
int ComHandshake(int handle, int addr, int cmd, int count);

// ---- handle layer ------------------------------------------------------------

LEDLINK_API int ComListSend(int handle, int addr, const unsigned char* bytes, int high, int n);
LEDLINK_API int ComListSendNew(int handle, int addr, const unsigned char* bytes, int high, int n);
// The bytes are a text-window record.
LEDLINK_API int ComTimeSend(int handle, int addr, const unsigned char* bytes, int high, int n);
// The frame's length field says 18 whatever n is.
LEDLINK_API int ComCardParamSet(int handle, int addr, const unsigned char* bytes, int high, int n);
// Line settings of the card: address value v and the card code of the baud
// rate (59 for a rate without one).
LEDLINK_API int ComComSet(int handle, int addr, int v, int baud);
// The same with the card's IP address; -1 for an invalid IP text.
LEDLINK_API int ComIPComSet(int handle, int addr, int v, int baud, const char* ip);
// Reads the card's parameter block into buffer[0 .. size-1]: 26, -1 when the
// attention fails, -2 for any other answer.
LEDLINK_API int ComCardParamGet(int handle, int addr, unsigned char* buffer, int size);

// Picture data in frames of 528 bytes (264 when packet kind <= 1).
LEDLINK_API int ComPicSendData(int handle, int addr, int area, const unsigned char* data, int high,
                               int w, int h, int colors, int kind);
LEDLINK_API int ComPicSendDataOnce(int handle, int addr, const unsigned char* data, int high, int w,
                                   int h, int colors, int kind, int extra);

// ---- port layer --------------------------------------------------------------
// The commands with frames of their own: 0, -1 port, -2 handshake,
// -3 internal failure, -4 acknowledgement missing or different.

LEDLINK_API int ComSetLightness(int port, int baud, int addr, int v);
// Sets the card clock to the library clock plus offset seconds.
LEDLINK_API int ComCheckDateTime(int port, int baud, int addr, int offset);
LEDLINK_API int ComShut(int port, int baud, int addr, int mode);
LEDLINK_API int ComSetAutoOpen(int port, int baud, int addr, int t1, int t2, int t3, int t4,
                               int mode);

// The handle-layer commands on a port of their own.
LEDLINK_API int ComSendList(int port, int baud, int addr, const unsigned char* bytes, int high,
                            int n);
LEDLINK_API int ComSendListNew(int port, int baud, int addr, const unsigned char* bytes, int high,
                               int n);
LEDLINK_API int ComSetCardParam(int port, int baud, int addr, const unsigned char* bytes, int high,
                                int n);
LEDLINK_API int ComGetCardParam(int port, int baud, int addr, unsigned char* buffer, int size);
LEDLINK_API int ComSetCom(int port, int baud, int addr, int v, int card_baud);
LEDLINK_API int ComSetIPCom(int port, int baud, int addr, int v, int card_baud, const char* ip);

// A time window: the text-window record of the format text, with the time
// bytes of date_time (days since 30 December 1899) when the text holds "%e"
// or "%b". -3 when the format text is longer than 1010 bytes.
LEDLINK_API int ComSendTime(int port, int baud, int addr, int window, int x, int y, int w, int h,
                            int byte_a, int byte_b, const char* format, double date_time);

// Pictures: kind 2 converts row by row, every other kind in 16-row scan; -4
// when the picture cannot be converted.
LEDLINK_API int ComSendPicData(int port, int baud, int addr, int area, LEDLINK_HDC pic, int w,
                               int h, int colors, int kind);
LEDLINK_API int ComSendPicDataOnce(int port, int baud, int addr, LEDLINK_HDC pic, int w, int h,
                                   int colors, int kind, int extra);
// Draws the text into the drawing bitmap (w x h, at x, y) and sends it as
// ComSendPicData does.
LEDLINK_API int ComSendString(int port, int baud, int addr, int area, const char* text,
                              const char* font, int font_size, int colour_kind, int x, int y, int w,
                              int h, int colors, int kind);
