/*
 * Checks how a prompt is split into a command name and arguments, how an agent's own type is built
 * from the result, and how command lists are ordered and written as JSON. Parsing cases sit in one
 * table, where an absent expectation means the prompt is not a command. Two small helpers build
 * command lists and flatten them to strings for comparison.
 */
#include "executors/slash_command.h"

#include <gtest/gtest.h>

#include "utils/json/record.h"

namespace zq::executors {
namespace {

TEST(ParseSlashCommand, NameAndTrimmedArguments) {
  struct Case {
    std::string_view prompt;
    std::optional<std::pair<std::string_view, std::string_view>> want;
  };
  // The name runs from the slash to the first white space, which includes U+3000 and the no-break
  // space; a blank right after the slash leaves no name and so no command. Arguments are trimmed
  // only at their ends: "args\there" keeps its inner tab. A sigma with no cased letter before it,
  // as in "/Σ", is not word-final and becomes "σ".
  const Case cases[] = {
      {"/Compact  summarise the work so far ", std::pair{"compact", "summarise the work so far"}},
      {"/MCP", std::pair{"mcp", ""}},
      {"/plan   ", std::pair{"plan", ""}},
      {"  /init", std::pair{"init", ""}},
      {"\u3000/review\u00A0 args\there\n", std::pair{"review", "args\there"}},
      {"/fix\nline one\nline two", std::pair{"fix", "line one\nline two"}},
      {"/ÉTAT x", std::pair{"état", "x"}},
      // Full lower-casing: one character may become two, and sigma depends on its place.
      {"/İ", std::pair{"i\u0307", ""}},
      {"/ΟΔΟΣ", std::pair{"οδος", ""}},
      {"/ΣΑ", std::pair{"σα", ""}},
      {"/Σ", std::pair{"σ", ""}},
      {"/", std::nullopt},
      {"/ init", std::nullopt},
      {"/   ", std::nullopt},
      {"please run /compact", std::nullopt},
      {"", std::nullopt},
      {"\\compact", std::nullopt},
  };
  for (const auto& c : cases) {
    auto call = parse_slash_command(c.prompt);
    ASSERT_EQ(call.has_value(), c.want.has_value()) << c.prompt;
    if (!call) continue;
    EXPECT_EQ(call->name, c.want->first) << c.prompt;
    EXPECT_EQ(call->arguments, c.want->second) << c.prompt;
  }
}

TEST(ParseSlashCommand, BuildsAnAgentsOwnCommandType) {
  struct Named {
    // An explicit constructor is enough, since the parser constructs the type directly. The
    // arguments are copied into a string because the view points into the prompt.
    explicit Named(SlashCommandCall call) : text(call.name + ":" + std::string(call.arguments)) {}
    std::string text;
  };
  EXPECT_EQ(parse_slash_command<Named>("/Models list")->text, "models:list");
  EXPECT_FALSE(parse_slash_command<Named>("models"));
}

// A null description means absent; an empty string would count as present.
std::vector<SlashCommandDescription> list(std::initializer_list<std::pair<const char*, const char*>> items) {
  std::vector<SlashCommandDescription> out;
  for (auto [name, description] : items) out.push_back({name, description ? std::optional<std::string>(description) : std::nullopt});
  return out;
}

// Gives "name" or "name=description", so one comparison covers both order and content.
std::vector<std::string> rendered(const std::vector<SlashCommandDescription>& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands) out.push_back(c.name + (c.description ? "=" + *c.description : ""));
  return out;
}

TEST(ReorderSlashCommands, CompactThenReviewThenTheRestInOrder) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(rendered(reorder_slash_commands(list({{"init", nullptr}, {"mcp", "servers"}}))), (Names{"init", "mcp=servers"}));
  EXPECT_EQ(rendered(reorder_slash_commands(list({{"a", nullptr}, {"review", nullptr}, {"b", nullptr}, {"compact", nullptr}}))),
            (Names{"compact", "review", "a", "b"}));
  // Of the two "compact" entries the later survives, while the repeated "x" stays twice. "Review"
  // with a capital is an ordinary name and keeps its place.
  EXPECT_EQ(rendered(reorder_slash_commands(
                list({{"compact", "first"}, {"x", nullptr}, {"compact", "second"}, {"x", nullptr}, {"Review", nullptr}}))),
            (Names{"compact=second", "x", "x", "Review"}));
  EXPECT_TRUE(reorder_slash_commands({}).empty());
}

TEST(SlashCommandDescription, DescriptionWrittenOnlyWhenPresent) {
  EXPECT_EQ(utils::json::to_json(std::vector<SlashCommandDescription>{{"compact", std::nullopt}, {"init", "Create notes"}}),
            R"([{"name":"compact"},{"name":"init","description":"Create notes"}])");
  // Null is accepted on reading and means absent, although writing leaves the key out.
  EXPECT_EQ(utils::json::from_json<SlashCommandDescription>(R"({"name":"x","description":null})"),
            (SlashCommandDescription{"x", std::nullopt}));
}

}  // namespace
}  // namespace zq::executors
