// Every main window and dialog drawn under the offscreen platform with one
// fixed font and style, compared with its golden picture in tests/ui/golden.
// A small difference (font smoothing of another FreeType) passes; a moved,
// cut or missing control does not. New goldens: scripts/goldens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ButtonDialog.h"
#include "ClientDialog.h"
#include "DeviceManage.h"
#include "DevicePages.h"
#include "CtrlDialog.h"
#include "DbgLogDialog.h"
#include "DispensaryDlg.h"
#include "DlgCard.h"
#include "DlgFunctionSetting.h"
#include "DlgPatient.h"
#include "DlgQuickCall.h"
#include "DlgSoftware.h"
#include "DlgStartTip.h"
#include "DlgTip.h"
#include "HisManage.h"
#include "InfoPages.h"
#include "LoginDlg.h"
#include "SetBaseDlg.h"
#include "SetHisDlg.h"
#include "SoundKeyErrDlg.h"
#include "TriageCall.h"
#include "dispensary_fixture.h"
#include "look_support.h"
#include "rxqueueDlg.h"

using namespace Qt::StringLiterals;

namespace rx::test {
namespace {

constexpr char kRegenerate[] = "scripts/goldens";
// A pixel differs when one of its channels is off by more than this...
constexpr int kPixelThreshold = 48;
// ...and a picture differs when more than this share of its pixels do (a
// button moved by a few pixels is well above it), or, for small windows,
// more than a caret's worth of pixels.
constexpr double kMaxDifferingShare = 0.0005;
constexpr qint64 kMinAllowedPixels = 24;

class Screenshot;

// One window: its golden's name, its size and how it is made.
struct Shot {
  const char* name;
  QSize size;
  std::function<std::unique_ptr<QWidget>(Screenshot&)> make;
};

class Screenshot : public PageTest, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    looks_.emplace();
  }
  void TearDown() override {
    window_.reset();
    QCoreApplication::processEvents();
    devices_.reset();
    SetTriageCallConfig({});
    his_.reset();
    looks_.reset();
    PageTest::TearDown();
  }

 public:
  // The HIS connection manager the HIS settings page edits.
  CHisManage* His() {
    if (!CHisManage::Instance()) his_.emplace();
    return CHisManage::Instance();
  }
  CPatientManage* Patients() { return manager_.get(); }

  // Two waiting patients (one of them at another window) and two called.
  CPatientManage* PatientsInLine() {
    Add({.sn = "20260303001", .ticket = "3", .name = "张三", .code = "C1001"});
    Add({.sn = "20260303002", .window = 3, .ticket = "4", .name = "李四", .code = "C1002"});
    Add({.sn = "20260303000", .state = PATIENT_CALLED, .ticket = "1", .name = "王五",
         .code = "C0998"});
    Add({.sn = "20260303009", .state = PATIENT_CALLED, .window = 3, .ticket = "2",
         .name = "赵六", .code = "C0999", .call_time = "2026-03-03 08:40:00"});
    return manager_.get();
  }

  // The dispensary manager with a few dispensaries, one managed here, and
  // two doctors, one logged in at window 2.
  CDataManage* Records() {
    add_dispensary("中药房", 0);
    add_dispensary("急诊药房", -1);
    EXPECT_EQ(data_->LoadDispensaries(), 1);
    EXPECT_EQ(exec("insert into zvqy_doctor(code, name, username, password) values"
                   "('D1', '王医生', 'wang', 'pw1'), ('D2', '刘医生', 'liu', 'pw2')"),
              2);
    EXPECT_EQ(data_->LoadDoctors(), 1);
    EXPECT_TRUE(data_->SetDoctorLoginWindow("D1", 2));
    return data_.get();
  }

  // A device manager over two voice boxes, one on line, and two LCD screens.
  CDeviceManage* Devices() {
    UseMasterNumber(1);
    LayOutDeviceTables();
    EXPECT_EQ(exec("insert into zvqy_audio values('AU1', 1, '10.0.0.5', 1), "
                   "('AU2', 2, '10.0.0.6', 3)"),
              2);
    EXPECT_EQ(exec("insert into zvqy_screen values('LCD1', 1, 1, 4, '10.0.0.7', 1), "
                   "('LCD2', 2, 2, 5, '10.0.0.8', 2)"),
              2);
    devices_ = std::make_unique<CDeviceManage>(db_);
    EXPECT_EQ(devices_->LoadAudios(), 2);
    EXPECT_EQ(devices_->LoadScreens(), 2);
    EXPECT_EQ(devices_->OnReceive_AudioReg("AU1,1,1,0,10.0.0.5,0"), 1);  // one on line
    return devices_.get();
  }

  std::unique_ptr<QWidget> window_;

 private:
  std::optional<FixedLooks> looks_;
  std::optional<CHisManage> his_;
  std::unique_ptr<CDeviceManage> devices_;
};

std::unique_ptr<QWidget> MainWindow(Screenshot&) {
  CrxqueueDlg::Hooks hooks;
  hooks.install_crash_dump = false;
  auto w = std::make_unique<CrxqueueDlg>(std::move(hooks));
  w->CreateStatusBar();
  w->CreateChildren();
  w->BuildLayout();
  w->RefreshCounterPane();
  return w;
}

std::unique_ptr<QWidget> AboutBox(Screenshot&) {
  // The version text carries the build's date: a fixed one here.
  QString text = CrxqueueDlg::AboutText();
  text.replace(QString::fromLatin1(CDlgSoftware::BuildVersionText()), u"1.4.8_20260101_0800"_s);
  return std::make_unique<QMessageBox>(QMessageBox::Information, CrxqueueDlg::AboutCaption(), text,
                                       QMessageBox::Ok);
}

std::unique_ptr<QWidget> BasePage(Screenshot&) {
  return std::make_unique<CSetBaseDlg>(nullptr, LoopbackIntercom());
}

// The windows, one line each.
const Shot kShots[] = {
    {"main_window", {950, 700}, MainWindow},
    {"main_window_blood_collection", {950, 700}, [](Screenshot& t) {
       EXPECT_EQ(CSysCfg::SetText("SystemConfig", "UseMode", "2"), 0);
       return MainWindow(t);
     }},
    {"about_box", {}, AboutBox},
    {"calling_page", {790, 606}, [](Screenshot& t) {
       return std::make_unique<CDispensaryDlg>(t.PatientsInLine());
     }},
    {"base_settings", {790, 606}, BasePage},
    {"his_settings", {790, 606}, [](Screenshot& t) {
       return std::make_unique<CSetHisDlg>(t.His());
     }},
    {"his_reporting", {790, 606}, [](Screenshot&) {
       return std::make_unique<CDlgFunctionSetting>();
     }},
    {"voice_settings", {790, 606}, [](Screenshot& t) {
       return std::make_unique<CSetAudioDlg>(t.Devices());
     }},
    {"screen_settings", {790, 606}, [](Screenshot& t) {
       return std::make_unique<CSetLcdDlg>(t.Devices());
     }},
    {"dispensary_info", {790, 606}, [](Screenshot& t) {
       return std::make_unique<CDispensaryInfoDlg>(t.Records());
     }},
    {"doctor_info", {790, 606}, [](Screenshot& t) {
       return std::make_unique<CDoctorInfoDlg>(t.Records());
     }},
    {"card_sign_in", {528, 244}, [](Screenshot&) { return std::make_unique<CDlgCard>(); }},
    {"software_info", {339, 244}, [](Screenshot&) { return std::make_unique<CDlgSoftware>(); }},
    {"login", {}, [](Screenshot&) { return std::make_unique<CLogUI>(); }},
    {"patient_edit", {}, [](Screenshot&) { return std::make_unique<CDlgEditPatient>(nullptr); }},
    {"direct_broadcast", {}, [](Screenshot&) { return std::make_unique<CDlgQuickCall>(nullptr); }},
    {"tip", {}, [](Screenshot&) {
       auto tip = std::make_unique<CDlgTip>();
       tip->ShowText(u"登录成功"_s, 0);
       tip->resize(tip->SizeFor(tip->Text()));
       return tip;
     }},
    {"debug_log", {}, [](Screenshot&) { return std::make_unique<CDbgLogDialog>(); }},
    {"splash", {}, [](Screenshot&) { return std::make_unique<CDlgStartTip>(); }},
    {"handset_notice", {}, [](Screenshot&) { return std::make_unique<CSoundKeyErrDlg>(); }},
    {"button_bar", {950 - 160, CButtonDialog::kStripHeight}, [](Screenshot&) {
       return std::make_unique<CButtonDialog>();
     }},
};

QString GoldenPath(const char* name) {
  return QStringLiteral(RX_GOLDEN_DIR "/") + QString::fromLatin1(name) + u".png"_s;
}

// Writes what the test saw beside the build, for a look at a failure.
QString KeepActual(const char* name, const QImage& image) {
  QDir().mkpath(QStringLiteral(RX_SHOT_DIR));
  const QString path = QStringLiteral(RX_SHOT_DIR "/") + QString::fromLatin1(name) + u".png"_s;
  image.save(path);
  return path;
}

// The pixels that differ beyond the threshold; -1 for pictures of other sizes.
qint64 DifferingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  qint64 differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])),
                              std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col])),
                              std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
      if (d > kPixelThreshold) ++differing;
    }
  }
  return differing;
}

qint64 AllowedPixels(const QImage& image) {
  const auto share = static_cast<qint64>(kMaxDifferingShare * image.width() * image.height());
  return std::max(share, kMinAllowedPixels);
}

TEST_P(Screenshot, LooksLikeItsGolden) {
  const Shot& shot = kShots[GetParam()];
  window_ = shot.make(*this);
  ASSERT_NE(window_, nullptr);
  if (shot.size.isValid())
    window_->resize(shot.size);
  else if (!window_->testAttribute(Qt::WA_Resized))
    window_->adjustSize();
  window_->show();
  QCoreApplication::processEvents();
  const QImage actual = window_->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(actual.isNull());

  const QString golden_path = GoldenPath(shot.name);
  if (std::getenv("RX_WRITE_GOLDENS")) {
    QDir().mkpath(QStringLiteral(RX_GOLDEN_DIR));
    ASSERT_TRUE(actual.save(golden_path)) << golden_path.toStdString();
    return;
  }
  const QImage golden(golden_path);
  const QString kept = KeepActual(shot.name, actual);
  ASSERT_FALSE(golden.isNull()) << "no golden picture " << golden_path.toStdString()
                                << "; make it with " << kRegenerate;
  const qint64 differing = DifferingPixels(actual, golden);
  EXPECT_TRUE(differing >= 0 && differing <= AllowedPixels(actual))
      << shot.name << ": size " << actual.width() << "x" << actual.height() << ", golden "
      << golden.width() << "x" << golden.height() << ", " << differing << " pixels differ (at most "
      << AllowedPixels(actual) << " may); this run's picture is " << kept.toStdString()
      << ". If the change is intended, make new golden pictures with " << kRegenerate;
}

class ScreenshotTolerance : public PageTest {
 protected:
  FixedLooks looks_;
};

TEST_F(ScreenshotTolerance, PassesTheSameWindowAndCatchesAButtonMovedByThreePixels) {
  CSetBaseDlg page(nullptr, LoopbackIntercom());
  page.resize(790, 606);
  page.show();
  QCoreApplication::processEvents();
  const QImage before = page.grab().toImage();
  EXPECT_EQ(DifferingPixels(before, page.grab().toImage()), 0);

  // A layout that slipped a little: "保存" three pixels to the right.
  page.layout()->setEnabled(false);
  QWidget* save = page.Control(CSetBaseDlg::IDC_SAVE);
  save->move(save->pos() + QPoint(3, 0));
  QCoreApplication::processEvents();
  const QImage slipped = page.grab().toImage();
  EXPECT_GT(DifferingPixels(before, slipped), AllowedPixels(before));

  // A window of another size never matches.
  page.resize(791, 606);
  EXPECT_EQ(DifferingPixels(before, page.grab().toImage()), -1);
}

INSTANTIATE_TEST_SUITE_P(Windows, Screenshot, ::testing::Range<size_t>(0, std::size(kShots)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kShots[info.param].name);
                         });

}  // namespace
}  // namespace rx::test
