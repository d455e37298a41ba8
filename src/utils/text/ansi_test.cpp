#include "utils/text/ansi.h"

#include <gtest/gtest.h>

namespace zq::utils {
namespace {

TEST(StripAnsiEscapes, RemovesEscapesAndKeepsEverythingElse) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"\x1b[31merror\x1b[0m: x\n", "error: x\n"},
      {"\x1b[1;38;5;196mbold\x1b[m", "bold"},
      {"a\x1b[2Kb\x1b[?25lc", "abc"},
      {"\x1b]0;title\x07text", "text"},
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"\x1b(B\x1b" "7ok\x1b" "8", "ok"},
      {"tail \x1b[31", "tail "},
      {"tail \x1b", "tail "},
      {"no escapes, é ✓\r\n\t", "no escapes, é ✓\r\n\t"},
      {"\x1b[31\nx", "\nx"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_ansi_escapes(std::string(c.in)), c.out) << c.in;
}

}  // namespace
}  // namespace zq::utils
