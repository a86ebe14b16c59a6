// Base of a test helper that owns something outside the process (a server,
// a folder, environment variables) and so must not be copied.
#pragma once

namespace rx::test {

struct NoCopy {
  NoCopy() = default;
  NoCopy(const NoCopy&) = delete;
  NoCopy& operator=(const NoCopy&) = delete;
};

}  // namespace rx::test
