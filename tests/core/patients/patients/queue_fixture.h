// The device world with a fresh local queue database file, configuration
// store, dispensary manager and fake clock (2026-03-03 09:05:07, China time)
// per test.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Patient.h"
#include "platform/gbk.h"
#include "support/device_world.h"
#include "support/fake_clock.h"

namespace rx::test {

class QueueTest : public DeviceWorld {
 protected:
  // `net`: the loopback range of a binary whose tests go on the wire.
  explicit QueueTest(int net = 0) : DeviceWorld(net) {}

  void SetUp() override {
    DeviceWorld::SetUp();
    StartTestDay(china_, clock_);
    BeforeOpen();
    OpenLocalDb("queue.db");
    OpenStore();
    MakeDataManage();
  }

  void TearDown() override {
    DeviceWorld::TearDown();
    clock_.reset();
    china_.reset();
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
    p->SetWindow(window);
    return p;
  }

  std::unique_ptr<FakeClock> clock_;

 private:
  std::unique_ptr<ChinaTime> china_;
};

}  // namespace rx::test
