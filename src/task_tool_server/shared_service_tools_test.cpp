// The task server's organization and issue tools through a running
// zelqo-desktop whose shared-service client reaches the fake service: one
// record library on both sides of the local API.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "tests/support/fake_shared_service.h"
#include "tests/support/headless_desktop.h"
#include "tests/support/mcp_process.h"
#include "tests/support/temp_dir.h"

namespace zq::task_tool_server {
namespace {

namespace fs = std::filesystem;
using WireJson = nlohmann::json;

// One tool call runs from the child process through the desktop to the fake service, so the ids
// the fake hands out here must come back unchanged at the far end.
TEST(SharedServiceTools, OrganizationsProjectsAndANewIssueComeFromTheSharedService) {
  test::TempDir dir;
  test::FakeSharedService fake;
  const auto org = fake.add_organization("Acme", "acme");
  const auto project = fake.add_project(org, "App");
  const auto status = fake.add_status(project, "Todo");
  fs::create_directories(dir / "data");
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the desktop starts on the same directory.
  std::ofstream(dir / "data" / "credentials.json") << WireJson{{"refresh_token", fake.refresh_token()}}.dump();

  test::HeadlessDesktop desktop(dir.path(), {.env = {{"ZQ_SHARED_API_BASE", fake.base_url()}}});
  {
    test::McpProcess mcp({.env = {{"PORT", desktop.port_text()}}, .args = {}, .cwd = dir.path()});
    mcp.handshake();
    // A tool result carries its JSON as a string inside the answer, hence the second parse. The
    // check is an EXPECT because an ASSERT cannot be used in a lambda that returns a value.
    const auto text_of = [&](const char* tool, WireJson arguments) {
      WireJson answer = mcp.call_tool(tool, arguments);
      EXPECT_EQ(answer["result"]["isError"], false) << tool << answer << mcp.log();
      return WireJson::parse(answer["result"]["content"][0]["text"].get<std::string>());
    };
    auto orgs = text_of("list_organizations", WireJson::object());
    ASSERT_EQ(orgs["organizations"].size(), 1u) << orgs;
    EXPECT_EQ(orgs["organizations"][0]["id"], org);
    auto projects = text_of("list_projects", {{"organization_id", org}});
    ASSERT_EQ(projects["projects"].size(), 1u) << projects;
    EXPECT_EQ(projects["projects"][0]["id"], project);
    auto created = text_of("create_issue", {{"project_id", project}, {"title", "From an agent"}});
    const auto sent = fake.requests_to("POST", "/v1/issues");
    ASSERT_EQ(sent.size(), 1u);
    const auto body = WireJson::parse(sent[0].body);
    EXPECT_EQ(body["title"], "From an agent");
    EXPECT_EQ(body["status_id"], status);
    EXPECT_TRUE(created.dump().find("issue_id") != std::string::npos) << created;
    EXPECT_TRUE(mcp.finish().success());
  }
  EXPECT_TRUE(desktop.stop().success());
  // Three tool calls went through the desktop, so a count above one would mean that the access it
  // gained was not reused.
  EXPECT_EQ(fake.refresh_count(), 1) << "one refresh served every call";
}

}  // namespace
}  // namespace zq::task_tool_server
