#include "platform/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_home.h"

namespace rx::test {
namespace {

class ProcessTest : public TempHome {};

TEST_F(ProcessTest, SelfPathIsTheRunningProgram) {
  const std::string self = self_exe_path();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self[0], '/');
  EXPECT_TRUE(self.ends_with("/platform_tests")) << self;
}

TEST_F(ProcessTest, ASpawnedProgramGetsNoArgumentsTheEnvironmentAndOnlyTheStandardStreams) {
  const std::string script = path("probe.sh");
  write_file(script,
             "#!/bin/sh\n"
             "echo \"$#|$0|$PROBE\" > \"$RXQUEUE_HOME/out\"\n"
             "ls -l /proc/$$/fd > \"$RXQUEUE_HOME/fds\"\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  setenv("PROBE", "seen", 1);
  // A descriptor this process did not mark close-on-exec.
  int stray = open(path("stray.txt").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(stray, 3);
  pid_t pid = spawn_detached(script);
  close(stray);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(path("out")), "0|" + script + "|seen\n");
  const std::string fds = read_file(path("fds"));
  EXPECT_NE(fds.find("probe.sh"), std::string::npos) << fds;  // the listing works
  EXPECT_EQ(fds.find("stray.txt"), std::string::npos) << fds;
  unsetenv("PROBE");
}

TEST_F(ProcessTest, AProgramThatCannotBeStartedGivesMinus1) {
  EXPECT_EQ(spawn_detached(path("missing")), -1);
}

}  // namespace
}  // namespace rx::test
