// Any replies of an LED card, over UDP and over a serial line, to the
// library's commands. The library clock is replaced by one whose pauses take
// no time and let the card answer: each pause the card takes what the
// library sent and answers with the input's next reply.
#include <fuzzer/FuzzedDataProvider.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ComSendData.h"
#include "GenComm.h"
#include "LedClock.h"
#include "UdpSendData.h"
#include "UdpSockteUnit.h"

namespace {

// The card's address: the first of 127.84.3.x free on both ports (another
// run of this fuzzer may hold one).
std::string g_card_ip;

int g_card = -1;    // the card's UDP socket on the display port
int g_param = -1;   // and on the parameter port
int g_master = -1;  // the card's end of the serial line
int g_line = 0;     // the library's handle of the line
std::vector<std::string> g_replies;
size_t g_next = 0;

std::string NextReply() { return g_next < g_replies.size() ? g_replies[g_next++] : std::string(); }

// Takes whatever the library sent and answers each request with a reply.
void Answer() {
  for (int s : {g_card, g_param}) {
    unsigned char buf[8192];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    while (recvfrom(s, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len) >=
           0) {
      const std::string r = NextReply();
      if (!r.empty())
        sendto(s, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      len = sizeof from;
    }
  }
  int queued = 0;
  if (ioctl(g_master, FIONREAD, &queued) == 0 && queued > 0) {
    unsigned char buf[8192];
    while (read(g_master, buf, sizeof buf) > 0) {
    }
    const std::string r = NextReply();
    if (!r.empty() && write(g_master, r.data(), r.size()) < 0) {
    }
  }
}

class InstantClock : public LedClock {
 public:
  double now() const override { return t_; }
  void sleep_ms(int ms) const override {
    t_ += ms / 86400000.0;
    Answer();
  }

 private:
  mutable double t_ = 46000.5;
};

InstantClock g_clock;

int Bound(const std::string& ip, int port) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  if (s >= 0) close(s);
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (int host = 1; host < 255 && g_param < 0; ++host) {
    g_card_ip = "127.84.3." + std::to_string(host);
    g_card = Bound(g_card_ip, kDisplayPort);
    if (g_card < 0) continue;
    g_param = Bound(g_card_ip, kParamPort);
    if (g_param < 0) close(g_card);
  }
  if (g_param < 0) std::abort();
  int slave = -1;
  char name[256];
  if (openpty(&g_master, &slave, name, nullptr, nullptr) != 0) std::abort();
  fcntl(g_master, F_SETFL, fcntl(g_master, F_GETFL) | O_NONBLOCK);
  g_line = CommPortOpen(name, 9600, 'n', 8, 1);
  if (g_line <= 0) std::abort();
  close(slave);
  set_led_clock(&g_clock);
  NetSetSenddataNum(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int op = in.ConsumeIntegralInRange(0, 7);
  g_replies.clear();
  g_next = 0;
  while (in.remaining_bytes() > 0 && g_replies.size() < 16)
    g_replies.push_back(in.ConsumeRandomLengthString(600));
  Answer();  // nothing left over from the last input
  g_next = 0;

  unsigned char buf[64];
  std::memset(buf, 0, sizeof buf);
  unsigned char frame[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  int r = 0;
  switch (op) {
    case 0: r = NetSetLightness(0, g_card_ip.c_str(), 7); break;
    case 1: r = NetCheckDateTime(0, g_card_ip.c_str(), 0); break;
    case 2:
      r = NetCardParamGet(0, g_card_ip.c_str(), buf, 18);
      if (r == 18 && g_replies.size() > 0 && std::memcmp(buf, g_replies[0].data(), 18) != 0)
        __builtin_trap();
      break;
    case 3: r = NetCardParamSet(0, g_card_ip.c_str(), kParamPort, frame, 17, 18); break;
    case 4: r = funDataSend(0, g_card_ip.c_str(), kDisplayPort, 18, frame, 39); break;
    case 5: r = ComCardParamGet(g_line, 1, buf, 18); break;
    case 6: r = ComCardParamSet(g_line, 1, frame, 17, 18); break;
    case 7: r = ComListSend(g_line, 1, frame, 39, 18); break;
  }
  (void)r;
  return 0;
}
