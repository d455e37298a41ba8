#include "utils/text/charset.h"

#include <gtest/gtest.h>

namespace zq::utils {
namespace {

TEST(Charset, TheContentTypesCharsetDecidesTheDecoding) {
  const struct {
    std::string_view bytes, content_type, text;
  } cases[] = {
      {"caf\xC3\xA9", "text/plain", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain", "caf\xEF\xBF\xBD"},  // no charset: UTF-8, the bad byte replaced
      {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"caf\xE9", "text/html;Charset=\"latin1\"", "caf\xC3\xA9"},
      {"caf\xC3\xA9", "text/plain; charset=UTF-8", "caf\xC3\xA9"},
      {"a\xFF", "text/plain; charset=no-such-charset", "a\xEF\xBF\xBD"},
      {"a\x80" "b", "text/plain; charset=US-ASCII", "a\xEF\xBF\xBD" "b"},
      {"\x82\xA0", "text/plain; charset=Shift_JIS", "\xE3\x81\x82"},
      {"\x82", "text/plain; charset=Shift_JIS", "\xEF\xBF\xBD"},  // cut off
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes, c.content_type), c.text) << c.content_type;
  EXPECT_EQ(content_type_charset("application/json"), "");
  EXPECT_EQ(content_type_charset("text/plain; format=flowed; charset=koi8-r"), "koi8-r");
}

}  // namespace
}  // namespace zq::utils
