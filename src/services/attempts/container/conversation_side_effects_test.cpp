#include "services/attempts/container/conversation_side_effects.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "db/models/token_usage.h"
#include "db/query.h"
#include "services/knowledge/hot_zones/hot_zone_tracker.h"
#include "services/usage/token_usage/stored_token_usage.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/recording_services.h"
#include "utils/async/runtime.h"
#include "utils/text/text.h"

namespace zq::services::container::side_effects_test {
namespace {

using ai_log_writer::CreateAiInteractionLog;
using executors::logs::NormalizedEntry;
using executors::logs::ToolStatus;
using json = nlohmann::ordered_json;
namespace entry_type = executors::logs::entry_type;
namespace tool_status = executors::logs::tool_status;
namespace action = executors::logs::action;

NormalizedEntry entry(executors::logs::NormalizedEntryType type, std::string content = "") {
  return NormalizedEntry{std::nullopt, std::move(type), std::move(content), std::nullopt};
}

NormalizedEntry tool(ToolStatus status, executors::logs::ActionType what = action::FileRead{"src/main.rs"}) {
  return entry(entry_type::ToolUse{"Read", std::move(what), std::move(status)});
}

class ConversationSideEffectsTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    steps_.emplace(pool(), ConversationSideEffectsServices{token_usage_, hot_zones_, logged_, emitted_});
    project_ = add_project();
    task_ = add_task(project_);
    session_ = add_session(add_workspace(task_), "CLAUDE_CODE", "2026-01-01 00:00:00");
    process_ = add_process(session_, "codingagent", "running", "2026-01-01 00:00:00");
    ASSERT_TRUE(db::execute(pool(), "UPDATE execution_processes SET executor_action = ? WHERE id = ?",
                            json{{"typ",
                                  {{"type", "CodingAgentInitialRequest"},
                                   {"prompt", "p"},
                                   {"executor_profile_id", {{"executor", "CLAUDE_CODE"}, {"variant", "PLAN"}}}}},
                                 {"next_action", nullptr}}
                                .dump(),
                            process_));
  }

  // Hands the entries over in turn, as one persistence task does.
  void handle(const std::vector<NormalizedEntry>& entries, const std::optional<TokenRecordingHint>& hint = {},
              std::optional<utils::Uuid> process = {}) {
    for (const auto& e : entries)
      utils::block_on(steps_->handle(e, process.value_or(process_), hint, context_));
  }

  // The context is loaded by the first entry that asks for it.
  void load_context() { handle({entry(entry_type::SystemMessage{})}); }

  std::int64_t access_count(const std::string& path) { return hot_zones_->zones[{project_.to_string(), path}].access_count; }

  std::shared_ptr<test::RecordingTokenUsage> token_usage_ = std::make_shared<test::RecordingTokenUsage>();
  std::shared_ptr<test::FakeHotZones> hot_zones_ = std::make_shared<test::FakeHotZones>();
  std::shared_ptr<test::RecordingAiLogWriter> logged_ = std::make_shared<test::RecordingAiLogWriter>();
  std::shared_ptr<test::RecordingHookEmitter> emitted_ = std::make_shared<test::RecordingHookEmitter>();
  std::optional<ConversationSideEffects> steps_;  // over the pool SetUp opens
  ExecutionContextCache context_;
  utils::Uuid project_, task_, session_, process_;
  test::LogCapture logs_;
};

TEST_F(ConversationSideEffectsTest, ATokenReportIsRecordedWithTheContextTheHintAndThePrice) {
  token_usage_->price = 0.25;
  handle({entry(executors::logs::TokenUsageInfo{1500, 200000, 1000, 500})},
         TokenRecordingHint{"claude-sonnet-4.5", "testing"});

  ASSERT_EQ(token_usage_->records.size(), 1u);
  token_usage::CreateTokenUsageRecord expected;
  expected.execution_process_id = process_.to_string();
  expected.session_id = session_.to_string();
  expected.task_id = task_.to_string();
  expected.project_id = project_.to_string();
  expected.executor_type = "CLAUDE_CODE";
  expected.executor_profile = "CLAUDE_CODE";
  expected.model_name = "claude-sonnet-4.5";
  expected.input_tokens = 1000;
  expected.output_tokens = 500;
  expected.total_tokens = 1500;
  expected.context_window = 200000;
  expected.estimated_cost_usd = 0.25;
  expected.scenario = "testing";
  expected.action_type = "initial";
  EXPECT_EQ(token_usage_->records[0], expected);
  ASSERT_EQ(token_usage_->price_asks.size(), 1u);
  const auto& ask = token_usage_->price_asks[0];
  EXPECT_EQ(std::tie(ask.executor_type, ask.model_name, ask.input_tokens, ask.output_tokens),
            std::make_tuple(std::string("CLAUDE_CODE"), std::optional<std::string>("claude-sonnet-4.5"), 1000u, 500u));
  // The context loaded here serves the rest of the task.
  ASSERT_TRUE(context_);
  EXPECT_EQ(context_->execution_process.id, process_);
}

TEST_F(ConversationSideEffectsTest, TheStoredServiceKeepsOneRowPerReportPricedByTheSeededList) {
  ConversationSideEffects stored(pool(), ConversationSideEffectsServices{
                                             std::make_shared<token_usage::StoredTokenUsage>(), hot_zones_, logged_,
                                             emitted_});
  for (const auto& hint : {std::optional<TokenRecordingHint>(TokenRecordingHint{"claude-sonnet-4.5", "testing"}),
                           std::optional<TokenRecordingHint>()})
    utils::block_on(stored.handle(entry(executors::logs::TokenUsageInfo{1'100'000, 200000, 1'000'000, 100'000}),
                                  process_, hint, context_));

  auto rows = db::models::TokenUsageRecord::find_by_query(pool(), {.task_id = task_.to_string()});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  std::vector<std::pair<std::optional<std::string>, std::optional<double>>> priced;
  for (const auto& r : *rows) priced.emplace_back(r.model_name, r.estimated_cost_usd);
  std::ranges::sort(priced);
  // Without a model the provider's first row prices it: claude-haiku-4.5.
  EXPECT_EQ(priced, (decltype(priced){{std::nullopt, 1.5}, {"claude-sonnet-4.5", 4.5}}));
  EXPECT_EQ((*rows)[0].executor_type, "CLAUDE_CODE");
  EXPECT_EQ((*rows)[0].execution_process_id, process_.to_string());
}

TEST_F(ConversationSideEffectsTest, WithoutContextOrHintTheReportIsStillRecordedWithItsDefaults) {
  const auto unknown = utils::Uuid::new_v4();
  handle({entry(executors::logs::TokenUsageInfo{42, 1000, std::nullopt, std::nullopt})}, std::nullopt, unknown);

  ASSERT_EQ(token_usage_->records.size(), 1u);
  const auto& record = token_usage_->records[0];
  EXPECT_EQ(record.execution_process_id, unknown.to_string());
  EXPECT_EQ(record.session_id, std::nullopt);
  EXPECT_EQ(record.task_id, std::nullopt);
  EXPECT_EQ(record.project_id, std::nullopt);
  EXPECT_EQ(record.executor_type, "unknown");
  EXPECT_EQ(record.executor_profile, std::nullopt);
  EXPECT_EQ(record.model_name, std::nullopt);
  EXPECT_EQ(std::tie(record.input_tokens, record.output_tokens, record.total_tokens, record.context_window),
            std::make_tuple(0, 0, 42, 1000));
  EXPECT_EQ(record.estimated_cost_usd, std::nullopt);
  EXPECT_EQ(record.scenario, "coding");
  EXPECT_EQ(logs_.count("Failed to load execution context for token recording (execution " + unknown.to_string() +
                        "): "),
            1)
      << logs_.text();
  EXPECT_FALSE(context_);

  token_usage_->refuse = true;
  handle({entry(executors::logs::TokenUsageInfo{1, 1, 1, 1})});
  EXPECT_EQ(logs_.count("Failed to record token usage for execution " + process_.to_string() + ": refused"), 1)
      << logs_.text();
}

TEST_F(ConversationSideEffectsTest, AFileReadRaisesTheAccessCountOfTheRealHotZone) {
  steps_.emplace(pool(), ConversationSideEffectsServices{token_usage_, std::make_shared<hot_zones::HotZoneTracker>(),
                                                         logged_, emitted_});
  load_context();
  handle({tool(tool_status::Created{}), tool(tool_status::Created{}, action::FileEdit{"src/lib.rs", {}})});
  auto counts = db::fetch_all<std::tuple<std::string, std::int64_t, std::int64_t, double>>(
      pool(), "SELECT file_path, access_count, modify_count, heat_score FROM hot_zones WHERE project_id = ?"
              " ORDER BY file_path",
      project_.to_string());
  ASSERT_TRUE(counts);
  ASSERT_EQ(counts->size(), 2u);
  EXPECT_EQ(std::get<0>((*counts)[0]), "src/lib.rs");
  EXPECT_EQ(std::get<2>((*counts)[0]), 1);
  EXPECT_EQ(std::get<0>((*counts)[1]), "src/main.rs");
  EXPECT_EQ(std::get<1>((*counts)[1]), 1);
  EXPECT_GT(std::get<3>((*counts)[1]), 0.99);  // rescored by the tracking
}

TEST_F(ConversationSideEffectsTest, HotZonesCountEveryPatchOfAFileToolOnceTheContextIsKnown) {
  handle({tool(tool_status::Created{})});
  EXPECT_TRUE(hot_zones_->zones.empty()) << "no context was cached before this entry";
  ASSERT_TRUE(context_);

  handle({tool(tool_status::Created{}), tool(tool_status::Success{})});
  EXPECT_EQ(access_count("src/main.rs"), 2);
  handle({tool(tool_status::Created{}, action::FileEdit{"src/lib.rs", {}})});
  const auto& edited = hot_zones_->zones[{project_.to_string(), "src/lib.rs"}];
  EXPECT_EQ(edited.modify_count, 1);
  EXPECT_FALSE(edited.indexed);
  ASSERT_EQ(hot_zones_->refreshes.size(), 3u);
  EXPECT_EQ(hot_zones_->refreshes[2].file_path, "src/lib.rs");
  EXPECT_EQ(hot_zones_->refreshes[2].weights.modification, 3.0);
  EXPECT_EQ(hot_zones_->refreshes[2].weights.access, 1.0);
  EXPECT_EQ(hot_zones_->refreshes[2].weights.half_life_days, 7.0);

  hot_zones_->failure = "database is locked";
  handle({tool(tool_status::Success{})});
  EXPECT_EQ(logs_.count("Hot zone tracking failed for 'src/main.rs': database is locked"), 1) << logs_.text();
  EXPECT_EQ(logged_->records.size(), 5u) << "a failed hot zone leaves the interaction log alone";
}

TEST_F(ConversationSideEffectsTest, EachEntryKindGivesItsRecordAndHook) {
  load_context();
  const json read = {{"action", "file_read"}, {"path", "src/main.rs"}};
  const json process_context = {
      {"taskId", task_.to_string()}, {"projectId", project_.to_string()}, {"sessionKey", process_.to_string()}};
  struct Case {
    NormalizedEntry entry;
    std::string category, type;
    std::optional<std::string> subtype, direction, status, input, output, error;
    std::optional<std::string> hook;
    json event;
  };
  const Case cases[] = {
      {entry(entry_type::UserMessage{}, "hello"), "message", "message_received", {}, "inbound", {}, "hello", {}, {},
       "message_received", {{"from", "user"}, {"content", "hello"}}},
      {entry(entry_type::AssistantMessage{}, "done"), "message", "message_sent", {}, "outbound", {}, {}, "done", {},
       "message_sent", {{"to", "user"}, {"content", "done"}, {"success", true}}},
      {entry(entry_type::Thinking{}, "hmm"), "agent", "thinking", {}, "internal", {}, {}, "hmm", {}, {}, {}},
      {entry(entry_type::ErrorMessage{executors::logs::entry_error::SetupRequired{}}, "log in first"), "agent",
       "error", {}, {}, "error", {}, "log in first", "SetupRequired", "agent_end",
       {{"success", false}, {"error", "SetupRequired"}, {"content", "log in first"}}},
      {entry(entry_type::ErrorMessage{executors::logs::entry_error::Other{}}, "boom"), "agent", "error", {}, {},
       "error", {}, "boom", "Other", "agent_end", {{"success", false}, {"error", "Other"}, {"content", "boom"}}},
      {tool(tool_status::Created{}), "tool_call", "before_tool_call", "Read", "outbound", {}, read.dump(), {}, {},
       "before_tool_call", {{"toolName", "Read"}, {"params", read}}},
      {tool(tool_status::Success{}), "tool_call", "after_tool_call", "Read", "inbound", "ok", read.dump(), {}, {},
       "after_tool_call", {{"toolName", "Read"}, {"params", read}, {"error", nullptr}}},
      {tool(tool_status::Failed{}), "tool_call", "after_tool_call", "Read", "inbound", "error", read.dump(), {},
       "Failed", "after_tool_call", {{"toolName", "Read"}, {"params", read}, {"error", "Failed"}}},
      {tool(tool_status::TimedOut{}), "tool_call", "after_tool_call", "Read", "inbound", "error", read.dump(), {},
       "TimedOut", "after_tool_call", {{"toolName", "Read"}, {"params", read}, {"error", "TimedOut"}}},
      {tool(tool_status::Denied{"not \"there\""}), "tool_call", "after_tool_call", "Read", "inbound", "error",
       read.dump(), {}, R"(Denied { reason: Some("not \"there\"") })", "after_tool_call",
       {{"toolName", "Read"}, {"params", read}, {"error", R"(Denied { reason: Some("not \"there\"") })"}}},
      {tool(tool_status::Denied{}), "tool_call", "after_tool_call", "Read", "inbound", "error", read.dump(), {},
       "Denied { reason: None }", "after_tool_call",
       {{"toolName", "Read"}, {"params", read}, {"error", "Denied { reason: None }"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.error.value_or(""));
    logged_->records.clear();
    emitted_->hooks.clear();
    handle({c.entry});
    ASSERT_EQ(logged_->records.size(), 1u);
    CreateAiInteractionLog expected;
    expected.session_id = expected.execution_process_id = process_.to_string();
    expected.task_id = task_.to_string();
    expected.project_id = project_.to_string();
    expected.event_category = c.category;
    expected.event_type = c.type;
    expected.event_subtype = c.subtype;
    expected.direction = c.direction;
    expected.status = c.status;
    expected.input_data = c.input;
    expected.output_data = c.output;
    expected.error_message = c.error;
    EXPECT_EQ(logged_->records[0], expected);
    if (!c.hook) {
      EXPECT_TRUE(emitted_->hooks.empty());
      continue;
    }
    ASSERT_EQ(emitted_->hooks.size(), 1u);
    EXPECT_EQ(emitted_->hooks[0].name, *c.hook);
    EXPECT_EQ(emitted_->hooks[0].event.dump(), c.event.dump());
    EXPECT_EQ(emitted_->hooks[0].context.dump(), process_context.dump());
  }
}

TEST_F(ConversationSideEffectsTest, QuietEntriesAndCallsWaitingForApprovalGiveNothing) {
  const auto now = utils::Timestamp{};
  handle({tool(tool_status::PendingApproval{"a1", now, now}), entry(entry_type::UserFeedback{"Read"}, "no"),
          entry(entry_type::SystemMessage{}, "s"), entry(entry_type::Loading{}), entry(entry_type::NextAction{}),
          entry(executors::logs::TokenUsageInfo{1, 1, 1, 1})});
  EXPECT_TRUE(logged_->records.empty());
  EXPECT_TRUE(emitted_->hooks.empty());
}

TEST_F(ConversationSideEffectsTest, LongTextsAreCutAtACharacterBoundaryAndAnUnknownProcessHasOnlyItsKey) {
  std::string long_text;
  while (long_text.size() < 5000) long_text += "\u20AC";  // three bytes each
  const auto unknown = utils::Uuid::new_v4();
  handle({entry(entry_type::AssistantMessage{}, long_text)}, std::nullopt, unknown);

  ASSERT_EQ(logged_->records.size(), 1u);
  const std::string& cut = *logged_->records[0].output_data;
  EXPECT_EQ(cut.size(), 2046u);
  EXPECT_TRUE(utils::is_valid_utf8(cut));
  EXPECT_EQ(logged_->records[0].task_id, std::nullopt);
  ASSERT_EQ(emitted_->hooks.size(), 1u);
  EXPECT_EQ(emitted_->hooks[0].event["content"], cut);
  EXPECT_EQ(emitted_->hooks[0].context.dump(), json({{"sessionKey", unknown.to_string()}}).dump());
}

}  // namespace
}  // namespace zq::services::container::side_effects_test
