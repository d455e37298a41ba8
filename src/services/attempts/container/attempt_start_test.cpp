/*
 * Starts attempts on a test host with a real database, git repositories and a scripted agent, then
 * checks what each start leaves behind: run records, files, notifications and log lines. The tests
 * set up rows, scripts or hooks through the fixture, block until the start and its runs have
 * ended, and read the outcome back. A host takes its hooks when it is built, so a test that
 * changes hooks_ must call make_host() before it starts anything. The stored action holds the
 * prompt shown to the user, while a capture file holds what the agent was sent, and some tests
 * check both.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "db/models/coding_agent_turn.h"
#include "services/attempts/container/attempt_test_fixture.h"
#include "services/usage/model_router/quota_model_router.h"
#include "services/usage/token_usage/keyword_scenario_detector.h"
#include "services/usage/token_usage/policy_token_budget.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_quotas.h"
#include "tests/support/temp_dir.h"

namespace zq::services::container::attempt_test {
namespace {

namespace fs = std::filesystem;
using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::ExecutionProcessStatus;
using db::models::TaskStatus;
using executors::CodingAgentInitialRequest;
using executors::ExecutorAction;

// A file that cannot be opened reads as an empty string, so a script that never ran shows up as a
// failed comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". `part` must not be empty, or
// the search would resume at the same place for ever.
int occurrences(std::string_view text, std::string_view part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The links of a chain by kind, with each script's working directory.
std::vector<std::string> links(const ExecutorAction& action) {
  std::vector<std::string> out;
  for (const ExecutorAction* link = &action; link; link = link->next_action.get()) {
    // Whatever is not a script request is written as "agent". A script without a working directory
    // leaves nothing after its colon.
    if (const auto* s = std::get_if<executors::ScriptRequest>(&link->typ))
      out.push_back(std::string(utils::json::enum_to_text(s->context)) + ":" + s->working_dir.value_or(""));
    else
      out.push_back("agent");
  }
  return out;
}

// Keeps the order given; with the fixture's processes(), which sorts by creation time, the result
// reads as the order in which the runs were created.
std::vector<ExecutionProcessRunReason> reasons(const std::vector<ExecutionProcess>& processes) {
  std::vector<ExecutionProcessRunReason> out;
  for (const auto& p : processes) out.push_back(p.run_reason);
  return out;
}

// The scripts name order.txt relatively, so each file shows which directory its script ran in.
// They append, so a script that ran twice would leave two lines.
class AttemptStart : public AttemptTest {
 protected:
  // Each script writes into its repository's worktree, the agent into the workspace.
  static std::string append(const std::string& word) { return "echo " + word + " >> order.txt"; }
};

TEST_F(AttemptStart, SequentialStartRunsSetupsAgentAndCleanupsInTurn) {
  set_script(0, "setup_script", append("setup-alpha"));
  set_script(1, "setup_script", append("setup-beta"));
  set_parallel(1, true);  // one sequential repository makes the whole start sequential
  set_script(0, "cleanup_script", append("cleanup-alpha"));
  set_script(1, "cleanup_script", append("cleanup-beta"));
  agent_plays({json{{"action", "run"}, {"argv", {"sh", "-c", append("agent")}}}});

  // The result is the first link's run, although the whole chain has ended by now; the later runs
  // have to be read through processes().
  auto first = run_attempt();
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->run_reason, ExecutionProcessRunReason::setupscript);
  // The first run stores the complete chain, not just its own script, because each link owns the
  // next through next_action.
  EXPECT_EQ(links(**first->get_executor_action()),
            (std::vector<std::string>{"SetupScript:alpha", "SetupScript:beta", "agent", "CleanupScript:alpha",
                                      "CleanupScript:beta"}));

  // A repository's file holds its own setup and clean-up in that order and nothing of the other's,
  // which shows that each script ran in its own worktree.
  EXPECT_EQ(read_file(workspace_dir() / "alpha" / "order.txt"), "setup-alpha\ncleanup-alpha\n");
  EXPECT_EQ(read_file(workspace_dir() / "beta" / "order.txt"), "setup-beta\ncleanup-beta\n");
  EXPECT_EQ(read_file(workspace_dir() / "order.txt"), "agent\n");
  const auto runs = processes();
  using R = ExecutionProcessRunReason;
  EXPECT_EQ(reasons(runs),
            (std::vector<R>{R::setupscript, R::setupscript, R::codingagent, R::cleanupscript, R::cleanupscript}));
  for (const auto& run : runs) EXPECT_EQ(run.status, ExecutionProcessStatus::completed);
  // The agent is shown the task's own prompt.
  const auto& agent_run = runs[2];
  EXPECT_EQ(std::get<CodingAgentInitialRequest>((*agent_run.get_executor_action())->typ).prompt,
            "Demo task\n\nMake it work");
  EXPECT_EQ((**db::models::CodingAgentTurn::find_by_execution_process_id(pool(), agent_run.id)).prompt,
            "Demo task\n\nMake it work");
  EXPECT_EQ(task().status, TaskStatus::inreview);
  // Five runs lead to one notification: the end is announced for the chain as a whole, not for
  // each link.
  EXPECT_EQ(notifier_->sent,
            (std::vector<std::pair<std::string, std::string>>{
                {"Task Complete: Demo task",
                 "✅ 'Demo task' completed successfully\nBranch: \"zq/demo\"\nExecutor: Some(\"DROID\")"}}));
  // Nudges are counted by the path requested, so the fake backend's 404 answer makes no difference
  // here.
  EXPECT_EQ(nudges(), 1u);

  // The session and its two announcements.
  const auto session = **db::models::Session::find_by_id(pool(), first->session_id);
  // The session names the agent alone; the profile's variant, "FAKE", is not part of it.
  EXPECT_EQ(session.executor, "DROID");
  ASSERT_EQ(emitted_->hooks.size(), 1u);
  const auto& hook = emitted_->hooks[0];
  EXPECT_EQ(hook.name, "session_start");
  EXPECT_EQ(hook.event, (json{{"sessionId", session.id.to_string()}, {"executor", "DROID"}}));
  EXPECT_EQ(hook.context, (json{{"taskId", task_.to_string()},
                                {"projectId", project_.to_string()},
                                {"sessionKey", session.id.to_string()}}));
  ai_log_writer::CreateAiInteractionLog expected;
  expected.session_id = session.id.to_string();
  expected.task_id = task_.to_string();
  expected.project_id = project_.to_string();
  expected.event_category = "session";
  expected.event_type = "session_start";
  expected.direction = "internal";
  expected.metadata = R"({"executor":"DROID"})";
  // Comparing whole records also checks that the fields not set above kept their defaults, and the
  // one-element vector that exactly one record was written.
  EXPECT_EQ(logged_->records, std::vector{expected});
}

TEST_F(AttemptStart, ParallelStartRunsTheSetupsBesideTheAgent) {
  // An empty agent working directory counts as none.
  ASSERT_TRUE(db::execute(pool(), "UPDATE workspaces SET agent_working_dir = '' WHERE id = ?", workspace_id_));
  struct ParallelCase {
    bool alpha_setup, beta_setup;
    std::size_t setups;
  };
  // Both cases use the same workspace and nothing clears a script once set, so the case without
  // setups has to come first.
  for (const auto& c : {ParallelCase{false, false, 0}, ParallelCase{true, true, 2}}) {
    SCOPED_TRACE(c.setups);
    for (std::size_t i = 0; i < 2; ++i) {
      set_parallel(i, true);
      if (i == 0 ? c.alpha_setup : c.beta_setup) set_script(i, "setup_script", "sleep 0.2");
    }
    // Runs of the earlier case stay in the database. The list is sorted oldest first, so dropping
    // this many from its front leaves the runs of the current start.
    const auto before = processes().size();
    auto agent = run_attempt();
    ASSERT_TRUE(agent) << agent.error().to_string();
    // In a parallel start the agent's run is the one returned, even when setups were started as
    // well.
    EXPECT_EQ(agent->run_reason, ExecutionProcessRunReason::codingagent);
    const auto& request = std::get<CodingAgentInitialRequest>((*agent->get_executor_action())->typ);
    EXPECT_EQ(request.working_dir, std::nullopt);
    EXPECT_EQ(request.executor_profile_id, kFakeDroid);
    auto runs = processes();
    runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(before));
    // Setups are counted rather than looked up by position, which leaves open the order in which
    // they and the agent are created.
    EXPECT_EQ(std::ranges::count(reasons(runs), ExecutionProcessRunReason::setupscript),
              static_cast<std::ptrdiff_t>(c.setups));
    // One run more than the setups, for the agent: 1 in the first case and 3 in the second, so no
    // clean-up or other run slipped in.
    EXPECT_EQ(runs.size(), c.setups + 1);
  }
}

TEST_F(AttemptStart, AFailingParallelSetupStartLeavesTheAgentRunning) {
  set_parallel(0, true);
  set_parallel(1, true);
  // Only alpha gets a script, so there is a single setup to fail and two runs are expected in all.
  set_script(0, "setup_script", "true");
  // The setup script's repository directory is gone, so its start fails.
  auto dir = utils::block_on(host_->create_workspace_container(workspace()));
  ASSERT_TRUE(dir) << dir.error().to_string();
  fs::remove_all(fs::path(*dir) / "alpha");

  test::LogCapture logs;
  auto agent = run_attempt();
  ASSERT_TRUE(agent) << agent.error().to_string();
  EXPECT_EQ(agent->run_reason, ExecutionProcessRunReason::codingagent);
  // The failed setup reaches the caller only through the log; the start itself still succeeds.
  EXPECT_EQ(logs.count("Failed to start setup script in parallel mode"), 1);
  const auto runs = processes();
  ASSERT_EQ(runs.size(), 2u);
  // The setup's record was created before the agent's and is kept, marked failed, rather than
  // removed.
  EXPECT_EQ(runs[0].status, ExecutionProcessStatus::failed);
  EXPECT_EQ(runs[1].status, ExecutionProcessStatus::completed);
}

TEST_F(AttemptStart, ATaskOverItsPolicysCostIsWarnedAboutAndStartsAllTheSame) {
  // Puts the keyword detector and the policy budget in place of the fixture's fakes, while the
  // router and the hot zones stay fake.
  hooks_.routing = std::make_shared<AttemptRouting>(
      AttemptRoutingServices{router_, std::make_shared<token_usage::KeywordScenarioDetector>(),
                             std::make_shared<token_usage::PolicyTokenBudget>(), hot_zones_});
  // The new host opens the same database, so the project, task and workspace made in SetUp are
  // still there.
  make_host();
  ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET title = 'Deploy with docker' WHERE id = ?", task_));
  // One earlier record of $0.30 is enough to pass the $0.25 limit. This table is given the task's
  // id as text, unlike the tasks table above.
  ASSERT_TRUE(db::execute(pool(),
                          "INSERT INTO token_usage_records (task_id, executor_type, total_tokens, estimated_cost_usd)"
                          " VALUES (?, 'DROID', 10, 0.3)",
                          task_.to_string()));

  test::LogCapture logs;
  auto agent = run_attempt();
  ASSERT_TRUE(agent) << agent.error().to_string();
  EXPECT_EQ(agent->run_reason, ExecutionProcessRunReason::codingagent);
  // An explicitly chosen profile is standard work, whose policy allows $0.25.
  EXPECT_EQ(logs.count("Budget exceeded for task 'Deploy with docker': Task cost $0.3000 exceeds budget $0.25. "
                       "Proceeding with advisory warning."),
            1)
      << logs.text();
  EXPECT_EQ(logs.count("Scenario detection for task 'Deploy with docker': devops (confidence: 0.40)"), 1)
      << logs.text();
}

TEST_F(AttemptStart, TheAgentGetsOneLanguageBlockForAnyLanguageButEnglish) {
  const fs::path capture = root_.path() / "capture.json";
  agent_plays({json{{"action", "capture"}, {"path", capture.string()}, {"env", json::array()}}});
  struct LanguageCase {
    std::string locale, title;
    int blocks;
  };
  const LanguageCase cases[] = {
      {"English", "Demo task", 0},
      {"", "Demo task", 0},
      {"Simplified Chinese", "Demo task", 1},
      // Guidance put in front of the prompt does not hide the block already there.
      {"Simplified Chinese", "Draw the architecture diagram", 1},
  };
  // The locale is changed on the running host, so no new host is needed between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale + " / " + c.title);
    host_->set_locale(c.locale);
    ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET title = ? WHERE id = ?", c.title, task_));
    // Without this, a run that never reached the agent would be judged by the capture of the case
    // before. On the first pass there is no file, and remove() then just returns false.
    fs::remove(capture);
    auto agent = run_attempt();
    ASSERT_TRUE(agent) << agent.error().to_string();
    const std::string sent = read_file(capture);
    // This also guards the cases that expect no block: an empty capture would have none either,
    // but it lacks the title.
    EXPECT_NE(sent.find(c.title), std::string::npos) << sent;
    // Counting, rather than just finding, makes a block that was added twice fail the test.
    EXPECT_EQ(occurrences(sent, "[Language Preference]"), c.blocks) << sent;
    // What is stored and shown stays the task's own prompt.
    EXPECT_EQ(std::get<CodingAgentInitialRequest>((*agent->get_executor_action())->typ).prompt,
              c.title + "\n\nMake it work");
  }
}

TEST_F(AttemptStart, AMissingTaskEndsTheStartBeforeAnythingIsWritten) {
  // workspace() returns a copy, so the unknown task id exists only in this object and the stored
  // row keeps its real task.
  auto orphan = workspace();
  orphan.task_id = utils::Uuid::new_v4();
  auto started = utils::block_on(host_->start_workspace_inner(orphan, kFakeDroid));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind(), ContainerError::Kind::Database);
  // The wrapped database error shows its own text unchanged, so it can be compared with a fresh
  // row_not_found().
  EXPECT_EQ(started.error().to_string(), db::DbError::row_not_found().to_string());
  // Only task_id was replaced, so a session opened for the orphan would be found under the
  // workspace's usual id.
  EXPECT_TRUE(db::models::Session::find_by_workspace_id(pool(), workspace_id_)->empty());
  EXPECT_TRUE(emitted_->hooks.empty());
}

TEST_F(AttemptStart, AnAutomaticProfileStartsTheAgentsOwnConfigurationWithTheHottestFilesInFront) {
  const fs::path capture = root_.path() / "capture.json";
  agent_plays({json{{"action", "capture"}, {"path", capture.string()}, {"env", json::array()}}});
  // Zones are keyed by project and path. The modified count is left at its default, hence
  // "modified: 0" in the line expected below.
  hot_zones_->zones[{project_.to_string(), "src/main.cpp"}] = {.access_count = 4, .heat_score = 4.0};
  auto automatic = kFakeDroid;
  automatic.variant = "AUTO";

  auto agent = utils::block_on(host_->start_workspace_post_create(workspace(), automatic));
  ASSERT_TRUE(agent) << agent.error().to_string();
  ASSERT_EQ(router_->asked.size(), 1u);
  EXPECT_EQ(router_->asked[0], automatic);
  const auto& request = std::get<CodingAgentInitialRequest>((*agent->get_executor_action())->typ);
  // Neither AUTO nor FAKE is left in the profile that runs. The capture still works because
  // agent_plays() gives the DEFAULT profile the same command.
  EXPECT_EQ(request.executor_profile_id,
            executors::ExecutorProfileId::for_agent(executors::BaseCodingAgent::DROID));
  EXPECT_EQ(request.prompt, "Demo task\n\nMake it work");
  const std::string sent = read_file(capture);
  // The list of hot files is in what the agent was sent but not in the stored prompt checked
  // above.
  EXPECT_NE(sent.find("- src/main.cpp (heat: 4.0, accessed: 4, modified: 0)"), std::string::npos) << sent;
  EXPECT_EQ(processes().back().status, ExecutionProcessStatus::completed);
}

TEST_F(AttemptStart, WithoutRoutingTheRequestedProfileRunsWithoutTheAutoVariant) {
  // Null routing is a valid setup: the requested agent runs and no advice is given.
  hooks_.routing = nullptr;
  make_host();
  auto automatic = kFakeDroid;
  automatic.variant = "AUTO";
  auto agent = utils::block_on(host_->start_workspace_post_create(workspace(), automatic));
  ASSERT_TRUE(agent) << agent.error().to_string();
  EXPECT_EQ(std::get<CodingAgentInitialRequest>((*agent->get_executor_action())->typ).executor_profile_id,
            executors::ExecutorProfileId::for_agent(executors::BaseCodingAgent::DROID));
  // The fixture still holds the router, though the new host has no link to it, so its list can
  // show that it was not asked.
  EXPECT_TRUE(router_->asked.empty());
}

// The token hint of every entry a run hands on.
class HintRecordingSteps final : public EntrySteps {
 public:
  boost::asio::awaitable<void> handle(const executors::logs::NormalizedEntry&, const utils::Uuid&,
                                      const std::optional<TokenRecordingHint>& hint,
                                      ExecutionContextCache&) override {
    // The body has no co_await, so the lock is not held across a suspension. The tests read
    // `hints` without it, once the runs have ended.
    std::lock_guard lock(mutex);
    hints.push_back(hint);
    co_return;
  }
  std::mutex mutex;
  std::vector<std::optional<TokenRecordingHint>> hints;
};

TEST_F(AttemptStart, AnAutomaticProfileWhoseProviderIsExhaustedStartsTheFallbackAgentWithItsModel) {
  // Points Codex at a directory inside the test's own, away from the user's real one.
  test::ScopedEnv codex_home("CODEX_HOME", (root_.path() / "codex-home").c_str());
  const fs::path capture = root_.path() / "codex-capture.json";
  const auto command = test::fake_agent_command(
      root_.path() / "codex.jsonl",
      {json{{"action", "capture"}, {"path", capture.string()}}.dump(),
       json{{"action", "event"}, {"type", "agent_message"}, {"msg", {{"message", "Done."}}}}.dump()});
  test::write_agent_profiles(data_.path(), "CODEX", {{"DEFAULT", command}});
  // Without a reload the CODEX profile just written would not be picked up.
  executors::ExecutorConfigs::reload();
  ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET title = 'Refactor the demo' WHERE id = ?", task_));

  auto quotas = std::make_shared<test::RecordingQuotas>();
  // Anthropic is at 99% of its quota and names openai as its fallback; openai is at 10% and names
  // none. The CLAUDE_CODE request therefore ends up with CODEX.
  quotas->checks["anthropic"] = {test::RecordingQuotas::used(0.99)};
  quotas->configs["anthropic"] = test::RecordingQuotas::config("anthropic", "openai");
  quotas->checks["openai"] = {test::RecordingQuotas::used(0.1)};
  quotas->configs["openai"] = test::RecordingQuotas::config("openai");
  auto steps = std::make_shared<HintRecordingSteps>();
  hooks_.entry_steps = steps;
  // The router shares `quotas` with the test, which reads back below what was recorded through it.
  hooks_.routing = std::make_shared<AttemptRouting>(AttemptRoutingServices{
      std::make_shared<model_router::QuotaModelRouter>(quotas), scenarios_, budget_, hot_zones_});
  make_host();

  const executors::ExecutorProfileId automatic{executors::BaseCodingAgent::CLAUDE_CODE, "AUTO", std::nullopt,
                                               std::nullopt};
  auto agent = utils::block_on(host_->start_workspace_post_create(workspace(), automatic));
  ASSERT_TRUE(agent) << agent.error().to_string();
  // Reads the row again by id, so that the check covers what was stored and not just the object
  // returned.
  const auto stored = db::models::ExecutionProcess::find_by_id(pool(), agent->id).value().value();
  const auto& request = std::get<CodingAgentInitialRequest>((*stored.get_executor_action())->typ);
  EXPECT_EQ(request.executor_profile_id, executors::ExecutorProfileId::for_agent(executors::BaseCodingAgent::CODEX));
  EXPECT_TRUE(fs::exists(capture));  // the CODEX profile's fake agent ran
  ASSERT_FALSE(steps->hints.empty());
  // The hint has to carry the fallback's model, as usage would otherwise be booked on a model that
  // did not run.
  EXPECT_EQ(steps->hints[0], (TokenRecordingHint{"gpt-4o", "coding"}));
  ASSERT_EQ(quotas->recorded.size(), 1u);
  EXPECT_EQ(quotas->recorded[0].task_id, task_.to_string());
  // The routing is recorded once, under the agent that was started and not the one requested.
  EXPECT_EQ(quotas->recorded[0].routed_executor, "CODEX");
}

}  // namespace
}  // namespace zq::services::container::attempt_test
