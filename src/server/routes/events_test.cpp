/*
 * Checks the live feeds from the client's end: the server-sent events of /api/events and the task
 * and project sockets. Each socket test expects the same sequence, a snapshot, then a Ready
 * message, then one patch per change. Records reach the feeds a little after they are stored, so
 * the tests sleep between making a record and connecting, which settles whether it arrives as
 * history or as a live change. Failures on the server's side are observed through its log lines.
 */
#include "server/routes/live_routes_fixture.h"

#include "tests/support/log_capture.h"

#include <thread>

namespace zq::server::routes::testing {
namespace {

using namespace std::chrono_literals;
using Kind = test::WsClient::Event::Kind;

TEST_F(LiveRoutes, EventsReplayThenGoLiveThenKeepAlive) {
  auto p = project();
  std::this_thread::sleep_for(200ms);  // published before the task's
  auto t = task(p);
  // Gives the task time to reach the store before the request, so that it is replayed as history.
  std::this_thread::sleep_for(200ms);
  test::HttpClient client(server_->port());
  // Sent raw because the response has no end: the test reads up to a marker instead of waiting for
  // a complete body.
  client.send_raw("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n" +
                  test::authorization_line(server_->port()) + "\r\n");
  auto replay = client.read_until("/tasks/" + t.to_string(), 10s);
  ASSERT_NE(replay.find("text/event-stream"), std::string::npos) << replay;
  const auto project_at = replay.find("event: json_patch\ndata: [{\"op\":\"add\",\"path\":\"/projects/" + p.to_string());
  ASSERT_NE(project_at, std::string::npos) << replay;
  EXPECT_LT(project_at, replay.find("/tasks/" + t.to_string())) << "retained history in order";

  auto live = task(p, "live");
  EXPECT_NE(client.read_until("/tasks/" + live.to_string(), 10s).find("event: json_patch"), std::string::npos);
  // A line with just a colon is an empty comment in the event stream format, which clients ignore.
  // It appears once nothing else has been sent for a while.
  auto quiet = client.read_until(":\n\n", 5s);
  EXPECT_NE(quiet.find(":\n\n"), std::string::npos) << "a keep-alive comment on a quiet stream";
}

TEST_F(LiveRoutes, TaskSocketRefusalsComeBeforeTheUpgrade) {
  // A full set of upgrade headers, so the refusals below are due to project_id and not to a faulty
  // handshake.
  const test::HeaderList upgrade = {{"Connection", "Upgrade"},
                                    {"Upgrade", "websocket"},
                                    {"Sec-WebSocket-Version", "13"},
                                    {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  test::HttpClient client(server_->port());
  auto missing = client.get("/api/tasks/stream/ws", upgrade);
  EXPECT_EQ(missing.status, 400u);
  EXPECT_EQ(refusal_message(missing), "project_id is required for WebSocket stream");

  EXPECT_EQ(test::HttpClient(server_->port()).get("/api/tasks/stream/ws?project_id=nope", upgrade).status, 400u);
  EXPECT_NE(call("GET", "/api/tasks/stream/ws?project_id=" + project().to_string()).status, 200u)
      << "a plain request is no upgrade";
}

TEST_F(LiveRoutes, TaskSocketServesItsProjectWithPingsAndIgnoresTheClient) {
  auto mine = project();
  auto theirs = project();
  auto existing = task(mine, "existing");
  // Lets the existing task settle first. If it were published after the connection, it could
  // arrive as an extra patch where the test expects the new task.
  std::this_thread::sleep_for(200ms);
  auto ws = test::WsClient::connect(server_->port(), "/api/tasks/stream/ws?project_id=" + mine.to_string());
  ASSERT_TRUE(ws) << ws.error().status;

  auto snapshot = first_op(next_text(*ws));
  EXPECT_EQ(snapshot["path"], "/tasks");
  EXPECT_TRUE(snapshot["value"].contains(existing.to_string()));
  EXPECT_EQ(next_text(*ws), R"({"Ready":true})");

  ws->send_text("client frames are read and dropped");
  // Made before the wanted task on purpose: if it leaked through, it would be the next frame and
  // the path check below would fail.
  task(theirs, "not for this board");
  auto added = task(mine, "for this board");
  auto op = first_op(next_text(*ws));
  EXPECT_EQ(op["op"], "add");
  EXPECT_EQ(op["path"], "/tasks/" + added.to_string()) << "the other project's task never arrives";

  auto ping = ws->next(5s);
  EXPECT_EQ(ping.kind, Kind::ping);
  EXPECT_TRUE(ping.data.empty());
}

TEST_F(LiveRoutes, ASilentClientIsNoticedAtTheNextSend) {
  auto p = project();
  std::this_thread::sleep_for(100ms);
  // Capturing starts before the connection, so the warning cannot be missed.
  test::LogCapture logs;
  {
    auto ws = test::WsClient::connect(server_->port(), "/api/tasks/stream/ws?project_id=" + p.to_string());
    ASSERT_TRUE(ws);
    // Reads the snapshot and the Ready message, so the server is already forwarding when the
    // client goes away at the end of this block.
    next_text(*ws);
    next_text(*ws);
  }
  // The first ping after the client left still goes out (the kernel takes it
  // and the peer answers with a reset), so the second one, two periods of
  // 10 s after the connection opened, is the one that fails: wait past it.
  for (int i = 0; i < 600 && logs.count("WS heartbeat ping send failed, closing connection") == 0; ++i)
    std::this_thread::sleep_for(50ms);
  // The wait above gives up after 600 x 50 ms = 30 s. One line is expected, since the first failed
  // ping ends the connection and no further ping follows.
  EXPECT_EQ(logs.count("WS heartbeat ping send failed, closing connection"), 1);
}

TEST_F(LiveRoutes, AStreamThatCannotOpenDropsTheSocketAfterAWarning) {
  auto p = project();
  // Breaks the query that opens the task stream while leaving the upgrade itself intact.
  sql("ALTER TABLE tasks RENAME COLUMN title TO title_gone");
  test::LogCapture logs;
  auto ws = test::WsClient::connect(server_->port(), "/api/tasks/stream/ws?project_id=" + p.to_string());
  // The connection still succeeds, because the stream is opened after the upgrade. The client
  // learns of the failure from the socket ending.
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws->next(10s).kind, Kind::ended) << "no frame, no close frame";
  EXPECT_EQ(logs.count("tasks WS closed: "), 1);
  sql("ALTER TABLE tasks RENAME COLUMN title_gone TO title");
}

TEST_F(LiveRoutes, ProjectSocketServesVisibleProjects) {
  auto before = project();
  std::this_thread::sleep_for(100ms);
  auto ws = test::WsClient::connect(server_->port(), "/api/projects/stream/ws");
  ASSERT_TRUE(ws) << ws.error().status;
  EXPECT_TRUE(first_op(next_text(*ws))["value"].contains(before.to_string()));
  EXPECT_EQ(next_text(*ws), R"({"Ready":true})");
  auto after = project();
  // The first frame after Ready must already be the new project's patch; the one made earlier was
  // in the snapshot.
  EXPECT_EQ(first_op(next_text(*ws))["path"], "/projects/" + after.to_string());
}

}  // namespace
}  // namespace zq::server::routes::testing
