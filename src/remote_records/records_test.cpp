#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zq::remote_records
