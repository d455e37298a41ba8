// A signal's name for logs and reports: "SIGTERM", "SIGSEGV", …; "signal <n>"
// for a number the C library does not name. Not for signal handlers.
#pragma once

#include <string>

namespace zq::utils {

std::string signal_name(int signal);

}  // namespace zq::utils
