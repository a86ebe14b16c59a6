// Where the program and the installation keep their files.
#pragma once
#include <string>

namespace rx {

// Folder of the running program with a trailing '/'. RXQUEUE_HOME overrides
// it (tests, portable installs); a missing trailing '/' is added.
std::string program_dir();

// The installation's shared root with a trailing '/': ZV_WORK_ROOT, else
// "<program dir>Work/".
std::string work_root();

// Backslashes become '/', so Windows-style relative layouts keep working.
std::string native_path(std::string path);

// Creates every missing folder of `path` with `mode`. 0 when the folder
// exists afterwards, -1 otherwise (errno kept).
int make_dirs(const std::string& path, unsigned mode = 0755);

// Creates the folders that hold the file `path`. Same result as make_dirs.
int make_parent_dirs(const std::string& path);

// Replaces `path` with `n` bytes of `data` so that readers see the old or the
// new file, never a part: a new temporary file beside it (mode `mode`),
// written, synced and renamed over `path`. False (nothing replaced) on any
// failure.
bool write_file_atomic(const std::string& path, const void* data, size_t n, unsigned mode);

// Removes the temporary files that write_file_atomic left beside `path`
// ("<path>.tmp.<pid>.<n>") when the process that made them is gone. The
// number removed.
int remove_stale_temp_files(const std::string& path);

// True when `path` names an existing regular file.
bool file_exists(const std::string& path);

// Base name after the last '/' or '\'.
const char* base_name(const char* path);

}  // namespace rx
