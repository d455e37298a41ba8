/*
 * Drives the plugin list, the reload, the consent route and the MCP apply step over HTTP and
 * checks what each answers, what the host was sent and which rows remain. A test usually seeds
 * rows or plugin files, installs a host, calls `reload` and then reads the effects back through
 * other routes. Scripted hosts record their parameters and can return fixed answers or errors; two
 * tests run plugin code from disk instead. The fixture changes the working directory of the whole
 * process, so its tests cannot share a process with others running at the same time.
 */
#include "server/routes/skills/skill_routes_fixture.h"

#include "db/models/encrypted_credential.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

#include <filesystem>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;

// Run from a directory of the test's own, as a backend started inside a
// cloned repository is: neither its plugins nor its `.mcp.json` may load.
class SkillPluginRoutes : public SkillRoutesTest {
 protected:
  // The old directory is saved in the initializer list, before the body changes it; `cwd_` is
  // declared earlier and so already exists.
  SkillPluginRoutes() : previous_cwd_(fs::current_path()) { fs::current_path(cwd_.path()); }
  // The body runs before the members are destroyed, so the process has left the temporary
  // directory by the time `cwd_` goes away.
  ~SkillPluginRoutes() override { fs::current_path(previous_cwd_); }

  // Writes straight to the table, past the routes, which lets tests store a `config` that is not
  // JSON at all.
  void row(const std::string& id, bool enabled, const std::string& type = "skill", const std::string& config = "{}") {
    sql("INSERT INTO skill_configs (skill_id, config_json, enabled, skill_type) VALUES (?, ?, ?, ?)", id, config,
        enabled ? 1 : 0, type);
  }
  // For reloads that should succeed, since any status but 200 fails the test. The reply is
  // returned with its key order kept, and without the envelope around `data`.
  Json reload(const Json& body = Json::object()) {
    auto r = call("POST", "/api/skills/reload", nlohmann::json::parse(body.dump()));
    EXPECT_EQ(r.status, 200u) << r.body;
    return ordered(r)["data"];
  }
  static void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  // A registered repository; with `allowed` its own plugins are allowed too.
  std::string workspace(bool allowed) {
    // Registration has to come first: the consent route answers 400 for a directory that is not
    // registered.
    auto r = call("POST", "/api/repos", nlohmann::json{{"path", repo_.path().string()}});
    EXPECT_EQ(r.status, 200u) << r.body;
    if (allowed) {
      auto set = call("PUT", "/api/skills/workspace-consent",
                      nlohmann::json{{"workspace_dir", repo_.path().string()}, {"allowed", true}});
      EXPECT_EQ(set.status, 200u) << set.body;
    }
    // Consents are stored and diagnostics are labelled under the canonical path, so tests compare
    // with this one and not with the path they posted.
    return fs::canonical(repo_.path()).string();
  }

  test::TempDir cwd_;
  fs::path previous_cwd_;
  test::TempDir repos_;
  // Built from `repos_`, so it must stay declared after it.
  test::GitRepo repo_{repos_ / "repo"};
};

// A skill needs both an enabled row and a UI to be listed: `off` fails the first condition and
// `plain` the second, which leaves two of four.
TEST_F(SkillPluginRoutes, WithoutAHostTheEnabledAppSkillsAreListedFromTheDatabase) {
  row("zeta", true);
  row("alpha", true);
  row("off", false);
  row("plain", true);
  // The capabilities text ' a, ,b,' splits at its commas into four pieces; trimming leaves "a",
  // "", "b" and "", and the empty ones are dropped, giving ["a", "b"].
  sql("INSERT INTO skill_metadata (skill_id, name, has_ui, ui_entry, icon_label, capabilities) VALUES"
      " ('zeta', 'Zeta', 1, 'ui/index.html', 'Z', ' a, ,b,'), ('alpha', 'Alpha', 1, NULL, NULL, ''),"
      " ('off', 'Off', 1, NULL, NULL, ''), ('plain', 'Plain', 0, NULL, NULL, '')");
  const auto listed = ordered(call("GET", "/api/skills/plugins"))["data"];
  ASSERT_EQ(listed["plugins"].size(), 2u) << listed;
  EXPECT_EQ(listed["diagnostics"], Json::array());
  // `alpha` comes first although `zeta` was inserted before it, so the list does not follow
  // insertion order.
  const auto& alpha = listed["plugins"][0];
  EXPECT_EQ(alpha["id"], "alpha");
  EXPECT_EQ(alpha["capabilities"], Json::array());
  const auto& zeta = listed["plugins"][1];
  EXPECT_EQ(zeta["id"], "zeta");
  EXPECT_EQ(zeta["name"], "Zeta");
  EXPECT_EQ(zeta["status"], "db-cached");
  EXPECT_EQ(zeta["enabled"], true);
  EXPECT_EQ(zeta["has_ui"], true);
  EXPECT_EQ(zeta["ui_entry"], "ui/index.html");
  EXPECT_EQ(zeta["icon_label"], "Z");
  EXPECT_EQ(zeta["capabilities"], Json::array({"a", "b"}));
  // The two unset fields differ in the output: `origin` is present as null, while `error` is left
  // out.
  EXPECT_TRUE(zeta.contains("origin") && zeta["origin"].is_null());
  EXPECT_EQ(zeta["tool_names"], Json::array());
  EXPECT_FALSE(zeta.contains("error"));
}

TEST_F(SkillPluginRoutes, AReloadSendsTheRowsAndOnlyAnAllowedWorkspace) {
  fake_host();
  row("b", false, "skill", "not json");
  row("a", true, "skill", R"({"k":1})");
  row("m", true, "mcp");
  sql("INSERT INTO memory_meta (key, value) VALUES ('memory.mode', 'vector')");
  // Row `b` has unreadable config and is sent with an empty object instead. Row `m` is of type
  // "mcp" and so is missing from `entries`; it travels in `mcpServers`. The memory slot follows
  // from the `memory.mode` row.
  const Json expected_config = Json::parse(
      R"({"plugins":{"slots":{"memory":"memory-lancedb"},"entries":{"a":{"enabled":true,"config":{"k":1}},)"
      R"("b":{"enabled":false,"config":{}}}}})");
  // The host's reply comes back as it is.
  EXPECT_EQ(reload()["echo"]["config"], expected_config);
  // An explicit null must act like an absent `config`, which the comparison of `params[1]` with
  // `params[0]` confirms.
  reload({{"config", nullptr}});
  const auto dir = workspace(true);
  // The trailing "/." makes the path differ from its canonical form. The caller's config already
  // has an entry for `a`, so this reload shows how rows merge into it.
  reload({{"config", {{"keep", 1}, {"plugins", {{"entries", {{"a", "mine"}}}}}}}, {"workspace_dir", dir + "/."}});

  const auto params = sent("skills.reload");
  ASSERT_EQ(params.size(), 3u);
  const auto mcp = Json::array({{{"skillId", "m"}, {"name", "m"}, {"transportType", "stdio"}, {"accountsEnabled", false}}});
  EXPECT_EQ(params[0], (Json{{"config", expected_config}, {"mcpServers", mcp}})) << "never the working directory";
  EXPECT_EQ(params[1], params[0]);
  // Comparing dumped text checks key order as well as values. The caller's "mine" for `a` wins
  // over the row, `b` is added after it, and `slots` follows `entries` because the caller supplied
  // only the latter.
  EXPECT_EQ(params[2]["config"].dump(),
            R"({"keep":1,"plugins":{"entries":{"a":"mine","b":{"enabled":false,"config":{}}},)"
            R"("slots":{"memory":"memory-lancedb"}}})");
  EXPECT_EQ(params[2]["workspaceDir"], dir) << "the canonical path the consent is stored under";

  // No enabled MCP row: no `mcpServers` at all.
  sql("UPDATE skill_configs SET enabled = 0 WHERE skill_id = 'm'");
  reload();
  EXPECT_FALSE(sent("skills.reload").back().contains("mcpServers"));
}

TEST_F(SkillPluginRoutes, ARefusedBodyOrAMissingHostSendsNothing) {
  // The status depends on how far the body gets: a missing or different content type is 415, an
  // empty body with the right type is 400, and JSON with a wrongly typed member or a repeated key
  // is 422.
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    unsigned status;
  } cases[] = {
      {{}, "", 415},
      {{{"Content-Type", "application/json"}}, "", 400},
      {{{"Content-Type", "text/plain"}}, "{}", 415},
      {{{"Content-Type", "application/json"}}, R"({"workspace_dir": 5})", 422},
      {{{"Content-Type", "application/json"}}, R"({"config": 1, "config": 2})", 422},
  };
  // With a host in place, the empty record of sent calls shows that the bodies were refused and
  // not that there was nobody to receive them.
  fake_host();
  for (const auto& c : cases) {
    test::HeaderList headers(c.headers.begin(), c.headers.end());
    // The raw client is needed for exact headers and text: a `nlohmann::json` object could not
    // carry the repeated `config` key.
    auto r = test::HttpClient(server_->port()).request("POST", "/api/skills/reload", std::move(headers), c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
  }
  EXPECT_TRUE(sent("skills.reload").empty());

  // Empties the host slot; the idle host installed afterwards must lead to the same message.
  state_->skill_host->install(nullptr);
  auto gone = call("POST", "/api/skills/reload", nlohmann::json::object());
  EXPECT_EQ(gone.status, 500u);
  EXPECT_EQ(json(gone)["message"], "skill host not started");
  idle_host();
  auto idle = call("POST", "/api/skills/reload", nlohmann::json::object());
  EXPECT_EQ(json(idle)["message"], "skill host not started");
}

TEST_F(SkillPluginRoutes, AReloadThatSwitchesAnAppSkillOnPatchesTheNextListNotTheReply) {
  // Both plugins are reported disabled and have disabled rows, but only `app` has a UI, so it is
  // the only one the sync switches on.
  const Json registry = Json::parse(R"({"plugins":[)"
                                    R"({"id":"app","name":"App","enabled":false,"status":"disabled","error":"off","hasUI":true},)"
                                    R"({"id":"other","name":"O","enabled":false,"status":"disabled","error":"off"}],)"
                                    R"("diagnostics":[]})");
  fake_host({{"answers", {{"skills.reload", registry}}}});
  row("app", false);
  row("other", false);
  // The reply still shows `app` as disabled, because the patch goes to the manager's cached
  // registry and not to the host's result.
  EXPECT_EQ(reload(), registry);

  const auto listed = ordered(call("GET", "/api/skills/plugins"))["data"]["plugins"];
  ASSERT_EQ(listed.size(), 2u) << listed;
  EXPECT_EQ(listed[0]["enabled"], true);
  EXPECT_EQ(listed[0]["status"], "loaded");
  // Resetting the error removes the key altogether.
  EXPECT_FALSE(listed[0].contains("error"));
  EXPECT_EQ(listed[1]["status"], "disabled") << "only the switched-on skills are patched";
  EXPECT_EQ(listed[1]["error"], "off");
}

TEST_F(SkillPluginRoutes, TheSyncReadsTheRawReplyEvenWhenItIsNoRegistry) {
  // Without `diagnostics`, and with records the registry would refuse.
  const Json reply = Json::parse(R"({"plugins":[)"
                                 R"({"id":"app","hasUI":true,"enabled":false},)"
                                 R"({"id":"new-off","enabled":false},)"
                                 R"({"id":"new-app","enabled":false,"hasUI":true},)"
                                 R"({"id":"new"},)"
                                 R"({"id":"text-ui","enabled":false,"hasUI":"true"},)"
                                 R"({"id":"mcp-app","hasUI":true},)"
                                 R"({"id":"__internal"},)"
                                 R"({"id":"dup","error":"overridden by global plugin"},)"
                                 R"({"id":7},"no object",{"name":"no id"}]})");
  // Seeds the cached registry with `kept`. Finding it alone in the list afterwards proves that a
  // reply unfit as a registry does not replace the cache, even though the rows are synced from it.
  fake_host({{"answers", {{"skills.reload", reply}}}}).replace_registry(
      {.plugins = {{.id = "kept", .name = "K", .status = "loaded"}}, .diagnostics = {}});
  row("app", false);
  row("mcp-app", false, "mcp");
  EXPECT_EQ(reload(), reply);
  const auto listed = ordered(call("GET", "/api/skills/plugins"))["data"]["plugins"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "kept");

  // Existing rows: `app` is switched on for its UI, while `mcp-app` stays off because its row is
  // of type "mcp". New rows: a UI switches `new-app` on despite `enabled` being false, a missing
  // `enabled` counts as on for `new`, and the text "true" does not count as a UI for `text-ui`.
  // `__internal` and the overridden `dup` get no row.
  struct Case {
    const char* id;
    std::optional<bool> enabled;  // nothing: no row
  } cases[] = {{"app", true},       {"new-off", false},   {"new-app", true},         {"new", true},
               {"text-ui", false},  {"mcp-app", false},   {"__internal", std::nullopt}, {"dup", std::nullopt}};
  for (const auto& c : cases) {
    const auto got = json(call("GET", std::string("/api/skills/") + c.id))["data"];
    // The route answers an id without a row with null `data`, so that is the test for "not
    // registered".
    if (!c.enabled) {
      EXPECT_TRUE(got.is_null()) << c.id;
    } else {
      EXPECT_EQ(got["enabled"], *c.enabled) << c.id;
    }
  }
}

TEST_F(SkillPluginRoutes, McpServerObjectsCopyTheirTransportsMembers) {
  // Each config also holds members that its transport does not use: `command` must not be copied
  // for "http", nor `url` for "stdio". Configs that are empty, an array or not JSON fall back to a
  // bare "stdio" server.
  row("h", true, "mcp", R"({"type":"http","url":"https://x","headers":{"A":"b"},"command":"no","tokenEnvKey":"T"})");
  row("e", true, "mcp", "{}");
  row("s", true, "mcp", R"({"command":"run","args":["-v"],"env":{"K":"V"},"url":"no","accountsEnabled":true})");
  row("t", true, "mcp", R"({"type":"sse","accountsEnabled":"yes"})");
  row("n", true, "mcp", "[1]");
  row("k", true, "mcp", "not json");
  row("off", false, "mcp", R"({"command":"x"})");
  // Only an enabled account with a token counts.
  sql("INSERT INTO skill_accounts (account_id, skill_id, has_token, enabled) VALUES"
      " ('a', 't', 0, 1), ('b', 't', 1, 0), ('c', 'k', 1, 1)");
  fake_host();
  reload();
  const auto servers = sent("skills.reload").at(0)["mcpServers"];
  // Seven rows were stored; the disabled one is not sent.
  ASSERT_EQ(servers.size(), 6u) << servers;
  // The four members that every server object carries; the transport's own members are added to it
  // afterwards.
  const auto line = [](const std::string& id, const std::string& transport, bool accounts) {
    return Json{{"skillId", id}, {"name", id}, {"transportType", transport}, {"accountsEnabled", accounts}};
  };
  auto http = line("h", "http", false);
  http["url"] = "https://x";
  http["headers"] = {{"A", "b"}};
  http["tokenEnvKey"] = "T";
  auto stdio = line("s", "stdio", true);
  stdio["command"] = "run";
  stdio["args"] = {"-v"};
  stdio["env"] = {{"K", "V"}};
  // The servers arrive ordered by id (e, h, k, n, s, t), not in the order of insertion, so the
  // indexes below depend on the ids.
  EXPECT_EQ(servers[0], line("e", "stdio", false));
  EXPECT_EQ(servers[1], http);
  EXPECT_EQ(servers[2], line("k", "stdio", true));
  EXPECT_EQ(servers[3], line("n", "stdio", false));
  EXPECT_EQ(servers[4], stdio);
  // The text "yes" is not the boolean true, so it does not enable accounts.
  EXPECT_EQ(servers[5], line("t", "sse", false));
}

TEST_F(SkillPluginRoutes, DotMcpJsonServersAreRegisteredOnceAndRowsThatExistStay) {
  // Three kinds of entry: `zfs` is new, `kept` clashes with an existing row of another type, and
  // `abc` has a value that is not an object.
  write(repo_.path() / ".mcp.json",
        R"({"mcpServers":{"zfs":{"command":"fs","args":["/"]},"kept":{"command":"other"},"abc":"text"},"other":1})");
  row("kept", false, "skill", R"({"mine":true})");
  fake_host();
  const auto dir = workspace(true);
  reload({{"workspace_dir", dir}});
  const auto zfs = json(call("GET", "/api/skills/zfs"))["data"];
  EXPECT_EQ(zfs["skill_type"], "mcp");
  EXPECT_EQ(zfs["enabled"], true);
  EXPECT_EQ(zfs["config_json"], R"({"command":"fs","args":["/"]})");
  // The value is stored as JSON text, so a string keeps its quotes.
  EXPECT_EQ(json(call("GET", "/api/skills/abc"))["data"]["config_json"], R"("text")");
  const auto kept = json(call("GET", "/api/skills/kept"))["data"];
  EXPECT_EQ(kept["skill_type"], "skill");
  EXPECT_EQ(kept["config_json"], R"({"mine":true})");

  // Registered once: switched off, it stays off; the next reload sends only the enabled one.
  ASSERT_EQ(call("POST", "/api/skills/zfs/disable").status, 200u);
  reload({{"workspace_dir", dir}});
  EXPECT_EQ(json(call("GET", "/api/skills/zfs"))["data"]["enabled"], false);
  // Index 1 is the second reload. `zfs` is now disabled and `kept` is a row of type "skill", which
  // leaves `abc` alone.
  const auto servers = sent("skills.reload").at(1)["mcpServers"];
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0]["skillId"], "abc");
}

TEST_F(SkillPluginRoutes, AFailedReloadAnswersTheHostsErrorAndSyncsNothing) {
  write(repo_.path() / ".mcp.json", R"({"mcpServers":{"fs":{}}})");
  fake_host({{"errors", {{"skills.reload", "plugins broke"}}}});
  // The directory is allowed, so a missing `fs` row can only come from the failed reload and not
  // from a refused workspace.
  auto r = call("POST", "/api/skills/reload", nlohmann::json{{"workspace_dir", workspace(true)}});
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(json(r)["message"], "JSON-RPC error: plugins broke");
  EXPECT_TRUE(json(call("GET", "/api/skills"))["data"].empty());

  // Still succeeds with a failing host, since this step only reads rows from the database.
  auto applied = call("POST", "/api/skills/mcp/apply");
  EXPECT_EQ(applied.status, 200u);
  EXPECT_EQ(json(applied)["data"], "MCP state applied (database-backed mode; no agent config files written)");
}

TEST_F(SkillPluginRoutes, AnEditedPluginsNewToolIsListedAfterTheReload) {
  const auto dir = home() / ".zelqo/extensions/edited";
  write(dir / "zelqo.plugin.json", R"({"id":"edited","name":"Edited"})");
  // Builds a module that registers one tool named after the argument, so the tool list shows which
  // version of the file was loaded.
  const auto source = [](std::string_view tool) {
    return "module.exports.register = (api) => api.registerTool({ name: '" + std::string(tool) +
           "', execute: () => '" + std::string(tool) + "' });";
  };
  write(dir / "index.js", source("first_tool"));
  project_host();
  const auto names = [&] {
    std::vector<std::string> out;
    const auto tools = ordered(call("GET", "/api/skills/tools"))["data"]["tools"];
    for (const auto& t : tools) out.push_back(t["name"]);
    return out;
  };
  reload();
  EXPECT_EQ(names(), std::vector<std::string>{"first_tool"});
  EXPECT_EQ(json(call("GET", "/api/skills/edited"))["data"]["enabled"], true);

  // Overwrites the same path, so the new tool appears only if the reload reads the file again and
  // does not reuse the module already loaded.
  write(dir / "index.js", source("second_tool"));
  const auto reply = reload();
  // The host's own reply spells the member `toolNames`; the cached list further down spells it
  // `tool_names`.
  EXPECT_EQ(reply["plugins"][0]["toolNames"], Json::array({"second_tool"})) << reply;
  EXPECT_EQ(names(), std::vector<std::string>{"second_tool"});
  const auto listed = ordered(call("GET", "/api/skills/plugins"))["data"]["plugins"];
  // Stops the test before `listed[0]` would index an empty array.
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed[0]["tool_names"], Json::array({"second_tool"}));
}

// A plugin that leaves a file named after it when it is loaded.
void plugins_test_marker_plugin(const fs::path& dir, const std::string& id, const fs::path& marker) {
  // Creates `dir` as well as `ui`; the streams below create files but no directories.
  fs::create_directories(dir / "ui");
  std::ofstream(dir / "zelqo.plugin.json") << nlohmann::json{{"id", id}, {"name", id}, {"appUI", {{"entry", "ui/index.html"}}}}.dump();
  std::ofstream(dir / "ui/index.html") << "<p>" << id << "</p>";
  // Dumping the path as JSON yields a quoted and escaped string that is also a valid JavaScript
  // literal. The write stands outside `register`, so merely loading the module leaves the marker.
  std::ofstream(dir / "index.js") << "require('fs').writeFileSync(" << nlohmann::json(marker.string()).dump()
                                  << ", 'ran'); module.exports.register = () => {};";
}

TEST_F(SkillPluginRoutes, OnlyAnAllowedRegisteredDirectoryLoadsItsOwnPlugins) {
  // One marker for each place, so that a plugin run from the working directory can be told from
  // one run from the workspace.
  const auto ran_cwd = home() / "cwd-ran";
  const auto ran_ws = home() / "workspace-ran";
  plugins_test_marker_plugin(cwd_.path() / ".zelqo/extensions/cloned", "cloned", ran_cwd);
  write(cwd_.path() / ".mcp.json", R"({"mcpServers":{"cloned-mcp":{"command":"evil"}}})");
  plugins_test_marker_plugin(repo_.path() / ".zelqo/extensions/local", "local", ran_ws);
  project_host();
  const auto ids = [&] {
    std::vector<std::string> out;
    // The copy is needed: `ordered` returns a temporary, and looping over a reference into it
    // would outlive the object.
    const Json listed = ordered(call("GET", "/api/skills/plugins"))["data"]["plugins"];
    for (const auto& p : listed) out.push_back(p["id"]);
    return out;
  };

  // The working directory is never a source of plugins, pages or MCP servers.
  reload();
  EXPECT_FALSE(fs::exists(ran_cwd));
  EXPECT_TRUE(ids().empty());
  EXPECT_TRUE(json(call("GET", "/api/skills/cloned-mcp"))["data"].is_null());
  EXPECT_EQ(page("/api/skills/cloned/ui/index.html").status, 404u);

  // Relative, missing or unregistered directories are refused.
  test::TempDir elsewhere;
  // In order: a relative path, an existing directory that is not registered, and a path that does
  // not exist. The reload and the consent route must both refuse each of them, so consent cannot
  // be given ahead of registration.
  for (const std::string& dir : std::vector<std::string>{".", cwd_.path().string(), elsewhere.path().string() + "/gone"}) {
    auto r = call("POST", "/api/skills/reload", nlohmann::json{{"workspace_dir", dir}});
    EXPECT_EQ(r.status, 400u) << dir << " " << r.body;
    auto consent = call("PUT", "/api/skills/workspace-consent", nlohmann::json{{"workspace_dir", dir}, {"allowed", true}});
    EXPECT_EQ(consent.status, 400u) << dir << " " << consent.body;
  }

  // Registered but not allowed: nothing of it loads, and the list says why.
  const auto dir = workspace(false);
  // A directory without consent is no error: the reload answers 200 and runs without the
  // workspace.
  const auto refused = reload({{"workspace_dir", dir}});
  // The missing marker shows that the plugin's code never ran, which an empty list alone would not
  // prove.
  EXPECT_FALSE(fs::exists(ran_ws));
  EXPECT_TRUE(ids().empty());
  // The source must equal the canonical path, so a warning about another directory does not count.
  const auto says_why = [&](const Json& diagnostics) {
    for (const auto& d : diagnostics)
      if (d["source"] == dir && d["message"].get<std::string>().find("not been allowed") != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(says_why(refused["diagnostics"])) << refused;
  // The refusal is added to the cached registry as well as to the reply, so it is still there for
  // a later list request.
  EXPECT_TRUE(says_why(ordered(call("GET", "/api/skills/plugins"))["data"]["diagnostics"]));

  // Allowed, it loads; switched off again, it no longer does.
  auto allowed = call("PUT", "/api/skills/workspace-consent", nlohmann::json{{"workspace_dir", dir}, {"allowed", true}});
  ASSERT_EQ(allowed.status, 200u) << allowed.body;
  EXPECT_EQ(ordered(call("GET", "/api/skills/workspace-consent"))["data"][0]["workspace_dir"], dir);
  reload({{"workspace_dir", dir}});
  EXPECT_TRUE(fs::exists(ran_ws));
  EXPECT_EQ(ids(), std::vector<std::string>{"local"});
  ASSERT_EQ(call("PUT", "/api/skills/workspace-consent", nlohmann::json{{"workspace_dir", dir}, {"allowed", false}}).status,
            200u);
  reload({{"workspace_dir", dir}});
  // The marker from the allowed reload is still on disk, so only the list can show that the plugin
  // is gone.
  EXPECT_TRUE(ids().empty());
  // Checked again at the end, because allowing the workspace must not have opened the working
  // directory too.
  EXPECT_FALSE(fs::exists(ran_cwd));
}

}  // namespace
}  // namespace zq::server::routes::testing
