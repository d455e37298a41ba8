/*
 * Checks how a run's last answer is found, how it is stored as the turn's summary, and what the
 * hooks and the interaction log receive at a run's end. The first test needs no database: it fills
 * a message store by hand and calls the extraction directly. The others go through a fixture that
 * creates real rows and puts a store under the process's id, which is where the update looks for
 * the answer. The recorders of hook events and log records are shared by the cases of one test, so
 * their counts grow from case to case.
 */
#include <gtest/gtest.h>

#include "db/models/coding_agent_turn.h"
#include "executors/logs/patch.h"
#include "local_deployment/after_run_fixture.h"
#include "tests/support/log_capture.h"

namespace zq::local_deployment {
namespace {

using namespace test_support;

namespace logs = executors::logs;

logs::NormalizedEntry entry_of(logs::NormalizedEntryType type, std::string content) {
  return {std::nullopt, std::move(type), std::move(content), std::nullopt};
}
logs::NormalizedEntry answer(std::string content) { return entry_of(logs::entry_type::AssistantMessage{}, std::move(content)); }
logs::NormalizedEntry question(std::string content) { return entry_of(logs::entry_type::UserMessage{}, std::move(content)); }

TEST(LastAssistantMessage, IsTheNewestAnswerWithTextTrimmedAndCutAt4096Bytes) {
  const std::string full(4096, 'a');
  struct Case {
    const char* name;
    std::vector<logs::NormalizedEntry> entries;  // oldest first
    std::optional<std::string> expected;
  };
  // The limit is tried from both sides: 4096 bytes pass whole, while 4097 lose the last byte and
  // gain the dots. In the case with "é", two bytes in UTF-8, 4095 + 2 makes 4097 and a cut at 4096
  // would fall inside the character, so 4095 bytes remain before the dots.
  const std::vector<Case> cases{
      {"the newest answer", {answer("first"), answer("second")}, "second"},
      {"a blank newest answer is passed over", {answer("real"), answer(" \n\t ")}, "real"},
      {"other entries are passed over", {answer("answer"), question("and now?")}, "answer"},
      {"white space trimmed", {answer("\n  padded answer \n")}, "padded answer"},
      {"4096 bytes kept whole", {answer(full)}, full},
      {"4097 bytes cut", {answer(full + "b")}, full + "..."},
      {"a character across the limit dropped", {answer(std::string(4095, 'a') + "é")}, std::string(4095, 'a') + "..."},
      {"no answer", {question("hello?")}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services::container::MsgStores stores;
    const auto id = utils::Uuid::new_v4();
    auto store = std::make_shared<utils::MsgStore>();
    store->push(utils::LogMsg::stdout_text("raw output is not an answer"));
    for (std::uint64_t i = 0; i < c.entries.size(); ++i)
      store->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(i, c.entries[i])});
    // Pushed last, so the backward walk meets a message that is no patch before it reaches any
    // answer.
    store->push(utils::LogMsg::stderr_text("nor is this"));
    stores.insert(id, store);
    EXPECT_EQ(extract_last_assistant_message(stores, id), c.expected);
  }
  // An id without a store must give nothing, just like a store without an answer.
  services::container::MsgStores none;
  EXPECT_EQ(extract_last_assistant_message(none, utils::Uuid::new_v4()), std::nullopt);
}

// Adds to the fixture an agent process whose message store already holds an answer, and a way to
// read back what was kept.
class TurnSummary : public test_support::AfterRunFixture {
 protected:
  // The turn is optional because the update must also cope with a process that has none. The store
  // gets its answer in either case, so a summary that stays unwritten is not explained by a
  // missing answer.
  ExecutionProcess agent_process(bool with_turn) {
    const auto ws = workspace();
    const auto s = session(ws);
    auto p = ExecutionProcess::create(pool(), utils::Uuid::new_v4(), s.id, ExecutionProcessRunReason::codingagent,
                                      script("true"), {});
    EXPECT_TRUE(p);
    if (with_turn) {
      EXPECT_TRUE(db::models::CodingAgentTurn::create(pool(), {.execution_process_id = p->id, .prompt = "go"},
                                                      utils::Uuid::new_v4()));
    }
    auto store = std::make_shared<utils::MsgStore>();
    store->push(utils::LogMsg{logs::ConversationPatch::add_normalized_entry(0, answer("the latest answer"))});
    runs_->msg_stores()->insert(p->id, store);
    return *p;
  }
  // An empty result can mean a turn without a summary or no turn at all; the expectation inside
  // fails in the second case, so the two are not confused.
  std::optional<std::string> summary_of(const utils::Uuid& id) {
    auto turn = db::models::CodingAgentTurn::find_by_execution_process_id(pool(), id);
    EXPECT_TRUE(turn && *turn);
    return (turn && *turn) ? (*turn)->summary : std::nullopt;
  }
};

TEST_F(TurnSummary, IsWrittenOnceAndOnlyWhereATurnExists) {
  const auto p = agent_process(true);
  ASSERT_TRUE(utils::block_on(update_executor_session_summary(*runs_, p.id)));
  EXPECT_EQ(summary_of(p.id), "the latest answer");

  // A kept summary stays.
  runs_->msg_stores()->insert(p.id, std::make_shared<utils::MsgStore>());
  // The newest answer now differs from the kept one, so a second write would show as "a later
  // answer" below.
  runs_->msg_stores()->get(p.id)->push(
      utils::LogMsg{logs::ConversationPatch::add_normalized_entry(0, answer("a later answer"))});
  ASSERT_TRUE(utils::block_on(update_executor_session_summary(*runs_, p.id)));
  EXPECT_EQ(summary_of(p.id), "the latest answer");

  // Without a turn nothing is written or said.
  const auto bare = agent_process(false);
  // Starts after the set-up, so the empty text speaks for the update alone.
  test::LogCapture log;
  ASSERT_TRUE(utils::block_on(update_executor_session_summary(*runs_, bare.id)));
  EXPECT_EQ(log.text(), "");
  auto turn = db::models::CodingAgentTurn::find_by_execution_process_id(pool(), bare.id);
  ASSERT_TRUE(turn);
  EXPECT_FALSE(*turn);

  // A turn but no answer in the store.
  const auto quiet = agent_process(true);
  // The turn exists but its store is gone, which leads past the turn check to the debug message
  // and leaves the summary empty.
  runs_->msg_stores()->remove(quiet.id);
  ASSERT_TRUE(utils::block_on(update_executor_session_summary(*runs_, quiet.id)));
  EXPECT_EQ(log.count("No assistant message found for execution " + quiet.id.to_string()), 1);
  EXPECT_EQ(summary_of(quiet.id), std::nullopt);
}

TEST_F(TurnSummary, TheEndOfARunIsToldToTheHooksAndTheInteractionLog) {
  const auto p = agent_process(true);
  const auto context = *ExecutionProcess::load_context(pool(), p.id);
  const auto id = p.id.to_string();
  struct Case {
    RunOutcome outcome;
    std::string event, metadata;
    std::optional<std::string> error_message;
  };
  // A success, a failure with an exit code but no error type, and a failure with an error type but
  // no exit code. The second shows that a failed run may leave error_message empty.
  const std::vector<Case> cases{
      {{ExecutionProcessStatus::completed, 0, std::nullopt},
       R"({"success":true,"exitCode":0,"errorType":null})",
       R"({"exitCode":0,"errorType":null})",
       std::nullopt},
      {{ExecutionProcessStatus::failed, 1, std::nullopt},
       R"({"success":false,"exitCode":1,"errorType":null})",
       R"({"exitCode":1,"errorType":null})",
       std::nullopt},
      {{ExecutionProcessStatus::failed, std::nullopt, "contextOverflow"},
       R"({"success":false,"exitCode":null,"errorType":"contextOverflow"})",
       R"({"exitCode":null,"errorType":"contextOverflow"})",
       "contextOverflow"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.event);
    report_end_of_run(*runs_, p.id, c.outcome, context);
    // The recorder keeps earlier cases, so case i must bring the count to i + 1. The assertion
    // also stops the test before back() is called on an empty list.
    ASSERT_EQ(emitted_->hooks.size(), i + 1);
    const auto& hook = emitted_->hooks.back();
    EXPECT_EQ(hook.name, "agent_end");
    EXPECT_EQ(hook.event.dump(), c.event);
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(hook.context.dump(), R"({"taskId":")" + context.task.id.to_string() + R"(","projectId":")" +
                                       context.project.id.to_string() + R"(","sessionKey":")" + id + R"("})");
    // Expected to be 1, 2 and 3 over the three cases: a flush made before its event was queued
    // would lag one behind.
    EXPECT_EQ(emitted_->flushed_after.back(), i + 1) << "flushed once queued";

    ASSERT_EQ(logged_->records.size(), i + 1);
    const services::ai_log_writer::CreateAiInteractionLog expected{
        .session_id = id,
        .execution_process_id = id,
        .task_id = context.task.id.to_string(),
        .project_id = context.project.id.to_string(),
        .assistant_id = std::nullopt,
        .event_category = "hook",
        .event_type = "agent_end",
        .event_subtype = std::nullopt,
        .direction = "internal",
        .status = c.outcome.success() ? "ok" : "error",
        .duration_ms = std::nullopt,
        .input_data = std::nullopt,
        .output_data = std::nullopt,
        .metadata = c.metadata,
        .error_message = c.error_message,
        .trace_id = std::nullopt,
        .parent_event_id = std::nullopt};
    EXPECT_EQ(logged_->records.back(), expected);
    EXPECT_EQ(logged_->flushed_after.back(), i + 1);
  }
}

}  // namespace
}  // namespace zq::local_deployment
