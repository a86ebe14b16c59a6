// Small services shared by the core and the user interface: file and folder
// checks, the ticket serial, speech marks for surnames, IP address texts, the
// program folder, texts for the debug log and tip windows, the broadcast
// window, the USB sound card and the list of physical network adapters.
//
// Wide texts are UTF-16 (std::u16string), the form the user interface holds;
// 8-bit texts are GBK.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "View.h"

// Sends WM_RX_NOTIFY_MAIN (1327) with wparam to the main window, when there
// is one. Returns 0.
int NotifyMainWindow(WPARAM wparam);

// True when the path (file or folder) exists; else logs it and returns false.
// Backslashes count as '/'.
bool IsExist(std::u16string_view path);

// Creates each missing folder of the path up to its last separator ('\' or
// '/'): "a\b\c" creates a and a/b, "a\b\c\" also a/b/c. False, logged with
// the system error, when a folder cannot be created.
bool zv_create_directory(std::u16string_view path);

// The program-wide ticket serial: 1, 2, ... 9999, then 1 again. Safe from any
// thread; each value is handed out once per round.
int GetTicketSerial();

// Speech marks for names (GBK). Results are cut to 255 bytes without
// splitting a character.
//  - MarkSurname: the first surname row (compound ones first) that begins
//    the name replaces that beginning with its marked form, such as
//    "令[=ling2]狐" for 令狐.
//  - MarkSpecialChars: every 覃 and 郇 gets its reading, "覃[=qin2]", unless
//    it carries a reading already.
std::string MarkSurname(std::string_view name);
std::string MarkSpecialChars(std::string_view name);
// In place on a terminated buffer of `size` bytes.
void MarkSurname(char* name, size_t size);
void MarkSpecialChars(char* name, size_t size);

// The pieces of a list between its `sep` bytes, empty ones included: one
// piece (empty) for an empty list.
std::vector<std::string> SplitList(std::string_view list, char sep);

// The program's folder with a trailing separator.
std::u16string GetAppDirectory();

// Dotted text of a 32-bit address, highest byte first, into buf.
// Returns buf.
char* IpNumberToText(uint32_t ip, char* buf, size_t size);
std::string IpNumberToText(uint32_t ip);
// Four dot-separated decimal parts 0..255, the first shifted by 24, into
// *ip. 1; 0 (and *ip = 0) for a null text, a text longer than 31 characters
// or one that is not such an address.
int IpTextToNumber(const char* text, uint32_t* ip);

// Formats a GBK text and sends it, as UTF-16 (WM_RX_DEBUG_LOG, 1535), to the
// debug log window when there is one.
void DebugLogLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void DebugLogText(std::u16string_view text);

// Sends the text for 5 seconds (WM_RX_TIP, 1536) to the tip window when
// there is one and the text is not null.
void ShowTip(const char16_t* text);
inline void ShowTip(const std::u16string& text) { ShowTip(text.c_str()); }

// Broadcast window: restored when minimised, else shown when hidden and
// hidden when shown.
void ToggleBroadcastWindow();

// USB sound card vendor and product ids, and the message its handset keys
// arrive with (wparam = key code, posted to the window given at start).
constexpr uint16_t kUsbSoundVendor = 0x0D8C;
constexpr uint16_t kUsbSoundProduct = 0x0105;
constexpr UINT WM_RX_USB_KEY = WM_USER + 100;

// Starts the card once: 0 when started now or before; -1 when the card is
// missing (a later call tries again).
int StartUsbSoundCard(CView* window);
// Stops the card (shutdown, tests); a later start opens it again.
void StopUsbSoundCard();

struct IpAddrPair {
  std::string ip;
  std::string mask;
};

struct AdapterInfo {
  std::string name;         // interface name
  std::string description;  // driver, or the interface name for software ones
  std::string mac;          // "00-11-22-33-44-55\n"
  int type = 0;             // 6 Ethernet, 71 wireless, 24 loopback, 1 other
  std::vector<IpAddrPair> ips;
  std::vector<IpAddrPair> gateways;
};

// Physical Ethernet and wireless adapters with at least one address, in
// interface order; virtual machine host adapters are left out. Replaces the
// list's contents; returns the number listed.
size_t GetUsefulAdapter(std::vector<AdapterInfo>& list);
// The selection rule on its own, for any adapter list.
std::vector<AdapterInfo> SelectUsefulAdapters(const std::vector<AdapterInfo>& all);
// MAC text: "%.2X-" for each byte, "%.2X\n" for the last.
std::string FormatMac(const unsigned char* bytes, size_t len);

// UTF-8 <-> UTF-16, for file names. Bad input becomes U+FFFD / is dropped.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
