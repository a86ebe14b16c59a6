// A fresh folder per test: RXQUEUE_HOME, ZV_WORK_ROOT, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR point into it and the current directory is its root.
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace rx::test {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Absolute path of the folder, with a trailing '/'.
  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + rel; }

  // Whole-file helpers for assertions.
  static std::string read_file(const std::string& path);
  static void write_file(const std::string& path, const std::string& data);

 private:
  std::string root_;
  std::string old_cwd_;
};

}  // namespace rx::test
