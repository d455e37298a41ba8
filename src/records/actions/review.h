// The action that has a coding agent review a workspace's changes: the
// profile, one context entry per repository (for display and history), the
// full prompt and optionally the agent session to continue. Starting it is the
// executors' (executors/actions/review.h). Plain values; thread-safe to share
// read-only.
#pragma once

#include <boost/describe.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/profile_id.h"
#include "utils/values/uuid.h"

namespace zq::executors {

struct RepoReviewContext {
  utils::Uuid repo_id;
  std::string repo_name;
  std::string base_commit;  // the review covers this commit up to HEAD

  bool operator==(const RepoReviewContext&) const = default;
};
BOOST_DESCRIBE_STRUCT(RepoReviewContext, (), (repo_id, repo_name, base_commit))

struct ReviewRequest {
  ExecutorProfileId executor_profile_id;
  std::optional<std::vector<RepoReviewContext>> context;  // not read by spawn: the prompt says it all
  std::string prompt;
  std::optional<std::string> session_id;
  std::optional<std::string> working_dir;  // below the workspace directory

  // `working_dir` joined onto `current_dir` (an absolute one replaces it).
  std::filesystem::path effective_dir(const std::filesystem::path& current_dir) const;

  bool operator==(const ReviewRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(ReviewRequest, (), (executor_profile_id, context, prompt, session_id, working_dir))

// "Please review the code changes.", a block per repository naming its diff
// from the base commit, then the additional prompt as it is.
std::string build_review_prompt(const std::optional<std::vector<RepoReviewContext>>& context,
                                const std::optional<std::string>& additional_prompt);

}  // namespace zq::executors
