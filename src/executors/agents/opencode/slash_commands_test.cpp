/*
 * Checks how slash commands are parsed and pins the exact Markdown of the reports. Most inputs are
 * small JSON texts read through slash_read, so the records arrive as they would from a server's
 * answer, with missing and mistyped members included. The expected strings are compared whole,
 * which makes sort order, blank lines and spacing part of what is tested.
 */
#include "executors/agents/opencode/slash_commands.h"

#include <gtest/gtest.h>

namespace zq::executors::agents::opencode {
namespace {

// A body that does not read marks the test as failed and yields an empty T, so the test goes on.
// EXPECT is needed here because ASSERT cannot be used in a function that returns a value.
template <class T>
T slash_read(std::string_view body) {
  auto read = utils::json::from_json<T>(body);
  EXPECT_TRUE(read) << body << ": " << (read ? "" : read.error().to_string());
  return read ? std::move(*read) : T{};
}

TEST(OpencodeSlashCommand, MapsAParsedCallToItsCommand) {
  // Names match in any case while arguments keep theirs: "/Init Foo Bar" gives "init" with "Foo
  // Bar". The U+3000 and U+2003 rows check that spaces outside ASCII also split words.
  const std::pair<const char*, OpencodeSlashCommand> cases[] = {
      {"/Models anthropic", slash::Models{"anthropic"}},
      {"/models", slash::Models{}},
      {"/models   \t ", slash::Models{}},
      {"/models openai gpt", slash::Models{"openai"}},
      {"/models\u3000openai\u2003gpt", slash::Models{"openai"}},
      {"/summarize", slash::Compact{}},
      {"/COMPACT now", slash::Compact{}},
      {"/commands", slash::Commands{}},
      {"/agents", slash::Agents{}},
      {"/status", slash::Status{}},
      {"/mcp", slash::Mcp{}},
      {"/review", slash::Custom{"review", ""}},
      {"/Init Foo Bar", slash::Custom{"init", "Foo Bar"}},
  };
  for (const auto& [prompt, expected] : cases) {
    const auto command = parse_slash_command<OpencodeSlashCommand>(prompt);
    // Must stop the test, since the next line dereferences the result.
    ASSERT_TRUE(command) << prompt;
    EXPECT_TRUE(*command == expected) << prompt;
  }
  // Text without a leading slash is no command at all, as opposed to a Custom one.
  EXPECT_FALSE(parse_slash_command<OpencodeSlashCommand>("plain prompt"));
}

TEST(OpencodeSlashCommand, OffersTheBuiltInTable) {
  const auto table = hardcoded_slash_commands();
  // Guards the indexing below: a shorter table ends the test here.
  ASSERT_EQ(table.size(), 6u);
  EXPECT_EQ(table[0], (SlashCommandDescription{"compact", "compact the session"}));
  EXPECT_EQ(table[5], (SlashCommandDescription{"mcp", "show MCP status"}));
}

TEST(OpencodeSlashReports, FormatCommandsAndAgents) {
  EXPECT_EQ(format_commands({}), "_No commands available._");
  EXPECT_EQ(format_agents({}), "_No agents available._");
  // The unsorted input shows byte order with slashes counted. The blank description prints no
  // dash, and "  spaced" ends up three spaces after it, one from the format and two of its own.
  EXPECT_EQ(format_commands(slash_read<std::vector<CommandInfo>>(
                R"([{"name":"init","description":"   "},{"name":"/init","description":"  spaced"},)"
                R"({"name":"//deep"},{"name":"a"},{"name":"/b"}])")),
            "## Available Commands\n\n"
            "- `//deep`\n"
            "- `/b`\n"
            "- `/init` \xE2\x80\x94   spaced\n"
            "- `/a`\n"
            "- `/init`");
  EXPECT_EQ(format_agents(slash_read<std::vector<AgentInfo>>(
                R"([{"name":"plan"},{"name":"build","description":"Default agent"}])")),
            "## Available Agents\n\n- **build** \xE2\x80\x94 Default agent\n- **plan**");
}

TEST(OpencodeSlashReports, FormatModels) {
  // The default "opus" is deliberately absent from the models of anthropic, and "empty" has no
  // models, which accounts for the two blank lines after its heading.
  const auto configured = slash_read<ConfigProvidersResponse>(
      R"({"providers":[{"id":"openai","models":{"o3":{},"gpt":{}}},{"id":"empty"},{"id":"anthropic","models":{"sonnet":{}}}],)"
      R"("default":{"anthropic":"opus"}})");
  const auto listed = slash_read<sdk::ProviderListResponse>(R"({"all":[],"default":{},"connected":["openai","anthropic"]})");
  EXPECT_EQ(format_models(configured, listed, std::nullopt),
            "## Models\n\n"
            "### anthropic (default: `opus`)\n\n"
            "- `anthropic/sonnet`\n\n"
            "### empty\n\n\n"
            "### openai\n\n"
            "- `openai/gpt`\n"
            "- `openai/o3`\n\n"
            "**Connected:** anthropic, openai");
  // The filter drops the other providers' sections but leaves the connected line whole.
  EXPECT_EQ(format_models(configured, listed, "openai"),
            "## Models\n\n### openai\n\n- `openai/gpt`\n- `openai/o3`\n\n**Connected:** anthropic, openai");
  // Without a provider list the text ends at the last model, the trailing blank line trimmed.
  EXPECT_EQ(format_models(configured, std::nullopt, "openai"), "## Models\n\n### openai\n\n- `openai/gpt`\n- `openai/o3`");
  // An empty connected list gives the same result as no list.
  EXPECT_EQ(format_models(configured, slash_read<sdk::ProviderListResponse>(R"({"all":[],"default":{},"connected":[]})"),
                          "empty"),
            "## Models\n\n### empty");
  EXPECT_EQ(format_models(configured, listed, "nobody"), "_Provider not found: `nobody`_");
  // No configured providers takes precedence over an unknown provider name.
  EXPECT_EQ(format_models(ConfigProvidersResponse{}, listed, "openai"), "_No models available._");
}

TEST(OpencodeSlashReports, FormatStatusAndItsSections) {
  // With nothing to report, all headings still appear, each with its notice.
  EXPECT_EQ(format_status({}, {}, {}, {}),
            "### MCP Servers\n\n_No MCP servers configured._\n\n"
            "### LSP Servers\n\n_No LSP servers active._\n\n"
            "### Formatters\n\n_No formatters configured._\n\n"
            "**Plugins:** _none_");
  // Covers the values that are not plain: "z" is a bare string, "b" has an error but no status,
  // and the status of "c" is a number. All three read as unknown.
  EXPECT_EQ(format_mcp_section(slash_read<McpStatusMap>(
                R"({"z":"failed","b":{"error":"no auth"},"a":{"status":"connected"},"c":{"status":3}})")),
            "### MCP Servers\n\n"
            "- **a**: connected\n"
            "- **b**: unknown \xE2\x80\x94 _no auth_\n"
            "- **c**: unknown\n"
            "- **z**: unknown");
  // Formatters are sorted, black before zig, while the plugins stay in the order b, a.
  EXPECT_EQ(format_status({}, slash_read<std::vector<LspStatus>>(R"([{"name":"ts","root":"/r","status":"connected"}])"),
                          slash_read<std::vector<FormatterStatus>>(
                              R"([{"name":"zig","extensions":[],"enabled":false},{"name":"black","extensions":[".py",".pyi"],"enabled":true}])"),
                          slash_read<ConfigResponse>(R"({"plugin":["b","a"]})")),
            "### MCP Servers\n\n_No MCP servers configured._\n\n"
            "### LSP Servers\n\n- **ts** (connected) \xE2\x80\x94 `/r`\n\n"
            "### Formatters\n\n- **black** [enabled] \xE2\x80\x94 .py, .pyi\n- **zig** [disabled]\n\n"
            "**Plugins:** b, a");
}

TEST(OpencodeSlashReports, FindsCustomCommandsAndAnswersWithoutASession) {
  // Only the second entry can match, through its dropped slash; the capital "Deploy" is shown not
  // to match two lines below.
  const auto listed = slash_read<std::vector<CommandInfo>>(R"([{"name":"Deploy"},{"name":"/deploy"}])");
  EXPECT_TRUE(command_is_listed("deploy", listed));
  EXPECT_TRUE(command_is_listed("deploy", slash_read<std::vector<CommandInfo>>(R"([{"name":"deploy"}])")));
  EXPECT_FALSE(command_is_listed("deploy", slash_read<std::vector<CommandInfo>>(R"([{"name":"Deploy"}])")));
  // Two leading slashes go in and one comes out.
  EXPECT_EQ(format_command_not_found("//deploy"), "_Command not found: `/deploy`_");
  EXPECT_EQ(format_no_session(), "_No session available to run this command yet._");
}

}  // namespace
}  // namespace zq::executors::agents::opencode
