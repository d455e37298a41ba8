/*
 * Checks the repository tools against a fake local API: the list, the details of one repository
 * and the three script updates. Replies are stored by method and path, so a tool reaches its reply
 * only if it writes the repository id in the expected form. The update test runs one table of
 * cases through all three script tools and inspects the request each one sent, since the result
 * itself doesn't show the script.
 */
#include "db/models/repo.h"
#include "task_tool_server/tools/fake_local_api.h"

namespace zq::task_tool_server::testing {
namespace {

const Uuid kRepo = *Uuid::parse("22222222-2222-4222-8222-222222222222");
const std::string kRepoPath = "/api/repos/22222222-2222-4222-8222-222222222222";

// The path is built from name before name is moved away, so these lines can't be swapped.
// dev_server_script is left unset, which the details test expects to see as null.
db::models::Repo repo(const Uuid& id, std::string name, std::string display_name) {
  db::models::Repo r;
  r.id = id;
  r.path = "/src/" + name;
  r.name = std::move(name);
  r.display_name = std::move(display_name);
  r.setup_script = "npm ci";
  r.cleanup_script = "rm -rf tmp";
  return r;
}

TEST(RepoTools, ListShowsNamesInReplyOrder) {
  FakeLocalApi api;
  TaskServer server(api.base_url());
  // The data of this reply is the bare array, not an object with a named list as for
  // organizations.
  api.reply("GET /api/repos", test::api_success("[]"));
  EXPECT_EQ(call_tool(server, "list_repos", Json::object()).text, "{\n  \"repos\": [],\n  \"count\": 0\n}");

  const Uuid other = *Uuid::parse("99999999-9999-4999-8999-999999999999");
  // "web" stands before "api" to show that nothing is sorted, and the display names are there to
  // be left out of the output.
  api.reply("GET /api/repos", api_data(std::vector{repo(other, "web", "A web"), repo(kRepo, "api", "The API")}));
  auto listed = Json::parse(call_tool(server, "list_repos", Json::object()).text);
  EXPECT_EQ(listed.dump(), R"({"repos":[{"id":"99999999-9999-4999-8999-999999999999","name":"web"},)"
                           R"({"id":"22222222-2222-4222-8222-222222222222","name":"api"}],"count":2})");
}

TEST(RepoTools, GetShowsScriptsAndSendsTheIdLowerCase) {
  FakeLocalApi api;
  TaskServer server(api.base_url());
  api.reply("GET " + kRepoPath, api_data(repo(kRepo, "api", "The API")));
  // Hyphenated, braced and bare digits all name the same repository. Only one path has a reply, so
  // each form must be rewritten to it.
  for (const char* id : {"22222222-2222-4222-8222-222222222222", "{22222222-2222-4222-8222-222222222222}",
                         "22222222222242228222222222222222"}) {
    auto result = call_tool(server, "get_repo", Json{{"repo_id", id}});
    EXPECT_FALSE(result.is_error) << id;
    EXPECT_EQ(result.text,
              "{\n  \"id\": \"22222222-2222-4222-8222-222222222222\",\n  \"name\": \"api\",\n"
              "  \"display_name\": \"The API\",\n  \"setup_script\": \"npm ci\",\n  \"cleanup_script\": \"rm -rf tmp\",\n"
              "  \"dev_server_script\": null\n}");
  }
  // No reply is stored for this id, hence the 404. The recorded call below shows that the
  // upper-case letters were sent in lower case.
  auto unknown = call_tool(server, "get_repo", Json{{"repo_id", "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"}});
  EXPECT_TRUE(unknown.is_error);
  EXPECT_EQ(unknown.text, error_text("Zelqo API returned error status: 404 Not Found"));
  EXPECT_EQ(api.calls().back(), "GET /api/repos/aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");
}

TEST(RepoTools, ScriptUpdatesNameOnlyTheirScript) {
  struct Case {
    const char* tool;
    const char* script;
    const char* body;
    const char* field;
  };
  // The empty script becomes null, but two spaces are sent as they are: only a script of length
  // zero counts as removal, and nothing is trimmed.
  const Case cases[] = {
      {"update_setup_script", "npm ci && npm run build", R"({"setup_script":"npm ci && npm run build"})",
       "setup_script"},
      {"update_cleanup_script", "", R"({"cleanup_script":null})", "cleanup_script"},
      {"update_dev_server_script", "  ", R"({"dev_server_script":"  "})", "dev_server_script"},
  };
  FakeLocalApi api;
  TaskServer server(api.base_url());
  api.reply("PUT " + kRepoPath, api_data(repo(kRepo, "api", "The API")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    auto result = call_tool(server, c.tool,
                            Json{{"repo_id", "{22222222-2222-4222-8222-222222222222}"}, {"script", c.script}});
    EXPECT_FALSE(result.is_error);
    EXPECT_EQ(result.text, std::string("{\n  \"success\": true,\n  \"repo_id\": \"22222222-2222-4222-8222-222222222222\","
                                       "\n  \"field\": \"") + c.field + "\"\n}");
    // The last request belongs to the call just made. Its whole body is compared, so a second
    // script name in it would fail the case.
    const auto sent = api.requests().back();
    EXPECT_EQ(sent.method + " " + sent.target, "PUT " + kRepoPath);
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.header("content-type"), "application/json");
  }
  // A reply that is no repository fails the update even though nothing of it is shown.
  api.reply("PUT " + kRepoPath, test::api_success(R"({"id":"x"})"));
  // "x" can't be read as an id, so the reply doesn't decode as a repository.
  EXPECT_EQ(call_tool(server, "update_setup_script", Json{{"repo_id", kRepo.to_string()}, {"script", "x"}}).text,
            error_text("Failed to parse Zelqo API response", "error decoding response body"));
}

}  // namespace
}  // namespace zq::task_tool_server::testing
