// A simulated device on the command line, for trying the host by hand.
//
//   devsim KIND IP [options]
//     KIND      caller | lcd | voice | server | plain
//     --port N  listen on N (repeatable; default 5020, the server also 5160)
//     --host IP[:PORT]        where typed messages go (default 127.0.0.1:5020)
//     --rule ACTION=ack|drop|delay:MS   answer rule for an action
//     --list TYPE=ACCOUNT     address server: entries of a register type
//     --hello MESSAGE         sent to the host at start, lines split at '|'
//                             ("Action:Lcd_CheckIn|Account:..."), and again
//                             every second until the --hello-ack action comes
//     --hello-ack ACTION      the answer that ends the hello (a real device
//                             registers again until the host answers)
//
// Received messages are printed as they arrive. A typed message is lines of
// "Key:Value" ended by an empty line; the first line may be just the action
// name. Lines starting with '/' are commands: /to IP PORT, /quit. When the
// input ends (e.g. started in the background) it goes on answering until
// SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gbk.h"
#include "support/sim/device_sim.h"

using rx::test::DeviceKind;
using rx::test::DeviceSim;
using rx::test::Reply;

namespace {

std::mutex g_out;

int usage() {
  std::fprintf(stderr,
               "usage: devsim caller|lcd|voice|server|plain IP [--port N] [--host IP[:PORT]]\n"
               "              [--rule ACTION=ack|drop|delay:MS] [--list TYPE=ACCOUNT]\n"
               "              [--hello MESSAGE [--hello-ack ACTION]]\n");
  return 2;
}

bool parse_kind(const std::string& s, DeviceKind* k) {
  if (s == "caller") *k = DeviceKind::CallerHandset;
  else if (s == "lcd") *k = DeviceKind::LcdScreen;
  else if (s == "voice") *k = DeviceKind::VoiceBox;
  else if (s == "server") *k = DeviceKind::AddressServer;
  else if (s == "plain") *k = DeviceKind::Plain;
  else return false;
  return true;
}

void print(const rx::test::SimMessage& m) {
  std::lock_guard lock(g_out);
  std::string text = rx::gbk_to_utf8(m.text);
  std::string shown;
  for (char c : text)
    if (c != '\r') shown += c;
  std::printf("<- %s:%d (port %d)\n%s\n", m.from_ip.c_str(), m.from_port, m.local_port,
              shown.c_str());
  std::fflush(stdout);
}

// "Key:Value|Key:Value" (UTF-8) as message lines (GBK).
std::string hello_text(const std::string& spec) {
  std::string out;
  size_t from = 0;
  while (from <= spec.size()) {
    size_t bar = spec.find('|', from);
    if (bar == std::string::npos) bar = spec.size();
    std::string line = spec.substr(from, bar - from);
    if (!line.empty()) {
      if (out.empty() && line.find(':') == std::string::npos) line = "Action:" + line;
      out += rx::utf8_to_gbk(line) + "\r\n";
    }
    from = bar + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  DeviceKind kind;
  if (!parse_kind(argv[1], &kind)) return usage();
  std::string ip = argv[2];
  std::vector<int> ports;
  std::string host_ip = "127.0.0.1";
  int host_port = 5020;
  struct RuleArg {
    std::string action;
    Reply reply;
    int ms;
  };
  std::vector<RuleArg> rules;
  std::vector<std::pair<int, std::string>> lists;
  std::string hello, hello_ack;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--port") {
      ports.push_back(std::atoi(v.c_str()));
    } else if (a == "--host") {
      size_t colon = v.find(':');
      host_ip = v.substr(0, colon);
      if (colon != std::string::npos) host_port = std::atoi(v.c_str() + colon + 1);
    } else if (a == "--rule") {
      size_t eq = v.find('=');
      if (eq == std::string::npos) return usage();
      std::string r = v.substr(eq + 1);
      RuleArg ra{v.substr(0, eq), Reply::Ack, 0};
      if (r == "drop") ra.reply = Reply::Drop;
      else if (r.rfind("delay:", 0) == 0) ra = {ra.action, Reply::Delay, std::atoi(r.c_str() + 6)};
      else if (r != "ack") return usage();
      rules.push_back(ra);
    } else if (a == "--list") {
      size_t eq = v.find('=');
      if (eq == std::string::npos) return usage();
      lists.emplace_back(std::atoi(v.c_str()), rx::utf8_to_gbk(v.substr(eq + 1)));
    } else if (a == "--hello") {
      hello = hello_text(v);
    } else if (a == "--hello-ack") {
      hello_ack = v;
    } else {
      return usage();
    }
  }

  // The simulator's thread must not take these; main waits for them below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  DeviceSim sim(kind, ip, ports);
  if (!sim.ok()) {
    std::fprintf(stderr, "devsim: cannot bind %s on every port\n", ip.c_str());
    return 1;
  }
  sim.set_host(host_ip, host_port);
  for (const RuleArg& r : rules) sim.set_rule(r.action, r.reply, std::chrono::milliseconds(r.ms));
  for (const auto& [type, account] : lists) sim.set_address_list(type, account);
  sim.set_listener(print);
  std::printf("devsim %s on %s, sending to %s:%d\n", argv[1], ip.c_str(), host_ip.c_str(),
              host_port);
  std::fflush(stdout);

  // Registers like a device: again each second until the host answers.
  std::atomic<bool> stopping{false};
  std::thread greeter;
  if (!hello.empty()) {
    greeter = std::thread([&] {
      while (!stopping.load()) {
        sim.send_to_host(hello);
        if (hello_ack.empty()) return;
        if (sim.wait_for(hello_ack, std::chrono::seconds(1))) return;
      }
    });
  }

  // Typed messages on a thread of their own: a stop signal ends the program
  // even while the input waits (a pipe that stays open).
  std::thread typist([&sim] {
    std::string line, message;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (message.empty() && !line.empty() && line[0] == '/') {
        char to[64];
        int port;
        if (line == "/quit") {
          kill(getpid(), SIGTERM);
          return;
        }
        if (std::sscanf(line.c_str(), "/to %63s %d", to, &port) == 2) sim.set_host(to, port);
        else std::fprintf(stderr, "commands: /to IP PORT, /quit\n");
        continue;
      }
      if (!line.empty()) {
        if (message.empty() && line.find(':') == std::string::npos) line = "Action:" + line;
        message += rx::utf8_to_gbk(line) + "\r\n";
        continue;
      }
      if (message.empty()) continue;
      bool sent = sim.send_to_host(message);
      {
        std::lock_guard lock(g_out);
        std::printf(sent ? "-> sent\n" : "-> not sent\n");
        std::fflush(stdout);
      }
      message.clear();
    }
    if (!message.empty()) sim.send_to_host(message);
  });
  typist.detach();
  int sig;
  sigwait(&stop_signals, &sig);
  std::fflush(stdout);
  // The typist may still wait for input: the process ends without waiting
  // for it.
  stopping = true;
  if (greeter.joinable()) greeter.join();
  std::_Exit(0);
}
