// The host's named-setting store, which the intercom library reads, writes
// and saves through the three callbacks it gets at start. Names and values
// are GBK texts. Values live in memory; Save writes them all to
// "<program dir>talkmesh/config/talkmesh_settings" (one "name=value" line
// each, replaced atomically, mode 0600), which the next run of the program
// (also one started by a restart) reads on first use.
//
// Safe from any thread; the library calls in from its own threads.
#pragma once
#include <optional>
#include <string>

class CHostSettings {
 public:
  CHostSettings() = delete;

  static std::string Path();

  // The callbacks. Set: 0, or -1 for a null or empty name, a name holding
  // '=', CR or LF, or a value holding CR or LF. Get: -1 for a size below 1
  // (the buffer is not touched); 0 with the stored value in the buffer
  // (cut to size-1 bytes without splitting a character); -1 for an unknown
  // name, the buffer then holding the default (empty when there is none).
  // Save: 0, or -1 when the file could not be written (the values stay in
  // memory).
  static int Set(const char* name, const char* value);
  static int Get(const char* name, char* buf, int size, const char* def);
  static int Save();

  // The host's own reads (the master number of the base settings page).
  static std::optional<std::string> Value(const std::string& name);

  // Forgets what is in memory; the next use reads the file again.
  static void Reload();
};
