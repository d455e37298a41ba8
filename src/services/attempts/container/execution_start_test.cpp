#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


#include "db/models/coding_agent_turn.h"
#include "db/models/execution_process_logs.h"
#include "db/models/task.h"
#include "db/query.h"
#include "executors/profiles/executor_configs.h"
#include "services/attempts/container/container_service.h"
#include "tests/support/container_host/test_container_host.h"
#include "tests/support/fake_agent/agent_profiles.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "utils/async/runtime.h"

namespace zq::services::container {
namespace {

namespace fs = std::filesystem;
using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::ExecutionProcessStatus;
using db::models::TaskStatus;
using executors::CodingAgentInitialRequest;
using executors::ExecutorAction;
using executors::ScriptRequest;
using json = nlohmann::json;

// Evaluated during static initialization, before any test body runs. The variable is there to give
// the call a place to run, and nothing reads it.
[[maybe_unused]] auto* const kStartSandbox = test::add_git_sandbox();

// The second field picks one of the profiles written by `write_profiles`, so these names must
// match its keys: FAKE runs the scripted agent, MISSING names a program that cannot be launched.
const executors::ExecutorProfileId kFakeDroid{executors::BaseCodingAgent::DROID, "FAKE", std::nullopt, std::nullopt};
const executors::ExecutorProfileId kMissingDroid{executors::BaseCodingAgent::DROID, "MISSING", std::nullopt,
                                                 std::nullopt};

// One project with one repository, a task, a workspace on it and a session;
// the host makes real worktrees under a temporary root.
class ExecutionStart : public test::MigratedDbTest {
 protected:
  // Follows the dependencies between the rows: the workspace needs the task, its repository link
  // needs both workspace and repository, and the session needs the workspace. The commit is made
  // early because worktrees are cut from it and `head_` is compared later. A failed ASSERT here
  // makes GoogleTest skip the test body.
  void SetUp() override {
    MigratedDbTest::SetUp();
    repo_.write("README.md", "hello\n");
    head_ = repo_.commit_all("first");
    host_ = std::make_shared<test::TestContainerHost>(service(), root_.path() / "workspaces");
    project_ = add_project("demo");
    task_ = add_task(project_, "Demo task");
    auto repo = db::models::Repo::find_or_create(pool(), repo_.path(), "demo repo");
    ASSERT_TRUE(repo);
    repo_row_ = *repo;
    workspace_id_ = utils::Uuid::new_v4();
    ASSERT_TRUE(db::models::Workspace::create(pool(), {"zq/demo", std::nullopt}, workspace_id_, task_));
    ASSERT_TRUE(db::models::WorkspaceRepo::create_many(pool(), workspace_id_, {{repo_row_.id, "main", std::nullopt}}));
    ASSERT_TRUE(db::models::Session::create(pool(), "DROID", session_id_, workspace_id_));
    write_profiles();
  }
  // The variable has to go before the reload. In the other order the cache would be filled from
  // the temporary directory again and the fake profiles would leak into later tests.
  void TearDown() override {
    data_env_.reset();
    executors::ExecutorConfigs::reload();
  }

  // The scripted agent emits one message on stdout and one plain line on stderr, so a test can
  // tell the two streams apart in the stored log. The reload at the end makes the cache pick up
  // the file just written.
  void write_profiles() {
    const auto command = test::fake_agent_command(
        root_.path() / "scenario.jsonl",
        {test::droid_says("agent says hi"),
         json{{"action", "print"}, {"text", "agent warns"}, {"stream", "stderr"}}.dump()});
    test::write_agent_profiles(data_.path(), "DROID", {{"FAKE", command}, {"MISSING", "zq-no-such-agent-program"}});
    executors::ExecutorConfigs::reload();
  }

  // A second pool on the same database file, as the application opens it.
  db::DBService service() const {
    auto opened = db::DBService::connect({.data_dir = dir_.path(), .app_version = "test"});
    EXPECT_TRUE(opened);
    return std::move(*opened);
  }

  // Each of these reads the row afresh, so an assertion sees what the host stored and not a copy
  // from before the start. The two dereferences unwrap the query result and then the optional row.
  db::models::Workspace workspace() const { return **db::models::Workspace::find_by_id(pool(), workspace_id_); }
  db::models::Session session() const { return **db::models::Session::find_by_id(pool(), session_id_); }
  db::models::Task task() const { return **db::models::Task::find_by_id(pool(), task_); }
  void set_task_status(TaskStatus s) { ASSERT_TRUE(db::models::Task::update_status(pool(), task_, s)); }

  // Starts and, when the start succeeded, waits for the stored log to be complete.
  ContainerResult<ExecutionProcess> start(ExecutorAction action, ExecutionProcessRunReason reason,
                                          std::optional<std::string> display_prompt = std::nullopt) {
    // The lambda's captures live in the closure and not in the coroutine frame. That holds here
    // because the temporary closure lasts until the end of the return statement, after `block_on`
    // has finished.
    return utils::block_on([&]() -> utils::awaitable<ContainerResult<ExecutionProcess>> {
      auto op = host_->start_execution_with_hint(workspace(), session(), std::move(action), reason,
                                                 TokenRecordingHint{"model", "scenario"}, display_prompt);
      auto started = co_await std::move(op);
      // A failed start hands back no process id to wait on, so its error is returned at once and
      // the tests look the failed row up by session.
      if (started) {
        auto waiting = host_->wait_for_persistence(started->id);
        co_await std::move(waiting);
      }
      co_return started;
    }());
  }

  std::vector<utils::LogMsg> stored(const utils::Uuid& id) const {
    auto rows = db::models::ExecutionProcessLogs::find_by_execution_id(pool(), id);
    EXPECT_TRUE(rows);
    auto msgs = db::models::ExecutionProcessLogs::parse_logs(*rows);
    EXPECT_TRUE(msgs);
    return *msgs;
  }
  // Joins the output in stored order with a prefix per message, not per line, and skips other
  // message kinds. Stdout "hello\n" followed by stderr "oops\n" gives "out:hello\nerr:oops\n".
  std::string stored_text(const utils::Uuid& id) const {
    std::string out;
    for (const auto& m : stored(id)) {
      if (const auto* s = m.as<utils::LogMsg::Stdout>()) out += "out:" + s->text;
      if (const auto* s = m.as<utils::LogMsg::Stderr>()) out += "err:" + s->text;
    }
    return out;
  }

  // Declaration order matters: `repo_` is built from `root_` and `data_env_` from `data_`, so the
  // directories must come first, and they are also destroyed last. `data_env_` is optional so that
  // TearDown can restore the environment before the members are destroyed.
  test::TempDir root_;
  test::TempDir data_;
  std::optional<test::ScopedEnv> data_env_{std::in_place, "ZQ_DATA_DIR", data_.path().c_str()};
  test::GitRepo repo_{root_.path() / "demo"};
  std::string head_;
  std::shared_ptr<test::TestContainerHost> host_;
  utils::Uuid project_, task_, workspace_id_, session_id_ = utils::Uuid::new_v4();
  db::models::Repo repo_row_;
};

// The script context is SetupScript whatever the test is about. Which kind of run it becomes is
// decided by the run reason given to `start`.
ExecutorAction script(std::string text, std::optional<std::string> working_dir) {
  return ExecutorAction(ScriptRequest{std::move(text), executors::ScriptRequestLanguage::Bash,
                                      executors::ScriptContext::SetupScript, std::move(working_dir)});
}

ExecutorAction agent(std::string prompt, executors::ExecutorProfileId profile = kFakeDroid) {
  return ExecutorAction(CodingAgentInitialRequest{std::move(prompt), std::move(profile), std::nullopt});
}

// Hooks cannot be built without entry steps; null ones are refused with the host.
TEST_F(ExecutionStart, AHostWithNullEntryStepsIsRefused) {
  EXPECT_THROW(test::TestContainerHost(service(), root_.path() / "refused", ContainerHooks(nullptr)),
               std::invalid_argument);
}

// Follows a successful script run through its effects: the task moves on, the workspace is
// unarchived, one repository state is recorded and both output streams are stored.
TEST_F(ExecutionStart, ScriptRunIsRecordedSpawnedAndItsOutputStored) {
  // Archived beforehand so that the later check proves the start cleared the flag.
  ASSERT_TRUE(db::models::Workspace::set_archived(pool(), workspace_id_, true));
  auto process = start(script("echo hello; echo oops >&2", "demo"), ExecutionProcessRunReason::setupscript);
  ASSERT_TRUE(process) << process.error().to_string();

  EXPECT_EQ(process->run_reason, ExecutionProcessRunReason::setupscript);
  EXPECT_EQ(task().status, TaskStatus::inprogress);
  EXPECT_FALSE(workspace().archived);
  auto states = db::models::ExecutionProcessRepoState::find_by_execution_process_id(pool(), process->id);
  ASSERT_TRUE(states);
  ASSERT_EQ(states->size(), 1u);
  // The repository has a single commit, so the worktree's head before the run must be that commit.
  EXPECT_EQ((*states)[0].before_head_commit, head_);
  // The outer result is dereferenced, so this checks that no turn row exists: a script run has no
  // agent conversation.
  EXPECT_FALSE(*db::models::CodingAgentTurn::find_by_execution_process_id(pool(), process->id));
  const std::string text = stored_text(process->id);
  EXPECT_NE(text.find("out:hello\n"), std::string::npos) << text;
  EXPECT_NE(text.find("err:oops\n"), std::string::npos) << text;
  // Read again from the database, because `process` is the record returned by the start, before
  // the wait for the log.
  EXPECT_EQ((**ExecutionProcess::find_by_id(pool(), process->id)).status, ExecutionProcessStatus::completed);
}

// Covers the two exceptions to what the setup script run shows: an archive script must not
// unarchive the workspace it belongs to, and a dev server must not pull a finished task back into
// progress.
TEST_F(ExecutionStart, ArchiveScriptLeavesTheWorkspaceArchivedAndDevServerLeavesTheTask) {
  ASSERT_TRUE(db::models::Workspace::set_archived(pool(), workspace_id_, true));
  ASSERT_TRUE(start(script("true", "demo"), ExecutionProcessRunReason::archivescript));
  EXPECT_TRUE(workspace().archived);
  set_task_status(TaskStatus::done);
  ASSERT_TRUE(start(script("true", "demo"), ExecutionProcessRunReason::devserver));
  EXPECT_EQ(task().status, TaskStatus::done);
}

// With a display prompt, both the stored action and the turn show that text in place of the one
// sent. Without it, the action keeps the plain prompt while the turn records the prompt with the
// guidance in front.
TEST_F(ExecutionStart, AgentRunStoresThePromptWithoutInjectedGuidance) {
  const std::string prompt = "Draw the architecture";
  auto shown = start(agent(prompt), ExecutionProcessRunReason::codingagent, "the user's words");
  ASSERT_TRUE(shown) << shown.error().to_string();
  const auto* stored_action = *shown->get_executor_action();
  EXPECT_EQ(std::get<CodingAgentInitialRequest>(stored_action->typ).prompt, "the user's words");
  EXPECT_EQ((**db::models::CodingAgentTurn::find_by_execution_process_id(pool(), shown->id)).prompt,
            "the user's words");
  const std::string text = stored_text(shown->id);
  // The expected text stops after the text field, so whatever fields follow it in the agent's line
  // are left unchecked.
  EXPECT_NE(text.find(R"(out:{"type":"message","role":"assistant","id":"droid-message","text":"agent says hi",)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("err:agent warns"), std::string::npos) << text;

  auto sent = start(agent(prompt), ExecutionProcessRunReason::codingagent);
  ASSERT_TRUE(sent);
  EXPECT_EQ(std::get<CodingAgentInitialRequest>((*sent->get_executor_action())->typ).prompt, prompt);
  const auto turn_prompt = (**db::models::CodingAgentTurn::find_by_execution_process_id(pool(), sent->id)).prompt;
  ASSERT_TRUE(turn_prompt);
  // Together the two checks fix the order: the guidance comes first and the user's prompt stays
  // unaltered at the end.
  EXPECT_TRUE(turn_prompt->starts_with("<system-reminder>")) << *turn_prompt;
  EXPECT_TRUE(turn_prompt->ends_with(prompt));
}

// The same script is started twice on a workspace stripped of its repositories, and only the
// project type changes in between, so the differing outcome can come from nothing else.
TEST_F(ExecutionStart, WorkspaceWithoutRepositoriesStartsOnlyInAGeneralProject) {
  ASSERT_TRUE(db::execute(pool(), "DELETE FROM workspace_repos WHERE workspace_id = ?", workspace_id_));
  auto refused = start(script("true", std::nullopt), ExecutionProcessRunReason::setupscript);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "Workspace has no repositories configured");
  EXPECT_EQ(refused.error().kind(), ContainerError::Kind::Other);
  // The refusal must come before anything is recorded, so the session has no process row, not even
  // a failed one.
  EXPECT_TRUE(ExecutionProcess::find_by_session_id(pool(), session_id_, true)->empty());

  ASSERT_TRUE(db::execute(pool(), "UPDATE projects SET project_type = 'general' WHERE id = ?", project_));
  auto started = start(script("true", std::nullopt), ExecutionProcessRunReason::setupscript);
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_TRUE(db::models::ExecutionProcessRepoState::find_by_execution_process_id(pool(), started->id)->empty());
}

// A start that fails after its process row exists must still leave a closed record: status failed,
// a completion time, no exit code since nothing ran, and a log that explains the failure.
TEST_F(ExecutionStart, MissingAgentProgramLeavesAFailedProcessAndTheSetupEntry) {
  struct MissingCase {
    TaskStatus before;
    TaskStatus after;
  };
  for (const auto& c : {MissingCase{TaskStatus::todo, TaskStatus::inreview},
                        MissingCase{TaskStatus::done, TaskStatus::inprogress}}) {
    set_task_status(c.before);
    auto failed = start(agent("go", kMissingDroid), ExecutionProcessRunReason::codingagent);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ContainerError::Kind::ExecutorError);
    // A done task was moved into progress by the start and is left there.
    EXPECT_EQ(task().status, c.after);

    // Both cases share one session, so the second pass also finds the first pass's row. The last
    // element is taken as the one just started.
    auto processes = *ExecutionProcess::find_by_session_id(pool(), session_id_, true);
    ASSERT_FALSE(processes.empty());
    const auto& process = processes.back();
    EXPECT_EQ(process.status, ExecutionProcessStatus::failed);
    EXPECT_EQ(process.exit_code, std::nullopt);
    EXPECT_TRUE(process.completed_at);
    const auto msgs = stored(process.id);
    // Exactly two messages in this order: the plain error text on stderr, then a JSON patch whose
    // entry tells the user which program to install.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].as<utils::LogMsg::Stderr>()->text, "Failed to start execution: " + failed.error().to_string());
    const auto patch = json::parse(msgs[1].to_json())["JsonPatch"][0];
    EXPECT_EQ(patch["path"], "/entries/2");
    EXPECT_EQ(patch["value"]["content"]["entry_type"]["error_type"]["type"], "setup_required");
    EXPECT_EQ(patch["value"]["content"]["content"],
              "The required executable `zq-no-such-agent-program` is not installed.");
  }
}

// Reference activation against a manager that records what it is asked.
class RecordingActivationHost : public test::TestContainerHost {
 public:
  using TestContainerHost::TestContainerHost;
  // Notes the name before looking at `fail`, so refused attempts are counted as well. It touches
  // neither disk nor database.
  awaitable<workspace_manager::WorkspaceResult<void>> activate_repo(fs::path, db::models::Repo repo,
                                                                   db::models::Workspace,
                                                                   db::models::WorkspaceRepo) override {
    activated.push_back(repo.name);
    if (fail) co_return std::unexpected(workspace_manager::WorkspaceError::invalid_path("refused"));
    co_return workspace_manager::WorkspaceResult<void>{};
  }
  std::vector<std::string> activated;
  bool fail = false;
};

// Adds a second repository in reference state and checks when it gets activated: not if the action
// names the repository that already has a worktree, but if the action names none. A refused
// activation is an error for a live workspace and only a log line for an archived one.
TEST_F(ExecutionStart, ReferenceActivationTargetsWhatTheActionNeeds) {
  test::GitRepo other(root_.path() / "other");
  other.write("a", "a");
  other.commit_all("a");
  auto second = *db::models::Repo::find_or_create(pool(), other.path(), "other repo");
  ASSERT_TRUE(db::models::WorkspaceRepo::create_many(pool(), workspace_id_, {{second.id, "main", "reference"}}));
  RecordingActivationHost host(service(), root_.path() / "ws");
  // The container path need not exist, since the overridden `activate_repo` ignores it.
  auto activate = [&](std::optional<std::string> working_dir) {
    return utils::block_on(
        host.activate_reference_repos_for_execution(workspace(), script("true", std::move(working_dir)), "/nowhere"));
  };

  // The action names a repository that is already a worktree: nothing to do.
  ASSERT_TRUE(activate("demo"));
  EXPECT_TRUE(host.activated.empty());

  host.fail = true;
  auto failed = activate(std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ContainerError::Kind::WorkspaceManager);
  ASSERT_TRUE(db::models::Workspace::set_archived(pool(), workspace_id_, true));
  // Capturing starts after the live workspace's refusal, so the count covers the archived case
  // alone.
  test::LogCapture logs;
  EXPECT_TRUE(activate(std::nullopt));
  EXPECT_EQ(logs.count("for archived workspace"), 1);

  host.fail = false;
  ASSERT_TRUE(activate(std::nullopt));
  // One entry each for the live refusal, the archived refusal and the final success. The first
  // call, for "demo", added none.
  EXPECT_EQ(host.activated, (std::vector<std::string>{"other", "other", "other"}));
  auto row = *db::models::WorkspaceRepo::find_by_workspace_and_repo_id(pool(), workspace_id_, second.id);
  // The override stores nothing, so the new status must have been written by the service after the
  // activation succeeded.
  EXPECT_EQ(row->worktree_status, "active");
}

// The id contributes its first four hex digits, here 3f2a. The slug is lower case with runs of
// other characters turned into one dash, and is cut at 16 characters: "fix-the-login-page" becomes
// "fix-the-login-pa". In the second case the cut falls right after a dash, which is dropped,
// leaving "add-new-feature".
TEST_F(ExecutionStart, BranchNamesCarryThePrefixTheShortIdAndTheSlug) {
  const auto id = *utils::Uuid::parse("3f2a0000-0000-4000-8000-000000000000");
  struct BranchCase {
    std::string prefix, title, branch;
  };
  // An empty prefix also drops the slash. A title with no usable characters gives an empty slug,
  // and the dash after the short id stays.
  const BranchCase cases[] = {
      {"zelqo", "Fix the Login Page!", "zelqo/3f2a-fix-the-login-pa"},
      {"", "Add  new--feature flag", "3f2a-add-new-feature"},
      {"zelqo", "修复登录", "zelqo/3f2a-"},
  };
  for (const auto& c : cases) {
    host_->set_branch_prefix(c.prefix);
    EXPECT_EQ(utils::block_on(host_->git_branch_from_workspace(id, c.title)), c.branch);
  }
}

}  // namespace
}  // namespace zq::services::container
