// How the host looks: the navigation panel's words by use mode, the main
// window's icon and about box, captions and values of the card sign-in on
// one baseline, and settings and information pages that keep every control
// in sight from the smallest main window up to a full HD screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClientDialog.h"
#include "CtrlDialog.h"
#include "DeviceManage.h"
#include "DevicePages.h"
#include "DlgCard.h"
#include "DlgFunctionSetting.h"
#include "DlgSoftware.h"
#include "HisManage.h"
#include "IPAddressCtrl.h"
#include "InfoPages.h"
#include "Label.h"
#include "ProgramIcons.h"
#include "SetBaseDlg.h"
#include "SetHisDlg.h"
#include "dispensary_fixture.h"
#include "look_support.h"
#include "rxqueueDlg.h"

using namespace Qt::StringLiterals;

namespace rx::test {
namespace {

// Checks the looks of the program by reading captions, comparing rendered pixels and measuring the
// rectangles of controls. The fixture puts one fixed font and style over the page fixture, so that
// sizes do not depend on the desktop. Controls() gathers what a page shows and ExpectAllInSight()
// tests those rectangles, first on pages standing alone and then inside the main window. Geometry
// is read after a resize and a round of event processing, because layouts settle there.
class CaptionBoxes : public IMessageBoxes {
 public:
  // Answers at once without opening a window, so a caller that would wait for the user goes on.
  // The pair holds the title first and the text second, the reverse of the parameters.
  QMessageBox::StandardButton Show(QWidget*, const QString& text, const QString& title,
                                   QMessageBox::Icon, QMessageBox::StandardButtons) override {
    shown.push_back({title, text});
    return QMessageBox::Ok;
  }
  std::vector<std::pair<QString, QString>> shown;
};

class Look : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Set before a test builds its widgets, whose size hints depend on the font.
    looks_.emplace();
  }
  void TearDown() override {
    // The manager made by His() goes first, while the things PageTest set up still exist; the font
    // is restored before the base class cleans up.
    his_.reset();
    looks_.reset();
    PageTest::TearDown();
  }
  static void UseMode(const char* mode) {
    // A failure here returns from UseMode() alone, and the test goes on with the mode it had.
    ASSERT_EQ(CSysCfg::SetText("SystemConfig", "UseMode", mode), 0);
  }
  // Makes a manager only if none exists yet, and later calls then find it through Instance(). If
  // there was one already, his_ stays empty and TearDown leaves the other's lifetime alone.
  CHisManage* His() {
    if (!CHisManage::Instance()) his_.emplace();
    return CHisManage::Instance();
  }

 private:
  std::optional<FixedLooks> looks_;
  std::optional<CHisManage> his_;
};

TEST_F(Look, TheCallingPageButtonSaysTheUseModesName) {
  // "7" stands for a mode without words of its own, which falls back to those of mode 0.
  const std::pair<const char*, QString> cases[] = {
      {"0", u"取药叫号"_s}, {"1", u"输液叫号"_s}, {"2", u"抽血叫号"_s}, {"7", u"取药叫号"_s}};
  for (const auto& [mode, words] : cases) {
    UseMode(mode);
    CCtrlDialog panel(nullptr);
    EXPECT_EQ(panel.CallingButton()->text(), words) << mode;
    EXPECT_EQ(panel.InfoButton()->text(), u"信息管理"_s);
    EXPECT_EQ(panel.SettingsButton()->text(), u"系统设置"_s);
  }
}

TEST_F(Look, TheMainWindowWearsTheProgramsIcon) {
  CrxqueueDlg window;
  const QIcon icon = window.windowIcon();
  ASSERT_FALSE(icon.isNull());
  // QImage compares the pixel format as well as the pixels, so both pictures are brought to the
  // same size and format first.
  const QImage shown = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage own = rx::ProgramPixmap(u"program.svg"_s, QSize(32, 32))
                        .toImage()
                        .convertToFormat(QImage::Format_ARGB32);
  // Two null images compare equal, so without this check a picture that failed to load on both
  // sides would pass.
  ASSERT_FALSE(own.isNull());
  EXPECT_EQ(shown, own);
  EXPECT_TRUE(rx::ProgramPixmap(u"no_such.svg"_s, QSize(32, 32)).isNull());
}

TEST_F(Look, TheAboutEntryShowsTheNameAndTheSoftwareVersion) {
  CaptionBoxes boxes;
  // Takes the place of the fixture's recorder, because this test needs the title and text as a
  // pair.
  SetMessageBoxes(&boxes);
  CrxqueueDlg window;
  EXPECT_EQ(window.contextMenuPolicy(), Qt::ActionsContextMenu);
  QAction* about = nullptr;
  // With ActionsContextMenu the menu is made of the widget's own actions, so the entry is looked
  // for there and no menu has to pop up.
  for (QAction* a : window.actions())
    if (a->text() == u"关于 rxqueue(&A)..."_s) about = a;
  ASSERT_NE(about, nullptr);
  about->trigger();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].first, u"关于 rxqueue"_s);
  const QString version = QString::fromLatin1(CDlgSoftware::BuildVersionText());
  EXPECT_EQ(boxes.shown[0].second, u"rxqueue "_s + version + u" 版"_s);
  EXPECT_TRUE(version.startsWith(u"1.4.8_"_s));

  // Commands 16 to 31 open it; the others are not the about box's.
  EXPECT_TRUE(window.OnSysCommand(31));
  EXPECT_FALSE(window.OnSysCommand(15));
  EXPECT_FALSE(window.OnSysCommand(32));
  // One box from the menu entry and one from command 31; 15 and 32, just outside the range, add
  // none.
  EXPECT_EQ(boxes.shown.size(), 2u);
  // The fixture's recorder returns before boxes goes out of scope, so no pointer to the local
  // object stays registered.
  SetMessageBoxes(&boxes_);
}

// The rows holding ink in one column band of a picture: [first, last].
std::pair<int, int> InkRows(const QImage& image, const QRect& band, QRgb background) {
  // A band without ink gives {-1, -1}. Callers have to rule that out, since two blank bands would
  // compare equal.
  int first = -1, last = -1;
  for (int y = band.top(); y <= band.bottom(); ++y)
    for (int x = band.left(); x <= band.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      const int d = std::abs(qRed(p) - qRed(background)) +
                    std::abs(qGreen(p) - qGreen(background)) +
                    std::abs(qBlue(p) - qBlue(background));
      // The sum runs from 0 to 765. On a grey background of 240, a pixel of grey 200 gives 3 * 40
      // = 120 and is ignored, while 199 gives 123 and counts, so faint smoothing at the edges of
      // letters does not move the rows.
      if (d > 120) {
        if (first < 0) first = y;
        last = y;
        // Leaves the loop over x only: one dark pixel settles the row, and the next row follows.
        break;
      }
    }
  return {first, last};
}

TEST_F(Look, CardValuesSitOnTheBaselineOfTheirCaptions) {
  for (const QSize size : {QSize(528, 244), QSize(700, 500)}) {
    CDlgCard dlg;
    dlg.resize(size);
    dlg.show();
    QCoreApplication::processEvents();
    const QRgb background = dlg.palette().color(QPalette::Window).rgb();
    for (CLabel* value : {dlg.CodeLabel(), dlg.NameLabel(), dlg.StateLabel()}) {
      // The caption left of the value, and the value written in the same text.
      QLabel* caption = nullptr;
      // A caption is a plain label, not a CLabel, that ends left of the value and overlaps its
      // height. If several match, the last one found is taken.
      for (QLabel* l : dlg.findChildren<QLabel*>())
        if (!qobject_cast<CLabel*>(l) && l->geometry().right() < value->geometry().left() &&
            l->geometry().intersects(QRect(0, value->y(), dlg.width(), value->height())))
          caption = l;
      ASSERT_NE(caption, nullptr);
      // Different characters reach to different heights. With the same text in both labels, equal
      // ink rows mean an equal font size and baseline.
      value->SetText(caption->text());
      const QImage now = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
      const auto at_caption = InkRows(now, caption->geometry(), background);
      const auto at_value = InkRows(now, value->geometry(), background);
      ASSERT_GE(at_caption.first, 0) << caption->text().toStdString();
      EXPECT_EQ(at_value, at_caption) << caption->text().toStdString() << " at " << size.width();
    }
  }
}

// Every control of a page that is meant to be seen: shown, wholly inside
// the page, as large as its contents need, and clear of the others.
void ExpectAllInSight(QWidget& page, const std::vector<QWidget*>& controls, const char* what) {
  page.layout()->activate();
  const QRect inside = page.rect();
  std::vector<QRect> placed;
  for (QWidget* w : controls) {
    // isHidden() is true for a control hidden on purpose, which is skipped. One whose container is
    // hidden is not skipped and fails the isVisible() check below.
    if (w->isHidden()) continue;
    const std::string name = std::string(what) + " " + w->objectName().toStdString();
    EXPECT_TRUE(w->isVisible()) << name;
    // Controls may sit in nested containers, so their position is translated to page coordinates
    // before rectangles are compared.
    const QRect r(w->mapTo(&page, QPoint(0, 0)), w->size());
    EXPECT_TRUE(inside.contains(r)) << name << " " << r.x() << "," << r.y() << " " << r.width()
                                    << "x" << r.height() << " in " << inside.width() << "x"
                                    << inside.height();
    // A widget without a size hint reports -1 by -1, which makes the two checks below pass for it.
    const QSize need = w->minimumSizeHint();
    EXPECT_GE(r.width(), need.width()) << name;
    EXPECT_GE(r.height(), need.height()) << name;
    // Compares with the controls already placed, so each pair is tested once. Neighbours may
    // touch: a control covering x 0 to 99 does not intersect one starting at 100.
    for (const QRect& other : placed) EXPECT_FALSE(r.intersects(other)) << name;
    placed.push_back(r);
  }
}

// The page's own controls: its captions, fields and buttons.
std::vector<QWidget*> Controls(QWidget& page) {
  std::vector<QWidget*> out;
  for (QWidget* w : page.findChildren<QWidget*>()) {
    if (!(qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
          qobject_cast<QAbstractButton*>(w) || qobject_cast<CIPAddressCtrl*>(w) ||
          qobject_cast<QAbstractSpinBox*>(w)))
      continue;
    // The parts of a compound field are the field's.
    bool part = false;
    // Climbs from the widget to the page. An editable combo box or a spin box contains a line edit
    // of its own, which would otherwise be reported as overlapping its owner and be counted twice
    // in the field widths.
    for (QWidget* up = w->parentWidget(); up && up != &page; up = up->parentWidget())
      if (qobject_cast<CIPAddressCtrl*>(up) || qobject_cast<QComboBox*>(up) ||
          qobject_cast<QAbstractSpinBox*>(up))
        part = true;
    if (!part) out.push_back(w);
  }
  return out;
}

// Sum of the widths of a page's editing fields.
int FieldWidth(const std::vector<QWidget*>& controls) {
  int sum = 0;
  for (QWidget* w : controls)
    if (!w->isHidden() && (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                           qobject_cast<CIPAddressCtrl*>(w) || qobject_cast<QAbstractSpinBox*>(w)))
      sum += w->width();
  return sum;
}

TEST_F(Look, SettingsAndInformationPagesKeepEveryControlFromTheSmallestWindowToFullHd) {
  // The device pages over one voice box and one screen, the information
  // pages over the dispensaries and a doctor.
  {
    // A first manager that lives just long enough to create the tables; the rows inserted below
    // need them, and a second manager then loads those rows.
    CDeviceManage first_run(db_);  // makes the device tables
    first_run.LoadAudios();
    first_run.LoadScreens();
  }
  ASSERT_EQ(exec("insert into zvqy_audio values('AU1', 1, '127.81.2.5', 1)"), 1);
  ASSERT_EQ(exec("insert into zvqy_screen values('LCD1', 1, 1, 4, '127.81.2.7', 1)"), 1);
  CDeviceManage devices(db_);
  ASSERT_EQ(devices.LoadAudios(), 1);
  ASSERT_EQ(devices.LoadScreens(), 1);
  ASSERT_EQ(exec("insert into zvqy_doctor(code, name, username, password) "
                 "values('D1', '王医生', 'wang', 'pw')"),
            1);
  ASSERT_EQ(data_->LoadDoctors(), 1);

  struct Page {
    const char* name;
    // A factory, so that a page is built at its turn in the loop and destroyed before the next
    // one. The minimum number of controls guards against an empty list, for which the sight checks
    // would pass without testing anything.
    std::function<std::unique_ptr<QWidget>()> make;
    // Fewest controls, and whether its editing fields widen with the page.
    size_t controls = 4;
    bool widening = true;
  };
  const Page pages[] = {
      {"base", [] { return std::make_unique<CSetBaseDlg>(nullptr, LoopbackIntercom()); }},
      {"base automatic",
       [] {
         // The setting is in force just while the page is built and is then put back for the pages
         // that follow. EXPECT is used because a fatal assertion cannot return from a lambda that
         // yields a value.
         EXPECT_EQ(CSysCfg::SetText("SystemConfig", "SystemType", "1"), 0);
         auto page = std::make_unique<CSetBaseDlg>(nullptr, LoopbackIntercom());
         EXPECT_EQ(CSysCfg::SetText("SystemConfig", "SystemType", "0"), 0);
         return page;
       }},
      {"his", [this] { return std::make_unique<CSetHisDlg>(His()); }},
      {"his mysql",
       [this] {
         // Changes the shared manager and does not undo it, so the plain "his" page has to stand
         // earlier in the table.
         CHisManage* his = His();
         CHisManage::Settings settings = his->GetSettings();
         settings.DBType = CSetHisDlg::kMySql;
         his->SetSettings(settings);
         return std::make_unique<CSetHisDlg>(his);
       }},
      {"reporting", [] { return std::make_unique<CDlgFunctionSetting>(); }},
      {"voice", [&] { return std::make_unique<CSetAudioDlg>(&devices); }},
      {"screens", [&] { return std::make_unique<CSetLcdDlg>(&devices); }, 2, false},
      {"dispensaries", [this] { return std::make_unique<CDispensaryInfoDlg>(data_.get()); }},
      {"doctors", [this] { return std::make_unique<CDoctorInfoDlg>(data_.get()); }},
  };
  for (const Page& p : pages) {
    std::unique_ptr<QWidget> page = p.make();
    const std::vector<QWidget*> controls = Controls(*page);
    ASSERT_GE(controls.size(), p.controls) << p.name;
    page->show();
    page->resize(page->minimumSizeHint());
    QCoreApplication::processEvents();
    ExpectAllInSight(*page, controls, p.name);
    const int narrow = FieldWidth(controls);

    page->resize(1920, 1080);
    QCoreApplication::processEvents();
    ExpectAllInSight(*page, controls, p.name);
    // The fields take the room the page gets.
    if (p.widening) {
      // The sum over the fields has to grow by more than 400 pixels: with 300 at the narrow size,
      // anything up to 700 at full width fails.
      EXPECT_GT(FieldWidth(controls), narrow + 400) << p.name;
    }
  }
}

TEST_F(Look, TheMainWindowHasRoomForEverySettingsAndInformationPageFromItsSmallestToFullHd) {
  // The manager has to exist before the window builds its children, among them the settings pages.
  His();
  CrxqueueDlg::Hooks hooks;
  hooks.install_crash_dump = false;
  CrxqueueDlg window(std::move(hooks));
  // The window is put together step by step, children before the layout that arranges them and
  // both before show(). The tab counts below rely on it.
  window.CreateStatusBar();
  window.CreateChildren();
  window.BuildLayout();
  window.show();
  // Exact counts, because the loops further down would pass on areas without tabs.
  ASSERT_EQ(window.ClientArea()->SettingsArea()->count(), 5);
  ASSERT_EQ(window.ClientArea()->InfoArea()->count(), 2);
  window.layout()->activate();
  const std::pair<int, QTabWidget*> areas[] = {
      {CClientDialog::kSettingsPage, window.ClientArea()->SettingsArea()},
      {CClientDialog::kInfoPage, window.ClientArea()->InfoArea()}};
  for (const QSize size : {window.minimumSize(), QSize(1920, 1080)}) {
    window.resize(size);
    QCoreApplication::processEvents();
    // A window whose layout needs more than the requested size stays larger, and the checks would
    // then run at a size nobody asked for.
    ASSERT_EQ(window.size(), size);
    for (const auto& [area, tabs] : areas) {
      // A page behind another one is not visible and would fail the sight check, so its area is
      // brought to the front here and its tab is selected below.
      window.ClientArea()->ShowPage(area);
      for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
        QWidget* page = tabs->widget(i);
        ExpectAllInSight(*page, Controls(*page), tabs->tabText(i).toStdString().c_str());
      }
    }
  }
}

}  // namespace
}  // namespace rx::test
