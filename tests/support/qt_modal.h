// Acting on a dialog that the code under test runs modally: the action is
// queued before the call that opens the dialog and runs inside its loop.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace rx::test {

// Once the event loop runs, hands the active modal dialog, of type D, to
// `act`. Where there is none, fails the test and rejects every dialog so
// that the call under test still returns.
template <class D, class F>
void OnModal(const char* what, F act) {
  QTimer::singleShot(0, [what, act]() mutable {
    auto* dlg = qobject_cast<D*>(QApplication::activeModalWidget());
    if (!dlg) {
      ADD_FAILURE() << "no modal " << what;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      return;
    }
    act(dlg);
  });
}

}  // namespace rx::test
