// Registry values as files. A key path such as "HKEY_CURRENT_USER\Comm\X"
// becomes folders under $XDG_CONFIG_HOME/rxqueue/registry/ (default
// ~/.config/rxqueue/registry/); each value is one file in its key's folder
// holding exactly the value's bytes. The unnamed (default) value of a key is
// the file "@". Values are replaced atomically and readable by the user only.
#pragma once
#include <string>
#include <vector>

namespace rx {

// Folder that holds the store, with a trailing '/'.
std::string registry_root();

// Reads a value. False when the key path or name is not acceptable, or the
// value does not exist or cannot be read.
bool registry_get(const std::string& key_path, const std::string& name,
                  std::vector<unsigned char>& out);

// Writes a value (temporary file beside it, mode 0600, then rename), creating
// the key's folders (mode 0700). False on a bad key path or name, or when the
// value could not be written; the old value then stays.
bool registry_set(const std::string& key_path, const std::string& name,
                  const std::vector<unsigned char>& data);

// Removes a value. True when it is gone afterwards.
bool registry_delete(const std::string& key_path, const std::string& name);

// Where a value lives, or "" when the key path or name is not acceptable: every
// part of the key path ('\' or '/' separated) must be non-empty and neither
// "." nor ".."; the name must hold no '/' or '\' and be neither "." nor "..".
std::string registry_value_path(const std::string& key_path, const std::string& name);

}  // namespace rx
