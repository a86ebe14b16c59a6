// What the list pages (information and device settings) share: a row of
// buttons from the left, and a view handler that redraws the list on the
// one message that says its records changed.
#pragma once
#include <QHBoxLayout>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <utility>

#include "View.h"

inline QHBoxLayout* LeftButtonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout();
  for (QWidget* b : buttons) row->addWidget(b);
  row->addStretch(1);
  return row;
}

// Runs `reload` on `changed`; every message is answered 0.
inline std::function<LRESULT(UINT, WPARAM, LPARAM)> ReloadOn(UINT changed,
                                                             std::function<void()> reload) {
  return [changed, reload = std::move(reload)](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == changed) reload();
    return 0;
  };
}
