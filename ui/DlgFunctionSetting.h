// Settings page "回传已取药病人给HIS": whether dispensed patients are reported
// back to the hospital's web service, and that service's address.
#pragma once
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class CDlgFunctionSetting : public QWidget {
  Q_OBJECT

 public:
  enum ControlId : int {
    IDC_GROUP = 1657,
    IDC_ENABLE = 1658,
    IDC_ADDRESS = 1355,
    IDC_SAVE = 1415,
  };
  // Room the address is read into, terminator included.
  enum : int { AddressBufferSize = 512 };

  // Loads the two settings once.
  explicit CDlgFunctionSetting(QWidget* parent = nullptr);

  QCheckBox* EnableBox() const { return enable_; }
  QLineEdit* AddressEdit() const { return address_; }
  QPushButton* SaveButton() const { return save_; }

 public slots:
  // "保存": stores both settings and writes the configuration file, unless
  // reporting is on without an address. The outcome goes to the tip window.
  void OnSave();

 private:
  void Load();

  QGroupBox* group_;
  QCheckBox* enable_;
  QLineEdit* address_;
  QPushButton* save_;
};
