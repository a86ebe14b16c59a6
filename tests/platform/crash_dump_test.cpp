#include "platform/crash_dump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "support/fake_clock.h"
#include "support/temp_home.h"

namespace rx::test {
namespace {

class CrashDumpTest : public TempHome {
 protected:
  std::vector<std::string> Dumps() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(root().c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name).ends_with(".dmp")) out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }
};

// What the report callback saw, written by the dying child.
void Report(const char* dir, const char* file, bool opened) {
  int fd = open("report.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  std::string text = std::string(dir) + "\n" + file + "\n" + (opened ? "1" : "0") + "\n";
  if (write(fd, text.data(), text.size()) < 0) {
  }
  close(fd);
}

// Runs `fault` in a child with the dump installed; its wait status.
int RunFaulting(void (*fault)()) {
  pid_t pid = fork();
  if (pid == 0) {
    install_crash_dump(&Report);
    fault();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(CrashDumpName, IsTheFolderTwoSlashesAndTheTimeAndIds) {
  EXPECT_EQ(crash_dump_name("/var/rx", rx::test::calendar_time(2026, 3, 3, 9, 5, 7), 1234, 5678),
            "/var/rx//test-v1.0-20260303-090507-1234-5678.dmp");
}

TEST_F(CrashDumpTest, AFaultWritesOneDumpInTheCurrentFolderAndTheProcessStillDiesOfIt) {
  for (int sig : {SIGSEGV, SIGABRT}) {
    for (const std::string& f : Dumps()) unlink(path(f).c_str());
    const int status = sig == SIGSEGV ? RunFaulting([] { raise(SIGSEGV); })
                                      : RunFaulting([] { abort(); });
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    const auto dumps = Dumps();
    ASSERT_EQ(dumps.size(), 1u) << sig;
    EXPECT_TRUE(std::regex_match(dumps[0], std::regex(R"(test-v1\.0-\d{8}-\d{6}-\d+-\d+\.dmp)")))
        << dumps[0];
    const std::string dump = read_file(path(dumps[0]));
    EXPECT_NE(dump.find("signal: " + std::to_string(sig)), std::string::npos) << dump;
    EXPECT_NE(dump.find("backtrace:"), std::string::npos);
    EXPECT_NE(dump.find("memory map:"), std::string::npos);
    const std::string dir = root().substr(0, root().size() - 1);
    EXPECT_EQ(read_file(path("report.txt")), dir + "\n" + dir + "//" + dumps[0] + "\n1\n");
  }
}

TEST(CrashDumpTracer, NoTracerIsAttachedToTheTests) { EXPECT_FALSE(tracer_attached()); }

}  // namespace
}  // namespace rx::test
