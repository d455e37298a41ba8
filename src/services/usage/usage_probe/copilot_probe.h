// The Copilot usage probe: the user's Copilot record from GitHub's API
// through the signed-in GitHub command line. Reads no credential itself.
// Blocking; thread-safe.
#pragma once

#include "services/usage/usage_probe/probe_result.h"

namespace zq::services::usage_probe {

ProbeResult probe_copilot();

}  // namespace zq::services::usage_probe
