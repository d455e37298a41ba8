#include "utils/json/node.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace zq::utils::json {
namespace {

std::string nested(std::size_t depth, std::string_view inner = "", bool closed = true) {
  return std::string(depth, '[') + std::string(inner) + (closed ? std::string(depth, ']') : "");
}

TEST(NodeTest, ParseRefusesNestingDeeperThanTheLimit) {
  const std::string deep = nested(300'000);
  const struct {
    const char* name;
    std::string text;
  } refused[] = {
      {"one level too deep", nested(kMaxDepth + 1)},
      {"deep arrays", deep},
      {"deep objects", [] {
         std::string s;
         for (int i = 0; i < 300'000; ++i) s += R"({"a":)";
         return s + "1" + std::string(300'000, '}');
       }()},
      {"inside a member nobody reads", R"({"name":"x","ignored":)" + deep + "}"},
      {"unterminated", nested(300'000, "", false)},
  };
  for (const auto& c : refused) {
    auto parsed = parse(c.text);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error(), "nesting deeper than 512 levels") << c.name;
  }

  auto deepest = parse(nested(kMaxDepth, "1"));
  ASSERT_TRUE(deepest) << deepest.error();
  EXPECT_EQ(deepest->items.at(0).items.size(), 1u);
  auto free_form = parse_ordered(R"({"a":[1],"a":2})");
  ASSERT_TRUE(free_form) << free_form.error();
  EXPECT_EQ(free_form->dump(), R"({"a":2})");
  auto free_form_deep = parse_ordered(deep);
  ASSERT_FALSE(free_form_deep);
  EXPECT_EQ(free_form_deep.error(), "nesting deeper than 512 levels");
  // A broken document short of the limit keeps the parser's own message.
  auto unterminated = parse(nested(10, "", false));
  ASSERT_FALSE(unterminated);
  EXPECT_NE(unterminated.error(), "nesting deeper than 512 levels");
}

TEST(NodeTest, ATreeOfAnyDepthIsFreedWithoutRecursion) {
  Node root;
  Node* at = &root;
  for (int i = 0; i < 200'000; ++i) {
    at->kind = i % 2 ? Node::Kind::array : Node::Kind::object;
    if (i % 2) {
      at = &at->items.emplace_back();
    } else {
      at = &at->members.emplace_back("k", Node{}).second;
    }
  }
  Node moved = std::move(root);
  EXPECT_TRUE(root.members.empty());
  Node copy = *parse(R"({"a":[1,{"b":null}],"a":2})");
  Node again = copy;
  EXPECT_EQ(again.members.size(), 2u);
  EXPECT_EQ(again.members[0].second.items[1].members[0].first, "b");
}

}  // namespace
}  // namespace zq::utils::json
