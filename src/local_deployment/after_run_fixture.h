// The fixture of the after-run tests: the running-execution fixture with the
// after-run stages on, recording hooks, interaction log and notifications, a
// loopback capture endpoint for analytics, a recording shared-API client,
// the fake agent as DROID profiles (one scenario per variant, started with
// Droid's command line and normalized as Droid's output) or as any agent's
// profiles, real workspaces of several repositories, and an attempt's
// workspace over one. One per test; not thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <mutex>

#include "db/models/coding_agent_turn.h"
#include "executors/profiles/executor_configs.h"
#include "local_deployment/run_test_fixture.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/recording_services.h"
#include "tests/support/test_runtime.h"
#include "utils/json/record.h"

namespace zq::local_deployment::test_support {

using json = nlohmann::ordered_json;

class RecordingNotifier final : public services::notification::Notifier {
 public:
  boost::asio::awaitable<void> notify(std::string title, std::string) override {
    std::lock_guard lock(mutex);
    titles.push_back(std::move(title));
    co_return;
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return titles.size();
  }
  std::mutex mutex;
  std::vector<std::string> titles;
};

// The local API a run's prompt asks for the context of its start hooks,
// answering `context`, and the run's BACKEND_PORT naming it.
struct AgentContextApi {
  explicit AgentContextApi(std::string context)
      : server([context = std::move(context)](const test::FakeRequest& r) {
          if (r.method == "POST" && r.target == "/api/agent-context/before-start")
            return test::api_success(json{{"prepend_context", context}}.dump());
          return test::FakeResponse{404, ""};
        }) {}
  test::FakeHttpServer server;
  test::ScopedEnv port{"BACKEND_PORT", std::to_string(server.port()).c_str()};
};

class AfterRunFixture : public RunFixture {
 protected:
  AfterRunFixture() {
    make_service([this](LocalContainerService::Inputs& inputs) { after_run_inputs(inputs); });
    agent_plays("FAKE", {});
  }
  // The fixture's stages, recorders and fakes in the service's inputs.
  void after_run_inputs(LocalContainerService::Inputs& inputs) {
    approvals_ = inputs.approvals;
    inputs.after_run = std::make_shared<AfterRunStages>();
    inputs.hooks.hook_emitter = emitted_;
    inputs.hooks.ai_log_writer = logged_;
    inputs.hooks.notifier = notifier_;
    inputs.queued_message_service = queue_;
    inputs.remote_client = remote_;
    inputs.analytics.emplace(services::analytics::AnalyticsContext{
        "user-1", services::analytics::AnalyticsService({"phc_test", capture_.base_url()},
                                                        test::test_runtime().executor())});
  }
  ~AfterRunFixture() override { executors::ExecutorConfigs::reload(); }

  static executors::ExecutorProfileId droid(const std::string& variant = "FAKE") {
    return {executors::BaseCodingAgent::DROID, variant, std::nullopt, std::nullopt};
  }

  // What the fake agent does when started as the DROID profile `variant`.
  void agent_plays(const std::string& variant, const std::vector<json>& actions) {
    std::vector<std::string> lines;
    for (const auto& a : actions) lines.push_back(a.dump());
    commands_[variant] = test::fake_agent_command(tmp_ / ("scenario-" + variant + ".jsonl"), lines);
    json variants = json::object();
    for (const auto& [name, command] : commands_) variants[name] = {{"base_command_override", command}};
    write_profiles("DROID", variants);
  }
  // The profiles: `agent` alone, with `variants` (name -> the agent's settings).
  void write_profiles(const std::string& agent, const json& variants) {
    json all = json::object();
    for (const auto& [name, settings] : variants.items()) all[name] = {{agent, settings}};
    std::ofstream(env_.data_dir() / "profiles.json") << json{{"executors", {{agent, all}}}}.dump();
    executors::ExecutorConfigs::reload();
  }
  // An agent's settings that start the fake playing `scenario` in place of the
  // agent's program, so the agent's own command building and profile merge run.
  static json plays_fake(json settings, const fs::path& scenario) {
    settings["base_command_override"] = "'" + test::fake_agent_path().string() + "'";
    settings["env"] = {{"FAKE_AGENT_SCENARIO", scenario.string()}};
    return settings;
  }
  static json writes(const fs::path& file, const std::string& content) {
    return {{"action", "write_file"}, {"path", file.string()}, {"content", content}};
  }
  // Droid's assistant message in the session `session_id`: the run's last answer.
  static json says(const std::string& text, const std::string& session_id = "droid-session") {
    return json::parse(test::droid_says(text, session_id));
  }
  // A line of standard output as it is.
  static json prints(const std::string& text) { return {{"action", "print"}, {"text", text}}; }
  static json runs(const std::string& shell) { return {{"action", "run"}, {"argv", {"sh", "-c", shell}}}; }
  static json exits(int code) { return {{"action", "exit"}, {"code", code}}; }

  // A workspace of the repositories `names` (each with one commit, a worktree
  // on the workspace branch and, when given, a clean-up script), whose
  // sources are new for each workspace.
  db::models::Workspace repo_workspace(const std::vector<std::string>& names,
                                       const std::map<std::string, std::string>& cleanup_scripts = {}) {
    ++workspaces_made_;
    std::vector<RepoRow> rows;
    for (const auto& name : names) {
      test::GitRepo source(source_of(name));
      source.write("README.md", "# " + name + "\n");
      source.commit_all("first");
      const auto script = cleanup_scripts.find(name);
      rows.push_back({add("INSERT INTO repos (id, path, name, display_name, cleanup_script) VALUES (?, ?, ?, ?, ?)",
                          source.path().string(), name, name,
                          script == cleanup_scripts.end() ? std::nullopt : std::optional(script->second))});
    }
    task_id_ = task(project(), "after run");
    auto ws = WorkspaceFixture::workspace(task_id_, rows);
    expected_dir(ws, "after run");
    auto created = create(ws);
    EXPECT_TRUE(created) << created.error().to_string();
    return reload(ws.id);
  }
  // A task "Greet" ("Write a greeting.", in progress) whose workspace, made
  // by the container service, holds a worktree of the repository "app", where
  // the agent works.
  db::models::Workspace attempt_workspace() {
    test::GitRepo source(sources_ / std::to_string(++workspaces_made_) / "app");
    source.write("README.md", "# app\n");
    source.commit_all("first");
    const auto repo_id = add("INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, 'app', 'app')",
                             source.path().string());
    task_id_ = add("INSERT INTO tasks (id, project_id, title, description, status) VALUES (?, ?, ?, ?, 'inprogress')",
                   project(), "Greet", "Write a greeting.");
    auto ws = WorkspaceFixture::workspace(task_id_, {{repo_id}});
    EXPECT_TRUE(db::execute(pool(), "UPDATE workspaces SET agent_working_dir = 'app' WHERE id = ?", ws.id));
    expected_dir(ws, "Greet");
    auto created = utils::block_on(runs_->create_workspace_container(reload(ws.id)));
    EXPECT_TRUE(created) << created.error().to_string();
    return reload(ws.id);
  }
  // Starts the workspace's agent run as `profile`, as a new attempt does.
  ExecutionProcess start_attempt(const db::models::Workspace& ws, const executors::ExecutorProfileId& profile) {
    auto started = test::on_test_runtime(runs_->start_workspace_post_create(ws, profile));
    EXPECT_TRUE(started) << started.error().to_string();
    return *started;
  }

  // The source repository `name` of the latest workspace.
  fs::path source_of(const std::string& name) const { return sources_ / std::to_string(workspaces_made_) / name; }
  fs::path worktree(const db::models::Workspace& ws, const std::string& name) const {
    return fs::path(*ws.container_ref) / name;
  }

  db::models::Session session(const db::models::Workspace& ws, std::optional<std::string> executor = "DROID") {
    auto made = db::models::Session::create(pool(), executor, utils::Uuid::new_v4(), ws.id);
    EXPECT_TRUE(made);
    return *made;
  }

  // Starts the agent run of profile `variant` in `s`, then waits until every run of the session has ended.
  ExecutionProcess run_agent(const db::models::Workspace& ws, const db::models::Session& s,
                             const std::string& variant = "FAKE",
                             std::optional<executors::ExecutorAction> next = std::nullopt) {
    executors::ExecutorAction action(executors::CodingAgentInitialRequest{"do it", droid(variant), std::nullopt},
                                     next ? std::make_unique<executors::ExecutorAction>(std::move(*next)) : nullptr);
    return start_and_settle(ws, s, std::move(action), ExecutionProcessRunReason::codingagent);
  }
  ExecutionProcess run_script(const db::models::Workspace& ws, const db::models::Session& s, const std::string& text,
                              ExecutionProcessRunReason reason) {
    return start_and_settle(ws, s, script(text), reason);
  }
  ExecutionProcess start_and_settle(const db::models::Workspace& ws, const db::models::Session& s,
                                    executors::ExecutorAction action, ExecutionProcessRunReason reason) {
    const auto started = start(ws, s, std::move(action), reason);
    settle(s.id);
    return row(started.id);
  }
  // Starts the run on the service's runtime, where its log tasks then live on.
  ExecutionProcess start(const db::models::Workspace& ws, const db::models::Session& s, executors::ExecutorAction action,
                         ExecutionProcessRunReason reason) {
    auto started = test::on_test_runtime(runs_->start_execution(ws, s, std::move(action), reason));
    EXPECT_TRUE(started) << started.error().to_string();
    return *started;
  }

  // Waits for the exit monitor of every run of the session, also the runs they start.
  void settle(const utils::Uuid& session_id) {
    for (std::size_t seen = 0;;) {
      const auto runs = runs_of(session_id);
      for (const auto& run : runs) {
        if (auto monitor = runs_->exit_monitor_handles().get(run.id)) {
          ASSERT_TRUE(utils::block_on(monitor->wait_for(60s))) << "a run did not end";
        }
      }
      if (runs.size() == seen) return;
      seen = runs.size();
    }
  }
  std::vector<ExecutionProcess> runs_of(const utils::Uuid& session_id) {
    auto runs = ExecutionProcess::find_by_session_id(pool(), session_id, true);
    EXPECT_TRUE(runs);
    std::ranges::sort(*runs, {}, &ExecutionProcess::created_at);
    return *runs;
  }

  // What a fake that speaks JSON lines received on standard input, as its
  // capture file holds it: the requests of `method`, or every line.
  static std::vector<json> received(const fs::path& capture_file, const std::string& method = {}) {
    std::vector<json> out;
    const auto capture = json::parse(std::ifstream(capture_file), nullptr, false);
    if (capture.is_object())
      for (const auto& line : capture.value("stdin_lines", json::array())) {
        auto m = json::parse(line.get<std::string>());
        if (method.empty() || m.value("method", "") == method) out.push_back(std::move(m));
      }
    return out;
  }
  // The fake's lines without a method: the answers to its own requests.
  static std::vector<json> answers(const fs::path& capture_file) {
    std::vector<json> out;
    for (auto& m : received(capture_file))
      if (!m.contains("method")) out.push_back(std::move(m));
    return out;
  }

  // The conversation's entries, each as its JSON content.
  std::vector<json> entries(const utils::Uuid& run) {
    auto page = utils::block_on(runs_->get_normalized_entries(run, std::nullopt, std::nullopt, false));
    EXPECT_TRUE(page);
    std::vector<json> out;
    if (page)
      for (const auto& entry : page->entries) {
        const auto whole = json::parse(utils::json::to_json(entry));
        if (whole.value("type", "") == "NORMALIZED_ENTRY") out.push_back(whole["content"]);
      }
    return out;
  }

  // The approval a tool-use entry of the run (named `tool`, when given) waits
  // on, once one other than `other_than` shows pending.
  std::string pending_approval_id(const utils::Uuid& run, const std::string& other_than = {},
                                  const std::string& tool = {}) {
    std::string id;
    EXPECT_TRUE(eventually([&] {
      const auto store = runs_->msg_stores()->get(run);
      if (!store) return false;
      for (const auto& msg : store->get_history()) {
        const auto* patch = msg.as<utils::LogMsg::JsonPatch>();
        if (!patch) continue;
        for (const auto& op : *patch->operations) {
          const json& value = op.value("value", json());
          if (!value.contains("content") || !value["content"].contains("entry_type")) continue;
          const json& type = value["content"]["entry_type"];
          const json status = type.value("status", json::object());
          if (status.is_object() && status.value("status", "") == "pending_approval" &&
              status["approval_id"] != other_than && (tool.empty() || type.value("tool_name", "") == tool))
            id = status["approval_id"].get<std::string>();
        }
      }
      return !id.empty();
    })) << "the " << (tool.empty() ? "tool" : tool) << " entry never turned pending_approval";
    return id;
  }

  // The last commit's whole message in the worktree, and the number of commits.
  static std::string last_message(const fs::path& dir) { return test::run_git(dir, {"log", "-1", "--format=%B"}); }
  static std::string commit_count(const fs::path& dir) { return test::run_git(dir, {"rev-list", "--count", "HEAD"}); }

  db::models::TaskStatus task_status() { return (*db::models::Task::find_by_id(pool(), task_id_))->status; }

  // The turn row of an agent session, as a run of the past that the next follow-up resumes.
  void past_turn(const db::models::Session& s, const std::string& agent_session_id) {
    auto past = ExecutionProcess::create(pool(), utils::Uuid::new_v4(), s.id, ExecutionProcessRunReason::codingagent,
                                         executors::ExecutorAction(executors::CodingAgentInitialRequest{
                                             "before", droid(), std::nullopt}),
                                         {});
    ASSERT_TRUE(past);
    ASSERT_TRUE(ExecutionProcess::update_completion(pool(), past->id, ExecutionProcessStatus::completed, 0, std::nullopt));
    ASSERT_TRUE(db::models::CodingAgentTurn::create(pool(), {.execution_process_id = past->id, .prompt = "before"},
                                                    utils::Uuid::new_v4()));
    ASSERT_TRUE(db::models::CodingAgentTurn::update_agent_session_id(pool(), past->id, agent_session_id));
  }

  std::shared_ptr<services::approvals::Approvals> approvals_;  // the service's
  std::shared_ptr<test::RecordingHookEmitter> emitted_ = std::make_shared<test::RecordingHookEmitter>();
  std::shared_ptr<test::RecordingAiLogWriter> logged_ = std::make_shared<test::RecordingAiLogWriter>();
  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
  std::shared_ptr<services::queued_message::QueuedMessageService> queue_ =
      services::queued_message::QueuedMessageService::create();
  std::shared_ptr<test::RecordingRemoteClient> remote_ = std::make_shared<test::RecordingRemoteClient>();
  test::FakeHttpServer capture_{[](const test::FakeRequest&) { return test::FakeResponse{200, "{\"status\":1}"}; }};
  // The scheduler nudges of a finalized task land here.
  test::FakeHttpServer backend_{[](const test::FakeRequest&) { return test::FakeResponse{404, ""}; }};
  test::ScopedEnv backend_env_{"ZELQO_BACKEND_URL", backend_.base_url().c_str()};
  std::map<std::string, std::string> commands_;
  utils::Uuid task_id_;
  int workspaces_made_ = 0;
};

}  // namespace zq::local_deployment::test_support
