/*
 * Checks the JSON text of the git records, the round trip of commit ids, and which libgit2 errors
 * count as permission errors.
 */
#include "git/service/records.h"

#include <gtest/gtest.h>

#include "git/libgit2/git2_error.h"
#include "utils/json/record.h"

namespace zq::git {

TEST(GitRecords, JsonForms) {
  GitBranch b{"feature/x", true, false, *utils::parse_timestamp("2024-05-01T10:20:30Z")};
  EXPECT_EQ(utils::json::to_json(b),
            R"({"name":"feature/x","is_current":true,"is_remote":false,"last_commit_date":"2024-05-01T10:20:30Z"})");
  EXPECT_EQ(utils::json::to_json(std::vector<GitRemote>{{"origin", "/srv/r.git"}}),
            R"([{"name":"origin","url":"/srv/r.git"}])");
  EXPECT_EQ(utils::json::enum_to_text(ConflictOp::cherry_pick), "cherry_pick");
  // Reading accepts fractional seconds, which the written form above has none of.
  auto read = utils::json::from_json<GitBranch>(R"({"name":"m","is_current":false,"is_remote":true,
      "last_commit_date":"2024-05-01T10:20:30.5Z"})");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->is_remote);
}

TEST(GitRecords, CommitIdsAndPermissionErrors) {
  std::string hex = "0123456789abcdef0123456789abcdef01234567";
  EXPECT_EQ(Commit::parse(hex)->to_string(), hex);
  EXPECT_FALSE(Commit::parse("0123"));
  // This id has the right length but no hex digits, so the parser refuses it; "0123" above already
  // fails on its length.
  EXPECT_FALSE(Commit::parse(std::string(40, 'g')));
  constexpr int kOs = 2;  // GIT_ERROR_OS
  EXPECT_TRUE(is_libgit2_permission_error({kOs, -1, "could not open: Permission denied"}));
  EXPECT_TRUE(is_libgit2_permission_error({kOs, -1, "Operation not permitted"}));
  // The match is case-sensitive, and the error class has to be the OS one: the next check has
  // matching text but another class.
  EXPECT_FALSE(is_libgit2_permission_error({kOs, -1, "permission denied"}));
  EXPECT_FALSE(is_libgit2_permission_error({3, -1, "Permission denied"}));
}

}  // namespace zq::git
