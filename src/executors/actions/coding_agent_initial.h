// The action that starts a coding agent for the first time in a workspace:
// the prompt, the profile to run with and where below the workspace it runs.
// Starting it assembles the prompt from the assistant's role prompt, the skill
// platform's rules, the before-start hook's text (asked of the local API) and
// the language preference. An immutable value; spawn is safe from any
// runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/profile_id.h"
#include "executors/spawned_child.h"

namespace zq::executors {

class ExecutorApprovalService;

struct CodingAgentInitialRequest {
  std::string prompt;
  ExecutorProfileId executor_profile_id;
  std::optional<std::string> working_dir;  // below the workspace directory

  // Older stored chains name the profile "profile_variant_label".
  static constexpr std::array json_aliases{
      std::pair{std::string_view("profile_variant_label"), std::string_view("executor_profile_id")}};

  // `working_dir` joined onto `current_dir` (an absolute one replaces it).
  std::filesystem::path effective_dir(const std::filesystem::path& current_dir) const;

  // Keep the request alive until the result is in.
  boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn(
      std::filesystem::path current_dir, std::shared_ptr<ExecutorApprovalService> approvals, ExecutionEnv env) const;

  bool operator==(const CodingAgentInitialRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(CodingAgentInitialRequest, (), (prompt, executor_profile_id, working_dir))

// The text the before-start hooks of the local API put in front of the
// prompt, two line feeds, then the prompt; the prompt as it is when there is
// no API address, no answer within 3 s, or no text in it.
boost::asio::awaitable<std::string> inject_agent_context(std::string prompt, const ExecutionEnv& env);

}  // namespace zq::executors
