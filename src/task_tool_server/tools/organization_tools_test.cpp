/*
 * Checks the organization and project lists and the linking of a workspace against a fake local
 * API with stored replies. The list test moves from empty replies to filled ones and then to
 * replies without data, replacing the reply under the same key each time. The link test walks
 * through the two requests in order, failing first at the issue, then at the link, and then
 * letting both succeed. Recorded calls and bodies show what was sent at each stage.
 */
#include <nlohmann/json.hpp>

#include "remote_records/issue.h"
#include "remote_records/organization.h"
#include "remote_records/project.h"
#include "task_tool_server/tools/fake_local_api.h"

namespace zq::task_tool_server::testing {
namespace {
using namespace std::chrono_literals;


// Linking reads only project_id from this issue. The organization's id merely serves as a valid
// value for status_id.
remote_records::Issue remote_issue() {
  remote_records::Issue issue;
  issue.id = kIssue;
  issue.project_id = kProject;
  issue.status_id = kOrganization;
  issue.title = "T";
  issue.created_at = issue.updated_at = kMarch;
  return issue;
}

TEST(OrganizationTools, ListsInReplyOrder) {
  FakeLocalApi api;
  TaskServer server(api.base_url());
  // An empty list must come back as a success with [] and count 0, not as an error.
  api.reply("GET /api/organizations", test::api_success(R"({"organizations":[]})"));
  EXPECT_EQ(call_tool(server, "list_organizations", Json::object()).text,
            "{\n  \"organizations\": [],\n  \"count\": 0\n}");
  remote_records::ListOrganizationsResponse orgs;
  // The entries also carry values such as "AC" and two times, which must not appear in the tool's
  // output.
  orgs.organizations.push_back({kOrganization, "Acme", "acme", false, "AC", kMarch, kMarch, {}});
  orgs.organizations.push_back({kProject, "Me", "me", true, "ME", kMarch, kMarch, {}});
  api.reply("GET /api/organizations", api_data(orgs));
  // Parsing and dumping again removes the indentation but keeps the key order, so the expected
  // text fits on fewer lines.
  EXPECT_EQ(Json::parse(call_tool(server, "list_organizations", Json::object()).text).dump(),
            R"({"organizations":[{"id":"55555555-5555-4555-8555-555555555555","name":"Acme","slug":"acme",)"
            R"("is_personal":false},{"id":"33333333-3333-4333-8333-333333333333","name":"Me","slug":"me",)"
            R"("is_personal":true}],"count":2})");

  const std::string projects_call = "GET /api/remote/projects?organization_id=" + kOrganization.to_string();
  api.reply(projects_call, test::api_success(R"({"projects":[]})"));
  const Json args{{"organization_id", "55555555-5555-4555-8555-555555555555"}};
  EXPECT_EQ(call_tool(server, "list_projects", args).text, "{\n  \"projects\": [],\n  \"count\": 0\n}");
  remote_records::ListProjectsResponse projects;
  // The extra 250 ms makes updated_at print a fraction, .250, while created_at on the whole second
  // prints none.
  projects.projects.push_back({kProject, kOrganization, "P", "#fff", kMarch, kMarch + 250ms});
  api.reply(projects_call, api_data(projects));
  EXPECT_EQ(Json::parse(call_tool(server, "list_projects", args).text).dump(),
            R"({"projects":[{"id":"33333333-3333-4333-8333-333333333333","name":"P",)"
            R"("created_at":"2025-03-01T08:00:00+00:00","updated_at":"2025-03-01T08:00:00.250+00:00"}],"count":1})");

  // Without data either list fails.
  api.reply("GET /api/organizations", test::api_success("null"));
  // The organizations reply above has null as its data and this one has no data at all; both must
  // give the same message.
  api.reply(projects_call, FakeResponse{200, R"({"success":true})"});
  for (const auto& [tool, arguments] : {std::pair{"list_organizations", Json::object()}, std::pair{"list_projects", args}})
    EXPECT_EQ(call_tool(server, tool, arguments).text, error_text("Zelqo API response missing data field")) << tool;
}

TEST(OrganizationTools, LinkReadsTheIssueThenLinks) {
  FakeLocalApi api;
  TaskServer server(api.base_url());
  const std::string issue_call = "GET /api/remote/issues/" + kIssue.to_string();
  const std::string link_call = "POST /api/task-attempts/" + kWorkspace.to_string() + "/link";
  const Json args{{"workspace_id", "11111111-1111-4111-8111-111111111111"},
                  {"issue_id", "44444444-4444-4444-8444-444444444444"}};

  // Unknown issue: the link route is never called.
  auto unknown = call_tool(server, "link_workspace", args);
  // No reply has been stored for the issue yet, and the fake answers such a call with 404.
  EXPECT_EQ(unknown.text, error_text("Zelqo API returned error status: 404 Not Found"));
  EXPECT_EQ(api.calls(), std::vector{issue_call});

  api.reply(issue_call, api_data(remote_issue()));
  // Now the issue is found and the link is refused, so the error has to come from the second
  // request.
  api.reply(link_call, test::api_failure("Remote client not configured", 400));
  EXPECT_EQ(call_tool(server, "link_workspace", args).text,
            error_text("Zelqo API returned error status: 400 Bad Request"));

  // Null data is accepted here, although the list tools treat it as missing.
  api.reply(link_call, FakeResponse{200, R"({"success":true,"data":null,"error_data":null,"message":null})"});
  auto linked = call_tool(server, "link_workspace", args);
  EXPECT_FALSE(linked.is_error);
  EXPECT_EQ(linked.text,
            "{\n  \"success\": true,\n  \"workspace_id\": \"11111111-1111-4111-8111-111111111111\",\n"
            "  \"issue_id\": \"44444444-4444-4444-8444-444444444444\"\n}");
  // The arguments hold no project, so this project_id can only come from the issue that was read.
  EXPECT_EQ(api.body_of(link_call), R"({"project_id":"33333333-3333-4333-8333-333333333333",)"
                                    R"("issue_id":"44444444-4444-4444-8444-444444444444"})");
  // One call for the unknown issue, two for the refused link and two for the successful one make
  // 5.
  EXPECT_EQ(api.calls().size(), 5u);
}

}  // namespace
}  // namespace zq::task_tool_server::testing
