/*
 * Runs live diff streams against a real repository, worktree and database, and checks what a
 * consumer would end up holding. The fixture builds the repository and rows, and a test starts a
 * stream in the fixture's task group. Items are then read under a time limit and applied both to a
 * document of entries and to a log of operations. The document shows the final state, while the
 * log shows order, repeats and removals that the document alone would hide. Tests read up to
 * "ready" before they change anything live, so that later items can be put down to that change.
 */
#include "services/live/diff_stream/diff_stream.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/models/repo.h"
#include "db/models/workspace_repo.h"
#include "git/service/git_service.h"
#include "services/files/filesystem_watcher/watch_filter.h"
#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace zq::services::diff_stream {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::ordered_json;

// The next item, nothing inside when the stream ended, nothing at all when
// the time limit passed first.
std::optional<std::optional<DiffStreamItem>> next_item(DiffStreamHandle& handle, std::chrono::milliseconds limit) {
  // The two optional layers keep three outcomes apart: an outer nullopt is the time limit, an
  // empty inner one is the end of the stream, and otherwise there is an item.
  return utils::block_on([&]() -> utils::awaitable<std::optional<std::optional<DiffStreamItem>>> {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
    auto race = handle.wait_ready() || timer.async_wait(boost::asio::use_awaitable);
    // Whichever wait finishes first cancels the other. The winner is ignored and the stream itself
    // is asked below, so an item that arrives just as the timer fires is still returned.
    co_await std::move(race);
    if (auto item = handle.try_next()) co_return std::optional<DiffStreamItem>(std::move(*item));
    if (handle.finished()) co_return std::optional<DiffStreamItem>();
    co_return std::nullopt;
  }());
}

// A repository "main" (init.txt, then a.txt) with a branch "older" at its
// first commit, a workspace worktree on "zq/ws" at "<ws>/main", and the
// workspace's rows: the stream of a real attempt, minus the container service.
class DiffStreamTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    const fs::path base = filesystem_watcher::canonicalize_or_keep(tmp_.path());
    repo_path_ = base / "main";
    test::GitRepo main(repo_path_);
    main.write("init.txt", "init\n");
    const std::string first = main.commit_all("init");
    main.write("a.txt", "one\ntwo\n");
    main.commit_all("a");
    // This commit has no a.txt, so moving the target branch here later makes a.txt show up as
    // added.
    main.git({"branch", "older", first});
    worktree_ = base / "ws" / "main";
    // Branched from main's latest commit, so the worktree starts without differences and a fresh
    // stream has nothing to send before its marker.
    main.git({"worktree", "add", "-q", "-b", "zq/ws", worktree_.string()});

    const auto project = add_project();
    workspace_id_ = add_workspace(add_task(project));
    auto repo = db::models::Repo::find_or_create(pool(), repo_path_, "main");
    ASSERT_TRUE(repo);
    repo_id_ = repo->id;
    // This row holds the target branch that the target-change test later updates under a running
    // stream.
    ASSERT_TRUE(db::models::WorkspaceRepo::create_many(pool(), workspace_id_, {{repo_id_, "main", {}}}));
  }

  DiffStreamArgs args(bool stats_only = false) const {
    // Worked out at each call from the branches as they stand, so a test that moves them first
    // gets the matching base.
    auto base = git::GitService().get_base_commit(repo_path_, "zq/ws", "main");
    EXPECT_TRUE(base);
    return DiffStreamArgs{.repo_path = repo_path_,
                          .worktree_path = worktree_,
                          .branch = "zq/ws",
                          .target_branch = "main",
                          .path_prefix = "main",
                          .db = pool(),
                          .workspace_id = workspace_id_,
                          .repo_id = repo_id_,
                          .base_commit = *base,
                          .stats_only = stats_only};
  }

  // The streams a test started end with it.
  ~DiffStreamTest() override {
    // Runs before the members are destroyed, so the streams have ended while the directory and
    // database they use still exist. Stopping comes first, since a live stream would otherwise
    // keep the wait going until its limit.
    tasks_.stop();
    EXPECT_TRUE(utils::block_on(tasks_.wait(30s)));
  }

  DiffStreamHandle start(DiffStreamArgs a) { return create(test::test_runtime().executor(), std::move(a), tasks_); }

  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((worktree_ / rel).parent_path());
    test::GitRepo::at(worktree_).write(rel, text);
  }

  // Applies one item to the document the consumer would hold; "ready", "add
  // <key>", "remove <key>" or "error <text>" goes to the log.
  void apply(const DiffStreamItem& item) {
    if (!item) {
      log_.push_back("error " + item.error().message);
      return;
    }
    if (item->is<utils::LogMsg::Ready>()) {
      log_.push_back("ready");
      return;
    }
    const auto* patch = item->as<utils::LogMsg::JsonPatch>();
    ASSERT_TRUE(patch);
    for (const auto& op : *patch->operations) {
      const std::string path = op.at("path").get<std::string>();
      ASSERT_TRUE(path.starts_with("/entries/")) << path;
      // Nine is the length of "/entries/", so "/entries/main~1a.txt" gives "main~1a.txt". The key
      // stays escaped as JSON Pointer has it, with "~1" for a slash, and tests look entries up in
      // that form.
      const std::string key = path.substr(9);
      log_.push_back(op.at("op").get<std::string>() + " " + key);
      if (op.at("op") == "add") {
        EXPECT_EQ(op.at("value").at("type"), "DIFF");
        // An add for a key already held replaces the entry, as JSON Patch defines for object
        // members.
        doc_[key] = op.at("value").at("content");
      } else {
        EXPECT_EQ(doc_.erase(key), 1u) << "a remove names an entry the document holds: " << key;
      }
    }
  }

  // Reads until `done` holds (true) or `limit` passes or the stream ends (false).
  bool read_until(DiffStreamHandle& h, const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    // One deadline covers the whole read; a limit per item would let a steady flow of items extend
    // it without end.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      auto item = next_item(h, left);
      // Time ran out or the stream ended, so the condition gets one last look.
      if (!item || !*item) return done();
      apply(**item);
    }
    return true;
  }

  // Whatever arrives within `quiet`.
  std::vector<std::string> read_for(DiffStreamHandle& h, std::chrono::milliseconds quiet) {
    // A position rather than an iterator, because applying items can reallocate the log.
    const std::size_t before = log_.size();
    // The condition never holds, so this reads for the full time unless the stream ends first.
    read_until(h, [] { return false; }, quiet);
    return {log_.begin() + static_cast<std::ptrdiff_t>(before), log_.end()};
  }

  bool logged(const std::string& line) const { return std::find(log_.begin(), log_.end(), line) != log_.end(); }

  test::TempDir tmp_;
  utils::TaskGroup tasks_;
  fs::path repo_path_;
  fs::path worktree_;
  utils::Uuid workspace_id_;
  utils::Uuid repo_id_;
  std::map<std::string, ordered_json> doc_;  // entries by escaped key
  std::vector<std::string> log_;
};

TEST_F(DiffStreamTest, AddsAndRemovesFollowEditsUnderThePrefixedEscapedKey) {
  auto h = start(args());
  ASSERT_TRUE(read_until(h, [&] { return logged("ready"); }));
  EXPECT_EQ(log_, std::vector<std::string>{"ready"}) << "an unchanged worktree sends only the marker";

  // The file is untracked and in a new directory, so the watcher has to pick up both for the entry
  // to appear.
  write("src/a.rs", "fn main() {}\n");
  ASSERT_TRUE(read_until(h, [&] { return doc_.contains("main~1src~1a.rs"); })) << testing::PrintToString(log_);
  const auto& entry = doc_.at("main~1src~1a.rs");
  EXPECT_EQ(entry.at("change"), "added");
  EXPECT_EQ(entry.at("newPath"), "main/src/a.rs");
  EXPECT_EQ(entry.at("newContent"), "fn main() {}\n");
  EXPECT_EQ(entry.at("additions"), 1);
  EXPECT_EQ(entry.at("repoId"), repo_id_.to_string());

  // One line of two is replaced, which counts as one deletion and one addition against the base.
  write("a.txt", "one\nTWO\n");
  ASSERT_TRUE(read_until(h, [&] { return doc_.contains("main~1a.txt"); }));
  EXPECT_EQ(doc_.at("main~1a.txt").at("oldPath"), "main/a.txt");
  EXPECT_EQ(doc_.at("main~1a.txt").at("deletions"), 1);
  // The contents equal the base again, so there is no difference left to show and the entry has to
  // go, although the file was just written.
  write("a.txt", "one\ntwo\n");  // undone
  ASSERT_TRUE(read_until(h, [&] { return !doc_.contains("main~1a.txt"); })) << "an undone edit is removed";
  EXPECT_TRUE(logged("remove main~1a.txt"));

  // Only the directory is named here, yet the entry of the file inside must go; a.txt is already
  // gone, so the document ends up empty.
  fs::remove_all(worktree_ / "src");
  ASSERT_TRUE(read_until(h, [&] { return doc_.empty(); }));
}

TEST_F(DiffStreamTest, StatsOnlyStreamsNeverCarryContents) {
  // Written before the start, so the entry belongs to the first full send and must come ahead of
  // the marker.
  write("b.txt", "x\ny\n");
  auto h = start(args(true));
  ASSERT_TRUE(read_until(h, [&] { return logged("ready"); }));
  ASSERT_EQ(log_.front(), "add main~1b.txt");
  const auto& entry = doc_.at("main~1b.txt");
  EXPECT_EQ(entry.at("contentOmitted"), true);
  EXPECT_TRUE(entry.at("newContent").is_null());
  // Both lines of "x\ny\n" are counted even though the text itself is not sent.
  EXPECT_EQ(entry.at("additions"), 2);
}

TEST_F(DiffStreamTest, PastTheBudgetFilesGoWithoutContentsAndSentContentsStay) {
  write("a.txt", "one\ntwo\nthree\n");  // 8 + 14 bytes of contents
  write("big.txt", "0123456789abcdef\n");
  write("small.txt", "s\n");
  auto a = args();
  // Worked through: a.txt takes 22 of 30, big.txt would make 39 and is omitted without being
  // counted, and small.txt brings the total to 24. This relies on a.txt being counted before
  // big.txt; the other way round, 17 + 22 would omit a.txt instead.
  a.content_budget = 30;
  auto h = start(std::move(a));
  ASSERT_TRUE(read_until(h, [&] { return logged("ready"); }));
  EXPECT_EQ(doc_.at("main~1a.txt").at("contentOmitted"), false);
  EXPECT_EQ(doc_.at("main~1big.txt").at("contentOmitted"), true) << "22 + 17 bytes would pass 30";
  EXPECT_EQ(doc_.at("main~1big.txt").at("additions"), 1);
  EXPECT_EQ(doc_.at("main~1small.txt").at("newContent"), "s\n") << "2 more bytes still fit";

  // Now 8 + 19 bytes, which on top of the 24 used would pass 30, so only an entry without contents
  // could be sent. The 2 bytes of new.txt still fit.
  write("a.txt", "one\ntwo\nthree\nfour\n");
  write("new.txt", "n\n");
  ASSERT_TRUE(read_until(h, [&] { return doc_.contains("main~1new.txt"); }));
  // Leaves time for an unwanted second a.txt entry to arrive; seeing new.txt alone does not prove
  // that none follows.
  read_for(h, 600ms);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "add main~1a.txt"), 1)
      << "an entry sent with contents is not replaced by one without";
  EXPECT_EQ(doc_.at("main~1a.txt").at("newContent"), "one\ntwo\nthree\n");
  EXPECT_EQ(doc_.at("main~1new.txt").at("newContent"), "n\n");
}

TEST_F(DiffStreamTest, AMovedMergeBaseResendsEverythingAndAnUnmovedOneNothing) {
  write("c.txt", "c\n");
  auto h = start(args());
  ASSERT_TRUE(read_until(h, [&] { return logged("ready"); }));
  ASSERT_TRUE(doc_.contains("main~1c.txt"));

  test::GitRepo main = test::GitRepo::at(repo_path_);
  main.write("m.txt", "m\n");
  main.commit_all("m");
  // Once the worktree's branch takes in main's new commit, that commit is the merge base. The
  // untracked c.txt survives the merge and still differs from the new base.
  test::GitRepo::at(worktree_).git({"merge", "-q", "--ff-only", "main"});
  // The document held c.txt all along, so the logged removal is what shows that it was taken out
  // and sent again.
  ASSERT_TRUE(read_until(h, [&] { return logged("remove main~1c.txt") && doc_.contains("main~1c.txt"); }))
      << "the merge base moved: everything is resent";
  read_for(h, 600ms);
  // m.txt is in the new base as well as in the worktree, so c.txt stays the only entry.
  EXPECT_EQ(doc_.size(), 1u);

  // HEAD's log changes, but the merge base with main does not. The quiet time is longer than the
  // one-second target branch check, so that path is covered too.
  test::GitRepo::at(worktree_).git({"commit", "-q", "--allow-empty", "-m", "empty"});
  EXPECT_TRUE(read_for(h, 1200ms).empty()) << "a commit that keeps the merge base sends nothing";
}

TEST_F(DiffStreamTest, ATargetBranchChangeResendsAgainstTheNewBase) {
  auto h = start(args());
  ASSERT_TRUE(read_until(h, [&] { return logged("ready"); }));

  ASSERT_TRUE(db::models::WorkspaceRepo::update_target_branch(pool(), workspace_id_, repo_id_, "missing"));
  // Longer than kTargetBranchCheckPeriod, so the stream has had time to read the missing branch.
  EXPECT_TRUE(read_for(h, 1500ms).empty()) << "a target branch that does not exist changes nothing";

  // The merge base falls back to the first commit, and a.txt, unchanged in the worktree, becomes
  // an addition.
  ASSERT_TRUE(db::models::WorkspaceRepo::update_target_branch(pool(), workspace_id_, repo_id_, "older"));
  ASSERT_TRUE(read_until(h, [&] { return doc_.contains("main~1a.txt"); }, 3s))
      << "a.txt is new against the first commit";
  EXPECT_EQ(doc_.at("main~1a.txt").at("change"), "added");
}

TEST_F(DiffStreamTest, ADeletedWorktreeEndsTheStreamWithOneErrorAndAWarning) {
  auto h = start(args());
  ASSERT_TRUE(read_until(h, [&] { return logged("ready"); }));
  test::LogCapture logs;
  fs::remove_all(worktree_);
  // False can mean the end or the time limit; the read after the error below tells which it was.
  ASSERT_FALSE(read_until(h, [] { return false; }, 10s)) << "the stream ends";
  ASSERT_FALSE(log_.empty());
  EXPECT_TRUE(log_.back().starts_with("error Git service error: ")) << log_.back();
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [](const auto& l) { return l.starts_with("error"); }), 1);
  EXPECT_EQ(logs.count("Diff stream ended: repository no longer found"), 1);
  EXPECT_EQ(logs.count("Diff stream manager failed"), 0);
  auto after = next_item(h, 1s);
  // A value here means that the stream really finished, since a time limit would give nullopt.
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after) << "nothing after the error";
}

// The stream is a task of its owner's group: the owner's end stops it while
// its consumer still holds it, and the consumer sees the stream end.
TEST_F(DiffStreamTest, TheOwnersEndStopsAStreamItsConsumerStillHolds) {
  auto h = start(args());
  ASSERT_TRUE(read_until(h, [&] { return logged("ready"); }));
  EXPECT_EQ(tasks_.size(), 1u);
  tasks_.stop();
  ASSERT_TRUE(utils::block_on(tasks_.wait(10s)));
  // The group's wait has returned, so the latch must be open already, without any polling.
  EXPECT_TRUE(h.task()->is_open());
  auto after = next_item(h, 5s);
  ASSERT_TRUE(after) << "the stream ended instead of waiting";
  EXPECT_FALSE(*after);

  // A stopped owner starts no stream: it ends at once.
  auto refused = start(args());
  // Checked straight after create returns: the latch of a refused stream is open from the start.
  EXPECT_TRUE(refused.task()->is_open());
  auto nothing = next_item(refused, 5s);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
}

TEST_F(DiffStreamTest, DroppingTheHandleEndsTheTask) {
  // The latch is shared, so it outlives the handle and can still be asked after the inner scope
  // drops it.
  std::shared_ptr<utils::Latch> task;
  {
    auto h = start(args());
    ASSERT_TRUE(read_until(h, [&] { return logged("ready"); }));
    task = h.task();
  }
  // A deadline makes a task that never ends fail the check below instead of hanging here.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!task->is_open() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(task->is_open());
}

}  // namespace
}  // namespace zq::services::diff_stream
