#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "remote_records/issue.h"
#include "remote_records/organization.h"
#include "remote_records/profile.h"
#include "remote_records/project.h"
#include "remote_records/workspace.h"

namespace zq::remote_records {
namespace {

constexpr std::string_view kIds = R"("id":"11111111-1111-4111-8111-111111111111",)";
const std::string kWorkspaceFields =
    R"(["11111111-1111-4111-8111-111111111111","22222222-2222-4222-8222-222222222222",)"
    R"("33333333-3333-4333-8333-333333333333",null,null,null,false,null,null,null,)"
    R"("2025-03-01T08:00:00Z","2025-03-01T16:00:00+08:00")";

template <class R>
std::string read_error(std::string_view json) {
  auto r = utils::json::from_json<R>(json);
  return r ? std::string("read") : r.error().message;
}

TEST(RemoteRecords, ReadersFollowTheCommonRules) {
  const std::string project = std::string("{") + std::string(kIds) +
                              R"("organization_id":"22222222-2222-4222-8222-222222222222","name":"P",)"
                              R"("created_at":"2025-03-01T08:00:00Z","updated_at":"2025-03-01T08:00:00Z")";
  EXPECT_EQ(read_error<Project>(project + "}"), "missing field `color`");
  EXPECT_EQ(read_error<Project>(project + R"(,"color":"#fff","description":"x"})"), "read");
  EXPECT_EQ(read_error<Project>("5"), "invalid type: integer `5`, expected struct Project");
  EXPECT_EQ(read_error<ListProjectsResponse>(R"({"projects":[]})"), "read");
  EXPECT_EQ(read_error<ListProjectsResponse>("{}"), "missing field `projects`");

  EXPECT_EQ(read_error<Workspace>(kWorkspaceFields + "]"), "read");
  EXPECT_EQ(read_error<Workspace>(R"(["11111111-1111-4111-8111-111111111111"])"),
            "invalid length 1, expected struct Workspace with 12 elements");
  auto workspace = utils::json::from_json<Workspace>(kWorkspaceFields + "]");
  ASSERT_TRUE(workspace);
  EXPECT_EQ(workspace->issue_id, std::nullopt);
  EXPECT_EQ(workspace->updated_at, workspace->created_at);

  const std::string object =
      R"({"id":"11111111-1111-4111-8111-111111111111","project_id":"22222222-2222-4222-8222-222222222222",)"
      R"("owner_user_id":"33333333-3333-4333-8333-333333333333","created_at":"2025-03-01T08:00:00Z",)"
      R"("updated_at":"2025-03-01T08:00:00Z",)";
  EXPECT_EQ(read_error<Workspace>(object + R"("archived":0})"), "invalid type: integer `0`, expected a boolean");
  EXPECT_EQ(read_error<Workspace>(object + R"("archived":false,"files_changed":3000000000})"),
            "invalid value: integer `3000000000`, expected i32");
  EXPECT_EQ(read_error<Workspace>(object + R"("archived":false,"issue_id":null})"), "read");
}

TEST(RemoteRecords, IssuesStatusesAndOrganizations) {
  const std::string issue =
      R"({"id":"11111111-1111-4111-8111-111111111111","project_id":"22222222-2222-4222-8222-222222222222",)"
      R"("issue_number":7,"simple_id":"ZQ-7","status_id":"33333333-3333-4333-8333-333333333333","title":"T",)"
      R"("sort_order":3,"created_at":"2025-03-01T08:00:00Z","updated_at":"2025-03-01T08:00:00Z")";
  EXPECT_EQ(read_error<Issue>(issue + "}"), "missing field `extension_metadata`");
  EXPECT_EQ(read_error<Issue>(issue + R"(,"extension_metadata":null,"priority":"urgent"})"), "read");
  EXPECT_EQ(read_error<Issue>(issue + R"(,"extension_metadata":{},"priority":"Urgent"})"),
            "unknown variant `Urgent`, expected one of `urgent`, `high`, `medium`, `low`");
  auto mutation = utils::json::from_json<MutationResponse<Issue>>(
      R"({"data":)" + issue + R"(,"extension_metadata":{"b":1,"a":[2]}},"txid":-1})");
  ASSERT_TRUE(mutation) << mutation.error().to_string();
  EXPECT_EQ(mutation->txid, -1);
  EXPECT_EQ(mutation->data.sort_order, 3.0);
  EXPECT_EQ(mutation->data.extension_metadata.dump(), R"({"b":1,"a":[2]})");
  EXPECT_EQ(read_error<MutationResponse<Issue>>(R"({"data":null,"txid":"1"})"),
            "invalid type: null, expected struct Issue");

  const std::string status = R"({"id":"11111111-1111-4111-8111-111111111111",)"
                             R"("project_id":"22222222-2222-4222-8222-222222222222","name":"Todo","color":"x",)"
                             R"("hidden":false,"created_at":"2025-03-01T08:00:00Z","sort_order":)";
  EXPECT_EQ(read_error<ListProjectStatusesResponse>(R"({"project_statuses":[)" + status + "1}]}"), "read");
  EXPECT_EQ(read_error<ProjectStatus>(status + "2.0}"), "invalid type: floating point `2`, expected i32");

  EXPECT_EQ(read_error<ListOrganizationsResponse>("{}"), "missing field `organizations`");
  EXPECT_EQ(read_error<ListOrganizationsResponse>(R"({"organizations":[]})"), "read");
  EXPECT_EQ(read_error<OrganizationWithRole>(
                R"(["11111111-1111-4111-8111-111111111111","Acme","acme",false,"AC","2025-03-01T08:00:00Z",)"
                R"("2025-03-01T08:00:00Z","admin"])"),
            "unknown variant `admin`, expected `ADMIN` or `MEMBER`");
}

TEST(RemoteRecords, IssueRequestWriters) {
  CreateIssueRequest create;
  create.project_id = *utils::Uuid::parse("22222222-2222-4222-8222-222222222222");
  create.status_id = *utils::Uuid::parse("33333333-3333-4333-8333-333333333333");
  create.title = "T";
  create.extension_metadata = nlohmann::ordered_json::object();
  auto written = nlohmann::ordered_json::parse(utils::json::to_json(create));
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "project_id", "status_id", "title", "description", "priority",
                                            "start_date", "target_date", "completed_at", "sort_order",
                                            "parent_issue_id", "parent_issue_sort_order", "extension_metadata"}));
  EXPECT_TRUE(written["id"].is_null());
  EXPECT_TRUE(written["description"].is_null());
  EXPECT_TRUE(written["sort_order"].is_number());
  EXPECT_EQ(written["sort_order"].get<double>(), 0.0);
  EXPECT_EQ(written["extension_metadata"].dump(), "{}");

  UpdateIssueRequest title;
  title.title = "New";
  UpdateIssueRequest status_and_text;
  status_and_text.status_id = create.status_id;
  status_and_text.description = std::string("d");
  UpdateIssueRequest cleared;
  cleared.description = Clearable<std::string>::null();
  cleared.parent_issue_id = Clearable<utils::Uuid>::null();
  const std::pair<UpdateIssueRequest, std::string> updates[] = {
      {UpdateIssueRequest{}, "{}"},
      {title, R"({"title":"New"})"},
      {status_and_text, R"({"status_id":"33333333-3333-4333-8333-333333333333","description":"d"})"},
      {cleared, R"({"description":null,"parent_issue_id":null})"},
  };
  for (const auto& [update, want] : updates) EXPECT_EQ(utils::json::to_json(update), want);
}

TEST(RemoteRecords, ProfileReadsANullNameAndNoProvidersButNeedsTheEmail) {
  constexpr std::string_view kUser = R"("user_id":"11111111-1111-4111-8111-111111111111")";
  auto p = utils::json::from_json<ProfileResponse>("{" + std::string(kUser) + R"(,"username":null,"email":"a@b.c","providers":[]})");
  ASSERT_TRUE(p) << p.error().to_string();
  EXPECT_FALSE(p->username);
  EXPECT_TRUE(p->providers.empty());
  EXPECT_EQ(read_error<ProfileResponse>("{" + std::string(kUser) + R"(,"username":"u","providers":[]})"),
            "missing field `email`");
}

}  // namespace
}  // namespace zq::remote_records
