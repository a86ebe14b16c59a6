/*
 * Finds a USB sound card by the ids in its hidraw uevent file, holds its node open and passes
 * handset key codes to a callback. One State behind one mutex carries everything, and fd >= 0 is
 * the test for an open card. A start must succeed before settings or keys are accepted, and a stop
 * resets descriptor, settings and sink together.
 */
#include "platform/usb_sound.h"

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace rx {
namespace {

struct State {
  std::mutex m;
  std::string class_dir = "/sys/class/hidraw";
  std::string dev_dir = "/dev";
  int fd = -1;
  UsbSoundStatus status;
  UsbSoundKeySink sink = nullptr;
  void* receiver = nullptr;
};

State& state() {
  static State s;
  return s;
}

// HID_ID=<bus>:<vendor>:<product>, each in hex.
bool uevent_matches(const std::string& path, uint16_t vendor, uint16_t product) {
  // A file that cannot be opened yields no lines, so it simply counts as no match.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("HID_ID=", 0) != 0) continue;
    unsigned bus = 0, v = 0, p = 0;
    // Skips the 7 characters of "HID_ID="; HID_ID=0003:00001234:0000ABCD gives v 0x1234 and p
    // 0xABCD, and the bus is read but not compared.
    if (std::sscanf(line.c_str() + 7, "%x:%x:%x", &bus, &v, &p) == 3 && v == vendor && p == product)
      return true;
  }
  return false;
}

// The caller holds s.m, which is not recursive, so this must not lock it again. The first match in
// readdir order wins, and that order is not sorted.
std::string find_locked(State& s, uint16_t vendor, uint16_t product) {
  DIR* d = opendir(s.class_dir.c_str());
  if (!d) return "";
  std::string found;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind("hidraw", 0) != 0) continue;
    if (uevent_matches(s.class_dir + "/" + name + "/device/uevent", vendor, product)) {
      found = s.dev_dir + "/" + name;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

std::string usb_sound_find_device(uint16_t vendor, uint16_t product) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.m);
  return find_locked(s, vendor, product);
}

int usb_sound_device_start(uint16_t vendor, uint16_t product, UsbSoundKeySink sink,
                           void* receiver) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.m);
  // An already open card keeps its node, sink and receiver; the new arguments are ignored until a
  // stop.
  if (s.fd >= 0) return 0;
  std::string node = find_locked(s, vendor, product);
  if (node.empty()) return -1;
  int fd = open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  s.fd = fd;
  // Settings start from their defaults, so key_message is 0 and keys are refused until it is set.
  s.status = UsbSoundStatus{};
  s.status.open = true;
  s.status.node = node;
  s.sink = sink;
  s.receiver = receiver;
  return 0;
}

namespace {

// Stores one setting of the open card; -1 while no card is open.
template <typename T>
int set_while_open(T UsbSoundStatus::*field, T value) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.m);
  if (s.fd < 0) return -1;
  s.status.*field = value;
  return 0;
}

}  // namespace

int usb_sound_set_pin_gpo(int pin) { return set_while_open(&UsbSoundStatus::gpo_pin, pin); }

int usb_sound_set_pin_gpo_level(int level) {
  return set_while_open(&UsbSoundStatus::gpo_level, level);
}

int usb_sound_set_key_message(unsigned msg) {
  return set_while_open(&UsbSoundStatus::key_message, msg);
}

int usb_sound_set_key_scan_speed(int speed) {
  return set_while_open(&UsbSoundStatus::key_scan_speed, speed);
}

int usb_sound_deliver_key(int key) {
  State& s = state();
  UsbSoundKeySink sink;
  void* receiver;
  unsigned msg;
  {
    std::lock_guard<std::mutex> g(s.m);
    if (s.fd < 0 || s.status.key_message == 0 || !s.sink) return -1;
    sink = s.sink;
    receiver = s.receiver;
    msg = s.status.key_message;
  }
  // Outside the lock: the sink may send to a window that calls back in.
  sink(receiver, msg, key);
  return 0;
}

void usb_sound_device_stop() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.m);
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  s.status = UsbSoundStatus{};
  s.sink = nullptr;
  s.receiver = nullptr;
}

UsbSoundStatus usb_sound_status() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.m);
  return s.status;
}

// New folders count from the next search; an open card keeps its descriptor.
void usb_sound_set_roots(const std::string& class_dir, const std::string& dev_dir) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.m);
  s.class_dir = class_dir.empty() ? "/sys/class/hidraw" : class_dir;
  s.dev_dir = dev_dir.empty() ? "/dev" : dev_dir;
}

}  // namespace rx
