/*
 * Runs the quota router against a scripted quota source, with the routed task read back from a
 * migrated database. A test fills the source with quota checks and provider configurations, calls
 * the fixture's route(), then compares the result with what the source saw: the providers asked,
 * in order, and the decision recorded. The source is shared between fixture and router, so it can
 * be inspected after the run. The last test needs no database and checks the two lookup functions
 * alone.
 */
#include "services/usage/model_router/quota_model_router.h"

#include <gtest/gtest.h>

#include <functional>

#include "db/models/task.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/recording_quotas.h"
#include "utils/async/runtime.h"

namespace zq::services::model_router {
namespace {

using executors::BaseCodingAgent;
using executors::ExecutorProfileId;
using test::RecordingQuotas;

// Variant, mode and model are all set, so a case that keeps the request shows that the whole
// profile survives and not just its agent.
const ExecutorProfileId kAutoClaude{BaseCodingAgent::CLAUDE_CODE, "AUTO", executors::UnifiedAgentMode::PLAN, "opus"};

// route() builds a new router on whatever quotas_ points to at that moment, so a test may swap the
// source between two runs.
class QuotaModelRouterTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the project and task added below go into its database.
    MigratedDbTest::SetUp();
    // One complex keyword: a standard task.
    task_id_ = add_task(add_project(), "Refactor the login form");
  }
  RoutingResult route(const ExecutorProfileId& requested = kAutoClaude) {
    // The first value() unwraps the query and the second the row, so a failed query or a missing
    // task throws and fails the test.
    const auto task = db::models::Task::find_by_id(pool(), task_id_).value().value();
    QuotaModelRouter router(quotas_);
    // route() takes the task by reference and returns an awaitable, so the task and the router
    // must stay alive until block_on has finished it.
    auto op = router.route(pool(), task, requested);
    return utils::block_on(std::move(op));
  }

  utils::Uuid task_id_;
  std::shared_ptr<RecordingQuotas> quotas_ = std::make_shared<RecordingQuotas>();
};

// One scripted situation and its expected outcome. An empty utilization means that no quota figure
// was obtained. In the rows that move, the chosen provider ends the asked list twice in a row,
// while one that was tried and dropped appears once per try.
struct RouteCase {
  const char* name;
  std::function<void(RecordingQuotas&)> quotas;
  ExecutorProfileId profile;
  std::string provider;
  std::optional<double> utilization;
  std::vector<std::string> asked;
};

TEST_F(QuotaModelRouterTest, KeepsAProviderWithCapacityAndOtherwiseFallsBackInOrder) {
  const ExecutorProfileId codex = ExecutorProfileId::for_agent(BaseCodingAgent::CODEX);
  const ExecutorProfileId gemini = ExecutorProfileId::for_agent(BaseCodingAgent::GEMINI);
  // Uses up the requested provider: 0.97 counts as exhausted although it is below 1. The cases
  // capture this lambda by reference, so they can run only inside this test body.
  const auto exhausted = [](RecordingQuotas& q, std::optional<std::string> fallback) {
    q.checks["anthropic"] = {RecordingQuotas::used(0.97)};
    q.configs["anthropic"] = RecordingQuotas::config("anthropic", fallback);
  };
  const RouteCase cases[] = {
      {"capacity",
       [](RecordingQuotas& q) { q.checks["anthropic"] = {RecordingQuotas::used(0.4)}; },
       kAutoClaude,
       "anthropic",
       0.4,
       {"anthropic"}},
      {"no configuration of the requested provider",
       [](RecordingQuotas&) {},
       kAutoClaude,
       "anthropic",
       std::nullopt,
       {"anthropic"}},
      {"the configured fallback with capacity",
       [&](RecordingQuotas& q) {
         exhausted(q, "openai");
         q.checks["openai"] = {RecordingQuotas::used(0.2)};
         q.configs["openai"] = RecordingQuotas::config("openai");
       },
       codex,
       "openai",
       0.2,
       {"anthropic", "openai", "openai"}},
      {"a fallback whose checks fail is eligible and keeps the earlier figure",
       [&](RecordingQuotas& q) {
         exhausted(q, "openai");
         // A failed check does not rule the fallback out, but it brings no figure either, so the
         // result still carries the 0.97 measured for anthropic.
         q.checks["openai"] = {RecordingQuotas::failing()};
         q.configs["openai"] = RecordingQuotas::config("openai");
       },
       codex,
       "openai",
       0.97,
       {"anthropic", "openai", "openai"}},
      {"a fallback without capacity: the enabled list in order, without the requested provider",
       [&](RecordingQuotas& q) {
         exhausted(q, "openai");
         q.checks["openai"] = {RecordingQuotas::used(0.99)};
         q.checks["google"] = {RecordingQuotas::used(0.1)};
         q.configs["openai"] = RecordingQuotas::config("openai");
         // The list repeats both earlier providers. anthropic is passed over without being asked
         // again, openai is asked a second time and is still full at 0.99, and google wins with
         // 0.1.
         q.enabled = {RecordingQuotas::config("anthropic"), RecordingQuotas::config("openai"),
                      RecordingQuotas::config("google")};
       },
       gemini,
       "google",
       0.1,
       {"anthropic", "openai", "openai", "google", "google"}},
      {"a disabled fallback",
       [&](RecordingQuotas& q) {
         exhausted(q, "openai");
         q.checks["openai"] = {RecordingQuotas::used(0.1)};
         // With 0.1 used there is capacity, so only the false flag can turn openai down. It is
         // still asked once before the search goes on to the list.
         q.configs["openai"] = RecordingQuotas::config("openai", std::nullopt, false);
         q.checks["google"] = {RecordingQuotas::failing()};
         q.enabled = {RecordingQuotas::config("google")};
       },
       gemini,
       "google",
       0.97,
       {"anthropic", "openai", "google", "google"}},
      {"a fallback without configuration",
       [&](RecordingQuotas& q) {
         exhausted(q, "openai");
         // openai has capacity but no entry in configs, and capacity alone does not make it the
         // fallback.
         q.checks["openai"] = {RecordingQuotas::used(0.1)};
         q.checks["google"] = {RecordingQuotas::used(0.3)};
         q.enabled = {RecordingQuotas::config("google")};
       },
       gemini,
       "google",
       0.3,
       {"anthropic", "openai", "google", "google"}},
      {"a candidate without an agent keeps the request",
       [&](RecordingQuotas& q) {
         exhausted(q, std::nullopt);
         // windsurf is wholly unused, yet provider_to_executor_name has no agent for it. The
         // request therefore stays, together with the requested provider's 0.97.
         q.checks["windsurf"] = {RecordingQuotas::used(0.0)};
         q.enabled = {RecordingQuotas::config("windsurf")};
       },
       kAutoClaude,
       "anthropic",
       0.97,
       {"anthropic", "windsurf"}},
      {"no candidate keeps the request and its utilization",
       [&](RecordingQuotas& q) {
         exhausted(q, "openai");
         // Utilization may exceed 1. openai is asked once as the configured fallback and once more
         // from the list, and is full both times.
         q.checks["openai"] = {RecordingQuotas::used(1.2)};
         q.enabled = {RecordingQuotas::config("anthropic"), RecordingQuotas::config("openai")};
       },
       kAutoClaude,
       "anthropic",
       0.97,
       {"anthropic", "openai", "openai"}},
      {"an unreadable list keeps the request",
       [&](RecordingQuotas& q) {
         // Without a configured fallback the enabled list is the next place to look, and its
         // failure must end in the original request, not in an error.
         exhausted(q, std::nullopt);
         q.enabled_fails = true;
       },
       kAutoClaude,
       "anthropic",
       0.97,
       {"anthropic"}},
  };
  for (const auto& c : cases) {
    // A fresh source per case keeps scripted answers, asked ids and recorded decisions from
    // leaking into the next one.
    quotas_ = std::make_shared<RecordingQuotas>();
    c.quotas(*quotas_);
    const auto r = route();
    // Only the rows expecting codex or gemini have moved, so the flag and the reason follow from
    // the profile and need no columns of their own.
    const bool moved = c.profile != kAutoClaude;
    EXPECT_EQ(r.executor_profile_id, c.profile) << c.name;
    EXPECT_EQ(r.provider_id, c.provider) << c.name;
    EXPECT_EQ(r.provider_utilization, c.utilization) << c.name;
    EXPECT_EQ(r.fallback_used, moved) << c.name;
    EXPECT_EQ(r.fallback_reason, moved ? std::optional<std::string>("quota_exhausted") : std::nullopt) << c.name;
    EXPECT_EQ(r.level, ComplexityLevel::standard) << c.name;
    // The model must belong to the provider finally selected, not to the one requested.
    EXPECT_EQ(r.model, recommended_model(c.provider, ComplexityLevel::standard)) << c.name;
    EXPECT_EQ(quotas_->asked, c.asked) << c.name;
    // Stops the test here, since the next lines read element 0.
    ASSERT_EQ(quotas_->recorded.size(), 1u) << c.name;
    EXPECT_EQ(quotas_->recorded[0].selected_provider_id, c.provider) << c.name;
    EXPECT_EQ(quotas_->recorded[0].routed_executor, std::string(executors::to_string(c.profile.executor))) << c.name;
  }
}

TEST_F(QuotaModelRouterTest, TheAuditRecordHoldsTheDecisionAndItsSignals) {
  quotas_->checks["anthropic"] = {RecordingQuotas::used(0.97)};
  quotas_->configs["anthropic"] = RecordingQuotas::config("anthropic", "openai");
  quotas_->checks["openai"] = {RecordingQuotas::used(0.25)};
  quotas_->configs["openai"] = RecordingQuotas::config("openai");
  // The capture has to exist before route() runs, or the lines checked below would be missed.
  test::LogCapture log;
  const auto r = route();
  EXPECT_EQ(r.model, "gpt-4o");
  ASSERT_EQ(quotas_->recorded.size(), 1u);
  const auto& d = quotas_->recorded[0];
  // The whole record is compared, so a field not named here must hold its default. The signals are
  // compared as text, which also fixes their key order and number format; the prompt is 23
  // characters long.
  EXPECT_EQ(d, (db::models::CreateRoutingDecision{
                   .task_id = task_id_.to_string(),
                   .complexity_level = "standard",
                   .complexity_score = r.score,
                   .complexity_signals = R"({"prompt_length":23,"prompt_length_score":0.1,"keyword_score":0.35,)"
                                         R"("matched_keywords":["+complex:refactor"],"file_reference_count":0,)"
                                         R"("file_reference_score":0.0,"overall_score":0.2425})",
                   .selected_provider_id = "openai",
                   .selected_model = "gpt-4o",
                   .original_executor = "CLAUDE_CODE",
                   .routed_executor = "CODEX",
                   .fallback_used = true,
                   .fallback_reason = "quota_exhausted",
                   .provider_utilization = 0.25,
               }));
  EXPECT_EQ(log.count("Model router: task 'Refactor the login form' routed from CLAUDE_CODE to CODEX "
                      "(reason: Some(\"quota_exhausted\"))"),
            1)
      << log.text();
  // The log writes the level as Standard while the record holds "standard", and it shows the score
  // 0.2425 with two decimals as 0.24.
  EXPECT_EQ(log.count("Model router: task 'Refactor the login form' classified as Standard (score: 0.24), "
                      "model: Some(\"gpt-4o\"), using CODEX"),
            1)
      << log.text();
}

TEST_F(QuotaModelRouterTest, AFailingInsertIsOneWarningAndTheSameResult) {
  quotas_->checks["anthropic"] = {RecordingQuotas::used(0.5)};
  // The result of a working insert is the reference; the second run gets the same quota answers
  // and differs only in the failing record.
  const auto stored = route();
  quotas_ = std::make_shared<RecordingQuotas>();
  quotas_->checks["anthropic"] = {RecordingQuotas::used(0.5)};
  quotas_->record_fails = true;
  test::LogCapture log;
  EXPECT_EQ(route(), stored);
  EXPECT_EQ(log.count("Failed to record routing decision: database is locked"), 1) << log.text();
  // Counting the bare prefix as well rules out a second warning with another cause.
  EXPECT_EQ(log.count("Failed to record routing decision"), 1);
}

TEST(RecommendedModel, ByProviderAndLevelAndNoneForOthers) {
  EXPECT_EQ(recommended_model("anthropic", ComplexityLevel::trivial), "claude-haiku-4.5");
  EXPECT_EQ(recommended_model("anthropic", ComplexityLevel::research), "claude-opus-4.6");
  EXPECT_EQ(recommended_model("openai", ComplexityLevel::complex), "o1");
  EXPECT_EQ(recommended_model("qwen", ComplexityLevel::standard), "qwen-plus");
  EXPECT_EQ(recommended_model("google", ComplexityLevel::complex), "gemini-2.0-pro");
  // "cursor" has an agent but no model table, and "Anthropic" fails because ids are matched with
  // their case.
  for (const char* none : {"unknown", "cursor", "Anthropic", ""})
    EXPECT_EQ(recommended_model(none, ComplexityLevel::standard), std::nullopt) << none;
  EXPECT_EQ(provider_to_executor_name("cursor"), "CURSOR_AGENT");
  EXPECT_EQ(provider_to_executor_name("amp"), "AMP");
  EXPECT_EQ(provider_to_executor_name("windsurf"), std::nullopt);
  EXPECT_EQ(provider_to_executor_name("OpenAI"), std::nullopt);
}

}  // namespace
}  // namespace zq::services::model_router
