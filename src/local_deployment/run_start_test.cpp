/*
 * Starts real shell children through the container service and compares what they print with the
 * environment they should have been given. The fixture makes a workspace and a process row,
 * start() hands back the message store, and the output is read from that store once wait_for_end
 * returns. Further tests call apply_butler_mode directly on an ExecutionEnv to look at the task
 * server entry, which a child's output would not show. The last two drive spawn_within with a
 * deliberately slow spawn and a TaskGroup as its owner.
 */
#include <nlohmann/json.hpp>

#include <fstream>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "local_deployment/butler_mode.h"
#include "local_deployment/run_test_fixture.h"
#include "local_deployment/spawn_limit.h"
#include "services/assistant/ai_agent/butler_instruction.h"
#include "tests/support/log_capture.h"
#include "utils/crypto/api_token.h"
#include "utils/process/companions.h"

namespace zq::local_deployment {
namespace {

using namespace std::chrono_literals;
using test_support::RunFixture;

class RunStart : public RunFixture {};

// Sets bytes 0 to 14 to `fill` and byte 15 to `last`, so filled_id(0, 1) is the all-zero id but
// for a final 01. Fixed ids make the expected ports below repeatable.
utils::Uuid filled_id(std::uint8_t fill, std::uint8_t last) {
  utils::Uuid id;
  id.bytes.fill(fill);
  id.bytes[15] = last;
  return id;
}

// printf reuses its one-field format for each argument, so the nine values come out with a '|'
// after each, the last included. The two raw literals are joined by the compiler; the space that
// ends the first keeps the fourth and fifth arguments apart.
constexpr const char* kPrintEnv =
    R"(printf '%s|' "$ZELQO_WORKSPACE_ID" "$ZELQO_WORKSPACE_BRANCH" "$ZELQO_SESSION_ID" "$ZELQO_TASK_ID" )"
    R"("$CARGO_TARGET_DIR" "$FRONTEND_PORT" "$BACKEND_PORT" "$ZELQO_BACKEND_URL" "$ZELQO_API_TOKEN")";

TEST_F(RunStart, TheChildSeesItsIdsBuildDirectoryPortPairApiAddressAndToken) {
  // With neither variable set for the test process, the address falls back to port 19420, which
  // the loop expects. A value inherited from the developer's shell would change it.
  test::ScopedEnv backend("BACKEND_PORT", nullptr), port("PORT", nullptr);
  struct Case {
    utils::Uuid id;
    std::string ports;
  };
  // The pair follows from the workspace id: ids differing by one in the last byte get neighbouring
  // pairs, 4000/4001 and 4002/4003, so two workspaces' servers need not collide.
  for (const auto& c : {Case{filled_id(0, 0), "4000|4001"}, Case{filled_id(0, 1), "4002|4003"},
                        Case{filled_id(0xff, 0xff), "47648|47649"}}) {
    const auto ws = workspace("t", std::nullopt, c.id);
    const auto p = process(ws);
    const auto store = start(ws, p, kPrintEnv);
    wait_for_end(p.id);
    // The child's BACKEND_PORT is the second port of its own pair, such as 4001, while
    // ZELQO_BACKEND_URL points at the app's API. The two must not be mixed up.
    EXPECT_EQ(stdout_of(*store), c.id.to_string() + "|zq/run|" + p.session_id.to_string() + "|" +
                                     ws.task_id.to_string() + "|" + *ws.container_ref + "/.zelqo-target|" + c.ports +
                                     "|http://127.0.0.1:19420|" + utils::api_token() + "|");
  }

  const auto ws = workspace();
  // Starts a new run on each call, because the address is worked out from the environment at that
  // moment.
  const auto url_seen = [&] {
    const auto p = process(ws);
    const auto store = start(ws, p, "printf %s \"$ZELQO_BACKEND_URL\"");
    wait_for_end(p.id);
    return stdout_of(*store);
  };
  {
    // The inner scope sets PORT alone, BACKEND_PORT still being unset from above; the next block
    // does the reverse. Each variable is thus shown to be enough by itself.
    test::ScopedEnv only_port("PORT", "8123");
    EXPECT_EQ(url_seen(), "http://127.0.0.1:8123");
  }
  {
    test::ScopedEnv backend_port("BACKEND_PORT", "9001");
    EXPECT_EQ(url_seen(), "http://127.0.0.1:9001");
  }
}

TEST_F(RunStart, FailuresBeforeTheChildRunsLeaveNoTrace) {
  auto ws = workspace();
  const auto p = process(ws);
  // A copy loses its directory, so that `ws` stays usable for the second attempt.
  auto no_dir = ws;
  no_dir.container_ref.reset();
  auto started = utils::block_on(runs_->start_execution_inner(no_dir, p, script("true")));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().to_string(), "Container ref not found for workspace");

  // The script has to be refused before a shell sees it. Both attempts use the same process id, so
  // the three lookups below also cover the first one: no store, no child and no monitor may be
  // left under it.
  started = utils::block_on(runs_->start_execution_inner(ws, p, script("rm -rf /")));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind(), services::container::ContainerError::Kind::ExecutorError);
  EXPECT_EQ(runs_->msg_stores()->get(p.id), nullptr);
  EXPECT_EQ(utils::block_on(runs_->child_store().get(p.id)), nullptr);
  EXPECT_FALSE(runs_->exit_monitor_handles().get(p.id));
}

TEST_F(RunStart, TheAssistantsConversationRunsInButlerModeWithTheBootstrapsAssistant) {
  // A bootstrap built with nullopt fails with "no assistant", which lets the first block show that
  // such a failure is logged and the run still starts.
  make_service([](LocalContainerService::Inputs& inputs) {
    inputs.assistant_bootstrap = std::make_shared<test_support::FixedBootstrap>(std::nullopt);
  });
  // The title is the same in each call and only the description varies, so a difference in the
  // output comes from the description.
  const auto butler = [&](const char* description) {
    const auto ws = workspace("大管家对话", description);
    const auto p = process(ws);
    const auto store = start(ws, p, R"(printf '%s|%s' "$ZELQO_BUTLER_MODE" "$ZELQO_ASSISTANT_ID")");
    wait_for_end(p.id);
    return stdout_of(*store);
  };
  {
    test::LogCapture log;
    // Mode on with an empty assistant id: the field after '|' is blank because the variable has no
    // value.
    EXPECT_EQ(butler("You are the Chief Butler."), "true|");
    EXPECT_EQ(log.count("Failed to bootstrap zelqo workspace for butler: Workspace error: no assistant"), 1);
    EXPECT_EQ(log.count("Butler mode detected for task '大管家对话'"), 1);
  }
  EXPECT_EQ(butler("Someone else"), "|") << "not the conversation task";
  // The deployment's own bootstrap, finding or making the built-in assistant.
  make_service();
  const std::string seen = butler("Chief Butler");
  auto id = db::fetch_one<std::string>(pool(), "SELECT id FROM ai_assistants WHERE name = '__zelqo_agent__'");
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(seen, "true|" + *id);
  // A count of one shows that the earlier runs with the failing bootstrap added no assistant row.
  EXPECT_EQ(*db::fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM ai_assistants"), 1);

  // The task server's entry carries the same id.
  const auto binary = tmp_ / "task_tool_server";
  // The stub is only looked up by path here and never run. The temporary stream closes at the end
  // of the statement, so the file is complete before the lookup.
  std::ofstream(binary) << "#!/bin/sh\n";
  test::ScopedEnv bin("ZQ_MCP_SERVER_BIN", binary.c_str());
  db::models::Task task{};
  task.title = "大管家对话";
  executors::ExecutionEnv env({}, false, "", "English");
  // A second bootstrap object on the same database has to find the existing assistant; making
  // another would give an id that differs from the one the run printed.
  services::ai_agent::ZelqoBootstrap real;
  utils::block_on(apply_butler_mode(env, task, real, runs_->db()));
  EXPECT_EQ(env.mcp_servers.at("zelqo")->at("env").at("ZELQO_ASSISTANT_ID"), *id);
}

TEST_F(RunStart, TheButlersTaskServerEntryCarriesTheRunsAddressAndTheAppsBuildDirectory) {
  const auto binary = tmp_ / "task_tool_server";
  std::ofstream(binary) << "#!/bin/sh\n";
  test::ScopedEnv bin("ZQ_MCP_SERVER_BIN", binary.c_str());
  // The app's own build directory differs on purpose from the one put in `env` below, so the entry
  // shows which of the two it took.
  test::ScopedEnv build_dir("CARGO_TARGET_DIR", "/app/target");
  db::models::Task task{};
  task.title = "大管家对话";

  executors::ExecutionEnv env({}, false, "", "English");
  env.insert("ZELQO_BACKEND_URL", "http://127.0.0.1:7777");
  env.insert("CARGO_TARGET_DIR", "/ws/.zelqo-target");
  test_support::FixedBootstrap with_id("asst-9");
  utils::block_on(apply_butler_mode(env, task, with_id, runs_->db()));
  ASSERT_TRUE(env.butler_prompt);
  EXPECT_EQ(*env.butler_prompt, services::ai_agent::butler_instruction());
  ASSERT_TRUE(env.mcp_servers.contains("zelqo"));
  // Comparing dumps of ordered_json checks the order of the keys as well as their values.
  EXPECT_EQ(env.mcp_servers.at("zelqo")->dump(),
            nlohmann::ordered_json({{"type", "stdio"},
                                    {"command", binary.string()},
                                    {"args", nlohmann::ordered_json::array()},
                                    {"env",
                                     {{"ZELQO_BUTLER_MODE", "true"},
                                      {"ZELQO_BACKEND_URL", "http://127.0.0.1:7777"},
                                      {"ZELQO_ASSISTANT_ID", "asst-9"},
                                      {"CARGO_TARGET_DIR", "/app/target"}}}})
                .dump());
  EXPECT_EQ(env.get("CARGO_TARGET_DIR"), "/ws/.zelqo-target") << "the agent keeps the workspace's directory";

  test::LogCapture log;
  executors::ExecutionEnv bare({}, false, "", "English");
  test_support::FixedBootstrap none(std::nullopt);
  utils::block_on(apply_butler_mode(bare, task, none, runs_->db()));
  // Without an assistant the id's key is left out, not written as an empty string, and without an
  // address in the run's environment the entry carries the default one.
  EXPECT_EQ(bare.mcp_servers.at("zelqo")->at("env").dump(),
            nlohmann::ordered_json({{"ZELQO_BUTLER_MODE", "true"},
                                    {"ZELQO_BACKEND_URL", "http://127.0.0.1:19420"},
                                    {"CARGO_TARGET_DIR", "/app/target"}})
                .dump());
  EXPECT_EQ(log.count("has_assistant_id=false"), 1);
}

TEST_F(RunStart, WithoutTheTaskServerTheButlerRunsWithoutItsTools) {
  test::ScopedEnv bin("ZQ_MCP_SERVER_BIN", (tmp_ / "missing").c_str());
  // The lookup may find a binary somewhere other than the variable's path, depending on the
  // machine. The expectations below follow this result so that the test holds in both cases.
  const bool found_elsewhere = utils::mcp_server_binary_path().has_value();
  db::models::Task task{};
  task.title = "大管家对话";
  executors::ExecutionEnv env({}, false, "", "English");
  test_support::FixedBootstrap none(std::nullopt);
  test::LogCapture log;
  utils::block_on(apply_butler_mode(env, task, none, runs_->db()));
  EXPECT_EQ(env.mcp_servers.contains("zelqo"), found_elsewhere);
  EXPECT_EQ(log.count("task_tool_server binary not found, butler MCP tools will be unavailable"),
            found_elsewhere ? 0 : 1);
  // The missing binary costs only the tools: the mode itself is still switched on.
  EXPECT_EQ(env.get("ZELQO_BUTLER_MODE"), "true");
}

// A spawn that takes `delay`, then starts a process group that waits to be stopped.
awaitable<SpawnResult> slow_spawn(std::chrono::milliseconds delay, std::shared_ptr<std::atomic<pid_t>> group) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
  co_await timer.async_wait(boost::asio::use_awaitable);
  // The group id is published before the result is returned, so a test can follow the child even
  // when spawn_within has already given up on it. The shared pointer keeps that slot alive for the
  // late spawn.
  auto child = utils::spawn(utils::SpawnOptions{.argv = {"sleep", "300"}});
  if (!child) co_return std::unexpected(executors::ExecutorError::spawn_error(child.error()));
  *group = *child->process_group();
  co_return executors::SpawnedChild{std::move(*child), std::nullopt, std::nullopt};
}

TEST_F(RunStart, ASpawnPastTheLimitFailsAndItsLateChildIsStopped) {
  const auto ex = test::test_runtime().executor();
  utils::TaskGroup tasks;
  auto late_group = std::make_shared<std::atomic<pid_t>>(0);
  // The spawn needs 300 ms and is allowed 20, so the caller has its error long before the child
  // exists.
  auto late = utils::block_on(spawn_within(slow_spawn(300ms, late_group), 20ms, ex, tasks));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().to_string(), "Timeout: process took more than 30 seconds to start");
  // Zero means not spawned yet. Both conditions are needed: the child must first have appeared and
  // then be gone, otherwise the check would pass before the spawn had run.
  EXPECT_TRUE(eventually([&] { return *late_group != 0 && !utils::process_group_alive(*late_group); }))
      << "the late child is stopped";

  auto in_time_group = std::make_shared<std::atomic<pid_t>>(0);
  auto in_time = utils::block_on(spawn_within(slow_spawn(10ms, in_time_group), 30s, ex, tasks));
  ASSERT_TRUE(in_time);
  EXPECT_TRUE(utils::process_group_alive(*in_time_group));
  // A child delivered in time belongs to the caller, so the test has to end it itself.
  ASSERT_TRUE(utils::kill_process_group(in_time->child, {.grace = 10ms, .final_wait = 2000ms}));
  tasks.stop();
  EXPECT_TRUE(utils::block_on(tasks.wait(30s)));
}

// The spawn is its owner's task: the owner's end waits for it without
// interrupting it, so a child it brings late is still stopped, and an owner
// that has ended starts no spawn.
TEST_F(RunStart, TheOwnersEndAwaitsASpawnInFlightAndItsLateChildIsStopped) {
  const auto ex = test::test_runtime().executor();
  utils::TaskGroup tasks;
  auto group = std::make_shared<std::atomic<pid_t>>(0);
  auto late = utils::block_on(spawn_within(slow_spawn(300ms, group), 20ms, ex, tasks));
  ASSERT_FALSE(late);
  // About 280 ms of the spawn are still to come at this point, so the wait really meets it in
  // flight.
  tasks.stop();
  ASSERT_TRUE(utils::block_on(tasks.wait(30s))) << "the spawn ended within the wait";
  EXPECT_EQ(tasks.size(), 0u);
  ASSERT_NE(*group, 0) << "the stop did not interrupt the spawn";
  EXPECT_FALSE(utils::process_group_alive(*group)) << "its late child is stopped";

  auto never = std::make_shared<std::atomic<pid_t>>(0);
  auto refused = utils::block_on(spawn_within(slow_spawn(10ms, never), 30s, ex, tasks));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "The container service is shutting down");
  // Still zero: the refused coroutine never got as far as spawning.
  EXPECT_EQ(*never, 0);
}

}  // namespace
}  // namespace zq::local_deployment
