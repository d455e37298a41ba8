// The merged live diff of a workspace on real repositories and worktrees:
// which repositories take part, the stats-only flag, and a diff view closed
// at once.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

#include "local_deployment/local_container_service.h"
#include "local_deployment/workspace_fixture.h"
#include "local_deployment/workspace_test_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_runtime.h"

namespace zq::local_deployment {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Item = std::expected<utils::LogMsg, utils::IoError>;

// "ready", "finished", "error <text>" or "<op> <path>" per patch operation,
// until `readies` streams are ready (or the stream ends).
struct DiffLog {
  std::vector<std::string> lines;
  // In the order of their lines. values[i] belongs to lines[i] only as long as nothing but "add"
  // lines comes before it.
  std::vector<nlohmann::ordered_json> values;  // of the "add" operations
};

// A live stream need not end after its ready marker, so asking for more markers than there are
// streams can block for good. That is only fit for a stream known to end.
DiffLog read_until_ready(utils::Stream<Item>& stream, int readies = 1) {
  DiffLog log;
  utils::block_on([&]() -> utils::awaitable<void> {
    for (;;) {
      auto item = co_await stream.next();
      if (!item) co_return;
      if (!*item) {
        // An error item does not end the read; it becomes a line, so an unexpected one shows up in
        // the comparison.
        log.lines.push_back("error " + item->error().message);
        continue;
      }
      if ((*item)->is<utils::LogMsg::Ready>()) {
        log.lines.push_back("ready");
        if (--readies == 0) co_return;
        continue;
      }
      // Finished does not stop the read either: only the end of the stream or the last awaited
      // ready marker does.
      if ((*item)->is<utils::LogMsg::Finished>()) {
        log.lines.push_back("finished");
        continue;
      }
      const auto* patch = (*item)->as<utils::LogMsg::JsonPatch>();
      if (!patch) continue;
      for (const auto& op : *patch->operations) {
        log.lines.push_back(op.at("op").get<std::string>() + " " + op.at("path").get<std::string>());
        if (op.at("op") == "add") log.values.push_back(op.at("value"));
      }
    }
  }());
  return log;
}

class WorkspaceDiffTest : public WorkspaceTestFixture {
 protected:
  // The repository tasks a test started end with it.
  ~WorkspaceDiffTest() override {
    // Stopping comes before waiting, as tasks that follow a live diff would otherwise use up the
    // 30 seconds. It happens in this destructor because the base fixture, with the database and
    // the repositories the tasks use, is destroyed afterwards.
    tasks_.stop();
    EXPECT_TRUE(utils::block_on(tasks_.wait(30s)));
  }

  // Goes straight to stream_repo_diffs with the rows from the database, so no container service is
  // needed and ws must already have a container_ref. The get() at the end blocks until the stream
  // is open and rethrows what the coroutine threw.
  utils::TryStream<utils::LogMsg> start(const db::models::Workspace& ws, bool stats_only = false) {
    auto links = db::models::WorkspaceRepo::find_by_workspace_id(db().pool(), ws.id).value();
    auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(db().pool(), ws.id).value();
    // On the runtime that outlives the call: the repository tasks run there.
    return boost::asio::co_spawn(test::test_runtime().executor(),
                                 LocalContainerService::stream_repo_diffs(db(), ws, std::move(links), std::move(repos),
                                                                          *ws.container_ref, stats_only, tasks_),
                                 boost::asio::use_future)
        .get();
  }

  // Passed to the streams by reference, so it has to outlive each stream that a test opens.
  utils::TaskGroup tasks_;
};

TEST_F(WorkspaceDiffTest, AReferenceOnlyWorkspaceIsReadyAndFinished) {
  auto ws = workspace_row(task(), managed() / "ref");
  auto [repo, row] = source("docs");
  // The "reference" status keeps the repository out of the diff and leaves nothing to stream.
  add_repo(ws, repo, row, "reference");
  auto stream = start(ws);
  // Past its one ready marker, so the read goes on to the stream's end.
  EXPECT_EQ(read_until_ready(*stream, 2).lines, (std::vector<std::string>{"ready", "finished"}));
}

TEST_F(WorkspaceDiffTest, RepositoriesWithoutABaseCommitAreSkippedAndTheRestStream) {
  auto ws = workspace_row(task(), managed() / "two");
  auto [a, a_row] = source("a");
  auto [b, b_row] = source("b");
  add_repo(ws, a, a_row);
  // The last argument is the target branch. As no such branch exists, no base commit can be found
  // for b.
  add_repo(ws, b, b_row, "active", "no-such-branch");
  test::GitRepo::at(managed() / "two/a").write("f.txt", "one\ntwo\n");
  test::GitRepo::at(managed() / "two/a").write("src/n.txt", "new\n");
  // b gets a change as well, so its absence from the lines below shows that it was skipped, not
  // that it had nothing to report.
  test::GitRepo::at(managed() / "two/b").write("f.txt", "changed\n");

  test::LogCapture logs;
  for (bool stats_only : {false, true}) {
    auto stream = start(ws, stats_only);
    const auto log = read_until_ready(*stream);
    // "~1" is JSON Pointer's escape for a slash: a/src/n.txt becomes a~1src~1n.txt. Both modes
    // list the same entries, and only contentOmitted tells them apart.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"add /entries/a~1f.txt", "add /entries/a~1src~1n.txt", "ready"}))
        << testing::PrintToString(log.lines);
    ASSERT_EQ(log.values.size(), 2u);
    EXPECT_EQ(log.values[0].at("content").at("contentOmitted"), stats_only);
    EXPECT_EQ(log.values[0].at("content").at("repoId"), a_row.id.to_string());
  }
  // One warning for each of the two rounds, as every start looks for the base commit again.
  EXPECT_EQ(logs.count("Skipping diff stream for repo b: failed to get base commit: "), 2) << logs.text();
}

TEST_F(WorkspaceDiffTest, ClosingTheMergedStreamStopsEveryRepositoryTask) {
  auto ws = workspace_row(task(), managed() / "closed");
  std::vector<services::diff_stream::DiffStreamHandle> handles;
  std::vector<std::shared_ptr<utils::Latch>> tasks;
  for (const char* name : {"x", "y"}) {
    auto [repo, row] = source(name);
    add_repo(ws, repo, row);
    auto base = git::GitService().get_base_commit(repo.path(), ws.branch, "main");
    ASSERT_TRUE(base);
    // Made directly rather than through start(), because the test needs each handle's task before
    // the handles vanish into the merged stream.
    handles.push_back(services::diff_stream::create(test::test_runtime().executor(),
                                                    {.repo_path = repo.path(),
                                                     .worktree_path = managed() / "closed" / name,
                                                     .branch = ws.branch,
                                                     .target_branch = "main",
                                                     .path_prefix = std::string(name),
                                                     .db = db().pool(),
                                                     .workspace_id = ws.id,
                                                     .repo_id = row.id,
                                                     .base_commit = *base},
                                                    tasks_));
    // The latch is shared, so it can still be asked after its handle has been moved away and
    // destroyed.
    tasks.push_back(handles.back().task());
  }
  // Destroys the merged stream before anything is read from it, as when a diff view closes at
  // once.
  merge_diff_streams(std::move(handles)).reset();
  // One limit for both tasks together: time spent waiting for the first is not given again to the
  // second.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (const auto& t : tasks) {
    while (!t->is_open() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(t->is_open());
  }
}

// Unlike the tests above, this one goes through a real container service: create puts the
// worktrees on disk and stream_diff opens them.
class WorkspaceDiffEndToEndTest : public test_support::WorkspaceFixture {};

TEST_F(WorkspaceDiffEndToEndTest, AMadeWorkspaceReportsTheChangesOfEveryRepository) {
  const auto api = repo("api", "API");
  const auto web = repo("web", "Web");
  const auto ws = workspace(task(project(), "Diff both"), {{api}, {web}});
  const auto dir = expected_dir(ws, "Diff both");
  auto created = create(ws);
  ASSERT_TRUE(created) << created.error().to_string();
  test::GitRepo::at(dir / "api").write("README.md", "# api\nchanged\n");
  test::GitRepo::at(dir / "web").write("new.txt", "new\n");

  // The row is read again because create stored the container_ref after ws was made. Without it,
  // stream_diff would work out and store the directory anew.
  auto opened = boost::asio::co_spawn(test::test_runtime().executor(), container_->stream_diff(reload(ws.id), false),
                                      boost::asio::use_future)
                    .get();
  ASSERT_TRUE(opened) << opened.error().to_string();
  // Each repository's stream sends its own ready marker, so two mean that both have reported their
  // first state.
  auto log = read_until_ready(**opened, 2);
  // How the two repositories interleave is not fixed. Sorting gives one order to compare, with the
  // "add" lines before "ready".
  std::ranges::sort(log.lines);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"add /entries/api~1README.md", "add /entries/web~1new.txt", "ready",
                                                 "ready"}))
      << testing::PrintToString(log.lines);
}

}  // namespace
}  // namespace zq::local_deployment
