// The program's configuration store in memory, attached for a test. Header
// only, so the test support library does not link the core.
#pragma once
#include "SysCfg.h"
#include "ss_ini_config.h"

namespace rx::test {

// A fresh store, attached as the program's (null when none could be made).
inline ini_config* AttachNewStore() {
  ini_config* store = ini_config_new_withreboot(0, nullptr);
  CSysCfg::Attach(store);
  return store;
}

// Detaches the store and frees it.
inline void DetachStore(ini_config*& store) {
  CSysCfg::Attach(nullptr);
  ini_config_free(store);
  store = nullptr;
}

}  // namespace rx::test
