/*
 * Shows the device manager's voice boxes and LCD screens in two list pages and passes the user's
 * commands back to it. Each page fills its list in its constructor, then publishes its bridge
 * under a window role; a change message arriving there runs Reload, which rebuilds the whole list.
 * The voice page also reads the voice settings from CSysCfg and writes them back on save. Both
 * pages accept a null device manager: the list then stays empty and the device buttons do nothing.
 */
#include "DevicePages.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ListPage.h"
#include "DeviceManage.h"
#include "MessageBox.h"
#include "ReportCtrl.h"
#include "SysCfg.h"
#include "comm.h"
#include "qtext.h"
#include "ss_log.h"

using namespace Qt::StringLiterals;

namespace {

// Any value but 0 counts as on line.
QString OnlineText(int online) { return online ? u"在线"_s : u"离线"_s; }

QString TimeText(int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString(u"yyyy-MM-dd hh:mm:ss"_s);
}

void Publish(WindowRole role, CView* view) { SetWellKnownWindow(role, view); }

// Closes the bridge first, then withdraws it, and only when the role still points to it: a page
// published later under the same role keeps its entry when the older one goes.
void Unpublish(WindowRole role, CViewBridge* bridge) {
  bridge->SetClosing();
  if (GetWellKnownWindow(role) == bridge) SetWellKnownWindow(role, nullptr);
}

}  // namespace

// ---- voice boxes ------------------------------------------------------------

CSetAudioDlg::CSetAudioDlg(CDeviceManage* devices, QWidget* parent)
    : QWidget(parent),
      devices_(devices),
      list_(new CReportCtrl(this)),
      query_(new QPushButton(u"查询状态"_s, this)),
      remove_(new QPushButton(u"删除"_s, this)),
      times_(new QSpinBox(this)),
      speed_(new QSpinBox(this)),
      volume_(new QSpinBox(this)),
      ticket_as_num_(new QCheckBox(u"票号按数字播报"_s, this)),
      cantonese_(new QCheckBox(u"追加粤语播报"_s, this)),
      save_(new QPushButton(u"保存"_s, this)),
      bridge_(ReloadOn(WM_RX_AUDIOS_CHANGED, [this] { Reload(); })) {
  setObjectName(u"VoiceSettingsPage"_s);
  list_->SetColumns(
      u"序列号,140,0;组号,60,1;IP,120,0;播报状态,80,1;状态,60,1;最后变化,150,0"_s);
  times_->setRange(0, 9);
  speed_->setRange(0, 10);
  volume_->setRange(0, 10);

  auto* form = new QFormLayout();
  form->addRow(u"播报次数："_s, times_);
  form->addRow(u"语速："_s, speed_);
  form->addRow(u"音量："_s, volume_);
  form->addRow(ticket_as_num_);
  form->addRow(cantonese_);
  form->addRow(save_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(u"语音箱"_s, this));
  layout->addWidget(list_, 1);
  layout->addLayout(LeftButtonRow({query_, remove_}));
  layout->addLayout(form);

  connect(query_, &QPushButton::clicked, this, &CSetAudioDlg::OnQuery);
  connect(remove_, &QPushButton::clicked, this, &CSetAudioDlg::OnRemove);
  connect(save_, &QPushButton::clicked, this, &CSetAudioDlg::OnSave);
  LoadSettings();
  Reload();
  // Published last, when the widgets exist and the list is filled, so that a change message cannot
  // reach a half-built page.
  Publish(WindowRole::VoiceSettings, &bridge_);
}

CSetAudioDlg::~CSetAudioDlg() { Unpublish(WindowRole::VoiceSettings, &bridge_); }

void CSetAudioDlg::Reload() {
  // The selection is remembered by serial number, not by row, because the rebuilt list may hold
  // the same box on another row.
  const QString selected = list_->GetSelectedItemText(kSn);
  list_->DeleteAllItems();
  if (!devices_) return;
  QList<QStringList> rows;  // in column order
  for (const CTriageAudio& a : devices_->GetAudioList())
    rows.append({rx::qt_from_gbk(a.sn), QString::number(a.group), rx::qt_from_gbk(a.ip),
                 QString::number(a.act_state), OnlineText(a.online), TimeText(a.last_change)});
  list_->InsertItems(0, rows);
  if (!selected.isEmpty()) SelectSerial(selected);
}

bool CSetAudioDlg::SelectSerial(const QString& sn) {
  return list_->SelectItem(list_->FindItem(kSn, sn));
}

void CSetAudioDlg::LoadSettings() {
  // A spin box clamps what it is given to its range: a stored speed of 12 shows as 10, and the
  // next save writes 10.
  times_->setValue(CSysCfg::GetVoiceTimes());
  speed_->setValue(CSysCfg::GetSpeakSpeed());
  volume_->setValue(CSysCfg::GetVolume());
  ticket_as_num_->setChecked(CSysCfg::GetTicketAsNum());
  cantonese_->setChecked(CSysCfg::GetAppendYueYu());
}

void CSetAudioDlg::OnQuery() {
  if (devices_) devices_->QueryAllAudioState();
}

void CSetAudioDlg::OnRemove() {
  if (!devices_) return;
  const int row = SelectedRowOrWarn(this, list_, u"请先选择语音箱"_s);
  if (row < 0) return;
  const std::string sn = rx::qt_to_gbk(list_->GetItemText(row, kSn));
  // Asked of the manager and not read from the row, whose state text may be older than the
  // registry.
  const std::optional<CTriageAudio> box = devices_->FindAudioBySerial(sn.c_str());
  if (box && box->online) {
    ShowMessageBox(this, u"语音箱在线，不能删除"_s, u"提示"_s, QMessageBox::Ok,
                   QMessageBox::Warning);
    return;
  }
  if (ShowMessageBox(this, u"确认删除语音箱%1？"_s.arg(list_->GetItemText(row, kSn)), u"提示"_s,
                     QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question) !=
      QMessageBox::Ok)
    return;
  // The database row goes first: when that fails, the registry is left alone and the box stays in
  // the list.
  if (devices_->DeleteAudioFromDB(sn.c_str()) < 0) {
    ShowMessageBox(this, u"删除语音箱失败！"_s, u"错误"_s, QMessageBox::Ok, QMessageBox::Critical);
    return;
  }
  devices_->RemoveAudio(sn.c_str());
  SS_LOG_INFO("voice box %s removed", sn.c_str());
  Reload();
}

void CSetAudioDlg::OnSave() {
  // The chain stops at the first setter that fails; the settings before it are already changed in
  // CSysCfg, but SaveAll is then not called.
  const bool stored = CSysCfg::SetVoiceTimes(times_->value()) == 0 &&
                      CSysCfg::SetSpeakSpeed(speed_->value()) == 0 &&
                      CSysCfg::SetVolume(volume_->value()) == 0 &&
                      CSysCfg::SetTicketAsNum(ticket_as_num_->isChecked() ? 1 : 0) == 0 &&
                      CSysCfg::SetAppendYueYu(cantonese_->isChecked() ? 1 : 0) == 0;
  if (!stored || CSysCfg::SaveAll() != 0) {
    SS_LOG_ERROR("voice settings could not be saved");
    ShowTip(u"保存失败");
    return;
  }
  ShowTip(u"保存成功");
}

// ---- LCD screens ------------------------------------------------------------

CSetLcdDlg::CSetLcdDlg(CDeviceManage* devices, QWidget* parent)
    : QWidget(parent),
      devices_(devices),
      list_(new CReportCtrl(this)),
      recheck_(new QPushButton(u"重新签到"_s, this)),
      bridge_(ReloadOn(WM_RX_SCREENS_CHANGED, [this] { Reload(); })) {
  setObjectName(u"ScreenSettingsPage"_s);
  list_->SetColumns(
      u"序列号,130,0;类型,50,1;组号,50,1;窗口,50,1;IP,110,0;模板,50,1;显示状态,70,1;状态,60,1;"
      u"最后变化,150,0"_s);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(u"LCD屏"_s, this));
  layout->addWidget(list_, 1);
  layout->addLayout(LeftButtonRow({recheck_}));
  connect(recheck_, &QPushButton::clicked, this, &CSetLcdDlg::OnReCheckIn);
  Reload();
  Publish(WindowRole::ScreenSettings, &bridge_);
}

CSetLcdDlg::~CSetLcdDlg() { Unpublish(WindowRole::ScreenSettings, &bridge_); }

void CSetLcdDlg::Reload() {
  // No selection is kept here, since the page's one button acts on all screens.
  list_->DeleteAllItems();
  if (!devices_) return;
  QList<QStringList> rows;  // in column order
  for (const CTriageScreen& s : devices_->GetScreenList()) {
    QString window = QString::number(s.window);
    // A screen may serve more windows than one: window 3 with the extra text "4,5" shows as
    // "3,4,5", and with an empty text as "3".
    if (s.extra_window[0]) window += u","_s + rx::qt_from_gbk(s.extra_window);
    rows.append({rx::qt_from_gbk(s.sn), QString::number(s.register_type), QString::number(s.group),
                 window, rx::qt_from_gbk(s.ip), QString::number(s.template_num),
                 QString::number(s.act_state), OnlineText(s.online), TimeText(s.last_change)});
  }
  list_->InsertItems(0, rows);
}

void CSetLcdDlg::OnReCheckIn() {
  if (devices_) devices_->ReCheckInAllScreens();
}
