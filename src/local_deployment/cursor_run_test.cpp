// Cursor agent turns through the services: a first run started as an
// attempt's agent run with the fake agent as the CURSOR_AGENT profile, its
// output normalized into the conversation and its session id kept, then a
// follow-up that resumes that session.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "db/models/coding_agent_turn.h"
#include "local_deployment/after_run_fixture.h"
#include "utils/json/record.h"

namespace zq::local_deployment {
namespace {

using namespace test_support;

// Both paths are initialized before the constructor body runs, so the script and profile written
// there can use them.
class CursorRun : public AfterRunFixture {
 protected:
  // Scripts one capture and four printed records. The system record carries the session id
  // "ignored" and the later ones "chat-42", so the test can tell which record the kept id came
  // from.
  CursorRun() {
    const auto line = [](const json& record) { return prints(record.dump()).dump(); };
    const std::vector<std::string> actions{
        json{{"action", "capture"}, {"path", capture_.string()}}.dump(),
        line({{"type", "system"}, {"model", "auto"}, {"session_id", "ignored"}}),
        line({{"type", "user"},
              {"message", {{"role", "user"}, {"content", {{{"type", "text"}, {"text", "do it"}}}}}},
              {"session_id", "chat-42"}}),
        line({{"type", "assistant"},
              {"message", {{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", "Done."}}}}}},
              {"session_id", "chat-42"}}),
        line({{"type", "result"}, {"subtype", "success"}, {"session_id", "chat-42"}}),
    };
    write_profiles("CURSOR_AGENT",
                   {{"DEFAULT", {{"base_command_override", test::fake_agent_command(scenario_, actions)}}}});
  }

  static executors::ExecutorProfileId cursor() {
    return {executors::BaseCodingAgent::CURSOR_AGENT, "DEFAULT", std::nullopt, std::nullopt};
  }
  // Reads the file anew on each call, so after the follow-up it gives that run's argv and stdin.
  // Parsing throws if no run has written the capture yet.
  json captured() const { return json::parse(std::ifstream(capture_)); }

  fs::path scenario_ = tmp_ / "cursor-scenario.jsonl";
  fs::path capture_ = tmp_ / "cursor-capture.json";
};

TEST_F(CursorRun, AFollowUpResumesTheSessionTheFirstRunReported) {
  const auto ws = repo_workspace({"app"});
  const auto s = session(ws, "CURSOR_AGENT");
  const auto first =
      start_and_settle(ws, s, executors::ExecutorAction(executors::CodingAgentInitialRequest{"do it", cursor(), "app"}),
                       ExecutionProcessRunReason::codingagent);
  EXPECT_EQ(first.status, ExecutionProcessStatus::completed);
  // The prompt is looked for in stdin because it is not passed as an argument.
  EXPECT_NE(captured()["stdin"].get<std::string>().find("do it"), std::string::npos);
  const auto argv = captured()["argv"];
  // With "--trust" last, no resume option follows it on a first run.
  EXPECT_EQ(argv.back(), "--trust") << argv.dump();

  const auto turn = db::models::CodingAgentTurn::find_by_execution_process_id(pool(), first.id);
  // Two layers: `turn` is false when the query failed, `*turn` when the run has no turn row.
  ASSERT_TRUE(turn && *turn);
  EXPECT_EQ((*turn)->agent_session_id, "chat-42");
  auto page = utils::block_on(runs_->get_normalized_entries(first.id, std::nullopt, std::nullopt, false));
  ASSERT_TRUE(page);
  std::vector<std::string> contents;
  for (const auto& entry : page->entries) {
    const auto whole = json::parse(utils::json::to_json(entry));
    // Other entry types are skipped, since only a normalized entry is read as an object with its
    // own text in `content`.
    if (whole.value("type", "") == "NORMALIZED_ENTRY")
      contents.push_back(whole["content"]["content"].get<std::string>());
  }
  // An exact count of one catches a message stored twice as well as one that was lost.
  EXPECT_EQ(std::ranges::count(contents, "System initialized with model: auto"), 1);
  EXPECT_EQ(std::ranges::count(contents, "Done."), 1);

  const auto next = start_and_settle(
      ws, s,
      executors::ExecutorAction(
          executors::CodingAgentFollowUpRequest{"go on", "chat-42", std::nullopt, cursor(), "app"}),
      ExecutionProcessRunReason::codingagent);
  EXPECT_EQ(next.status, ExecutionProcessStatus::completed);
  const auto resumed = captured()["argv"];
  // The size is unsigned, so with fewer than two arguments the index `size() - 2` below would wrap
  // around; the assertion stops the test first.
  ASSERT_GE(resumed.size(), 2u);
  // The follow-up's session id must be the value right after the option: the last two arguments
  // are "--resume" and "chat-42".
  EXPECT_EQ(resumed[resumed.size() - 2], "--resume");
  EXPECT_EQ(resumed.back(), "chat-42");
  EXPECT_NE(captured()["stdin"].get<std::string>().find("go on"), std::string::npos);
}

}  // namespace
}  // namespace zq::local_deployment
