/*
 * Runs the JSON reader on texts written out here and compares its trees, number kinds and error
 * messages with nlohmann's strict parser or with results spelled out in place. Trees are compared
 * through to_ordered and dump, which keep a repeated member's last value, so the tests look into
 * the nodes where repeats or number kinds matter.
 */
#include "utils/json/node.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace zq::utils::json {
namespace {

// Opens depth arrays around inner: nested(2, "1") gives [[1]], and with closed false it gives [[1.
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
    // The limit is spelled out in the message here and below, so a change to kMaxDepth has to
    // change these texts too.
    EXPECT_EQ(parsed.error(), "nesting deeper than 512 levels") << c.name;
  }

  // Exactly 512 arrays pass, and the number inside the innermost one adds no level.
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
  // The unclosed text of 300,000 brackets above hits the limit before its end is reached; ten
  // brackets do not, so another error is reported.
  EXPECT_NE(unterminated.error(), "nesting deeper than 512 levels");
}

TEST(NodeTest, ATreeOfAnyDepthIsFreedWithoutRecursion) {
  Node root;
  Node* at = &root;
  for (int i = 0; i < 200'000; ++i) {
    // Even steps make an object and odd ones an array, linked by hand because parse would refuse
    // this depth. The pointer stays valid because a node gets just one child, so its vector does
    // not regrow afterwards.
    at->kind = i % 2 ? Node::Kind::array : Node::Kind::object;
    if (i % 2) {
      at = &at->items.emplace_back();
    } else {
      at = &at->members.emplace_back("k", Node{}).second;
    }
  }
  Node moved = std::move(root);
  // Moving a vector leaves the source empty, so the deep chain has one owner and is freed when
  // moved leaves scope.
  EXPECT_TRUE(root.members.empty());
  Node copy = *parse(R"({"a":[1,{"b":null}],"a":2})");
  Node again = copy;
  EXPECT_EQ(again.members.size(), 2u);
  EXPECT_EQ(again.members[0].second.items[1].members[0].first, "b");
}

// Containers are gathered on a scratch shared by every parse on the thread:
// what a parse given up midway left there, and a document larger than what
// is kept of it, change nothing in the documents read after them.
TEST(NodeTest, EachDocumentReadsWholeWhateverWasReadBefore) {
  std::string wide = "[";
  for (int i = 0; i < 10'000; ++i) wide += (i ? "," : "") + std::string(R"({"i":)") + std::to_string(i) + R"(,"v":[1,{"w":[]}]})";
  wide += "]";
  // Hides the helper function of the same name for the rest of this test.
  const std::string nested = R"({"a":{"b":[1,[2,3],{"c":4,"c":[]}],"d":5},"e":[6,[],{}],"f":{"g":{"h":[[["x"]]]}}})";
  const std::string given_up[] = {R"({"a":[1,{"b":[2,3)", R"({"a":{"b":[1,[2,{"c":)", R"([[{"a":1},{"b":[1,2,)", "[1,[2,[3,]]]"};
  for (const auto& before : given_up) {
    EXPECT_FALSE(parse(before)) << before;
    // The small document is read right after the failed parse and again after the large one, so
    // leftovers from either would show.
    for (const auto& text : {nested, wide, nested}) {
      auto parsed = parse(text);
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(to_ordered(*parsed).dump(), nlohmann::ordered_json::parse(text).dump()) << "after " << before;
    }
  }
  // The dumps above fold the two c members into one, so the tree itself is checked here.
  auto repeated = parse(nested);
  ASSERT_TRUE(repeated);
  const Node& b = repeated->members.at(0).second.members.at(0).second;
  ASSERT_EQ(b.items.size(), 3u);
  EXPECT_EQ(b.items[2].members.size(), 2u) << "a repeated key is kept where it stands";
  EXPECT_EQ(b.items[2].members[1].second.kind, Node::Kind::array);
}

// Every document reads as the same tree as nlohmann reads it, numbers of
// the same kind, and every text nlohmann refuses is refused with its message.
TEST(NodeTest, ParseReadsWhatTheStrictParserReads) {
  const std::string accepted[] = {
      R"({"type":"stream_event","event":{"index":0,"delta":{"text":"a\"b\\c\/d\b\f\n\r\t"}},"id":null})",
      " [ true , false , null , { } , [ ] , \"\" ] \n",
      R"(["\u0000\u00e9\u20ac\ud83d\ude00","é€😀","\u00E9"])",
      "[0,-0,1,-1,9223372036854775807,-9223372036854775808,18446744073709551615]",
      "[18446744073709551616,-9223372036854775809,1.5,-0.0,1e3,1E-3,2.5e+2,0.1,1e-400]",
      R"({"a":1,"a":{"a":[]}})",
      "\xEF\xBB\xBF{\"bom\":1}",
  };
  for (const auto& text : accepted) {
    auto parsed = parse(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(to_ordered(*parsed).dump(), nlohmann::ordered_json::parse(text).dump()) << text;
  }
  // A dump does not name the kind, so it is checked directly: -0 counts as non-negative, and
  // 18446744073709551616, one past the 64-bit range, becomes floating.
  auto numbers = parse("[0,-0,-1,18446744073709551615,18446744073709551616,1.0]");
  ASSERT_TRUE(numbers);
  const Node::Kind kinds[] = {Node::Kind::unsigned_integer, Node::Kind::unsigned_integer, Node::Kind::integer,
                              Node::Kind::unsigned_integer, Node::Kind::floating, Node::Kind::floating};
  for (std::size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(numbers->items.at(i).kind, kinds[i]) << i;
  auto repeated = parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(repeated);
  ASSERT_EQ(repeated->members.size(), 2u);

  // 1e400 overflows a double and is refused, while 1e-400 in the accepted list underflows and is
  // read.
  const std::string refused[] = {
      "", " ", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "[01]", "[1.]", "[.5]", "[-]", "[1e]", "tru", "nul",
      "[\"\\ud800\"]", "[\"\\udc00\"]", "[\"\\ud800\\u0041\"]", "[\"\\x\"]", "[\"\\u12g4\"]",
      "[\"a\nb\"]", "[\"\xC3\"]", "[\"\xED\xA0\x80\"]", "[\"\xF4\x90\x80\x80\"]", "[\"unterminated",
      "[1] [2]", "[1e400]", "{\"a\":1}}", "\xEF\xBB[1]",
  };
  for (const auto& text : refused) {
    auto parsed = parse(text);
    ASSERT_FALSE(parsed) << text;
    try {
      const auto read = nlohmann::json::parse(text);
      ADD_FAILURE() << "nlohmann reads " << text << " as " << read.dump();
    } catch (const nlohmann::json::exception& e) {
      std::string_view what = e.what();
      // nlohmann puts its exception id first, as in "[json.exception.parse_error.101] parse
      // error"; cutting through the first "] " leaves the bare message that parse returns.
      what.remove_prefix(what.find("] ") + 2);
      EXPECT_EQ(parsed.error(), what) << text;
    }
  }
}

}  // namespace
}  // namespace zq::utils::json
