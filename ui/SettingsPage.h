// The messages the settings pages send to the page container and to each
// other.
#pragma once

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
