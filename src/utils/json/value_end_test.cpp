/*
 * Checks the end offset found for strings, containers and bare values, and that text cut short
 * gives none.
 */
#include "utils/json/value_end.h"

#include <gtest/gtest.h>

#include <string>

namespace zq::utils::json {
namespace {

TEST(ValueEnd, EndsAfterTheValueAtTheStartWhateverItHolds) {
  const struct {
    std::string text;
    std::optional<std::size_t> end;
  } cases[] = {
      {R"("plain",1)", 7},
      {R"("a \"quoted\" \\ text that runs past eight bytes",1)", 49},
      {R"({"k":["]",{"x":"}"}],"n":2}],0)", 27},
      {"[1,[2,[3]]]", 11},
      {"-12.5e3}", 7},
      {"true", 4},
      {R"("never closed)", std::nullopt},
      {R"({"open":[1,2)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(value_end(c.text, 0), c.end) << c.text;
  // The value starts at 20 and its 7 bytes end at 27, before the outer closing brace.
  EXPECT_EQ(value_end(R"({"op":"add","value":{"a":1}})", 20), 27u) << "from inside a document";
}

}  // namespace
}  // namespace zq::utils::json
