/*
 * Runs the change hooks against a real database file and checks the patches that reach the store.
 * Rows are written through the hooked pool, jobs publish them from other threads, and the tests
 * wait for a number of patches before they look at one by index. Removals are the exception: they
 * are pushed during the commit, so they can be checked as soon as the write returns. Where a test
 * claims that nothing more is published, it first settles, giving running jobs time to finish.
 */
#include "services/live/events/feed_test_fixture.h"

#include "db/models/scratch.h"
#include "db/transaction.h"
#include "tests/support/log_capture.h"

#include <thread>

namespace zq::services::events {
namespace {

using namespace std::chrono_literals;
using testing::FeedTest;

class HooksTest : public FeedTest {};

TEST_F(HooksTest, InsertUpdateDeleteOfATask) {
  auto p = project();
  // Waiting after each write fixes the order, as two jobs in flight could publish either way
  // round: the project is patch 0, the task 1, its update 2.
  ASSERT_TRUE(wait_for_ops(1));
  auto t = task(p);
  ASSERT_TRUE(wait_for_ops(2));
  auto added = ops()[1];
  EXPECT_EQ(added["op"], "add");
  EXPECT_EQ(added["path"], "/tasks/" + t.to_string());
  EXPECT_EQ(added["value"]["has_in_progress_attempt"], false) << "the task comes with its attempt state";

  sql("UPDATE tasks SET title = 'renamed' WHERE id = ?", t);
  ASSERT_TRUE(wait_for_ops(3));
  EXPECT_EQ(ops()[2]["op"], "replace");
  EXPECT_EQ(ops()[2]["value"]["title"], "renamed");

  sql("DELETE FROM tasks WHERE id = ?", t);
  // No wait is needed: the commit hook pushed the removal on this thread before the statement
  // returned.
  EXPECT_EQ(op_paths().back(), "remove /tasks/" + t.to_string()) << "a deletion is published at once";
  // The deletion also started a job, which must end without a patch; the total stays at project,
  // add, replace and remove.
  settle();
  EXPECT_EQ(ops().size(), 4u) << "and nothing more for it";
}

// Inserted and deleted in one transaction: the row is gone before any read,
// however slow the machine.
TEST_F(HooksTest, RowsGoneBeforeTheirReadBecomeNumberedEventPatches) {
  auto p = project();
  ASSERT_TRUE(wait_for_ops(1));
  // Leaves two patches per call: the removal queued by the delete, and an event patch from the
  // insert's job, which finds no row. The delete's own job adds none. A failed assertion in here
  // ends only the lambda, not the test.
  const auto insert_and_delete = [&](std::string_view insert, std::string_view table, const utils::Uuid& id,
                                     const utils::Uuid& parent) {
    auto tx = db::Transaction::begin(pool());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db::execute(*tx, insert, id, parent));
    ASSERT_TRUE(db::execute(*tx, "DELETE FROM " + std::string(table) + " WHERE id = ?", id));
    ASSERT_TRUE(tx->commit());
  };
  // The removal comes at the commit, the event patch after the reads: the
  // two may arrive in either order.
  const auto entry_among = [&](std::size_t from) {
    auto all = ops();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i]["path"].get<std::string>().starts_with("/entries/")) return all[i];
    // With no entry found the result is null, so the caller's comparisons fail instead of reading
    // past the end.
    return nlohmann::ordered_json();
  };
  auto t = utils::Uuid::new_v4();
  insert_and_delete("INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 't')", "tasks", t, p);
  // One patch for the project and two for the task; the event patch comes only after the third
  // read has found nothing.
  ASSERT_TRUE(wait_for_ops(3));
  EXPECT_NE(std::ranges::count(op_paths(), "remove /tasks/" + t.to_string()), 0);
  auto entry = entry_among(1);
  EXPECT_EQ(entry["path"], "/entries/1") << "the first event patch of a run is entry 1";
  EXPECT_EQ(entry["value"]["db_op"], "insert");
  EXPECT_EQ(entry["value"]["record"]["type"], "DELETED_TASK");
  EXPECT_TRUE(entry["value"]["record"]["data"]["rowid"].is_number_integer());
  EXPECT_TRUE(entry["value"]["record"]["data"]["project_id"].is_null());
  EXPECT_TRUE(entry["value"]["record"]["data"]["task_id"].is_null());

  auto t2 = task(p);
  ASSERT_TRUE(wait_for_ops(4));
  auto w = utils::Uuid::new_v4();
  insert_and_delete("INSERT INTO workspaces (id, task_id, branch) VALUES (?, ?, 'b')", "workspaces", w, t2);
  // Four patches so far, plus the removal and the event patch. The task t2 is not republished,
  // because that happens only when the workspace row is found.
  ASSERT_TRUE(wait_for_ops(6));
  settle();
  ASSERT_EQ(ops().size(), 6u);
  EXPECT_NE(std::ranges::count(op_paths(), "remove /workspaces/" + w.to_string()), 0);
  // The search starts at 4 to pass over the first entry.
  auto last = entry_among(4);
  EXPECT_EQ(last["path"], "/entries/2") << "numbers go on across tables";
  EXPECT_EQ(last["value"]["record"]["type"], "DELETED_WORKSPACE");
}

TEST_F(HooksTest, ATaskCommittedLateIsFoundByALaterRead) {
  auto p = project();
  ASSERT_TRUE(wait_for_ops(1));
  auto t = utils::Uuid::new_v4();
  {
    auto tx = db::Transaction::begin(pool());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db::execute(*tx, "INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 't')", t, p));
    // Longer than the 5 ms a job waits before its first read: a job started at the insert would
    // already have looked. Jobs start in the WAL hook, so the pause merely delays the job.
    std::this_thread::sleep_for(8ms);
    ASSERT_TRUE(tx->commit());
  }
  ASSERT_TRUE(wait_for_ops(2));
  EXPECT_EQ(op_paths()[1], "add /tasks/" + t.to_string());
}

// A row re-read before its transaction commits would still hold its old
// values; the replace must carry what was committed, however late.
TEST_F(HooksTest, AnUpdateCommittedLatePublishesItsCommittedValues) {
  auto p = project("before");
  ASSERT_TRUE(wait_for_ops(1));
  {
    auto tx = db::Transaction::begin(pool());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db::execute(*tx, "UPDATE projects SET name = 'after' WHERE id = ?", p));
    // Ten times the wait before a job's first read. A project is read only once, so a job started
    // at the update would have published 'before' with no later correction.
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(tx->commit());
  }
  ASSERT_TRUE(wait_for_ops(2));
  // Gives a second, unwanted replace time to show up before the count is checked.
  settle();
  ASSERT_EQ(ops().size(), 2u);
  EXPECT_EQ(ops()[1]["value"]["name"], "after");
}

TEST_F(HooksTest, ARolledBackDeletePublishesNothingAndACommittedOneOnlyAtCommit) {
  auto p = project();
  auto t = task(p);
  ASSERT_TRUE(wait_for_ops(2));
  {
    auto tx = db::Transaction::begin(pool());
    ASSERT_TRUE(tx);
    // The pre-update hook has queued a removal at this point; the rollback has to discard it,
    // along with the queued change.
    ASSERT_TRUE(db::execute(*tx, "DELETE FROM tasks WHERE id = ?", t));
    ASSERT_TRUE(tx->rollback());
  }
  settle();
  EXPECT_EQ(ops().size(), 2u) << "the task is still there: no removal";
  {
    auto tx = db::Transaction::begin(pool());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db::execute(*tx, "DELETE FROM tasks WHERE id = ?", t));
    // The removal is queued on the connection, not yet in the store.
    EXPECT_EQ(ops().size(), 2u) << "not before the commit";
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(op_paths().back(), "remove /tasks/" + t.to_string());
}

TEST_F(HooksTest, HiddenProjectsArePublishedAsRemovals) {
  // An insert, yet published as a removal, because the flag is tested before the kind of change.
  auto hidden = project("h", true);
  ASSERT_TRUE(wait_for_ops(1));
  EXPECT_EQ(op_paths()[0], "remove /projects/" + hidden.to_string());
  auto visible = project("v");
  ASSERT_TRUE(wait_for_ops(2));
  EXPECT_EQ(op_paths()[1], "add /projects/" + visible.to_string());
  // The visible project was added under its path, so hiding it must take it away rather than
  // replace it.
  sql("UPDATE projects SET hidden = 1 WHERE id = ?", visible);
  ASSERT_TRUE(wait_for_ops(3));
  EXPECT_EQ(op_paths()[2], "remove /projects/" + visible.to_string());
}

TEST_F(HooksTest, WorkspaceAndProcessChangesRepublishWhatTheyBelongTo) {
  auto p = project();
  auto t = task(p);
  ASSERT_TRUE(wait_for_ops(2));
  auto w = workspace(t);
  // Two patches for one row: the workspace, then the task it belongs to. One job pushes both in
  // sequence, so their order can be compared exactly.
  ASSERT_TRUE(wait_for_ops(4));
  auto paths = op_paths();
  EXPECT_EQ(std::vector(paths.begin() + 2, paths.end()),
            (std::vector<std::string>{"add /workspaces/" + w.to_string(), "replace /tasks/" + t.to_string()}));
  auto s = session(w);
  settle();
  ASSERT_EQ(ops().size(), 4u) << "sessions are not watched";

  auto e = process(s);
  // The process brings three more patches, 4 + 3 = 7, again from one job and in a fixed order.
  ASSERT_TRUE(wait_for_ops(7));
  paths = op_paths();
  EXPECT_EQ(std::vector(paths.begin() + 4, paths.end()),
            (std::vector<std::string>{"add /execution_processes/" + e.to_string(), "replace /tasks/" + t.to_string(),
                                      "replace /workspaces/" + w.to_string()}));
  // Index 5 is the task's replace; the running process inserted above is what makes its attempt
  // count as in progress.
  EXPECT_EQ(ops()[5]["value"]["has_in_progress_attempt"], true);

  // Unlike an insert, a deletion does not republish the task or workspace: one more patch, 7 + 1 =
  // 8.
  sql("DELETE FROM execution_processes WHERE id = ?", e);
  settle();
  ASSERT_EQ(ops().size(), 8u);
  EXPECT_EQ(op_paths().back(), "remove /execution_processes/" + e.to_string()) << "only the removal";
}

TEST_F(HooksTest, AFailedReadIsLoggedAndTheNextChangeIsPublished) {
  auto p = project();
  ASSERT_TRUE(wait_for_ops(1));
  test::LogCapture logs;
  // Makes the re-read fail while the write still works: the update below touches only the name,
  // but reading a project needs the renamed column.
  ASSERT_TRUE(db::execute(plain_->pool(), "ALTER TABLE projects RENAME COLUMN hidden TO hidden_gone"));
  sql("UPDATE projects SET name = 'a' WHERE id = ?", p);
  // Nothing reaches the store to wait for, so the log is polled instead, for about 5 seconds at
  // most.
  for (int i = 0; i < 500 && logs.count("Failed to fetch project: ") == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(logs.count("Failed to fetch project: "), 1);
  EXPECT_EQ(ops().size(), 1u);
  // With the column back, the same row must publish normally: one failed read must not stop later
  // jobs.
  ASSERT_TRUE(db::execute(plain_->pool(), "ALTER TABLE projects RENAME COLUMN hidden_gone TO hidden"));
  sql("UPDATE projects SET name = 'b' WHERE id = ?", p);
  ASSERT_TRUE(wait_for_ops(2));
  EXPECT_EQ(ops()[1]["value"]["name"], "b");
}

// A scratch row is published as the record its store reads; one whose payload
// does not read as its kind is a failed read: logged, nothing published.
TEST_F(HooksTest, ScratchRowsArePublishedAsTheirRecord) {
  const auto id = utils::Uuid::new_v4();
  // The payload is stored with its keys in another order and an extra field, so the check below
  // tells a row read through its model from a copy of the stored text.
  sql("INSERT INTO scratch (id, scratch_type, payload) VALUES (?, 'WORKSPACE_NOTES', ?)", id,
      std::string(R"({"data":{"content":"n","x":1},"type":"WORKSPACE_NOTES"})"));
  ASSERT_TRUE(wait_for_ops(1));
  EXPECT_EQ(ops()[0]["op"], "add");
  EXPECT_EQ(ops()[0]["path"], "/scratch");
  EXPECT_EQ(ops()[0]["value"]["payload"].dump(), R"({"type":"WORKSPACE_NOTES","data":{"content":"n"}})");
  test::LogCapture logs;
  // Changes the type column only; the payload still says WORKSPACE_NOTES, so reading the row fails
  // with a mismatch.
  sql("UPDATE scratch SET scratch_type = 'PREVIEW_SETTINGS'");
  for (int i = 0; i < 500 && logs.count("Failed to fetch scratch: ") == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(logs.count("Failed to fetch scratch: TypeMismatch { expected: \"PREVIEW_SETTINGS\", actual: \"WORKSPACE_NOTES\" }"), 1);
  // The removal is still published, as it takes the id and type from the old columns and never
  // parses the payload.
  sql("DELETE FROM scratch");
  EXPECT_EQ(ops().back()["value"].dump(),
            R"({"id":")" + id.to_string() + R"(","payload":{"type":"PREVIEW_SETTINGS"},"deleted":true})");
  settle();
  // The add and the removal; the failed update in between left only a log line.
  EXPECT_EQ(ops().size(), 2u) << "nothing for the unreadable row";
}

// The store writes with statements that return the written row: each one's
// commit is published without waiting for some later write on the connection.
TEST_F(HooksTest, AWriteThatReturnsItsRowIsPublishedAtItsOwnCommit) {
  using db::models::Scratch;
  const auto id = utils::Uuid::new_v4();
  const db::models::ScratchPayload notes = db::models::WorkspaceNotesData{"n"};
  // SQLite commits an autocommit statement when it is stepped to its end or reset, so one left
  // open after its returned row would hold back the commit and its hooks.
  ASSERT_TRUE(Scratch::create(pool(), id, {notes}));
  // No other write has been made, so this patch can only come from the commit of the create
  // itself.
  ASSERT_TRUE(wait_for_ops(1));
  EXPECT_EQ(ops()[0]["op"], "add");
  ASSERT_TRUE(Scratch::update(pool(), id, db::models::ScratchType::WORKSPACE_NOTES, {notes}));
  ASSERT_TRUE(wait_for_ops(2));
  EXPECT_EQ(ops()[1]["op"], "replace");
}

}  // namespace
}  // namespace zq::services::events
