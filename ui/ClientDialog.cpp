/*
 * Stacks the calling, settings and information pages and routes messages between them and the main
 * window. The constructor creates all pages at once; messages arrive through the bridge or through
 * the settings pages' containerMessage signal, and both end in OnMessage. Shutdown goes through
 * SetClosing, which passes the stop on to the bridges and pages before the destructor detaches the
 * calling page from the patient manager.
 */
#include "ClientDialog.h"

#include <QTabWidget>

#include "DevicePages.h"
#include "DispensaryDlg.h"
#include "DlgFunctionSetting.h"
#include "InfoPages.h"
#include "PatientManage.h"
#include "SetBaseDlg.h"
#include "SetHisDlg.h"
#include "SettingsPage.h"
#include "TermText.h"
#include "rxqueueDlg.h"
#include "ss_log.h"

// patients_ is declared before calling_, so the fallback manager is already chosen when the
// calling page is built from it.
CClientDialog::CClientDialog(CPatientManage* patients, QWidget* parent, CDeviceManage* devices)
    : QStackedWidget(parent),
      patients_(patients ? patients : GetPatientManage()),
      calling_(new CDispensaryDlg(patients_, this)),
      settings_(new QTabWidget(this)),
      info_(new QTabWidget(this)),
      bridge_([this](UINT msg, WPARAM wparam, LPARAM lparam) {
        return OnMessage(msg, wparam, lparam);
      }) {
  setObjectName(QStringLiteral("ClientArea"));
  // Insert in rising order, so that each page's index equals its Page value. Qt appends when an
  // index is past the end: the information page, inserted first, would land at 0 instead of 2.
  insertWidget(kCallingPage, calling_);
  insertWidget(kSettingsPage, settings_);
  insertWidget(kInfoPage, info_);
  setCurrentIndex(kCallingPage);
  MakeSettingsPages(devices);
  MakeInfoPages();
}

void CClientDialog::MakeInfoPages() {
  dispensaries_ = new CDispensaryInfoDlg(nullptr, info_);
  doctors_ = new CDoctorInfoDlg(nullptr, info_);
  info_->addTab(dispensaries_, TermText(18));
  info_->addTab(doctors_, QString::fromUtf16(u"医生信息"));
}

// May run twice, once from the owner and again from the destructor.
void CClientDialog::SetClosing() {
  bridge_.SetClosing();
  calling_->View()->SetClosing();
  if (voice_) voice_->View()->SetClosing();
  if (screens_) screens_->View()->SetClosing();
  if (dispensaries_) dispensaries_->SetClosing();
  if (doctors_) doctors_->SetClosing();
}

void CClientDialog::MakeSettingsPages(CDeviceManage* devices) {
  // base_ doubles as the mark that the pages exist; a second call would otherwise add every tab
  // again.
  if (base_) return;
  base_ = new CSetBaseDlg(settings_);
  his_ = new CSetHisDlg(nullptr, settings_);
  reporting_ = new CDlgFunctionSetting(settings_);
  base_->SetHisPage(his_);
  settings_->addTab(base_, QString::fromUtf16(u"基本设置"));
  settings_->addTab(his_, QString::fromUtf16(u"HIS数据库设置"));
  settings_->addTab(reporting_, QString::fromUtf16(u"HIS回传设置"));
  voice_ = new CSetAudioDlg(devices, settings_);
  screens_ = new CSetLcdDlg(devices, settings_);
  settings_->addTab(voice_, QString::fromUtf16(u"语音箱设置"));
  settings_->addTab(screens_, QString::fromUtf16(u"LCD屏设置"));
  // A signal has no use for a result, so the one from OnMessage is dropped.
  auto relay = [this](unsigned msg, quintptr wparam, qintptr lparam) {
    OnMessage(msg, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
  };
  connect(base_, &CSetBaseDlg::containerMessage, this, relay);
  connect(his_, &CSetHisDlg::containerMessage, this, relay);
}

// Qt deletes the child pages only after this body, so calling_ can still be used here.
CClientDialog::~CClientDialog() {
  SetClosing();
  // The patient manager outlives the windows: it must not keep sending to a
  // calling page that is gone.
  if (patients_) patients_->UnregisterView(calling_->View());
}

void CClientDialog::ShowPage(int page) {
  // An index outside the stack leaves the current page showing.
  if (page >= 0 && page < count()) setCurrentIndex(page);
}

LRESULT CClientDialog::OnMessage(UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_RX_PAGE_CONTAINER:
      if (wparam == kPageBackToContainer) ShowPage(kCallingPage);
      return 0;
    // wparam is unsigned, so the test covers keys 0 to 3; they are only logged.
    case WM_RX_CLIENT_KEY:
      // The calling page has no handset keys of its own yet.
      if (wparam <= 3) SS_LOG_INFO("handset key %d not taken by the calling page",
                                   static_cast<int>(wparam));
      return 0;
    case WM_RX_LIBRARY_EVENT:
    case WM_RX_CLIENT_AREA:
    default:
      return 0;
  }
}
