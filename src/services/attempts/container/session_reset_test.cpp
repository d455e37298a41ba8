/*
 * Tests rolling a session back, against a real git worktree and database rows. The fixture lays
 * down three runs and two commits; a host subclass notes where HEAD stood at each stop and
 * supplies the cleanliness answer. Each test then calls the reset and compares HEAD, the dropped
 * flags and, where runs are going, their status. Together they cover the order of the steps, the
 * choice of target commit and the cases where git is left alone.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "services/attempts/container/repair_test_fixture.h"

namespace zq::services::container {
namespace {

using db::models::ExecutionProcessStatus;

// Exists for the effect of its initializer, which runs before the tests start; the pointer itself
// is not read.
[[maybe_unused]] auto* const kResetSandbox = test::add_git_sandbox();

// Records, when a process is stopped, where the worktree's HEAD stood; and
// answers the cleanliness check as the test says.
class ResetHost : public test::TestContainerHost {
 public:
  using TestContainerHost::TestContainerHost;

  awaitable<ContainerResult<void>> stop_execution(db::models::ExecutionProcess process,
                                                  db::models::ExecutionProcessStatus status) override {
    {
      // The inner block releases the lock before the co_await, since a coroutine may resume on
      // another thread and a mutex must be unlocked by the thread that locked it.
      std::lock_guard lock(mutex);
      // Read before the real stop is passed on. Until the fixture sets the worktree there is no
      // HEAD to record.
      if (worktree) heads_at_stop.push_back(worktree->head());
    }
    auto op = TestContainerHost::stop_execution(std::move(process), status);
    co_return co_await std::move(op);
  }
  awaitable<ContainerResult<bool>> is_container_clean(db::models::Workspace) override {
    std::lock_guard lock(mutex);
    // Keeps the number of stops seen so far, which lets a test prove that stopping came before the
    // check.
    checked_after_stops = heads_at_stop.size();
    co_return clean;
  }

  std::mutex mutex;
  std::optional<test::GitRepo> worktree;
  std::vector<std::string> heads_at_stop;
  std::size_t checked_after_stops = 0;
  // Holds a full result rather than a bool, so a test can also make the check fail.
  ContainerResult<bool> clean = true;
};

class SessionReset : public testing::RepairTest<ResetHost> {
 protected:
  // Three agent runs: the first moved the worktree from base to c1, the
  // second from c1 to c2, the third recorded no state.
  void SetUp() override {
    RepairTest::SetUp();
    // The worktree starts at base; after the two commits below HEAD is at c2, the starting point
    // of the tests.
    worktree_.emplace(make_container());
    host_->worktree = *worktree_;
    worktree_->write("a.txt", "one\n");
    c1_ = worktree_->commit_all("one");
    worktree_->write("a.txt", "two\n");
    c2_ = worktree_->commit_all("two");
    p1_ = process("2026-01-01 00:00:01.000");
    state(p1_, base_, c1_);
    p2_ = process("2026-01-01 00:00:02.000");
    state(p2_, c1_, c2_);
    // No state row on purpose: a reset to this one has to find its commit through the earlier
    // processes.
    p3_ = process("2026-01-01 00:00:03.000");
  }

  // Performs the git reset without force unless told otherwise, on the fixture's own session.
  ContainerResult<void> reset(const utils::Uuid& target, bool perform = true, bool force = false,
                              std::optional<utils::Uuid> session = std::nullopt) {
    return utils::block_on(host_->reset_session_to_process(session.value_or(session_), target, perform, force));
  }
  std::vector<bool> dropped() const {
    return {process_row(p1_).dropped, process_row(p2_).dropped, process_row(p3_).dropped};
  }

  std::optional<test::GitRepo> worktree_;
  std::string c1_, c2_;
  utils::Uuid p1_, p2_, p3_;
};

TEST_F(SessionReset, StopsRunsThenResetsThenDrops) {
  const auto running = process("2026-01-01 00:00:04.000", "running");
  // Created half a second before the first run, so it lies ahead of the target and must be neither
  // dropped nor stopped.
  const auto dev_server = process("2026-01-01 00:00:00.500", "running", "devserver");
  ASSERT_TRUE(reset(p2_));
  EXPECT_EQ(worktree_->head(), c1_);
  EXPECT_EQ(dropped(), (std::vector<bool>{false, true, true}));
  EXPECT_TRUE(process_row(running).dropped);
  // The agent run was stopped while the worktree was still at c2, before the check.
  EXPECT_EQ(process_row(running).status, ExecutionProcessStatus::killed);
  // A single entry shows that one run was stopped, and c2 that the reset to c1 had not happened
  // yet.
  EXPECT_EQ(host_->heads_at_stop, std::vector<std::string>{c2_});
  EXPECT_EQ(host_->checked_after_stops, 1u);
  EXPECT_EQ(process_row(dev_server).status, ExecutionProcessStatus::running);
  EXPECT_FALSE(process_row(dev_server).dropped);
}

TEST_F(SessionReset, TargetWithoutStateTakesTheLatestEarlierEndCommit) {
  // Another session's later process and one created at the target's own
  // instant never count; the dropped p2 still does.
  const auto other_session = add_session(workspace_id_, "CODEX", "2026-01-01 00:00:00.000");
  // Both decoys end at base: had either been chosen, HEAD would land there instead of at c2.
  state(process("2026-01-01 00:00:02.500", "completed", "codingagent", other_session), c1_, base_);
  state(process("2026-01-01 00:00:03.000"), c1_, base_);
  ASSERT_TRUE(db::execute(pool(), "UPDATE execution_processes SET dropped = TRUE WHERE id = ?", p2_));
  // Moves HEAD past c2, so that finding it at c2 afterwards proves a reset took place.
  worktree_->write("a.txt", "three\n");
  worktree_->commit_all("three");
  ASSERT_TRUE(reset(p3_));
  EXPECT_EQ(worktree_->head(), c2_);
}

TEST_F(SessionReset, FirstProcessWithoutCommitsOnlyDrops) {
  // Precedes all the other runs and has no state, so neither its own commit nor an earlier one can
  // be found.
  const auto first = process("2026-01-01 00:00:00.100");
  ASSERT_TRUE(reset(first));
  EXPECT_EQ(worktree_->head(), c2_);
  EXPECT_EQ(dropped(), (std::vector<bool>{true, true, true}));
}

TEST_F(SessionReset, ResetsLeftOutStillDrop) {
  struct Case {
    bool perform, force;
    ContainerResult<bool> clean;
    bool moved;
  } cases[] = {
      {false, false, true, false},
      {true, false, false, false},                                     // dirty, not forced
      {true, true, false, true},                                       // dirty, forced
      {true, false, std::unexpected(ContainerError::other("x")), true},  // a failed check counts as clean
  };
  for (const auto& c : cases) {
    // The cases share one worktree and one set of rows, so HEAD and the dropped flags are put back
    // before each.
    worktree_->git({"reset", "--hard", c2_});
    ASSERT_TRUE(db::execute(pool(), "UPDATE execution_processes SET dropped = FALSE"));
    host_->clean = c.clean;
    ASSERT_TRUE(reset(p2_, c.perform, c.force));
    EXPECT_EQ(worktree_->head(), c.moved ? c1_ : c2_) << c.perform << c.force;
    EXPECT_EQ(dropped(), (std::vector<bool>{false, true, true}));
  }
}

TEST_F(SessionReset, RefusesBeforeChangingAnything) {
  const auto other_session = add_session(workspace_id_, "CODEX", "2026-01-01 00:00:00.000");
  // Serves as a probe: had the refusal come after the stop, this run would no longer be running.
  const auto running = process("2026-01-01 00:00:04.000", "running");
  EXPECT_EQ(reset(p2_, true, false, other_session).error().to_string(), "Process does not belong to this session");
  EXPECT_EQ(reset(utils::Uuid::new_v4()).error().to_string(), "Process not found");
  EXPECT_EQ(worktree_->head(), c2_);
  EXPECT_EQ(dropped(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(process_row(running).status, ExecutionProcessStatus::running);
}

TEST_F(SessionReset, EarlierResetsStack) {
  // The target has no state, so the end commit of the second run is taken; that is c2, where HEAD
  // already stands.
  ASSERT_TRUE(reset(p3_));
  EXPECT_EQ(dropped(), (std::vector<bool>{false, false, true}));
  // Goes further back over a process that is already dropped, which stays dropped.
  ASSERT_TRUE(reset(p2_));
  EXPECT_EQ(dropped(), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(worktree_->head(), c1_);
}

}  // namespace
}  // namespace zq::services::container
