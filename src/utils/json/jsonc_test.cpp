#include "utils/json/jsonc.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zq::utils::jsonc {
namespace {

using Json = nlohmann::ordered_json;

std::string edit(std::string_view text, const Json& update) {
  auto doc = Document::parse(text);
  EXPECT_TRUE(doc) << doc.error();
  doc->merge_root(update);
  return doc->render();
}

TEST(Jsonc, ReadsLenientTextAsItsValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"// only a comment\n", "absent"},
      {"", "absent"},
      {R"({"a": 1, /* note */ "b": [1, 2,], })", R"({"a":1,"b":[1,2]})"},
      {"{unquoted: 'single \\'q\\'', \"x\": +5, h: 0x1F, n: -3, f: 1.5e3}",
       R"({"unquoted":"single 'q'","x":5,"h":31,"n":-3,"f":1500.0})"},
      {R"({"a": 1 "b": 2})", R"({"a":1,"b":2})"},
      {R"({"s": "\u00e9\ud83d\ude00\n"})", "{\"s\":\"\xC3\xA9\xF0\x9F\x98\x80\\n\"}"},
      {R"({"a": 1, "a": 2})", R"({"a":2})"},
      {"[true, false, null]", "[true,false,null]"},
  };
  for (const auto& [text, expected] : cases) {
    auto v = parse(text);
    ASSERT_TRUE(v) << text << ": " << v.error();
    EXPECT_EQ(*v ? (*v)->dump() : "absent", expected) << text;
  }
}

TEST(Jsonc, RefusesBrokenText) {
  for (const char* text : {"{", R"({"a" 1})", "{\"a\": /* open", "[1,,]", "{\"a\": tru}", "{} x", "{\"a\": \"x\n\"}"}) {
    EXPECT_FALSE(parse(text)) << text;
  }
  EXPECT_EQ(parse("{\n  \"a\": }").error(), "unexpected character '}' at line 2 column 8");
  EXPECT_FALSE(parse(std::string(600, '[') + std::string(600, ']')));
}

TEST(Jsonc, UnchangedDocumentRendersByteForByte) {
  const std::string text =
      "// settings\n{\n  /* lead */ \"a\" : 1.50, // trailing\n  'b': [1,\t2, ],\n  c: {\"x\": \"\\u0041\"},\n}\n";
  auto doc = Document::parse(text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->render(), text);
  // Merging the document's own value changes nothing either.
  doc->merge_root(*doc->value());
  EXPECT_EQ(doc->render(), text);
}

TEST(Jsonc, MergeKeepsCommentsRemovesReplacesAndAppends) {
  const std::string text = R"({
  // the theme
  "theme": "dark", // keep me
  /* about servers */
  "mcp": {
    "old": {"command": "x"}, // gone with old
    "kept": {"command": "y"}
  },
  "drop": true
}
)";
  Json update = Json::parse(R"({"theme": "light", "mcp": {"kept": {"command": "y"}, "new": {"type": "local",
      "command": ["npx", "pkg"], "enabled": true}}})");
  EXPECT_EQ(edit(text, update), R"({
  // the theme
  "theme": "light", // keep me
  /* about servers */
  "mcp": {
    "kept": {"command": "y"},
    "new": {
      "type": "local",
      "command": [
        "npx",
        "pkg"
      ],
      "enabled": true
    }
  }
}
)");
}

TEST(Jsonc, EditCases) {
  struct Case {
    const char* text;
    const char* update;
    const char* expected;
  };
  const Case cases[] = {
      // A one-line object is laid out over lines before it grows.
      {R"({"a": 1})", R"({"a": 1, "b": 2.5})", "{\n  \"a\": 1,\n  \"b\": 2.5\n}"},
      {"{}", R"({"k": {}})", "{\n  \"k\": {}\n}"},
      // Removing the last property keeps the trailing-comma style.
      {"{\n  \"a\": 1,\n  \"b\": 2\n}", R"({"a": 1})", "{\n  \"a\": 1\n}"},
      {"{\n  \"a\": 1,\n  \"b\": 2,\n}", R"({"a": 1, "c": 3})", "{\n  \"a\": 1,\n  \"c\": 3,\n}"},
      // Tabs are kept as the document's indentation.
      {"{\n\t\"a\": {\n\t\t\"x\": 1\n\t}\n}", R"({"a": {"x": 1, "y": 2}})",
       "{\n\t\"a\": {\n\t\t\"x\": 1,\n\t\t\"y\": 2\n\t}\n}"},
      // A root that is not an object, or text that holds no value, becomes one.
      {"[1]", R"({"a": null})", "{\n  \"a\": null\n}"},
      {"// keep\n", R"({"a": true})", "// keep\n{\n  \"a\": true\n}"},
      // An update that is not an object changes nothing.
      {R"({"a": 1})", "[1]", R"({"a": 1})"},
      // A repeated name is merged once.
      {R"({"a": 1, "a": 2})", R"({"a": 3})", R"({"a": 3})"},
      // Numbers in the shortest form that reads back the same.
      {"{}", R"({"i": -7, "f": 0.1, "g": 1e300, "w": 3.0})",
       "{\n  \"i\": -7,\n  \"f\": 0.1,\n  \"g\": 1e+300,\n  \"w\": 3.0\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(edit(c.text, Json::parse(c.update)), c.expected) << c.text;
}

}  // namespace
}  // namespace zq::utils::jsonc
