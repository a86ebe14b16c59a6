/*
 * Gives each test its own folder and makes it the process's environment and current directory for
 * the test's duration, then deletes it unless told to keep it.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/paths.h"

namespace rx::test {

void TempHome::SetUp() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp writes the final name over the X's, so the template has to be a writable string. An
  // empty TMPDIR counts as unset.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/rxtest-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  root_ = tmpl + "/";
  char cwd[4096];
  old_cwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
  setenv("RXQUEUE_HOME", root_.c_str(), 1);
  setenv("ZV_WORK_ROOT", (root_ + "Work/").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ + "config/").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root_ + "run/").c_str(), 1);
  setenv("SS_REBOOT_DISABLED", "1", 1);
  ASSERT_EQ(rx::make_dirs(root_ + "run"), 0);
  ASSERT_EQ(chdir(root_.c_str()), 0);
}

void TempHome::TearDown() {
  // Step out first, so the process is not left in a deleted directory.
  if (chdir(old_cwd_.c_str()) != 0) {
  }
  // root_ is still empty if mkdtemp failed, because that assertion returns from SetUp early.
  if (!root_.empty() && !std::getenv("RX_KEEP_TEMP")) {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
}

std::string TempHome::read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void TempHome::write_file(const std::string& path, const std::string& data) {
  rx::make_parent_dirs(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

}  // namespace rx::test
