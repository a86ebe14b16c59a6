// The button bar: each button's action, its keys, and the HIS reconnect over
// a real HIS connection manager on the local queue database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ButtonDialog.h"
#include "DbgLogDialog.h"
#include "DlgSoftware.h"
#include "HisManage.h"
#include "MessageBox.h"
#include "SysCfg.h"
#include "View.h"
#include "ss_ini_config.h"
#include "ss_log.h"
#include "support/recording_view.h"
#include "support/temp_home.h"
#include "ui_fixture.h"

using namespace Qt::StringLiterals;

namespace {

// The broadcast window: reports a state, records what it is told.
// The tip window: keeps the texts and their seconds.
class TipWindow : public CView {
 public:
  // The text arrives as a pointer to zero-terminated UTF-16 in wparam. fromUtf16() copies it, so a
  // recorded tip stays valid after the sender's buffer is gone.
  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_RX_TIP)
      tips.push_back({QString::fromUtf16(reinterpret_cast<const char16_t*>(wparam)), lparam});
    return 0;
  }
  void PostMessage(UINT, WPARAM, LPARAM) override {}
  std::vector<std::pair<QString, LPARAM>> tips;
};

// A HIS state view that runs a step when it is told of a state change.
class HisStateView : public CView {
 public:
  LRESULT SendMessage(UINT msg, WPARAM, LPARAM) override {
    // Runs inside the sender's call, so the step sees the manager in the middle of its state
    // change. An unset on_state is skipped.
    if (msg == WM_RX_HIS_STATE && on_state) on_state();
    return 0;
  }
  void PostMessage(UINT, WPARAM, LPARAM) override {}
  std::function<void()> on_state;
};

class ButtonBar : public rx::test::UiHome {
 protected:
  void SetUp() override {
    UiHome::SetUp();
    // Has to follow UiHome::SetUp(), otherwise the fixture's own tip window would take the role
    // again and tips would stay empty.
    SetWellKnownWindow(WindowRole::Tip, &tip_);
  }
  // The view is unregistered and the manager destroyed before the base class takes its home down.
  // The broadcast role is cleared because a test may have pointed it at a window on its own stack,
  // which is gone by now.
  void TearDown() override {
    if (his_) his_->UnregisterView(&his_view_);
    his_.reset();
    SetWellKnownWindow(WindowRole::Broadcast, nullptr);
    UiHome::TearDown();
  }

  std::string Log() const { return read_file(path("log/zv_dispensary.log")); }
  static void Click(CButtonDialog& bar, int id) {
    QTest::mouseClick(bar.Button(id), Qt::LeftButton);
  }

  TipWindow tip_;  // in place of the fixture's
  // Empty until a test calls emplace(). his_view_ is declared later and so destroyed earlier,
  // which is why TearDown() resets the manager while the view still exists.
  std::optional<CHisManage> his_;
  HisStateView his_view_;
};

// Each button is 70 pixels wide and starts where the last one ended: 0, 70, 140 and on to 350, so
// the strip needs 420 of the 800 pixels.
TEST_F(ButtonBar, SixPictureButtonsSideBySideFromTheLeft) {
  CButtonDialog bar;
  bar.resize(800, CButtonDialog::kStripHeight);
  bar.show();
  const std::vector<int> ids = {1358, 1377, 1378, 1379, 1380, 1478};
  int x = 0;
  for (int id : ids) {
    QToolButton* b = bar.Button(id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_EQ(b->objectName(), QString::number(id));
    EXPECT_EQ(b->geometry(), QRect(x, 0, 70, 70)) << id;
    EXPECT_FALSE(b->icon().isNull()) << id;
    EXPECT_FALSE(b->text().isEmpty()) << id;
    x += 70;
  }
  EXPECT_EQ(bar.Button(1), nullptr);
  // With the six ids found above, a count of six also rules out an extra button.
  EXPECT_EQ(bar.findChildren<QToolButton*>().size(), 6);
}

// Only the second button's wording depends on the use mode; the other five repeat in each case.
TEST_F(ButtonBar, EachButtonSaysItsActionUnderItsPictureInTheUseModesWording) {
  struct Case {
    const char* use_mode;
    std::vector<QString> words;  // in the order of the buttons
  };
  const Case cases[] = {
      {"0", {u"直接广播"_s, u"取药登记"_s, u"重连HIS"_s, u"软件信息"_s, u"退出"_s, u"刷卡签到"_s}},
      {"1", {u"直接广播"_s, u"输液登记"_s, u"重连HIS"_s, u"软件信息"_s, u"退出"_s, u"刷卡签到"_s}},
      {"2", {u"直接广播"_s, u"抽血登记"_s, u"重连HIS"_s, u"软件信息"_s, u"退出"_s, u"刷卡签到"_s}},
  };
  for (const Case& c : cases) {
    // Stored before the bar is built, and each case builds a new bar, so the test does not ask an
    // open bar to change its wording.
    ASSERT_EQ(CSysCfg::SetText("SystemConfig", "UseMode", c.use_mode), 0);
    CButtonDialog bar;
    bar.show();
    size_t i = 0;
    // i walks the expected words in step with kButtonIds, so both must keep the same order and
    // length.
    for (int id : CButtonDialog::kButtonIds) {
      QToolButton* b = bar.Button(id);
      EXPECT_EQ(b->text(), c.words[i]) << c.use_mode << " " << id;
      EXPECT_EQ(b->toolTip(), b->text()) << id;
      EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << id;
      // The words fit the button and the picture fills what is left above them.
      EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width()) << id;
      // The size hint must have room for the picture plus one line of text, yet stay within the
      // button, or one of the two would be cut off.
      EXPECT_GE(b->sizeHint().height(), CButtonDialog::kIconSize + b->fontMetrics().height()) << id;
      EXPECT_LE(b->sizeHint().height(), CButtonDialog::kButtonSize) << id;
      EXPECT_EQ(b->iconSize(), QSize(CButtonDialog::kIconSize, CButtonDialog::kIconSize)) << id;
      ++i;
    }
  }
}

TEST_F(ButtonBar, EveryPictureIsTheProgramsOwnAndFillsItsSquare) {
  for (int id : CButtonDialog::kButtonIds) {
    const QIcon icon = CButtonDialog::ButtonIcon(id);
    ASSERT_FALSE(icon.isNull()) << id;
    const QImage image = icon.pixmap(QSize(CButtonDialog::kIconSize, CButtonDialog::kIconSize))
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(CButtonDialog::kIconSize, CButtonDialog::kIconSize)) << id;
    // The drawing reaches across its square one way and most of it the
    // other: no picture is a small one in a wide empty square.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    // Finds the box around all pixels with alpha above 64, so faint edges do not count as drawing.
    // The limits start inverted, so the first such pixel sets all four. A fully transparent
    // picture leaves right - left + 1 at minus the width, and the checks below fail.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) > 64) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    const int side = CButtonDialog::kIconSize;
    const int across = std::max(right - left + 1, bottom - top + 1);
    const int other = std::min(right - left + 1, bottom - top + 1);
    // For a side of 40, for example, the longer extent must be at least 40 - 5 = 35 and the
    // shorter at least 24.
    EXPECT_GE(across, side - side / 8) << id;
    EXPECT_GE(other, side * 6 / 10) << id;
  }
  EXPECT_TRUE(CButtonDialog::ButtonIcon(1).isNull());
  EXPECT_TRUE(CButtonDialog::ButtonText(1).isEmpty());
}

TEST_F(ButtonBar, BroadcastButtonTogglesTheBroadcastWindow) {
  CButtonDialog bar;
  bar.show();
  Click(bar, CButtonDialog::IDC_BROADCAST);  // no window yet: nothing happens
  rx::test::BroadcastWindow w;
  SetWellKnownWindow(WindowRole::Broadcast, &w);
  // Each pair holds a state for the window to report and the show request a click must then cause.
  // Reset() comes before each click, so every state is judged by its own click.
  for (const auto& [state, show] : w.kToggles) {
    w.Reset(state);
    Click(bar, CButtonDialog::IDC_BROADCAST);
    EXPECT_EQ(w.ShowAsked(), show) << state;
  }
}

// Both counters are checked after each click, so a button that raised the other one's signal as
// well would be noticed.
TEST_F(ButtonBar, PatientAndCardButtonsAskForTheirDialogs) {
  CButtonDialog bar;
  bar.show();
  QSignalSpy patient(&bar, &CButtonDialog::NewPatientRequested);
  QSignalSpy card(&bar, &CButtonDialog::CardSignInRequested);
  QSignalSpy close(&bar, &CButtonDialog::CloseMainWindowRequested);
  Click(bar, CButtonDialog::IDC_NEW_PATIENT);
  EXPECT_EQ(patient.count(), 1);
  EXPECT_EQ(card.count(), 0);
  Click(bar, CButtonDialog::IDC_CARD_SIGN_IN);
  EXPECT_EQ(patient.count(), 1);
  EXPECT_EQ(card.count(), 1);
  EXPECT_EQ(close.count(), 0);
  EXPECT_TRUE(boxes_.shown.empty());
}

// The third case answers with NoButton, a box closed without a choice, and that still requests the
// close.
TEST_F(ButtonBar, ExitAsksFirstAndOnlyCancelKeepsTheProgram) {
  const std::vector<std::pair<QMessageBox::StandardButton, int>> cases = {
      {QMessageBox::Ok, 1}, {QMessageBox::Cancel, 0}, {QMessageBox::NoButton, 1}};
  for (const auto& [answer, closes] : cases) {
    // boxes_ belongs to the fixture and outlives a case, so the record is emptied and the answer
    // queued before the click opens the box.
    boxes_.shown.clear();
    boxes_.answers = {answer};
    CButtonDialog bar;
    bar.show();
    QSignalSpy close(&bar, &CButtonDialog::CloseMainWindowRequested);
    Click(bar, CButtonDialog::IDC_EXIT);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, u"确定要退出取药主机软件？"_s);
    EXPECT_EQ(boxes_.shown[0].title, u" "_s);
    EXPECT_EQ(boxes_.shown[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(close.count(), closes) << answer;
  }
}

TEST_F(ButtonBar, SoftwareButtonRunsTheSoftwareInformationDialog) {
  CButtonDialog bar;
  bar.show();
  QString title;
  QWidget* parent = nullptr;
  bool modal = false;
  // Queued before the click, because Click() does not return while the modal dialog runs. The
  // timer fires in the dialog's event loop, and accept() lets the click finish. The values are
  // copied out since the dialog no longer exists afterwards.
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<CDlgSoftware*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    title = dlg->windowTitle();
    parent = dlg->parentWidget();
    modal = dlg->isModal();
    dlg->accept();
  });
  Click(bar, CButtonDialog::IDC_SOFTWARE_INFO);
  EXPECT_EQ(title, u"软件信息"_s);
  EXPECT_EQ(parent, &bar);
  EXPECT_TRUE(modal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(bar.findChildren<CDlgSoftware*>().isEmpty());
}

TEST_F(ButtonBar, ReconnectWithoutAHisManagerDoesNothing) {
  // Precondition: a manager left over from another test would make the click do real work.
  ASSERT_EQ(CHisManage::Instance(), nullptr);
  CButtonDialog bar;
  bar.show();
  Click(bar, CButtonDialog::IDC_HIS_RECONNECT);
  EXPECT_TRUE(tip_.tips.empty());
  // The log line is written only when the click passes on a request, so its absence shows that the
  // button stopped early.
  EXPECT_EQ(Log().find("Clicked Button3"), std::string::npos);
}

// The test calls ReconnectPass() itself, so it decides when an attempt happens. The pass returns 1
// if it tried to connect and 0 if nothing was asked for.
TEST_F(ButtonBar, ReconnectWakesTheHisManagerWhenNoAttemptIsUnderWay) {
  his_.emplace();
  ASSERT_EQ(his_->GetState(), CHisManage::kDisconnected);
  CButtonDialog bar;
  bar.show();
  // Nothing is asked for yet: the pass has nothing to do.
  EXPECT_EQ(his_->ReconnectPass(), 0);
  Click(bar, CButtonDialog::IDC_HIS_RECONNECT);
  EXPECT_NE(Log().find("Clicked Button3"), std::string::npos);
  EXPECT_TRUE(tip_.tips.empty());
  // The request makes the next pass try, whatever DBConnect says.
  EXPECT_EQ(his_->ReconnectPass(), 1);
  EXPECT_EQ(his_->AttemptCount(), 1);
  EXPECT_EQ(his_->GetState(), CHisManage::kFailed);  // no HIS is configured

  // From the failed state the button asks again.
  Click(bar, CButtonDialog::IDC_HIS_RECONNECT);
  EXPECT_EQ(his_->ReconnectPass(), 1);
  EXPECT_EQ(his_->AttemptCount(), 2);
}

// Clicks in the middle of an attempt: ReconnectPass() enters kConnecting, the view is told, and
// its step clicks the button before the pass goes on.
TEST_F(ButtonBar, ReconnectDuringAnAttemptOnlyShowsATip) {
  his_.emplace();
  CButtonDialog bar;
  bar.show();
  int clicked_while_connecting = 0;
  his_view_.on_state = [&] {
    // The view is told of other states as well; without this filter the later ones would click
    // again and leave a real request behind.
    if (his_->GetState() != CHisManage::kConnecting) return;
    ++clicked_while_connecting;
    bar.Button(CButtonDialog::IDC_HIS_RECONNECT)->click();
  };
  his_->RegisterView(&his_view_);
  his_->RequestConnect();
  ASSERT_EQ(his_->ReconnectPass(), 1);
  ASSERT_EQ(clicked_while_connecting, 1);
  ASSERT_EQ(tip_.tips.size(), 1u);
  EXPECT_EQ(tip_.tips[0].first, u"数据库正在处理中，请等待。。。"_s);
  EXPECT_EQ(tip_.tips[0].second, 5);
  EXPECT_EQ(Log().find("Clicked Button3"), std::string::npos);
  // No new attempt was asked for.
  EXPECT_EQ(his_->ReconnectPass(), 0);
  EXPECT_EQ(his_->AttemptCount(), 1);
}

// Sends each key to two buttons and to the bar itself, twelve presses in all, and expects no
// action and nothing passed up to the window.
TEST_F(ButtonBar, EnterEscapeAndSpaceAreSwallowed) {
  QWidget window;
  auto* bar = new CButtonDialog(&window);
  int window_keys = 0;
  struct Counter : QObject {
    int* n;
    explicit Counter(int* c) : n(c) {}
    // Counts key presses that reach the window. Returning false lets the event continue, so
    // counting changes nothing.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) ++*n;
      return false;
    }
  } counter(&window_keys);
  window.installEventFilter(&counter);
  window.show();
  QSignalSpy patient(bar, &CButtonDialog::NewPatientRequested);
  QSignalSpy close(bar, &CButtonDialog::CloseMainWindowRequested);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space}) {
    QTest::keyClick(bar->Button(CButtonDialog::IDC_NEW_PATIENT), key);
    QTest::keyClick(bar->Button(CButtonDialog::IDC_EXIT), key);
    QTest::keyClick(bar, key);
  }
  EXPECT_EQ(patient.count(), 0);
  EXPECT_EQ(close.count(), 0);
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(window_keys, 0);
  // Other keys go on to the window.
  QTest::keyClick(bar, Qt::Key_A);
  // This also proves that the counter works, which gives the zero above its meaning.
  EXPECT_EQ(window_keys, 1);
}

TEST_F(ButtonBar, F6ShowsAndHidesTheDebugLogWindow) {
  CButtonDialog bar;
  bar.show();
  QTest::keyClick(&bar, Qt::Key_F6);  // no window: nothing
  CDbgLogDialog log;
  // The dialog registers itself on construction, and that is how F6 finds it without the bar being
  // given a pointer.
  ASSERT_EQ(CDbgLogDialog::Toggled(), &log);
  ASSERT_FALSE(log.isVisible());
  QTest::keyClick(&bar, Qt::Key_F6);
  EXPECT_TRUE(log.isVisible());
  // Pressed on a button this time: the key must work wherever the focus is in the bar.
  QTest::keyClick(bar.Button(CButtonDialog::IDC_SOFTWARE_INFO), Qt::Key_F6);
  EXPECT_FALSE(log.isVisible());
}

}  // namespace
