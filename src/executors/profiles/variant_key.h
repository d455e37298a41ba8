// The canonical form of a profile variant's name: upper-case words joined by
// "_" ("plan-mode" and "planMode" both give "PLAN_MODE"), with any spelling
// of "default" giving "DEFAULT". Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace zq::executors {

// Words break at "_", "-" and spaces (dropped), between a lower-case letter
// and an upper-case one, between letters and digits either way, and before
// the last capital of a run followed by a lower-case letter ("ABCDef" is
// "ABC" and "Def"). Other characters, "." say, stay in their word. Letters
// outside ASCII keep their case.
std::string canonical_variant_key(std::string_view name);

}  // namespace zq::executors
