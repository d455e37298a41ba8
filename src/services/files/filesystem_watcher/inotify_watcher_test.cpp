/*
 * Runs the inotify watcher against real directories, with a handler that passes its batches into a
 * channel the test reads. start makes a fresh watcher and channel, and a test that needs other
 * options calls it again. Events become short lines of text, checked in two ways: events_until
 * gathers everything up to a path, while arrives looks for one line and skips the rest. A change
 * must come after watch() to be seen, and a file in a new directory only after that directory was
 * reported.
 */
#include "services/files/filesystem_watcher/inotify_watcher.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "services/files/filesystem_watcher/watch_filter.h"
#include "tests/support/temp_dir.h"
#include "utils/async/bounded_channel.h"

namespace zq::services::filesystem_watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An inotify watcher whose batches land in a channel the test reads with time limits.
class InotifyWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(WatcherOptions options) {
    // The old watcher goes first: its thread may still be sending into the channel that is
    // replaced below.
    watcher_.reset();
    auto [tx, rx] = utils::bounded_channel<EventBatch>(64);
    batches_.emplace(std::move(rx));
    auto sender = std::make_shared<utils::BoundedSender<EventBatch>>(std::move(tx));
    // Overrides the caller's value; the thread then checks for due events every 50 / 4 = 12 ms.
    options.debounce = 50ms;
    auto w = InotifyWatcher::create(std::move(options), [sender](EventBatch b, std::stop_token stop) {
      // The stop token ends a send that waits on a full channel, without which destroying the
      // watcher could hang.
      sender->send_blocking(std::move(b), std::move(stop));
    });
    ASSERT_TRUE(w) << w.error().message;
    watcher_ = std::move(*w);
  }

  // "kind path..." for every event until one names `rel` (relative to the
  // root), or until nothing more comes.
  std::vector<std::string> events_until(const std::string& rel) {
    std::vector<std::string> seen;
    for (;;) {
      // The limit applies to one batch, not to the whole wait.
      auto batch = batches_->receive_blocking(3s);
      if (!batch) {
        ADD_FAILURE() << "no event for " << rel;
        return seen;
      }
      if (!*batch) {
        seen.push_back("error " + errors_text(batch->error()));
        continue;
      }
      bool found = false;
      for (const auto& e : **batch) {
        std::string line = describe(e);
        for (const auto& p : e.paths) {
          const auto r = p.lexically_relative(root_).generic_string();
          line += " " + r;
          // Either name of a rename counts as a match.
          found = found || r == rel;
        }
        seen.push_back(line);
      }
      if (found) return seen;
    }
  }

  // Whether an event described as `line` arrives, passing over the others: a
  // batch may end between the events of one change on a loaded machine.
  bool arrives(const std::string& line) {
    // Lines up to the match are used up, so calls must follow the order of the events; those
    // behind it wait in unread_ for the next call. events_until does not look there.
    for (;;) {
      while (!unread_.empty()) {
        const bool found = unread_.front() == line;
        unread_.pop_front();
        if (found) return true;
      }
      auto batch = batches_->receive_blocking(3s);
      if (!batch) return false;
      if (!*batch) continue;
      for (const auto& e : **batch) {
        std::string described = describe(e);
        for (const auto& p : e.paths) described += " " + p.lexically_relative(root_).generic_string();
        unread_.push_back(std::move(described));
      }
    }
  }

  static std::string describe(const Event& e) {
    switch (e.kind) {
      case EventKind::create: return "create";
      case EventKind::remove: return "remove";
      case EventKind::access: return "access";
      case EventKind::modify:
        if (e.modify == ModifyKind::data) return "data";
        if (e.modify == ModifyKind::metadata) return "metadata";
        // A rename mode other than both and from reads as "to".
        if (e.modify == ModifyKind::name)
          return e.rename == RenameMode::both ? "rename" : e.rename == RenameMode::from ? "from" : "to";
        return "modify";
      default: return "other";
    }
  }

  static bool has(const std::vector<std::string>& seen, const std::string& line) {
    return std::find(seen.begin(), seen.end(), line) != seen.end();
  }

  void write(const std::string& rel, const std::string& text = "x") const { std::ofstream(root_ / rel) << text; }

  test::TempDir tmp_;
  // Built from tmp_, so it must be declared after it.
  fs::path root_ = canonicalize_or_keep(tmp_.path());
  std::optional<utils::BoundedReceiver<EventBatch>> batches_;
  // Declared after batches_ and so destroyed before it, which stops the thread while the receiver
  // still exists.
  std::unique_ptr<InotifyWatcher> watcher_;
  std::deque<std::string> unread_;  // described events `arrives` has not passed yet
};

TEST_F(InotifyWatcherTest, KindsOfChangesAndPairedRenames) {
  fs::create_directories(root_ / "w");
  fs::create_directories(root_ / "outside");
  ASSERT_TRUE(watcher_->watch(root_ / "w", RecursiveMode::non_recursive));
  write("w/a.txt");
  EXPECT_TRUE(arrives("create w/a.txt"));
  EXPECT_TRUE(arrives("data w/a.txt")) << "a write and its close are merged into one";

  fs::permissions(root_ / "w/a.txt", fs::perms::owner_read, fs::perm_options::replace);
  EXPECT_TRUE(arrives("metadata w/a.txt"));
  fs::rename(root_ / "w/a.txt", root_ / "w/b.txt");
  EXPECT_TRUE(arrives("rename w/a.txt w/b.txt"));
  // The target directory has no watch, so the second half never comes and drain reports the first
  // alone.
  fs::rename(root_ / "w/b.txt", root_ / "outside/b.txt");
  EXPECT_TRUE(arrives("from w/b.txt")) << "moved out: the first half only";
  fs::rename(root_ / "outside/b.txt", root_ / "w/c.txt");
  EXPECT_TRUE(arrives("to w/c.txt")) << "moved in";
  fs::remove(root_ / "w/c.txt");
  EXPECT_TRUE(arrives("remove w/c.txt"));
}

TEST_F(InotifyWatcherTest, RecursiveWatchesCoverEveryDirectoryAndFollowTheTree) {
  fs::create_directories(root_ / "t/a/b");
  fs::create_directories(root_ / "t/skip/inner");
  WatcherOptions options;
  options.descend_into = [](const fs::path& dir) { return dir.filename() != "skip"; };
  // Replaces the watcher made by SetUp, since options are fixed at creation.
  start(std::move(options));
  ASSERT_TRUE(watcher_->watch(root_ / "t", RecursiveMode::recursive));
  EXPECT_EQ(watcher_->os_watch_count(), 3u) << "t, t/a, t/a/b; not t/skip";

  write("t/a/b/deep.txt");
  EXPECT_TRUE(has(events_until("t/a/b/deep.txt"), "create t/a/b/deep.txt"));

  fs::create_directories(root_ / "t/new");
  // Once the creation is reported, extend has already placed the watch, so the file written next
  // is seen.
  events_until("t/new");
  write("t/new/f.txt");
  EXPECT_TRUE(has(events_until("t/new/f.txt"), "create t/new/f.txt")) << "a new directory is taken in";

  // The watches on t/a and t/a/b are released and made anew as t/moved and t/moved/b.
  fs::rename(root_ / "t/a", root_ / "t/moved");
  events_until("t/moved");
  write("t/moved/b/g.txt");
  EXPECT_TRUE(has(events_until("t/moved/b/g.txt"), "create t/moved/b/g.txt")) << "reported under the new name";

  ASSERT_TRUE(watcher_->unwatch(root_ / "t"));
  EXPECT_EQ(watcher_->os_watch_count(), 0u);
  EXPECT_FALSE(watcher_->unwatch(root_ / "t")) << "no longer watched";
}

TEST_F(InotifyWatcherTest, OverlappingWatchesShareDirectoriesUntilTheLastGoes) {
  fs::create_directories(root_ / "t/sub");
  ASSERT_TRUE(watcher_->watch(root_ / "t", RecursiveMode::recursive));
  ASSERT_TRUE(watcher_->watch(root_ / "t/sub", RecursiveMode::non_recursive));
  EXPECT_EQ(watcher_->os_watch_count(), 2u);
  // t/sub has one inotify watch with two owners; t remains an owner, so the watch does too.
  ASSERT_TRUE(watcher_->unwatch(root_ / "t/sub"));
  write("t/sub/still.txt");
  EXPECT_TRUE(has(events_until("t/sub/still.txt"), "create t/sub/still.txt"));
}

TEST_F(InotifyWatcherTest, AccessEventsOnlyWhenAskedFor) {
  fs::create_directories(root_ / "w");
  write("w/r.txt");
  ASSERT_TRUE(watcher_->watch(root_ / "w", RecursiveMode::non_recursive));
  std::ifstream(root_ / "w/r.txt").get();
  EXPECT_TRUE(has(events_until("w/r.txt"), "access w/r.txt"));

  WatcherOptions quiet;
  quiet.report_access = false;
  start(std::move(quiet));
  ASSERT_TRUE(watcher_->watch(root_ / "w", RecursiveMode::non_recursive));
  std::ifstream(root_ / "w/r.txt").get();
  // Written after the read, so an access event would have to be in by the time the marker is.
  write("w/marker.txt");
  EXPECT_FALSE(has(events_until("w/marker.txt"), "access w/r.txt"));
}

TEST_F(InotifyWatcherTest, AWatchThatCannotBeMadeFailsWithTheSystemsReason) {
  // A missing root is an error, though a directory that vanishes below a root is passed over.
  auto missing = watcher_->watch(root_ / "missing", RecursiveMode::recursive);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory");
  EXPECT_EQ(watcher_->os_watch_count(), 0u);
}

}  // namespace
}  // namespace zq::services::filesystem_watcher
