/*
 * Runs the record streams against a test database and events store, and checks what reaches a
 * client. A test writes records, waits for the patches these cause, opens a stream and reads its
 * snapshot and ready marker. It then pushes hand-made patches followed by a text marker and
 * compares compact descriptions of what comes out. The lagging fixture repeats this with a tiny
 * channel, so that messages are lost on purpose.
 */
#include "services/live/events/feed_test_fixture.h"

#include "db/models/execution_process.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "services/live/events/patches.h"
#include "services/live/events/types.h"
#include "tests/support/log_capture.h"

#include <thread>

namespace zq::services::events {
namespace {

using namespace std::chrono_literals;
using namespace db::models;
using nlohmann::ordered_json;
using testing::FeedTest;

// What a stream item is, compactly: the first operation's "op path", a
// marker's text, "ready", or "error: …".
std::string describe(const std::optional<StreamItem>& item) {
  if (!item) return "end";
  if (!*item) return "error: " + item->error();
  const auto& msg = **item;
  if (msg.is<utils::LogMsg::Ready>()) return "ready";
  if (auto* out = msg.as<utils::LogMsg::Stdout>()) return out->text;
  // Anything that gets this far must be a patch with at least one operation.
  const auto& op = msg.as<utils::LogMsg::JsonPatch>()->operations->front();
  return op["op"].get<std::string>() + " " + op["path"].get<std::string>();
}

// The item must hold a patch. The reference points into it, so a temporary item serves only within
// the same full expression.
const ordered_json& first_op(const std::optional<StreamItem>& item) {
  return (**item).as<utils::LogMsg::JsonPatch>()->operations->front();
}

class StreamsTest : public FeedTest {
 protected:
  explicit StreamsTest(std::size_t capacity = utils::MsgStore::kChannelCapacity) : FeedTest(capacity) {}

  // Blocks until an item arrives, so a test must not call it when everything pushed is going to be
  // dropped.
  std::optional<StreamItem> next(EventStream& s) { return utils::block_on(s->next()); }
  // The items up to and including the marker pushed after `patches`.
  std::vector<std::string> through_marker(EventStream& s, std::vector<utils::LogMsg> patches) {
    // Everything is pushed before anything is read, so the batch has to fit the channel or the
    // stream would lag. The marker passes every filter as plain text, which proves that the
    // missing patches were dropped and are not merely late.
    for (auto& p : patches) store_->push(std::move(p));
    store_->push(utils::LogMsg::stdout_text("marker"));
    std::vector<std::string> out;
    // The empty test comes first because back() on an empty vector is undefined. Stopping at "end"
    // keeps a closed stream from looping for ever.
    while (out.empty() || out.back() != "marker") {
      out.push_back(describe(next(s)));
      if (out.back() == "end") break;
    }
    return out;
  }
  static utils::LogMsg msg(JsonPatch p) { return utils::LogMsg{std::move(p)}; }
  // The entry number 99 shows up in the path, so an event that passes is described as "add
  // /entries/99".
  static utils::LogMsg event(RecordTypes record) {
    return utils::LogMsg::json_patch(
        ordered_json::array({utils::json::to_ordered_json(make_event_patch(99, ChangeKind::update, std::move(record)))}));
  }
  // The value 1 is no record, so such a patch can pass only where a filter looks at nothing but
  // the path.
  static utils::LogMsg at(std::string_view op, std::string_view path) {
    ordered_json operation = ordered_json::object();
    operation["op"] = std::string(op);
    operation["path"] = std::string(path);
    operation["value"] = 1;
    return utils::LogMsg::json_patch(ordered_json::array({std::move(operation)}));
  }
  // The first dereference opens the query result, the second the optional row; the row must exist.
  TaskWithAttemptStatus board_row(const utils::Uuid& id) {
    return **Task::find_by_id_with_attempt_status(pool(), id);
  }
};

TEST_F(StreamsTest, TasksStreamOpensWithItsProjectAndKeepsOnlyWhatConcernsIt) {
  auto a = project("a");
  auto b = project("b");
  auto t1 = task(a, "one");
  std::this_thread::sleep_for(5ms);  // creation times a millisecond apart at least
  auto t2 = task(a, "two");
  auto other = task(b, "other");
  auto w = workspace(t1);
  auto other_w = workspace(other);
  // The setup's own patches are waited for before the stream opens, so they do not mix with those
  // pushed later.
  ASSERT_TRUE(wait_for_ops(9)) << ::testing::PrintToString(op_paths());
  settle();

  auto opened = utils::block_on(service_->stream_tasks_raw(a));
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto& s = *opened;
  auto snapshot = next(s);
  EXPECT_EQ(describe(snapshot), "replace /tasks");
  std::vector<std::string> keys;
  for (const auto& [k, v] : first_op(snapshot)["value"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{t2.to_string(), t1.to_string()})) << "the project's tasks, newest first";
  EXPECT_EQ(describe(next(s)), "ready");

  // Only this copy claims project a; the database still has the task in b. The filter must
  // therefore go by the value in the patch.
  auto moved = board_row(other);
  moved.project_id = a;
  // Four of the eleven pass: the removal, though its task is in b, the deleted task of a, the
  // workspace whose task t1 leads to a, and the moved row. Dropped are the row in b, the events
  // with no project or no task, those leading to b, the progress patch and the "move".
  auto items = through_marker(
      s, {msg(task_patch::add(board_row(other))), msg(task_patch::remove(other)), event(DeletedTask{1, {}, other}),
          event(DeletedTask{2, a, t1}), event(**Workspace::find_by_id(pool(), w)),
          event(**Workspace::find_by_id(pool(), other_w)), event(DeletedWorkspace{3, other}),
          event(DeletedWorkspace{4, {}}), at("add", "/pageindex_progress"), at("move", "/tasks/x"),
          msg(task_patch::replace(moved))});
  EXPECT_EQ(items, (std::vector<std::string>{"remove /tasks/" + other.to_string(), "add /entries/99", "add /entries/99",
                                             "replace /tasks/" + other.to_string(), "marker"}));
}

TEST_F(StreamsTest, ProjectsStreamShowsVisibleProjectsAndIndexProgress) {
  auto hidden = project("h", true);
  auto visible = project("v");
  ASSERT_TRUE(wait_for_ops(2));
  settle();
  auto opened = utils::block_on(service_->stream_projects_raw());
  ASSERT_TRUE(opened);
  auto& s = *opened;
  auto snapshot = next(s);
  EXPECT_TRUE(first_op(snapshot)["value"].contains(visible.to_string()));
  EXPECT_FALSE(first_op(snapshot)["value"].contains(hidden.to_string()));
  EXPECT_EQ(describe(next(s)), "ready");
  // The task patch and the deletion event are dropped by their paths; the project removal and the
  // progress patch pass.
  auto items = through_marker(s, {at("add", "/tasks/x"), event(DeletedProject{1, visible}),
                                  msg(project_patch::remove(visible)), at("replace", "/pageindex_progress")});
  EXPECT_EQ(items, (std::vector<std::string>{"remove /projects/" + visible.to_string(), "replace /pageindex_progress",
                                             "marker"}));
}

TEST_F(StreamsTest, WorkspacesStreamFilteredByArchivedRewritesMoves) {
  auto t = task(project());
  auto w = workspace(t);
  ASSERT_TRUE(wait_for_ops(4));
  settle();
  auto row = **Workspace::find_by_id_with_status(pool(), w);
  // Changed in memory alone, so the stored workspace still belongs in the unarchived snapshot.
  auto archived = row;
  archived.archived = true;

  auto opened = utils::block_on(service_->stream_workspaces_raw(false, std::nullopt));
  ASSERT_TRUE(opened);
  auto& s = *opened;
  EXPECT_TRUE(first_op(next(s))["value"].contains(w.to_string()));
  EXPECT_EQ(describe(next(s)), "ready");
  // The archived row leaves the view as "remove", the unarchived "replace" comes back as "add",
  // the "add" passes as it is, and the task patch is dropped.
  auto items = through_marker(s, {msg(workspace_patch::replace(archived)), msg(workspace_patch::replace(row)),
                                  msg(workspace_patch::add(row)), msg(task_patch::remove(t))});
  EXPECT_EQ(items, (std::vector<std::string>{"remove /workspaces/" + w.to_string(), "add /workspaces/" + w.to_string(),
                                             "add /workspaces/" + w.to_string(), "marker"}));

  auto unfiltered = utils::block_on(service_->stream_workspaces_raw(std::nullopt, 10));
  ASSERT_TRUE(unfiltered);
  // Takes the snapshot and the ready marker out of the way.
  next(*unfiltered);
  next(*unfiltered);
  EXPECT_EQ(through_marker(*unfiltered, {msg(workspace_patch::replace(archived))}),
            (std::vector<std::string>{"replace /workspaces/" + w.to_string(), "marker"}));
}

TEST_F(StreamsTest, SessionStreamHidesDroppedProcesses) {
  auto t = task(project());
  auto s_id = session(workspace(t));
  auto other_session = session(workspace(t));
  auto kept = process(s_id);
  auto dropped = process(s_id, true);
  auto elsewhere = process(other_session);
  ASSERT_TRUE(wait_for_ops(15)) << ::testing::PrintToString(op_paths());
  settle();
  auto row = [&](const utils::Uuid& id) { return **ExecutionProcess::find_by_id(pool(), id); };

  auto opened = utils::block_on(service_->stream_execution_processes_for_session_raw(s_id, false));
  ASSERT_TRUE(opened);
  auto& s = *opened;
  auto snapshot = next(s);
  EXPECT_TRUE(first_op(snapshot)["value"].contains(kept.to_string()));
  EXPECT_FALSE(first_op(snapshot)["value"].contains(dropped.to_string()));
  EXPECT_EQ(describe(next(s)), "ready");
  // Both the patch and the event for the dropped process come out as removals of its record. What
  // belongs to the other session is dropped, except the last removal, whose path tells no session.
  auto items = through_marker(
      s, {msg(execution_process_patch::replace(row(dropped))), msg(execution_process_patch::replace(row(kept))),
          msg(execution_process_patch::add(row(elsewhere))), event(row(dropped)), event(row(elsewhere)),
          event(DeletedExecutionProcess{1, s_id, kept}), event(DeletedExecutionProcess{2, other_session, elsewhere}),
          msg(execution_process_patch::remove(elsewhere))});
  const auto path = [](const utils::Uuid& id) { return execution_process_path(id); };
  EXPECT_EQ(items, (std::vector<std::string>{"remove " + path(dropped), "replace " + path(kept), "remove " + path(dropped),
                                             "add /entries/99", "remove " + path(elsewhere), "marker"}));
}

TEST_F(StreamsTest, ScratchStreamFollowsOneDraft) {
  const auto id = utils::Uuid::new_v4();
  auto s = utils::block_on(service_->stream_scratch_raw(id, ScratchType::DRAFT_TASK));
  auto snapshot = next(s);
  EXPECT_EQ(describe(snapshot), "replace /scratch");
  EXPECT_TRUE(first_op(snapshot)["value"].is_null()) << "no such draft";
  EXPECT_EQ(describe(next(s)), "ready");
  // Captures `id` by reference; the drafts differ in payload, and the payload decides the type the
  // filter sees.
  const auto draft = [&](ScratchPayload payload) {
    Scratch d;
    d.id = id;
    d.payload = std::move(payload);
    return d;
  };
  Scratch stranger = draft(std::string("x"));
  stranger.id = utils::Uuid::new_v4();
  // The first has the right id but another type, the second the right type but another id. The
  // third matches, and the removal arrives as the "replace" with the tombstone.
  auto items = through_marker(s, {msg(scratch_patch::add(draft(WorkspaceNotesData{"x"}))),
                                  msg(scratch_patch::add(stranger)), msg(scratch_patch::add(draft(std::string("x")))),
                                  msg(scratch_patch::remove(id, "DRAFT_TASK"))});
  EXPECT_EQ(items, (std::vector<std::string>{"add /scratch", "replace /scratch", "marker"}));
}

class LaggingStreamsTest : public StreamsTest {
 protected:
  // With room for two messages, the five of flood() lose three and leave two to be read.
  LaggingStreamsTest() : StreamsTest(2) {}
  void flood() {
    for (int i = 0; i < 5; ++i) store_->push(utils::LogMsg::stdout_text("flood"));
  }
};

TEST_F(LaggingStreamsTest, TasksStreamResyncsAfterLagAtMostOncePerCooldown) {
  auto p = project();
  task(p);
  ASSERT_TRUE(wait_for_ops(2));
  settle();
  // Set before opening, since a stream keeps the cooldown it was opened with. Two seconds leave
  // room for the whole-second clock, where a gap of milliseconds can already count as 1.
  service_->set_resync_cooldown(2s);
  test::LogCapture logs;
  auto opened = utils::block_on(service_->stream_tasks_raw(p));
  ASSERT_TRUE(opened);
  auto& s = *opened;
  // The snapshot and the ready marker do not touch the channel, so the flood below starts from an
  // empty one.
  next(s);
  next(s);

  // Of five messages three are lost, hence skipped=3; the notice becomes the snapshot and the two
  // survivors follow.
  flood();
  EXPECT_EQ(describe(next(s)), "replace /tasks") << "a fresh snapshot";
  EXPECT_EQ(logs.count("tasks stream lagged; resyncing snapshot skipped=3 project_id=" + p.to_string()), 1);
  EXPECT_EQ(describe(next(s)), "flood");
  EXPECT_EQ(describe(next(s)), "flood");

  flood();
  EXPECT_EQ(describe(next(s)), "flood") << "within the cooldown the lost messages stay lost";
  EXPECT_EQ(logs.count("tasks stream lagged; skipping resync (cooldown)"), 1);
  // Takes the second survivor, which empties the channel before the next flood.
  next(s);

  // A wait of 2.1 seconds spans at least two ticks of the whole-second clock, wherever in a second
  // it starts, so the cooldown is over.
  std::this_thread::sleep_for(2100ms);
  flood();
  EXPECT_EQ(describe(next(s)), "replace /tasks");
  EXPECT_EQ(logs.count("tasks stream lagged; resyncing snapshot"), 2);
}

TEST_F(LaggingStreamsTest, OtherStreamsDropLagNotices) {
  auto opened = utils::block_on(service_->stream_workspaces_raw(std::nullopt, std::nullopt));
  ASSERT_TRUE(opened);
  auto& s = *opened;
  next(s);
  next(s);
  flood();
  // The workspace stream keeps the default on_lag, so the first item is a surviving message and no
  // new snapshot.
  EXPECT_EQ(describe(next(s)), "flood");
}

}  // namespace
}  // namespace zq::services::events
