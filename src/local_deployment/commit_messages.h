// The commit messages a run's changes get when its agent left no summary: one
// text for clean-up scripts and one for coding agents, in each of the commit
// languages, naming the workspace. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "utils/values/uuid.h"

namespace zq::local_deployment {

// `language` is an English language name ("French", "Simplified Chinese", …);
// any name without a translation gives the English text.
std::string fallback_cleanup_commit_message(std::string_view language, const utils::Uuid& workspace_id);
std::string fallback_coding_agent_commit_message(std::string_view language, const utils::Uuid& workspace_id);

}  // namespace zq::local_deployment
