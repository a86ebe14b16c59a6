// HIS database settings page: whether to connect to the hospital
// information system, its database type and version, server (or Oracle
// service name), port, database, account and update interval. It edits the
// HIS connection manager's [DBServer] values: "测试" takes them and wakes the
// reconnect thread, "保存" takes them and writes the file.
#pragma once
#include <QWidget>

#include "ControlIds.h"
#include "View.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class CHisManage;
class CIPAddressCtrl;

class CSetHisDlg : public CControlPage {
  Q_OBJECT

 public:
  enum ControlId : int {
    IDC_CONNECT_LABEL = 1439,
    IDC_CONNECT_NO = 1564,
    IDC_CONNECT_YES = 1565,
    IDC_TYPE_LABEL = 1440,
    IDC_TYPE = 1412,
    IDC_VERSION_LABEL = 1441,
    IDC_VERSION = 1416,
    IDC_IP_LABEL = 1423,
    IDC_IP = 1417,
    IDC_SERVICE_NAME = 1422,  // Oracle, over the IP control
    IDC_DBNAME_LABEL = 1444,
    IDC_DBNAME = 1413,
    IDC_USER_LABEL = 1442,
    IDC_USER = 1418,
    IDC_PASSWORD_LABEL = 1443,
    IDC_PASSWORD = 1419,
    IDC_INTERVAL_LABEL = 1445,
    IDC_INTERVAL = 1414,
    IDC_PORT_LABEL = 1601,
    IDC_PORT = 1602,
    IDC_TEST = 1420,
    IDC_SAVE = 1415,
    IDC_EXIT = 1421,
  };

  // Database types (item data of the type list).
  enum : int { kSqlServer = 0, kSybase = 1, kMySql = 2, kOracle = 3 };

  // Edits `manager`'s settings (CHisManage::Instance() when null; the page
  // does nothing to a missing manager). Fills the page from it.
  explicit CSetHisDlg(CHisManage* manager = nullptr, QWidget* parent = nullptr);
  ~CSetHisDlg() override;

  // Messages sent to the page: WM_RX_HIS_PAGE_CLOSE (1541). 0.
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);

  // Takes the page into the manager (shared by "测试" and "保存"). False
  // after a refusal, with the manager's values unchanged.
  bool UpdateToManager();

  // Message handlers (the page's message map).
  void OnConnectClicked();       // 1564, 1565
  void OnSelchangeType();        // selection change of 1412
  void OnBnClickedButtonTest();  // 1420
  void OnBnClickedSave();        // 1415
  void OnBnClickedExit();        // 1421 and 2
  void OnCloseHisConnect();      // WM_RX_HIS_PAGE_CLOSE

 signals:
  // WM_RX_PAGE_CONTAINER to the page container.
  void containerMessage(unsigned msg, quintptr wparam, qintptr lparam);

 private:
  void Create();
  void InitCtrl();
  void FillVersions(int type);
  void EnableFields(bool on);
  void ShowIpOrService(bool oracle);
  int SelectedType() const;

  CHisManage* manager_;

  QButtonGroup* connect_ = nullptr;
  QComboBox* type_ = nullptr;
  QComboBox* version_ = nullptr;
  QLabel* ip_label_ = nullptr;
  CIPAddressCtrl* ip_ = nullptr;
  QLineEdit* service_ = nullptr;
  QLineEdit* dbname_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QComboBox* interval_ = nullptr;
  QLabel* port_label_ = nullptr;
  QLineEdit* port_ = nullptr;
  QPushButton* test_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* exit_ = nullptr;
};
