// Base settings page: what this station is (dispensary, infusion or blood
// collection), its number and local address on the intercom network, the
// address server, the pass time, the called patients shown and the sign-in
// switches. A child page of the main window's page container; every change
// takes effect after a restart, which the page tells the operator.
//
// Values change in memory only when "保存" is pressed, and the store's file
// is written then (CSysCfg::SaveAll).
#pragma once
#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "ControlIds.h"
#include "View.h"
#include "comm.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class CIPAddressCtrl;
class CSetHisDlg;

class CSetBaseDlg : public CControlPage {
  Q_OBJECT

 public:
  // Controls by their dialog numbers.
  enum ControlId : int {
    IDC_SAVE = 1,    // "保存"
    IDC_CANCEL = 2,  // "取消"
    IDC_USE_LABEL = 1577,
    IDC_USE_DISPENSARY = 1578,
    IDC_USE_INFUSION = 1579,
    IDC_USE_BLOOD = 1567,
    IDC_CALL_LABEL = 1554,
    IDC_CALL_MANUAL = 1580,
    IDC_CALL_AUTO = 1581,
    IDC_HOST_NUMBER_LABEL = 1440,
    IDC_HOST_NUMBER = 1355,
    IDC_LOCAL_IP_LABEL = 1441,
    IDC_LOCAL_IP = 1655,
    IDC_LOCAL_IP_ADDRESS = 1468,  // stays hidden
    IDC_ADDRESS_SERVER_LABEL = 1442,
    IDC_ADDRESS_SERVER_IP = 1359,
    IDC_WINDOW_MODE = 1467,
    IDC_WINDOW_NUMBER = 1356,
    IDC_WINDOW_LABEL = 1582,
    IDC_WINDOW_NOTE = 1006,
    IDC_PASS_TIME_LABEL = 1555,
    IDC_PASS_TIME = 1438,
    IDC_CALL_NUMS_LABEL = 1629,
    IDC_CALL_NUMS = 1628,
    IDC_NEED_SIGN = 1611,
    IDC_PRINT_ON_SIGN = 1623,
    IDC_PRE_PASS = 1656,
    IDC_OUT_LOG = 1633,  // stays hidden
  };

  // The intercom library and adapter calls the page uses; the library's own
  // by default, replaceable for a station without the library running.
  struct Intercom {
    std::function<int(char* buf, int size)> getActiveNetDevIp;
    std::function<int(char (*ips)[32], int max, int* count)> getNetDevIpList;
    std::function<int(const char* ip)> setActiveNetDevIp;
    std::function<int(int index, void* buf, int size, int* len)> settingGet;
    std::function<int(int index, const void* data, int len)> settingSet;
    // The named setting "MASTER_NUMBER" of the host's store; nullopt when
    // it holds none.
    std::function<std::optional<int>()> masterNumber;
    std::function<size_t(std::vector<AdapterInfo>&)> usefulAdapters;

    static Intercom Library();
  };

  // At most this many intercom addresses are listed.
  static constexpr int kMaxLocalIps = 8;

  // Fills the page from the store and the intercom library.
  explicit CSetBaseDlg(QWidget* parent = nullptr, Intercom intercom = Intercom::Library());
  ~CSetBaseDlg() override;

  // The HIS settings page, told to close its connection when the kind of
  // system changes (not owned; may go away).
  void SetHisPage(CSetHisDlg* page);

  // The default ticket template of a use mode (GBK); mode 0's for any
  // other value.
  static const char* DefaultTicketText(int use_mode);

  // Message handlers (the page's message map).
  void OnBnClickedOk();          // 1 "保存"
  void OnBnClickedCancel();      // 2 "取消"
  void OnModeClicked();          // 1567, 1578, 1579, 1580, 1581: layout again
  void OnBnClickedWindowMode();  // 1467
  void OnBnClickedNeedSign();    // 1611: sign-in guard

 signals:
  // WM_RX_PAGE_CONTAINER to the page container.
  void containerMessage(unsigned msg, quintptr wparam, qintptr lparam);

 private:
  void Create();
  void BuildLayout();
  void InitCtrl();
  void FillLocalIps(const char* active_ip);
  void ChangeLayout();
  bool Save();

  int UseModeValue() const;
  int SystemTypeValue() const;

  Intercom intercom_;
  QPointer<CSetHisDlg> his_page_;

  QLabel* title_ = nullptr;
  QButtonGroup* use_mode_ = nullptr;
  QButtonGroup* system_type_ = nullptr;
  QLineEdit* host_number_ = nullptr;
  QComboBox* local_ip_ = nullptr;
  CIPAddressCtrl* server_ip_ = nullptr;
  QCheckBox* window_mode_ = nullptr;
  QLineEdit* window_number_ = nullptr;
  QLineEdit* pass_time_ = nullptr;
  QLineEdit* call_nums_ = nullptr;
  QCheckBox* need_sign_ = nullptr;
  QCheckBox* print_on_sign_ = nullptr;
  QCheckBox* pre_pass_ = nullptr;
  QCheckBox* out_log_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
