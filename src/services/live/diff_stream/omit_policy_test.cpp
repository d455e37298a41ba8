/*
 * Pins down the content budget, the entry keys and the error texts on plain values, without a
 * repository or a running stream. The budget cases share one byte counter and so depend on their
 * order, each starting from what the earlier ones used.
 */
#include "services/live/diff_stream/omit_policy.h"

#include <gtest/gtest.h>

#include "git/libgit2/git2_error.h"
#include "services/live/diff_stream/diff_stream_error.h"

namespace zq::services::diff_stream {
namespace {

utils::Diff omit_case_diff(std::optional<std::string> old_text, std::optional<std::string> new_text) {
  utils::Diff d;
  d.oldContent = std::move(old_text);
  d.newContent = std::move(new_text);
  return d;
}

TEST(OmitPolicy, ContentsGoUntilTheBudgetWouldBePassed) {
  std::atomic<std::uint64_t> used = 0;
  // Both sides count: 2 bytes of old text and 4 of new.
  auto first = omit_case_diff("a\n", "a\nb\n");  // 6 bytes
  apply_stream_omit_policy(first, used, false, 10);
  EXPECT_FALSE(first.contentOmitted);
  EXPECT_EQ(used, 6u);

  auto second = omit_case_diff(std::nullopt, "12345\n");  // 6 more would pass 10
  apply_stream_omit_policy(second, used, false, 10);
  EXPECT_TRUE(second.contentOmitted);
  EXPECT_FALSE(second.newContent);
  EXPECT_EQ(second.additions, 1u) << "counted from the contents before they go";
  EXPECT_EQ(second.deletions, 0u);
  EXPECT_EQ(used, 6u) << "omitted contents use nothing";

  // The counter stands at 6 and these 4 bytes make 10; only a total above the budget omits
  // contents.
  auto exact = omit_case_diff("ab", "cd");
  apply_stream_omit_policy(exact, used, false, 10);
  EXPECT_FALSE(exact.contentOmitted) << "reaching the budget exactly is allowed";

  // The budget is now fully used, yet a diff without contents passes through unmarked.
  auto empty = omit_case_diff(std::nullopt, std::nullopt);
  apply_stream_omit_policy(empty, used, false, 10);
  EXPECT_FALSE(empty.contentOmitted);

  // Force skips the budget check altogether. With additions preset to 7, the contents are not
  // counted, which would have given 1.
  auto forced = omit_case_diff("x\n", "y\n");
  forced.additions = 7;
  apply_stream_omit_policy(forced, used, true, 10);
  EXPECT_TRUE(forced.contentOmitted);
  EXPECT_EQ(forced.additions, 7u) << "counts already there are kept";
  EXPECT_EQ(kContentBudgetBytes, 209'715'200u);
}

TEST(OmitPolicy, KeysArePrefixedOnlyByANonEmptyPrefix) {
  EXPECT_EQ(prefix_path("src/a.rs", std::string("repo")), "repo/src/a.rs");
  EXPECT_EQ(prefix_path("src/a.rs", std::string()), "src/a.rs");
  EXPECT_EQ(prefix_path("src/a.rs", std::nullopt), "src/a.rs");
}

TEST(DiffStreamErrorTest, TextsAndRepositoryNotFound) {
  // The three errors share the code -3 and differ only in class, so the expected results below
  // rest on the class: repository and operating system count as a missing repository, reference
  // does not.
  const git::Git2Error repo_missing{6, -3, "could not find repository"};  // GIT_ERROR_REPOSITORY, GIT_ENOTFOUND
  const git::Git2Error dir_missing{2, -3, "failed to resolve path"};      // GIT_ERROR_OS
  const git::Git2Error ref_missing{4, -3, "reference not found"};         // GIT_ERROR_REFERENCE
  const struct {
    DiffStreamError error;
    std::string text;
    bool not_found;
  } cases[] = {
      {DiffStreamError::from_git(git::GitServiceError::from_git2(repo_missing)),
       "Git service error: " + git::GitServiceError::from_git2(repo_missing).to_string(), true},
      {DiffStreamError::from_git(git::GitServiceError::from_git2(dir_missing)), {}, true},
      {DiffStreamError::from_git(git::GitServiceError::from_git2(ref_missing)), {}, false},
      {DiffStreamError::from_git(git::GitServiceError::branch_not_found("x")), {}, false},
      {DiffStreamError::task_join("boom"), "Task join error: boom", false},
      {DiffStreamError::io("gone"), "IO error: gone", false},
      {{DiffStreamError::Kind::FilesystemWatcher, "w", {}}, "Filesystem watcher error: w", false},
      {{DiffStreamError::Kind::Notify, "n", {}}, "Notify error: n", false},
  };
  for (const auto& c : cases) {
    if (!c.text.empty()) {
      EXPECT_EQ(c.error.to_string(), c.text);
    }
    // The error's text is printed on failure to show which row of the table broke.
    EXPECT_EQ(c.error.is_repo_not_found(), c.not_found) << c.error.to_string();
  }
}

}  // namespace
}  // namespace zq::services::diff_stream
