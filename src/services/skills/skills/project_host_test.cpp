// The project's own skill host (packages/skill-host) through the real
// manager, with sample plugins in a temporary HOME and data directory.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

#include <openssl/evp.h>

#include "services/skills/skills/skill_host_manager.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/skill_hosts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/fs/fd_io.h"
#include "utils/process/env.h"
#include "utils/process/process.h"
#include "utils/text/base64url.h"

namespace zq::services::skills {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

class ProjectSkillHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "ZQ_DATA_DIR"}) saved_.emplace_back(name, utils::env::get(name));
    home_ = dir_.path() / "home";
    data_ = dir_.path() / "data";
    workspace_ = dir_.path() / "work";
    for (const auto& d : {home_, data_, workspace_}) fs::create_directories(d);
    utils::env::set("HOME", home_.string());
    utils::env::set("ZQ_DATA_DIR", data_.string());
  }
  void TearDown() override {
    manager_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) utils::env::set(name, *value);
      else utils::env::unset(name);
    }
  }
  static void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // A plugin directory with its manifest and main file.
  static void plugin(const fs::path& dir, const Json& manifest, std::string_view main_name, std::string_view source) {
    write(dir / "zelqo.plugin.json", manifest.dump());
    write(dir / main_name, source);
  }
  fs::path global(std::string_view id) const { return home_ / ".zelqo/extensions" / id; }

  SkillHostManager& manager() {
    if (!manager_) {
      manager_ = std::make_unique<SkillHostManager>(test::project_skill_host_entry(), test::test_runtime().executor());
      auto started = test::on_test_runtime(manager_->start());
      EXPECT_TRUE(started) << (started ? "" : started.error().message());
    }
    return *manager_;
  }
  Json call(std::string method, Json params = Json::object()) {
    auto client = manager().rpc_client();
    if (!client) return "no client";
    auto out = test::on_test_runtime(client->call(std::move(method), utils::json::Value(std::move(params)), 90000));
    if (!out) return Json{{"failed", out.error().message()}};
    return out->get();
  }
  Json load(Json entries = Json::object()) {
    return call("plugins.load", {{"config", {{"plugins", {{"entries", std::move(entries)}}}}},
                                 {"workspaceDir", workspace_.string()}});
  }
  static const Json* find(const Json& registry, std::string_view id, std::string_view name = {}) {
    for (const auto& p : registry["plugins"])
      if (p["id"] == id && (name.empty() || p["name"] == name)) return &p;
    return nullptr;
  }

  test::TempDir dir_;
  fs::path home_, data_, workspace_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::unique_ptr<SkillHostManager> manager_;
};

TEST_F(ProjectSkillHostTest, LoadsPluginsInSearchOrderWithTheirToolsAndHooks) {
  plugin(data_ / "skills/dup", {{"id", "dup"}, {"name", "from data"}}, "index.js",
         "module.exports.register = (api) => api.registerTool({ name: 'dup_tool', execute: () => 'data' });");
  plugin(global("dup"), {{"id", "dup"}, {"name", "from home"}}, "index.js", "module.exports.register = () => {};");
  plugin(global("typed"), {{"id", "typed"}, {"name", "Typed"}, {"appUI", {{"enabled", true}, {"entry", "ui/index.html"}}}},
         "index.ts",
         "export function register(api: any): void {\n"
         "  const tag: string = api.pluginConfig.tag ?? 'none';\n"
         "  api.registerTool({ name: 'typed_echo', execute: async (p: any) => ({ tag, p }) });\n"
         "  api.registerTool({ name: 'slow', execute: () => new Promise((r) => setTimeout(() => r('late'), 50)) });\n"
         "  api.registerTool({ name: 'boom', execute: () => { throw new Error('tool failed'); } });\n"
         "  api.registerHook('before_agent_start', () => ({ prependContext: 'first' }));\n"
         "}\n");
  plugin(workspace_ / ".zelqo/extensions/second", {{"id", "second"}, {"name", "Second"}}, "index.js",
         "module.exports.register = (api) => api.registerHook('before_agent_start',"
         " () => ({ prependContext: 'second', systemPrompt: 'sys' }));");
  plugin(global("broken"), {{"id", "broken"}, {"name", "Broken"}}, "index.js", "throw new Error('cannot load');");
  plugin(global("off"), {{"id", "off"}, {"name", "Off"}}, "index.js",
         "module.exports.register = (api) => api.registerTool({ name: 'off_tool', execute: () => 1 });");

  const auto registry = load({{"typed", {{"enabled", true}, {"config", {{"tag", "T"}}}}}, {"off", {{"enabled", false}}}});
  ASSERT_TRUE(registry.contains("plugins")) << registry;
  ASSERT_NE(find(registry, "dup", "from data"), nullptr);
  EXPECT_EQ((*find(registry, "dup", "from home"))["error"], "overridden by global plugin");
  const auto& typed = *find(registry, "typed");
  EXPECT_EQ(typed["status"], "loaded");
  EXPECT_EQ(typed["runtime"], "typescript");
  EXPECT_EQ(typed["hasUI"], true);
  EXPECT_EQ((*find(registry, "broken"))["status"], "error");
  EXPECT_EQ((*find(registry, "off"))["status"], "disabled");
  EXPECT_EQ((*find(registry, "second"))["status"], "loaded");
  ASSERT_EQ(registry["diagnostics"].size(), 1u);
  EXPECT_EQ(registry["diagnostics"][0]["plugin_id"], "broken");
  // The manager's own reading of the same answer.
  ASSERT_TRUE(CachedPluginRegistry::read(utils::json::Value(registry)));

  std::vector<std::string> tools;
  const auto listed = call("tools.list");
  for (const auto& t : listed["tools"]) tools.push_back(t["name"]);
  EXPECT_EQ(tools, (std::vector<std::string>{"dup_tool", "typed_echo", "slow", "boom"}));
  EXPECT_EQ(call("tools.execute", {{"toolName", "typed_echo"}, {"toolCallId", "c"}, {"params", {{"x", 1}}}}),
            (Json{{"tag", "T"}, {"p", {{"x", 1}}}}));
  EXPECT_EQ(call("tools.execute", {{"toolName", "boom"}, {"toolCallId", "c"}, {"params", Json::object()}}),
            (Json{{"failed", "JSON-RPC error: tool failed"}}));
  const auto started = call("tools.executeAsync", {{"toolName", "slow"}, {"toolCallId", "c"}, {"params", Json::object()}});
  const std::string id = started["executionId"];
  EXPECT_TRUE(id.starts_with("exec_"));
  Json status;
  for (int i = 0; i < 100; ++i) {
    status = call("tools.executionStatus", {{"executionId", id}});
    if (status["status"] != "running") break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(status["status"], "completed");
  EXPECT_EQ(status["result"], "late");

  const auto hook = call("hooks.emit", {{"hookName", "before_agent_start"}, {"event", Json::object()},
                                       {"context", Json::object()}});
  EXPECT_EQ(hook["result"], (Json{{"prependContext", "first\n\nsecond"}, {"systemPrompt", "sys"}}));
  EXPECT_EQ(call("channels.send", {{"channelId", "none"}, {"target", "t"}, {"content", "c"}}),
            (Json{{"failed", "JSON-RPC error: no channel registered: none"}}));
}

TEST_F(ProjectSkillHostTest, PluginsSeeNoneOfTheBackendsCredentials) {
  test::ScopedEnv key("ANTHROPIC_API_KEY", "sk-ant-secret");
  test::ScopedEnv token("GITHUB_TOKEN", "ghp_secret");
  plugin(global("envy"), {{"id", "envy"}, {"name", "Envy"}}, "index.js",
         "module.exports.register = (api) => api.registerTool({ name: 'env_of', execute: () => "
         "({ key: process.env.ANTHROPIC_API_KEY || null, token: process.env.GITHUB_TOKEN || null, "
         "home: process.env.HOME }) });");
  EXPECT_EQ((*find(load(), "envy"))["status"], "loaded");
  EXPECT_EQ(call("tools.execute", {{"toolName", "env_of"}, {"toolCallId", "c"}, {"params", Json::object()}}),
            (Json{{"key", nullptr}, {"token", nullptr}, {"home", home_.string()}}));
}

TEST_F(ProjectSkillHostTest, ASkillDatabaseIsMigratedOnceAndBindsParameters) {
  plugin(global("notes"), {{"id", "notes"}, {"name", "Notes"}, {"database", {{"type", "sqlite"}}}}, "index.js",
         "module.exports.register = (api) => api.registerTool({ name: 'count',"
         " execute: () => api.db.query('SELECT count(*) AS n FROM notes')[0].n });");
  write(global("notes") / "sql/001-init.sql", "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);");
  write(global("notes") / "sql/002-more.sql", "ALTER TABLE notes ADD COLUMN tag TEXT;");
  ASSERT_EQ((*find(load(), "notes"))["status"], "loaded");
  ASSERT_EQ((*find(load(), "notes"))["status"], "loaded");  // applied once: a second ALTER would fail

  EXPECT_EQ(call("data.execute", {{"skillId", "notes"}, {"sql", "INSERT INTO notes (body, tag) VALUES (?, ?)"},
                                  {"params", {"it's; DROP TABLE notes", nullptr}}}),
            (Json{{"changes", 1}, {"lastInsertRowid", 1}}));
  EXPECT_EQ(call("data.query", {{"skillId", "notes"}, {"sql", "SELECT body, tag FROM notes WHERE id = ?"},
                                {"params", {1}}}),
            Json::array({{{"body", "it's; DROP TABLE notes"}, {"tag", nullptr}}}));
  EXPECT_EQ(call("tools.execute", {{"toolName", "count"}, {"toolCallId", "c"}, {"params", Json::object()}}), 1);
  EXPECT_TRUE(fs::exists(data_ / "skill-databases/notes.sqlite"));

  EXPECT_EQ(call("data.query", {{"skillId", "ghost"}, {"sql", "SELECT 1"}, {"params", Json::array()}}),
            (Json{{"failed", "JSON-RPC error: skill ghost has no database"}}));
  for (const char* id : {"..", ".", "", "a/b"})
    EXPECT_EQ(call("data.query", {{"skillId", id}, {"sql", "SELECT 1"}, {"params", Json::array()}})["failed"],
              "JSON-RPC error: invalid skill id: " + Json(id).dump())
        << id;
}

TEST_F(ProjectSkillHostTest, ACreatedSkillLoadsAndItsToolAnswersAfterAReload) {
  write(global("adder") / "src/impl.js", "return { sum: params.a + params.b };");
  const Json created = call("skills.create", {{"skillId", "adder"}, {"name", "Adder"}, {"description", nullptr},
                                              {"runtime", "typescript"}, {"scope", "global"},
                                              {"workspaceDir", nullptr},
                                              {"tools", {{{"name", "add"}, {"implementation_file", "src/impl.js"}},
                                                         {{"name", "hello"}, {"implementation", "return 'hi ' + params.who;"}}}},
                                              {"dependencies", Json::array()}});
  EXPECT_EQ(created["skillId"], "adder");
  EXPECT_EQ(created["directory"], global("adder").string());
  EXPECT_EQ(created["tools"], Json::array({"add", "hello"}));
  EXPECT_EQ((*find(load(), "adder"))["status"], "loaded");
  EXPECT_EQ(call("tools.execute", {{"toolName", "add"}, {"toolCallId", "c"}, {"params", {{"a", 2}, {"b", 3}}}}),
            (Json{{"sum", 5}}));
  EXPECT_EQ(call("tools.execute", {{"toolName", "hello"}, {"toolCallId", "c"}, {"params", {{"who", "you"}}}}), "hi you");
}

TEST_F(ProjectSkillHostTest, CreationRefusesUnsafeIdsAndDependenciesWithNothingWritten) {
  struct Case {
    Json skill_id;
    Json dependencies;
    std::string error;
  } cases[] = {
      {"..", Json::array(), "invalid skill id: \"..\""},
      {"a/b", Json::array(), "invalid skill id: \"a/b\""},
      {"url", {"https://example.invalid/x.tgz"}, "refused dependency"},
      {"path", {"../local"}, "refused dependency"},
      {"git", {"git+ssh://git@example.invalid/x.git"}, "refused dependency"},
      {"gh", {"user/repo"}, "refused dependency"},
      {"alias", {"left@npm:evil@1.0.0"}, "refused dependency"},
      {"py", Json::array(), "python skills are not created by this host"},
  };
  for (const auto& c : cases) {
    const Json out = call("skills.create", {{"skillId", c.skill_id},
                                            {"name", "x"},
                                            {"runtime", c.skill_id == "py" ? "python" : "javascript"},
                                            {"tools", Json::array()},
                                            {"dependencies", c.dependencies}});
    ASSERT_TRUE(out.contains("failed")) << c.skill_id << " " << out;
    EXPECT_NE(out["failed"].get<std::string>().find(c.error), std::string::npos) << out;
  }
  EXPECT_FALSE(fs::exists(home_ / ".zelqo/extensions/url"));
  // A link where the skill's directory would be is refused, never followed.
  fs::create_directories(dir_.path() / "elsewhere");
  fs::create_directories(home_ / ".zelqo/extensions");
  fs::create_directory_symlink(dir_.path() / "elsewhere", home_ / ".zelqo/extensions/linked");
  const Json linked = call("skills.create", {{"skillId", "linked"}, {"name", "x"}, {"runtime", "javascript"},
                                             {"tools", Json::array()}, {"dependencies", Json::array()}});
  EXPECT_TRUE(linked.contains("failed")) << linked;
  EXPECT_TRUE(fs::is_empty(dir_.path() / "elsewhere"));
}

// npm's form of a tarball's digest.
std::string project_host_integrity(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha512(), nullptr);
  return "sha512-" + utils::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

TEST_F(ProjectSkillHostTest, ACreatedSkillsDependencyComesFromTheRegistryWithItsDigestChecked) {
  const auto package = dir_.path() / "dep";
  write(package / "package.json", R"({"name":"zq-fake-dep","version":"1.0.0","main":"index.js"})");
  write(package / "index.js", "module.exports = () => 'dep works';");
  utils::SpawnOptions pack;
  pack.argv = {"npm", "pack", "--silent"};
  pack.cwd = package;
  auto packed = utils::run_capture(pack, {}, std::chrono::milliseconds(120000));
  ASSERT_TRUE(packed && packed->status.success()) << (packed ? packed->err : packed.error().message());
  auto tarball = utils::read_file(package / "zq-fake-dep-1.0.0.tgz");
  ASSERT_TRUE(tarball);
  const std::string bytes = *tarball;

  std::string base;
  test::FakeHttpServer registry([&](const test::FakeRequest& r) {
    if (r.target.ends_with(".tgz")) return test::FakeResponse{.body = bytes, .content_type = "application/octet-stream"};
    // "zq-bad-dep" publishes a digest its tarball does not have.
    const std::string name = r.target.substr(1);
    if (name != "zq-fake-dep" && name != "zq-bad-dep") return test::FakeResponse{.status = 404, .body = "{}"};
    const Json version = {{"name", name}, {"version", "1.0.0"}, {"main", "index.js"},
                          {"dist", {{"tarball", base + "/" + name + "/-/" + name + "-1.0.0.tgz"},
                                    {"integrity", project_host_integrity(name == "zq-bad-dep" ? bytes + "x" : bytes)}}}};
    return test::FakeResponse{.body = Json{{"name", name},
                                           {"dist-tags", {{"latest", "1.0.0"}}},
                                           {"versions", {{"1.0.0", version}}}}
                                      .dump()};
  });
  base = registry.base_url();
  write(home_ / ".npmrc", "registry=" + base + "/\nfetch-retries=0\n");

  const Json created = call("skills.create", {{"skillId", "uses-dep"}, {"name", "Uses dep"}, {"runtime", "javascript"},
                                              {"tools", {{{"name", "dep"}, {"implementation", "return require('zq-fake-dep')();"}}}},
                                              {"dependencies", {"zq-fake-dep@^1.0.0"}}});
  EXPECT_EQ(created["dependencies"]["installed"], true) << created;
  EXPECT_TRUE(fs::exists(global("uses-dep") / "node_modules/zq-fake-dep/index.js"));
  EXPECT_TRUE(fs::exists(global("uses-dep") / "package-lock.json"));
  EXPECT_EQ((*find(load(), "uses-dep"))["status"], "loaded");
  EXPECT_EQ(call("tools.execute", {{"toolName", "dep"}, {"toolCallId", "c"}, {"params", Json::object()}}), "dep works");

  const Json tampered = call("skills.create", {{"skillId", "uses-bad"}, {"name", "Uses bad"}, {"runtime", "javascript"},
                                               {"tools", Json::array()}, {"dependencies", {"zq-bad-dep"}}});
  ASSERT_TRUE(tampered.contains("dependencies")) << tampered;
  EXPECT_EQ(tampered["dependencies"]["installed"], false) << tampered;
  EXPECT_FALSE(fs::exists(global("uses-bad") / "node_modules/zq-bad-dep"));
}

}  // namespace
}  // namespace zq::services::skills
