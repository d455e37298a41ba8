// How many cores this process may run on: its affinity mask, not the
// machine's count, so a backend pinned to two cores sizes its pools for two.
#pragma once

namespace zq::utils {

// At least 1.
unsigned usable_cores();

}  // namespace zq::utils
