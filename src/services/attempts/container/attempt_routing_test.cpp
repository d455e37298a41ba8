/*
 * Drives AttemptRouting with fakes that return preset answers and record what they were asked, on
 * a migrated database holding one project and one task. A test compares the returned start with
 * those records and with the log lines. One test puts the real hot zone tracker in place of its
 * fake, to check scores worked out from stored rows. Fakes and log capture live as long as the
 * test, so repeated calls add to the same records unless these are cleared.
 */
#include "services/attempts/container/attempt_routing.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "services/knowledge/hot_zones/hot_zone_tracker.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/recording_services.h"
#include "utils/async/runtime.h"

namespace zq::services::container::routing_test {
namespace {

using executors::BaseCodingAgent;
using executors::ExecutorProfileId;
using model_router::ComplexityLevel;
using model_router::RoutingResult;
using test::FakeTokenBudget;

class AttemptRoutingTest : public test::MigratedDbTest {
 protected:
  // The base set-up goes first because the project and task are written to its database.
  void SetUp() override {
    MigratedDbTest::SetUp();
    project_ = add_project();
    // Dereferenced twice: once for the query result, once for the optional row inside it.
    task_ = **db::models::Task::find_by_id(pool(), add_task(project_, "Tidy up"));
  }

  // Builds a new AttemptRouting around the same fakes each time, so a changed answer applies from
  // the next call. The local object outlives the coroutine because block_on waits for it.
  RoutedStart route(ExecutorProfileId requested) {
    const AttemptRouting routing({router_, scenarios_, budget_, hot_zones_});
    return utils::block_on(routing.route(pool(), task_, "Tidy up", std::move(requested)));
  }

  // Mind the order: heat comes before the counts in the parameters but after them in the stored
  // record.
  void add_zone(const std::string& path, double heat, std::int64_t accessed, std::int64_t modified) {
    hot_zones_->zones[{project_.to_string(), path}] = {accessed, modified, heat, true};
  }

  // Compares level and full text of a line, whereas logs_.count also accepts a part of one.
  bool logged(spdlog::level::level_enum level, const std::string& message) const {
    const auto lines = logs_.lines();
    return std::ranges::find(lines, test::LogLine{level, message}) != lines.end();
  }

  FakeTokenBudget::Request budget_request(const char* level, const char* scenario, const char* provider) const {
    return {task_.id.to_string(), level, scenario, provider};
  }

  std::shared_ptr<test::FakeModelRouter> router_ = std::make_shared<test::FakeModelRouter>();
  std::shared_ptr<test::FakeScenarioDetector> scenarios_ = std::make_shared<test::FakeScenarioDetector>();
  std::shared_ptr<FakeTokenBudget> budget_ = std::make_shared<FakeTokenBudget>();
  std::shared_ptr<test::FakeHotZones> hot_zones_ = std::make_shared<test::FakeHotZones>();
  utils::Uuid project_;
  db::models::Task task_;
  test::LogCapture logs_;
};

// The level "standard" and the provider "openai" are not set by the test: they come from the
// passthrough result for a CODEX profile.
TEST_F(AttemptRoutingTest, AnExplicitProfileIsKeptUnroutedAndTheBudgetStillAskedAtLevelStandard) {
  // 0.875 is exact in binary, so the expected "0.88" rests on rounding alone and not on a stored
  // value slightly off.
  scenarios_->answer = {token_usage::Scenario::testing, 0.875};
  const ExecutorProfileId explicit_profile{BaseCodingAgent::CODEX, "PLAN", std::nullopt, std::nullopt};
  const RoutedStart routed = route(explicit_profile);

  EXPECT_EQ(routed.profile, explicit_profile);
  // No router was asked, so there is no model, yet the hint still carries the scenario.
  EXPECT_EQ(routed.token_hint, (TokenRecordingHint{std::nullopt, "testing"}));
  EXPECT_EQ(routed.context, std::nullopt);
  EXPECT_TRUE(router_->asked.empty());
  EXPECT_EQ(scenarios_->texts, std::vector<std::string>{"Tidy up"});
  EXPECT_EQ(budget_->requests, std::vector{budget_request("standard", "testing", "openai")});
  EXPECT_TRUE(logged(spdlog::level::debug, "Scenario detection for task 'Tidy up': testing (confidence: 0.88)"))
      << logs_.text();
  EXPECT_TRUE(logged(spdlog::level::debug, "Model router: task 'Tidy up' using explicitly selected executor CODEX"));
  EXPECT_TRUE(logged(spdlog::level::info,
                     "Using legacy profile format (variant-based) executor=CODEX variant=Some(\"PLAN\") "
                     "effective_mode=PLAN"));
  EXPECT_TRUE(logged(spdlog::level::debug, "No hot files to inject into prompt context"));
}

TEST_F(AttemptRoutingTest, AnAutomaticProfileRunsWhatTheRouterChoseWithoutTheAutoVariant) {
  const ExecutorProfileId automatic{BaseCodingAgent::CLAUDE_CODE, "AUTO", std::nullopt, std::nullopt};
  // Here the router returns the automatic profile itself, so the expected profile shows that the
  // variant is dropped after routing.
  RoutingResult kept = RoutingResult::passthrough(automatic);
  kept.level = ComplexityLevel::complex;
  kept.model = "claude-opus-4.6";
  // The opposite case: agent and provider both change, and the budget has to be asked about
  // "openai" instead of the provider of the requested agent.
  RoutingResult moved;
  moved.level = ComplexityLevel::research;
  moved.provider_id = "openai";
  moved.executor_profile_id = ExecutorProfileId::for_agent(BaseCodingAgent::CODEX);
  moved.model = "o1";
  moved.fallback_used = true;
  moved.fallback_reason = "quota_exhausted";
  struct Case {
    RoutingResult answer;
    ExecutorProfileId runs;
    FakeTokenBudget::Request budget;
  };
  const Case cases[] = {
      {kept, ExecutorProfileId::for_agent(BaseCodingAgent::CLAUDE_CODE),
       budget_request("complex", "coding", "anthropic")},
      {moved, ExecutorProfileId::for_agent(BaseCodingAgent::CODEX), budget_request("research", "coding", "openai")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.provider_id);
    // Cleared for each case, since the comparisons below expect exactly one recorded request.
    router_->asked.clear();
    budget_->requests.clear();
    router_->answer = c.answer;
    const RoutedStart routed = route(automatic);
    // The router must receive the variant "AUTO" untouched; removing it before the call would fail
    // here.
    EXPECT_EQ(router_->asked, std::vector{automatic});
    EXPECT_EQ(routed.profile, c.runs);
    EXPECT_EQ(routed.token_hint, (TokenRecordingHint{c.answer.model, "coding"}));
    EXPECT_EQ(budget_->requests, std::vector{c.budget});
  }
  // The capture is not reset in the loop, so this covers both cases.
  EXPECT_EQ(logs_.count("explicitly selected"), 0);
}

// The profile stays DROID after a denial as well as after an error; only the level and wording of
// the log line differ.
TEST_F(AttemptRoutingTest, ADeniedBudgetIsAWarningAndAFailedCheckADebugLineAndTheStartGoesOn) {
  budget_->answer = token_usage::BudgetCheckResult{.allowed = false,
                                                   .deny_reason = "Task cost $0.5000 exceeds budget $0.50"};
  EXPECT_EQ(route(ExecutorProfileId::for_agent(BaseCodingAgent::DROID)).profile.executor, BaseCodingAgent::DROID);
  // The error text gains the prefix "Database error: " when printed, hence the longer line
  // expected below.
  budget_->answer = std::unexpected(token_usage::BudgetError{"database is locked"});
  EXPECT_EQ(route(ExecutorProfileId::for_agent(BaseCodingAgent::DROID)).profile.executor, BaseCodingAgent::DROID);
  EXPECT_TRUE(logged(spdlog::level::warn,
                     "Budget exceeded for task 'Tidy up': Task cost $0.5000 exceeds budget $0.50. Proceeding with "
                     "advisory warning."))
      << logs_.text();
  EXPECT_TRUE(logged(spdlog::level::debug,
                     "Budget check skipped (no policies configured): Database error: database is locked"))
      << logs_.text();
}

// The mode alone selects the unified form; the variant is left empty.
TEST_F(AttemptRoutingTest, AModeSetProfileIsLoggedInTheUnifiedForm) {
  route({BaseCodingAgent::CLAUDE_CODE, std::nullopt, executors::UnifiedAgentMode::APPROVALS, "opus"});
  EXPECT_EQ(logs_.count("Using unified profile format (mode + model_id) executor=CLAUDE_CODE mode=APPROVALS "
                        "model_id=Some(\"opus\")"),
            1)
      << logs_.text();
}

// Heat is 3 * modified + accessed here: g.cpp has 9 + 2 = 11, b.cpp 6 + 4 = 10, e.cpp 6, d.cpp 3 +
// 2 = 5 and c.cpp 3. With a.cpp at 1 and f.cpp at 0, these two fall outside the limit of five.
TEST_F(AttemptRoutingTest, RealHotZonesNameTheFiveHottestFilesOfTheProject) {
  struct Zone {
    const char* path;
    int accessed, modified;
  } zones[] = {{"a.cpp", 1, 0}, {"b.cpp", 4, 2}, {"c.cpp", 0, 1}, {"d.cpp", 2, 1},
               {"e.cpp", 6, 0}, {"f.cpp", 0, 0}, {"g.cpp", 2, 3}};
  for (const auto& z : zones)
    ASSERT_TRUE(db::execute(pool(),
                            "INSERT INTO hot_zones (project_id, file_path, access_count, modify_count) VALUES (?, ?, ?, ?)",
                            project_.to_string(), z.path, z.accessed, z.modified));
  // Nine modifications would score 27 and lead the list if files of other projects were let in.
  ASSERT_TRUE(db::execute(pool(), "INSERT INTO hot_zones (project_id, file_path, modify_count) VALUES ('o', 'x', 9)"));
  const AttemptRouting routing({router_, scenarios_, budget_, std::make_shared<hot_zones::HotZoneTracker>()});
  const RoutedStart routed =
      utils::block_on(routing.route(pool(), task_, "Tidy up", ExecutorProfileId::for_agent(BaseCodingAgent::DROID)));
  EXPECT_EQ(routed.context,
            "\n<project-context>\nFrequently accessed files in this project:\n"
            "- g.cpp (heat: 11.0, accessed: 2, modified: 3)\n"
            "- b.cpp (heat: 10.0, accessed: 4, modified: 2)\n"
            "- e.cpp (heat: 6.0, accessed: 6, modified: 0)\n"
            "- d.cpp (heat: 5.0, accessed: 2, modified: 1)\n"
            "- c.cpp (heat: 3.0, accessed: 0, modified: 1)\n"
            "</project-context>\n\n");
}

// Zones are added out of order so that the ranking has to come from the heat. The values also show
// the rounding: 4.24 prints as 4.2 and 1.04 as 1.0, while c.cpp at 0.5 and f.cpp at 0.25 are cut
// off.
TEST_F(AttemptRoutingTest, TheFiveHottestFilesOfTheProjectGoInFrontHottestFirst) {
  add_zone("a.cpp", 1.04, 1, 0);
  add_zone("b.cpp", 9.96, 3, 2);
  add_zone("c.cpp", 0.5, 0, 0);
  add_zone("d.cpp", 4.24, 1, 1);
  add_zone("e.cpp", 2.0, 2, 0);
  add_zone("f.cpp", 0.25, 0, 0);
  add_zone("g.cpp", 3.0, 0, 1);
  // By far the hottest file, but of another project, so it must not appear.
  hot_zones_->zones[{utils::Uuid::new_v4().to_string(), "other.cpp"}] = {1, 1, 100.0, true};
  // Leaves 6 of the project's 7 files indexed, which is 85.7 and gives the 86% in the log line.
  hot_zones_->zones[{project_.to_string(), "c.cpp"}].indexed = false;

  const RoutedStart routed = route(ExecutorProfileId::for_agent(BaseCodingAgent::DROID));
  EXPECT_EQ(routed.context,
            "\n<project-context>\nFrequently accessed files in this project:\n"
            "- b.cpp (heat: 10.0, accessed: 3, modified: 2)\n"
            "- d.cpp (heat: 4.2, accessed: 1, modified: 1)\n"
            "- g.cpp (heat: 3.0, accessed: 0, modified: 1)\n"
            "- e.cpp (heat: 2.0, accessed: 2, modified: 0)\n"
            "- a.cpp (heat: 1.0, accessed: 1, modified: 0)\n"
            "</project-context>\n\n");
  ASSERT_EQ(hot_zones_->refreshes.size(), 1u);
  const auto& refresh = hot_zones_->refreshes[0];
  EXPECT_EQ(refresh.project_id, project_.to_string());
  // No file path means that the refresh covers the whole project.
  EXPECT_EQ(refresh.file_path, std::nullopt);
  EXPECT_EQ(refresh.weights.modification, 3.0);
  EXPECT_EQ(refresh.weights.access, 1.0);
  EXPECT_EQ(refresh.weights.half_life_days, 7.0);
  EXPECT_EQ(logs_.count("Injected 5 hot file(s) into prompt context (coverage: 86%)"), 1) << logs_.text();
}

TEST_F(AttemptRoutingTest, AFailingHotZoneReadGivesNoContext) {
  // With a file present, a missing context can only come from the failure and not from an empty
  // list.
  add_zone("a.cpp", 1.0, 1, 0);
  hot_zones_->failure = "no such table: hot_zones";
  EXPECT_EQ(route(ExecutorProfileId::for_agent(BaseCodingAgent::DROID)).context, std::nullopt);
  EXPECT_EQ(logs_.count("Context injection skipped: no such table: hot_zones"), 1) << logs_.text();
}

}  // namespace
}  // namespace zq::services::container::routing_test
