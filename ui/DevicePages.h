// The device settings pages of the settings area: the voice boxes with the
// voice settings, and the LCD screens. Each lists its registry of the
// device manager with every field and whether the device is on line, and
// redraws when the manager tells it (WM_USER+509 voice boxes, +510
// screens). The voice page asks every box for its state and removes a
// stale box from the registry and from zvqy_audio; the LCD page asks every
// screen to check in again.
//
// Each page is published (WindowRole::VoiceSettings, ::ScreenSettings)
// while it exists; the device manager sends to it from its own threads.
#pragma once
#include <QWidget>

#include "ViewBridge.h"

class CDeviceManage;
class CReportCtrl;
class QCheckBox;
class QPushButton;
class QSpinBox;

class CSetAudioDlg : public QWidget {
  Q_OBJECT

 public:
  enum Column : int { kSn = 0, kGroup = 1, kIp = 2, kActState = 3, kOnline = 4, kLastChange = 5 };

  explicit CSetAudioDlg(CDeviceManage* devices, QWidget* parent = nullptr);
  ~CSetAudioDlg() override;

  CViewBridge* View() { return &bridge_; }
  CReportCtrl* List() const { return list_; }
  QPushButton* QueryButton() const { return query_; }
  QPushButton* RemoveButton() const { return remove_; }
  QPushButton* SaveButton() const { return save_; }
  QSpinBox* TimesBox() const { return times_; }
  QSpinBox* SpeedBox() const { return speed_; }
  QSpinBox* VolumeBox() const { return volume_; }
  QCheckBox* TicketAsNumBox() const { return ticket_as_num_; }
  QCheckBox* CantoneseBox() const { return cantonese_; }

  void Reload();
  bool SelectSerial(const QString& sn);

 public slots:
  // Every box off line and asked for its state; the list redraws on 509.
  void OnQuery();
  // The selected box out of the registry and zvqy_audio; only a box that
  // is off line (one on line registers again at once).
  void OnRemove();
  // The voice settings into the configuration, then the file.
  void OnSave();

 private:
  void LoadSettings();

  CDeviceManage* devices_;
  CReportCtrl* list_;
  QPushButton* query_;
  QPushButton* remove_;
  QSpinBox* times_;
  QSpinBox* speed_;
  QSpinBox* volume_;
  QCheckBox* ticket_as_num_;
  QCheckBox* cantonese_;
  QPushButton* save_;
  CViewBridge bridge_;
};

class CSetLcdDlg : public QWidget {
  Q_OBJECT

 public:
  enum Column : int {
    kSn = 0,
    kType = 1,
    kGroup = 2,
    kWindow = 3,
    kIp = 4,
    kTemplate = 5,
    kActState = 6,
    kOnline = 7,
    kLastChange = 8,
  };

  explicit CSetLcdDlg(CDeviceManage* devices, QWidget* parent = nullptr);
  ~CSetLcdDlg() override;

  CViewBridge* View() { return &bridge_; }
  CReportCtrl* List() const { return list_; }
  QPushButton* ReCheckInButton() const { return recheck_; }

  void Reload();

 public slots:
  // Every screen off line and asked to check in again; redraws on 510.
  void OnReCheckIn();

 private:
  CDeviceManage* devices_;
  CReportCtrl* list_;
  QPushButton* recheck_;
  CViewBridge bridge_;
};
