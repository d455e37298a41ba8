// The environment of one execution process: the workspace's repositories and
// commit settings, the run's identifiers, its build directory, the port pair
// of its workspace, the application's API address and the detected proxy.
// Also which approval service a run's executor asks. Pure functions but the
// proxy step, which may connect to a local port (blocking, up to 100 ms).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/models/execution_process.h"
#include "db/models/workspace.h"
#include "executors/actions/executor_action.h"
#include "executors/execution_env.h"
#include "utils/net/proxy.h"
#include "utils/values/uuid.h"

namespace zq::local_deployment {

// The build tool's output directory: one per workspace, kept out of the worktrees.
inline constexpr std::string_view kBuildOutputVar = "CARGO_TARGET_DIR";
inline constexpr std::string_view kBuildOutputDir = ".zelqo-target";
inline constexpr std::string_view kDefaultCommitReminder =
    "There are uncommitted changes. Please stage and commit them now with a descriptive commit message.";

struct RunSettings {
  bool commit_reminder = true;
  std::optional<std::string> commit_reminder_prompt;  // absent: the default text
  std::string commit_language;
};

struct PortPair {
  std::uint32_t frontend;
  std::uint32_t backend;
};

// Always the same pair for one workspace: an even port from 4000 to 59998 and the next one.
PortPair workspace_port_pair(const utils::Uuid& workspace_id);

// The application's API on the loopback address, on BACKEND_PORT, else PORT, else 19420.
std::string local_backend_url();

// Everything but the proxy: repository context, commit settings, the
// ZELQO_* ids, the build directory, the port pair and the API address.
executors::ExecutionEnv build_run_env(const db::models::Workspace& workspace, const std::string& workspace_dir,
                                      const db::models::ExecutionProcess& process, std::vector<std::string> repo_names,
                                      RunSettings settings);

// Adds the proxy variables for `proxy` unless HTTP_PROXY is already set or
// the proxy's local port does not answer (a warning then, without the
// address's user information). Blocks on the port check.
void inject_proxy(executors::ExecutionEnv& env, const std::optional<utils::ProxyConfig>& proxy,
                  const std::function<bool(std::uint16_t)>& port_open = utils::is_port_open);

// Whether the action's agent asks before running tools, and so gets the
// approval bridge; scripts and the other agents get the approving service.
bool asks_before_tools_run(const executors::ExecutorActionType& action);

}  // namespace zq::local_deployment
