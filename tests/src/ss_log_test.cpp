#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "ss_log.h"
#include "support/fake_clock.h"
#include "support/temp_home.h"

namespace {

class SsLog : public rx::test::TempHome {
 protected:
  void TearDown() override {
    ss_log_close();
    TempHome::TearDown();
  }
  std::string log_path() { return path("log/zv_dispensary.log"); }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::istringstream in(read_file(log_path()));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

TEST_F(SsLog, BannerIsCentredAndLinesCarryTheHead) {
  rx::test::FakeClock clock(2026, 3, 3, 9, 5, 7);
  ASSERT_EQ(ss_log_init(log_path().c_str()), 0);
  ss_log_printf(SS_LOG_LEVEL_WARN, "..\\..\\src\\ss_ini_config.c", 42, "parse", "found %s", "x");
  ss_log_close();
  auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  const std::string start = "2026-03-03 09:05:07 Start log system. Log level[INFO]";
  EXPECT_EQ(l[0], std::string((78 - start.size()) / 2, ' ') + start);
  EXPECT_EQ(l[1], "2026-03-03 09:05:07 |WARN  |  42| ss_ini_config.c->parse | found x");
  EXPECT_EQ(l[2].substr(l[2].find_first_not_of(' ')),
            "2026-03-03 09:05:07 Stop log system. Log level[INFO]");
}

TEST_F(SsLog, ThresholdNewlineRuleAndEmptyFormats) {
  ASSERT_EQ(ss_log_init(log_path().c_str()), 0);
  SS_LOG_DEBUG("dropped");
  SS_LOG_INFO("kept info");
  SS_LOG_ERROR("kept with newline\n");
  SS_LOG_INFO("%s", "");
  EXPECT_EQ(ss_log_printf(SS_LOG_LEVEL_FATAL, __FILE__, 1, "f", nullptr), 0);
  ss_log_set_level(SS_LOG_LEVEL_TRACE);
  SS_LOG_TRACE("now trace");
  auto text = read_file(log_path());
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_NE(text.find("| kept info\n"), std::string::npos);
  EXPECT_NE(text.find("| kept with newline\n2"), std::string::npos);  // no second newline
  EXPECT_NE(text.find("|INFO  |"), std::string::npos);
  EXPECT_NE(text.find("ss_log_test.cpp->TestBody | now trace"), std::string::npos);
  EXPECT_EQ(lines().size(), 5u);  // banner, info, error, empty message line, trace
}

TEST_F(SsLog, StoppedLogAndUnopenableFileWriteNothing) {
  EXPECT_EQ(SS_LOG_ERROR("before start"), 0);
  write_file(path("blocker"), "x");
  EXPECT_EQ(ss_log_init(path("blocker/sub/x.log").c_str()), -1);
  EXPECT_EQ(SS_LOG_ERROR("after failed start"), 0);
  EXPECT_EQ(ss_log_close(), 0);
}

TEST_F(SsLog, InitTwiceKeepsTheFileAndWritesTwoBanners) {
  ASSERT_EQ(ss_log_init(log_path().c_str()), 0);
  ss_log_set_level(SS_LOG_LEVEL_ERROR);
  ASSERT_EQ(ss_log_init(path("other.log").c_str()), 0);  // resets settings only
  EXPECT_EQ(ss_log_get_level(), SS_LOG_LEVEL_INFO);
  SS_LOG_INFO("still here");
  auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_NE(l[1].find("Start log system."), std::string::npos);
  EXPECT_NE(l[2].find("still here"), std::string::npos);
}

TEST_F(SsLog, RotationMovesEveryFileUpAndDropsTheOldest) {
  const std::string base = log_path();
  write_file(base, std::string(0xFFFFF + 10, 'x'));
  for (int i = 1; i <= 29; ++i) write_file(base + "." + std::to_string(i), "old" + std::to_string(i));
  ASSERT_EQ(ss_log_init(base.c_str()), 0);  // banner goes into the big file
  SS_LOG_INFO("first after rotation");
  EXPECT_EQ(read_file(base + ".1").substr(0, 5), "xxxxx");
  for (int i = 2; i <= 29; ++i)
    EXPECT_EQ(read_file(base + "." + std::to_string(i)), "old" + std::to_string(i - 1)) << i;
  EXPECT_FALSE(rx::file_exists(base + ".30"));
  auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_NE(l[0].find("first after rotation"), std::string::npos);
}

TEST_F(SsLog, FailedReopenAfterRotationLosesLinesButNothingCrashes) {
  const std::string base = log_path();
  write_file(base, std::string(0xFFFFF + 10, 'x'));
  ASSERT_EQ(ss_log_init(base.c_str()), 0);
  // The open stream keeps the big file; a folder now stands where the new
  // live file must be created, so the reopen after rotation fails.
  ASSERT_EQ(rename(base.c_str(), (base + ".moved").c_str()), 0);
  ASSERT_EQ(rx::make_dirs(base), 0);
  SS_LOG_INFO("lost");
  SS_LOG_INFO("lost too");
  EXPECT_EQ(ss_log_close(), 0);
  EXPECT_EQ(read_file(base + ".moved").find("lost"), std::string::npos);
  // A new start works again.
  ASSERT_EQ(ss_log_init(path("log/again.log").c_str()), 0);
  SS_LOG_INFO("back");
  EXPECT_NE(read_file(path("log/again.log")).find("back"), std::string::npos);
}

TEST_F(SsLog, ThreadsWriteWholeLinesAndMayCloseUnderEachOther) {
  ASSERT_EQ(ss_log_init(log_path().c_str()), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) SS_LOG_INFO("thread %d line %d end", t, i);
    });
  for (auto& th : threads) th.join();
  auto l = lines();
  ASSERT_EQ(l.size(), 1u + 8 * 500);
  const std::regex whole(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \|INFO  \|\s*\d+\| ss_log_test\.cpp->operator\(\) \| thread \d line \d+ end$)");
  for (size_t i = 1; i < l.size(); ++i) ASSERT_TRUE(std::regex_match(l[i], whole)) << l[i];

  // Close and restart while writers run: no torn state, no use after close.
  std::atomic<bool> stop{false};
  threads.clear();
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      while (!stop) SS_LOG_INFO("racing");
    });
  for (int i = 0; i < 50; ++i) {
    ss_log_close();
    ss_log_init(log_path().c_str());
  }
  stop = true;
  for (auto& th : threads) th.join();
}

}  // namespace
