#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/paths.h"
#include "platform/reboot.h"
#include "support/reboot_recorder.h"
#include "support/temp_home.h"

namespace {

using Argv = std::vector<std::string>;

using Recorder = rx::test::RebootRecorder;

class Reboot : public rx::test::TempHome {};

TEST_F(Reboot, RunsTheShutdownScriptThenRestartsAndForcesAfterAPause) {
  Recorder rec;
  const std::string script = path("Work/kestor/bin/zv_shutdown.sh");
  EXPECT_EQ(rx::shutdown_script_path(), script);
  write_file(script, "exit 0\n");
  rx::reboot_system();
  const std::vector<Argv> want = {{"/bin/sh", script},
                                  {"shutdown", "-r", "now"},
                                  {"pause", "3500"},
                                  {"systemctl", "reboot", "--force"}};
  EXPECT_EQ(rec.steps, want);
}

TEST_F(Reboot, WithoutTheScriptOnlyTheSystemIsAsked) {
  Recorder rec;
  rx::reboot_system();
  ASSERT_EQ(rec.steps.size(), 3u);
  EXPECT_EQ(rec.steps[0], (Argv{"shutdown", "-r", "now"}));
}

TEST_F(Reboot, EnvironmentSwitchReadsTheFirstCharacter) {
  struct Case {
    const char* value;
    bool disabled;
  } cases[] = {{"1", true},  {"Y", true},   {"yes", true}, {"T", true},     {"true", true},
               {"0", false}, {"N", false},  {"no", false}, {"", false},     {" 1", false},
               {"F", false}, {"2", false}};
  for (const auto& c : cases) {
    setenv("SS_REBOOT_DISABLED", c.value, 1);
    EXPECT_EQ(rx::reboot_disabled_by_env(), c.disabled) << '"' << c.value << '"';
  }
  unsetenv("SS_REBOOT_DISABLED");
  EXPECT_FALSE(rx::reboot_disabled_by_env());
}

TEST_F(Reboot, RunCommandPassesArgumentsWithoutAShell) {
  const std::string script = path("s.sh");
  write_file(script, "printf '%s|' \"$@\" > \"$OUT\"; exit 3\n");
  setenv("OUT", path("out.txt").c_str(), 1);
  EXPECT_EQ(rx::run_command({"/bin/sh", script, "a b", "$(touch x)", ";"}), 3);
  EXPECT_EQ(read_file(path("out.txt")), "a b|$(touch x)|;|");
  EXPECT_FALSE(rx::file_exists(path("x")));
  EXPECT_EQ(rx::run_command({"true"}), 0);  // found on PATH
  EXPECT_EQ(rx::run_command({path("no-such-program")}), -1);
  EXPECT_EQ(rx::run_command({}), -1);
}

}  // namespace
