/*
 * Keeps one atomic, non-owning view pointer per window role; Count only sizes the array and is no
 * valid role.
 */
#include "View.h"

#include <array>
#include <atomic>

namespace {
std::array<std::atomic<CView*>, static_cast<size_t>(WindowRole::Count)> g_windows{};
}

CView* GetWellKnownWindow(WindowRole role) {
  return g_windows[static_cast<size_t>(role)].load(std::memory_order_acquire);
}

void SetWellKnownWindow(WindowRole role, CView* view) {
  g_windows[static_cast<size_t>(role)].store(view, std::memory_order_release);
}
