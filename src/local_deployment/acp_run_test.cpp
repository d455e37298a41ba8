// Gemini CLI, Qwen Code and Copilot CLI turns through the services: an
// attempt's agent run with the fake agent's ACP mode as the agent's profile
// (speaking as that program does: its approval modes, Gemini CLI's folder
// trust, the sign-in it asks for), its conversation, its approvals through
// the user's approval service and its commit in the worktree.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "local_deployment/after_run_fixture.h"

namespace zq::local_deployment {
namespace {

using namespace test_support;

class AcpAgentRun : public AfterRunFixture {
 protected:
  // The agent's profiles: `variants` (name -> the agent's settings), each
  // playing this test's scenario.
  void agent_profiles(const std::string& agent, const json& variants) {
    json all = json::object();
    for (const auto& [name, settings] : variants.items()) all[name] = plays_fake(settings, scenario_);
    write_profiles(agent, all);
  }
  void agent_acts(const std::vector<json>& actions) const {
    std::ofstream out(scenario_);
    for (const auto& a : actions) out << a.dump() << '\n';
  }
  static json turn(std::vector<json> steps) { return {{"action", "turn"}, {"steps", std::move(steps)}}; }
  static json edit(const std::string& as, const std::string& path) {
    return {{"action", "edit"},
            {"as", as},
            {"tool_call", {{"toolCallId", "write_file-1"}, {"title", "Write " + path}, {"kind", "edit"}}},
            {"path", path},
            {"content", "hello\n"}};
  }
  static json says(const std::string& text) {
    return {{"action", "update"},
            {"update", {{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", text}}}}}};
  }
  static executors::ExecutorProfileId profile(executors::BaseCodingAgent agent, const std::string& variant) {
    return {agent, variant, std::nullopt, std::nullopt};
  }
  static std::vector<json> of_type(const std::vector<json>& conversation, const std::string& type) {
    std::vector<json> out;
    std::ranges::copy_if(conversation, std::back_inserter(out),
                         [&](const json& e) { return e["entry_type"].value("type", "") == type; });
    return out;
  }

  fs::path scenario_ = tmp_ / "acp-scenario.jsonl";
};

// Gemini CLI's default profile in the attempt's new worktree: the edit runs
// unasked and is committed, and the notices the program writes on its
// standard error show as nothing.
TEST_F(AcpAgentRun, GeminisDefaultProfileCommitsItsEdit) {
  agent_profiles("GEMINI", {{"DEFAULT", {{"yolo", true}}}});
  agent_acts({{{"action", "print"},
               {"stream", "stderr"},
               {"text",
                "YOLO mode is enabled. All tool calls will be automatically approved.\n"
                "Ripgrep is not available. Falling back to GrepTool.\n"
                "[STARTUP] Phase 'cli_startup' was started but never ended. Skipping metrics.\n"}},
              turn({edit("gemini", "notes.txt"), says("Added notes.txt.")})});
  const auto ws = attempt_workspace();
  const auto run = start_attempt(ws, profile(executors::BaseCodingAgent::GEMINI, "DEFAULT"));
  settle(run.session_id);

  EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::completed);
  const auto app = worktree(reload(ws.id), "app");
  EXPECT_EQ(commit_count(app), "2\n");
  EXPECT_EQ(test::run_git(app, {"show", "HEAD:notes.txt"}), "hello\n");
  const auto conversation = entries(run.id);
  EXPECT_TRUE(of_type(conversation, "error_message").empty()) << json(conversation).dump();
  const auto tools = of_type(conversation, "tool_use");
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0]["entry_type"]["status"]["status"], "success");
}

// Every approval variant has its program ask before the edit, the user's
// answer reaches it, and the approved edit is committed.
TEST_F(AcpAgentRun, ApprovalVariantsAskTheUserBeforeTheEdit) {
  using enum executors::BaseCodingAgent;
  const struct {
    executors::BaseCodingAgent agent;
    std::string key;
    std::string as;
    json settings;
  } cases[] = {
      {GEMINI, "GEMINI", "gemini", {{"yolo", false}}},
      {QWEN_CODE, "QWEN_CODE", "qwen", {{"yolo", false}}},
      {COPILOT, "COPILOT", "copilot", {{"allow_all_tools", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    agent_profiles(c.key, {{"APPROVALS", c.settings}});
    agent_acts({turn({edit(c.as, "notes.txt"), says("Added notes.txt.")})});
    const auto ws = attempt_workspace();
    const auto run = start_attempt(ws, profile(c.agent, "APPROVALS"));
    const auto id = pending_approval_id(run.id);
    ASSERT_FALSE(id.empty());
    auto answered = utils::block_on(
        approvals_->respond(runs_->db(), id, {run.id, {utils::ApprovalStatus::Kind::approved, std::nullopt}}));
    ASSERT_TRUE(answered) << answered.error().to_string();
    settle(run.session_id);

    EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::completed);
    const auto app = worktree(reload(ws.id), "app");
    EXPECT_EQ(test::run_git(app, {"show", "HEAD:notes.txt"}), "hello\n");
  }
}

// An agent that is not signed in: its message and sign-in hint are the
// conversation's setup_required entry, and the run failed.
TEST_F(AcpAgentRun, ASignInTheAgentAsksForIsShownAndFailsTheRun) {
  agent_profiles("COPILOT", {{"DEFAULT", {{"allow_all_tools", true}}}});
  agent_acts({{{"action", "auth_methods"},
               {"methods",
                {{{"id", "copilot-login"},
                  {"name", "Log in with Copilot CLI"},
                  {"description", "Run `copilot login` in the terminal"}}}}},
              {{"action", "error_answer"}, {"method", "session/new"}, {"code", -32000}, {"message", "Authentication required"}}});
  const auto ws = attempt_workspace();
  const auto run = start_attempt(ws, profile(executors::BaseCodingAgent::COPILOT, "DEFAULT"));
  settle(run.session_id);

  EXPECT_EQ(row(run.id).status, ExecutionProcessStatus::failed);
  const auto errors = of_type(entries(run.id), "error_message");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["entry_type"]["error_type"]["type"], "setup_required");
  EXPECT_EQ(errors[0]["content"], "Authentication required\nRun `copilot login` in the terminal");
}

}  // namespace
}  // namespace zq::local_deployment
