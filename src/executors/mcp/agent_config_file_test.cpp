/*
 * Checks the configuration code against real files under a temporary HOME, from the path helpers
 * up to whole updates. The fixture's `inject` joins the public functions as a caller would: it
 * adapts a run's servers, merges them with those in the file, and updates the file under its lock.
 * The tests then compare the exact text, the parsed document, the error or the file mode. They
 * cover missing, blank, broken and unreadable files, the three formats, links, and several writers
 * at once.
 */
#include "executors/mcp/agent_config_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"

namespace zq::executors::mcp {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// Each test gets an empty HOME with the agents' directories under it.
class AgentConfigFile : public ::testing::Test {
 protected:
  AgentConfigFile() : home_env_("HOME", home_.path().c_str()) {}

  ExecutionEnv env_with(std::initializer_list<std::pair<const char*, const char*>> servers) {
    ExecutionEnv env(RepoContext{}, false, "", "en");
    for (const auto& [name, definition] : servers)
      env.mcp_servers[name] = std::make_shared<const Json>(Json::parse(definition));
    return env;
  }
  // The run's servers, in the agent's form, added to its own file as the MCP
  // settings write it.
  std::expected<void, ExecutorError> inject(const CodingAgent& agent, const ExecutionEnv& env) {
    // An empty result returns before any path is looked up, so a run without usable servers
    // creates neither file nor directory.
    Json servers = run_mcp_servers(agent.base_agent(), env);
    if (servers.empty()) return {};
    const McpConfig config = agent.get_mcp_config();
    return utils::block_on(update_agent_config(*agent.default_mcp_config_path(), config, [&](Json& document) {
      // Starts from the servers already in the file and overwrites by name, because the setter
      // below replaces the whole object; passing it just the run's servers would drop the user's
      // own.
      Json merged = get_mcp_servers_from_config_path(document, config.servers_path);
      for (auto& [name, server] : servers.items()) merged[name] = server;
      set_mcp_servers_in_config_path(document, config.servers_path, std::move(merged));
    }));
  }
  std::expected<Json, ExecutorError> read(const fs::path& path, BaseCodingAgent agent) {
    return utils::block_on(read_agent_config(path, agent_mcp_config(agent)));
  }

  // Declaration order matters: the directory must exist before the variables below take their
  // values from its path, and it is destroyed after them.
  test::TempDir home_;
  test::ScopedEnv home_env_;
  test::ScopedEnv codex_env_{"CODEX_HOME", (home_ / "codex-home").c_str()};
  test::ScopedEnv config_env_{"XDG_CONFIG_HOME", (home_ / "xdg").c_str()};
};

TEST(McpServersPath, FollowsOneKeyAndReplacesWhatIsInTheWay) {
  // The second path is a single key containing a dot. The nested "amp" object below must therefore
  // not match, while the literal "amp.mcpServers" key does.
  const std::vector<std::string> claude{"mcpServers"}, amp{"amp.mcpServers"};
  EXPECT_EQ(get_mcp_servers_from_config_path(Json::parse(R"({"mcpServers": [1]})"), claude), Json::object());
  EXPECT_EQ(get_mcp_servers_from_config_path(Json::parse(R"({"amp": {"mcpServers": {"a": {}}}})"), amp),
            Json::object());
  EXPECT_EQ(get_mcp_servers_from_config_path(Json::parse(R"({"amp.mcpServers": {"a": {}}})"), amp),
            Json::parse(R"({"a": {}})"));
  EXPECT_EQ(get_mcp_servers_from_config_path(Json::parse(R"({"a": 1})"), {"a", "b"}), Json::object());

  Json doc = Json::parse(R"({"theme": "x", "mcpServers": [1]})");
  set_mcp_servers_in_config_path(doc, claude, Json::parse(R"({"s": {"command": "c"}})"));
  EXPECT_EQ(doc.dump(), R"({"theme":"x","mcpServers":{"s":{"command":"c"}}})");
  // Neither the document nor the step "a" is an object here, so the setter has to create both
  // levels.
  Json nested = 5;
  set_mcp_servers_in_config_path(nested, {"a", "b"}, Json::object());
  EXPECT_EQ(nested.dump(), R"({"a":{"b":{}}})");
}

TEST_F(AgentConfigFile, ReadsEachFormatAndRefusesWhatItCannotRead) {
  const auto json_path = home_ / "a" / "settings.json";
  const auto jsonc_path = home_ / "a" / "opencode.JSONC";
  const auto toml_path = home_ / "a" / "config.toml";

  EXPECT_EQ(read(json_path, BaseCodingAgent::GEMINI)->dump(), R"({"mcpServers":{}})");  // missing: template
  // This text is not blank, since it holds a comment, so it exercises the lenient parser's result
  // without a value and not the blank shortcut.
  write_file(jsonc_path, "  // nothing yet\n");
  EXPECT_EQ(read(jsonc_path, BaseCodingAgent::OPENCODE)->dump(), "{}");
  write_file(jsonc_path, "{\"mcp\": {}, // c\n}");
  EXPECT_EQ(read(jsonc_path, BaseCodingAgent::OPENCODE)->dump(), R"({"mcp":{}})");
  write_file(toml_path, " \n");
  EXPECT_EQ(read(toml_path, BaseCodingAgent::CODEX)->dump(), "{}");
  // The expected output has the table keys in alphabetical order, "args" before "command", and not
  // in the order of the file.
  write_file(toml_path, "model = \"m\"\n[mcp_servers.s]\ncommand = \"c\"\nargs = [\"-v\", 2]\n");
  EXPECT_EQ(read(toml_path, BaseCodingAgent::CODEX)->dump(),
            R"({"mcp_servers":{"s":{"args":["-v",2],"command":"c"}},"model":"m"})");

  struct Bad {
    fs::path path;
    BaseCodingAgent agent;
    const char* text;
    ExecutorError::Kind kind;
  };
  // Empty text fails for plain JSON although blank TOML and JSONC were accepted above, and a
  // trailing comma fails there too. The cut-off JSONC text fails both parsers and reports the
  // strict one's error. The byte 0xff cannot occur in UTF-8, so that file is refused as an Io
  // error before any parsing.
  const Bad bad[] = {
      {json_path, BaseCodingAgent::GEMINI, "", ExecutorError::Kind::Json},
      {json_path, BaseCodingAgent::GEMINI, "{\"a\": 1,}", ExecutorError::Kind::Json},
      {jsonc_path, BaseCodingAgent::OPENCODE, "{\"a\": ", ExecutorError::Kind::Json},
      {toml_path, BaseCodingAgent::CODEX, "[[x", ExecutorError::Kind::TomlDeserialize},
      {json_path, BaseCodingAgent::GEMINI, "{\"a\": \"\xff\"}", ExecutorError::Kind::Io},
  };
  for (const auto& b : bad) {
    write_file(b.path, b.text);
    auto r = read(b.path, b.agent);
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error().kind, b.kind) << b.text << ": " << r.error().to_string();
  }
  // A path that exists but cannot be read as a file.
  fs::create_directories(home_ / "dir.json");
  // The error must come from reading, not from a missing file: treating a directory as missing
  // would return the template.
  auto r = read(home_ / "dir.json", BaseCodingAgent::GEMINI);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "I/O error: Is a directory");
}

TEST_F(AgentConfigFile, InjectionCreatesTheFileAndKeepsTheUsersSettings) {
  const CodingAgent claude = agents::claude_code::ClaudeCode{};
  const auto path = home_ / ".claude.json";
  // The file does not exist yet, so the document starts from the template. The text is compared
  // exactly, which fixes the two-space indent, the order of the keys and the absence of a final
  // line feed.
  ASSERT_TRUE(inject(claude, env_with({{"zelqo", R"({"type":"stdio","command":"/opt/tts","args":[]})"}})));
  EXPECT_EQ(slurp(path), "{\n  \"mcpServers\": {\n    \"zelqo\": {\n      \"type\": \"stdio\",\n"
                         "      \"command\": \"/opt/tts\",\n      \"args\": []\n    }\n  }\n}");
  struct stat st {};
  ::stat(path.c_str(), &st);
  // A file that had no earlier mode to keep is created readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Other settings and servers stay, in their order; the same name is replaced; the mode is kept.
  write_file(path, R"({"projects": {"/p": {"x": 1}}, "mcpServers": {"mine": {"command": "m"}, "zelqo": {}}, "z": 1})");
  // Owner read and write plus group read is 0640, which differs from the 0600 of a new file, so
  // the check below can tell a kept mode from a fresh one.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // "zelqo" keeps its place between the other settings because assigning to an existing key
  // replaces the value where it stands; "extra" is new and goes to the end.
  inject(claude, env_with({{"zelqo", R"({"command":"new"})"}, {"extra", R"({"command":"e"})"}}));
  EXPECT_EQ(Json::parse(slurp(path)).dump(),
            R"({"projects":{"/p":{"x":1}},"mcpServers":{"mine":{"command":"m"},"zelqo":{"command":"new"},"extra":{"command":"e"}},"z":1})");
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(AgentConfigFile, InjectionIntoEachAgentsShape) {
  // One server is remote and one is a local command, so the test shows how each agent's form
  // treats both kinds.
  const auto env = env_with({{"web", R"({"type":"http","url":"https://x"})"}, {"tool", R"({"command":"t"})"}});
  inject(agents::amp::Amp{}, env);
  EXPECT_EQ(Json::parse(slurp(home_ / ".config/amp/settings.json")).dump(),
            R"({"amp.mcpServers":{"tool":{"command":"t"},"web":{"type":"http","url":"https://x"}}})");
  inject(agents::copilot::Copilot{}, env);
  EXPECT_EQ(Json::parse(slurp(home_ / ".copilot/mcp-config.json"))["mcpServers"]["web"]["tools"], Json::array({"*"}));
  write_file(home_ / "codex-home/config.toml", "model = \"m\" # mine\n");
  inject(agents::codex::Codex{}, env);
  // TOML is written anew from the data, so the user's comment is gone and the quotes have changed.
  // The "web" server is missing because Codex gets no form for it here, as a later test checks
  // directly.
  EXPECT_EQ(slurp(home_ / "codex-home/config.toml"), "model = 'm'\n\n[mcp_servers.tool]\ncommand = 't'\n");
}

TEST_F(AgentConfigFile, JsoncFileKeepsItsComments) {
  const auto path = home_ / "xdg/opencode/opencode.jsonc";
  // The comments stand before a setting and inside the object that gains a server, so the merge
  // has to keep both while it adds a member next to one of them.
  write_file(path, R"({
  // my model
  "model": "m1",
  "mcp": {
    /* keep this one */
    "mine": {"type": "local", "command": ["m"]}
  },
  "old": 1
}
)");
  const CodingAgent opencode = agents::opencode::Opencode{};
  // OpenCode's form joins the command and its arguments into one array, "t" and "-x", and adds
  // "type" and "enabled".
  inject(opencode, env_with({{"tool", R"({"command":"t","args":["-x"]})"}}));
  EXPECT_EQ(slurp(path), R"({
  // my model
  "model": "m1",
  "mcp": {
    /* keep this one */
    "mine": {"type": "local", "command": ["m"]},
    "tool": {
      "type": "local",
      "command": [
        "t",
        "-x"
      ],
      "enabled": true
    }
  },
  "old": 1
}
)");
  // A property the new document lacks leaves the file.
  auto doc = read(path, BaseCodingAgent::OPENCODE);
  ASSERT_TRUE(doc);
  // Removes the key from the document alone; the merge must then take it out of the text while the
  // comment elsewhere stays.
  doc->erase("old");
  ASSERT_TRUE(utils::block_on(write_agent_config(path, opencode.get_mcp_config(), *doc)));
  EXPECT_EQ(slurp(path).find("\"old\""), std::string::npos);
  EXPECT_NE(slurp(path).find("// my model"), std::string::npos);
}

TEST_F(AgentConfigFile, NothingToWriteTouchesNothing) {
  {
    // Captures the log as well, since a run without servers should pass without a message.
    test::LogCapture log;
    inject(agents::claude_code::ClaudeCode{}, env_with({}));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(fs::exists(home_ / ".claude.json"));
  }
  EXPECT_TRUE(run_mcp_servers(BaseCodingAgent::CODEX, env_with({{"web", R"({"type":"http","url":"u"})"}})).empty())
      << "no form Codex can use";

  // An injection that changes nothing leaves the file as it was.
  const auto path = home_ / ".cursor/mcp.json";
  // The compact spacing is deliberate: a rewrite would print the same data over several indented
  // lines, so equal text shows that the write was skipped.
  write_file(path, R"({"mcpServers": {"t": {"command": "t"}}})");
  inject(agents::cursor_agent::CursorAgent{}, env_with({{"t", R"({"command":"t"})"}}));
  EXPECT_EQ(slurp(path), R"({"mcpServers": {"t": {"command": "t"}}})");
}

TEST_F(AgentConfigFile, UnreadableOrBrokenFileIsLeftAsItIs) {
  const auto path = home_ / ".gemini/settings.json";
  write_file(path, "{ not json");
  // Parsing fails before the edit runs, so the update returns without reaching the write and the
  // broken text survives.
  EXPECT_FALSE(inject(agents::gemini::Gemini{}, env_with({{"t", R"({"command":"t"})"}})));
  EXPECT_EQ(slurp(path), "{ not json");

  const auto blocked = home_ / ".factory/mcp.json";
  // Creating a directory at the file's own path makes the read fail for a reason other than a
  // missing file, which must stop the update.
  fs::create_directories(blocked);  // exists, cannot be read as a file
  auto refused = inject(agents::droid::Droid{}, env_with({{"t", R"({"command":"t"})"}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "I/O error: Is a directory");
  EXPECT_TRUE(fs::is_directory(blocked));
}

TEST_F(AgentConfigFile, WritesThroughALinkAndConcurrentInjectionsAllLand) {
  const auto target = home_ / "dotfiles/claude.json";
  // Starts from a valid empty object, so the servers counted at the end come from the threads
  // below.
  write_file(target, "{}");
  fs::create_symlink(target, home_ / ".claude.json");

  std::vector<std::thread> runs;
  // Eight threads each add a server under a different name. Without one lock around read and
  // write, two could read the same text and the later write would drop the earlier server, leaving
  // fewer than eight.
  for (int i = 0; i < 8; ++i) {
    runs.emplace_back([&, i] {
      const auto name = "s" + std::to_string(i);
      const auto env = env_with({{name.c_str(), R"({"command":"c"})"}});
      inject(agents::claude_code::ClaudeCode{}, env);
    });
  }
  for (auto& t : runs) t.join();
  // Replacing the path itself would have put a regular file where the link was; the new text has
  // to land in the target.
  EXPECT_TRUE(fs::is_symlink(home_ / ".claude.json"));
  EXPECT_EQ(Json::parse(slurp(target))["mcpServers"].size(), 8u);
  // One directory entry means that no temporary file remains beside the target after the eight
  // replacements.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "dotfiles"), fs::directory_iterator()), 1);
}

TEST(JsoncContent, UnparsableTextIsReplacedByTheDocument) {
  // The broken text cannot be merged into, so an empty object takes its place and the result is
  // the document in the default layout.
  EXPECT_EQ(update_jsonc_content("{ broken", Json::parse(R"({"a": 1})")), "{\n  \"a\": 1\n}");
  EXPECT_TRUE(is_jsonc_file("x/opencode.JsOnC"));
  EXPECT_FALSE(is_jsonc_file("x/opencode.json"));
  // A file named just "jsonc" has no dot and so no extension.
  EXPECT_FALSE(is_jsonc_file("x/jsonc"));
}

}  // namespace
}  // namespace zq::executors::mcp
