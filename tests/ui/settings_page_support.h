// What the settings page tests share: message boxes answered by the test,
// a tip and splash window that keep what they were sent, a real store in a
// temporary home, and the store file read back as keys and values.
#pragma once
#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "HisManage.h"
#include "MessageBox.h"
#include "SysCfg.h"
#include "View.h"
#include "ZV_HISDB.h"
#include "ZV_TriageQueue.h"
#include "platform/paths.h"
#include "qtext.h"
#include "ss_db.h"
#include "ss_ini_config.h"
#include "ss_log.h"
#include "support/config_store.h"
#include "support/temp_home.h"

namespace rx::test {

// Answers message boxes from a queue (the first offered of Ok and Yes
// when the queue is empty) and keeps every box shown.
class ScriptedBoxes : public IMessageBoxes {
 public:
  struct Shown {
    QString text, title;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
  };
  QMessageBox::StandardButton Show(QWidget*, const QString& text, const QString& title,
                                   QMessageBox::Icon icon,
                                   QMessageBox::StandardButtons buttons) override {
    shown.push_back({text, title, icon, buttons});
    if (!answers.empty()) {
      QMessageBox::StandardButton a = answers.front();
      answers.pop_front();
      return a;
    }
    return buttons & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Yes;
  }
  std::vector<QString> texts() const {
    std::vector<QString> out;
    for (const Shown& s : shown) out.push_back(s.text);
    return out;
  }

  std::vector<Shown> shown;
  std::deque<QMessageBox::StandardButton> answers;
};

// A tip or splash window: keeps the tip texts (copied during the send) and
// the show requests.
class WindowRecorder : public CView {
 public:
  LRESULT SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_RX_TIP) {
      tips.emplace_back(reinterpret_cast<const char16_t*>(wparam));
      tip_seconds.push_back(static_cast<int>(lparam));
    } else if (msg == WM_RX_SHOW_WINDOW) {
      shows.push_back(wparam);
    }
    return 0;
  }
  void PostMessage(UINT, WPARAM, LPARAM) override {}

  std::vector<std::u16string> tips;
  std::vector<int> tip_seconds;
  std::vector<WPARAM> shows;
};

// Section -> key -> value of a store file.
using StoreFile = std::map<std::string, std::map<std::string, std::string>>;

inline StoreFile ParseStoreFile(const std::string& text) {
  StoreFile out;
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("[MD5:", 0) == 0) continue;
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out[section][line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// "section.key" of every value that differs between two files.
inline std::vector<std::string> ChangedKeys(const StoreFile& a, const StoreFile& b) {
  std::map<std::string, std::string> fa, fb;
  for (const auto& [s, keys] : a)
    for (const auto& [k, v] : keys) fa[s + "." + k] = v;
  for (const auto& [s, keys] : b)
    for (const auto& [k, v] : keys) fb[s + "." + k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : fb)
    if (!fa.count(k) || fa[k] != v) out.push_back(k);
  for (const auto& [k, v] : fa)
    if (!fb.count(k)) out.push_back(k);
  return out;
}

// A temporary home with the program's store attached, message boxes
// answered by `boxes` and a tip and splash window.
class PageHome : public TempHome {
 protected:
  // Control `id` of a settings page as a T; fails the test where it is not.
  template <typename T, typename Page>
  static T* ctl(const Page& page, int id) {
    T* w = qobject_cast<T*>(page.Control(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }

  void SetUp() override {
    TempHome::SetUp();
    ASSERT_EQ(ss_log_init(path("log/zv_dispensary.log").c_str()), 0);
    ASSERT_NE(store = AttachNewStore(), nullptr);
    SetMessageBoxes(&boxes);
    SetWellKnownWindow(WindowRole::Tip, &tip);
    SetWellKnownWindow(WindowRole::Splash, &splash);
  }
  void TearDown() override {
    SetWellKnownWindow(WindowRole::Splash, nullptr);
    SetWellKnownWindow(WindowRole::Tip, nullptr);
    SetMessageBoxes(nullptr);
    DetachStore(store);
    ss_log_close();
    TempHome::TearDown();
  }

  void put(const char* section, const char* key, const std::string& value) {
    ASSERT_EQ(ini_config_set_string(store, section, key, value.c_str()), 0);
  }
  // Several keys of one section, in order.
  void put(const char* section,
           std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [key, value] : values) put(section, key, value);
  }
  // What the store holds in memory, or "<missing>".
  std::string stored(const char* section, const char* key) const {
    const ini_config_item* it = ini_config_find(ini_config_find(store, section), key);
    return it && it->value ? it->value : "<missing>";
  }
  std::string store_path() const { return path("talkmesh/config/ZV_CONFIG"); }
  StoreFile store_file() const { return ParseStoreFile(read_file(store_path())); }
  std::string log() const { return read_file(path("log/zv_dispensary.log")); }

  ini_config* store = nullptr;
  ScriptedBoxes boxes;
  WindowRecorder tip, splash;
};

// The demo HIS: a small SQLite HIS file beside the local database, read
// each cycle by loaders of the test's own; the queue's events 7 and 9 are
// counted instead of reaching the managers. Made before the HIS connection
// manager, gone after it.
class DemoHis {
 public:
  static constexpr const char* kRelativeFile = "talkmesh/database/_HIS_DEMO_";

  explicit DemoHis(const std::string& root) {
    rx::make_dirs(root + "talkmesh/database");
    ss_db* db = ss_db_new_with_charset(("sqlite://" + root + kRelativeFile).c_str(), 0);
    ok_ = db && ss_db_execute(db,
                              "create table zvqy_dispensary(code varchar(20), name varchar(20));"
                              "create table zvqy_patient(code varchar(20), name varchar(20));"
                              "insert into zvqy_dispensary values('01','west');"
                              "insert into zvqy_patient values('p1','a'),('p2','b');",
                              nullptr, 0) >= 0;
    ss_db_free(db);
    zv_triage_reset_spacing();
    ZV_TriageLoaders l{};
    l.load_dispensary_base = [](ZV_TriageQueue* q, int) { return Rows(q, "zvqy_dispensary"); };
    l.load_dispensary_patient = [](ZV_TriageQueue* q) { return Rows(q, "zvqy_patient"); };
    zv_triage_set_loaders(&l);
    CHisManage::SetQueueEventHandler([this](int event) {
      if (event == 9) ++patient_loads;
      return 0;
    });
  }
  ~DemoHis() {
    CHisManage::SetQueueEventHandler({});
    zv_triage_set_loaders(nullptr);
    zv_triage_reset_spacing();
  }
  DemoHis(const DemoHis&) = delete;
  DemoHis& operator=(const DemoHis&) = delete;

  bool ok() const { return ok_; }
  std::atomic<int> patient_loads{0};

 private:
  static int Rows(ZV_TriageQueue* q, const char* table) {
    ss_db* db = ZV_HISDB_db(q->his);
    if (!db) return 0;
    SS_DB_RESULT* r = nullptr;
    const int n =
        ss_db_query(db, (std::string("select code,name from ") + table).c_str(), nullptr, 0, &r);
    ss_db_result_free(r);
    return n;
  }
  bool ok_ = false;
};

// Rows of a local queue table, through the manager's query path.
inline int LocalRows(const char* table) {
  SS_DB_RESULT* r = nullptr;
  const int n = CHisManage::qy_query((std::string("select * from ") + table).c_str(), &r);
  ss_db_result_free(r);
  return n;
}

// One row in each table the settings pages empty; false when one failed.
inline bool FillLocalTables() {
  return CHisManage::qy_exec("insert into zvqy_dispensary(code,name) values('01','west')") == 1 &&
         CHisManage::qy_exec(
             "insert into zvqy_doctor(code,name,username) values('d1','li','li')") == 1 &&
         CHisManage::qy_exec(
             "insert into zvqy_patient(sn,code,name,abbr,dispensary_name,"
             "register_time,id,state) values('s1','c1','a','','west',"
             "'2026-03-03 08:00:00',1,0)") == 1;
}

// Rows left in those tables.
inline int LocalTableRows() {
  return LocalRows("zvqy_patient") + LocalRows("zvqy_doctor") + LocalRows("zvqy_dispensary");
}

}  // namespace rx::test
