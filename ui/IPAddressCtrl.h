// The four-field IPv4 address control of the settings pages: dotted
// decimal text, each field 0..255 or blank. A blank field reads as 0, so a
// blank control gives the address 0.
#pragma once
#include <QLineEdit>
#include <cstdint>

class CIPAddressCtrl : public QLineEdit {
  Q_OBJECT

 public:
  explicit CIPAddressCtrl(QWidget* parent = nullptr);

  // Highest byte first, as IpTextToNumber gives it.
  void SetAddress(uint32_t ip);
  void ClearAddress();
  // The address into *ip; the number of fields that are not blank.
  int GetAddress(uint32_t* ip) const;
  bool IsBlank() const;
};
