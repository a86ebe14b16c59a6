// Cost of the calling page's list fill (a refresh message on an empty list)
// and refresh (the same message with 1 row in 100 changed) beside a plain
// QTableView on a QStandardItemModel holding the same texts: filled by
// appending the rows, refreshed by setting every cell's text again.
//
//   callpage_bench [sizes...]     (1000 5000 10000 by default)
#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "DispensaryDlg.h"
#include "PatientManage.h"
#include "ReportCtrl.h"
#include "SysCfg.h"
#include "qtext.h"
#include "ss_ini_config.h"

namespace {

using Clock = std::chrono::steady_clock;
// Odd on purpose of the median: stats() takes v[7 / 2] = v[3], the fourth of seven sorted times,
// with no averaging.
constexpr int kRepeats = 7;
// texts_of() reads this many columns and run() writes to index 7 of each row, so it must stay
// above 7.
constexpr int kColumns = 11;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Stats {
  double min = 0, median = 0;
};

// Takes the times by value, so sorting leaves the caller's vector in its order of measurement. The
// vector must not be empty, since front() and the middle element are read without a check.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

// Prints one tab-separated line: tag, path, row count, unit, then minimum and median of the page
// followed by those of the plain table.
void print(const char* path, int n, const Stats& project, const Stats& floor) {
  std::printf("BENCH\t%s\t%d\ts\t%.6f\t%.6f\t%.6f\t%.6f\n", path, n, project.min, project.median,
              floor.min, floor.median);
  // Flushed at once, so a finished size is visible while a larger one is still running.
  std::fflush(stdout);
}

void copy(CPatient& p, PatientText field, const std::string& from) {
  p.PutText(field, from);
}

// The day's waiting patients; every 100th gets a new window for the refresh.
std::vector<CPatientPtr> make_patients(CPatientManage& manager, int n) {
  static const char* const kNames[] = {"张三", "李四", "王五", "赵六", "孙七", "周八"};
  std::vector<CPatientPtr> out;
  for (int i = 0; i < n; ++i) {
    auto p = std::make_shared<CPatient>();
    char sn[32];
    // Six padded digits keep the numbers equally long and unique: i = 42 gives 26030309000042.
    std::snprintf(sn, sizeof sn, "26030309%06d", i);
    copy(*p, PatientText::kSn, sn);
    copy(*p, PatientText::kTicketNumber, std::to_string(i + 1));
    copy(*p, PatientText::kCode, "C" + std::to_string(100000 + i));
    copy(*p, PatientText::kName, rx::qt_to_gbk(rx::qt_from_gbk(kNames[i % 6])) + std::to_string(i));
    copy(*p, PatientText::kDispensaryName, "\xce\xf7\xd2\xa9\xb7\xbf");  // 西药房
    char time[CPatient::kTimeSize];
    // One patient per second from 08:00:00. For i = 3661 the hour is 8 + 1 = 9, the minute 61 % 60
    // = 1 and the second 1, so 09:01:01. The % 10 keeps the hour between 8 and 17.
    std::snprintf(time, sizeof time, "2026-03-03 %02d:%02d:%02d", 8 + i / 3600 % 10, i / 60 % 60,
                  i % 60);
    p->PutText(PatientText::kRegisterTime, time);
    p->id = i + 1;
    p->SetWindow(1 + i % 8);
    p->state = PATIENT_WAITING;
    manager.InsertPatient(p);
    out.push_back(p);
  }
  return out;
}

// Gives every 100th patient window 1 + (round + 1) % 8, so rounds 0 to 6 use windows 2 to 8 and no
// round repeats the one before. Round 0 is a change too: multiples of 100 start in window 1 or 5
// (i % 8 is 0 or 4), never in 2.
void change_every_100th(const std::vector<CPatientPtr>& patients, int round) {
  std::lock_guard<std::recursive_mutex> g(PatientLock());
  for (size_t i = 0; i < patients.size(); i += 100) patients[i]->SetWindow(1 + (round + 1) % 8);
}

// The texts the page shows for the patients (the plain table's content).
std::vector<QStringList> texts_of(CReportCtrl* list) {
  std::vector<QStringList> rows;
  for (int r = 0; r < list->GetItemCount(); ++r) {
    QStringList row;
    for (int c = 0; c < kColumns; ++c) {
      // A null caption means the cell's own text is used. Testing isNull() and not isEmpty() keeps
      // an empty but present caption as it is.
      const QString b = list->GetItemButtonCaption(r, c);
      row << (b.isNull() ? list->GetItemText(r, c) : b);
    }
    rows.push_back(row);
  }
  return rows;
}

// Measures the page first, because the plain table is then filled with the texts read back from
// the page's list.
void run(int n) {
  CPatientManage manager;
  const std::vector<CPatientPtr> patients = make_patients(manager, n);
  CDispensaryDlg page(&manager);
  page.resize(950, 620);
  page.show();
  // Showing and first painting are finished here, outside the timed parts.
  QCoreApplication::processEvents();
  CReportCtrl* list = page.List(PATIENT_WAITING);
  auto refresh = [&] {
    page.View()->SendMessage(WM_RX_LISTS_RELOADED, 0, PATIENT_WAITING);
    QCoreApplication::processEvents();  // and its repaint
  };

  std::vector<double> fill, fill_floor, update, update_floor;
  for (int k = 0; k < kRepeats; ++k) {
    // Emptying the list and repainting it happen before the clock starts, so only the refill is
    // timed. The last pass leaves the list full, which the refresh loop below starts from.
    list->DeleteAllItems();
    QCoreApplication::processEvents();
    const auto t0 = Clock::now();
    refresh();
    fill.push_back(seconds_since(t0));
  }
  for (int k = 0; k < kRepeats; ++k) {
    change_every_100th(patients, k);
    const auto t0 = Clock::now();
    refresh();
    update.push_back(seconds_since(t0));
  }
  // A different row count is reported but does not stop the run; it tells the reader that the
  // times belong to another amount of work.
  if (list->GetItemCount() != n)
    std::printf("calling page holds %d rows of %d\n", list->GetItemCount(), n);

  // The plain table: same size, same texts.
  std::vector<QStringList> rows = texts_of(list);
  page.hide();
  QTableView view;
  QStandardItemModel model(0, kColumns);
  view.setModel(&model);
  view.resize(910, 220);
  view.show();
  QCoreApplication::processEvents();
  for (int k = 0; k < kRepeats; ++k) {
    model.removeRows(0, model.rowCount());
    QCoreApplication::processEvents();
    const auto t0 = Clock::now();
    for (const QStringList& row : rows) {
      QList<QStandardItem*> items;
      items.reserve(kColumns);
      for (const QString& t : row) items.push_back(new QStandardItem(t));
      // The model takes ownership of the items, and removeRows() at the start of the next pass
      // deletes them.
      model.appendRow(items);
    }
    QCoreApplication::processEvents();
    fill_floor.push_back(seconds_since(t0));
  }
  for (int k = 0; k < kRepeats; ++k) {
    // Applies the formula of change_every_100th() to the texts, before the clock starts: k = 0
    // writes "2" in rows 0, 100, 200 and so on.
    for (size_t r = 0; r < rows.size(); r += 100) rows[r][7] = QString::number(1 + (k + 1) % 8);
    const auto t0 = Clock::now();
    for (int r = 0; r < model.rowCount(); ++r)
      for (int c = 0; c < kColumns; ++c) model.item(r, c)->setText(rows[static_cast<size_t>(r)][c]);
    QCoreApplication::processEvents();
    update_floor.push_back(seconds_since(t0));
  }
  print("callpage_fill", n, stats(fill), stats(fill_floor));
  print("callpage_refresh", n, stats(update), stats(update_floor));
}

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already chosen by the caller. It must be set before
  // QApplication is constructed, which reads it.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A private home: the configuration store and the log stay out of the
  // user's folders.
  char dir[] = "/tmp/callpage-bench-XXXXXX";
  // mkdtemp() writes the final name over the X characters, so dir has to be a writable array.
  if (!mkdtemp(dir)) return 0;
  const std::string root = std::string(dir) + "/";
  setenv("RXQUEUE_HOME", root.c_str(), 1);
  setenv("ZV_WORK_ROOT", (root + "Work/").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "config/").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "run/").c_str(), 1);
  setenv("SS_REBOOT_DISABLED", "1", 1);
  std::filesystem::create_directories(root + "run");
  std::filesystem::permissions(root + "run", std::filesystem::perms::owner_all);
  if (chdir(dir) != 0) return 0;

  std::vector<int> sizes;
  // Read before QApplication is built, as that may remove arguments it knows. Text that is no
  // number becomes 0 and is skipped by the n > 0 test below.
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 5000, 10000};

  QApplication app(argc, argv);
  ini_config* store = ini_config_new_withreboot(0, nullptr);
  CSysCfg::Attach(store);
  std::printf("calling page list fill and refresh beside a plain QTableView + "
              "QStandardItemModel (s, %d runs)\n", kRepeats);
  for (int n : sizes)
    if (n > 0) run(n);
  // Detached before the store is freed, so CSysCfg is not left holding a pointer to freed memory.
  CSysCfg::Attach(nullptr);
  ini_config_free(store);
  std::filesystem::remove_all(root);
  return 0;
}
