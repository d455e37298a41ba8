#include "utils/process/signal_name.h"

#include <cstring>

namespace zq::utils {

std::string signal_name(int signal) {
  if (const char* abbrev = ::sigabbrev_np(signal)) return std::string("SIG") + abbrev;
  return "signal " + std::to_string(signal);
}

}  // namespace zq::utils
