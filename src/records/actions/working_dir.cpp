/*
 * Gives three request types one shared rule for the directory they run in: each effective_dir
 * passes its own working_dir to join_working_dir.
 */
#include "records/actions/working_dir.h"

#include "records/actions/coding_agent_follow_up.h"
#include "records/actions/coding_agent_initial.h"
#include "records/actions/review.h"

namespace zq::executors {

std::filesystem::path join_working_dir(const std::filesystem::path& current_dir,
                                       const std::optional<std::string>& working_dir) {
  // The join is purely lexical, so "/w" with "../x" gives "/w/../x". A present but empty string
  // still joins and yields "/w/".
  return working_dir ? current_dir / *working_dir : current_dir;
}

std::filesystem::path CodingAgentInitialRequest::effective_dir(const std::filesystem::path& current_dir) const {
  return join_working_dir(current_dir, working_dir);
}

std::filesystem::path CodingAgentFollowUpRequest::effective_dir(const std::filesystem::path& current_dir) const {
  return join_working_dir(current_dir, working_dir);
}

std::filesystem::path ReviewRequest::effective_dir(const std::filesystem::path& current_dir) const {
  return join_working_dir(current_dir, working_dir);
}

}  // namespace zq::executors
