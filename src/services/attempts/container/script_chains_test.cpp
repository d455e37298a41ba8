/*
 * Tests the script chains built from a workspace's repositories and the mapping from a working
 * directory to a repository. The chains are flattened into lists of strings, so that order,
 * context, directory and script text are compared in one step. No database or host is needed, as
 * the functions under test are static and work on values alone.
 */
#include <gtest/gtest.h>

#include "services/attempts/container/container_service.h"

namespace zq::services::container {
namespace {

using db::models::Repo;
using executors::ExecutorAction;
using executors::ScriptContext;
using executors::ScriptRequest;

// Leaves the archive script unset, which the test of an empty archive chain relies on. The fresh
// id keeps repositories apart when a lookup result is compared.
Repo chain_repo(std::string name, std::optional<std::string> setup, std::optional<std::string> cleanup = std::nullopt) {
  Repo r;
  r.id = utils::Uuid::new_v4();
  r.name = std::move(name);
  r.setup_script = std::move(setup);
  r.cleanup_script = std::move(cleanup);
  return r;
}

// Each link as "<context>:<working dir>:<script>", or the request kind for agents.
std::vector<std::string> links(const std::optional<ExecutorAction>& action) {
  std::vector<std::string> out;
  // Follows the chain through its owning pointers without copying; no action at all gives an empty
  // list.
  for (const ExecutorAction* a = action ? &*action : nullptr; a; a = a->next_action.get()) {
    if (const auto* s = std::get_if<ScriptRequest>(&a->typ))
      out.push_back(std::to_string(static_cast<int>(s->context)) + ":" + s->working_dir.value_or("") + ":" +
                    s->script);
    else out.push_back("agent");
  }
  return out;
}

// The context is printed as its enum number, so the expected prefix is computed the same way and
// survives a reordering of the enum.
const std::string kSetup = std::to_string(static_cast<int>(ScriptContext::SetupScript));
const std::string kCleanup = std::to_string(static_cast<int>(ScriptContext::CleanupScript));

TEST(ScriptChains, PresentScriptsChainInRepositoryOrder) {
  // A has an empty setup script and B has none: A must still appear in the setup chain, as a link
  // with nothing after the last colon, while B is left out.
  const std::vector<Repo> repos{chain_repo("A", "", "ca"), chain_repo("B", std::nullopt), chain_repo("C", "sc", "cc")};
  EXPECT_EQ(links(ContainerService::cleanup_actions_for_repos(repos)),
            (std::vector<std::string>{kCleanup + ":A:ca", kCleanup + ":C:cc"}));
  EXPECT_EQ(links(ContainerService::setup_actions_for_repos(repos)),
            (std::vector<std::string>{kSetup + ":A:", kSetup + ":C:sc"}));
  EXPECT_FALSE(ContainerService::archive_actions_for_repos(repos));
  EXPECT_EQ(links(ContainerService::setup_action_for_repo(repos[0])), std::vector<std::string>{kSetup + ":A:"});
  EXPECT_FALSE(ContainerService::setup_action_for_repo(repos[1]));
}

TEST(ScriptChains, SequentialSetupPutsEverySetupBeforeTheFinalActionAndItsChain) {
  const std::vector<Repo> repos{chain_repo("A", "sa", "ca"), chain_repo("B", "sb")};
  ExecutorAction agent(executors::CodingAgentInitialRequest{});
  // Gives the agent a follower of its own, to show that the setups go in front and the cleanup
  // stays behind. B has no cleanup script, so only A's is linked.
  agent.next_action = std::make_unique<ExecutorAction>(*ContainerService::cleanup_actions_for_repos(repos));
  EXPECT_EQ(links(ContainerService::build_sequential_setup_chain(repos, agent)),
            (std::vector<std::string>{kSetup + ":A:sa", kSetup + ":B:sb", "agent", kCleanup + ":A:ca"}));
  // The agent was passed by copy above, so it is intact here and serves as the expected value.
  EXPECT_EQ(ContainerService::build_sequential_setup_chain({chain_repo("C", std::nullopt)}, agent), agent);
}

TEST(ScriptChains, WorkingDirectoryResolvesToARepository) {
  const std::vector<Repo> repos{chain_repo("api", std::nullopt), chain_repo("web", std::nullopt)};
  // The expected repository is an index into repos, since the ids are random.
  struct ResolveCase {
    std::string working_dir;
    std::optional<std::size_t> repo;
  };
  const ResolveCase cases[] = {
      {" /web/ ", 1}, {"api/src/lib", 0}, {"./api", 0}, {"/", std::nullopt}, {"", std::nullopt},
      {"docs/api", std::nullopt},
  };
  // The "/" row is trimmed down to nothing and so behaves like the empty one. In "docs/api" the
  // known name comes second, which must not count.
  for (const auto& c : cases) {
    auto id = ContainerService::resolve_repo_id_from_working_dir(repos, c.working_dir);
    EXPECT_EQ(id, c.repo ? std::optional(repos[*c.repo].id) : std::nullopt) << c.working_dir;
  }
}

TEST(ScriptChains, ActionWorkingDirectoryIsTheRequestsOwn) {
  EXPECT_EQ(ContainerService::action_working_dir(ScriptRequest{"x", executors::ScriptRequestLanguage::Bash, ScriptContext::SetupScript, "repo"}), "repo");
  // A request without a directory reports none, which lets the caller choose its own fallback.
  EXPECT_EQ(ContainerService::action_working_dir(executors::CodingAgentInitialRequest{}), std::nullopt);
}

}  // namespace
}  // namespace zq::services::container
