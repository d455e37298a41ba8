// The set-up routes over loopback: fake node, npm, git and pkexec in a test
// folder that the lookup searches alone, loopback servers as the two npm
// registries and the Node.js distribution. Nothing reaches the network and
// nothing is installed outside the test's folders.
#include "server/routes/routes_test_fixture.h"

#include "services/app/setup/node.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"
#include "utils/crypto/sha256.h"
#include "utils/fs/fd_io.h"
#include "utils/process/process.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Both strings are taken by value: they then live in the coroutine's own frame and stay valid if
// it is resumed after the caller's temporaries are gone.
boost::asio::awaitable<std::optional<fs::path>> find_in(std::string dir, std::string name) {
  co_return utils::find_executable(name, dir);
}

struct SseEvent {
  std::string event;
  std::string data;  // data lines joined by "\n"
  bool operator==(const SseEvent&) const = default;
  // GoogleTest finds this by argument-dependent lookup and prints a failed comparison as readable
  // events instead of raw bytes.
  friend void PrintTo(const SseEvent& e, std::ostream* os) { *os << e.event << ": " << e.data; }
};

// The events of a stream; keep-alive comments are passed over.
std::vector<SseEvent> parse_events(std::string_view body) {
  // Blocks are separated by a blank line. For example, "event: error\ndata: a\ndata: b\n\n"
  // becomes {"error", "a\nb"}.
  std::vector<SseEvent> out;
  while (!body.empty()) {
    const auto end = body.find("\n\n");
    std::string_view block = body.substr(0, end);
    // The last block may lack its blank line. Then the rest of the body is that block and the loop
    // must end here: npos + 2 would wrap round to 1 and read the same text again.
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 2);
    SseEvent e;
    std::vector<std::string_view> data;
    while (!block.empty()) {
      const auto nl = block.find('\n');
      const std::string_view line = block.substr(0, nl);
      block = nl == std::string_view::npos ? std::string_view() : block.substr(nl + 1);
      if (line.starts_with("event: ")) e.event = line.substr(7);
      if (line.starts_with("data: ")) data.push_back(line.substr(6));
    }
    // A "data: " line with nothing after it still counts, so the two lines "a" and "" join to
    // "a\n" and a trailing newline of the message survives.
    for (std::size_t i = 0; i < data.size(); ++i) e.data += (i ? "\n" : "") + std::string(data[i]);
    // A block without an event name is dropped, which is how keep-alive comments disappear.
    if (!e.event.empty()) out.push_back(std::move(e));
  }
  return out;
}

SseEvent progress(std::string action, int percent, std::string message, bool done = false,
                  std::optional<std::string> error = std::nullopt) {
  // Events are compared as text, so the keys must keep this order, which a plain json object would
  // sort. The error key is present as null when there is no error.
  nlohmann::ordered_json j{
      {"action", action}, {"percent", percent}, {"message", message}, {"done", done}, {"error", nullptr}};
  if (error) j["error"] = *error;
  return {"progress", j.dump()};
}

// The tests run real child processes, but those that would change the machine are shell scripts in
// bin_, written by script(), npm() and pkexec(). The scripts note their arguments in files next to
// themselves, which recorded() reads back. Node.js packages come from dist_, which serves whatever
// release() has put into files_.
class SetupRoutes : public ApiTest {
 protected:
  SetupRoutes() {
    state_->setup = services::setup::SetupSettings{.npm_registry = overseas_.base_url(),
                                                   .npm_mirror = china_.base_url(),
                                                   .npm_mirror_domain = "npmmirror.test",
                                                   .node_distribution = dist_.base_url() + "/dist",
                                                   .node_mirror = dist_.base_url() + "/mirrors/node",
                                                   .install_prefix = prefix_.path(),
                                                   .cursor_installer = "https://cursor.test/install"};
    state_->find_executable = [dir = bin_.path().string()](std::string name) { return find_in(dir, std::move(name)); };
    // The server is replaced last, so that its router is built from a state that already names the
    // test's servers and folders.
    server_.emplace(router(*state_));
  }

  void script(const std::string& name, const std::string& body) {
    const fs::path p = bin_ / name;
    // The stream is a temporary, so the script is flushed and closed by the end of this statement.
    // Linux refuses to run a file that is still open for writing. A script of the same name is
    // overwritten, which lets a test change a program halfway.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  // An npm that prints `registry` and records what it was asked to set.
  void npm(const std::string& registry, int set_status = 0) {
    // `npm config get registry` has "get" as its second argument, so it prints the registry and
    // exits without a record. Other calls write npm.args, one argument per line, so that file
    // exists only if a setting was attempted. A non-zero `set_status` adds two error lines and
    // becomes the exit code.
    script("npm", "if [ \"$2\" = get ]; then printf '%s\\n' '" + registry + "'; exit 0; fi\n"
                  "printf '%s\\n' \"$@\" > '" + (bin_ / "npm.args").string() + "'\n"
                  "[ " + std::to_string(set_status) + " = 0 ] || { echo 'npm ERR! one' >&2; echo 'npm ERR! two' >&2; }\n"
                  "exit " + std::to_string(set_status));
  }
  // By default the recorded command is then run with the test's own rights, so the real tar
  // unpacks into prefix_. Another `body` takes the place of that step.
  void pkexec(const std::string& body = "exec \"$@\"") {
    script("pkexec", "printf '%s\\n' \"$@\" > '" + (bin_ / "pkexec.args").string() + "'\n" + body);
  }
  std::vector<std::string> recorded(const std::string& name) {
    // A file that was never written gives an empty list, not an error.
    std::ifstream in(bin_ / name);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  Json check() {
    auto r = call("GET", "/api/setup/environment-check");
    EXPECT_EQ(r.status, 200u) << r.body;
    return json(r)["data"];
  }
  // The events are parsed from the finished body, so the stream has ended by the time a test looks
  // at the files left behind.
  std::vector<SseEvent> install(const Json& body) {
    auto r = call("POST", "/api/setup/install", body);
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "text/event-stream");
    return parse_events(r.body);
  }

  // A release package whose node prints its version, and its checksum list.
  void release(const std::string& dir, bool honest = true) {
    // The name carries this machine's architecture, since that is the package the installation
    // asks for. `dir` is the path on dist_ to publish under: "/dist" or "/mirrors/node".
    const std::string file = "node-v22.12.0-linux-" + std::string(services::setup::node::host_arch());
    test::TempDir work;
    fs::create_directories(work / file / "bin");
    std::ofstream(work / file / "bin" / "node") << "#!/bin/sh\necho v22.12.0\n";
    fs::permissions(work / file / "bin" / "node", fs::perms::owner_all);
    utils::SpawnOptions o;
    o.argv = {"tar", "-cJf", (work / "pkg.tar.xz").string(), "-C", work.path().string(), file};
    auto packed = utils::run_capture(o, {}, 60s);
    ASSERT_TRUE(packed && packed->status.success()) << (packed ? packed->err : packed.error().message());
    auto bytes = utils::read_file(work / "pkg.tar.xz");
    ASSERT_TRUE(bytes);
    // The dishonest digest is well formed but belongs to the bytes with an "x" added, so the check
    // fails on the comparison and not on the format.
    std::string digest = utils::sha256_hex(honest ? *bytes : *bytes + "x");
    std::lock_guard lock(files_mu_);
    // Publishing again under the same `dir` replaces both entries, so a test can go from a bad
    // checksum to a good one.
    files_[dir + "/v22.12.0/" + file + ".tar.xz"] = *bytes;
    // The right line stands between one for another file and one for this name with .sig added.
    // Taking simply the first or the last digest would give 0000 or 1111.
    files_[dir + "/v22.12.0/SHASUMS256.txt"] = "0000  node-v22.12.0.pkg\n" + digest + "  " + file + ".tar.xz\n" +
                                                "1111  " + file + ".tar.xz.sig\n";
  }

  bool left_download_folders() const {
    for (const auto& e : fs::directory_iterator(tmp_.path()))
      if (e.path().filename().string().starts_with("zelqo-node-")) return true;
    return false;
  }

  // The mutex and the map are declared before dist_, whose handler uses them, so they exist before
  // that server starts and outlive it.
  std::mutex files_mu_;
  std::map<std::string, std::string> files_;  // guarded by files_mu_
  test::FakeHttpServer china_{[](const test::FakeRequest&) { return test::FakeResponse{200, "{}"}; }};
  // Only the regional mirror answers: the region is CHINA.
  test::FakeHttpServer overseas_{[](const test::FakeRequest&) { return test::FakeResponse{503, "{}"}; }};
  // The map starts empty, so each download answers 404 until a test calls release().
  test::FakeHttpServer dist_{[this](const test::FakeRequest& req) {
    std::lock_guard lock(files_mu_);
    auto it = files_.find(req.target);
    if (it == files_.end()) return test::FakeResponse{404, "not found", "text/plain"};
    return test::FakeResponse{200, it->second, "application/octet-stream"};
  }};
  test::TempDir bin_;
  test::TempDir prefix_;
  test::TempDir tmp_;
  // Temporary folders of an installation are made under tmp_, where left_download_folders() can
  // look for them. Both guards come after the folders they name because they read those paths when
  // constructed.
  test::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().c_str()};
  // The system folders stay on the path so that tar, which release() names without a folder, is
  // still found. bin_ comes first so that its scripts win.
  test::ScopedEnv path_{"PATH", (bin_.path().string() + ":/usr/bin:/bin").c_str()};
};

TEST_F(SetupRoutes, WithoutNodeOnlyItsInstallIsOffered) {
  script("git", "echo 'git version 2.39.2'");
  // npm is present and would answer, yet its registry is NOT_APPLICABLE as long as node is
  // missing.
  npm("https://registry.npmjs.org/");
  EXPECT_EQ(check(), Json::parse(R"({"node":{"status":"NOT_FOUND"},"git":{"status":"FOUND","version":"2.39.2"},
      "npm_registry":{"status":"NOT_APPLICABLE"},"network_region":"CHINA","required_actions":["INSTALL_NODE"]})"));
}

TEST_F(SetupRoutes, TheMirrorIsOfferedOnlyForThePublicRegistryInChina) {
  // v17.9.1 lies just below the minimum and v18.0.0 further down is exactly the minimum, so the
  // pair shows that the bound is inclusive.
  script("node", "echo v17.9.1");
  auto old = check();
  EXPECT_EQ(old["node"], Json::parse(R"({"status":"VERSION_TOO_OLD","version":"v17.9.1","minimum":"v18.0.0"})"));
  EXPECT_EQ(old["git"], Json::parse(R"({"status":"NOT_FOUND"})"));

  script("node", "echo v18.0.0");
  npm("https://registry.npmjs.org/");
  auto china = check();
  EXPECT_EQ(china["node"], Json({{"status", "FOUND"}, {"version", "v18.0.0"}, {"path", (bin_ / "node").string()}}));
  EXPECT_EQ(china["npm_registry"], Json::parse(R"({"status":"OFFICIAL","url":"https://registry.npmjs.org/"})"));
  EXPECT_EQ(china["required_actions"], Json::parse(R"(["CONFIGURE_NPM_MIRROR"])"));

  // This host ends in the configured mirror domain npmmirror.test, so nothing is left to offer
  // although the region is still CHINA.
  npm("https://registry.npmmirror.test/");
  EXPECT_EQ(check()["required_actions"], Json::array());

  // An npm that fails to report its registry is treated like a missing one: no error, and no
  // mirror step.
  script("npm", "exit 3");
  auto failing = check();
  EXPECT_EQ(failing["npm_registry"], Json::parse(R"({"status":"NOT_APPLICABLE"})"));
  EXPECT_EQ(failing["required_actions"], Json::array());
}

TEST_F(SetupRoutes, AgentRecommendationsFollowTheRegion) {
  // Flattens the reply into agent names in order, with "*" after each recommended one, so order
  // and recommendation are compared together.
  auto recommended = [&](const std::string& target) {
    auto r = call("GET", target);
    EXPECT_EQ(r.status, 200u) << r.body;
    const Json body = json(r);
    std::vector<std::string> out;
    for (const auto& a : body["data"]) out.push_back(a["agent"].get<std::string>() + (a["recommended"].get<bool>() ? "*" : ""));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(recommended("/api/setup/agent-recommendations"), (V{"QWEN_CODE", "CLAUDE_CODE*", "CODEX", "AMP", "GEMINI"}));
  // The region moves the mark from CLAUDE_CODE to QWEN_CODE and leaves the order alone. The
  // unknown key `lang` is ignored.
  EXPECT_EQ(recommended("/api/setup/agent-recommendations?network_region=CHINA&lang=en"),
            (V{"QWEN_CODE*", "CLAUDE_CODE", "CODEX", "AMP", "GEMINI"}));
  EXPECT_EQ(recommended("/api/setup/agent-recommendations?network_region=OVERSEAS"),
            recommended("/api/setup/agent-recommendations"));
  // Region names are case-sensitive, and a repeated key is refused even when both values agree.
  EXPECT_EQ(call("GET", "/api/setup/agent-recommendations?network_region=china").status, 400u);
  EXPECT_EQ(call("GET", "/api/setup/agent-recommendations?network_region=CHINA&network_region=CHINA").status, 400u);
  auto first = json(call("GET", "/api/setup/agent-recommendations"))["data"][0];
  EXPECT_EQ(first, Json::parse(
                       R"({"agent":"QWEN_CODE","recommended":false,"reason_key":"setup.agents.qwenCode.reason","china_compatible":true})"));
}

TEST_F(SetupRoutes, AnEmptyListIsDoneAndABadBodyStartsNothing) {
  EXPECT_EQ(install({{"actions", Json::array()}, {"network_region", "UNKNOWN"}}), (std::vector<SseEvent>{{"done", "ok"}}));
  // A missing field and an unknown action are both refused with 422 before the stream opens. That
  // dist_ saw no request shows that no installation began.
  auto missing = call("POST", "/api/setup/install", Json{{"actions", Json::array({"INSTALL_NODE"})}});
  EXPECT_EQ(missing.status, 422u);
  EXPECT_NE(missing.body.find("network_region"), std::string::npos);
  EXPECT_EQ(call("POST", "/api/setup/install", Json{{"actions", Json::array({"install_node"})}, {"network_region", "CHINA"}}).status,
            422u);
  EXPECT_TRUE(dist_.requests().empty());
}

TEST_F(SetupRoutes, TheMirrorStepNeedsNpmAndReportsItsErrors) {
  // No npm script exists yet, so the step stops after its first message and the closing event is
  // "error" in place of "done".
  EXPECT_EQ(install({{"actions", Json::array({"CONFIGURE_NPM_MIRROR"})}, {"network_region", "OVERSEAS"}}),
            (std::vector<SseEvent>{progress("configure_npm_mirror", 0, "Configuring npm mirror..."),
                                   {"error", "npm not found"}}));

  npm("https://registry.npmjs.org/");
  // The step is carried out for OVERSEAS as well: the region does not hold back an action the
  // request names.
  EXPECT_EQ(install({{"actions", Json::array({"CONFIGURE_NPM_MIRROR"})}, {"network_region", "OVERSEAS"}}),
            (std::vector<SseEvent>{progress("configure_npm_mirror", 0, "Configuring npm mirror..."),
                                   progress("configure_npm_mirror", 50, "Setting registry to npmmirror..."),
                                   progress("configure_npm_mirror", 100, "npm mirror configured successfully", true),
                                   {"done", "ok"}}));
  EXPECT_EQ(recorded("npm.args"), (std::vector<std::string>{"config", "set", "registry", china_.base_url()}));

  npm("https://registry.npmjs.org/", 1);
  const std::string error = "Failed to set npm registry: npm ERR! one\nnpm ERR! two\n";
  auto events = install({{"actions", Json::array({"CONFIGURE_NPM_MIRROR"})}, {"network_region", "CHINA"}});
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], progress("configure_npm_mirror", 100, "npm mirror configuration failed", true, error));
  // The text ends in a newline, so it travels as three data lines, the last one empty. The
  // progress event before it carries the same text escaped within its JSON.
  EXPECT_EQ(events[3], (SseEvent{"error", "Failed to set npm registry: npm ERR! one\nnpm ERR! two\n"}));
}

TEST_F(SetupRoutes, AMissingPackageEndsTheInstallBeforeTheMirrorStep) {
  npm("https://registry.npmjs.org/");
  // UNKNOWN downloads from the ordinary distribution under /dist, not from the mirror.
  auto events = install({{"actions", Json::array({"INSTALL_NODE", "CONFIGURE_NPM_MIRROR"})}, {"network_region", "UNKNOWN"}});
  const std::string error = "Download failed with status: 404 Not Found";
  EXPECT_EQ(events, (std::vector<SseEvent>{progress("install_node", 0, "Preparing to install Node.js..."),
                                           progress("install_node", 10, "Downloading Node.js..."),
                                           progress("install_node", 100, "Node.js installation failed", true, error),
                                           {"error", error}}));
  // The package is asked for first, so after its 404 the checksum list is not requested.
  ASSERT_EQ(dist_.requests().size(), 1u);
  EXPECT_TRUE(dist_.requests()[0].target.starts_with("/dist/v22.12.0/node-v22.12.0-linux-"));
  // npm is available here, so the missing record shows that the second action was not begun.
  EXPECT_FALSE(fs::exists(bin_ / "npm.args"));
}

TEST_F(SetupRoutes, NodeIsUnpackedOnlyWhenItsDigestMatches) {
  pkexec();
  // CHINA selects the mirror, hence this directory. The list published here carries the wrong
  // digest.
  release("/mirrors/node", false);
  auto events = install({{"actions", Json::array({"INSTALL_NODE"})}, {"network_region", "CHINA"}});
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[2].event, "progress");
  // The test package is so small that its size rounds to 0.0 MB.
  EXPECT_TRUE(Json::parse(events[2].data)["message"].get<std::string>().starts_with("Downloaded 0.0 MB"));
  EXPECT_EQ(events[4].event, "error");
  EXPECT_TRUE(events[4].data.starts_with("Checksum mismatch for node-v22.12.0-linux-")) << events[4].data;
  // pkexec was not called at all: the digest is checked before anything runs with raised rights.
  EXPECT_FALSE(fs::exists(bin_ / "pkexec.args"));
  EXPECT_FALSE(left_download_folders());
  EXPECT_TRUE(fs::is_empty(prefix_.path()));

  release("/mirrors/node");
  events = install({{"actions", Json::array({"INSTALL_NODE"})}, {"network_region", "CHINA"}});
  ASSERT_EQ(events.size(), 7u) << events.back().data;
  EXPECT_EQ(events[3], progress("install_node", 60, "Extracting Node.js..."));
  EXPECT_EQ(events[4], progress("install_node", 90, "Refreshing PATH..."));
  EXPECT_EQ(events[5], progress("install_node", 100, "Node.js installed successfully", true));
  EXPECT_EQ(events[6], (SseEvent{"done", "ok"}));
  EXPECT_TRUE(fs::exists(prefix_ / "bin" / "node"));
  auto args = recorded("pkexec.args");
  ASSERT_EQ(args.size(), 6u);
  EXPECT_TRUE(args[0] == "/usr/bin/tar" || args[0] == "/bin/tar") << args[0];
  EXPECT_EQ(args[1], "-xf");
  EXPECT_EQ(fs::path(args[2]).filename(), "node.tar.xz");
  // The archive lies one folder below tmp_, as tmp_/<download folder>/node.tar.xz, so two steps up
  // lead to tmp_.
  EXPECT_EQ(fs::path(args[2]).parent_path().parent_path(), tmp_.path());
  EXPECT_EQ((std::vector<std::string>{args[3], args[4], args[5]}),
            (std::vector<std::string>{"-C", prefix_.path().string(), "--strip-components=1"}));
  EXPECT_FALSE(left_download_folders()) << "the temporary folder goes on success too";
}

TEST_F(SetupRoutes, AnInstallerErrorOfSeveralLinesIsOneDataLineEach) {
  // This pkexec unpacks nothing: it writes two error lines and fails.
  pkexec("echo 'first line' >&2\necho 'second line' >&2\nexit 1");
  release("/dist");
  auto r = call("POST", "/api/setup/install", Json{{"actions", Json::array({"INSTALL_NODE"})}, {"network_region", "OVERSEAS"}});
  // The raw body is checked because parse_events() would hide the framing. A second line without
  // its own "data: " would be lost to an event-stream client.
  EXPECT_NE(r.body.find("event: error\ndata: Node.js extraction failed: first line\ndata: second line\n"),
            std::string::npos)
      << r.body;
  EXPECT_FALSE(left_download_folders());
}

}  // namespace
}  // namespace zq::server::routes::testing
