/*
 * Turns a phase number into its key by indexing a table of string literals; 5 and above fall past
 * its end.
 */
#include "server/startup_phase.h"

#include <array>

namespace zq::server {

std::string_view phase_key(std::uint8_t phase) {
  static constexpr std::array<std::string_view, 5> kKeys = {"startingBackend", "backingUpData", "connectingServices",
                                                            "preparingWorkspace", "loadingExtensions"};
  return phase < kKeys.size() ? kKeys[phase] : "ready";
}

}  // namespace zq::server
