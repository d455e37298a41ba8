/*
 * Checks the settings routes by their replies and by what they leave on disk in the fixture's home
 * and data directories. Sounds, profiles, MCP servers and availability use the fixture's own
 * server. The slash command test swaps in a scripted container service, rebuilds the server and
 * reads the socket frame by frame. Files written earlier in a test are the starting point of later
 * calls, so the order of the posts matters.
 */
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "server/error/api_error.h"
#include "server/routes/settings_routes_fixture.h"
#include "tests/support/container_host/unused_container_host.h"
#include "utils/async/log_msg.h"

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reads the bytes unchanged. A file that can't be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(SettingsRoutesTest, SoundsAreServedByTheirExactName) {
  auto r = get("/api/sounds/COW_MOOING");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("Content-Type"), "audio/wav");
  EXPECT_THAT(r.body, StartsWith("RIFF"));
  // Names are case-sensitive, and an unknown one is a bad request rather than a missing page.
  EXPECT_EQ(get("/api/sounds/cow_mooing").status, 400u);
  EXPECT_EQ(call("DELETE", "/api/sounds/COW_MOOING").status, 405u);
}

TEST_F(SettingsRoutesTest, ProfilesAreReadAndReplacedAsText) {
  auto got = data(get("/api/profiles"));
  EXPECT_EQ(got["path"], (data_dir_ / "profiles.json").string());
  auto document = nlohmann::ordered_json::parse(got["content"].get<std::string>());
  ASSERT_TRUE(document["executors"].contains("CLAUDE_CODE"));
  // Parsed with the key order kept, so that dumping it again with two-space indents must give back
  // the very same text.
  EXPECT_EQ(got["content"], document.dump(2));

  // One text isn't JSON and the other is JSON with an unknown agent. Both get the same prefix, and
  // neither creates the file.
  for (std::string bad : {"not json", R"({"executors": {"NOT_AN_AGENT": {}}})"}) {
    EXPECT_THAT(refusal(text_put("/api/profiles", bad)), StartsWith("Invalid executor profiles format: ")) << bad;
    EXPECT_FALSE(fs::exists(data_dir_ / "profiles.json"));
  }

  // Copying DEFAULT gives a variant that is sure to be valid, under a name not there before.
  document["executors"]["CLAUDE_CODE"]["FAST"] = document["executors"]["CLAUDE_CODE"]["DEFAULT"];
  EXPECT_EQ(data(text_put("/api/profiles", document.dump())), "Executor profiles updated successfully");
  EXPECT_TRUE(fs::exists(data_dir_ / "profiles.json"));
  auto after = Json::parse(data(get("/api/profiles"))["content"].get<std::string>());
  EXPECT_TRUE(after["executors"]["CLAUDE_CODE"].contains("FAST"));
}

TEST_F(SettingsRoutesTest, McpServersAreReplacedInEachAgentsOwnFormat) {
  const Json one{{"command", "npx"}, {"args", Json::array({"-y", "one"})}};
  // Posts the full set of servers for one agent; what the agent's file held before is replaced,
  // not added to.
  auto post = [&](std::string_view agent, Json servers) {
    return call("POST", "/api/mcp-config?executor=" + std::string(agent), Json{{"servers", std::move(servers)}});
  };
  // JSON: no file yet, so the template with the servers placed in it.
  EXPECT_EQ(data(post("CLAUDE_CODE", Json::object())), "No MCP servers configured");
  // An empty set still writes the file, with the empty map in place.
  EXPECT_EQ(Json::parse(slurp(home_.path() / ".claude.json")), Json({{"mcpServers", Json::object()}}));
  EXPECT_EQ(data(post("CLAUDE_CODE", {{"a", one}, {"b", one}, {"c", one}})), "Added 3 MCP server(s)");
  // The message follows the counts alone: 0 to 3 is "Added 3", 3 to 2 is "was 3, now 2", and 2 to
  // 2 gives just the number, though a and b were swapped for x and y.
  EXPECT_EQ(data(post("CLAUDE_CODE", {{"a", one}, {"b", one}})), "Updated MCP server configuration (was 3, now 2)");
  EXPECT_EQ(data(post("CLAUDE_CODE", {{"x", one}, {"y", one}})), "Updated MCP server configuration (2 server(s))");
  auto read = data(get("/api/mcp-config?executor=CLAUDE_CODE"));
  EXPECT_EQ(read["mcp_config"]["servers"], Json({{"x", one}, {"y", one}}));
  EXPECT_EQ(read["mcp_config"]["servers_path"], Json::array({"mcpServers"}));
  EXPECT_EQ(read["config_path"], (home_.path() / ".claude.json").string());

  // JSON with comments keeps them.
  home_.add(".config/opencode/opencode.jsonc", 1700000000, "{\n  // mine\n  \"theme\": \"dark\"\n}\n");
  EXPECT_EQ(data(post("OPENCODE", {{"one", one}})), "Added 1 MCP server(s)");
  const auto jsonc = slurp(home_.path() / ".config/opencode/opencode.jsonc");
  EXPECT_THAT(jsonc, HasSubstr("// mine"));
  EXPECT_THAT(jsonc, HasSubstr("\"theme\": \"dark\""));

  // TOML stays TOML.
  home_.add(".codex/config.toml", 1700000000, "model = \"o3\"\n");
  EXPECT_EQ(data(post("CODEX", {{"one", one}})), "Added 1 MCP server(s)");
  const auto toml = slurp(home_.path() / ".codex/config.toml");
  // The value went in with double quotes and comes out with single ones: the TOML is written anew,
  // so its data survives but not its exact text.
  EXPECT_THAT(toml, HasSubstr("model = 'o3'"));
  EXPECT_THAT(toml, HasSubstr("[mcp_servers.one]"));
  EXPECT_EQ(data(get("/api/mcp-config?executor=CODEX"))["mcp_config"]["servers"]["one"]["command"], "npx");

  // Refused before the handler runs.
  EXPECT_EQ(get("/api/mcp-config?executor=codex").status, 400u);
  EXPECT_EQ(get("/api/mcp-config").status, 400u);
  EXPECT_EQ(post("CLAUDE_CODE", Json::array({1})).status, 422u);

  // A server must be an object; nothing is written otherwise.
  const auto before = slurp(home_.path() / ".claude.json");
  // One bad entry refuses the whole set: the second case also holds a valid server, and the file
  // must still stay as it was.
  for (const Json& bad :
       {Json{{"a", 1}}, Json{{"ok", one}, {"b", "npx"}}, Json{{"c", Json::array()}}, Json{{"d", nullptr}}}) {
    auto reply = post("CLAUDE_CODE", bad);
    EXPECT_EQ(reply.status, 400u) << bad;
    EXPECT_THAT(refusal(reply), HasSubstr("must be an object")) << bad;
  }
  EXPECT_EQ(slurp(home_.path() / ".claude.json"), before);
}

// The same broken file gives different answers: reading hides the cause behind the general 500
// message, while updating says that the update failed. The update must not overwrite a file it
// couldn't parse.
TEST_F(SettingsRoutesTest, AnUnreadableAgentFileIsAnInternalErrorAndAFailedWriteARefusal) {
  home_.add(".gemini/settings.json", 1700000000, "{ not json");
  auto r = get("/api/mcp-config?executor=GEMINI");
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(refusal(r), std::string(kInternalMessage));
  EXPECT_THAT(refusal(call("POST", "/api/mcp-config?executor=GEMINI", Json{{"servers", Json::object()}})),
              StartsWith("Failed to update MCP servers: "));
  EXPECT_EQ(slurp(home_.path() / ".gemini/settings.json"), "{ not json");
}

TEST_F(SettingsRoutesTest, AvailabilityFollowsTheAgentsProbesAndTheEditorsLaunchers) {
  home_.add(".claude/.credentials.json");
  // Given a time of its own so that the two timestamps in the reply can be told apart. GEMINI has
  // no file and so is left out of the list.
  home_.add(".codex/auth.json", 1700000123);
  auto available = data(get("/api/agents/available"));
  EXPECT_EQ(available, Json::parse(R"([
    {"executor":"CLAUDE_CODE","availability":{"type":"LOGIN_DETECTED","last_auth_timestamp":1700000000}},
    {"executor":"CODEX","availability":{"type":"LOGIN_DETECTED","last_auth_timestamp":1700000123}}])"));
  EXPECT_EQ(data(get("/api/agents/check-availability?executor=GEMINI")), Json({{"type", "NOT_FOUND"}}));
  EXPECT_EQ(get("/api/agents/check-availability?executor=gemini").status, 400u);

  test::TempDir bin;
  // Replaces the whole PATH, so launchers installed on the machine can't be found through it.
  // Declared after the directory, it is destroyed first.
  test::ScopedEnv path("PATH", bin.path().c_str());
  std::ofstream(bin / "code") << "#!/bin/sh\n";
  fs::permissions(bin / "code", fs::perms::owner_all);
  EXPECT_EQ(data(get("/api/editors/check-availability?editor_type=CUSTOM")), Json({{"available", true}}));
  EXPECT_EQ(data(get("/api/editors/check-availability?editor_type=XCODE")), Json({{"available", false}}));
  // An editor name that isn't accepted is a bad request, which differs from a known editor that
  // isn't available.
  EXPECT_EQ(get("/api/editors/check-availability?editor_type=VSCODE").status, 400u);
}

// Slash commands from a container service the test scripts.
class ScriptedSlashCommands final : public test::UnusedContainerHost {
 public:
  enum class Mode { none, fail, two_patches };
  ScriptedSlashCommands(db::DBService db, Mode mode) : UnusedContainerHost(std::move(db)), mode_(mode) {}

  boost::asio::awaitable<
      services::container::ContainerResult<std::optional<utils::BoxedStream<executors::logs::JsonPatch>>>>
  available_agent_slash_commands(executors::ExecutorProfileId, std::optional<utils::Uuid>,
                                 std::optional<utils::Uuid>) override {
    if (mode_ == Mode::fail) co_return std::unexpected(services::container::ContainerError::other("workspace not found"));
    // A success that holds no stream, as distinct from the error above.
    if (mode_ == Mode::none) co_return std::nullopt;
    co_return utils::BoxedStream<executors::logs::JsonPatch>(std::make_unique<TwoPatches>());
  }

 private:
  struct TwoPatches final : utils::Stream<executors::logs::JsonPatch> {
    int sent = 0;
    boost::asio::awaitable<std::optional<executors::logs::JsonPatch>> next() override {
      // An empty result ends the stream. The counter goes up before it is used, so the patches
      // carry 1 and then 2.
      if (sent == 2) co_return std::nullopt;
      ++sent;
      co_return executors::logs::JsonPatch{std::make_shared<const nlohmann::ordered_json>(
          nlohmann::ordered_json::array({{{"op", "replace"}, {"path", "/n"}, {"value", sent}}}))};
    }
  };
  Mode mode_;
};

TEST_F(SettingsRoutesTest, SlashCommandSocketSendsPatchesReadyAndFinished) {
  auto frames = [&](ScriptedSlashCommands::Mode mode) {
    state_->containers = std::make_shared<ScriptedSlashCommands>(state_->db, mode);
    // Built again for each mode, after the service is replaced, so that the routes run over the
    // scripted one.
    server_.emplace(router(*state_));
    auto ws = test::WsClient::connect(server_->port(), "/api/agents/slash-commands/ws?executor=CLAUDE_CODE");
    EXPECT_TRUE(ws.has_value());
    std::vector<std::string> out;
    // ASSERT_TRUE can't be used in a lambda that returns a value, so a failed connection is
    // recorded above and leaves here with no frames.
    if (!ws) return out;
    for (;;) {
      auto e = ws->next(std::chrono::seconds(5));
      // A close or a timeout ends the loop too, so a missing final frame shows up as a shorter
      // list and not as a hang.
      if (e.kind != test::WsClient::Event::Kind::text) break;
      out.push_back(e.data);
      if (e.data == R"({"finished":true})") break;
    }
    return out;
  };
  using Mode = ScriptedSlashCommands::Mode;
  // Ready is sent even when there is no stream, but not after an error, where the client gets only
  // the finished frame. With patches, Ready follows the first one and isn't repeated.
  EXPECT_EQ(frames(Mode::none), (std::vector<std::string>{R"({"Ready":true})", R"({"finished":true})"}));
  EXPECT_EQ(frames(Mode::fail), (std::vector<std::string>{R"({"finished":true})"}));
  EXPECT_EQ(frames(Mode::two_patches),
            (std::vector<std::string>{R"({"JsonPatch":[{"op":"replace","path":"/n","value":1}]})", R"({"Ready":true})",
                                      R"({"JsonPatch":[{"op":"replace","path":"/n","value":2}]})",
                                      R"({"finished":true})"}));
  // The same address without an upgrade must not switch protocols.
  EXPECT_NE(get("/api/agents/slash-commands/ws?executor=CLAUDE_CODE").status, 101u);
}

}  // namespace
}  // namespace zq::server::routes::testing
