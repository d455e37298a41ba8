/*
 * Tests the one-message queue of a session, first through its statuses and events alone, then
 * against a running agent that finishes, is killed or is interrupted. running() starts an agent
 * that a script keeps busy, the test queues a message meanwhile, and settle() waits until the
 * session is quiet. prompts() then tells from the stored runs whether the message was started.
 */
#include "server/routes/analytics_collector.h"
#include "server/routes/sessions/session_routes_fixture.h"

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

class SessionQueue : public SessionRoutesTest {
 protected:
  std::string queue_path(const utils::Uuid& session) { return "/api/sessions/" + session.to_string() + "/queue"; }
  Json message(const std::string& text) { return {{"message", text}, {"executor_profile_id", claude()}}; }
  // A session whose agent is running (the follow-up's process), held by `scenario`.
  std::pair<utils::Uuid, Json> running(const std::vector<std::string>& scenario) {
    auto a = attempt();
    const auto session = open_session(a.workspace_id);
    agent_plays("FAKE", scenario);
    auto process = data(follow_up(session, {{"prompt", "work"}, {"executor_profile_id", claude()}}));
    // Changed after the first run was started, so this script is for the run that the queued
    // message may start. That run ends by itself, and settle() can return.
    agent_plays("FAKE", claude_scenarios::no_change());
    return {session, process};
  }
  // The prompts of the session's agent runs, oldest first.
  std::vector<std::string> prompts(const utils::Uuid& session) {
    std::vector<std::string> out;
    for (const auto& run : runs_of(session)) {
      auto action = run.get_executor_action();
      // A run whose action cannot be read is skipped, as is one without a prompt, so the result
      // holds just what agents were told.
      if (!action) continue;
      const auto typ = Json::parse(utils::json::to_json((*action)->typ));
      if (typ.contains("prompt")) out.push_back(typ["prompt"].get<std::string>());
    }
    return out;
  }
};

TEST_F(SessionQueue, KeepsOneMessageAndReportsEachChange) {
  AnalyticsCollector analytics(*state_);
  // The router is built anew after the collector is in place, so the routes under test report to
  // it.
  server_.emplace(router(*state_));
  auto a = attempt();
  const auto session = open_session(a.workspace_id);
  const auto path = queue_path(session);

  EXPECT_EQ(data(get(path)), Json({{"status", "empty"}}));
  data(send("POST", path, message("first")));
  auto second = data(send("POST", path, message("second")));
  EXPECT_EQ(second["status"], "queued");
  EXPECT_TRUE(second["message"]["data"]["image_ids"].is_null());
  // Reading gives back exactly what queueing answered, and reading twice shows that a read does
  // not take the message out.
  EXPECT_EQ(data(get(path)), second);
  EXPECT_EQ(second["message"]["data"]["message"], "second");

  EXPECT_EQ(send("POST", path, Json{{"message", "no profile"}}).status, 422u);
  EXPECT_EQ(data(get(path)), second) << "a refused body leaves the queue as it was";

  EXPECT_EQ(data(send("DELETE", path)), Json({{"status", "empty"}}));
  EXPECT_EQ(data(send("DELETE", path)), Json({{"status", "empty"}})) << "nothing queued is no error";
  EXPECT_EQ(data(get(path)), Json({{"status", "empty"}}));

  // Other routes of the test (the attempt's start) send events of their own.
  const auto seen = [&](const std::string& name) {
    auto events = analytics.events();
    return std::ranges::count_if(events, [&](const auto& e) { return e.name == name; });
  };
  // Polled, because the events may arrive after the replies. Two of each are expected: the refused
  // body sends none, while the second DELETE counts although nothing was queued.
  EXPECT_TRUE(eventually([&] { return seen("follow_up_queued") == 2 && seen("follow_up_queue_cancelled") == 2; },
                         std::chrono::seconds(20)));
  EXPECT_EQ(get("/api/sessions/" + utils::Uuid::new_v4().to_string() + "/queue").status, 404u);
}

TEST_F(SessionQueue, AQueuedMessageStartsWhenTheRunningAgentFinishes) {
  const auto gate = tmp_.path() / "go";
  // The agent waits for the gate file, which is created after the message is queued. The run
  // therefore cannot finish too early, and the order does not depend on timing.
  auto [session, process] = running(claude_run({waits_for(gate)}));
  data(send("POST", queue_path(session), message("next, please")));
  std::ofstream(gate) << "";
  settle(session);

  EXPECT_EQ(data(get(queue_path(session))), Json({{"status", "empty"}}));
  EXPECT_EQ(prompts(session), (std::vector<std::string>{"work", "next, please"}));
  EXPECT_EQ(runs_of(session).back().status, db::models::ExecutionProcessStatus::completed);
}

TEST_F(SessionQueue, AQueuedMessageIsDiscardedWhenTheRunIsKilled) {
  auto [session, process] = running(claude_scenarios::interrupt());
  data(send("POST", queue_path(session), message("never sent")));
  // Stopping ends the run as killed, and that takes the message out of the queue without starting
  // it. The queue is empty as after a normal end, so the prompts have to tell the two apart.
  EXPECT_EQ(send("POST", "/api/execution-processes/" + process["id"].get<std::string>() + "/stop").status, 200u);
  settle(session);

  EXPECT_EQ(data(get(queue_path(session))), Json({{"status", "empty"}}));
  EXPECT_EQ(prompts(session), (std::vector<std::string>{"work"}));
}

TEST_F(SessionQueue, SendNowInterruptsTheRunningAgentAndStartsTheMessage) {
  auto [session, process] = running(claude_scenarios::interrupt());
  // No stop and no gate here: the script holds the agent until it is interrupted, so "right now"
  // can start only because this request ended the first run.
  auto queued = data(send("POST", queue_path(session) + "/send-now", message("right now")));
  EXPECT_EQ(queued["status"], "queued");
  settle(session);

  EXPECT_EQ(prompts(session), (std::vector<std::string>{"work", "right now"}));
  EXPECT_EQ(data(get(queue_path(session))), Json({{"status", "empty"}}));
}

}  // namespace
}  // namespace zq::server::routes::testing
