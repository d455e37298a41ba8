#include "utils/json/value.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
  EXPECT_EQ(&copy.get(), &a.get());
  EXPECT_EQ(a, Value(nlohmann::ordered_json{{"k", 1}}));
  EXPECT_NE(a, Value(nlohmann::ordered_json{{"k", 2}}));
}

}  // namespace
}  // namespace zq::utils::json
