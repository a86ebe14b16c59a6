/*
 * Lays out a clock above three buttons that switch the page container. Each button calls ShowPage
 * on the client, and a repeating timer redraws the clock from local time through ClockText. The
 * panel also has a bridge like the other windows, though its OnMessage answers 0 to every message.
 */
#include "CtrlDialog.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "ClientDialog.h"
#include "Label.h"
#include "TermText.h"
#include "platform/clock.h"
#include "Timers.h"

namespace {
// "取药叫号" / "输液叫号" / "抽血叫号": the calling page's name in the use mode.
constexpr int kTermCalling = 2;
}  // namespace

CCtrlDialog::CCtrlDialog(CClientDialog* client, QWidget* parent)
    : QWidget(parent),
      client_(client),
      clock_(new CLabel(this)),
      calling_button_(new QPushButton(TermText(kTermCalling), this)),
      info_button_(new QPushButton(QString::fromUtf16(u"信息管理"), this)),
      settings_button_(new QPushButton(QString::fromUtf16(u"系统设置"), this)),
      bridge_([this](UINT msg, WPARAM wparam, LPARAM lparam) {
        return OnMessage(msg, wparam, lparam);
      }) {
  setObjectName(QStringLiteral("NavPanel"));
  clock_->SetTransparent(true).SetStaticStyle(CLabel::SS_CENTER | CLabel::SS_CENTERIMAGE);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(clock_);
  layout->addWidget(calling_button_);
  layout->addWidget(info_button_);
  layout->addWidget(settings_button_);
  layout->addStretch(1);
  // The client is tested at each click, so a panel made without one still works as a clock.
  connect(calling_button_, &QPushButton::clicked, this, [this] {
    if (client_) client_->ShowPage(CClientDialog::kCallingPage);
  });
  connect(info_button_, &QPushButton::clicked, this, [this] {
    if (client_) client_->ShowPage(CClientDialog::kInfoPage);
  });
  connect(settings_button_, &QPushButton::clicked, this, [this] {
    if (client_) client_->ShowPage(CClientDialog::kSettingsPage);
  });
  // Fills the clock at once; the timer's first tick comes an interval later.
  OnClockTimer();
  StartRepeating(clock_timer_, ClockIntervalMs, this, &CCtrlDialog::OnClockTimer);
}

CCtrlDialog::~CCtrlDialog() {
  // The timer stops first, so no tick arrives while the panel is being taken down.
  clock_timer_.stop();
  bridge_.SetClosing();
}

LRESULT CCtrlDialog::OnMessage(UINT, WPARAM, LPARAM) { return 0; }

// tm counts years from 1900 and months from 0: year 126, month 0, day 5 gives "2026-01-05". Zero
// padding keeps the text's width constant.
QString CCtrlDialog::ClockText(const std::tm& t) {
  return QStringLiteral("%1-%2-%3 %4:%5:%6")
      .arg(t.tm_year + 1900, 4, 10, QLatin1Char('0'))
      .arg(t.tm_mon + 1, 2, 10, QLatin1Char('0'))
      .arg(t.tm_mday, 2, 10, QLatin1Char('0'))
      .arg(t.tm_hour, 2, 10, QLatin1Char('0'))
      .arg(t.tm_min, 2, 10, QLatin1Char('0'))
      .arg(t.tm_sec, 2, 10, QLatin1Char('0'));
}

void CCtrlDialog::OnClockTimer() { clock_->SetText(ClockText(rx::now_local())); }
