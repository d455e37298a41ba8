// The texts that put a coding agent into spec-driven planning mode: the
// constitution, one text per phase, and the system prompt made of the
// constitution and the "tasks" phase. Constant texts; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zq::executors::sdd {

std::string build_sdd_constitution_prompt();

// The text of "clarify", "specify", "plan", "checklist" or "tasks" (exact,
// case-sensitive names); the empty text for any other name.
std::string build_sdd_phase_prompt(std::string_view phase);

// The constitution immediately followed by the "tasks" phase text.
std::string build_sdd_system_prompt();

}  // namespace zq::executors::sdd
