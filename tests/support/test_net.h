// Loopback addresses for tests that use real UDP ports. Each test binary owns
// the second octet it passes; each test of it gets its own third octet (its
// index in the binary), so tests that ctest runs in parallel never share an
// address.
#pragma once
#include <string>

namespace rx::test {

// "127.<binary_net>.<this test's index + 1>.<host>".
std::string test_ip(int binary_net, int host);

}  // namespace rx::test
