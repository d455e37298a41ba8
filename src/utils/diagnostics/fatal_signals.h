// Fatal signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) caught on an
// alternate stack: the handler writes what the crash report needs to a file
// in the crash directory, with nothing but async-signal-safe calls (the
// texts and the path were made when the handler was installed), then gives
// the signal its default action again and raises it, so the process still
// dies of it. The next start reads the files (`read_crashes`) and sends
// them. Install once, from one thread, before others start: that thread's
// signals run on the alternate stack (so its stack overflow is caught too),
// other threads' on their own stacks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/diagnostics/breadcrumbs.h"
#include "utils/diagnostics/stack_trace.h"

namespace zq::utils::fatal_signals {

// Creates `crash_dir` (0700) and installs the handlers; `source` is the
// component's tag text, kept with each crash. False when the directory
// cannot be made.
bool install(const std::filesystem::path& crash_dir, const std::string& source);

// A crash left by an earlier run, read back from its file.
struct Crash {
  std::filesystem::path file;
  int signal = 0;
  std::int64_t unix_seconds = 0;
  std::string source;
  std::vector<std::uintptr_t> addresses;  // innermost first
  std::vector<sentry::Breadcrumb> breadcrumbs;
  std::vector<stack_trace::Module> modules;
};

// Every finished crash file in `crash_dir`, oldest first; files that cannot
// be read are removed.
std::vector<Crash> read_crashes(const std::filesystem::path& crash_dir);

}  // namespace zq::utils::fatal_signals
