/*
 * Checks the per-agent description, the adapted catalogue and the reshaping of single definitions
 * against JSON written out by hand. The catalogue test reads the real embedded document, so its
 * expectations depend on whether the task server program is found, which with_preset accounts for.
 * The adaptation cases bring their own input and do not depend on the machine.
 */
#include "executors/mcp/mcp_config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "executors/coding_agent.h"
#include "utils/process/companions.h"

namespace zq::executors::mcp {
namespace {

using Json = nlohmann::ordered_json;

// ordered_json iterates in insertion order, so comparing these lists also checks positions, such
// as "meta" coming last.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// The catalogue's servers after the assistant's own preset, which depends on
// whether the task server program is found here.
std::vector<std::string> with_preset(std::vector<std::string> rest) {
  // The preset stands first because load_catalogue either fills in its command in place or erases
  // the entry; it does not append it.
  if (utils::mcp_server_binary_path()) rest.insert(rest.begin(), "zelqo");
  return rest;
}

TEST(McpConfig, EveryAgentsKeyPathTemplateAndFormat) {
  const std::tuple<BaseCodingAgent, const char*, const char*, bool> cases[] = {
      {BaseCodingAgent::CLAUDE_CODE, "mcpServers", R"({"mcpServers":{}})", false},
      {BaseCodingAgent::AMP, "amp.mcpServers", R"({"amp.mcpServers":{}})", false},
      {BaseCodingAgent::GEMINI, "mcpServers", R"({"mcpServers":{}})", false},
      {BaseCodingAgent::CODEX, "mcp_servers", R"({"mcp_servers":{}})", true},
      {BaseCodingAgent::OPENCODE, "mcp", R"({"mcp":{},"$schema":"https://opencode.ai/config.json"})", false},
      {BaseCodingAgent::CURSOR_AGENT, "mcpServers", R"({"mcpServers":{}})", false},
      {BaseCodingAgent::QWEN_CODE, "mcpServers", R"({"mcpServers":{}})", false},
      {BaseCodingAgent::COPILOT, "mcpServers", R"({"mcpServers":{}})", false},
      {BaseCodingAgent::DROID, "mcpServers", R"({"mcpServers":{}})", false},
  };
  for (const auto& [agent, key, template_text, toml] : cases) {
    const auto config = agent_mcp_config(agent);
    // A single element even for AMP: the dot belongs to the key and does not separate two levels.
    EXPECT_EQ(config.servers_path, std::vector<std::string>{key});
    // Compared as text, so member order counts: for OPENCODE the servers key comes before
    // "$schema".
    EXPECT_EQ(config.template_->dump(), template_text);
    EXPECT_EQ(config.is_toml_config, toml);
    EXPECT_EQ(*config.preconfigured, preconfigured_mcp(agent));
  }
  // Parsing into ordered_json keeps the order in which the Codec wrote the keys, which the next
  // check relies on.
  const auto written = Json::parse(utils::json::to_json(agent_mcp_config(BaseCodingAgent::CODEX)));
  EXPECT_EQ(keys(written),
            (std::vector<std::string>{"servers", "servers_path", "template", "preconfigured", "is_toml_config"}));
  EXPECT_EQ(written["servers"], Json::object());
}

TEST(McpConfig, CatalogueAsTheAgentsShowIt) {
  // Claude Code takes definitions as they are, so this is the catalogue itself and serves below as
  // the reference for Copilot's "meta".
  const Json claude = CodingAgent(agents::claude_code::ClaudeCode{}).preconfigured_mcp();
  EXPECT_EQ(keys(claude), with_preset({"context7", "playwright", "exa", "chrome_devtools", "meta"}));
  EXPECT_EQ(keys(claude["meta"]), with_preset({"context7", "playwright", "exa", "chrome_devtools"}));
  if (auto program = utils::mcp_server_binary_path()) {
    // Only the command is set at run time; the type and the empty args come from the embedded
    // document.
    EXPECT_EQ(claude["zelqo"], (Json{{"type", "stdio"}, {"command", program->string()}, {"args", Json::array()}}));
  }

  // Codex takes stdio servers only, and "meta" follows.
  const Json codex = preconfigured_mcp(BaseCodingAgent::CODEX);
  // context7 is an HTTP server, so it is missing here and, in the next check, from "meta" too.
  EXPECT_EQ(keys(codex), with_preset({"playwright", "exa", "chrome_devtools", "meta"}));
  EXPECT_EQ(keys(codex["meta"]), with_preset({"playwright", "exa", "chrome_devtools"}));

  const Json opencode = preconfigured_mcp(BaseCodingAgent::OPENCODE);
  // The catalogue's own header stays and Accept is added after it.
  EXPECT_EQ(opencode["context7"], Json::parse(R"({"type": "remote", "url": "https://mcp.context7.com/mcp",
      "headers": {"CONTEXT7_API_KEY": "YOUR_API_KEY", "Accept": "application/json, text/event-stream"},
      "enabled": true})"));
  // The program and its argument end up in one array, with no separate "args" member.
  EXPECT_EQ(opencode["playwright"].dump(), R"({"type":"local","command":["npx","@playwright/mcp@latest"],"enabled":true})");
  EXPECT_EQ(opencode["exa"]["env"], Json::parse(R"({"EXA_API_KEY": "YOUR_API_KEY"})"));

  for (auto agent : {BaseCodingAgent::GEMINI, BaseCodingAgent::QWEN_CODE}) {
    EXPECT_EQ(preconfigured_mcp(agent)["context7"], Json::parse(R"({"httpUrl": "https://mcp.context7.com/mcp",
        "headers": {"CONTEXT7_API_KEY": "YOUR_API_KEY", "Accept": "application/json, text/event-stream"}})"));
  }
  // Cursor loses only the "type" member: the key stays "url" and no Accept header is added.
  EXPECT_EQ(preconfigured_mcp(BaseCodingAgent::CURSOR_AGENT)["context7"],
            Json::parse(R"({"url": "https://mcp.context7.com/mcp", "headers": {"CONTEXT7_API_KEY": "YOUR_API_KEY"}})"));

  const Json copilot = preconfigured_mcp(BaseCodingAgent::COPILOT);
  EXPECT_EQ(copilot["playwright"]["tools"], Json::array({"*"}));
  // Equal because "meta" is set aside before the loop that gives each server its "tools".
  EXPECT_EQ(copilot["meta"], claude["meta"]);
}

TEST(McpConfig, AdaptationCases) {
  struct Case {
    BaseCodingAgent agent;
    const char* in;
    const char* out;
  };
  // Inputs and outputs are JSON text. In the OPENCODE case, "s" counts as stdio since it has a
  // command, but 5 is not a string and "no" is not an array, so its command list is empty. In the
  // first CODEX case, "o" has neither type nor command and is dropped, and so is the "meta" that
  // is an array. The DROID case shows "meta" moving from first to last, and the AMP case an array
  // treated as an empty object.
  const Case cases[] = {
      // A string Accept stays; a non-string one is replaced; odd shapes pass.
      {BaseCodingAgent::GEMINI,
       R"({"a":{"type":"http","url":"u","headers":{"Accept":"text/plain"}},"b":{"type":"http","headers":{"Accept":1}},"c":{"type":"sse","url":"s"},"d":7})",
       R"({"a":{"httpUrl":"u","headers":{"Accept":"text/plain"}},"b":{"httpUrl":"","headers":{"Accept":"application/json, text/event-stream"}},"c":{"type":"sse","url":"s"},"d":7})"},
      {BaseCodingAgent::OPENCODE,
       R"({"meta":{"x":1},"s":{"command":5,"args":"no","cwd":"/"},"t":{"type":"stdio","command":"run","args":["-v"],"env":{"K":"V"}}})",
       R"({"s":{"type":"local","command":[],"enabled":true},"t":{"type":"local","command":["run","-v"],"enabled":true,"env":{"K":"V"}},"meta":{"x":1}})"},
      {BaseCodingAgent::CODEX, R"({"h":{"type":"http","url":"u"},"n":3,"o":{"url":"x"},"s":{"command":"c"},"meta":[1]})",
       R"({"s":{"command":"c"}})"},
      // Codex forwards the task server's token by name: the file holds no secret.
      {BaseCodingAgent::CODEX, R"({"zelqo":{"command":"t","env":{"ZELQO_BUTLER_MODE":"true"}}})",
       R"({"zelqo":{"command":"t","env":{"ZELQO_BUTLER_MODE":"true"},"env_vars":["ZELQO_API_TOKEN"]}})"},
      {BaseCodingAgent::COPILOT, R"({"a":{"command":"c","tools":["x"]},"b":{"command":"d"},"c":"text"})",
       R"({"a":{"command":"c","tools":["x"]},"b":{"command":"d","tools":["*"]},"c":"text"})"},
      {BaseCodingAgent::DROID, R"({"meta":{},"a":{"type":"http","url":"u"}})", R"({"a":{"type":"http","url":"u"},"meta":{}})"},
      {BaseCodingAgent::AMP, "[1, 2]", "{}"},
  };
  // Comparing the dumps makes member order part of the check; the input is printed on failure to
  // tell which case it was.
  for (const auto& c : cases)
    EXPECT_EQ(adapt_mcp_servers(c.agent, Json::parse(c.in)).dump(), c.out) << c.in;
}

}  // namespace
}  // namespace zq::executors::mcp
