// The skill host's manager: the Node.js child that runs the plugins, its
// JSON-RPC client and the plugin registry it last reported. The slot that
// holds the running manager is skill_host.h.
//
// A host that dies after its start is reaped and started again by the next
// call that needs it (live_client), no sooner than a back-off that doubles
// from 1 s to 60 s while starts fail or the host dies within a minute.
//
// Threads: start and stop need exclusive use of the manager (the start-up
// task owns it until it installs it in the slot; afterwards only restarts
// start it, one at a time under `restart_mutex_`). The registry is guarded by
// its own std::shared_mutex, never held across a wait; the client handle and
// the child by a mutex.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <spdlog/common.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "services/skills/skills/json_rpc_client.h"
#include "services/skills/skills/plugin_registry.h"
#include "services/skills/skills/skill_error.h"
#include "utils/async/async_mutex.h"
#include "utils/async/runtime.h"
#include "utils/json/value.h"
#include "utils/process/process.h"

namespace zq::services::skills {

// How the host is started for an entry script: node's arguments and the
// working directory.
struct SkillHostCommand {
  std::vector<std::string> argv;
  std::filesystem::path cwd;
};
// A ".ts" or ".mts" entry runs through the jiti loader from the package
// folder above its directory; anything else from its own directory.
SkillHostCommand skill_host_command(const std::filesystem::path& node, const std::filesystem::path& entry);

// The level a line of the host's standard error is logged at, by the first
// tag it holds ("[debug]", "[info]", "[MCP]", "[warn]", "[error]", ...).
spdlog::level::level_enum skill_host_stderr_level(std::string_view line);

class SkillHostManager {
 public:
  SkillHostManager(std::filesystem::path entry_path, utils::Executor executor, SkillHostTiming timing = {});
  // Kills the child's process group without waiting for it.
  ~SkillHostManager();
  SkillHostManager(const SkillHostManager&) = delete;
  SkillHostManager& operator=(const SkillHostManager&) = delete;

  // Starts the host (stopping a running one first), relays its standard
  // error into the log and checks it answers "ping"; a failure leaves no
  // child running.
  boost::asio::awaitable<std::expected<void, SkillError>> start();
  // Asks the host to stop its services, then kills and reaps it. Never fails.
  boost::asio::awaitable<void> stop();

  // Nothing while no host runs.
  std::shared_ptr<JsonRpcClient> rpc_client() const;
  // The running host's client; a host that died since it started is reaped
  // and, once its back-off has passed, started again (then `on_restart` runs,
  // to load its plugins). Nothing when no host runs or could be started.
  boost::asio::awaitable<std::shared_ptr<JsonRpcClient>> live_client();
  // Runs after each restart, with the new host's client (set before calls come).
  void on_restart(std::function<boost::asio::awaitable<void>(std::shared_ptr<JsonRpcClient>)> hook);
  const std::filesystem::path& entry_path() const { return entry_path_; }
  const SkillHostTiming& timing() const { return timing_; }

  // "plugins.load" with `config`, `workspaceDir` when known and `mcpServers`
  // when not empty; the result replaces the registry when it reads as one.
  boost::asio::awaitable<std::expected<void, SkillError>> load_plugins(std::optional<std::string> workspace_dir,
                                                                     std::vector<utils::json::Value> mcp_servers,
                                                                     utils::json::Value config);
  // "skills.reload" with the same params; the host's raw result, which
  // replaces the registry only when it reads as one (else it is kept, unreported).
  boost::asio::awaitable<std::expected<utils::json::Value, SkillError>> reload_skills(
      std::optional<std::string> workspace_dir, std::vector<utils::json::Value> mcp_servers, utils::json::Value config);
  // "hooks.emit" {hookName, event, context}; the host's result.
  boost::asio::awaitable<std::expected<utils::json::Value, SkillError>> emit_hook(std::string hook_name,
                                                                                  utils::json::Value event,
                                                                                  utils::json::Value context);

  // A copy of the last registry reported (both lists empty before).
  CachedPluginRegistry registry() const;
  void replace_registry(CachedPluginRegistry registry);
  // Runs `f` on the registry under the write lock: for patching records.
  void patch_registry(const std::function<void(CachedPluginRegistry&)>& f);

 private:
  void drop_child();
  // Whether a host started by start() has exited since; reaps it then.
  bool reap_exited();

  const std::filesystem::path entry_path_;
  const utils::Executor executor_;
  const SkillHostTiming timing_;
  mutable std::mutex rpc_mutex_;
  std::optional<utils::Child> child_;   // guarded by rpc_mutex_
  std::shared_ptr<JsonRpcClient> rpc_;  // guarded by rpc_mutex_
  utils::AsyncMutex restart_mutex_;
  // Guarded by restart_mutex_ once the host has started:
  bool started_once_ = false;
  std::chrono::steady_clock::time_point last_start_{};
  std::chrono::steady_clock::time_point next_restart_{};
  std::chrono::milliseconds backoff_{0};
  std::function<boost::asio::awaitable<void>(std::shared_ptr<JsonRpcClient>)> on_restart_;
  mutable std::shared_mutex registry_mutex_;
  CachedPluginRegistry registry_;  // guarded by registry_mutex_
};

}  // namespace zq::services::skills
