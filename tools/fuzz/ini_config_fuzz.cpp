// Any bytes as the shared settings file and its backup, with any bytes as
// the registry's copy of the key settings: the store opens (repairing what
// it can), reads, saves and reopens with what it saved.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "fuzz_home.h"
#include "platform/registry.h"
#include "src/ss_ini_config.h"

namespace {

const char kRegistryKey[] = "HKEY_CURRENT_USER\\Comm\\ZV_CONFIG";

// The stream closes on return, so the bytes are in the file before the store opens it, and
// truncation leaves no tail of a longer earlier input.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Runs once, before the first input. An ofstream makes no directories, so those for the settings
// file and its backup must exist before any input is written.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string root = EnterFuzzHome("ini");
  std::filesystem::create_directories(root + "/talkmesh/config/backup");
  std::filesystem::create_directories(root + "/work/system/kestor/temp");
  // The last argument replaces a value inherited from the caller, so these paths stay under the
  // fuzz root.
  setenv("XDG_CONFIG_HOME", (root + "/xdg").c_str(), 1);
  setenv("ZV_WORK_ROOT", (root + "/work/").c_str(), 1);
  setenv("SS_REBOOT_DISABLED", "1", 1);
  ini_config_set_lock_wait(1, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The provider takes integers from the end of the input and strings from its front, so `main`
  // gets whatever is left between them. Reordering these calls or changing a limit gives saved
  // inputs another meaning.
  const int backup_mode = in.ConsumeIntegralInRange(0, 2);  // none, same, own bytes
  const bool with_registry = in.ConsumeBool();
  const std::string registry = in.ConsumeRandomLengthString(256);
  const std::string backup = backup_mode == 2 ? in.ConsumeRandomLengthString(4096) : "";
  const std::string main = in.ConsumeRemainingBytesAsString();

  // Both branches touch the key, so no input sees the registry value an earlier one left.
  if (with_registry)
    rx::registry_set(kRegistryKey, "", std::vector<unsigned char>(registry.begin(), registry.end()));
  else
    rx::registry_delete(kRegistryKey, "");
  // The previous input's save may have changed these files, so each is rewritten or removed here.
  // Mode 0 ends with no backup; removing an absent file is not an error.
  Write("talkmesh/config/ZV_CONFIG", main);
  std::filesystem::remove("talkmesh/config/backup/ZV_CONFIG");
  if (backup_mode == 1) Write("talkmesh/config/backup/ZV_CONFIG", main);
  if (backup_mode == 2) Write("talkmesh/config/backup/ZV_CONFIG", backup);

  int restored = 0;
  ini_config* cfg = ini_config_new_withreboot(0, &restored);
  if (!cfg) __builtin_trap();
  // Every section and item must have a name, whatever the bytes were. The numbers read are
  // dropped: the lookups only have to survive names taken from the input.
  for (ss_list_node* s = cfg->sections; s; s = s->next) {
    auto* sec = static_cast<ini_config_section*>(s->item);
    if (!sec || !sec->name) __builtin_trap();
    for (ss_list_node* i = sec->items; i; i = i->next) {
      auto* it = static_cast<ini_config_item*>(i->item);
      if (!it || !it->name) __builtin_trap();
      ini_config_get_int(cfg, sec->name, it->name, -1);
    }
  }
  ini_config_get_int(cfg, "ZV_CONFIG", "MASTER_NUMBER", 1);
  // Setting and saving must succeed even if the input held no such section or key.
  if (ini_config_set_string(cfg, "ZV_CONFIG", "SERVERIP", "127.0.0.9") != 0) __builtin_trap();
  if (ini_config_sync_withregcheck(cfg, 1) != 0) __builtin_trap();
  ini_config_free(cfg);

  // What was saved is what the next opener reads.
  cfg = ini_config_new_withreboot(0, &restored);
  const ini_config_item* ip = ini_config_find(ini_config_find(cfg, "ZV_CONFIG"), "SERVERIP");
  // A missing item, a null value and a different value all fail the round trip.
  if (!ip || !ip->value || std::strcmp(ip->value, "127.0.0.9") != 0) __builtin_trap();
  ini_config_free(cfg);
  return 0;
}
