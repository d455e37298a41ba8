// The pinned package Codex starts from: the app server of a run and the login
// action both begin with it (a profile's base_command_override then replaces
// it). A constant; thread-safe.
#pragma once

#include <string_view>

namespace zq::executors::agents::codex {

inline constexpr std::string_view kCodexBaseCommand = "npx -y @openai/codex@0.98.0";

}  // namespace zq::executors::agents::codex
