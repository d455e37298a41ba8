// The action that continues an agent's own session with a further prompt,
// optionally resumed only up to one of its messages. Its prompt gets the
// assistant's role prompt and the language preference, never the skill rules
// or the before-start hook's text. An immutable value; spawn is safe from any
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

struct CodingAgentFollowUpRequest {
  std::string prompt;
  std::string session_id;  // the agent's own, as it reported it
  std::optional<std::string> reset_to_message_id;
  ExecutorProfileId executor_profile_id;
  std::optional<std::string> working_dir;  // below the workspace directory

  // Older stored chains name the profile "profile_variant_label".
  static constexpr std::array json_aliases{
      std::pair{std::string_view("profile_variant_label"), std::string_view("executor_profile_id")}};

  // `working_dir` joined onto `current_dir` (an absolute one replaces it).
  std::filesystem::path effective_dir(const std::filesystem::path& current_dir) const;
  ExecutorProfileId get_executor_profile_id() const { return executor_profile_id; }

  // Keep the request alive until the result is in.
  boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn(
      std::filesystem::path current_dir, std::shared_ptr<ExecutorApprovalService> approvals, ExecutionEnv env) const;

  bool operator==(const CodingAgentFollowUpRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(CodingAgentFollowUpRequest, (),
                      (prompt, session_id, reset_to_message_id, executor_profile_id, working_dir))

}  // namespace zq::executors
