// The action that starts a coding agent for the first time in a workspace:
// the prompt, the profile to run with and where below the workspace it runs.
// Starting it is the executors' (executors/actions/coding_agent_initial.h).
// Plain value; thread-safe to share read-only.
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

struct CodingAgentInitialRequest {
  std::string prompt;
  ExecutorProfileId executor_profile_id;
  std::optional<std::string> working_dir;  // below the workspace directory

  // Older stored chains name the profile "profile_variant_label".
  static constexpr std::array json_aliases{
      std::pair{std::string_view("profile_variant_label"), std::string_view("executor_profile_id")}};

  // `working_dir` joined onto `current_dir` (an absolute one replaces it).
  std::filesystem::path effective_dir(const std::filesystem::path& current_dir) const;

  bool operator==(const CodingAgentInitialRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(CodingAgentInitialRequest, (), (prompt, executor_profile_id, working_dir))

}  // namespace zq::executors
