// The fault dump: when the process dies of a fatal signal, a text file with
// the signal, the thread, a backtrace and the memory map is written to the
// current folder, then the signal takes its default course (the process
// ends, with a core file where the system keeps them). Only one dump is
// written per process, however many threads fault.
#pragma once
#include <cstddef>
#include <ctime>
#include <string>

namespace rx {

// Told, inside the signal handler, where the dump went: the folder, the
// file name and whether the file could be made. Keep it short; the process
// ends 5 seconds after it is called whatever it does.
using CrashReportFn = void (*)(const char* dir, const char* file, bool opened);

// "<dir>//test-v1.0-YYYYMMDD-HHMMSS-<pid>-<tid>.dmp".
std::string crash_dump_name(const std::string& dir, const std::tm& when, long pid, long tid);

// Handles SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT from now on. With a
// tracer (a debugger) attached no dump is written. A second call only
// replaces the report.
void install_crash_dump(CrashReportFn report);

// True while another process traces this one.
bool tracer_attached();

}  // namespace rx
