// A skill's pages, icons and file listing, from skill directories under the
// deployment's temporary data directory and HOME, with a loopback server
// standing for the brand icon service.
#include "server/routes/routes_test_fixture.h"
#include "tests/support/fake_http_server.h"
#include "utils/crypto/api_token.h"
#include "utils/process/env.h"

#include <filesystem>
#include <fstream>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::json;

// Fixture for the skill routes: write() lays out skill files on disk, metadata() adds the database
// side, and the tests then ask through page() or call(). The same API address that gives 303
// through call() gives the final status through page(), which ends at the page's own address.
class SkillUiRoutes : public ApiTest {
 protected:
  SkillUiRoutes() {
    // The icon service's address goes into the state before the server is rebuilt on it, so no
    // request can run with the default address.
    state_->brand_icons.base_url = icons_.base_url();
    server_.emplace(router(*state_));
  }
  static void write(const fs::path& file, std::string_view text = "x") {
    // An ofstream creates no directories and its failure would pass unnoticed, so the parents are
    // made first.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static fs::path data_dir() { return *utils::env::get("ZQ_DATA_DIR"); }
  static fs::path skill(std::string_view id) { return data_dir() / "skills" / id; }
  // The second place a skill may live; the first test below shows that the data directory wins
  // when both hold the same id.
  static fs::path home_skill(std::string_view id) {
    return fs::path(*utils::env::get("HOME")) / ".zelqo/extensions" / id;
  }
  // Both statements tolerate an existing row, so a test can call this again for the same skill.
  // The second call replaces both columns, and leaving the slug out clears an earlier one.
  void metadata(const std::string& id, const std::string& capabilities, std::optional<std::string> slug = {}) {
    sql("INSERT INTO skill_configs (skill_id) VALUES (?) ON CONFLICT DO NOTHING", id);
    sql("INSERT INTO skill_metadata (skill_id, capabilities, brand_slug) VALUES (?, ?, ?)"
        " ON CONFLICT (skill_id) DO UPDATE SET capabilities = excluded.capabilities, brand_slug = excluded.brand_slug",
        id, capabilities, slug);
  }
  // A failed expectation does not stop the helper; "none" then stands for a missing header and
  // holds none of the fragments the tests look for.
  std::string policy(std::string_view target) {
    auto r = page(target);
    EXPECT_EQ(r.status, 200u) << target;
    return r.header("content-security-policy").value_or("none");
  }
  // Counts exact targets, so "/known" is counted for "known" while a longer path or a query would
  // not be.
  int icon_requests(std::string_view slug) const {
    int n = 0;
    for (const auto& r : icons_.requests()) n += r.target == "/" + std::string(slug);
    return n;
  }

  test::FakeHttpServer icons_{[](const test::FakeRequest& r) -> test::FakeResponse {
    if (r.target == "/known") return {.status = 200, .body = "<svg>known</svg>", .content_type = "image/svg+xml"};
    return {.status = 404, .body = "no such icon", .content_type = "text/plain"};
  }};
};

// The status tells which step refused. A path that safe_subpath rejects gives 403, and so does a
// missing file, while a directory passes that step and fails the regular-file check with 404. An
// unknown skill, or an id that is no directory name, gives 404 before any path is looked at.
// "app.JS" shows that the extension is matched by case.
TEST_F(SkillUiRoutes, PagesAreServedFromInsideTheUiRootWithTheirTypes) {
  const auto ui = skill("s1") / "ui";
  write(ui / "index.html", "<html>data</html>");
  write(ui / "assets/app.js", "js");
  write(ui / "app.JS", "upper");
  write(skill("s1") / "secret.txt", "secret");
  // The link's own name lies inside the UI root but its target does not, so the 403 for "ui/out"
  // proves that links are resolved before the root check.
  fs::create_symlink(skill("s1") / "secret.txt", ui / "out");
  write(home_skill("s1") / "ui/index.html", "<html>home</html>");
  struct Case {
    const char* target;
    unsigned status;
    const char* type;  // null: an empty error body
    const char* body;
  } cases[] = {
      {"/api/skills/s1/ui/index.html", 200, "text/html; charset=utf-8", "<html>data</html>"},
      {"/api/skills/s1/ui//index.html", 200, "text/html; charset=utf-8", "<html>data</html>"},
      {"/api/skills/s1/ui/assets/../index.html", 200, "text/html; charset=utf-8", "<html>data</html>"},
      {"/api/skills/s1/ui/assets/app.js", 200, "application/javascript; charset=utf-8", "js"},
      {"/api/skills/s1/ui/app.JS", 200, "application/octet-stream", "upper"},
      {"/api/skills/s1/ui/../secret.txt", 403, nullptr, ""},
      {"/api/skills/s1/ui/assets/%2E%2E/%2E%2E/secret.txt", 403, nullptr, ""},
      {"/api/skills/s1/ui/out", 403, nullptr, ""},
      {"/api/skills/s1/ui/missing.html", 403, nullptr, ""},
      {"/api/skills/s1/ui/assets", 404, nullptr, ""},
      {"/api/skills/nope/ui/index.html", 404, nullptr, ""},
      {"/api/skills/%2E%2E/ui/s1/ui/index.html", 404, nullptr, ""},
  };
  for (const auto& c : cases) {
    auto r = page(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    if (c.type) {
      EXPECT_EQ(r.header("Content-Type"), c.type) << c.target;
    }
  }
}

// Walks the fallback chain in order: stored list, stored list with nothing in it, no row, no
// manifest. The manifest names a capability the stored list lacks, so the policy shows which
// source was used.
TEST_F(SkillUiRoutes, ThePolicyComesFromTheStoredCapabilitiesElseTheManifest) {
  write(skill("s1") / "ui/index.html");
  write(skill("s1") / "zelqo.plugin.json", R"({"capabilities":["websocket"]})");
  // The policy with no capability at all. The port is the test server's because the frame ancestor
  // is built from the request's Host header.
  const std::string base =
      "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
      "blob:; connect-src 'self' https: http://127.0.0.1:* http://localhost:*; frame-ancestors http://127.0.0.1:" +
      std::to_string(server_->port()) + "; sandbox allow-scripts allow-forms allow-popups allow-modals";

  // Splits at the commas into " wasm ", " ", "worker " and "", which trim down to wasm and worker.
  metadata("s1", " wasm , ,worker ,");
  const auto stored = policy("/api/skills/s1/ui/index.html");
  EXPECT_NE(stored.find("'wasm-unsafe-eval'"), std::string::npos) << stored;
  EXPECT_NE(stored.find(" worker-src 'self' blob:; child-src 'self' blob:; frame-ancestors http://127.0.0.1:"),
            std::string::npos)
      << stored;
  // The manifest's websocket is absent: a usable stored list replaces the manifest's and is not
  // merged with it.
  EXPECT_EQ(stored.find("ws://"), std::string::npos) << stored;

  // Every piece trims to nothing, which counts as no stored list, so the manifest's websocket
  // comes back.
  metadata("s1", " , ,");
  EXPECT_NE(policy("/api/skills/s1/ui/index.html").find("ws://127.0.0.1:* ws://localhost:* wss:;"), std::string::npos);
  sql("DELETE FROM skill_metadata");
  EXPECT_NE(policy("/api/skills/s1/ui/index.html").find("wss:"), std::string::npos);
  fs::remove(skill("s1") / "zelqo.plugin.json");
  EXPECT_EQ(policy("/api/skills/s1/ui/index.html"), base);
}

// What a skill's page can reach: its requests come from an opaque origin
// ("null"), without the session cookie a browser keeps for the web UI's own
// site (or, were it sent, marked as from another site), and with its grant.
TEST_F(SkillUiRoutes, APageReachesOnlyItsOwnSkillsChannel) {
  write(skill("s1") / "ui/index.html", "<html>s1</html>");
  write(skill("s2") / "ui/index.html", "<html>s2</html>");
  auto moved = call("GET", "/api/skills/s1/ui/index.html?tab=1");
  ASSERT_EQ(moved.status, 303u);
  const auto location = moved.header("Location").value_or("");
  // Keeps the trailing slash, so base is "/skill-ui/s1/", the grant and "/", ready for a relative
  // path to be appended.
  const auto base = location.substr(0, location.find("index.html"));
  EXPECT_TRUE(base.starts_with("/skill-ui/s1/")) << location;
  EXPECT_TRUE(location.ends_with("/index.html?tab=1")) << location;

  // Sends no credentials of its own, so whatever it is given was opened by the address alone.
  test::HttpClient frame(server_->port(), test::Credentials::none);
  auto served = frame.get(location);
  EXPECT_EQ(served.body, "<html>s1</html>");
  const auto csp = served.header("content-security-policy").value_or("");
  EXPECT_TRUE(csp.ends_with("; frame-ancestors http://127.0.0.1:" + std::to_string(server_->port()) +
                            "; sandbox allow-scripts allow-forms allow-popups allow-modals"))
      << csp;
  // With allow-same-origin the sandboxed page would keep the API's origin instead of an opaque
  // one.
  EXPECT_EQ(csp.find("allow-same-origin"), std::string::npos);
  EXPECT_EQ(served.header("Referrer-Policy").value_or(""), "no-referrer");

  // The API refuses the page however it asks.
  const std::string session = "zelqo_session=" + utils::api_token();
  const test::HeaderList as_page[] = {
      {{"Origin", "null"}},
      {{"Origin", "null"}, {"Cookie", session}, {"Sec-Fetch-Site", "cross-site"}},
      {{"Cookie", session}, {"Sec-Fetch-Site", "cross-site"}},  // an <img> or <script> GET
  };
  for (const char* secret : {"/api/skills/providers/openai/api-key", "/api/skills/s2/accounts/a/token",
                             "/api/auth/token", "/api/skills/s2/storage"}) {
    for (const auto& headers : as_page) {
      auto r = frame.get(secret, headers);
      // Either refusal will do, as it depends on the headers sent; the reload requests below pin
      // one status each: 403 with the null origin, 401 without an Origin.
      EXPECT_TRUE(r.status == 401u || r.status == 403u) << secret << " " << r.status;
    }
  }
  auto reload = frame.request("POST", "/api/skills/reload",
                              {{"Origin", "null"}, {"Content-Type", "application/json"}}, R"({"config":{}})");
  EXPECT_EQ(reload.status, 403u);
  reload = frame.request("POST", "/api/skills/reload", {{"Content-Type", "application/json"}}, R"({"config":{}})");
  EXPECT_EQ(reload.status, 401u);

  // Its grant opens its own channel only: not another skill's, not the API's other routes.
  EXPECT_EQ(frame.get(base + "api/storage", {{"Origin", "null"}}).status, 200u);
  auto s2 = base;
  // Swaps the four characters "/s1/" and leaves the grant as it was, so a grant issued for s1 is
  // tried on s2.
  s2.replace(s2.find("/s1/"), 4, "/s2/");
  EXPECT_EQ(frame.get(s2 + "index.html").status, 404u);
  EXPECT_EQ(frame.get(s2 + "api/storage").status, 404u);
  EXPECT_EQ(frame.get("/skill-ui/s1/forged/index.html").status, 404u);
  for (const char* beyond : {"api/skills/reload", "api/skills/providers/openai/api-key", "api/auth/token"})
    EXPECT_NE(frame.request("POST", base + beyond, {{"Content-Type", "application/json"}}, "{}").status, 200u) << beyond;
  // From "/skill-ui/s1/<grant>/" this climbs to "/skill-ui/s2/index.html", which carries no grant.
  // The body alone is checked, so the status is left open.
  EXPECT_NE(frame.get(base + "../../s2/index.html").body, "<html>s2</html>");
}

TEST_F(SkillUiRoutes, IconsComeFromTheUiRootElseTheCachedBrandIcon) {
  write(skill("both") / "ui/icon.png", "png");
  // Both files exist, and the SVG must win because the handler tries icon.svg before icon.png.
  write(skill("both") / "ui/icon.svg", "<svg>own</svg>");
  write(skill("raster") / "ui/icon.png", "png");
  metadata("branded", "", "known");
  metadata("cached", "", "pre");
  write(data_dir() / "brand-icons/pre.svg", "<svg>pre</svg>");
  metadata("unknown", "", "missing");
  // A slug that would climb out of the icon directory; it has to be refused before a request or a
  // file path is made from it.
  metadata("climbing", "", "..");

  auto own = call("GET", "/api/skills/both/icon");
  EXPECT_EQ(own.status, 200u);
  EXPECT_EQ(own.body, "<svg>own</svg>");
  EXPECT_EQ(own.header("Content-Type"), "image/svg+xml");
  EXPECT_EQ(own.header("Content-Security-Policy"), "sandbox");
  EXPECT_EQ(own.header("X-Content-Type-Options"), "nosniff");

  auto raster = call("GET", "/api/skills/raster/icon");
  EXPECT_EQ(raster.body, "png");
  EXPECT_EQ(raster.header("Content-Type"), "image/png");
  // The sandbox header goes with SVG alone, since a raster image has no scripts to run.
  EXPECT_FALSE(raster.header("Content-Security-Policy"));

  // The first round fetches and stores the icon, the second must read the stored file, hence a
  // single request afterwards.
  for (int i = 0; i < 2; ++i) {
    auto branded = call("GET", "/api/skills/branded/icon");
    EXPECT_EQ(branded.status, 200u);
    EXPECT_EQ(branded.body, "<svg>known</svg>");
    EXPECT_EQ(branded.header("Content-Security-Policy"), "sandbox");
  }
  EXPECT_EQ(icon_requests("known"), 1);
  EXPECT_TRUE(fs::is_regular_file(data_dir() / "brand-icons/known.svg"));

  EXPECT_EQ(call("GET", "/api/skills/cached/icon").body, "<svg>pre</svg>");
  EXPECT_EQ(icon_requests("pre"), 0);

  // Four ways to a 404: the icon service has none, the slug is unusable, there is no metadata row,
  // and the id is no directory name.
  for (const char* id : {"unknown", "climbing", "plain", "%2E%2E"}) {
    auto r = call("GET", "/api/skills/" + std::string(id) + "/icon");
    EXPECT_EQ(r.status, 404u) << id;
    EXPECT_EQ(r.body, "") << id;
  }
  EXPECT_EQ(icon_requests("missing"), 1);
  EXPECT_FALSE(fs::exists(data_dir() / "brand-icons/missing.svg"));
  // One request for "known" and one for "missing"; a third would mean that ".." or the stored icon
  // had reached the service.
  EXPECT_EQ(icons_.requests().size(), 2u);
}

TEST_F(SkillUiRoutes, TheFilesListingAnswersTextFilesOrUnknownSkillsAsBadRequests) {
  write(skill("lst") / "a/b.txt", "b");
  write(skill("lst") / "a.txt", "a");
  write(skill("lst") / "logo.png", "png");
  auto listed = json(call("GET", "/api/skills/lst/files"));
  // The PNG is left out, and "a.txt" comes before "a/b.txt" although it was written second.
  EXPECT_EQ(listed["data"], (J{{{"path", "a.txt"}, {"content", "a"}}, {{"path", "a/b.txt"}, {"content", "b"}}}));

  for (const char* id : {"nope", "%2E%2E"}) {
    auto r = call("GET", "/api/skills/" + std::string(id) + "/files");
    EXPECT_EQ(r.status, 400u) << id;
    // The message carries the decoded id, so "%2E%2E" is reported as "..".
    EXPECT_EQ(json(r)["message"], "Skill not found: " + http::percent_decode(id)) << r.body;
    EXPECT_EQ(json(r)["data"], nullptr);
  }
}

}  // namespace
}  // namespace zq::server::routes::testing
