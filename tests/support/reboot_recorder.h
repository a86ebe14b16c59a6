// Stands in for the system's restart for its lifetime: notes the commands
// it is asked to run (they report success) and the pauses between them,
// running and waiting for nothing.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "platform/reboot.h"

namespace rx::test {

class RebootRecorder final : public rx::Rebooter {
 public:
  using Argv = std::vector<std::string>;
  RebootRecorder() { rx::set_rebooter(this); }
  ~RebootRecorder() override { rx::set_rebooter(nullptr); }
  int run(const Argv& argv) override {
    runs.push_back(argv);
    steps.push_back(argv);
    return 0;
  }
  void pause(std::chrono::milliseconds d) override {
    steps.push_back({"pause", std::to_string(d.count())});
  }
  std::vector<Argv> runs;   // the commands
  std::vector<Argv> steps;  // the commands and {"pause", "<ms>"}
};

}  // namespace rx::test
