/*
 * Checks both directions of a migration: batches of each item kind are serialized and compared
 * with exact JSON, then answers are read and written back or refused. Exact comparison fixes the
 * key order, the explicit nulls and the UTC form of times.
 */
#include <gtest/gtest.h>

#include "remote_records/migration.h"
#include "remote_records/relay_cases.h"

namespace zq::remote_records {
namespace {

// The text must be a valid timestamp with a zone, because the result is dereferenced unchecked.
utils::Timestamp migration_time(std::string_view text) { return *utils::parse_timestamp(text); }

TEST(MigrationRecords, BatchesWrittenWithEveryKeyAndIdsRead) {
  // Two different ids fill neighbouring fields, so a swap of project and workspace ids would show
  // in the output.
  const auto id1 = *utils::Uuid::parse(test::kUuid1);
  const auto id2 = *utils::Uuid::parse(test::kUuid2);
  const std::string u1(test::kUuid1);
  const std::string u2(test::kUuid2);
  // Each pair holds the produced and the expected text. 10:00:00.120+02:00 becomes 08:00:00.120Z,
  // keeping three fraction digits, while .000005 keeps six. An empty batch still writes its
  // "items" key.
  const std::pair<std::string, std::string> written[] = {
      {utils::json::to_json(BulkMigrateRequest<MigrateProjectRequest>{
           {{id1, "Web", "210 60% 50%", migration_time("2025-03-01T10:00:00.120+02:00")}}}),
       R"({"items":[{"organization_id":")" + u1 +
           R"(","name":"Web","color":"210 60% 50%","created_at":"2025-03-01T08:00:00.120Z"}]})"},
      {utils::json::to_json(BulkMigrateRequest<MigrateIssueRequest>{
           {{id1, "To Do", "T", std::nullopt, migration_time("2025-03-01T08:00:00.000005Z")}}}),
       R"({"items":[{"project_id":")" + u1 +
           R"(","status_name":"To Do","title":"T","description":null,"created_at":"2025-03-01T08:00:00.000005Z"}]})"},
      {utils::json::to_json(BulkMigrateRequest<MigratePullRequestRequest>{
           {{"https://h/pr/3", 3, "open", std::nullopt, std::nullopt, "main", id2}}}),
       R"({"items":[{"url":"https://h/pr/3","number":3,"status":"open","merged_at":null,"merge_commit_sha":null,)"
       R"("target_branch_name":"main","issue_id":")" +
           u2 + R"("}]})"},
      {utils::json::to_json(BulkMigrateRequest<MigratePullRequestRequest>{
           {{"u", 4, "merged", migration_time("2025-03-01T08:00:00Z"), "abc", "dev", id2}}}),
       R"({"items":[{"url":"u","number":4,"status":"merged","merged_at":"2025-03-01T08:00:00Z",)"
       R"("merge_commit_sha":"abc","target_branch_name":"dev","issue_id":")" +
           u2 + R"("}]})"},
      {utils::json::to_json(BulkMigrateRequest<MigrateWorkspaceRequest>{
           {{id1, std::nullopt, id2, true, migration_time("2025-03-01T08:00:00Z")}}}),
       R"({"items":[{"project_id":")" + u1 + R"(","issue_id":null,"local_workspace_id":")" + u2 +
           R"(","archived":true,"created_at":"2025-03-01T08:00:00Z"}]})"},
      {utils::json::to_json(BulkMigrateRequest<MigrateIssueRequest>{}), R"({"items":[]})"},
  };
  for (const auto& [got, want] : written) EXPECT_EQ(got, want);

  // The ids come back as u2, u1, in the order received, which matters because position ties an id
  // to its item. The extra key "failed" is dropped, and a bad id is reported with its index as
  // ids[0].
  const std::pair<std::string, std::string> answers[] = {
      {R"({"ids":[]})", R"({"ids":[]})"},
      {R"({"ids":[")" + u2 + R"(",")" + u1 + R"("],"failed":0})", R"({"ids":[")" + u2 + R"(",")" + u1 + R"("]})"},
      {R"({"ids":null})", "error: ids: invalid type: null, expected a sequence"},
      {"{}", "error: missing field `ids`"},
      {R"({"ids":["x"]})", "error: ids[0]: invalid value: string \"x\", expected a UUID"},
      {R"({"ids":[],"ids":[]})", "error: duplicate field `ids`"},
  };
  for (const auto& [input, want] : answers) EXPECT_EQ(test::relay<BulkMigrateResponse>(input), want) << input;
}

}  // namespace
}  // namespace zq::remote_records
