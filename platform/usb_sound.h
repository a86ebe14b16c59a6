// The USB sound card with its handset, reached as a hidraw device. Without a
// hidraw device of the card's vendor and product ids, starting reports "no
// device" and nothing else happens; a later start looks again.
#pragma once
#include <cstdint>
#include <string>

namespace rx {

// Key events of the handset go to this sink with the message number set by
// usb_sound_set_key_message and the key code.
using UsbSoundKeySink = void (*)(void* receiver, unsigned msg, int key);

// Finds the hidraw device whose HID_ID carries vendor:product and opens it.
// 0 when opened (or already open); -1 when there is no such device or it
// cannot be opened.
int usb_sound_device_start(uint16_t vendor, uint16_t product, UsbSoundKeySink sink,
                           void* receiver);
// Card settings, kept for the open device. 0, or -1 when no device is open.
int usb_sound_set_pin_gpo(int pin);
int usb_sound_set_pin_gpo_level(int level);
int usb_sound_set_key_message(unsigned msg);
int usb_sound_set_key_scan_speed(int speed);
// Hands one key code to the sink, with the key message. 0, or -1 when no
// device is open or no key message is set.
int usb_sound_deliver_key(int key);
// Closes the device and forgets the settings.
void usb_sound_device_stop();

// Path of the hidraw node of vendor:product ("" when none is present).
std::string usb_sound_find_device(uint16_t vendor, uint16_t product);

struct UsbSoundStatus {
  bool open = false;
  std::string node;
  int gpo_pin = -1;
  int gpo_level = -1;
  unsigned key_message = 0;
  int key_scan_speed = -1;
};
UsbSoundStatus usb_sound_status();

// Where devices are looked for: the hidraw class folder (default
// "/sys/class/hidraw") and the device node folder (default "/dev"). Tests
// point these at a prepared folder; empty texts restore the defaults.
void usb_sound_set_roots(const std::string& class_dir, const std::string& dev_dir);

}  // namespace rx
