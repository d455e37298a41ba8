// The action that continues an agent's own session with a further prompt,
// optionally resumed only up to one of its messages. Starting it is the
// executors' (executors/actions/coding_agent_follow_up.h). Plain value;
// thread-safe to share read-only.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "records/profile_id.h"

namespace zq::executors {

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

  bool operator==(const CodingAgentFollowUpRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(CodingAgentFollowUpRequest, (),
                      (prompt, session_id, reset_to_message_id, executor_profile_id, working_dir))

}  // namespace zq::executors
