#include "executors/actions/review.h"

#include <fmt/format.h>

#include "executors/actions/agent_setup.h"

namespace zq::executors {

std::filesystem::path ReviewRequest::effective_dir(const std::filesystem::path& current_dir) const {
  return join_working_dir(current_dir, working_dir);
}

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> ReviewRequest::spawn(
    std::filesystem::path current_dir, std::shared_ptr<ExecutorApprovalService> approvals, ExecutionEnv env) const {
  auto preparing = prepare_agent(std::move(current_dir), working_dir, executor_profile_id, std::move(approvals), env);
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));

  auto starting = prepared->agent.spawn_review(std::move(prepared->run_dir), prompt, session_id, std::move(env));
  co_return co_await std::move(starting);
}

std::string build_review_prompt(const std::optional<std::vector<RepoReviewContext>>& context,
                                const std::optional<std::string>& additional_prompt) {
  std::string out = "Please review the code changes.\n\n";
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
