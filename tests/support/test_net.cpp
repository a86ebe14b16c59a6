#include "support/test_net.h"

#include <gtest/gtest.h>

namespace rx::test {
namespace {

// Position of the running test among all tests of the binary, filtered or
// not, so it is the same whether the binary runs one test or all of them.
int test_index() {
  const ::testing::UnitTest* u = ::testing::UnitTest::GetInstance();
  const ::testing::TestInfo* current = u->current_test_info();
  int index = 0;
  for (int s = 0; s < u->total_test_suite_count(); ++s) {
    const ::testing::TestSuite* suite = u->GetTestSuite(s);
    for (int t = 0; t < suite->total_test_count(); ++t, ++index) {
      if (suite->GetTestInfo(t) == current) return index;
    }
  }
  return 0;
}

}  // namespace

std::string test_ip(int binary_net, int host) {
  int third = test_index() % 254 + 1;
  return "127." + std::to_string(binary_net) + "." + std::to_string(third) + "." +
         std::to_string(host);
}

}  // namespace rx::test
