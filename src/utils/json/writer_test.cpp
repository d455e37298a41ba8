#include "utils/json/writer.h"

#include <gtest/gtest.h>

namespace zq::utils::json {
namespace {

TEST(WriterTest, StringsAreAlwaysUtf8) {
  const struct {
    std::string_view bytes;
    std::string_view json;
  } cases[] = {
      {"plain \xc3\xa9 \xf0\x9f\x98\x80", "\"plain \xc3\xa9 \xf0\x9f\x98\x80\""},
      {"\"\\\n\x01", R"("\"\\\n\u0001")"},
      {"a\xff\xfe" "b", "\"a\xef\xbf\xbd\xef\xbf\xbd" "b\""},
      {"\xe0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                   // overlong lead, then a lone continuation
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                   // overlong two-byte form
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},   // a surrogate
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // above U+10FFFF
      {"x\xf0\x9f\x98", "\"x\xef\xbf\xbd\""},                         // cut off at the end
      {"\xe2\x82" "\n", "\"\xef\xbf\xbd\\n\""},                       // cut off before an escape
  };
  for (const auto& c : cases) {
    std::string out;
    Writer w(out);
    w.string(c.bytes);
    EXPECT_EQ(out, c.json) << testing::PrintToString(std::string(c.bytes));
  }

  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("k\xff");
  w.string("v");
  w.end_object();
  EXPECT_EQ(out, "{\"k\xef\xbf\xbd\":\"v\"}");
}

}  // namespace
}  // namespace zq::utils::json
