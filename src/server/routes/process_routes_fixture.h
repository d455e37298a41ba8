// For the tests of the execution-process, approval and live workspace
// routes: the attempt fixture with settable heartbeats, script runs started
// through POST /api/task-attempts (a repository whose setup script is the
// test's), finished processes written straight into the database, and
// WebSocket frame helpers. Every run a test starts is killed at its end, with
// the deployment. One per test; not thread-safe.
#pragma once

#include "db/models/execution_process_logs.h"
#include "server/routes/task_attempts/attempt_routes_fixture.h"
#include "utils/async/log_msg.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zq::server::routes::testing {

class ProcessRoutesTest : public AttemptRoutesTest {
 protected:
  // Serves the routes again with these ping periods. A client that answers
  // pings late may lose the last frame before a dropped connection (its
  // pong meets the closed socket), so only the tests of pings shorten them.
  void set_heartbeats(std::chrono::milliseconds process_sockets, std::chrono::milliseconds workspace_sockets) {
    state_->live.ws_heartbeat = process_sockets;
    state_->live.workspace_ws_heartbeat = workspace_sockets;
    server_.emplace(router(*state_));
  }

  struct Run {
    utils::Uuid workspace_id, session_id, process_id, task_id;
    std::shared_ptr<utils::MsgStore> store;  // the run's live store
  };
  // An attempt whose one repository's setup script is `script`, once that
  // script runs with its live store.
  Run running_script(const std::string& script) {
    auto repo = source("api");
    sql("UPDATE repos SET setup_script = ? WHERE id = ?", script, repo.id);
    Run run{};
    run.task_id = task(project(), "Run it", "inprogress");
    auto created = data(create_attempt(run.task_id, nlohmann::json::array({repo_input(repo.id)})));
    run.workspace_id = *utils::Uuid::parse(created["id"].get<std::string>());
    sources_.push_back(std::move(repo));
    EXPECT_TRUE(eventually([&] {
      auto id = db::fetch_optional<utils::Uuid>(
          state_->db.pool(),
          "SELECT ep.id FROM execution_processes ep JOIN sessions s ON s.id = ep.session_id "
          "WHERE s.workspace_id = ? AND ep.run_reason = 'setupscript' AND ep.status = 'running'",
          run.workspace_id);
      if (!id || !*id) return false;
      run.process_id = **id;
      run.store = deployment_->local_container()->get_msg_store_by_id(run.process_id);
      return run.store != nullptr;
    })) << "the setup script never ran";
    if (auto session = db::fetch_one<utils::Uuid>(state_->db.pool(),
                                                  "SELECT session_id FROM execution_processes WHERE id = ?",
                                                  run.process_id))
      run.session_id = *session;
    return run;
  }

  // A finished process of a new session whose stored log rows are `messages`.
  utils::Uuid finished_process(const std::vector<utils::LogMsg>& messages, const std::string& run_reason = "codingagent",
                               std::optional<utils::Uuid> session = std::nullopt) {
    if (!session) session = new_session();
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO execution_processes (id, session_id, run_reason, status, completed_at) "
        "VALUES (?, ?, ?, 'completed', strftime('%Y-%m-%d %H:%M:%f', 'now'))",
        id, *session, run_reason);
    for (const auto& m : messages) {
      auto stored = db::models::ExecutionProcessLogs::append_log_line(state_->db.pool(), id, m.to_json() + "\n");
      EXPECT_TRUE(stored);
    }
    return id;
  }
  utils::Uuid new_session() {
    auto ws = workspace(task(project()), (tmp_.path() / "ws").string());
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO sessions (id, workspace_id) VALUES (?, ?)", id, ws);
    return id;
  }

  // Runs `task` on the test runtime, where the tasks it starts live on.
  template <class T>
  static T on_runtime(boost::asio::awaitable<T> task) {
    std::optional<T> out;
    boost::asio::co_spawn(test::test_runtime().executor(), store_into(std::move(task), out), boost::asio::use_future)
        .get();
    return std::move(*out);
  }

  std::expected<test::WsClient, test::HttpReply> connect(const std::string& target) {
    return test::WsClient::connect(server_->port(), target);
  }
  // The plain HTTP answer to an upgrade request that is refused.
  test::HttpReply refused_upgrade(const std::string& target, test::HeaderList extra = {}) {
    test::HeaderList headers = {{"Connection", "Upgrade"},
                                {"Upgrade", "websocket"},
                                {"Sec-WebSocket-Version", "13"},
                                {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    headers.insert(headers.end(), extra.begin(), extra.end());
    auto reply = test::HttpClient(server_->port()).get(target, std::move(headers));
    EXPECT_NE(reply.status, 101u) << target;
    return reply;
  }
  // The next text frame, skipping pings; empty (and a failure) when none came.
  static std::string next_text(test::WsClient& ws) {
    auto e = ws.next_after_pings(std::chrono::seconds(30));
    EXPECT_EQ(e.kind, test::WsClient::Event::Kind::text) << e.data;
    return e.kind == test::WsClient::Event::Kind::text ? e.data : "";
  }
  // Every text frame until the server drops the connection.
  static std::vector<std::string> texts_until_end(test::WsClient& ws) {
    std::vector<std::string> out;
    for (;;) {
      auto e = ws.next_after_pings(std::chrono::seconds(30));
      if (e.kind != test::WsClient::Event::Kind::text) {
        EXPECT_EQ(e.kind, test::WsClient::Event::Kind::ended) << "the connection did not end";
        return out;
      }
      out.push_back(e.data);
    }
  }
  static nlohmann::json frame_json(const std::string& frame) {
    auto j = nlohmann::json::parse(frame, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << frame;
    return j;
  }

  std::vector<Source> sources_;

 private:
  template <class T>
  static boost::asio::awaitable<void> store_into(boost::asio::awaitable<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
  }
};

}  // namespace zq::server::routes::testing
