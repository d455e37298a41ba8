/*
 * Feeds short literal manifests to the line-based readers and compares what each takes out: one
 * value by key, or a list of members. The texts are deliberately small, so each row pins one rule
 * of the format handling.
 */
#include "services/knowledge/knowledge_graph/manifest_lines.h"

#include <gtest/gtest.h>

namespace zq::services::knowledge_graph {
namespace {

// A missing key gives nullopt, which the comparison keeps apart from a key that is present with an
// empty value.
TEST(ManifestLines, TomlValues) {
  struct Case {
    const char* text;
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"[package]\nname = \"core\"\n", "name", "core"},
      {"  name='core'  \n", "name", "core"},
      {"name = \"\"\n", "name", ""},                       // an empty value counts
      {"name\nname = \"b\"\n", "name", "b"},              // a line without "=" is passed over
      {"url = \"a=b\"\n", "url", "a"},                     // up to a second "="
      {"[package]\nversion = \"1\"\n", "name", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(toml_value(c.text, c.key), c.value) << c.text;
}

// Unlike the TOML reader, an empty value is not an answer here: the search goes on and returns
// "second" from the later object.
TEST(ManifestLines, JsonStringValues) {
  struct Case {
    const char* text;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"{\"name\": \"web\"}", "web"},
      {"{\n  \"name\": \"\"\n}\n{\"name\": \"second\"}", "second"},  // an empty value moves on
      {"{\"name\"\n: \"x\"}", std::nullopt},                         // no ":" after the key ends the search
      {"{\"title\": \"x\"}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string_value(c.text, "name"), c.value) << c.text;
}

// Empty items are dropped, so three quoted entries give two members. In the pnpm text, blank and
// comment lines do not end the list, but the next top-level key does, which keeps "c" out.
TEST(ManifestLines, ListsOnOneLineOrSeveral) {
  EXPECT_EQ(cargo_members("members = [\"a\", 'b/*', \"\"]"), (std::vector<std::string>{"a", "b/*"}));
  EXPECT_EQ(cargo_members("members = [\n  \"a\",\n  \"b\",\n  \"c\" ]\n"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(package_workspaces("\"workspaces\": [\"a\", \"b\"],"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(package_workspaces("\"workspaces\": {\n  \"packages\": [\"a\"]\n}").empty());  // the object form
  EXPECT_EQ(pnpm_packages("packages:\n  - a\n\n  # x\n  - 'b'\nnext:\n  - c\n"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace zq::services::knowledge_graph
