// Shared set-up of the serial LED sign tests: a fresh program folder whose
// serial ports ($SERIAL_PORT_DIR) are links to pseudo-terminals playing the
// sign, and a debug log window that keeps every text it is sent.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "View.h"
#include "platform/paths.h"
#include "support/locked_list.h"
#include "support/pty_pair.h"
#include "support/recording_view.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"

namespace rx::test {

// The debug log window: copies each text, which lives only during the send.
// Texts come from the reader thread as well as the test's own.
class LogWindow : public RecordingView {
 public:
  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_RX_DEBUG_LOG) texts_.push(reinterpret_cast<const char16_t*>(wparam));
    return RecordingView::SendMessage(msg, wparam, lparam);
  }
  std::vector<std::u16string> texts() const { return texts_.items(); }
  std::u16string joined() const {
    std::u16string all;
    for (const auto& t : texts()) all += t;
    return all;
  }

 private:
  rx::test::LockedList<std::u16string> texts_;
};

class SerialTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_TRUE(ports_ = SerialPortFolder(path("ports")));
    SetWellKnownWindow(WindowRole::DebugLog, &log_);
  }

  void TearDown() override {
    SetWellKnownWindow(WindowRole::DebugLog, nullptr);
    ports_.reset();
    TempHome::TearDown();
  }

  // A pty that answers as port "COM<n>".
  std::unique_ptr<PtyPair> Sign(int n) {
    auto pty = std::make_unique<PtyPair>();
    EXPECT_TRUE(pty->ok());
    EXPECT_TRUE(pty->link_as(path("ports/COM" + std::to_string(n))));
    return pty;
  }

  LogWindow log_;

 private:
  std::unique_ptr<ScopedEnv> ports_;
};

}  // namespace rx::test
