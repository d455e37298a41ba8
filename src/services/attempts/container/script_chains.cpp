// The script actions of a workspace's repositories, single or chained, and
// the branch name of a new workspace.
#include "services/attempts/container/container_service.h"

#include "utils/text/text.h"

namespace zq::services::container {

namespace {

using db::models::Repo;
using executors::ExecutorAction;
using executors::ScriptContext;
using executors::ScriptRequest;
using ScriptField = std::optional<std::string> Repo::*;

// Runs in the repository's worktree, which is named after the repository.
ExecutorAction script_action(const Repo& repo, const std::string& script, ScriptContext context) {
  return ExecutorAction(ScriptRequest{.script = script,
                                      .language = executors::ScriptRequestLanguage::Bash,
                                      .context = context,
                                      .working_dir = repo.name});
}

// Every present script (an empty one too), in the given order.
std::optional<ExecutorAction> script_chain(const std::vector<Repo>& repos, ScriptField field, ScriptContext context) {
  // Stays empty when no repository has the script, so callers can tell "nothing to run" from a
  // chain.
  std::optional<ExecutorAction> chain;
  for (const auto& repo : repos) {
    const auto& script = repo.*field;
    if (!script) continue;
    auto action = script_action(repo, *script, context);
    // The first script found starts the chain and later ones go to its end: with scripts in A and
    // C but not B, the result is A, then C.
    chain = chain ? ExecutorAction::append_action(std::move(*chain), std::move(action)) : std::move(action);
  }
  return chain;
}

}  // namespace

// Joins the short workspace id and the title's branch form with "-", then puts the prefix and a
// "/" in front. An empty prefix drops the slash too, as a branch name may not begin with one.
awaitable<std::string> ContainerService::git_branch_from_workspace(utils::Uuid workspace_id, std::string task_title) {
  auto op = git_branch_prefix();
  const std::string prefix = co_await std::move(op);
  std::string name = utils::short_uuid(workspace_id) + "-" + utils::git_branch_id(task_title);
  co_return prefix.empty() ? name : prefix + "/" + name;
}

// Tests for presence, not content: an empty script still yields an action, as it does in the
// chains.
std::optional<ExecutorAction> ContainerService::setup_action_for_repo(const Repo& repo) {
  if (!repo.setup_script) return std::nullopt;
  return script_action(repo, *repo.setup_script, ScriptContext::SetupScript);
}

// The member pointer and the context must name the same kind of script, since the compiler cannot
// catch a mismatched pair.
std::optional<ExecutorAction> ContainerService::setup_actions_for_repos(const std::vector<Repo>& repos) {
  return script_chain(repos, &Repo::setup_script, ScriptContext::SetupScript);
}

std::optional<ExecutorAction> ContainerService::cleanup_actions_for_repos(const std::vector<Repo>& repos) {
  return script_chain(repos, &Repo::cleanup_script, ScriptContext::CleanupScript);
}

std::optional<ExecutorAction> ContainerService::archive_actions_for_repos(const std::vector<Repo>& repos) {
  return script_chain(repos, &Repo::archive_script, ScriptContext::ArchiveScript);
}

// Builds from the back: with setups in A and B, B is first put before the final action, then A
// before B, giving A, B, final. Whatever already follows the final action stays behind it, and
// without any setup script it comes back as it was.
ExecutorAction ContainerService::build_sequential_setup_chain(const std::vector<Repo>& repos,
                                                              ExecutorAction final_action) {
  ExecutorAction chain = std::move(final_action);
  for (auto it = repos.rbegin(); it != repos.rend(); ++it) {
    if (!it->setup_script) continue;
    ExecutorAction setup = script_action(*it, *it->setup_script, ScriptContext::SetupScript);
    // The chain so far moves into the new link, and the next line gives the emptied variable its
    // new head.
    setup.next_action = std::make_unique<ExecutorAction>(std::move(chain));
    chain = std::move(setup);
  }
  return chain;
}

}  // namespace zq::services::container
