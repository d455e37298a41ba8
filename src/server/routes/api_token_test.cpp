// The connection token over the whole API: a request of every route family,
// its live sockets and event streams, without the token or with a wrong one.
#include "server/middleware/api_token.h"
#include "server/routes/routes_test_fixture.h"
#include "tests/support/temp_dir.h"
#include "utils/crypto/api_token.h"
#include "utils/process/port_file.h"
#include "utils/process/process.h"

#include <unistd.h>

namespace zq::server::routes {
namespace {

using test::Credentials;

// A request as plain C strings, which lets the table below be constexpr. A null body means that
// neither a body nor a Content-Type is sent.
struct Call {
  const char* method;
  const char* target;
  const char* body;  // JSON, or nullptr
};

// One route of every family; where the family has one, a route that writes.
constexpr Call kFamilyCalls[] = {
    {"PUT", "/api/config", R"({})"},
    {"POST", "/api/models", R"({"id":"m","name":"m"})"},
    {"GET", "/api/containers/info?ref=x", nullptr},
    {"POST", "/api/projects", R"({"name":"p","repositories":[]})"},
    {"POST", "/api/tasks", R"({"project_id":"00000000-0000-0000-0000-000000000000","title":"t"})"},
    {"GET", "/api/task-attempts", nullptr},
    {"GET", "/api/execution-processes?session_id=00000000-0000-0000-0000-000000000000", nullptr},
    {"POST", "/api/tags", R"({"tag_name":"t","content":"c"})"},
    {"GET", "/api/auth/token", nullptr},
    {"POST", "/api/organizations", R"({"name":"o","slug":"o"})"},
    {"GET", "/api/filesystem/directory?path=/", nullptr},
    {"POST", "/api/repos/init", R"({"parent_path":"/tmp","folder_name":"x"})"},
    {"POST", "/api/approvals/00000000-0000-0000-0000-000000000000/respond", R"({"status":"approved"})"},
    {"GET", "/api/scratch", nullptr},
    {"GET", "/api/search?q=x", nullptr},
    {"POST", "/api/migration/start", R"({})"},
    {"POST", "/api/backup/create", nullptr},
    {"GET", "/api/sessions?workspace_id=00000000-0000-0000-0000-000000000000", nullptr},
    {"PUT", "/api/memory/mode", R"({"mode":"vector"})"},
    {"POST", "/api/memory/kg/discover", R"({})"},
    {"POST", "/api/skills/reload", R"({"config":{},"workspace_dir":"/tmp"})"},
    {"GET", "/api/skills/providers/openai/api-key", nullptr},
    {"POST", "/api/skills/s/data/execute", R"({"sql":"DROP TABLE x"})"},
    {"POST", "/api/marketplace/install", R"({"package_id":"p"})"},
    {"POST", "/api/mcp/install", R"({"server_id":"s"})"},
    {"POST", "/api/publishing/approve", R"({})"},
    {"POST", "/api/agent-context/before-start", R"({"prompt":"p"})"},
    {"POST", "/api/hooks/emit", R"({"hook_name":"h"})"},
    {"GET", "/api/collab/config", nullptr},
    {"PUT", "/api/theme", R"({})"},
    {"POST", "/api/cron/jobs", R"({})"},
    {"POST", "/api/execution-plans", R"({})"},
    {"POST", "/api/signal-monitors", R"({})"},
    {"POST", "/api/task-dependencies", R"({})"},
    {"GET", "/api/ai-agent/assistants", nullptr},
    {"POST", "/api/ai-logs", R"({})"},
    {"POST", "/api/crash-report", R"({})"},
    {"POST", "/api/tokens/records", R"({})"},
    {"GET", "/api/quotas/presets", nullptr},
    {"POST", "/api/setup/install", R"({})"},
    {"GET", "/api/network/info", nullptr},
    {"POST", "/api/security/evaluate-command", R"({"command":"ls"})"},
    {"GET", "/api/server-logs", nullptr},
    {"GET", "/api/remote/projects?organization_id=x", nullptr},
    {"GET", "/api/images/00000000-0000-0000-0000-000000000000/file", nullptr},
};

// The live connections: sockets and event streams.
constexpr const char* kStreams[] = {
    "/api/events",
    "/api/tasks/stream/ws?project_id=00000000-0000-0000-0000-000000000000",
    "/api/projects/stream/ws",
    "/api/task-attempts/stream/ws",
    "/api/execution-processes/00000000-0000-0000-0000-000000000000/raw-logs/ws",
    "/api/execution-processes/00000000-0000-0000-0000-000000000000/normalized-logs/ws",
    "/api/execution-processes/stream/session/ws?session_id=00000000-0000-0000-0000-000000000000",
    "/api/terminal/ws?workspace_id=00000000-0000-0000-0000-000000000000",
    "/api/scratch/draft_follow_up/00000000-0000-0000-0000-000000000000/stream/ws",
};

// Runs against the same server as the other route tests, but builds its clients with
// Credentials::none so that the token is not added for them. The inherited call does send it, and
// serves as the counter-check.
class ApiToken : public routes::testing::ApiTest {
 protected:
  // Takes the headers by value because Content-Type is appended for calls with a body; the shared
  // header constants below stay unchanged between calls.
  test::HttpReply send(const Call& c, test::HeaderList headers) {
    std::string body;
    if (c.body) {
      headers.emplace_back("Content-Type", "application/json");
      body = c.body;
    }
    return test::HttpClient(server_->port(), Credentials::none).request(c.method, c.target, std::move(headers), body);
  }
  // Gives -1 when the query fails, a value no count can have. The table name is pasted into the
  // SQL, so pass literals only.
  std::int64_t rows(std::string_view table) {
    auto n = db::fetch_one<std::int64_t>(state_->db.pool(), "SELECT count(*) FROM " + std::string(table));
    return n ? *n : -1;
  }
};

// The three ways to lack the token: no credentials, a well-formed bearer header with a wrong
// value, and a session cookie with a wrong value.
const test::HeaderList kWithout = {};
const test::HeaderList kWrong = {{"Authorization", "Bearer " + std::string(43, 'A')}};
const test::HeaderList kWrongCookie = {{"Cookie", "zelqo_session=forged"}};

TEST_F(ApiToken, EveryFamilyRefusesARequestWithoutTheToken) {
  // Taken before the loop, since the fixture may start with rows of its own; the test compares
  // differences, not absolute numbers.
  const auto projects = rows("projects"), tags = rows("tags"), tasks = rows("tasks");
  for (const auto& call : kFamilyCalls) {
    for (const auto* headers : {&kWithout, &kWrong, &kWrongCookie}) {
      auto reply = send(call, *headers);
      EXPECT_EQ(reply.status, 401u) << call.method << " " << call.target;
      // The refusal uses the API's usual JSON envelope, so a client can read it like any other
      // failure.
      EXPECT_NE(reply.body.find(R"("success":false)"), std::string::npos) << call.target << ": " << reply.body;
    }
  }
  // A 401 alone would not show that the handler never ran. The project, task and tag calls in the
  // table would each add a row if the check came after the write.
  EXPECT_EQ(rows("projects"), projects);
  EXPECT_EQ(rows("tags"), tags);
  EXPECT_EQ(rows("tasks"), tasks);

  // The same request with the token reaches the route.
  EXPECT_EQ(call("POST", "/api/tags", nlohmann::json{{"tag_name", "t"}, {"content", "c"}}).status, 200u);
  // The tag body refused above is accepted with the token and adds exactly one row, so the
  // refusals came from the credentials and not from a malformed request.
  EXPECT_EQ(rows("tags"), tags + 1);
}

TEST_F(ApiToken, SocketsAndEventStreamsRefuseWithoutTheToken) {
  for (const char* target : kStreams) {
    for (const auto* headers : {&kWithout, &kWrong}) {
      // The refusal has to come as a plain HTTP status in place of the upgrade. Once a socket is
      // open no status can be sent any more.
      auto ws = test::WsClient::connect(server_->port(), target, *headers, Credentials::none);
      // An ASSERT, because ws.error() on the next line may be read only if the connection failed.
      ASSERT_FALSE(ws.has_value()) << target;
      EXPECT_EQ(ws.error().status, 401u) << target;
      // The same target without the upgrade headers must give 401 too, so the token is checked
      // before the route looks at what kind of request it got.
      auto plain = test::HttpClient(server_->port(), Credentials::none).get(target, *headers);
      EXPECT_EQ(plain.status, 401u) << target;
    }
  }
  // This event stream is opened by a POST with a body, so it does not fit the GET loop above and
  // is sent separately.
  auto install = send({"POST", "/api/setup/install", R"({"agent":"claude"})"}, {{"Accept", "text/event-stream"}});
  EXPECT_EQ(install.status, 401u);
}

// Pins the short list of paths open to a caller without the token: two probes and the callback
// that ends a sign-in. A path newly exempted from the check belongs here.
TEST_F(ApiToken, ProbesAndTheSignInCallbackAnswerWithout) {
  test::HttpClient c(server_->port(), Credentials::none);
  EXPECT_EQ(c.get("/api/health").status, 200u);
  EXPECT_EQ(c.get("/api/startup-status").status, 200u);
  // Guarded by its hand-off instead: an unknown one is refused by the route itself.
  auto callback = c.get("/api/auth/handoff/complete?handoff_id=00000000-0000-0000-0000-000000000000&app_code=x");
  // 400 and not 401: the request got past the token check, and the route refused it because it
  // knows no such hand-off.
  EXPECT_EQ(callback.status, 400u);
  EXPECT_NE(callback.body.find("OAuth handoff not found or already completed"), std::string::npos) << callback.body;
  // Only its GET.
  EXPECT_EQ(c.request("POST", "/api/auth/handoff/complete").status, 401u);
}

// A browser attaches cookies by itself, even to requests started by other pages, so the cookie is
// believed only together with what Sec-Fetch-Site says about the sender.
TEST_F(ApiToken, TheSessionCookieCountsOnlyFromThisOrigin) {
  const std::string cookie = std::string(middleware::kSessionCookie) + "=" + utils::api_token();
  // A missing header passes, as clients other than browsers do not send it, and "none" is a
  // navigation the user started. "same-site" is refused: another port on the same host is the same
  // site but a different origin.
  const std::pair<const char*, unsigned> cases[] = {
      {nullptr, 200}, {"same-origin", 200}, {"none", 200}, {"same-site", 401}, {"cross-site", 401},
  };
  for (auto [site, want] : cases) {
    // The leading "other=1" makes the server find its cookie among several instead of at the start
    // of the header.
    test::HeaderList headers = {{"Cookie", "other=1; " + cookie}};
    if (site) headers.emplace_back("Sec-Fetch-Site", site);
    EXPECT_EQ(send({"GET", "/api/tags", nullptr}, headers).status, want) << (site ? site : "no Sec-Fetch-Site");
  }
  // The bearer form is no browser's: it holds whatever the browser says.
  EXPECT_EQ(send({"GET", "/api/tags", nullptr},
                 {{"Authorization", utils::bearer(utils::api_token())}, {"Sec-Fetch-Site", "cross-site"}})
                .status,
            200u);
}

// What another user of the machine can do, as `nobody`: the token file's
// directory is closed to it, and without the token every route refuses it.
TEST_F(ApiToken, AnotherUserCanNeitherReadTheTokenNorCallARoute) {
  // Only root may switch to another user id, so without it the test is skipped rather than failed.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as nobody";
  // The temporary directory is opened to everyone below, so that the child is stopped by the
  // permissions of what write_token_file creates and not by this outer directory.
  test::TempDir runtime;
  ::chmod(runtime.path().c_str(), 0755);
  // Must be set before the token file is written and stay set until token_file_path is called, so
  // that both use the temporary directory and not the real runtime one.
  test::ScopedEnv in_runtime("XDG_RUNTIME_DIR", runtime.path().c_str());
  ASSERT_TRUE(utils::write_token_file("zelqo", utils::api_token()));
  const auto tags = rows("tags");
  const auto port = std::to_string(server_->port());
  // The script tries both ways in. READ is printed only if cat succeeds, and the semicolon after
  // it lets the request run even when cat fails. /dev/tcp is a bash feature, hence bash and not
  // sh. Content-Length is the exact size of the JSON, 30 bytes; change both together. head keeps
  // the first 12 bytes of the reply, the length of "HTTP/1.1 401".
  const std::string script = "cat '" + utils::token_file_path("zelqo").string() +
                             "' && echo READ; exec 3<>/dev/tcp/127.0.0.1/" + port +
                             "; printf 'POST /api/tags HTTP/1.1\\r\\nHost: 127.0.0.1:" + port +
                             "\\r\\nContent-Type: application/json\\r\\nContent-Length: 30\\r\\n"
                             "Connection: close\\r\\n\\r\\n{\"tag_name\":\"t\",\"content\":\"c\"}' >&3; "
                             "head -c 12 <&3";
  // --clear-groups drops root's supplementary groups, which would otherwise stay with the child
  // and could still grant access.
  auto ran = utils::run_capture(
      {.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "bash", "-c", script}, .cwd = "/"});
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->out.find("READ"), std::string::npos) << ran->out;
  // Asks for this particular error, so that a wrong path, which would also print no READ, does not
  // pass.
  EXPECT_NE(ran->err.find("Permission denied"), std::string::npos) << ran->err;
  // Equality over the whole output: the status line's start and nothing else, so no part of the
  // token file was printed.
  EXPECT_EQ(ran->out, "HTTP/1.1 401") << ran->err;
  EXPECT_EQ(rows("tags"), tags);
}

}  // namespace
}  // namespace zq::server::routes
