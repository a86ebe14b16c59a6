// "Software information": what the installation is (the device record) and
// the version of this build.
#pragma once
#include <QDialog>
#include <QString>

#include <map>
#include <string>
#include <string_view>

class QLabel;

class CDlgSoftware : public QDialog {
  Q_OBJECT

 public:
  // Value labels, by their dialog control numbers.
  enum ControlId : int {
    IDC_SOFTWARE_NAME = 1439,
    IDC_SOFTWARE_MODEL = 1440,  // hidden with its caption
    IDC_SERIAL_NUMBER = 1441,
    IDC_USER_ACCOUNT = 1442,
    IDC_VERSION = 1594,
    IDC_CORE_SOFTWARE = 1638,
  };

  explicit CDlgSoftware(QWidget* parent = nullptr);

  // Version text of a build made on `date` and at `time` in the compiler's
  // forms ("Nov 17 2020", "15:48:06"): "1.4.8_20201117_1548". The seconds
  // are not shown; a month name that is not known gives month 00.
  static std::string VersionText(std::string_view date, std::string_view time);
  // Version text of this build.
  static std::string BuildVersionText();
  // Title of the core software, ending in its version.
  static QString CoreSoftwareTitle();

  // The value label of a control number (nullptr for an unknown one).
  QLabel* ValueLabel(int id) const;

 private:
  void Fill();

  std::map<int, QLabel*> values_;
};
