// Shared set-up of the dialog tests: a fresh program folder with the log and
// a configuration store, China time on a fake clock, and recorders for the
// message boxes and the tip window.
#pragma once
#include <gtest/gtest.h>

#include <QString>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MessageBox.h"
#include "SysCfg.h"
#include "View.h"
#include "ss_ini_config.h"
#include "ss_log.h"
#include "support/config_store.h"
#include "support/fake_clock.h"
#include "support/locked_list.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"

namespace rx::test {

constexpr int kUiNet = 71;  // this binary's loopback range: 127.71.<test>.<host>

// Answers each message box with the next queued answer (Ok when none is
// queued) and keeps what it showed.
class MessageBoxRecorder : public IMessageBoxes {
 public:
  struct Box {
    QString title, text;
    QMessageBox::StandardButtons buttons;
  };
  QMessageBox::StandardButton Show(QWidget*, const QString& text, const QString& title,
                                   QMessageBox::Icon, QMessageBox::StandardButtons b) override {
    shown.push_back({title, text, b});
    texts.push_back(text);
    if (answers.empty()) return QMessageBox::Ok;
    const QMessageBox::StandardButton a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<Box> shown;
  std::vector<QString> texts;  // the texts alone
  std::deque<QMessageBox::StandardButton> answers;
};

// The tip window: keeps a copy of each text.
class TipRecorder : public CView {
 public:
  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM) override {
    if (msg == WM_RX_TIP && wparam)
      tips_.push(QString::fromUtf16(reinterpret_cast<const char16_t*>(wparam)));
    return 0;
  }
  void PostMessage(UINT, WPARAM, LPARAM) override {}
  std::vector<QString> tips() const { return tips_.items(); }

 private:
  rx::test::LockedList<QString> tips_;
};

class UiHome : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    StartTestDay(china_, clock_);
    ASSERT_EQ(ss_log_init(path("log/zv_dispensary.log").c_str()), 0);
    ASSERT_NE(store_ = AttachNewStore(), nullptr);
    SetMessageBoxes(&boxes_);
    SetWellKnownWindow(WindowRole::Tip, &tip_);
  }

  void TearDown() override {
    SetWellKnownWindow(WindowRole::Tip, nullptr);
    SetMessageBoxes(nullptr);
    DetachStore(store_);
    ss_log_close();
    clock_.reset();
    china_.reset();
    TempHome::TearDown();
  }

  // A stored value, or "<none>".
  static std::string Stored(const char* section, const char* key) {
    return CSysCfg::GetText(section, key, "<none>");
  }
  static void Store(const char* section, const char* key, const std::string& value) {
    ASSERT_EQ(CSysCfg::SetText(section, key, value.c_str()), 0);
  }

  std::unique_ptr<FakeClock> clock_;
  ini_config* store_ = nullptr;
  MessageBoxRecorder boxes_;
  TipRecorder tip_;

 private:
  std::unique_ptr<ChinaTime> china_;
};

}  // namespace rx::test
