// The debug log, tip, splash and handset notice windows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <atomic>
#include <string>
#include <thread>

#include "DbgLogDialog.h"
#include "DlgStartTip.h"
#include "DlgTip.h"
#include "Label.h"
#include "ReportCtrl.h"
#include "SoundKeyErrDlg.h"
#include "comm.h"
#include "support/fake_clock.h"
#include "support/qt_wait.h"
#include "support/wait.h"

using namespace Qt::StringLiterals;

namespace {

// The text travels as a bare pointer inside the WPARAM, so the string must stay alive until the
// handler is done with it. That holds because SendMessage returns only after handling; with a
// posted message, a temporary passed here would be gone before it was read. For WM_RX_TIP, lparam
// carries the seconds.
LRESULT SendText(CView* view, UINT msg, const std::u16string& text, LPARAM lparam = 0) {
  return view->SendMessage(msg, reinterpret_cast<WPARAM>(text.c_str()), lparam);
}

// ---- debug log -------------------------------------------------------------

TEST(DbgLogDialog, ALineGetsItsNumberTheLocalTimeAndTheText) {
  rx::test::FakeClock clock(2026, 3, 3, 9, 5, 7);
  CDbgLogDialog log;
  // Construction alone publishes the window; it has not been shown at this point.
  EXPECT_EQ(GetWellKnownWindow(WindowRole::DebugLog), log.View());
  EXPECT_EQ(CDbgLogDialog::Toggled(), &log);
  EXPECT_EQ(log.windowTitle(), u"DBGLOG"_s);
  CReportCtrl* list = log.List();
  ASSERT_EQ(list->GetColumnCount(), 3);
  EXPECT_EQ(list->GetColumnWidth(0), 80);
  EXPECT_EQ(list->GetColumnWidth(1), 150);
  EXPECT_EQ(list->GetColumnWidth(2), 800);
  EXPECT_EQ(list->model()->headerData(2, Qt::Horizontal).toString(), u"Info"_s);

  SendText(log.View(), WM_RX_DEBUG_LOG, u"呼叫 A001");
  // 3601 seconds move 09:05:07 to 10:05:08, so the second row proves that the time is read for
  // each line and not once per window.
  clock.advance(std::chrono::seconds(60 * 60 + 1));
  DebugLogLine("%d号窗口登录", 3);  // through the core's helper, GBK in
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetItemText(0, 0), u"1"_s);
  EXPECT_EQ(list->GetItemText(0, 1), u"09:05:07"_s);
  EXPECT_EQ(list->GetItemText(0, 2), u"呼叫 A001"_s);
  EXPECT_EQ(list->GetItemText(1, 0), u"2"_s);
  EXPECT_EQ(list->GetItemText(1, 1), u"10:05:08"_s);
  EXPECT_EQ(list->GetItemText(1, 2), u"3号窗口登录"_s);

  // A null text is no line.
  log.View()->SendMessage(WM_RX_DEBUG_LOG, 0, 0);
  EXPECT_EQ(list->GetItemCount(), 2);
}

TEST(DbgLogDialog, LinesFromAWorkerArriveWhileItWaits) {
  CDbgLogDialog log;
  // The row is counted straight after the worker run, with no further event processing, so
  // delivery must be complete by the time RunServingUi returns.
  ASSERT_TRUE(rx::test::RunServingUi(1, [](int) { DebugLogText(u"工作线程的日志"); }));
  ASSERT_EQ(log.List()->GetItemCount(), 1);
  EXPECT_EQ(log.List()->GetItemText(0, 2), u"工作线程的日志"_s);
}

TEST(DbgLogDialog, TheOldestRowGoesOnceMoreThanFiveThousandAreHeld) {
  CDbgLogDialog log;
  for (int i = 1; i <= 5001; ++i) log.AddLine(QString::number(i));
  CReportCtrl* list = log.List();
  ASSERT_EQ(list->GetItemCount(), 5001);
  EXPECT_EQ(list->GetItemText(0, 0), u"1"_s);
  log.AddLine(u"5002"_s);  // 5001 held before it: row 0 goes
  EXPECT_EQ(list->GetItemCount(), 5001);
  EXPECT_EQ(list->GetItemText(0, 0), u"2"_s);
  // Numbers keep counting while rows are dropped. With row 0 numbered 2, the last index, 5000,
  // holds number 5002.
  EXPECT_EQ(list->GetItemText(5000, 0), u"5002"_s);
  log.AddLine(u"5003"_s);
  EXPECT_EQ(list->GetItemCount(), 5001);
  EXPECT_EQ(list->GetItemText(0, 0), u"3"_s);
}

TEST(DbgLogDialog, AHiddenWindowStopsRecordingAfterItsTimer) {
  CDbgLogDialog log;
  EXPECT_TRUE(log.IsRecordTimerActive());
  EXPECT_TRUE(log.RecordsWhileHidden());
  log.AddLine(u"启动"_s);
  EXPECT_EQ(log.List()->GetItemCount(), 1);

  // The timer's handler is called directly, so the test does not depend on real time passing.
  // Until it runs, a window that was never shown still records.
  log.OnRecordTimer();
  EXPECT_FALSE(log.RecordsWhileHidden());
  log.AddLine(u"丢弃"_s);
  EXPECT_EQ(log.List()->GetItemCount(), 1);
  EXPECT_EQ(log.LineNumber(), 1);  // a dropped line takes no number

  log.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
  log.AddLine(u"显示中"_s);
  ASSERT_EQ(log.List()->GetItemCount(), 2);
  // Number 2 follows 1 although three lines were offered, because the one refused while hidden
  // left the counter alone.
  EXPECT_EQ(log.List()->GetItemText(1, 0), u"2"_s);
}

TEST(DbgLogDialog, KeysF8EmptiesF6TogglesEnterAndEscapeAreSwallowed) {
  CDbgLogDialog log;
  log.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
  log.AddLine(u"a"_s);
  log.AddLine(u"b"_s);

  // Keys go both to the list and to the window itself, since a key pressed in the child reaches a
  // different widget first. Escape hides a plain QDialog, so swallowing it has to work on both
  // routes.
  QTest::keyClick(log.List(), Qt::Key_Escape);
  QTest::keyClick(log.List(), Qt::Key_Return);
  QTest::keyClick(&log, Qt::Key_Escape);
  EXPECT_TRUE(log.isVisible());

  QTest::keyClick(log.List(), Qt::Key_F8);
  EXPECT_EQ(log.List()->GetItemCount(), 0);
  // Emptying also restarts the numbering, unlike dropping the oldest row, which leaves the counter
  // running.
  EXPECT_EQ(log.LineNumber(), 0);
  log.AddLine(u"c"_s);
  EXPECT_EQ(log.List()->GetItemText(0, 0), u"1"_s);

  QTest::keyClick(log.List(), Qt::Key_F6);
  EXPECT_FALSE(log.isVisible());
  CDbgLogDialog::ToggleDebugLog();  // as the calling page passes F6 on
  EXPECT_TRUE(log.isVisible());

  log.close();  // closing hides; the window and its lines stay
  EXPECT_FALSE(log.isVisible());
  EXPECT_EQ(log.List()->GetItemCount(), 1);
}

TEST(DbgLogDialog, OnlyTheFirstWindowIsPublishedAndTheEntryClearsWithIt) {
  {
    // Locals are destroyed in reverse order, second before first, so after this block both the
    // role entry and the toggle target must be empty.
    CDbgLogDialog first;
    CDbgLogDialog second;
    EXPECT_EQ(GetWellKnownWindow(WindowRole::DebugLog), first.View());
    EXPECT_EQ(CDbgLogDialog::Toggled(), &first);
  }
  EXPECT_EQ(GetWellKnownWindow(WindowRole::DebugLog), nullptr);
  EXPECT_EQ(CDbgLogDialog::Toggled(), nullptr);
  // There is no expectation here: the check is that the call returns normally with no window left.
  CDbgLogDialog::ToggleDebugLog();  // nothing to toggle
}

// ---- tip -------------------------------------------------------------------

TEST(DlgTip, ShowsTheTextSizedByItsFontAndHidesAfterItsSeconds) {
  CDlgTip tip;
  EXPECT_EQ(GetWellKnownWindow(WindowRole::Tip), tip.View());
  ShowTip(u"保存成功");  // the core's helper: 5 seconds
  EXPECT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.Text(), u"保存成功"_s);
  // Metrics come from the tip's own font, so the expected size holds whatever font the platform
  // picks. With a font height of 16 and a text 64 wide, the tip would be 64 + 4 * 16 = 128 by 5 *
  // 16 = 80.
  const QFontMetrics fm(tip.font());
  EXPECT_EQ(tip.size(),
            QSize(fm.horizontalAdvance(u"保存成功"_s) + 4 * fm.height(), 5 * fm.height()));
  EXPECT_TRUE(tip.IsHideTimerActive());
  EXPECT_EQ(tip.HideTimerInterval(), 5000);

  tip.OnHideTimer();
  EXPECT_FALSE(tip.isVisible());
  EXPECT_FALSE(tip.IsHideTimerActive());
}

TEST(DlgTip, PaintsItsBackgroundColour) {
  CDlgTip tip;
  EXPECT_EQ(CDlgTip::BackgroundColor(), QColor(0xB6, 0xE0, 0xF8));
  // The text must be set first, because it decides the tip's size and the image below is allocated
  // from that size.
  tip.ShowText(u"提示"_s, 0);
  QImage image(tip.size(), QImage::Format_RGB32);
  tip.render(&image);
  EXPECT_EQ(image.pixelColor(1, 1), CDlgTip::BackgroundColor());
}

TEST(DlgTip, ZeroSecondsStaysUpUntilClickedAlsoOverAnEarlierTimedTip) {
  CDlgTip tip;
  SendText(tip.View(), WM_RX_TIP, u"第一条", 5);
  EXPECT_TRUE(tip.IsHideTimerActive());
  // Zero seconds has to stop the timer left running by the first tip, or this one would disappear
  // when the earlier five seconds ran out.
  SendText(tip.View(), WM_RX_TIP, u"一直显示", 0);
  EXPECT_EQ(tip.Text(), u"一直显示"_s);
  EXPECT_FALSE(tip.IsHideTimerActive());
  EXPECT_TRUE(tip.isVisible());

  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tip));
  QTest::mouseClick(&tip, Qt::LeftButton);
  EXPECT_FALSE(tip.isVisible());
}

TEST(DlgTip, ATipFromAWorkerIsShownBeforeTheWorkerGoesOn) {
  CDlgTip tip;
  ASSERT_TRUE(rx::test::RunServingUi(1, [](int) { ShowTip(u"工作线程提示"); }));
  EXPECT_EQ(tip.Text(), u"工作线程提示"_s);
  EXPECT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.HideTimerInterval(), 5000);
}

// ---- splash ----------------------------------------------------------------

TEST(DlgStartTip, IsAFixedSizeOnTopWindowShowingItsPicture) {
  CDlgStartTip splash;
  splash.move(30, 40);
  splash.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
  EXPECT_EQ(splash.size(), QSize(400, 200));
  EXPECT_EQ(splash.pos(), QPoint(30, 40));
  EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);

  const QImage& picture = CDlgStartTip::Picture();
  // Equal sizes let the same coordinates be compared in the picture and the rendered window, and
  // keep both sample points inside the image.
  ASSERT_EQ(picture.size(), QSize(400, 200));
  QImage shown(splash.size(), QImage::Format_RGB32);
  splash.render(&shown);
  EXPECT_EQ(shown.pixelColor(200, 40), picture.pixelColor(200, 40));
  EXPECT_EQ(shown.pixelColor(10, 190), picture.pixelColor(10, 190));
}

// ---- handset notice ----------------------------------------------------------

TEST(SoundKeyErrDlg, NotConnectedShowsTheWarningAndTheFixedAdvice) {
  CSoundKeyErrDlg notice;
  EXPECT_EQ(notice.windowTitle(), u"提示"_s);
  EXPECT_EQ(
      notice.AdviceLabel()->text(),
      u"提示：尝试多次插拔对讲话筒后，如果还没有正常连接，\r\n请连接好话筒，重新启动系统。"_s);
  EXPECT_FALSE(notice.isVisible());

  // A wparam of 0 reports not connected and 1 connected. The message itself brings up the window,
  // which stayed hidden after construction.
  notice.View()->SendMessage(WM_RX_HANDSET_STATE, 0, 0);
  EXPECT_TRUE(notice.isVisible());
  EXPECT_EQ(notice.StateLabel()->text(),
            u"检测到对讲话筒没有正常连接， \r\n\r\n 请检查设备连接情况！"_s);
  // Without a timer the warning stays up, and the keys below must not dismiss it either.
  EXPECT_FALSE(notice.IsHideTimerActive());

  QTest::keyClick(&notice, Qt::Key_Escape);
  QTest::keyClick(&notice, Qt::Key_Return);
  EXPECT_TRUE(notice.isVisible());
}

TEST(SoundKeyErrDlg, ConnectedAfterNotConnectedShowsTheNewTextAndHidesAfterTwoSeconds) {
  CSoundKeyErrDlg notice;
  // Pins the numeric value, so renumbering the message fails here.
  EXPECT_EQ(WM_RX_HANDSET_STATE, 1125u);
  notice.View()->SendMessage(WM_RX_HANDSET_STATE, 0, 0);
  notice.View()->SendMessage(WM_RX_HANDSET_STATE, 1, 0);
  EXPECT_EQ(notice.StateLabel()->text(), u"对讲话筒连接正常。"_s);
  EXPECT_TRUE(notice.isVisible());
  EXPECT_TRUE(notice.IsHideTimerActive());
  notice.OnHideTimer();
  EXPECT_FALSE(notice.isVisible());
}

TEST(SoundKeyErrDlg, AWarningAfterAConnectedNoticeIsNotHiddenByItsTimer) {
  CSoundKeyErrDlg notice;
  notice.View()->SendMessage(WM_RX_HANDSET_STATE, 0, 0);
  notice.View()->SendMessage(WM_RX_HANDSET_STATE, 1, 0);
  // The connected notice started the hide timer; the new warning must stop it, or it would vanish
  // with the notice it replaced.
  notice.View()->SendMessage(WM_RX_HANDSET_STATE, 0, 0);
  EXPECT_FALSE(notice.IsHideTimerActive());
  EXPECT_TRUE(notice.isVisible());
  EXPECT_EQ(notice.StateLabel()->text(),
            u"检测到对讲话筒没有正常连接， \r\n\r\n 请检查设备连接情况！"_s);
}

}  // namespace
