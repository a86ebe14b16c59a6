// The folder of one fuzz run: fresh, below the temporary directory, named
// rx_fuzz_<what>_XXXXXX. A fuzz target that cannot have it stops at once.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::string MakeFuzzHome(const char* what) {
  std::string tmpl =
      std::filesystem::temp_directory_path() / ("rx_fuzz_" + std::string(what) + "_XXXXXX");
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

// The same, made the current directory.
inline std::string EnterFuzzHome(const char* what) {
  std::string dir = MakeFuzzHome(what);
  if (chdir(dir.c_str()) != 0) std::abort();
  return dir;
}
