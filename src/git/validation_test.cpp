/*
 * Checks accepted and refused names for each kind of argument, mostly as short tables of literals.
 * The refused ones include strings shaped like command-line options, and one case fixes the exact
 * refusal text.
 */
#include "git/validation.h"

#include <gtest/gtest.h>

namespace zq::git {

TEST(Validation, BranchNamesFollowRefFormatRulesAndNeverLookLikeOptions) {
  for (const char* ok : {"main", "feature/x", "zq/1a2b-fix-login", "origin/main"})
    EXPECT_TRUE(check_branch_argument(ok)) << ok;
  for (const char* bad : {"", "-x", "--upload-pack=x", "HEAD", "a..b", "a b", "x.lock", "a~1", "a:b", "@{u}", ".hid",
                          "a/", "a\nb"})
    EXPECT_FALSE(check_branch_argument(bad)) << bad;
  EXPECT_EQ(check_branch_argument("--upload-pack=x").error(), "refusing invalid branch name '--upload-pack=x'");
}

TEST(Validation, RevisionsRemotesAndReferences) {
  EXPECT_TRUE(check_revision_argument("0123abcdef0123abcdef0123abcdef0123abcdef"));
  // Not hexadecimal, so it passes through the branch-name rule.
  EXPECT_TRUE(check_revision_argument("origin/main"));
  EXPECT_TRUE(check_revision_argument("HEAD"));
  EXPECT_FALSE(check_revision_argument("--exec=sh"));
  EXPECT_TRUE(check_remote_argument("origin"));
  EXPECT_TRUE(check_remote_argument("https://example.com/r.git"));
  // The leading dash alone refuses this; spaces are allowed in a remote, which may be a path.
  EXPECT_FALSE(check_remote_argument("--upload-pack=touch /tmp/x"));
  EXPECT_FALSE(check_remote_argument("-oProxyCommand=x"));
  EXPECT_TRUE(check_reference_argument("refs/heads/x"));
  // This one passes the character and dash tests and is refused by libgit2 for its "..".
  EXPECT_FALSE(check_reference_argument("refs/heads/../x"));
  EXPECT_FALSE(check_reference_argument("--stdin"));
}

TEST(Validation, BranchPrefix) {
  EXPECT_TRUE(is_valid_branch_prefix(""));
  EXPECT_TRUE(is_valid_branch_prefix("feature"));
  // "a/b" would be a valid branch name, but a prefix must be a single word.
  EXPECT_FALSE(is_valid_branch_prefix("a/b"));
  EXPECT_FALSE(is_valid_branch_prefix("a..b"));
  EXPECT_FALSE(is_valid_branch_prefix("-x"));
}

}  // namespace zq::git
