// An agent that cannot work until the user signs in or sets it up, as its
// conversation shows it: one error entry of type setup_required. Every
// agent's normalizer that recognises such a failure builds it here. Pure
// function; thread-safe.
#pragma once

#include <string>

#include "executors/logs/entry.h"

namespace zq::executors::logs {

// No timestamp or metadata; `content` is the agent's message, with what to
// do about it (the sign-in hint) on the lines after it.
NormalizedEntry setup_required_entry(std::string content);

}  // namespace zq::executors::logs
