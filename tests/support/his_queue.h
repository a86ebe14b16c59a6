// The triage queue's update thread as the HIS import tests drive it: its
// events recorded, one kind of loaders registered, started on an option and
// moved a cycle at a time by the fake clock. Header only, as the row reader.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "ZV_HisOption.h"
#include "ZV_TriageDB.h"
#include "ZV_TriageQueue.h"
#include "ss_log.h"
#include "support/debug_log.h"
#include "support/fake_clock.h"
#include "support/his_test_util.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace rx::test {

using LogText = std::function<std::string()>;

// Before a test: no events kept, the cycle spacing as at start, events
// recorded, and the loaders that `register_loaders` installs the only ones.
inline void PrepareTriageQueue(void (*register_loaders)()) {
  take_events();
  zv_triage_reset_spacing();
  zv_triage_set_default_event_callback(record_event);
  zv_triage_set_loaders(nullptr);
  register_loaders();
}

// After a test: the queue gone, callback, loaders, modules and spacing
// given back.
inline void FinishTriageQueue() {
  ZV_TriageQueue_destroy();
  zv_triage_set_loaders(nullptr);
  ZV_TriageDB_set_modules(nullptr);
  zv_triage_set_default_event_callback(nullptr);
  zv_triage_reset_spacing();
}

// Starts the queue on the option and waits for its first cycle; the log
// is shown with a failure.
inline ZV_TriageQueue* StartTriageQueue(ZV_HisOption* opt, const LogText& log) {
  EXPECT_EQ(zv_triage_start(opt), 0) << log();
  ZV_TriageQueue* q = zv_triage_current();
  EXPECT_NE(q, nullptr);
  if (q) {
    EXPECT_TRUE(wait_until([&] { return zv_triage_cycle_count(q) == 1; })) << log();
  }
  return q;
}

// Moves the clock on and waits for the cycle that follows.
inline void NextTriageCycle(ZV_TriageQueue* q, FakeClock& clock, std::chrono::seconds by,
                            const LogText& log) {
  const int done = zv_triage_cycle_count(q);
  clock.advance(by);
  zv_triage_wake(q);
  EXPECT_TRUE(wait_until([&] { return zv_triage_cycle_count(q) == done + 1; })) << log();
}

// The rows of a query on the queue's local database.
inline Rows LocalRows(const char* sql) {
  SS_DB_RESULT* r = nullptr;
  EXPECT_GE(zv_triage_query(sql, nullptr, 0, &r), 0) << sql;
  return rows_of(r);
}

// A temporary home holding the queue's debug log, the local tables ready for
// a queue whose loaders `register_loaders` sets, and the HIS option `opt_`
// the test makes (freed afterwards).
class TriageQueueHome : public TempHome {
 protected:
  explicit TriageQueueHome(void (*register_loaders)()) : register_loaders_(register_loaders) {}
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_TRUE(rx::test::OpenDebugLog(path("log/queue.log")));
    PrepareTriageQueue(register_loaders_);
  }
  void TearDown() override {
    FinishTriageQueue();
    ZV_HisOption_free(opt_);
    ss_log_close();
    TempHome::TearDown();
  }
  std::string log() const { return read_file(path("log/queue.log")); }
  ZV_TriageQueue* start_queue() {
    return StartTriageQueue(opt_, [this] { return log(); });
  }
  void next_cycle(ZV_TriageQueue* q, std::chrono::seconds by = std::chrono::seconds(10)) {
    NextTriageCycle(q, clock_, by, [this] { return log(); });
  }
  static Rows local(const char* sql) { return LocalRows(sql); }

  FakeClock clock_;  // 2026-03-03 09:05:07 unless the test sets it
  ZV_HisOption* opt_ = nullptr;

 private:
  void (*register_loaders_)();
};

}  // namespace rx::test
