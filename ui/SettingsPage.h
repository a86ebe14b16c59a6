// What the settings pages share: the messages they send to the page
// container and to each other, and the way they empty the local queue
// tables when the kind of system or of HIS database changes.
#pragma once
#include <functional>

#include "View.h"

// The values are fixed: the page container and the pages agree on them.
enum : UINT {
  // To the page container: wparam kPageBackToContainer, lparam 0.
  WM_RX_PAGE_CONTAINER = WM_USER + 515,  // 1539
  // Base settings page to the HIS settings page: close the HIS connection.
  WM_RX_HIS_PAGE_CLOSE = WM_USER + 517,  // 1541
};

// wparam of WM_RX_PAGE_CONTAINER: leave the page.
constexpr WPARAM kPageBackToContainer = 3;

// Empties zvqy_patient, zvqy_doctor and zvqy_dispensary; 1 on success.
// The application installs the device manager's routine at start; without
// one the tables stay (logged) and the result is 0.
using LocalTablesClearer = std::function<int()>;
void SetLocalTablesClearer(LocalTablesClearer clearer);
int ClearLocalTables();
