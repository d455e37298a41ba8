/*
 * Checks the usage analysis and the weekly report through their routes, as both take a date range
 * and can fail in the database. The first test stores one record by SQL and looks for it in both
 * answers; the second drops tables to see which error text reaches the client.
 */
#include "server/routes/routes_test_fixture.h"

namespace zq::server::routes::testing {
namespace {

using TokensAnalysis = ApiTest;
using J = nlohmann::json;

TEST_F(TokensAnalysis, TheAnalysisAndTheWeeklyReportAnswerInTheEnvelope) {
  // Inserted by SQL because the test needs a fixed created_at inside the range asked for below.
  sql("INSERT INTO token_usage_records (executor_type, total_tokens, estimated_cost_usd, created_at)"
      " VALUES ('CODEX', 20000, 1.5, '2026-01-09 10:00:00.000')");
  auto analysis = call("GET", "/api/tokens/analysis?from_date=2026-01-08&to_date=2026-01-15");
  ASSERT_EQ(analysis.status, 200u) << analysis.body;
  const auto a = json(analysis);
  EXPECT_EQ(a["success"], true);
  EXPECT_EQ(a["data"]["total_records"], 1);
  EXPECT_EQ(a["data"]["complexity_stats"][0]["level"], "standard");

  auto report = call("GET", "/api/tokens/weekly-report?from_date=2026-01-08&to_date=2026-01-15");
  ASSERT_EQ(report.status, 200u) << report.body;
  const auto r = json(report)["data"];
  // Pins the number of top-level keys, so adding or losing a field of the report shows up here.
  EXPECT_EQ(r.size(), 15u);
  EXPECT_EQ(r["total_cost_usd"], 1.5);
  // The row names no provider; "openai" is filled in for a record whose executor is CODEX.
  EXPECT_EQ(r["provider_breakdown"][0]["provider_id"], "openai");
  EXPECT_EQ(r["pattern_analysis"]["total_records"], 1);

  for (const char* path : {"/api/tokens/analysis", "/api/tokens/weekly-report"}) {
    // Leaving out to_date, or giving from_date twice, is refused with 400.
    EXPECT_EQ(call("GET", std::string(path) + "?from_date=2026-01-08").status, 400u) << path;
    EXPECT_EQ(call("GET", std::string(path) + "?from_date=a&from_date=b&to_date=c").status, 400u) << path;
  }
}

TEST_F(TokensAnalysis, FailuresAnswerTheInternalKindWithTheirTexts) {
  // With just this table gone the records can still be read, so the failure comes from a later
  // step and carries the extra prefix "Analysis error: ".
  sql("DROP TABLE token_budget_policies");
  auto report = call("GET", "/api/tokens/weekly-report?from_date=a&to_date=b");
  EXPECT_EQ(report.status, 500u);
  EXPECT_EQ(json(report)["message"], "Analysis error: Database error: no such table: token_budget_policies");
  // Now both tables are missing, and the report fails on the usage records, which shows that it
  // reads them first. The dates "a" and "b" pass as plain text, so the failure is the database's
  // and not a 400.
  sql("DROP TABLE token_usage_records");
  for (const char* path : {"/api/tokens/analysis", "/api/tokens/weekly-report"}) {
    auto failed = call("GET", std::string(path) + "?from_date=a&to_date=b");
    EXPECT_EQ(failed.status, 500u) << path;
    EXPECT_EQ(json(failed)["message"], "Database error: no such table: token_usage_records") << path;
  }
}

}  // namespace
}  // namespace zq::server::routes::testing
