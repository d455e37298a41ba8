/*
 * Checks which directories the watcher puts under watch and which events it lets through, in a
 * linked git worktree built for each test. One test runs on the real platform with real file
 * changes; the others swap in a fake that logs watch calls and emits the batches the test hands
 * it. Since batches arrive from another thread, a test waits for a known last path before it
 * judges what came or stayed away. The maintenance tests keep a watcher running and compare the
 * calls made after each emitted event.
 */
#include "services/files/filesystem_watcher/filesystem_watcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "services/files/filesystem_watcher/fake_platform_watcher.h"
#include "services/files/filesystem_watcher/watch_filter.h"
#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace zq::services::filesystem_watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A linked worktree of a fresh repository, with the given entries ("d/" is a
// directory) and ".gitignore" text.
class DirectoryWatcherTest : public ::testing::Test {
 protected:
  void make_tree(const std::vector<std::string>& entries, const std::string& gitignore = "") {
    const fs::path base = canonicalize_or_keep(tmp_.path());
    test::GitRepo main(base / "main");
    main.write("init.txt", "x\n");
    // "worktree add" needs a commit to branch from, so the main repository gets one first.
    main.commit_all("init");
    root_ = base / "wt";
    main.git({"worktree", "add", "-q", "-b", "ws", root_.string()});
    for (const auto& e : entries) {
      if (e.ends_with('/')) fs::create_directories(root_ / e);
      else write(e, "x\n");
    }
    if (!gitignore.empty()) write(".gitignore", gitignore);
  }

  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((root_ / rel).parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete when write
    // returns.
    std::ofstream(root_ / rel) << text;
  }

  // The paths, relative to the root, of every event of the next batch that
  // comes within the time limit.
  static std::optional<std::vector<std::string>> next_paths(AsyncWatcher& w, std::chrono::milliseconds limit = 5s) {
    // There are three outcomes: nullopt if no batch came, one "error: " entry for an error batch,
    // otherwise the paths of its events. A rename contributes both its names.
    auto batch = w.events.receive_blocking(limit);
    if (!batch) return std::nullopt;
    std::vector<std::string> out;
    if (!*batch) return std::vector<std::string>{"error: " + errors_text(batch->error())};
    for (const auto& e : **batch)
      for (const auto& p : e.paths) out.push_back(p.lexically_relative(w.root).generic_string());
    return out;
  }

  // Batches until one names `rel`; the paths seen on the way.
  static std::vector<std::string> paths_until(AsyncWatcher& w, const std::string& rel) {
    std::vector<std::string> seen;
    // At most 20 batches are read, so a stream of other events cannot keep the test going for
    // good. The whole of the last batch is returned, including paths behind `rel`.
    for (int i = 0; i < 20; ++i) {
      auto paths = next_paths(w);
      if (!paths) break;
      seen.insert(seen.end(), paths->begin(), paths->end());
      if (std::find(paths->begin(), paths->end(), rel) != paths->end()) return seen;
    }
    ADD_FAILURE() << "no event for " << rel;
    return seen;
  }

  // Shortens logged calls for comparison. With the root /r, "watch N /r/docs" has the root at 8,
  // so the first 8 characters are kept and "docs" follows. The root itself becomes ".", and text
  // without the root stays as it is.
  std::vector<std::string> rel_calls(const std::vector<std::string>& calls) const {
    std::vector<std::string> out;
    for (auto c : calls) {
      const auto at = c.find(root_.string());
      if (at != std::string::npos) {
        auto rest = c.substr(at + root_.string().size());
        c = c.substr(0, at) + (rest.empty() ? "." : rest.substr(1));
      }
      out.push_back(c);
    }
    return out;
  }

  test::TempDir tmp_;
  fs::path root_;
};

// A tree without ignored directories needs one recursive watch. Once node_modules exists, a
// recursive root would take it in, so the root is watched alone and its other directories
// recursively.
TEST_F(DirectoryWatcherTest, InitialWatchesFollowThePlan) {
  make_tree({"src/a/", "docs/"});
  auto log = std::make_shared<fake::FakeWatcherLog>();
  {
    auto w = async_watcher(root_, fake::fake_watcher_factory(log));
    ASSERT_TRUE(w);
    EXPECT_EQ(rel_calls(log->take_calls()), std::vector<std::string>{"watch R ."}) << "a clean tree";
  }
  fs::create_directories(root_ / "node_modules/pkg");
  {
    auto w = async_watcher(root_, fake::fake_watcher_factory(log));
    ASSERT_TRUE(w);
    EXPECT_EQ(rel_calls(log->take_calls()), (std::vector<std::string>{"watch N .", "watch R docs", "watch R src"}));
  }
  // A refused directory costs only its own watch: the watcher still starts, and the refused call
  // is missing from the log.
  log->refused.insert(root_ / "docs");
  test::LogCapture logs;
  auto w = async_watcher(root_, fake::fake_watcher_factory(log));
  ASSERT_TRUE(w);
  EXPECT_EQ(rel_calls(log->take_calls()), (std::vector<std::string>{"watch N .", "watch R src"}));
  EXPECT_EQ(logs.count("Failed to watch \"" + (root_ / "docs").string() + "\": refused"), 1);
}

TEST_F(DirectoryWatcherTest, RealEventsArriveFilteredAndDebounced) {
  make_tree({"src/", "node_modules/pkg/", "build/"}, "build/\n*.log\n");
  auto w = async_watcher(root_);
  ASSERT_TRUE(w) << w.error().to_string();

  write("node_modules/pkg/a.js", "1");
  write("build/out.o", "1");
  write("debug.log", "1");
  // The name begins with .git but is an ordinary file, so it has to come through.
  write("src/.git-keep", "1");
  std::ifstream(root_ / "src/.git-keep").get();  // a read: access events only
  // Written last: when it shows up, the earlier changes have had their turn.
  write("top.txt", "1");
  auto seen = paths_until(*w, "top.txt");
  for (const auto& p : seen) {
    EXPECT_FALSE(p.starts_with("node_modules/") || p.starts_with("build") || p == "debug.log") << p;
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), "src/.git-keep"), seen.end());

  // A rename between an ignored and a relevant name is one event: dropped whole.
  fs::rename(root_ / "debug.log", root_ / "kept.txt");
  write("src/after.txt", "1");
  seen = paths_until(*w, "src/after.txt");
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "kept.txt"), seen.end());

  // Files in a directory made after the start, below a recursive watch.
  fs::create_directories(root_ / "src/new/deeper");
  // Waits until the new directory is reported, by which time the watches below it exist; a file
  // written sooner could go unseen.
  paths_until(*w, "src/new");
  write("src/new/deeper/f.rs", "1");
  paths_until(*w, "src/new/deeper/f.rs");
  // On a loaded machine the write's later events can fall into a batch of their own.
  while (auto late = next_paths(*w, 600ms))
    for (const auto& p : *late) EXPECT_EQ(p, "src/new/deeper/f.rs");

  // Reads alone send nothing.
  std::ifstream(root_ / "top.txt").get();
  EXPECT_EQ(next_paths(*w, 600ms), std::nullopt);
}

TEST_F(DirectoryWatcherTest, DroppingTheHandleStopsThePlatformWatcherAndTheStream) {
  make_tree({"src/"});
  auto log = std::make_shared<fake::FakeWatcherLog>();
  auto w = async_watcher(root_, fake::fake_watcher_factory(log));
  ASSERT_TRUE(w);
  // Only the watcher goes; the receiver is kept to see the stream end.
  w->watcher.reset();
  EXPECT_FALSE(log->alive);
  EXPECT_FALSE(w->events.receive_blocking(5s).has_value()) << "the thread ends and closes the channel";
}

// The maintenance table, through the fake watcher: the test changes the tree,
// emits the event the platform would, then waits for a marker event to come
// through, after which the batch's maintenance is done.
class WatchMaintenanceTest : public DirectoryWatcherTest {
 protected:
  void start(const std::vector<std::string>& entries, const std::string& gitignore = "") {
    make_tree(entries, gitignore);
    log_ = std::make_shared<fake::FakeWatcherLog>();
    auto w = async_watcher(root_, fake::fake_watcher_factory(log_));
    ASSERT_TRUE(w);
    watcher_.emplace(std::move(*w));
    // Throws away the calls of the initial plan, so that later checks see maintenance only.
    log_->take_calls();
  }

  // Event and marker travel in one batch, so marker.txt must be the last path out, whether or not
  // the event's own paths were filtered. The marker is a data change, which triggers no
  // maintenance of its own.
  std::vector<std::string> calls_after(Event e) {
    e.time = std::chrono::steady_clock::now();
    Event marker{EventKind::modify, ModifyKind::data, RenameMode::any, {root_ / "marker.txt"}, e.time};
    log_->emit(EventBatch(std::vector<Event>{std::move(e), marker}));
    auto paths = next_paths(*watcher_);
    EXPECT_TRUE(paths && !paths->empty() && paths->back() == "marker.txt");
    return rel_calls(log_->take_calls());
  }

  Event event(EventKind kind, std::vector<std::string> rels, ModifyKind modify = ModifyKind::any,
              RenameMode rename = RenameMode::any) const {
    Event e{kind, modify, rename, {}, {}};
    for (const auto& r : rels) e.paths.push_back(root_ / r);
    return e;
  }

  std::shared_ptr<fake::FakeWatcherLog> log_;
  std::optional<AsyncWatcher> watcher_;
};

// The steps share one tree and one watcher, so later ones rely on the watches left by those
// before.
TEST_F(WatchMaintenanceTest, EachEventKindAddsOrRemovesWatches) {
  start({"src/", "node_modules/", "lib/"}, "target/\n");  // root N, lib R, src R
  const auto C = EventKind::create;
  const auto M = EventKind::modify;
  const auto N = ModifyKind::name;

  // Direct children decide: a/target matches "target/" and makes a non-recursive, while b has just
  // c beneath it and is watched whole.
  fs::create_directories(root_ / "a/target");
  fs::create_directories(root_ / "b/c/target");
  EXPECT_EQ(calls_after(event(C, {"a"})), std::vector<std::string>{"watch N a"}) << "an ignored child";
  EXPECT_EQ(calls_after(event(C, {"b"})), std::vector<std::string>{"watch R b"}) << "ignored two levels down";
  fs::create_directories(root_ / "src/inner");
  EXPECT_TRUE(calls_after(event(C, {"src/inner"})).empty()) << "covered by a recursive watch";
  write("file.txt", "x");
  EXPECT_TRUE(calls_after(event(C, {"file.txt"})).empty()) << "not a directory";
  fs::create_directories(root_ / "target");
  EXPECT_TRUE(calls_after(event(C, {"target"})).empty()) << "ignored itself";

  // A content change or a read of a watched directory leaves the watches alone.
  EXPECT_TRUE(calls_after(event(M, {"lib"}, ModifyKind::data)).empty());
  EXPECT_TRUE(calls_after(event(EventKind::access, {"lib"})).empty());

  fs::rename(root_ / "lib", root_ / "lib2");
  EXPECT_EQ(calls_after(event(M, {"lib", "lib2"}, N, RenameMode::both)),
            (std::vector<std::string>{"unwatch lib", "watch R lib2"}))
      << "a renamed watched directory";
  // A rename whose halves come apart: the first half drops the watch, the second sets it.
  fs::rename(root_ / "lib2", root_ / "lib3");
  EXPECT_EQ(calls_after(event(M, {"lib2"}, N, RenameMode::from)), std::vector<std::string>{"unwatch lib2"});
  EXPECT_EQ(calls_after(event(M, {"lib3"}, N, RenameMode::to)), std::vector<std::string>{"watch R lib3"});
  // The side is unknown, so the path is dropped and, as it exists on disk, watched again.
  EXPECT_EQ(calls_after(event(M, {"lib3"}, N, RenameMode::any)),
            (std::vector<std::string>{"unwatch lib3", "watch R lib3"}));

  fs::remove_all(root_ / "a");
  EXPECT_EQ(calls_after(event(EventKind::remove, {"a"})), std::vector<std::string>{"unwatch a"});

  // A new recursive watch replaces the watches it covers.
  fs::create_directories(root_ / "d/e");
  EXPECT_EQ(calls_after(event(C, {"d/e"})), std::vector<std::string>{"watch R d/e"});
  // The wider watch is made before the narrower one goes, so d/e is covered throughout.
  EXPECT_EQ(calls_after(event(C, {"d"})), (std::vector<std::string>{"watch R d", "unwatch d/e"}));
}

TEST_F(WatchMaintenanceTest, ARefusedWatchIsLoggedAndNotRecorded) {
  start({"src/", "node_modules/"});
  fs::create_directories(root_ / "new");
  log_->refused.insert(root_ / "new");
  test::LogCapture logs;
  EXPECT_TRUE(calls_after(event(EventKind::create, {"new"})).empty());
  EXPECT_EQ(logs.count("Failed to watch new directory \"" + (root_ / "new").string() + "\": refused"), 1);
  // The same event is sent again: had the refusal been recorded as a watch, the directory would
  // count as covered and no call would follow.
  log_->refused.clear();
  EXPECT_EQ(calls_after(event(EventKind::create, {"new"})), std::vector<std::string>{"watch R new"})
      << "not recorded, so tried again";
}

TEST_F(WatchMaintenanceTest, ErrorBatchesAreForwardedUnchanged) {
  start({"src/"});
  log_->emit(EventBatch(std::unexpect, std::vector<WatchError>{{"queue overflowed"}}));
  EXPECT_EQ(next_paths(*watcher_), std::vector<std::string>{"error: queue overflowed"});
}

}  // namespace
}  // namespace zq::services::filesystem_watcher
