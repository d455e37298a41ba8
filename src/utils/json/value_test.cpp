/*
 * Checks that a Value writes back the JSON it came from, whether made from a document or from
 * text, and that copies and concurrent readers share one parsed document.
 */
#include "utils/json/value.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

namespace zq::utils::json {
namespace {

TEST(JsonValue, AnyValueReadWholeAndWrittenBackAsItCame) {
  for (const char* text : {R"({"b":[1,"x",null],"a":{"c":true}})", "[]", R"("s")", "-2", "1.5", "false"}) {
    auto v = from_json<Value>(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(to_json(*v), text);
  }
  EXPECT_EQ(from_json<std::optional<Value>>("null"), std::nullopt);
  EXPECT_EQ(to_json(Value()), "null");
  const Value a(nlohmann::ordered_json{{"k", 1}});
  const Value copy = a;
  // The same address proves that the copy shares the document; the next line compares separately
  // made ones by content.
  EXPECT_EQ(&copy.get(), &a.get());
  EXPECT_EQ(a, Value(nlohmann::ordered_json{{"k", 1}}));
  EXPECT_NE(a, Value(nlohmann::ordered_json{{"k", 2}}));
}

// Kept as its text, a value writes that text, reads as the document it
// encodes (once, for every reader at once) and equals that document.
TEST(JsonValue, MadeFromItsTextItIsWrittenAsThatText) {
  const std::string text = R"({"type":"text","text":"a \"quoted\" line\n\u0001é","n":[1,-2,3.5,null,true]})";
  const auto v = Value::from_written(text);
  ASSERT_NE(v.written(), nullptr);
  EXPECT_EQ(to_json(v), text);
  EXPECT_EQ(to_json(std::vector<Value>{v, v}), "[" + text + "," + text + "]");
  const auto document = Value(nlohmann::ordered_json::parse(text));
  EXPECT_EQ(document.written(), nullptr);
  EXPECT_EQ(to_json(document), text);
  std::vector<std::thread> readers;
  std::vector<const nlohmann::ordered_json*> read(8);
  // The vector has its full size before any thread starts, so each thread writes its own slot and
  // nothing moves.
  for (std::size_t i = 0; i < read.size(); ++i) readers.emplace_back([&, i] { read[i] = &v.get(); });
  for (auto& r : readers) r.join();
  for (const auto* r : read) EXPECT_EQ(r, read.front());
  EXPECT_EQ(*read.front(), document.get());
  EXPECT_EQ(v, document);
  EXPECT_NE(v, Value::from_written(R"({"type":"text"})"));
  EXPECT_EQ(to_ordered_json(v), document.get());
}

}  // namespace
}  // namespace zq::utils::json
