// What the list pages (information and device settings) share: a row of
// buttons from the left, a view handler that redraws the list on the one
// message that says its records changed, and the row an action is for.
#pragma once
#include <QHBoxLayout>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <utility>

#include "MessageBox.h"
#include "ReportCtrl.h"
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

// The selected row of a page's list; without one, -1 after the warning
// `choose_first` ("请先选择…").
inline int SelectedRowOrWarn(QWidget* page, const CReportCtrl* list, const QString& choose_first) {
  const int row = list->GetSelectedItem();
  if (row < 0)
    ShowMessageBox(page, choose_first, QStringLiteral("提示"), QMessageBox::Ok,
                   QMessageBox::Warning);
  return row;
}
