#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/paths.h"
#include "support/temp_home.h"

namespace {

class Paths : public rx::test::TempHome {};

TEST_F(Paths, ProgramDirAndWorkRootFollowTheEnvironment) {
  EXPECT_EQ(rx::program_dir(), root());
  EXPECT_EQ(rx::work_root(), root() + "Work/");
  setenv("RXQUEUE_HOME", "/opt/rx", 1);
  EXPECT_EQ(rx::program_dir(), "/opt/rx/");
  unsetenv("ZV_WORK_ROOT");
  EXPECT_EQ(rx::work_root(), "/opt/rx/Work/");
  unsetenv("RXQUEUE_HOME");
  std::string exe_dir = rx::program_dir();
  EXPECT_EQ(exe_dir.back(), '/');
  EXPECT_NE(exe_dir, "/opt/rx/");
}

TEST_F(Paths, MakeDirsCreatesEveryLevelAndAcceptsBackslashes) {
  EXPECT_EQ(rx::make_dirs(path("a\\b/c")), 0);
  struct stat st;
  EXPECT_EQ(stat(path("a/b/c").c_str(), &st), 0);
  EXPECT_EQ(rx::make_dirs(path("a/b/c")), 0);  // existing is fine
  write_file(path("file"), "x");
  EXPECT_EQ(rx::make_dirs(path("file/sub")), -1);
  EXPECT_EQ(rx::make_parent_dirs(path("log/zv_dispensary.log")), 0);
  EXPECT_EQ(stat(path("log").c_str(), &st), 0);
}

TEST(PathsPure, BaseNameAndNativePath) {
  EXPECT_STREQ(rx::base_name("..\\..\\src\\ss_ini_config.c"), "ss_ini_config.c");
  EXPECT_STREQ(rx::base_name("src/ss_log.cpp"), "ss_log.cpp");
  EXPECT_STREQ(rx::base_name("plain"), "plain");
  EXPECT_STREQ(rx::base_name(nullptr), "");
  EXPECT_EQ(rx::native_path("talkmesh\\config\\ZV_CONFIG"), "talkmesh/config/ZV_CONFIG");
}

}  // namespace
