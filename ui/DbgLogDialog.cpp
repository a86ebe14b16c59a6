/*
 * Turns each debug text sent to the window's bridge into a numbered, timed row. The text goes from
 * bridge_ through OnMessage to AddLine, which drops it while the window is hidden and
 * record_hidden_ is false; the timer started in the constructor clears that flag. g_toggled lets
 * other pages show or hide the window without holding a pointer to it. Keys arrive by the list's
 * event filter or by keyPressEvent, and both hand them to HandleKey.
 */
#include "DbgLogDialog.h"

#include <QKeyEvent>
#include <QVBoxLayout>
#include <ctime>

#include "ReportCtrl.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "qtext.h"
#include "Timers.h"

using namespace Qt::StringLiterals;

namespace {
CDbgLogDialog* g_toggled = nullptr;
}

CDbgLogDialog::CDbgLogDialog(QWidget* parent)
    : QDialog(parent),
      bridge_([this](UINT msg, WPARAM wparam, LPARAM lparam) {
        return OnMessage(msg, wparam, lparam);
      }),
      list_(new CReportCtrl(this)) {
  setWindowTitle(u"DBGLOG"_s);
  list_->SetColumns(u"#,80;Time,150;Info,800"_s);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setShowGrid(true);
  list_->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  resize(1060, 400);

  StartRepeating(record_timer_, RecordTimerMs, this, &CDbgLogDialog::OnRecordTimer);

  if (!g_toggled) g_toggled = this;
  if (!GetWellKnownWindow(WindowRole::DebugLog)) SetWellKnownWindow(WindowRole::DebugLog, &bridge_);
}

CDbgLogDialog::~CDbgLogDialog() {
  bridge_.SetClosing();
  // Withdrawn only when this window is the published one, so that closing a second window leaves
  // the first one's entry.
  if (GetWellKnownWindow(WindowRole::DebugLog) == &bridge_)
    SetWellKnownWindow(WindowRole::DebugLog, nullptr);
  if (g_toggled == this) g_toggled = nullptr;
}

LRESULT CDbgLogDialog::OnMessage(UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_RX_DEBUG_LOG && wparam)
    AddLine(QString::fromUtf16(reinterpret_cast<const char16_t*>(wparam)));
  return 0;
}

void CDbgLogDialog::AddLine(const QString& text) {
  if (!record_hidden_ && !isVisible()) return;
  ++line_number_;
  // Counted before the new row goes in: at 5000 rows the test fails and the list grows to 5001;
  // from then on each line adds one row and removes one, so it stays at 5001.
  const bool full = list_->GetItemCount() > MaxRows;
  const std::tm t = rx::now_local();
  const int row = list_->InsertItem(list_->GetItemCount());
  list_->SetItemText(row, 0, rx::qt_from_gbk(rx::format("%d", line_number_)));
  list_->SetItemText(row, 1,
                     rx::qt_from_gbk(rx::format("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec)));
  list_->SetItemText(row, 2, text);
  if (full) list_->DeleteItem(0);
  list_->scrollTo(list_->model()->index(list_->GetItemCount() - 1, 0));
}

void CDbgLogDialog::Clear() {
  list_->DeleteAllItems();
  line_number_ = 0;
}

void CDbgLogDialog::ToggleShown() {
  if (isVisible())
    hide();
  else
    show();
}

CDbgLogDialog* CDbgLogDialog::Toggled() { return g_toggled; }

void CDbgLogDialog::ToggleDebugLog() {
  if (g_toggled) g_toggled->ToggleShown();
}

void CDbgLogDialog::OnRecordTimer() { record_hidden_ = false; }

void CDbgLogDialog::reject() { hide(); }

bool CDbgLogDialog::HandleKey(QKeyEvent* event) {
  switch (event->key()) {
    // Taken here so that QDialog does not see them: its own handling would close the window on
    // Escape.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      return true;
    case Qt::Key_F6:
      ToggleDebugLog();
      return true;
    case Qt::Key_F8:
      Clear();
      return true;
    default:
      return false;
  }
}

bool CDbgLogDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

void CDbgLogDialog::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event)) QDialog::keyPressEvent(event);
}
