/*
 * Holds the flag in one atomic, so any thread may poll it.
 */
#include "RestartFlag.h"

#include <atomic>

namespace {
std::atomic<int> g_restart{0};
}

bool IsRestartFlagSet() { return g_restart.load(std::memory_order_acquire) != 0; }
void SetRestartFlag(int on) { g_restart.store(on ? 1 : 0, std::memory_order_release); }
