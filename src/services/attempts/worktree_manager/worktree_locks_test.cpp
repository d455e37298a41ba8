// The base directories with their start-up override, and the per-path lock
// that serialises work on one worktree path while other paths go on.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "services/attempts/worktree_manager/worktree_fixture.h"
#include "services/attempts/worktree_manager/worktree_jobs.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_runtime.h"

namespace zq::services::worktree_manager {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

// The override is process-wide and set once, so its test runs in a child process.
TEST(WorktreeBaseDirDeathTest, DefaultThenOverrideSetOnce) {
  // The "threadsafe" style runs the test binary afresh for the child instead of continuing from a
  // bare fork, which matters once the process has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: all comparisons are folded into `ok`, and 0 means
  // they held. The second override, "/other", must change nothing, and the default directory must
  // stay the same after the override is set.
  EXPECT_EXIT(
      {
        test::TempDir tmp;
        test::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
        const fs::path temp = tmp / ("zelqo-" + std::to_string(::geteuid()));
        bool ok = WorktreeManager::get_default_worktree_base_dir() == temp / "worktrees" &&
                  WorktreeManager::get_worktree_base_dir() == temp / "worktrees";
        WorktreeManager::set_workspace_dir_override("/w");
        WorktreeManager::set_workspace_dir_override("/other");
        ok = ok && WorktreeManager::get_worktree_base_dir() == fs::path("/w/.zelqo-workspaces") &&
             WorktreeManager::get_default_worktree_base_dir() == temp / "worktrees";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Starts operations without waiting for them, so that a test can hold a path's lock itself and
// watch what the manager does meanwhile.
class WorktreeLocks : public WorktreeFixture {
 protected:
  template <class T>
  std::future<T> start(utils::awaitable<T> task) {
    // Unlike the fixture's run, which blocks until the task is done, this hands back a future
    // while the task proceeds on the test runtime's executor.
    return asio::co_spawn(test::test_runtime().executor(), std::move(task), asio::use_future);
  }
  std::future<WorktreeResult<void>> ensure(const fs::path& path) {
    return start(WorktreeManager::ensure_worktree_exists(repo.path(), "task", path, "main"));
  }
  // Uses path_text for the key, as the manager's lock does, so the guard obtained here really
  // stands in the way of operations on that path.
  std::future<utils::PathKeyedAsyncMutex::Guard> lock(const fs::path& path) {
    return start(detail::lock_worktree_path(detail::path_text(path)));
  }
};

// Either request may get the lock first. If both checked before one had created the worktree,
// there would be two "needs recreation" lines and no "already properly set up"; the lock makes it
// one of each.
TEST_F(WorktreeLocks, ConcurrentRequestsForOnePathRunOneAfterTheOther) {
  const fs::path wt = managed / "ws/repo";
  test::LogCapture logs;
  auto first = ensure(wt);
  auto second = ensure(wt);
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(second.get());
  // The second waited and found the first one's finished worktree.
  EXPECT_EQ(logs.count("Worktree needs recreation"), 1);
  EXPECT_EQ(logs.count("Worktree already properly set up"), 1);
}

TEST_F(WorktreeLocks, APathWaitsForItsHolderWhileOtherPathsGoOn) {
  const fs::path a = managed / "a/repo";
  const fs::path b = managed / "b/repo";
  // Waiting for the guard here makes sure the lock is held before the request for the same path
  // starts.
  auto held = lock(a).get();
  auto on_a = ensure(a);
  // Git refuses to check out one branch in two worktrees, so path b needs a branch other than
  // "task", which path a will take later.
  repo.git({"branch", "other"});
  auto on_b = start(WorktreeManager::ensure_worktree_exists(repo.path(), "other", b, "main"));
  ASSERT_TRUE(on_b.get());
  // By now b has been created completely, so a's request is held up by its own path's lock and not
  // by a shared one.
  EXPECT_EQ(on_a.wait_for(50ms), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(a));
  // The release has to come before on_a.get(), which would otherwise wait for a lock this thread
  // still holds.
  held.release();
  ASSERT_TRUE(on_a.get());
  EXPECT_TRUE(fs::exists(a / "README.md"));
}

TEST_F(WorktreeLocks, RemovalTakesTheSameLock) {
  const fs::path wt = managed / "ws/repo";
  auto held = lock(wt).get();
  // Gives the removal something to delete: the directory still being there after the wait shows
  // that the removal has not got past the lock.
  fs::create_directories(wt);
  auto removal = start(WorktreeManager::cleanup_worktree({wt, repo.path()}));
  EXPECT_EQ(removal.wait_for(50ms), std::future_status::timeout);
  EXPECT_TRUE(fs::exists(wt));
  held.release();
  ASSERT_TRUE(removal.get());
  EXPECT_FALSE(fs::exists(wt));
}

TEST(WorktreeErrorSuggestions, RulesInTableOrderElseTheFallback) {
  const std::string incomplete =
      "某些文件无法 checkout（可能是路径编码显示问题）。建议：确认仓库允许 UTF-8 文件名，并检查 git config "
      "core.quotepath=false";
  const std::string marker = "Worktree 元数据不完整。建议：运行 git worktree prune 后重试";
  const std::string locked = "仓库被锁定。建议：关闭其他 git 操作后重试，或删除 .git/index.lock 文件";
  const std::string fallback = "Git 操作失败。建议：确认仓库状态正常（运行 git status）、磁盘空间充足";
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"", {fallback}},
      {"Repository error: Worktree creation incomplete: .git marker missing at /w", {incomplete, marker}},
      {"Repository error: Worktree creation incomplete at /w: 2/3 top-level entries missing: a, b", {incomplete}},
      {"fatal: Unable to create '/r/.git/INDEX.LOCK': File exists", {locked}},
      {"3/4 top-level entries missing while the index was locked", {incomplete, locked}},
      {"fatal: invalid reference: x", {fallback}},
  };
  for (const auto& [text, want] : cases)
    for (const char* locale : {"zh-Hans", "zh-Hant"})
      EXPECT_EQ(WorktreeManager::worktree_error_suggestions(text, locale), want) << text;

  // Any other locale reads them in English.
  for (const char* locale : {"en", "fr", ""}) {
    EXPECT_EQ(WorktreeManager::worktree_error_suggestions("fatal: invalid reference: x", locale),
              std::vector<std::string>{"Git operation failed. Suggestion: make sure the repository is in a sound "
                                       "state (run git status) and the disk has free space"});
    // The first 25 characters are exactly the sentence "The repository is locked.", so the advice
    // after it is not pinned here.
    EXPECT_EQ(WorktreeManager::worktree_error_suggestions("index.lock exists", locale).front().substr(0, 25),
              "The repository is locked.");
  }
}

TEST(WorktreeErrorTexts, EachKindShowsItsFixedText) {
  const std::pair<WorktreeError, const char*> cases[] = {
      {WorktreeError::from_git2({0, -3, "reference not found"}), "reference not found"},
      {WorktreeError::from_service(git::GitServiceError::branch_not_found("x")), "Branch not found: x"},
      {WorktreeError::from_library(git::GitServiceError::from_git2({0, -1, "bad"})), "bad"},
      {WorktreeError::task_join("cancelled"), "Task join error: cancelled"},
      {WorktreeError::invalid_path("p"), "Invalid path: p"},
      {WorktreeError::io_error(std::make_error_code(std::errc::permission_denied)), "IO error: Permission denied"},
      {WorktreeError::repository("r"), "Repository error: r"},
  };
  for (const auto& [error, want] : cases) EXPECT_EQ(error.to_string(), want);
  // Looks at the kind itself, which the texts above do not show: a git error without details is
  // still unwrapped to Git.
  EXPECT_EQ(WorktreeError::from_library(git::GitServiceError::from_git2({})).kind, WorktreeError::Kind::Git);
}

}  // namespace
}  // namespace zq::services::worktree_manager
