#include "DlgQuickCall.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTextCursor>
#include <QVBoxLayout>
#include <cstring>
#include <ctime>
#include <vector>

#include "DeviceManage.h"
#include "MessageBox.h"
#include "SysCfg.h"
#include "TriageCall.h"
#include "comm.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/gbk.h"
#include "qtext.h"
#include "ss_log.h"

using namespace Qt::StringLiterals;

namespace {

constexpr char kSection[] = "BoardCastConfig";
constexpr int kTimeTextSize = 32;  // a window end holds at most 31 characters

QLineEdit* NumberEdit(int id, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::number(id));
  // Two digits by hand; a longer stored value is still shown as it is.
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,2}"_s), e));
  e->setFixedWidth(32);
  return e;
}

void ReplaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
  for (size_t pos = s.find(from); pos != std::u16string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

std::u16string ToU16(const QString& q) {
  return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()),
                        static_cast<size_t>(q.size()));
}

// "hh:mm:00" from two stored texts.
std::string WindowText(const char* hour, const char* minute) {
  char out[kTimeTextSize];
  rx::gbk_copy(out, sizeof out, rx::format("%s:%s:00", hour, minute));
  return out;
}

}  // namespace

CDlgQuickCall::CDlgQuickCall(const CDeviceManage* devices, QWidget* parent)
    : QDialog(parent), devices_(devices), bridge_([this](UINT msg, WPARAM wparam, LPARAM lparam) {
        return OnMessage(msg, wparam, lparam);
      }) {
  setWindowTitle(u"直接广播"_s);
  setModal(false);

  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QString::number(IDC_TEXT));
  connect(text_, &QPlainTextEdit::textChanged, this, &CDlgQuickCall::LimitText);

  timer_check_ = new QCheckBox(u"开启定时广播：每"_s, this);
  timer_check_->setObjectName(QString::number(IDC_TIMER_CHECK));
  interval_ = NumberEdit(IDC_INTERVAL, this);
  start_hour_ = NumberEdit(IDC_START_HOUR, this);
  start_minute_ = NumberEdit(IDC_START_MINUTE, this);
  end_hour_ = NumberEdit(IDC_END_HOUR, this);
  end_minute_ = NumberEdit(IDC_END_MINUTE, this);

  broadcast_ = new QPushButton(u"单次广播"_s, this);
  broadcast_->setDefault(true);
  save_ = new QPushButton(u"保存"_s, this);
  save_->setAutoDefault(false);

  connect(broadcast_, &QPushButton::clicked, this, &CDlgQuickCall::OnBnClickedBroadcast);
  connect(save_, &QPushButton::clicked, this, &CDlgQuickCall::OnBnClickedSave);
  connect(timer_check_, &QCheckBox::clicked, this, &CDlgQuickCall::OnBnClickedTimer);
  connect(&timer_, &QTimer::timeout, this, &CDlgQuickCall::OnTimer);

  auto* interval_row = new QHBoxLayout;
  interval_row->addWidget(timer_check_);
  interval_row->addWidget(interval_);
  interval_row->addWidget(new QLabel(u"分钟广播一次"_s, this));
  interval_row->addStretch(1);

  auto* window_row = new QHBoxLayout;
  window_row->addWidget(new QLabel(u"广播时间范围："_s, this));
  window_row->addWidget(start_hour_);
  window_row->addWidget(new QLabel(u"："_s, this));
  window_row->addWidget(start_minute_);
  window_row->addWidget(new QLabel(u"—"_s, this));
  window_row->addWidget(end_hour_);
  window_row->addWidget(new QLabel(u"："_s, this));
  window_row->addWidget(end_minute_);
  window_row->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(broadcast_);
  buttons->addWidget(save_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_, 1);
  layout->addLayout(interval_row);
  layout->addLayout(window_row);
  layout->addLayout(buttons);
  // 340 x 163 dialog units in the 8-point dialog font.
  resize(510, 265);

  LoadSettings();
  if (!GetWellKnownWindow(WindowRole::Broadcast))
    SetWellKnownWindow(WindowRole::Broadcast, &bridge_);
}

CDlgQuickCall::~CDlgQuickCall() {
  bridge_.SetClosing();
  if (GetWellKnownWindow(WindowRole::Broadcast) == &bridge_)
    SetWellKnownWindow(WindowRole::Broadcast, nullptr);
  timer_.stop();
}

void CDlgQuickCall::LimitText() {
  const QString t = text_->toPlainText();
  if (t.size() <= kTextMax) return;
  int keep = kTextMax;
  if (t.at(keep - 1).isHighSurrogate()) --keep;  // never half a character
  const QSignalBlocker block(text_);
  QTextCursor c(text_->document());
  c.setPosition(keep);
  c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  text_->moveCursor(QTextCursor::End);
}

// ---------------------------------------------------------------- settings

void CDlgQuickCall::LoadSettings() {
  char text[512];
  CSysCfg::GetBoardCastCallText(text, sizeof text);
  text_->setPlainText(rx::qt_from_gbk(text));

  const int interval = CSysCfg::GetBoardCastTime();
  interval_->setText(QString::number(interval));
  if (CSysCfg::GetInt(kSection, "BoardCastCheckTime", 0) == 1) {
    timer_check_->setChecked(true);
    if (interval > 0) StartTimer(interval);
  }

  char buf[kTimeTextSize];
  start_hour_->setText(rx::qt_from_gbk(CSysCfg::GetCallStartTimeHour(buf, sizeof buf)));
  start_minute_->setText(rx::qt_from_gbk(CSysCfg::GetCallStartTimeMinute(buf, sizeof buf)));
  end_hour_->setText(rx::qt_from_gbk(CSysCfg::GetCallEndTimeHour(buf, sizeof buf)));
  end_minute_->setText(rx::qt_from_gbk(CSysCfg::GetCallEndTimeMinute(buf, sizeof buf)));
}

void CDlgQuickCall::SaveSettings() {
  CSysCfg::SetText(kSection, "BoardCastCheckTime", timer_check_->isChecked() ? "1" : "0");

  // The store holds one line per key: a line break is kept as a blank,
  // which the speech pauses on just the same.
  QString typed = text_->toPlainText();
  typed.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ');
  if (CSysCfg::SetBoardCastCallText(rx::qt_to_gbk(typed).c_str()) != 0)
    SS_LOG_WARN("broadcast text not stored");

  CSysCfg::SetInt(kSection, "BoardCastTime", interval_->text().toInt());

  struct TimeField {
    QLineEdit* edit;
    int limit;
    QStringView refusal;
    int (*store)(const char*);
  };
  const TimeField fields[] = {
      {start_hour_, 24, u"小时数不能超过23", &CSysCfg::SetCallStartTimeHour},
      {start_minute_, 60, u"分钟数不能超过60", &CSysCfg::SetCallStartTimeMinute},
      {end_hour_, 24, u"小时数不能超过24", &CSysCfg::SetCallEndTimeHour},
      {end_minute_, 60, u"分钟数不能超过60", &CSysCfg::SetCallEndTimeMinute},
  };
  for (const TimeField& f : fields) {
    const QString value = f.edit->text();
    if (value.toInt() < f.limit) {
      std::string stored = rx::qt_to_gbk(value);
      if (stored.size() == 1) stored.insert(0, "0");
      f.store(stored.c_str());
    } else {
      ShowMessageBox(this, f.refusal.toString(), u"提示"_s);
    }
  }
}

// --------------------------------------------------------------- speaking

std::string CDlgQuickCall::SpeechText(const QString& typed, bool append_yueyu) {
  std::u16string s = ToU16(typed);
  ReplaceAll(s, u"\r\n", u"[p100]");
  ReplaceAll(s, u"\n", u"[p100]");
  ReplaceAll(s, u"\r", u"[p100]");
  ReplaceAll(s, u" ", u"[p100]");
  if (append_yueyu) s = s + u"[m15]" + s;
  return rx::utf16_to_gbk(s);
}

bool CDlgQuickCall::InWindow(const std::string& now, const std::string& start,
                             const std::string& end) {
  return std::strcmp(now.c_str(), start.c_str()) > 0 && std::strcmp(now.c_str(), end.c_str()) < 0;
}

bool CDlgQuickCall::IsSpeakingTemplate(int t) {
  return t == 5 || t == 18 || t == 20 || t == 31 || t == 37 || t == 51;
}

bool CDlgQuickCall::Broadcast(bool at_once) {
  const std::string speech =
      SpeechText(text_->toPlainText(), CSysCfg::GetInt("VoiceConfig", "AppendYueYu", 0) == 1);

  if (!at_once) {
    const std::tm local = rx::now_local();
    char now[kTimeTextSize];
    std::strftime(now, sizeof now, "%H:%M:%S", &local);
    char hour[kTimeTextSize], minute[kTimeTextSize];
    CSysCfg::GetCallStartTimeHour(hour, sizeof hour);
    CSysCfg::GetCallStartTimeMinute(minute, sizeof minute);
    const std::string start = WindowText(hour, minute);
    CSysCfg::GetCallEndTimeHour(hour, sizeof hour);
    CSysCfg::GetCallEndTimeMinute(minute, sizeof minute);
    const std::string end = WindowText(hour, minute);
    if (!InWindow(now, start, end)) return false;
  }

  // The sender refuses (and logs) a text longer than its message allows:
  // nothing is sent then, to no device.
  bool result = false;
  const std::vector<CTriageAudio> audios =
      devices_ ? devices_->GetAudioList() : std::vector<CTriageAudio>();
  if (audios.empty()) result = true;
  for (const CTriageAudio& a : audios) {
    if (!a.online) continue;
    zv_action_Send_Audio_spk(a.ip, speech.c_str());
    result = true;
  }
  const std::vector<CTriageScreen> screens =
      devices_ ? devices_->GetScreenList() : std::vector<CTriageScreen>();
  for (const CTriageScreen& s : screens)
    if (s.online && IsSpeakingTemplate(s.template_num))
      zv_action_Send_Audio_spk(s.ip, speech.c_str());
  return result;
}

// --------------------------------------------------------------- handlers

void CDlgQuickCall::StartTimer(int minutes) {
  // Replaces a running timer; the interval counts from now.
  timer_.start(minutes * kMsPerMinute);
}

void CDlgQuickCall::OnBnClickedBroadcast() {
  if (!Broadcast(true)) ShowTip(u"语音箱未注册，请检查语音箱状态！");
  SaveSettings();
}

void CDlgQuickCall::OnBnClickedTimer() {
  if (timer_check_->isChecked()) {
    const int minutes = interval_->text().toInt();
    if (minutes > 0) StartTimer(minutes);
  } else {
    timer_.stop();
  }
  SaveSettings();
}

void CDlgQuickCall::OnBnClickedSave() {
  SaveSettings();
  const int minutes = CSysCfg::GetBoardCastTime();
  if (CSysCfg::GetInt(kSection, "BoardCastCheckTime", 0) == 1 && minutes > 0) {
    timer_.stop();
    StartTimer(minutes);
  }
  QDialog::reject();
}

void CDlgQuickCall::OnTimer() { Broadcast(false); }

void CDlgQuickCall::reject() { OnBnClickedSave(); }

void CDlgQuickCall::closeEvent(QCloseEvent* event) {
  // Unsaved edits are dropped: the stored settings come back first, then
  // the close goes the way of the cancel (save and hide).
  LoadSettings();
  OnBnClickedSave();
  event->accept();
}

// ----------------------------------------------------------- window state

LRESULT CDlgQuickCall::OnMessage(UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_RX_WINDOW_STATE:
      return isMinimized() ? RX_WINDOW_MINIMIZED : isVisible() ? RX_WINDOW_SHOWN : RX_WINDOW_HIDDEN;
    case WM_RX_SHOW_WINDOW:
      if (wparam == RX_SW_HIDE)
        hide();
      else if (wparam == RX_SW_RESTORE)
        showNormal();
      else
        show();
      return 0;
    default:
      return 0;
  }
}
