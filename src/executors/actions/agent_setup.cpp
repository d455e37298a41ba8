/*
 * Prepares a run for the actions: contained_run_dir settles the directory, and prepare_agent
 * builds on it to deliver that directory together with the profile's agent. A failure in either
 * lookup ends the preparation with an error before the approvals handle is attached. No state is
 * kept here apart from the cached profiles that are read.
 */
#include "executors/actions/agent_setup.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "executors/mcp/agent_config_file.h"
#include "executors/profiles/executor_configs.h"
#include "utils/fs/path.h"

namespace zq::executors {

// Without a `working_dir` the workspace directory itself is the answer. With one, join_inside
// decides: `frontend` under `/w` gives `/w/frontend`, and a name it rejects becomes an Io error of
// kind invalid_data that quotes both paths.
std::expected<std::filesystem::path, ExecutorError> contained_run_dir(const std::filesystem::path& current_dir,
                                                                      const std::optional<std::string>& working_dir) {
  if (!working_dir) return current_dir;
  if (auto inside = utils::join_inside(current_dir, *working_dir)) return std::move(*inside);
  return std::unexpected(ExecutorError::io(utils::IoError{
      utils::IoError::Kind::invalid_data, fmt::format("working directory `{}` is outside the workspace directory {}",
                                                      *working_dir, current_dir.string())}));
}

// The path, profile and approvals are taken by value and live in the coroutine frame, but `env` is
// a reference that is read after the coroutine starts, so callers must not move their environment
// away until this has been awaited.
boost::asio::awaitable<std::expected<PreparedAgent, ExecutorError>> prepare_agent(
    std::filesystem::path current_dir, std::optional<std::string> working_dir, ExecutorProfileId profile,
    std::shared_ptr<ExecutorApprovalService> approvals, const ExecutionEnv& env) {
  auto run_dir = contained_run_dir(current_dir, working_dir);
  if (!run_dir) co_return std::unexpected(std::move(run_dir.error()));
  // Looked up only once the directory is accepted, so when both are wrong the caller sees the
  // directory error.
  auto agent = ExecutorConfigs::get_cached().get_coding_agent(profile);
  if (!agent) co_return std::unexpected(ExecutorError::unknown_executor_type(to_string(profile)));
  agent->attach_approvals(std::move(approvals));
  // A run's own servers go with its start; the user's files are never edited for it.
  if (!env.mcp_servers.empty() && !mcp::takes_run_mcp_servers(agent->base_agent()))
    spdlog::warn("{} takes no MCP servers for one run: the run's {} server(s) are not given to it",
                 to_string(profile), env.mcp_servers.size());
  co_return PreparedAgent{std::move(*run_dir), std::move(*agent)};
}

}  // namespace zq::executors
