// Pages over the core's managers: the queue fixture's device world (local
// database, configuration store, dispensary manager) with the message boxes
// and the tip window recorded.
#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <vector>

#include "MessageBox.h"
#include "core/patients/patients/queue_fixture.h"
#include "ui_fixture.h"

namespace rx::test {

class CorePageTest : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    SetMessageBoxes(&boxes_);
    SetWellKnownWindow(WindowRole::Tip, &tip_);
  }
  // Close the pages first.
  void TearDown() override {
    QCoreApplication::processEvents();
    SetWellKnownWindow(WindowRole::Tip, nullptr);
    SetMessageBoxes(nullptr);
    QueueTest::TearDown();
  }

  // The texts of the boxes shown.
  std::vector<QString> Texts() const {
    std::vector<QString> out;
    for (const auto& b : boxes_.shown) out.push_back(b.text);
    return out;
  }

  MessageBoxRecorder boxes_;
  TipRecorder tip_;
};

}  // namespace rx::test
