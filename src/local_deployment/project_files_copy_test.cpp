/*
 * Runs the copying of listed project files against real temporary directories and checks both the
 * files that arrive and the log. ProjectFilesCopyTest builds a fresh source tree for each test and
 * calls the static copy functions directly. The CopyJob test replaces the copy with small lambdas,
 * so that it can decide when a job ends, throws or is refused. The last test goes through the
 * container with two repositories. A LogCapture is created just before the call under test, so its
 * counts cover that call and not the preparation.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <fstream>
#include <future>

#include "db/models/workspace_repo.h"
#include "local_deployment/workspace_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_runtime.h"
#include "utils/fs/fd_io.h"

namespace zq::local_deployment {
namespace {

namespace fs = std::filesystem;

// Parents are created first because std::ofstream makes no directories. The stream is a temporary,
// so it is flushed and closed before the function returns and the content can be read at once.
void put_source_file(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << content;
}

// Every regular file below `dir`, relative and sorted.
std::vector<std::string> copied_files(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error_code a directory that can't be opened gives an empty list instead of an
  // exception. The iterator doesn't descend into linked directories, and is_regular_file() follows
  // links, hence the extra is_symlink() test.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && !it->is_symlink()) out.push_back(fs::relative(it->path(), dir).string());
  // Directory order is unspecified. Expected lists must be in this byte order too:
  // config/deep/prod.json comes before config/dev.json, as 'e' sorts before 'v'.
  std::sort(out.begin(), out.end());
  return out;
}

using Files = std::vector<std::string>;

class ProjectFilesCopyTest : public ::testing::Test {
 protected:
  ProjectFilesCopyTest() {
    const fs::path src = source();
    fs::create_directories(src);
    test::run_git(src, {"init", "-q"});
    // Both .env files match this pattern, so the tests also show that being ignored by git doesn't
    // keep a named file from being copied.
    put_source_file(src / ".gitignore", ".env*\n");
    put_source_file(src / ".env", "A=1\n");
    put_source_file(src / ".env.local", "B=2\n");
    put_source_file(src / "config/dev.json", "{\"dev\":1}");
    put_source_file(src / "config/deep/prod.json", "{}");
    put_source_file(src / "sub/keep.txt", "k");
    // Would match "*.json" if the search went into .git.
    put_source_file(src / ".git/hooks/x.json", "not mine");
    // Lies beside the source, where it can be reached through the link below or through "..".
    put_source_file(root / "outside.txt", "secret");
    fs::create_symlink(root / "outside.txt", src / "outside-link");
  }
  fs::path source() const { return root / "src"; }
  fs::path target() const { return root / "target"; }

  // Initialised before the constructor body runs, which is why source() can already be used there.
  test::TempDir root;
};

TEST_F(ProjectFilesCopyTest, ItemsAreFilesDirectoriesOrGlobsAndNothingLeavesTheRepository) {
  struct Case {
    const char* copy_files;
    Files copied;
    const char* log;  // a warning expected, or nullptr
  };
  const Case cases[] = {
      {".env, .env.local", {".env", ".env.local"}, nullptr},
      {" , ,", {}, nullptr},
      {"config", {"config/deep/prod.json", "config/dev.json"}, nullptr},
      {"config\\dev.json", {"config/dev.json"}, nullptr},
      {"config/*.json", {"config/dev.json"}, nullptr},
      {"*.json", {"config/deep/prod.json", "config/dev.json"}, nullptr},  // never from .git
      {"[oops, .env", {".env"}, "Invalid glob pattern '[oops': unclosed character class; missing ']'"},
      {"outside-link, .env", {".env"}, "is outside project directory"},
      {"../outside.txt, .env", {".env"}, "is outside project directory"},
      {"sub/../../src/.env.local", {}, "is outside project directory"},  // inside the source, not the target
      {"missing.txt", {}, nullptr},
  };
  for (const auto& c : cases) {
    // Existing targets are not overwritten, so files left by the previous case would both hide a
    // missing copy and show up in the list.
    fs::remove_all(target());
    fs::create_directories(target());
    test::LogCapture log;
    LocalContainerService::copy_project_files_impl(source(), target(), c.copy_files);
    EXPECT_EQ(copied_files(target()), c.copied) << c.copy_files;
    // A case without an expected warning must leave the captured log empty, not just free of known
    // messages.
    if (c.log) EXPECT_EQ(log.count(c.log), 1) << c.copy_files << "\n" << log.text();
    else EXPECT_EQ(log.text(), "") << c.copy_files;
  }
}

TEST_F(ProjectFilesCopyTest, CopiesNeverOverwriteAndKeepPermissions) {
  put_source_file(source() / "run.sh", "#!/bin/sh\n");
  // Mode 0741 is unlike the usual 0644 or 0755 of a new file, so equal permissions can only come
  // from copying them.
  fs::permissions(source() / "run.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
  put_source_file(target() / ".env", "EDITED=1\n");
  // fs::exists() follows links and calls this target absent, although a write to it would create
  // root/nowhere.
  fs::create_symlink(root / "nowhere", target() / ".env.local");  // dangling: never written through
  LocalContainerService::copy_project_files_impl(source(), target(), ".env, .env.local, run.sh");
  EXPECT_EQ(*utils::read_file(target() / ".env"), "EDITED=1\n");
  EXPECT_FALSE(fs::exists(root / "nowhere"));
  EXPECT_EQ(fs::status(target() / "run.sh").permissions(), fs::status(source() / "run.sh").permissions());

  // A file named twice in one call is handled once: its copy is not made again.
  std::set<fs::path> seen;
  // The result has two layers: the outer one tells whether the call failed, the inner bool whether
  // a copy was made.
  auto first = LocalContainerService::copy_single_file(source() / "sub/keep.txt", source(), target(), seen);
  ASSERT_TRUE(first && *first);
  // With the copy gone, the target can't be what stops the second call; only `seen` can.
  fs::remove(target() / "sub/keep.txt");
  // The same file under another spelling, so the record in `seen` must not depend on how the path
  // was written.
  auto second = LocalContainerService::copy_single_file(source() / "sub/../sub/keep.txt", source(), target(), seen);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_FALSE(fs::exists(target() / "sub/keep.txt"));

  // A workspace entry that is a link to the source: every target is there already.
  fs::create_directory_symlink(source(), root / "linked");
  test::LogCapture log;
  LocalContainerService::copy_project_files_impl(source(), root / "linked", ".env, config");
  EXPECT_EQ(log.text(), "");
  // Here source and target are one file, and copying it onto itself could have emptied it.
  EXPECT_EQ(*utils::read_file(source() / ".env"), "A=1\n");
}

// The worktree's branch replaced a directory with a link to elsewhere.
TEST_F(ProjectFilesCopyTest, NothingIsWrittenThroughALinkedDirectoryOfTheWorktree) {
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(target());
  fs::create_directory_symlink(elsewhere, target() / "config");
  test::LogCapture log;
  LocalContainerService::copy_project_files_impl(source(), target(), ".env, config");
  EXPECT_EQ(copied_files(elsewhere), Files{});
  // The listing doesn't enter the linked config directory, so .env is all it finds; the refused
  // items didn't stop that copy.
  EXPECT_EQ(copied_files(target()), Files{".env"});
  // One warning for each file below config: dev.json and deep/prod.json.
  EXPECT_EQ(log.count("is outside the worktree"), 2) << log.text();
}

// On the long-lived test runtime: a job left running must find its runtime still there.
services::container::ContainerResult<void> await_on_test_runtime(std::function<void()> job,
                                                                 std::chrono::seconds limit, utils::TaskGroup& tasks) {
  // Blocks the calling thread until the wait is over, not until the job is. `tasks` is passed by
  // reference and has to outlive a job that runs past the limit.
  return boost::asio::co_spawn(test::test_runtime().executor(),
                               LocalContainerService::await_copy_job(std::move(job), limit, tasks),
                               boost::asio::use_future)
      .get();
}

TEST(CopyJob, ATooSlowCopyIsReportedAndFinishesInTheBackground) {
  utils::TaskGroup tasks;
  std::promise<void> release;
  // std::function needs a copyable callable, and a shared_future can be copied where a plain
  // future can't.
  auto released = release.get_future().share();
  // Shared with the job, which may still store to it after the waiting call has returned.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto result = await_on_test_runtime(
      [released, finished] {
        // Holds the job until the test releases it, so the one-second limit is sure to pass first.
        released.wait();
        finished->store(true);
      },
      std::chrono::seconds(1), tasks);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "Copy project files timed out after 1s");
  EXPECT_FALSE(finished->load());
  EXPECT_EQ(tasks.size(), 1u) << "the job left running is its owner's";
  // Has to come before the wait below, which would otherwise use up its ten seconds on a blocked
  // job.
  release.set_value();
  // Its owner's end waits for it.
  tasks.stop();
  // stop() doesn't abandon a job that has already begun: the wait succeeds and the flag is set.
  EXPECT_TRUE(utils::block_on(tasks.wait(std::chrono::seconds(10))));
  EXPECT_TRUE(finished->load());

  utils::TaskGroup more;
  auto failed = await_on_test_runtime([] { throw std::runtime_error("boom"); }, std::chrono::seconds(5), more);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Copy files task failed: boom");
  EXPECT_TRUE(await_on_test_runtime([] {}, std::chrono::seconds(5), more));
  // An owner that has ended runs no copy.
  more.stop();
  bool ran = false;
  auto refused = await_on_test_runtime([&ran] { ran = true; }, std::chrono::seconds(5), more);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "Copy files task failed: the job was dropped");
  EXPECT_FALSE(ran);
  EXPECT_TRUE(utils::block_on(more.wait(std::chrono::seconds(10))));
}

class CopyFilesAndImagesTest : public test_support::WorkspaceFixture {};

TEST_F(CopyFilesAndImagesTest, EachRepositoryIsCopiedIntoItsEntryAndBlankSettingsAreSkipped) {
  // The blanks around .env are trimmed, while a setting of nothing but blanks counts as no
  // setting.
  const auto with = repo("with", "With", " .env ");
  const auto blank = repo("blank", "Blank", "   ");
  test::GitRepo::at(source("with")).write(".env", "W=1\n");
  // The blank repository has a .env as well, so its absence from the entry below is due to the
  // setting and not to a missing source.
  test::GitRepo::at(source("blank")).write(".env", "B=1\n");
  const auto ws = workspace(task(project(), "copy"), {{with}, {blank}});
  const fs::path dir = tmp_ / "ws";
  fs::create_directories(dir / "with");
  fs::create_directories(dir / "blank");
  test::LogCapture log;
  auto copied = utils::block_on(container_->copy_files_and_images(dir, ws));
  ASSERT_TRUE(copied) << copied.error().to_string();
  EXPECT_EQ(*utils::read_file(dir / "with/.env"), "W=1\n");
  EXPECT_FALSE(fs::exists(dir / "blank/.env"));
  EXPECT_EQ(log.count("Failed"), 0) << log.text();
}

}  // namespace
}  // namespace zq::local_deployment
