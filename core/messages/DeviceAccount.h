// The comma records that devices and the address server send about a
// device: one entry of an address-server list, the Account of a voice box's
// "Audio_reg" and the Account of a screen's "Lcd_CheckIn".
//
// The records are read field by field in the manner of the classic scan
// formats (a number skips leading blanks and takes an optional sign and its
// digits; a text field takes one or more bytes up to the next comma; the
// final text field of an address entry skips blanks and takes one word;
// whatever follows the last field is not read). A record is taken only
// when every field is read. Texts are kept whole here, however long the
// input: the device records cut them to their own field sizes. A number
// outside the 32-bit range is not read, so the record is refused.
//
// GBK is safe to split at commas: no trail byte of a double-byte character
// is a comma.
#pragma once
#include <string>

// "master,device,IP,-,SN,-,-" ("%d,%d,%[^,],%d,%[^,],%[^,],%s").
struct AddressEntry {
  int master_num = 0;
  int device_num = 0;  // group of a voice box; device number of others
  std::string ip;
  std::string sn;
};
bool ParseAddressEntry(const char* text, AddressEntry* out);

// "SN,master,group,-,IP,-" ("%[^,],%d,%d,%d,%[^,],%d").
struct AudioRegAccount {
  std::string sn;
  int master_num = 0;
  int group = 0;
  std::string ip;
};
bool ParseAudioRegAccount(const char* text, AudioRegAccount* out);

// "SN,master,-,-,template,field mask,-,window,IP,-"
// ("%[^,],%d,%d,%d,%d,%d,%d,%d,%[^,],%d").
struct ScreenCheckInAccount {
  std::string sn;
  int master_num = 0;
  int template_num = 0;
  int field_mask = 0;
  int window = 0;
  std::string ip;
};
bool ParseScreenCheckInAccount(const char* text, ScreenCheckInAccount* out);
