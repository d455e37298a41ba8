#include "utils/process/shell_words.h"

#include <gtest/gtest.h>

namespace zq::utils {
namespace {

using Words = std::vector<std::string>;
using F = ShellWordsFault;

TEST(ShellWords, Table) {
  struct Case {
    std::string text;
    Words words;
    std::optional<F> fault;
  };
  const Case cases[] = {
      {"", {}, {}},
      {" \t\n ", {}, {}},
      {"npx -y tool@2  --flag", {"npx", "-y", "tool@2", "--flag"}, {}},
      {"a\tb\nc", {"a", "b", "c"}, {}},
      // comments only at a word's start
      {"run # the rest\nnext", {"run", "next"}, {}},
      {"a#b c", {"a#b", "c"}, {}},
      // backslashes outside quotes
      {R"(a\ b c)", {"a b", "c"}, {}},
      {"a\\\nb", {"ab"}, {}},
      {R"(\#x)", {"#x"}, {}},
      // single quotes are literal
      {R"('a "b" \c')", {R"(a "b" \c)"}, {}},
      {"''", {""}, {}},
      {"x '' y", {"x", "", "y"}, {}},
      // double quotes escape only " $ ` \ and newline
      {R"("a \"b\" \$ \` \\ \n")", {R"(a "b" $ ` \ \n)"}, {}},
      {"\"a\\\nb\"", {"ab"}, {}},
      {R"("")", {""}, {}},
      // quoted parts join adjacent characters
      {R"(--name="two words"x)", {"--name=two wordsx"}, {}},
      {R"(a'b'"c"d)", {"abcd"}, {}},
      // faults keep the words before them
      {"ok 'open", {"ok"}, F::unterminated_single_quote},
      {R"(ok "open)", {"ok"}, F::unterminated_double_quote},
      {R"(ok "open\)", {"ok"}, F::unterminated_double_quote},
      {"ok end\\", {"ok"}, F::trailing_backslash},
      // no expansion of any kind
      {"$HOME ~/x *.txt", {"$HOME", "~/x", "*.txt"}, {}},
  };
  for (const auto& c : cases) {
    auto got = split_shell_words(c.text);
    EXPECT_EQ(got.words, c.words) << c.text;
    EXPECT_EQ(got.fault, c.fault) << c.text;
  }
}

}  // namespace
}  // namespace zq::utils
