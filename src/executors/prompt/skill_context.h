// Instructions for the local skill platform appended to an initial prompt: a
// base block on searching, enabling, installing, creating and running skills
// through the local API, and six optional rule blocks chosen by what the
// prompt talks about. The detection patterns are compiled once per process on
// first use and shared read-only; everything here is thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "executors/execution_env.h"

namespace zq::executors {

struct SkillContextFlags {
  bool needs_creation = false;
  bool needs_app_skill = false;
  bool needs_canvas = false;
  bool needs_python = false;
  bool needs_capability = false;
  bool needs_theme = false;

  bool operator==(const SkillContextFlags&) const = default;
};

// A canvas skill is always an app skill and a creation; an app or Python
// skill always brings the creation rules.
SkillContextFlags detect_skill_context_flags(std::string_view prompt);

// The base block and the flagged blocks, each starting with a newline and
// its bracketed title, joined by a newline; `port` fills every address.
std::string build_skill_context_prompt(std::string_view port, const SkillContextFlags& flags);

// The prompt followed by the skill context, addressed to 127.0.0.1 on the
// port of the backend's base address; the prompt as it is when there is no
// address or it carries no port.
std::string inject_skill_context_with_env(std::string_view prompt, const ExecutionEnv& env);

}  // namespace zq::executors
