// The two variables through which an execution's OpenCode server learns its
// tool permissions (OPENCODE_PERMISSION) and its compaction setting
// (OPENCODE_CONFIG_CONTENT). Both work on a copy of the environment. Pure.
#pragma once

#include "executors/execution_env.h"

namespace zq::executors::agents::opencode {

// An existing value keeps its keys with "question" set to "deny" (a value
// that is not a JSON object becomes {"question":"deny"}); otherwise the
// fixed text for `auto_approve` or for asking.
ExecutionEnv build_permission_env(bool auto_approve, ExecutionEnv env);

// With `auto_compact`, the existing object (or an empty one) with a
// "compaction" object, its other keys kept, holding "auto": true, put last;
// without it the environment unchanged.
ExecutionEnv build_config_content_env(bool auto_compact, ExecutionEnv env);

}  // namespace zq::executors::agents::opencode
