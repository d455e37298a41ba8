// The steps every action shares before it starts something: the run
// directory, kept inside the workspace directory, and for the coding-agent
// actions the profile's agent with the run's approvals and MCP servers.
// Stateless; safe from any runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "executors/coding_agent.h"
#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "records/profile_id.h"

namespace zq::executors {

class ExecutorApprovalService;

// The directory an action may run in: `current_dir`, or `working_dir` below
// it. A `working_dir` that is absolute, has a ".." component or leads out of
// `current_dir` through a symbolic link is refused with an Io error naming it:
// the name comes from settings and repository names that outside input can
// change.
std::expected<std::filesystem::path, ExecutorError> contained_run_dir(const std::filesystem::path& current_dir,
                                                                      const std::optional<std::string>& working_dir);

struct PreparedAgent {
  std::filesystem::path run_dir;
  CodingAgent agent;
};

// The run directory (contained_run_dir), then the profile's agent from the
// cached profiles (UnknownExecutorType naming the profile), both before
// anything is touched; the agent gets the approvals handle and the run's MCP
// servers written into its configuration file (that step never fails). Keep
// `env` alive until it returns.
boost::asio::awaitable<std::expected<PreparedAgent, ExecutorError>> prepare_agent(
    std::filesystem::path current_dir, std::optional<std::string> working_dir, ExecutorProfileId profile,
    std::shared_ptr<ExecutorApprovalService> approvals, const ExecutionEnv& env);

}  // namespace zq::executors
