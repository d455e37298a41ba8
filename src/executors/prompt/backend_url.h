// Where an agent run reaches the application's own local HTTP API, and the
// Node.js compile cache the desktop shell hands to Node-based agents. Both read
// process-wide state (environment, port file, file system) on every call;
// thread-safe.
#pragma once

#include <optional>
#include <string>

#include "executors/execution_env.h"

namespace zq::executors {

// "http://host:port" without a trailing slash, from (in this order) the run's
// ZELQO_BACKEND_URL, the process's ZELQO_BACKEND_URL, MCP_HOST/HOST with the
// first set of MCP_PORT/BACKEND_PORT/PORT, then the port file. Nothing when
// none of them gives an address.
std::optional<std::string> resolve_backend_base_url(const ExecutionEnv* env);

// "zelqo/node-compile-cache" under the user's cache directory, created when
// missing (a failure to create it is ignored); nothing without a home
// directory or for a path that is not UTF-8.
std::optional<std::string> node_compile_cache_dir();

}  // namespace zq::executors
