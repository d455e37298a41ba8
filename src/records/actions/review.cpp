/*
 * Builds the review prompt by appending to one string in list order, so the repository blocks
 * follow the caller's order.
 */
#include "records/actions/review.h"

#include <fmt/format.h>

namespace zq::executors {

std::string build_review_prompt(const std::optional<std::vector<RepoReviewContext>>& context,
                                const std::optional<std::string>& additional_prompt) {
  std::string out = "Please review the code changes.\n\n";
  // An absent list adds nothing, just like an empty one; each block ends in a blank line that
  // separates what follows.
  if (context) {
    for (const auto& repo : *context) {
      out += fmt::format("Repository: {}\n", repo.repo_name);
      out += fmt::format("Review all changes from base commit {} to HEAD.\n", repo.base_commit);
      out += fmt::format("Use `git diff {}..HEAD` to see the changes.\n\n", repo.base_commit);
    }
  }
  if (additional_prompt) out += *additional_prompt;
  return out;
}

}  // namespace zq::executors
