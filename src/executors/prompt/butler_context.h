// The built-in assistant's dispatcher role prompt, put in front of the user's
// message of a run that belongs to the assistant. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "executors/execution_env.h"

namespace zq::executors {

// The env's butler prompt, a separator and the prompt; the prompt as it is
// when the env has no butler prompt or an empty one.
std::string inject_butler_context(std::string_view prompt, const ExecutionEnv& env);

}  // namespace zq::executors
