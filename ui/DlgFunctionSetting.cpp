#include "DlgFunctionSetting.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "SysCfg.h"
#include "comm.h"
#include "qtext.h"
#include "ss_log.h"

using namespace Qt::StringLiterals;

namespace {

void Tip(const QString& text) { ShowTip(reinterpret_cast<const char16_t*>(text.utf16())); }

}  // namespace

CDlgFunctionSetting::CDlgFunctionSetting(QWidget* parent)
    : QWidget(parent),
      group_(new QGroupBox(u"回传已取药病人给HIS"_s, this)),
      enable_(new QCheckBox(u"启用"_s, group_)),
      address_(new QLineEdit(group_)),
      save_(new QPushButton(u"保存"_s, group_)) {
  group_->setObjectName(QString::number(IDC_GROUP));
  enable_->setObjectName(QString::number(IDC_ENABLE));
  address_->setObjectName(QString::number(IDC_ADDRESS));
  save_->setObjectName(QString::number(IDC_SAVE));

  auto* grid = new QGridLayout(group_);
  grid->addWidget(enable_, 0, 0, 1, 2);
  grid->addWidget(new QLabel(u"His WebService地址："_s, group_), 1, 0);
  grid->addWidget(address_, 1, 1);
  grid->addWidget(save_, 2, 1, Qt::AlignRight);
  grid->setColumnStretch(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group_);
  layout->addStretch(1);
  // 389 x 202 dialog units in the 9-point dialog font.
  resize(650, 370);

  connect(save_, &QPushButton::clicked, this, &CDlgFunctionSetting::OnSave);
  Load();
}

void CDlgFunctionSetting::Load() {
  enable_->setChecked(CSysCfg::GetPostPatientStateToHis());
  char buf[AddressBufferSize];
  address_->setText(rx::qt_from_gbk(CSysCfg::GetHisWebServiceAddress(buf, sizeof buf)));
}

void CDlgFunctionSetting::OnSave() {
  const QString address = address_->text();
  const bool on = enable_->isChecked();
  if (on && address.isEmpty()) {
    Tip(u"请填写合法的His Web service地址！"_s);
    return;
  }
  const std::string gbk = rx::qt_to_gbk(address);
  const bool stored = CSysCfg::SetPostPatientStateToHis(on ? 1 : 0) == 0 &&
                      CSysCfg::SetHisWebServiceAddress(gbk.c_str()) == 0;
  if (!stored || CSysCfg::SaveAll() != 0) {
    SS_LOG_ERROR("HIS reporting settings could not be saved");
    Tip(u"保存失败"_s);
    return;
  }
  Tip(u"保存成功"_s);
}
