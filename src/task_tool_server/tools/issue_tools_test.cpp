/*
 * Runs the issue tools by name against a fake local API and checks the text they return, the
 * bodies they send and the order of their requests. Replies are stored under the method and the
 * full target, query included, and a later reply for the same key replaces the earlier one, which
 * is how a test changes the service's answers between calls. The fake also records the calls it
 * receives, so tests can show that a failing step stops the ones after it. Small builders give
 * issues and statuses predictable ids and times, so the expected JSON can be written out in full.
 */
#include <nlohmann/json.hpp>

#include "db/models/workspace.h"
#include "remote_records/issue.h"
#include "task_tool_server/tools/fake_local_api.h"

namespace zq::task_tool_server::testing {
namespace {
using namespace std::chrono_literals;
using remote_records::Issue;
using remote_records::ProjectStatus;

// These keys spell out the ids of kIssue and kProject, so a tool that wrote an id in another form
// would miss the stored reply.
const std::string kIssueCall = "GET /api/remote/issues/44444444-4444-4444-8444-444444444444";
const std::string kPatchCall = "PATCH /api/remote/issues/44444444-4444-4444-8444-444444444444";
const std::string kIssuesCall = "GET /api/remote/issues?project_id=33333333-3333-4333-8333-333333333333";
const std::string kStatusesCall = "GET /api/remote/project-statuses?project_id=33333333-3333-4333-8333-333333333333";

// Pads n to the last 12 digits, so numbered(9) ends in 000000000009. The text is 24 fixed
// characters plus 12 digits, and the buffer has one more for the terminating zero. n must not be
// negative, or the text is no longer a valid id for the unchecked dereference.
Uuid numbered(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return *Uuid::parse(text);
}

// Issue ids start at 1000, which keeps them apart from the small numbers used for status ids. The
// two times differ by 1.5 seconds so that the output shows both forms, a whole second without a
// fraction and 08:00:01.500 with one.
Issue issue(int n, const Uuid& status_id) {
  Issue i;
  i.id = numbered(1000 + n);
  i.project_id = kProject;
  i.status_id = status_id;
  i.title = "Issue " + std::to_string(n);
  i.created_at = kMarch;
  i.updated_at = kMarch + 1500ms;
  i.extension_metadata = Json::object();
  return i;
}

ProjectStatus status(int n, std::string name, std::int32_t sort_order, bool hidden = false) {
  return ProjectStatus{numbered(n), kProject, std::move(name), "#000", sort_order, hidden, kMarch};
}

FakeResponse statuses_reply(std::vector<ProjectStatus> statuses) {
  return api_data(remote_records::ListProjectStatusesResponse{std::move(statuses)});
}

FakeResponse mutation_reply(const Issue& i) { return api_data(remote_records::MutationResponse<Issue>{i, 7}); }

TEST(IssueTools, ListKeepsTheLimitAndNamesStatuses) {
  FakeLocalApi api;
  TaskServer server(api.base_url());
  // This server was never given a context, so a call without project_id has nothing to fall back
  // on and must fail before the first request.
  EXPECT_EQ(call_tool(server, "list_issues", Json::object()).text,
            error_text("project_id is required (not available from workspace context)"));
  EXPECT_TRUE(api.calls().empty());

  remote_records::ListIssuesResponse many;
  for (int n = 0; n < 120; ++n) many.issues.push_back(issue(n, numbered(n % 2 ? 1 : 9)));
  api.reply(kIssuesCall, api_data(many));
  api.reply(kStatusesCall, statuses_reply({status(1, "Todo", 0)}));
  struct Case {
    Json limit;
    std::size_t count;
  };
  // A null limit counts as not given and yields 50, a negative one yields 0, and 500 yields the
  // 120 issues there are.
  for (const auto& c : {Case{nullptr, 50}, Case{0, 0}, Case{-5, 0}, Case{3, 3}, Case{500, 120}}) {
    SCOPED_TRACE(c.limit.dump());
    // The fake's record grows through the whole test, so the check below looks only at calls made
    // after this point.
    const auto before = api.calls().size();
    auto listed = Json::parse(call_tool(server, "list_issues", Json{{"project_id", kProject.to_string()},
                                                                    {"limit", c.limit}}).text);
    EXPECT_EQ(listed["count"], c.count);
    EXPECT_EQ(listed["issues"].size(), c.count);
    EXPECT_EQ(listed["project_id"], kProject.to_string());
    const auto calls = api.calls();
    // Both requests are expected for each limit, even when 0 issues are returned.
    EXPECT_EQ(std::vector(calls.begin() + static_cast<long>(before), calls.end()),
              (std::vector{kIssuesCall, kStatusesCall}));
    // The rows checked below have index 0 and 1, so they need at least two issues.
    if (c.count < 2) continue;
    EXPECT_EQ(listed["issues"][0].dump(),
              R"({"id":"00000000-0000-4000-8000-000000001000","title":"Issue 0",)"
              R"("status":"00000000-0000-4000-8000-000000000009","created_at":"2025-03-01T08:00:00+00:00",)"
              R"("updated_at":"2025-03-01T08:00:01.500+00:00"})");
    EXPECT_EQ(listed["issues"][1]["status"], "Todo");
  }
  // Statuses that cannot be read leave the ids in place of names.
  api.reply(kStatusesCall, test::api_failure("down", 502));
  auto listed = Json::parse(call_tool(server, "list_issues", Json{{"project_id", kProject.to_string()}}).text);
  EXPECT_EQ(listed["issues"][1]["status"], numbered(1).to_string());
}

// init() must run before the tool call, since it fills the context. The local reply gives
// workspace 77, and the lookup under that id gives the project that list_issues then uses without
// an argument.
TEST(IssueTools, ProjectComesFromTheWorkspaceContext) {
  FakeLocalApi api;
  db::models::WorkspaceContext context;
  context.workspace.id = numbered(77);
  api.reply("GET /api/containers/attempt-context", api_data(context));
  api.reply("GET /api/remote/workspaces/by-local-id/" + numbered(77).to_string(),
            test::api_success(R"({"id":"66666666-6666-4666-8666-666666666666","project_id":")" + kProject.to_string() +
                              R"(","owner_user_id":"77777777-7777-4777-8777-777777777777","issue_id":null,)"
                              R"("archived":false,"created_at":"2025-03-01T08:00:00Z","updated_at":"2025-03-01T08:00:00Z"})"));
  TaskServer server(api.base_url());
  utils::block_on(server.init());
  ASSERT_TRUE(server.context());
  api.reply(kIssuesCall, test::api_success(R"({"issues":[]})"));
  api.reply(kStatusesCall, statuses_reply({}));
  auto listed = call_tool(server, "list_issues", Json::object());
  // Compares the raw text, which fixes the indentation and key order and shows that an empty list
  // still reports its project.
  EXPECT_EQ(listed.text, "{\n  \"issues\": [],\n  \"count\": 0,\n  \"project_id\": \"" + kProject.to_string() + "\"\n}");
}

TEST(IssueTools, GetShowsTheStatusNameOrItsId) {
  FakeLocalApi api;
  TaskServer server(api.base_url());
  Issue described = issue(0, numbered(2));
  described.description = "Body";
  api.reply(kIssueCall, api_data(described));
  const Json args{{"issue_id", kIssue.to_string()}};
  // Id 2 appears twice, first as a hidden status. "Doing" is expected because the first entry wins
  // and hidden statuses still give their name.
  api.reply(kStatusesCall, statuses_reply({status(1, "Todo", 0), status(2, "Doing", 1, true), status(2, "Again", 2)}));
  EXPECT_EQ(call_tool(server, "get_issue", args).text,
            "{\n  \"issue\": {\n    \"id\": \"00000000-0000-4000-8000-000000001000\",\n    \"title\": \"Issue 0\",\n"
            "    \"description\": \"Body\",\n    \"status\": \"Doing\",\n"
            "    \"status_id\": \"00000000-0000-4000-8000-000000000002\",\n"
            "    \"created_at\": \"2025-03-01T08:00:00+00:00\",\n    \"updated_at\": \"2025-03-01T08:00:01.500+00:00\"\n"
            "  }\n}");
  // The name can be missing in two ways, a list without id 2 and a failed fetch. Both must leave
  // the call successful with the id as the status.
  for (const auto& reply : {statuses_reply({status(1, "Todo", 0)}), test::api_failure("no")}) {
    api.reply(kStatusesCall, reply);
    EXPECT_EQ(Json::parse(call_tool(server, "get_issue", args).text)["issue"]["status"], numbered(2).to_string());
  }
  // Unlike a failed status fetch, a failed read of the issue itself fails the tool.
  api.reply(kIssueCall, test::api_failure("Issue not found", 404));
  EXPECT_EQ(call_tool(server, "get_issue", args).text, error_text("Zelqo API returned error status: 404 Not Found"));
}

TEST(IssueTools, CreateUsesTheFirstLowestVisibleStatus) {
  FakeLocalApi api;
  TaskServer server(api.base_url());
  // "Done" has the lowest order but is hidden. "Backlog" and "Review" share order 1, so the
  // earlier one, id 3, must end up in the body.
  api.reply(kStatusesCall, statuses_reply({status(1, "Done", 0, true), status(2, "Todo", 2), status(3, "Backlog", 1),
                                           status(4, "Review", 1)}));
  api.reply("POST /api/remote/issues", mutation_reply(issue(5, numbered(3))));
  // The spaces around the title are deliberate: the body below must carry them untrimmed.
  auto created = call_tool(server, "create_issue", Json{{"project_id", kProject.to_string()}, {"title", " T "}});
  EXPECT_FALSE(created.is_error);
  EXPECT_EQ(created.text, "{\n  \"issue_id\": \"00000000-0000-4000-8000-000000001005\"\n}");
  EXPECT_EQ(api.calls(), (std::vector<std::string>{kStatusesCall, "POST /api/remote/issues"}));
  // On creation, fields that weren't given go out as explicit nulls, whereas the update bodies
  // leave them out.
  EXPECT_EQ(api.body_of("POST /api/remote/issues"),
            R"({"id":null,"project_id":"33333333-3333-4333-8333-333333333333",)"
            R"("status_id":"00000000-0000-4000-8000-000000000003","title":" T ","description":null,"priority":null,)"
            R"("start_date":null,"target_date":null,"completed_at":null,"sort_order":0.0,"parent_issue_id":null,)"
            R"("parent_issue_sort_order":null,"extension_metadata":{}})");

  api.reply(kStatusesCall, statuses_reply({status(1, "Done", 0, true), status(2, "Gone", 1, true)}));
  EXPECT_EQ(call_tool(server, "create_issue", Json{{"project_id", kProject.to_string()}, {"title", "T"}}).text,
            error_text("No visible statuses found for project"));
  api.reply(kStatusesCall, test::api_failure("no"));
  EXPECT_EQ(call_tool(server, "create_issue", Json{{"project_id", kProject.to_string()}, {"title", "T"}}).text,
            error_text("Zelqo API returned error", "no"));
  // The first call made two requests and the two failed ones made a status request each, so 2 + 1
  // + 1 = 4.
  EXPECT_EQ(api.calls().size(), 4u);  // no further POST
}

TEST(IssueTools, UpdateSendsOnlyWhatIsGiven) {
  FakeLocalApi api;
  TaskServer server(api.base_url());
  // The stored issue has status 1 and the PATCH reply has status 2, which lets the test tell which
  // of them the tool shows.
  api.reply(kIssueCall, api_data(issue(0, numbered(1))));
  api.reply(kPatchCall, mutation_reply(issue(0, numbered(2))));
  api.reply(kStatusesCall, statuses_reply({status(1, "Todo", 0), status(2, "In Progress", 1),
                                           status(3, R"(Say "hi" \o/)", 2, true), status(4, "Ärger", 3)}));
  struct Case {
    const char* name;
    Json arguments;
    std::string body;
    std::vector<std::string> calls;
  };
  // The statuses are read after the PATCH to name the result, and a second time before it when a
  // status has to be looked up. That makes three calls without a status and four with one; the
  // plain description adds none.
  const Case cases[] = {
      {"nothing", Json::object(), "{}", {kIssueCall, kPatchCall, kStatusesCall}},
      {"title only", Json{{"title", " New "}}, R"({"title":" New "})", {kIssueCall, kPatchCall, kStatusesCall}},
      {"status in other case", Json{{"status", "in PROGRESS"}},
       R"({"status_id":"00000000-0000-4000-8000-000000000002"})", {kIssueCall, kStatusesCall, kPatchCall, kStatusesCall}},
      {"all three", Json{{"status", "todo"}, {"title", "A"}, {"description", "plain"}},
       R"({"status_id":"00000000-0000-4000-8000-000000000001","title":"A","description":"plain"})",
       {kIssueCall, kStatusesCall, kPatchCall, kStatusesCall}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = api.calls().size();
    Json arguments = c.arguments;
    arguments["issue_id"] = kIssue.to_string();
    auto updated = call_tool(server, "update_issue", arguments);
    EXPECT_FALSE(updated.is_error) << updated.text;
    // Holds for each case, whatever status was sent, because the result is built from the PATCH
    // reply.
    EXPECT_EQ(Json::parse(updated.text)["issue"]["status"], "In Progress");
    EXPECT_EQ(api.body_of(kPatchCall), c.body);
    const auto calls = api.calls();
    EXPECT_EQ(std::vector(calls.begin() + static_cast<long>(before), calls.end()), c.calls);
  }
  // Only ASCII letters fold; the list names every status, hidden ones too.
  const auto before = api.calls().size();
  // The ASCII letters differ only in case and would match, so the first letter alone makes this
  // status unknown.
  auto unknown = call_tool(server, "update_issue", Json{{"issue_id", kIssue.to_string()}, {"status", "äRGER"}});
  EXPECT_EQ(unknown.text, error_text(R"(Unknown status 'äRGER'. Available statuses: ["Todo", "In Progress", )"
                                     R"("Say \"hi\" \\o/", "Ärger"])"));
  // The two calls are the read of the issue and the read of the statuses; the PATCH is never
  // reached.
  EXPECT_EQ(api.calls().size() - before, 2u);
}

TEST(IssueTools, DeleteEchoesTheId) {
  FakeLocalApi api;
  TaskServer server(api.base_url());
  // The id is given without hyphens, while the request path and the result must both use the
  // hyphenated form.
  const Json args{{"issue_id", "44444444444444448444444444444444"}};
  // The reply has no data member, and deletion must accept that.
  api.reply("DELETE /api/remote/issues/" + kIssue.to_string(), FakeResponse{200, R"({"success":true})"});
  EXPECT_EQ(call_tool(server, "delete_issue", args).text,
            "{\n  \"deleted_issue_id\": \"44444444-4444-4444-8444-444444444444\"\n}");
  api.reply("DELETE /api/remote/issues/" + kIssue.to_string(), test::api_failure("gone", 404));
  EXPECT_EQ(call_tool(server, "delete_issue", args).text,
            error_text("Zelqo API returned error status: 404 Not Found"));
}

}  // namespace
}  // namespace zq::task_tool_server::testing
