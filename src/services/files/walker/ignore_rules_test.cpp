/*
 * Table-driven checks of the glob matcher, the pattern checker and the ignore-file parser. The
 * cases pin three layers: whether a single glob matches a text, whether a glob is well formed, and
 * how parsed patterns combine into ignore, whitelist or none. A further table covers the pruning
 * question that lets a walk skip directories. Failure messages carry the pattern or path, so a
 * broken row can be found without a debugger.
 */
#include "services/files/walker/ignore_rules.h"

#include <gtest/gtest.h>

namespace zq::services::walker {
namespace {

TEST(Wildmatch, FollowsGitPathnameRules) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*.txt", "a.txt", true},
      {"*.txt", "d/a.txt", false},
      {"a*b", "a/b", false},
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"**/foo", "foo", true},
      {"**/foo", "a/b/foo", true},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "ab", false},
      {"foo/**", "foo/a/b", true},
      {"foo/**", "foo", false},
      {"**foo", "xfoo", true},
      {"**foo", "x/foo", false},
      {"[a-c]x", "bx", true},
      {"[!a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[]]", "]", true},
      {"[[:digit:]]*", "9lives", true},
      {"[[:bogus:]]", "a", false},
      {"[a/]", "/", false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"*", "", true},
      {"a*", "a", true},
      {"*/b", "xyz/b", true},
      {"*/b", "b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wildmatch(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

TEST(Wildmatch, MalformedPatternsAreNamed) {
  struct Case {
    const char* pattern;
    const char* error;  // nullptr: well formed
  };
  // A "]" directly after "[" or "[!" is a member, not the end, so "[]]" is complete while "[]" is
  // still open.
  const Case cases[] = {
      {"*.env", nullptr},
      {"[]]", nullptr},
      {"[!]x]", nullptr},
      {"\\[", nullptr},
      {"[a\\]]", nullptr},
      {"[[:digit:]x]", nullptr},
      {"config/[ab]/**", nullptr},
      {"[", "unclosed character class; missing ']'"},
      {"src/[abc", "unclosed character class; missing ']'"},
      {"[]", "unclosed character class; missing ']'"},
      {"[a-\\", "unclosed character class; missing ']'"},
      {"[[:alpha", "unclosed character class; missing ']'"},
      {"[[:bogus:]]", "invalid character class name 'bogus'"},
  };
  for (const auto& c : cases) {
    const auto error = wildmatch_pattern_error(c.pattern);
    if (c.error) {
      EXPECT_EQ(error, std::optional<std::string>(c.error)) << c.pattern;
    } else {
      // The message dereferences the error only when the expectation fails, which is exactly when
      // there is one.
      EXPECT_FALSE(error) << c.pattern << ": " << *error;
    }
  }
}

TEST(IgnoreRules, MayMatchBelowSkipsOnlyDirectoriesThatCannotHoldAMatch) {
  struct Case {
    const char* pattern;
    const char* dir;
    bool may;
  };
  const Case cases[] = {
      {"*.env", "any/where", true},  // unanchored: any depth
      {"config/**", "config", true},
      {"config/**", "config/deep/er", true},
      {"config/**", "src", false},
      {"config/*.json", "config", true},
      {"config/*.json", "config/sub", false},
      {"/top.txt", "sub", false},
      {"a/*/c.txt", "a/b", true},
      {"a/*/c.txt", "x/b", false},
      {"a/**/c.txt", "a/b/d", true},
      {"a\\/b", "x", true},  // escapes are not split
  };
  for (const auto& c : cases)
    EXPECT_EQ(IgnoreRules::parse(c.pattern).may_match_below(c.dir), c.may) << c.pattern << " below " << c.dir;
}

TEST(IgnoreRules, ParsesGitSyntaxAndTheLastMatchWins) {
  // The order matters: "!keep.log" must follow "*.log" to win for "keep.log". Unescaped trailing
  // spaces are dropped, a backslash keeps the one in "esc ", and the carriage return of a CRLF
  // line is not part of the pattern.
  const auto rules = IgnoreRules::parse(
      "# comment\n"
      "*.log\n"
      "!keep.log\n"
      "/build\n"
      "docs/\n"
      "\\#hash\n"
      "\\!bang\n"
      "sub/x.txt\n"
      "trail   \n"
      "esc\\ \n"
      "crlf\r\n"
      "\n");
  using M = IgnoreRules::Match;
  struct Case {
    const char* rel;
    bool is_dir;
    M expected;
  };
  const Case cases[] = {
      {"a.log", false, M::ignore},
      {"deep/a.log", false, M::ignore},
      {"keep.log", false, M::whitelist},
      {"build", true, M::ignore},
      {"src/build", true, M::none},  // a leading slash anchors to the file's directory
      {"docs", true, M::ignore},
      {"docs", false, M::none},  // a trailing slash matches directories only
      {"a/docs", true, M::ignore},
      {"#hash", false, M::ignore},
      {"!bang", false, M::ignore},
      {"sub/x.txt", false, M::ignore},
      {"other/sub/x.txt", false, M::none},  // a middle slash anchors too
      {"trail", false, M::ignore},
      {"esc ", false, M::ignore},
      {"crlf", false, M::ignore},
      {"comment", false, M::none},
  };
  for (const auto& c : cases) EXPECT_EQ(rules.matched(c.rel, c.is_dir), c.expected) << c.rel;
}

TEST(IgnoreRules, FileWithoutPatternsGivesNothing) {
  // Comments and blank lines add no pattern, and a missing file is reported as an absent value
  // rather than as empty rules.
  EXPECT_TRUE(IgnoreRules::parse("# only a comment\n\n").empty());
  EXPECT_FALSE(IgnoreRules::from_file("/nonexistent/.gitignore"));
}

}  // namespace
}  // namespace zq::services::walker
