#include "comm.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/format.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/usb_sound.h"
#include "ss_log.h"

namespace {

constexpr size_t kNameMax = 255;

std::string fs_path(std::u16string_view path) { return rx::native_path(Utf16ToUtf8(path)); }

}  // namespace

// ---- text ----------------------------------------------------------------

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else {
      out.push_back(u'\xFFFD');
      ++i;
      continue;
    }
    bool ok = i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\xFFFD');
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      continue;  // lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// ---- windows -------------------------------------------------------------

int NotifyMainWindow(WPARAM wparam) {
  if (CView* main = GetWellKnownWindow(WindowRole::Main))
    main->SendMessage(WM_RX_NOTIFY_MAIN, wparam, 0);
  return 0;
}

void DebugLogText(std::u16string_view text) {
  CView* log = GetWellKnownWindow(WindowRole::DebugLog);
  if (!log) return;
  std::u16string copy(text);  // terminated, lives through the send
  log->SendMessage(WM_RX_DEBUG_LOG, reinterpret_cast<WPARAM>(copy.c_str()), 0);
}

void DebugLogLine(const char* fmt, ...) {
  if (!fmt || !GetWellKnownWindow(WindowRole::DebugLog)) return;
  va_list ap;
  va_start(ap, fmt);
  std::string text = rx::vformat(fmt, ap);
  va_end(ap);
  DebugLogText(rx::gbk_to_utf16(text));
}

void ShowTip(const char16_t* text) {
  CView* tip = GetWellKnownWindow(WindowRole::Tip);
  if (!tip || !text) return;
  tip->SendMessage(WM_RX_TIP, reinterpret_cast<WPARAM>(text), 5);
}

void ToggleBroadcastWindow() {
  CView* w = GetWellKnownWindow(WindowRole::Broadcast);
  if (!w) return;
  LRESULT state = w->SendMessage(WM_RX_WINDOW_STATE, 0, 0);
  WPARAM show = state == RX_WINDOW_MINIMIZED ? RX_SW_RESTORE
                : state == RX_WINDOW_HIDDEN  ? RX_SW_SHOW
                                             : RX_SW_HIDE;
  w->SendMessage(WM_RX_SHOW_WINDOW, show, 0);
}

// ---- files and folders ---------------------------------------------------

bool IsExist(std::u16string_view path) {
  struct stat st;
  if (stat(fs_path(path).c_str(), &st) == 0) return true;
  SS_LOG_INFO("File: %s is not exsit", rx::utf16_to_gbk(path).c_str());
  return false;
}

bool zv_create_directory(std::u16string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != u'\\' && path[i] != u'/') continue;
    std::u16string_view prefix = path.substr(0, i);
    if (prefix.empty() || IsExist(prefix)) continue;
    if (mkdir(fs_path(prefix).c_str(), 0755) != 0 && errno != EEXIST) {
      SS_LOG_ERROR("CreateDirectory error, code: %d", errno);
      return false;
    }
  }
  return true;
}

std::u16string GetAppDirectory() { return Utf8ToUtf16(rx::program_dir()); }

// ---- ticket serial -------------------------------------------------------

int GetTicketSerial() {
  static std::atomic<int> serial{0};
  int cur = serial.load(std::memory_order_relaxed);
  int next;
  do {
    next = cur >= 9999 ? 1 : cur + 1;
  } while (!serial.compare_exchange_weak(cur, next, std::memory_order_relaxed));
  return next;
}

// ---- speech marks --------------------------------------------------------

namespace {

struct SurnameRow {
  const char* surname;
  const char* marked;
};

// Tried in order; compound surnames come before the single ones they begin
// with (单于 before 单).
const SurnameRow kSurnames[] = {
    {"令狐", "令[=ling2]狐"}, {"万俟", "万[=mo4]俟[=qi2]"}, {"尉迟", "尉[=yu4]迟"},
    {"皇甫", "皇甫[=fu3]"},   {"澹台", "澹[=tan2]台"},     {"单于", "单[=chan2]于"},
    {"重", "重[=chong2]"},    {"区", "区[=ou1]"},          {"仇", "仇[=qiu2]"},
    {"秘", "秘[=bi4]"},       {"冼", "冼[=xian3]"},        {"洗", "洗[=xian3]"},
    {"解", "解[=xie4]"},      {"折", "折[=she4]"},         {"单", "单[=shan4]"},
    {"朴", "朴[=piao2]"},     {"查", "查[=zha1]"},         {"盖", "盖[=ge3]"},
    {"卜", "卜[=bu3]"},       {"华", "华[=hua4]"},         {"哈", "哈[=ha3]"},
    {"种", "种[=chong2]"},    {"褚", "褚[=chu3]"},         {"过", "过[=guo1]"},
    {"覃", "覃[=qin2]"},      {"阙", "阙[=que4]"},         {"任", "任[=ren2]"},
    {"燕", "燕[=yan1]"},      {"訾", "訾[=zi1]"},          {"郇", "郇[=xun2]"},
    {"繁", "繁[=po2]"},       {"缪", "缪[=miao4]"},        {"员", "员[=yun4]"},
    {"阚", "阚[=kan4]"},      {"能", "能[=nai4]"},         {"那", "那[=na1]"},
    {"应", "应[=ying1]"},     {"乜", "乜[=nie4]"},         {"阿", "阿[=e1]"},
    {"舍", "舍[=she4]"},      {"都", "都[=du1]"},          {"瞿", "瞿[=qu2]"},
    {"郦", "郦[=li4]"},
};
static_assert(std::size(kSurnames) == 43);

const char kCharMarks[] = "覃,qin2;郇,xun2";

size_t char_len(std::string_view s, size_t i) {
  return (rx::gbk_is_lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

std::vector<std::string> split_gbk(std::string_view s, char sep) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < s.size();) {
    size_t n = char_len(s, i);
    if (n == 1 && s[i] == sep)
      out.emplace_back();
    else
      out.back().append(s.substr(i, n));
    i += n;
  }
  return out;
}

struct CharMark {
  std::string ch, pinyin;
};

// The list's own form: blanks dropped, full-width '；' and '，' read as their
// ASCII forms, entries "character,pinyin" split on ';'.
std::vector<CharMark> parse_char_marks(std::string_view list) {
  std::string clean;
  for (size_t i = 0; i < list.size();) {
    size_t n = char_len(list, i);
    std::string_view c = list.substr(i, n);
    i += n;
    if (c == " ") continue;
    if (c == "；")
      clean += ';';
    else if (c == "，")
      clean += ',';
    else
      clean += c;
  }
  std::vector<CharMark> marks;
  for (const std::string& entry : split_gbk(clean, ';')) {
    std::vector<std::string> parts = split_gbk(entry, ',');
    if (parts.size() >= 2 && !parts[0].empty() && !parts[1].empty())
      marks.push_back({parts[0], parts[1]});
  }
  return marks;
}

std::string cut(std::string s) {
  if (s.size() > kNameMax) s.resize(rx::gbk_cut(s, kNameMax).size());
  return s;
}

void copy_back(char* name, size_t size, const std::string& s) {
  if (name && size) rx::gbk_copy(name, size, s);
}

}  // namespace

std::string MarkSurname(std::string_view name) {
  for (const SurnameRow& row : kSurnames) {
    std::string_view surname = row.surname;
    if (name.substr(0, surname.size()) == surname)
      return cut(std::string(row.marked) + std::string(name.substr(surname.size())));
  }
  return cut(std::string(name));
}

std::string MarkSpecialChars(std::string_view name) {
  static const std::vector<CharMark> marks = parse_char_marks(kCharMarks);
  std::string out;
  for (size_t i = 0; i < name.size();) {
    size_t n = char_len(name, i);
    std::string_view c = name.substr(i, n);
    out.append(c);
    i += n;
    if (name.substr(i, 2) == "[=") continue;  // read already
    for (const CharMark& m : marks) {
      if (c == m.ch) {
        out += "[=" + m.pinyin + "]";
        break;
      }
    }
  }
  return cut(out);
}

void MarkSurname(char* name, size_t size) {
  if (name) copy_back(name, size, MarkSurname(std::string_view(name)));
}

void MarkSpecialChars(char* name, size_t size) {
  if (name) copy_back(name, size, MarkSpecialChars(std::string_view(name)));
}

// ---- IP texts ------------------------------------------------------------

char* IpNumberToText(uint32_t ip, char* buf, size_t size) {
  if (buf && size)
    std::snprintf(buf, size, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
                  ip & 0xFF);
  return buf;
}

std::string IpNumberToText(uint32_t ip) {
  char buf[16];
  return IpNumberToText(ip, buf, sizeof buf);
}

int IpTextToNumber(const char* text, uint32_t* ip) {
  if (ip) *ip = 0;
  if (!text || std::strlen(text) > 31) return 0;
  uint32_t parts[4];
  const char* p = text;
  for (int k = 0; k < 4; ++k) {
    if (k > 0 && *p++ != '.') return 0;
    if (*p < '0' || *p > '9') return 0;
    uint32_t v = 0;
    for (int digits = 0; *p >= '0' && *p <= '9'; ++digits, ++p) {
      v = v * 10 + static_cast<uint32_t>(*p - '0');
      if (v > 255 || digits >= 3) return 0;
    }
    parts[k] = v;
  }
  if (*p) return 0;
  if (ip) *ip = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
  return 1;
}

// ---- USB sound card ------------------------------------------------------

namespace {

std::mutex g_usb_mutex;
bool g_usb_started = false;

void post_usb_key(void* receiver, unsigned msg, int key) {
  if (receiver) static_cast<CView*>(receiver)->PostMessage(msg, static_cast<WPARAM>(key), 0);
}

}  // namespace

int StartUsbSoundCard(CView* window) {
  std::lock_guard<std::mutex> g(g_usb_mutex);
  if (g_usb_started) return 0;
  if (rx::usb_sound_device_start(kUsbSoundVendor, kUsbSoundProduct, post_usb_key, window) != 0)
    return -1;
  rx::usb_sound_set_pin_gpo(15);
  rx::usb_sound_set_pin_gpo_level(255);
  rx::usb_sound_set_key_message(WM_RX_USB_KEY);
  rx::usb_sound_set_key_scan_speed(50);
  g_usb_started = true;
  return 0;
}

void StopUsbSoundCard() {
  std::lock_guard<std::mutex> g(g_usb_mutex);
  rx::usb_sound_device_stop();
  g_usb_started = false;
}

// ---- network adapters ----------------------------------------------------

std::string FormatMac(const unsigned char* bytes, size_t len) {
  std::string out;
  char part[8];
  for (size_t i = 0; i < len; ++i) {
    std::snprintf(part, sizeof part, i + 1 < len ? "%.2X-" : "%.2X\n", bytes[i]);
    out += part;
  }
  return out;
}

std::vector<AdapterInfo> SelectUsefulAdapters(const std::vector<AdapterInfo>& all) {
  std::vector<AdapterInfo> out;
  for (const AdapterInfo& a : all) {
    if (a.description.rfind("VMware Virtual", 0) == 0 ||
        a.description.rfind("Hyper-V Virtual", 0) == 0)
      continue;
    if (a.type != 6 && a.type != 71) continue;
    AdapterInfo kept = a;
    std::erase_if(kept.ips, [](const IpAddrPair& p) { return p.ip == "0.0.0.0" || p.ip.empty(); });
    std::erase_if(kept.gateways,
                  [](const IpAddrPair& p) { return p.ip == "0.0.0.0" || p.ip.empty(); });
    if (kept.ips.empty()) continue;
    out.push_back(std::move(kept));
  }
  return out;
}

namespace {

std::string read_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool path_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string ipv4_text(const sockaddr* sa) {
  if (!sa || sa->sa_family != AF_INET) return "";
  char buf[INET_ADDRSTRLEN];
  const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
  return inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf) ? buf : "";
}

// Interface type in the numbering of the adapter lists (IANA ifType).
int adapter_type(const std::string& name) {
  std::string dir = "/sys/class/net/" + name;
  if (path_exists(dir + "/wireless") || path_exists(dir + "/phy80211")) return 71;
  std::string type = read_line(dir + "/type");
  if (type == "1") return 6;
  if (type == "772") return 24;
  return 1;
}

// Hosts running VMware get vmnetN adapters; they carry the name the
// selection leaves out. Others are named by their driver, software
// interfaces (bridges, tunnels) by their own name.
std::string adapter_description(const std::string& name) {
  if (name.rfind("vmnet", 0) == 0) return "VMware Virtual Ethernet Adapter for " + name;
  char buf[4096];
  std::string link = "/sys/class/net/" + name + "/device/driver";
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = '\0';
    return rx::base_name(buf);
  }
  return name;
}

// Default gateways per interface, from the kernel's IPv4 route table.
std::map<std::string, std::vector<IpAddrPair>> read_gateways() {
  std::map<std::string, std::vector<IpAddrPair>> out;
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    char ifname[64];
    unsigned dest = 0, gw = 0, flags = 0, mask = 0;
    int refcnt, use, metric;
    if (std::sscanf(line.c_str(), "%63s %x %x %x %d %d %d %x", ifname, &dest, &gw, &flags, &refcnt,
                    &use, &metric, &mask) != 8)
      continue;
    if (dest != 0 || !(flags & 0x2)) continue;  // default routes through a gateway
    // The table holds addresses in network byte order.
    out[ifname].push_back({IpNumberToText(ntohl(gw)), IpNumberToText(ntohl(mask))});
  }
  return out;
}

}  // namespace

size_t GetUsefulAdapter(std::vector<AdapterInfo>& list) {
  list.clear();
  ifaddrs* ifs = nullptr;
  if (getifaddrs(&ifs) != 0) return 0;
  std::vector<AdapterInfo> all;
  auto entry = [&all](const char* name) -> AdapterInfo& {
    for (AdapterInfo& a : all)
      if (a.name == name) return a;
    all.push_back({});
    all.back().name = name;
    return all.back();
  };
  for (ifaddrs* p = ifs; p; p = p->ifa_next) {
    if (!p->ifa_name) continue;
    AdapterInfo& a = entry(p->ifa_name);
    if (!p->ifa_addr) continue;
    if (p->ifa_addr->sa_family == AF_INET) {
      a.ips.push_back({ipv4_text(p->ifa_addr), ipv4_text(p->ifa_netmask)});
    } else if (p->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(p->ifa_addr);
      size_t len = ll->sll_halen <= sizeof ll->sll_addr ? ll->sll_halen : sizeof ll->sll_addr;
      a.mac = FormatMac(ll->sll_addr, len);
    }
  }
  freeifaddrs(ifs);
  auto gateways = read_gateways();
  for (AdapterInfo& a : all) {
    a.type = adapter_type(a.name);
    a.description = adapter_description(a.name);
    auto it = gateways.find(a.name);
    if (it != gateways.end()) a.gateways = it->second;
  }
  list = SelectUsefulAdapters(all);
  return list.size();
}

std::vector<std::string> SplitList(std::string_view list, char sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    const size_t end = std::min(list.find(sep, pos), list.size());
    out.emplace_back(list.substr(pos, end - pos));
    if (end == list.size()) return out;
    pos = end + 1;
  }
}
