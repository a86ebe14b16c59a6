#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_home.h"

namespace rx::test {
namespace {

class InstanceLockTest : public TempHome {};

TEST_F(InstanceLockTest, ASecondHolderIsRefusedUntilTheFirstReleases) {
  InstanceLock a, b;
  ASSERT_EQ(a.Acquire("one"), InstanceLock::Acquired);
  EXPECT_EQ(a.path(), path("run/one.lock"));
  EXPECT_EQ(b.Acquire("one"), InstanceLock::Exists);
  EXPECT_FALSE(b.held());
  EXPECT_EQ(b.Acquire("two"), InstanceLock::Acquired);  // another name is free
  a.Release();
  InstanceLock c;
  EXPECT_EQ(c.Acquire("one"), InstanceLock::Acquired);
}

TEST_F(InstanceLockTest, AnotherProcessIsRefusedAndTheLockGoesWithAProcessThatDies) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceLock held;
    char ok = held.Acquire("app") == InstanceLock::Acquired ? 1 : 0;
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    pause();  // killed by the parent, never released by hand
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  InstanceLock mine;
  EXPECT_EQ(mine.Acquire("app"), InstanceLock::Exists);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(mine.Acquire("app"), InstanceLock::Acquired);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(InstanceLockTest, WithoutARuntimeFolderAPrivateOneUnderTmpIsUsed) {
  unsetenv("XDG_RUNTIME_DIR");
  const std::string dir = runtime_dir();
  EXPECT_EQ(dir, "/tmp/rxqueue-" + std::to_string(getuid()) + "/");
  InstanceLock lock;
  ASSERT_EQ(lock.Acquire("rxqueue-lock-test-" + std::to_string(getpid())),
            InstanceLock::Acquired);
  struct stat st{};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  lock.Release();
  unlink(lock.path().c_str());
}

TEST_F(InstanceLockTest, AFolderThatCannotBeMadeFailsWithoutClaimingAnInstance) {
  write_file(path("notdir"), "x");
  setenv("XDG_RUNTIME_DIR", path("notdir/run").c_str(), 1);
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire("app"), InstanceLock::Failed);
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace rx::test
