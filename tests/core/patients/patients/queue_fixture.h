// A fresh local queue database file, configuration store, dispensary
// manager and fake clock (2026-03-03 09:05:07, China time) per test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "DataManage.h"
#include "LocalDb.h"
#include "Patient.h"
#include "SysCfg.h"
#include "ZV_TriageDB.h"
#include "platform/gbk.h"
#include "ss_ini_config.h"
#include "support/fake_clock.h"
#include "support/temp_home.h"

namespace rx::test {

class QueueTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    const char* tz = std::getenv("TZ");
    old_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
    setenv("TZ", "CST-8", 1);  // China time, no summer time
    tzset();
    clock_ = std::make_unique<FakeClock>(2026, 3, 3, 9, 5, 7);
    BeforeOpen();
    db_ = ZV_TriageDB_new_at(path("queue.db").c_str(), ZV_TRIAGEDB_LAYOUT_FULL);
    ASSERT_NE(db_, nullptr);
    local_ = std::make_unique<CTriageLocalDb>(db_);
    SetLocalDb(local_.get());
    store_ = ini_config_new_withreboot(0, nullptr);
    CSysCfg::Attach(store_);
    data_ = std::make_unique<CDataManage>();
    SetDataManage(data_.get());
  }

  void TearDown() override {
    SetDataManage(nullptr);
    data_.reset();
    SetLocalDb(nullptr);
    local_.reset();
    ZV_TriageDB_free(db_);
    CSysCfg::Attach(nullptr);
    ini_config_free(store_);
    clock_.reset();
    if (had_tz_)
      setenv("TZ", old_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    TempHome::TearDown();
  }

  // Runs before the database file is opened (to lay out an older file).
  virtual void BeforeOpen() {}

  int exec(const std::string& sql) { return db_->execute(db_, sql.c_str()); }

  // One value of a query, "" for NULL or no row, "<error>" on failure.
  std::string value(const std::string& sql) {
    SS_DB_RESULT* r = nullptr;
    int n = db_->query(db_, sql.c_str(), &r);
    std::string out = n < 0 ? "<error>" : "";
    if (n > 0) {
      const char* s = ss_db_value_as_string(ss_db_result_cell(r, 0, 0));
      out = s ? s : "";
    }
    ss_db_result_free(r);
    return out;
  }

  void add_dispensary(const std::string& name, int group) {
    ASSERT_EQ(exec("insert into zvqy_dispensary(code, name, abbr, group_number) values('" + name +
                   "', '" + name + "', '', " + std::to_string(group) + ")"),
              1);
  }

  struct Row {
    std::string sn;
    std::string dispensary = "西药房";
    std::string register_time = "2026-03-03 08:00:00";
    std::string ticket = "";  // "" stores NULL
    int window = 0;
    int state = 0;
    std::string call_time = "";  // "" stores NULL
    std::string name = "张三";
    int id = 1;
    int act = 0;
    std::string code = "C1";
  };

  static std::string quoted(const std::string& s) { return s.empty() ? "NULL" : "'" + s + "'"; }

  void add_row(const Row& r) {
    ASSERT_EQ(exec("insert into zvqy_patient(sn, code, name, abbr, dispensary_name, register_time, "
                   "ticket_number, window, state, call_time, id, act) values('" +
                   r.sn + "', '" + r.code + "', '" + r.name + "', '', '" + r.dispensary + "', '" +
                   r.register_time + "', " + quoted(r.ticket) + ", " + std::to_string(r.window) +
                   ", " + std::to_string(r.state) + ", " + quoted(r.call_time) + ", " +
                   std::to_string(r.id) + ", " + std::to_string(r.act) + ")"),
              1);
  }

  static CPatientPtr patient(const char* sn, int state = 0, int window = 0) {
    auto p = std::make_shared<CPatient>();
    p->SetSn(sn);
    p->state = state;
    p->window = window;
    return p;
  }

  std::unique_ptr<FakeClock> clock_;
  ZV_TriageDB* db_ = nullptr;
  std::unique_ptr<CTriageLocalDb> local_;
  ini_config* store_ = nullptr;
  std::unique_ptr<CDataManage> data_;

 private:
  std::string old_tz_;
  bool had_tz_ = false;
};

}  // namespace rx::test
