// The live workspace list and diff sockets over loopback: the snapshot and
// its archived filter and limit, live changes, the diff route's touch, and
// the pings of their own period.
#include "server/routes/process_routes_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using OrderedJson = nlohmann::ordered_json;
using Kind = test::WsClient::Event::Kind;

// Opens real sockets and reads their JSON Patch frames. Helpers consume frames as they read, so
// the order of calls on one socket matters.
class WorkspaceLiveStreams : public ProcessRoutesTest {
 protected:
  // The time is overwritten by SQL after the insert, which gives tests a fixed sort order. It is
  // also part of the directory name, so workspaces in one test need different times to get
  // different directories.
  utils::Uuid workspace_updated_at(const std::string& updated_at, bool archived = false) {
    const auto id = workspace(task(project()), (tmp_.path() / ("ws-" + updated_at)).string());
    sql("UPDATE workspaces SET updated_at = ?, archived = ? WHERE id = ?", updated_at, archived, id);
    return id;
  }
  // The ids of the snapshot frame, in its order, once the Ready frame followed it.
  std::vector<std::string> snapshot_ids(test::WsClient& ws) {
    // The ordered JSON type keeps keys as they were sent, which is what makes the snapshot's order
    // testable; the default type would sort them. Parsing without exceptions turns bad text into a
    // discarded value.
    auto frame = OrderedJson::parse(next_text(ws), nullptr, false);
    // Takes the Ready frame off the socket too, so the next read starts with the live changes.
    EXPECT_EQ(next_text(ws), R"({"Ready":true})");
    const auto& op = frame["JsonPatch"][0];
    EXPECT_EQ(frame["JsonPatch"].size(), 1u);
    EXPECT_EQ(op["op"], "replace");
    EXPECT_EQ(op["path"], "/workspaces");
    std::vector<std::string> ids;
    for (const auto& [key, value] : op["value"].items()) {
      EXPECT_EQ(value["id"], key);
      ids.push_back(key);
    }
    return ids;
  }
  // Throws instead of asserting because gtest's ASSERT macros work only in functions returning
  // void.
  test::WsClient open(const std::string& target) {
    auto ws = connect(target);
    if (!ws) throw std::runtime_error("upgrade refused: " + std::to_string(ws.error().status) + " " + ws.error().body);
    return std::move(*ws);
  }
  // The next patch with a single operation on `path` that `wanted` accepts,
  // skipping the others (the feed may still deliver changes made before the
  // socket opened).
  OrderedJson op_on(test::WsClient& ws, const std::string& path,
                    const std::function<bool(const OrderedJson&)>& wanted) {
    for (;;) {
      const auto text = next_text(ws);
      // An empty text ends the search with a null value, so callers can test is_null() and the
      // loop does not go on after the frames stop.
      if (text.empty()) return {};
      auto patch = OrderedJson::parse(text)["JsonPatch"];
      if (patch.size() == 1 && patch[0]["path"] == path && wanted(patch[0])) return patch[0];
    }
  }
  // The operation name is captured by copy, since the returned function outlives the argument.
  static std::function<bool(const OrderedJson&)> op_is(const std::string& op) {
    return [op](const OrderedJson& o) { return o["op"] == op; };
  }
};

// Six sockets with different queries stay open together, so one database change can be checked
// against several filters at once.
TEST_F(WorkspaceLiveStreams, TheListFollowsTheArchivedFilterAndTheLimitCutsOnlyTheSnapshot) {
  const auto newest = workspace_updated_at("2026-01-03 00:00:00.000");
  const auto middle = workspace_updated_at("2026-01-02 00:00:00.000");
  const auto oldest = workspace_updated_at("2026-01-01 00:00:00.000", true);
  const std::string base = "/api/task-attempts/stream/ws";

  auto all = open(base);
  EXPECT_EQ(snapshot_ids(all), (std::vector{newest.to_string(), middle.to_string(), oldest.to_string()}));
  auto two = open(base + "?limit=2");
  EXPECT_EQ(snapshot_ids(two), (std::vector{newest.to_string(), middle.to_string()}));
  auto none = open(base + "?limit=0");
  EXPECT_EQ(snapshot_ids(none), std::vector<std::string>{});
  auto negative = open(base + "?limit=-1");
  EXPECT_EQ(snapshot_ids(negative).size(), 3u) << "a negative limit cuts nothing";
  auto active = open(base + "?archived=false");
  EXPECT_EQ(snapshot_ids(active), (std::vector{newest.to_string(), middle.to_string()}));
  auto archived = open(base + "?archived=true");
  EXPECT_EQ(snapshot_ids(archived), std::vector{oldest.to_string()});

  // Live changes reach a limited list whatever the snapshot held.
  sql("UPDATE workspaces SET name = 'renamed' WHERE id = ?", oldest);
  // The oldest workspace was cut from this socket's snapshot by limit=2, yet its rename must
  // arrive.
  EXPECT_FALSE(op_on(two, "/workspaces/" + oldest.to_string(), [](const OrderedJson& o) {
                 return o["value"]["name"] == "renamed";
               }).is_null());

  sql("UPDATE workspaces SET archived = 1 WHERE id = ?", newest);
  const std::string path = "/workspaces/" + newest.to_string();
  // Archiving makes the workspace leave the active list, enter the archived one and stay in the
  // unfiltered one, so the same change is expected as remove, add and replace. The whole operation
  // is compared here, so a remove must carry no value.
  EXPECT_EQ(op_on(active, path, op_is("remove")), (OrderedJson{{"op", "remove"}, {"path", path}}));
  EXPECT_EQ(op_on(archived, path, op_is("add"))["value"]["archived"], true);
  // The condition on archived skips earlier replace patches for the same workspace.
  EXPECT_FALSE(op_on(all, path, [](const OrderedJson& o) {
                 return o["op"] == "replace" && o["value"]["archived"] == true;
               }).is_null())
      << "the feed's own patch";

  // The reverse move: the active list gets the workspace back as an add with its full value, and
  // the archived list loses it.
  sql("UPDATE workspaces SET archived = 0 WHERE id = ?", newest);
  auto back = op_on(active, path, op_is("add"));
  EXPECT_EQ(back["value"]["id"], newest.to_string());
  EXPECT_EQ(back["value"]["archived"], false);
  EXPECT_EQ(op_on(archived, path, op_is("remove")), (OrderedJson{{"op", "remove"}, {"path", path}}));

  // A value of the wrong type or a repeated key is refused during the handshake, so the client
  // sees a plain 400 and no socket.
  for (const char* bad : {"?archived=yes", "?limit=many", "?archived=true&archived=false"})
    EXPECT_EQ(refused_upgrade(base + bad).status, 400u) << bad;
}

TEST_F(WorkspaceLiveStreams, AFailedDiffStreamDropsTheSocketAfterTheTouch) {
  const auto gone = workspace_updated_at("2020-01-01 00:00:00.000");
  workspace_updated_at("2026-06-01 00:00:00.000");  // newer, yet older than now
  auto ws = open("/api/task-attempts/" + gone.to_string() + "/diff/ws");
  // The upgrade itself succeeds, since open() would have thrown otherwise; the failure shows only
  // as the end of the connection.
  EXPECT_EQ(ws.next(30s).kind, Kind::ended) << "no frame before the drop";
  auto list = open("/api/task-attempts/stream/ws");
  // With its 2020 time this workspace would sort behind the 2026 one. It can come first only if
  // the diff request moved its time to now.
  EXPECT_EQ(snapshot_ids(list).front(), gone.to_string()) << "opening the diff counts as a use";

  const std::string diff = "/api/task-attempts/" + gone.to_string() + "/diff/ws";
  for (const char* bad : {"?stats_only=maybe", "?stats_only=true&stats_only=false"})
    EXPECT_EQ(refused_upgrade(diff + bad).status, 400u) << bad;
  // With an unknown id the request is refused before any upgrade.
  EXPECT_EQ(refused_upgrade("/api/task-attempts/" + utils::Uuid::new_v4().to_string() + "/diff/ws").status, 404u);
}

// The inotify instances this process holds: each diff stream watches its
// worktree with two of them while it runs.
std::size_t inotify_instances() {
  std::size_t n = 0;
  std::error_code ec;
  // With an error_code, an unreadable directory gives an empty loop and a count of 0. A descriptor
  // closed during the walk yields an empty link target and is not counted.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(entry.path(), link_ec).string() == "anon_inode:inotify") ++n;
  }
  return n;
}

TEST_F(WorkspaceLiveStreams, TheDiffSocketFollowsTheWorktreePingsAndStopsWatchingWhenTheClientLeaves) {
  // The first period is an hour, so pings arriving within the waits below must come from the
  // second, 300 ms.
  set_heartbeats(std::chrono::hours(1), 300ms);
  auto run = running_script("sleep 60");
  // Taken before the socket opens, because the count covers the whole process; the test compares
  // against this baseline and not against zero.
  const std::size_t watching_before = inotify_instances();
  {
    auto ws = open("/api/task-attempts/" + run.workspace_id.to_string() + "/diff/ws?stats_only=true");
    EXPECT_EQ(next_text(ws), R"({"Ready":true})") << "a clean worktree";
    const fs::path worktree = fs::path(*workspace_row(run.workspace_id)->container_ref) / "api";
    std::ofstream(worktree / "new.txt") << "hello\n";
    // In a JSON Pointer "~1" stands for a slash, so the entry's key is "api/new.txt": the
    // repository's folder, then the file.
    auto added = op_on(ws, "/entries/api~1new.txt", op_is("add"));
    // With stats_only the content is left out but the counts remain: the single line "hello" gives
    // one addition.
    EXPECT_EQ(added["value"]["content"]["contentOmitted"], true) << added;
    EXPECT_EQ(added["value"]["content"]["additions"], 1) << added;
    ws.send_text("the client's frames mean nothing here");
    // Further patches may arrive between pings, so text frames are tolerated but not counted;
    // another kind of event, such as the end of the connection, fails the test.
    for (int pings = 0; pings < 2;) {
      auto e = ws.next(30s);
      ASSERT_TRUE(e.kind == Kind::ping || e.kind == Kind::text) << static_cast<int>(e.kind);
      if (e.kind == Kind::ping) ++pings;
    }
    // Checked while the socket is still open; leaving this scope destroys the client, which is how
    // it departs.
    EXPECT_GT(inotify_instances(), watching_before);
  }
  // The server notices the departure in its own time, so the count is polled until it is back at
  // the baseline.
  EXPECT_TRUE(eventually([&] { return inotify_instances() == watching_before; }, 30s))
      << "the stream's watchers end with the socket";
}

TEST_F(WorkspaceLiveStreams, QuietSocketsPingAtTheirOwnPeriodAndIgnoreTheClientsFrames) {
  set_heartbeats(std::chrono::hours(1), 300ms);
  // No archived workspace exists, so the snapshot is empty and no change follows. That is why each
  // event below must be a ping, with no text frames to skip.
  auto list = open("/api/task-attempts/stream/ws?archived=true");
  EXPECT_TRUE(snapshot_ids(list).empty());
  // Neither a text nor a binary frame from the client may bring a reply or close the socket.
  list.send_text("the client's frames mean nothing here");
  list.send_binary("nor do these");
  for (int i = 0; i < 2; ++i) {
    auto e = list.next(30s);
    ASSERT_EQ(e.kind, Kind::ping);
    EXPECT_TRUE(e.data.empty());
  }
}

}  // namespace
}  // namespace zq::server::routes::testing
