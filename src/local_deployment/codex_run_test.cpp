// Codex turns end to end through the services: an attempt's workspace made
// by the container service over a real repository, its agent run started
// with the fake agent's Codex mode (an app server) as the CODEX profiles, and
// what the runs leave behind: the conversation, the process row, the commit,
// the task, the turn and its session; then follow-ups, a review, approvals
// and the slash commands Codex answers itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "db/models/coding_agent_turn.h"
#include "local_deployment/after_run_fixture.h"
#include "utils/json/record.h"

namespace zq::local_deployment {
namespace {

using namespace test_support;
using db::models::TaskStatus;

class CodexRun : public AfterRunFixture {
 protected:
  CodexRun() {
    const auto variant = [&](json settings) {
      settings["base_command_override"] = "'" + test::fake_agent_path().string() + "'";
      settings["env"] = {{"FAKE_AGENT_SCENARIO", scenario_.string()}};
      return json{{"CODEX", std::move(settings)}};
    };
    const json variants{{"DEFAULT", variant({{"sandbox", "danger-full-access"}})},
                        {"APPROVALS", variant({{"ask_for_approval", "on-request"}})},
                        {"PLAN", variant({{"plan", true}, {"ask_for_approval", "on-request"}})}};
    std::ofstream(env_.data_dir() / "profiles.json") << json{{"executors", {{"CODEX", variants}}}}.dump();
    executors::ExecutorConfigs::reload();
  }

  static executors::ExecutorProfileId codex(const std::string& variant = "DEFAULT") {
    return {executors::BaseCodingAgent::CODEX, variant, std::nullopt, std::nullopt};
  }
  // The capture and the settings, then the first turn's actions.
  void agent_acts(const std::vector<json>& actions) const {
    std::ofstream out(scenario_);
    out << json{{"action", "capture"}, {"path", capture_.string()}}.dump() << '\n';
    for (const auto& a : actions) out << a.dump() << '\n';
  }
  static json event(const std::string& type, json msg = json::object()) {
    return {{"action", "event"}, {"type", type}, {"msg", std::move(msg)}};
  }
  // The approval request event, which opens the command's entry, then the request itself.
  static std::vector<json> exec_approval(const std::string& call_id) {
    return {event("exec_approval_request", {{"call_id", call_id}, {"command", {"rm", "-rf", "build"}}, {"cwd", "."}}),
            {{"action", "exec_approval"}, {"call_id", call_id}, {"command", {"rm", "-rf", "build"}}}};
  }

  // A task whose workspace, made by the container service, holds a worktree
  // of the repository "app", where the agent works.
  db::models::Workspace codex_workspace() {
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

  ExecutionProcess start_attempt(const db::models::Workspace& ws, const std::string& variant = "DEFAULT") {
    auto started = boost::asio::co_spawn(test::test_runtime().executor(),
                                         runs_->start_workspace_post_create(ws, codex(variant)),
                                         boost::asio::use_future)
                       .get();
    EXPECT_TRUE(started) << started.error().to_string();
    return *started;
  }
  ExecutionProcess follow_up(const db::models::Workspace& ws, const db::models::Session& s, const std::string& prompt,
                             const std::string& session_id) {
    return start_and_settle(
        ws, s,
        executors::ExecutorAction(executors::CodingAgentFollowUpRequest{prompt, session_id, std::nullopt, codex(), "app"}),
        ExecutionProcessRunReason::codingagent);
  }

  // What the fake received, by method (every line when empty).
  std::vector<json> received(const std::string& method = {}) const {
    std::vector<json> out;
    const auto capture = json::parse(std::ifstream(capture_), nullptr, false);
    if (capture.is_object())
      for (const auto& line : capture.value("stdin_lines", json::array())) {
        auto m = json::parse(line.get<std::string>());
        if (method.empty() || m.value("method", "") == method) out.push_back(std::move(m));
      }
    return out;
  }
  std::vector<json> answers() const {
    std::vector<json> out;
    for (const auto& m : received())
      if (!m.contains("method")) out.push_back(m);
    return out;
  }
  std::string agent_session(const utils::Uuid& run) {
    const auto turn = db::models::CodingAgentTurn::find_by_execution_process_id(pool(), run);
    EXPECT_TRUE(turn && *turn && (*turn)->agent_session_id);
    return turn && *turn ? (*turn)->agent_session_id.value_or("") : "";
  }
  // The ids of every rollout file under the Codex home.
  std::vector<std::string> rollout_ids() const {
    std::vector<std::string> ids;
    if (fs::exists(codex_home_))
      for (const auto& entry : fs::recursive_directory_iterator(codex_home_)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.ends_with(".jsonl")) ids.push_back(name.substr(name.size() - 42, 36));
      }
    return ids;
  }
  db::models::Session session_of(const ExecutionProcess& run) {
    auto found = db::models::Session::find_by_id(pool(), run.session_id);
    EXPECT_TRUE(found && *found);
    return **found;
  }
  static long count(const std::vector<json>& conversation, const std::function<bool(const json&)>& fits) {
    return std::ranges::count_if(conversation, fits);
  }
  static std::string type_of(const json& e) { return e["entry_type"].value("type", ""); }

  fs::path scenario_ = tmp_ / "codex-scenario.jsonl";
  fs::path capture_ = tmp_ / "codex-capture.json";
  fs::path codex_home_ = tmp_ / "codex-home";
  test::ScopedEnv codex_home_env_{"CODEX_HOME", codex_home_.c_str()};
  test::FakeHttpServer local_api_{[](const test::FakeRequest& r) {
    if (r.method == "POST" && r.target == "/api/agent-context/before-start")
      return test::api_success(json{{"prepend_context", ""}}.dump());
    return test::FakeResponse{404, ""};
  }};
  test::ScopedEnv local_port_{"BACKEND_PORT", std::to_string(local_api_.port()).c_str()};
};

TEST_F(CodexRun, AHappyTurnIsRecordedCommittedAndSentToReview) {
  const auto ws = codex_workspace();
  const json usage{{"input_tokens", 10}, {"cached_input_tokens", 0}, {"output_tokens", 5},
                   {"reasoning_output_tokens", 0}, {"total_tokens", 15}};
  agent_acts({event("agent_message_delta", {{"delta", "Writing "}}),
              event("agent_message_delta", {{"delta", "notes."}}),
              event("exec_command_begin", {{"call_id", "c1"}, {"command", {"bash", "-lc", "echo hello > notes.txt"}},
                                           {"cwd", "."}, {"parsed_cmd", json::array()}}),
              {{"action", "write_file"}, {"path", "notes.txt"}, {"content", "hello\n"}},
              event("exec_command_output_delta", {{"call_id", "c1"}, {"stream", "stdout"}, {"chunk", "aGVsbG8K"}}),
              event("exec_command_end", {{"call_id", "c1"}, {"exit_code", 0}, {"formatted_output", "hello\n"}}),
              event("token_count", {{"info", {{"total_token_usage", usage}, {"last_token_usage", usage},
                                              {"model_context_window", 1000}}}})});
  const auto run = start_attempt(ws);
  settle(run.session_id);

  const auto ended = row(run.id);
  EXPECT_EQ(ended.status, ExecutionProcessStatus::completed);
  EXPECT_EQ(ended.exit_code, 0);
  const auto messages = received("sendUserMessage");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0]["params"]["items"][0]["data"]["text"].get<std::string>().find("Write a greeting."),
            std::string::npos);

  const auto conversation = entries(run.id);
  EXPECT_EQ(count(conversation, [](const json& e) {
              return type_of(e) == "assistant_message" && e.value("content", "") == "Writing notes.";
            }),
            1);
  EXPECT_EQ(count(conversation, [](const json& e) {
              return type_of(e) == "tool_use" && e["entry_type"]["status"].dump().find("success") != std::string::npos &&
                     e["entry_type"]["action_type"].dump().find("hello") != std::string::npos;
            }),
            1);
  EXPECT_EQ(count(conversation, [](const json& e) { return type_of(e) == "token_usage_info"; }), 1);
  EXPECT_GE(count(conversation, [](const json& e) { return e.value("content", "").starts_with("model: fake-model"); }),
            1);

  const auto app = worktree(reload(ws.id), "app");
  EXPECT_EQ(commit_count(app), "2\n");
  EXPECT_EQ(test::run_git(app, {"show", "HEAD:notes.txt"}), "hello\n");
  EXPECT_EQ(task_status(), TaskStatus::inreview);
  EXPECT_EQ(rollout_ids(), std::vector<std::string>{agent_session(run.id)});
}

TEST_F(CodexRun, AFollowUpResumesAForkAndAReviewRuns) {
  const auto ws = codex_workspace();
  agent_acts({event("agent_message", {{"message", "Done."}})});
  const auto first = start_attempt(ws);
  settle(first.session_id);
  const auto s = session_of(first);
  const std::string first_session = agent_session(first.id);

  agent_acts({event("agent_message", {{"message", "Again."}})});
  const auto next = follow_up(ws, s, "go on", first_session);
  EXPECT_EQ(next.status, ExecutionProcessStatus::completed);
  const auto resumed = received("resumeConversation");
  ASSERT_EQ(resumed.size(), 1u);
  const std::string second_session = agent_session(next.id);
  EXPECT_NE(second_session, first_session);
  EXPECT_TRUE(resumed[0]["params"]["path"].get<std::string>().ends_with(second_session + ".jsonl"));
  EXPECT_EQ(rollout_ids().size(), 2u);

  agent_acts({event("agent_message", {{"message", "Looks fine."}})});
  const auto review = start_and_settle(
      ws, s,
      executors::ExecutorAction(executors::ReviewRequest{codex(), std::nullopt, "Review the change.", second_session, "app"}),
      ExecutionProcessRunReason::codingagent);
  EXPECT_EQ(review.status, ExecutionProcessStatus::completed);
  const auto started = received("review/start");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["params"]["target"], (json{{"type", "custom"}, {"instructions", "Review the change."}}));
  EXPECT_TRUE(received("sendUserMessage").empty());
}

TEST_F(CodexRun, AnApprovalAnswerReachesTheAgent) {
  const struct {
    utils::ApprovalStatus answer;
    std::string decision;
  } cases[] = {{{utils::ApprovalStatus::Kind::approved, std::nullopt}, "approved"},
               {utils::ApprovalStatus::denied("not in this repository"), "abort"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decision);
    fs::remove(capture_);
    const auto ws = codex_workspace();
    auto actions = exec_approval("c1");
    actions.push_back(event("agent_message", {{"message", "Finished."}}));
    agent_acts(actions);
    const auto run = start_attempt(ws, "APPROVALS");
    const auto id = pending_approval_id(run.id);
    ASSERT_FALSE(id.empty());
    auto answered = utils::block_on(approvals_->respond(runs_->db(), id, {run.id, c.answer}));
    ASSERT_TRUE(answered) << answered.error().to_string();
    settle(run.session_id);
    EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::completed);

    const auto sent = answers();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["result"]["decision"], c.decision);
    const auto messages = received("sendUserMessage");
    if (c.decision == "abort") {
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_EQ(messages[1]["params"]["items"][0]["data"]["text"], "User feedback: not in this repository");
    } else {
      EXPECT_EQ(messages.size(), 1u);
    }
  }
}

TEST_F(CodexRun, StoppingDuringAPendingApprovalAnswersNothing) {
  const auto ws = codex_workspace();
  agent_acts(exec_approval("c1"));
  const auto run = start_attempt(ws, "APPROVALS");
  ASSERT_FALSE(pending_approval_id(run.id).empty());
  auto stopped = boost::asio::co_spawn(test::test_runtime().executor(),
                                       runs_->stop_execution(row(run.id), ExecutionProcessStatus::killed),
                                       boost::asio::use_future)
                     .get();
  ASSERT_TRUE(stopped) << stopped.error().to_string();
  settle(run.session_id);
  EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::killed);
  EXPECT_TRUE(answers().empty());
  EXPECT_TRUE(approvals_->get_pending_execution_process_ids({run.id}).empty());
}

TEST_F(CodexRun, StatusMcpAndCompactFollowUpsEachAnswerAndComplete) {
  const auto ws = codex_workspace();
  agent_acts({event("agent_message", {{"message", "Done."}})});
  const auto first = start_attempt(ws);
  settle(first.session_id);
  const auto s = session_of(first);
  const std::string session = agent_session(first.id);

  agent_acts({{{"action", "mcp_servers"},
               {"pages", {{{{"name", "docs"}, {"tools", {{"search", json::object()}}}, {"authStatus", "oAuth"}}}}}}});
  const struct {
    std::string prompt;
    std::string answer_start;
  } cases[] = {{"/status", "# Session Status\n"}, {"/mcp", "# MCP Servers (1)\n"}, {"/compact", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    const auto run = follow_up(ws, s, c.prompt, session);
    EXPECT_EQ(run.status, ExecutionProcessStatus::completed);
    const auto conversation = entries(run.id);
    if (c.answer_start.empty()) {
      EXPECT_EQ(count(conversation, [](const json& e) { return type_of(e) == "error_message"; }), 0);
      EXPECT_GE(conversation.size(), 1u);
    } else {
      EXPECT_EQ(count(conversation, [&](const json& e) {
                  return type_of(e) == "assistant_message" && e.value("content", "").starts_with(c.answer_start);
                }),
                1);
    }
  }
  EXPECT_EQ(received("thread/compact/start").size(), 1u);
  EXPECT_EQ(rollout_ids(), std::vector<std::string>{session});
}

}  // namespace
}  // namespace zq::local_deployment
