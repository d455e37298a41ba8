// The private OpenCode server against the fake agent's OpenCode mode, reached
// through profiles.json so that the real command building and profile merge
// run: start-up, address, health, requests and slash-command discovery.
#include <signal.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <type_traits>
#include <thread>

#include "executors/agents/opencode/control.h"
#include "executors/agents/opencode/requests.h"
#include "executors/agents/opencode/server_auth.h"
#include "executors/agents/opencode/server_limits.h"
#include "executors/agents/opencode/server_process.h"
#include "executors/agents/opencode/slash_command_discovery.h"
#include "executors/coding_agent.h"
#include "executors/profiles/executor_configs.h"
#include "tests/support/agent_home.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/log_capture.h"
#include "tests/support/slash_patches.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/text/percent_encoding.h"

namespace zq::executors::agents::opencode {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

template <class T>
asio::awaitable<void> store_result(asio::awaitable<T> task, std::optional<T>* out) {
  auto value = co_await std::move(task);
  out->emplace(std::move(value));
}

// The drain of a server's output outlives the task that read its address:
// the process-wide test runtime runs both.
template <class T>
T on_runtime(asio::awaitable<T> task) {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> out;
  std::future<void> done;
  if constexpr (std::is_void_v<T>)
    done = asio::co_spawn(test::test_runtime().executor(), std::move(task), asio::use_future);
  else
    done = asio::co_spawn(test::test_runtime().executor(), store_result(std::move(task), &out), asio::use_future);
  if (done.wait_for(120s) != std::future_status::ready) throw std::runtime_error("task did not end");
  done.get();
  if constexpr (!std::is_void_v<T>) return std::move(*out);
}

std::string reply(const std::string& method, const std::string& path, int status, const std::string& body,
                  json extra = json::object()) {
  json action{{"action", "reply"}, {"method", method}, {"path", path}, {"status", status}, {"body", body}};
  action.update(extra);
  return action.dump();
}

std::string print_line(const std::string& text, int count = 1) {
  return json{{"action", "print"}, {"text", text}, {"count", count}}.dump();
}

// A started server: the process handle, its address and a client that
// reaches it.
struct Running {
  std::optional<OpencodeServer> server;
  ServerEndpoint endpoint;
  int log_fd = -1;  // with a log pipe: the run's output as the framework reads it
};

class OpencodeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    fs::create_directories(workspace_);
    set_server_limits({10s, 5s, 150ms, 800ms});
  }
  void TearDown() override {
    set_server_limits({});
    // Every server was given up by now; its stop runs on the blocking pool.
    EXPECT_TRUE(utils::wait_blocking_idle(30s));
    for (pid_t pid : pids_) EXPECT_NE(::kill(pid, 0), 0) << "server " << pid << " still runs";
  }

  // The DEFAULT OPENCODE variant runs the fake on the scenario; `env` is the profile's.
  Opencode config(const std::vector<std::string>& actions, json env = json::object()) {
    std::vector<std::string> all = actions;
    all.push_back(json{{"action", "capture"},
                       {"path", capture_.string()},
                       {"env", {"OPENCODE_SERVER_PASSWORD", "OPENCODE_SERVER_USERNAME", "NO_COLOR", "NODE_NO_WARNINGS",
                                "NPM_CONFIG_LOGLEVEL", "PROFILE_ONLY"}}}
                      .dump());
    {
      std::ofstream out(scenario_);
      for (const auto& a : all) out << a << '\n';
    }
    env["FAKE_AGENT_SCENARIO"] = scenario_.string();
    json variant{{"base_command_override", "'" + test::fake_agent_path().string() + "'"}, {"env", env}};
    std::ofstream(dir_ / "data" / "profiles.json")
        << json{{"executors", {{"OPENCODE", {{"DEFAULT", {{"OPENCODE", variant}}}}}}}}.dump();
    auto agent = ExecutorConfigs::load().get_coding_agent(
        ExecutorProfileId{BaseCodingAgent::OPENCODE, "DEFAULT", std::nullopt, std::nullopt});
    EXPECT_TRUE(agent);
    return std::get<Opencode>(*agent);
  }

  json capture() {
    std::ifstream in(capture_);
    if (!in) return json::object();
    auto out = json::parse(in);
    if (out.contains("pid")) pids_.insert(out["pid"].get<pid_t>());
    return out;
  }

  static asio::awaitable<std::expected<Running, ExecutorError>> start(Opencode config, fs::path directory,
                                                                      bool log_pipe) {
    auto parts = config.build_command_builder()->build();
    ServerStart start{*parts, directory, ExecutionEnv(RepoContext{}, false, "", "").with_profile(config.cmd)};
    start.log_pipe = log_pipe;
    auto starting = start_server(std::move(start));
    auto started = co_await std::move(starting);
    if (!started) co_return std::unexpected(std::move(started.error()));
    const int log_fd = started->log_writer ? started->server.child().take_stdout() : -1;
    auto waiting = wait_for_server_url(started->stdout_fd, std::move(started->log_writer));
    auto url = co_await std::move(waiting);
    if (!url) co_return std::unexpected(std::move(url.error()));
    started->server.base_url = *url;
    auto client = utils::async_http::Client::create(build_default_headers(directory.string(), started->server.server_password));
    auto checking = wait_for_health(*client, *url);
    if (auto healthy = co_await std::move(checking); !healthy) co_return std::unexpected(std::move(healthy.error()));
    co_return Running{std::move(started->server), ServerEndpoint{*client, *url, directory.string()}, log_fd};
  }

  std::expected<Running, ExecutorError> start_on(const std::vector<std::string>& actions, json env = json::object(),
                                                 bool log_pipe = false) {
    auto result = on_runtime(start(config(actions, env), workspace_, log_pipe));
    capture();
    return result;
  }

  std::string error_of(const std::vector<std::string>& actions) {
    auto started = start_on(actions);
    EXPECT_FALSE(started);
    return started ? std::string() : started.error().to_string();
  }

  test::TempDir dir_;
  test::AgentHome home_;
  test::ScopedEnv data_env_{"ZQ_DATA_DIR", (dir_ / "data").c_str()};
  fs::path workspace_ = dir_ / "work space & more #1";
  fs::path scenario_ = dir_ / "scenario.jsonl";
  fs::path capture_ = dir_ / "capture.json";
  std::set<pid_t> pids_;
};

using test::SlashPatch;

// The patches of the workspace's listing.
asio::awaitable<std::vector<SlashPatch>> all_patches(Opencode config, fs::path directory) {
  return test::read_slash_patches(config.available_slash_commands(std::move(directory)));
}

const std::vector<std::string> kBuiltins = {"compact=compact the session", "commands=show all commands",
                                            "models=list models",          "agents=list agents",
                                            "status=show status",          "mcp=show MCP status"};

std::string numbered(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += (i > from ? "\n" : "") + ("line " + std::to_string(i));
  return out;
}

}  // namespace

TEST_F(OpencodeServerTest, AddressLineAmongBlanksAndOnlyAtTheStartOfALine) {
  auto running = start_on({print_line(""), print_line("[12:00:01] INFO opencode server listening on http://x"),
                           print_line("Opencode server listening on http://y"),
                           json{{"action", "listen_line"}, {"format", "   opencode server listening on {url}  \t"}}.dump()});
  ASSERT_TRUE(running) << running.error().to_string();
  EXPECT_TRUE(running->endpoint.base_url.starts_with("http://127.0.0.1:")) << running->endpoint.base_url;
  EXPECT_EQ(running->endpoint.base_url.find(' '), std::string::npos);
}

TEST_F(OpencodeServerTest, StartFailuresReportTheFirstLinesTail) {
  std::vector<std::string> seventy;
  for (int i = 1; i <= 70; ++i) seventy.push_back(print_line("line " + std::to_string(i)));
  seventy.push_back(json{{"action", "exit"}, {"code", 1}}.dump());
  EXPECT_EQ(error_of(seventy),
            "I/O error: OpenCode server exited before printing listening URL.\nServer output tail:\n" + numbered(53, 64));
  EXPECT_EQ(error_of({json{{"action", "exit"}, {"code", 0}}.dump()}),
            "I/O error: OpenCode server exited before printing listening URL.\nServer output tail:\n");

  set_server_limits({500ms, 5s, 150ms, 800ms});
  const auto before = std::chrono::steady_clock::now();
  const auto silent = error_of({print_line("starting"), json{{"action", "silent"}}.dump()});
  EXPECT_TRUE(silent.starts_with("I/O error: Timed out waiting for OpenCode server to print listening URL.\nServer output tail:\n"))
      << silent;
  EXPECT_GE(std::chrono::steady_clock::now() - before, 500ms);
}

TEST_F(OpencodeServerTest, HealthIsRetriedAndBounded) {
  {
    auto running = start_on({reply("GET", "/global/health", 503, "busy"), reply("GET", "/global/health", 503, "busy"),
                             reply("GET", "/global/health", 200, R"({"healthy":true,"version":"1"})")});
    ASSERT_TRUE(running) << running.error().to_string();
    int health = 0;
    const auto seen = capture();
    for (const auto& r : seen["requests"]) health += r["target"] == "/global/health";
    EXPECT_EQ(health, 3);
  }
  set_server_limits({10s, 1500ms, 150ms, 800ms});
  EXPECT_EQ(error_of({reply("GET", "/global/health", 200, R"({"healthy":false,"version":"0.9"})")}),
            "I/O error: Timed out waiting for OpenCode server health: unhealthy server (version 0.9)");
  EXPECT_EQ(error_of({reply("GET", "/global/health", 500, "")}),
            "I/O error: Timed out waiting for OpenCode server health: HTTP 500 Internal Server Error");
  EXPECT_EQ(error_of({reply("GET", "/global/health", 200, R"({"healthy":true})")}),
            "I/O error: Timed out waiting for OpenCode server health: failed to parse health response");
  // A server that accepts and never answers does not hold the start past the limit.
  const auto before = std::chrono::steady_clock::now();
  const auto never = error_of({reply("GET", "/global/health", 200, "", {{"never", true}})});
  EXPECT_TRUE(never.starts_with("I/O error: Timed out waiting for OpenCode server health: error sending request"))
      << never;
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

TEST_F(OpencodeServerTest, EnvironmentPasswordAndDirectoryReachTheServer) {
  test::LogCapture logs;
  auto running = start_on({print_line("booting"), reply("GET", "/command", 200, "[]")},
                          {{"NO_COLOR", "0"}, {"PROFILE_ONLY", "yes"}}, true);
  ASSERT_TRUE(running) << running.error().to_string();
  // The log writer went with the address wait, so the pipe reads to its end.
  const auto log = test::read_to_end(running->log_fd);
  ::close(running->log_fd);
  auto listed = on_runtime(list_commands(running->endpoint));
  ASSERT_TRUE(listed) << listed.error().to_string();
  const auto password = running->server->server_password;
  const auto seen = capture();
  EXPECT_EQ(seen["env"]["OPENCODE_SERVER_PASSWORD"], password);
  EXPECT_EQ(seen["env"]["OPENCODE_SERVER_USERNAME"], "opencode");
  EXPECT_EQ(seen["env"]["NODE_NO_WARNINGS"], "1");
  EXPECT_EQ(seen["env"]["NPM_CONFIG_LOGLEVEL"], "error");
  EXPECT_EQ(seen["env"]["NO_COLOR"], "0");  // the profile wins
  EXPECT_EQ(seen["env"]["PROFILE_ONLY"], "yes");
  EXPECT_EQ(seen["cwd"], workspace_.string());
  const auto& command = seen["requests"].back();
  EXPECT_EQ(command["target"], "/command?" + utils::encode_form({{"directory", workspace_.string()}}));
  std::string directory_header;
  for (const auto& h : command["headers"])
    if (h[0] == "x-opencode-directory") directory_header = h[1];
  EXPECT_EQ(directory_header, workspace_.string());

  // A second server beside the first has a password of its own.
  auto other = start_on({});
  ASSERT_TRUE(other) << other.error().to_string();
  EXPECT_NE(other->server->server_password, password);
  EXPECT_EQ(capture()["env"]["OPENCODE_SERVER_PASSWORD"], other->server->server_password);
  other->server.reset();

  running->server.reset();
  EXPECT_TRUE(utils::wait_blocking_idle(30s));
  // The start-up lines went to the run's log; the password to no log at all.
  EXPECT_NE(log.find(R"({"type":"startup_log","message":"booting"})"), std::string::npos) << log;
  EXPECT_EQ(log.find(password), std::string::npos);
  EXPECT_EQ(logs.count(password), 0);
}

TEST_F(OpencodeServerTest, SessionRequestsReadAndFailAsTheServerAnswers) {
  const std::string turn = R"({"info":{},"parts":[]})";
  auto running = start_on({
      reply("POST", "/session", 500, R"({"ignored":true})"),
      reply("POST", "/session/a%2Fb%3F%2E%2E%2Fx/fork", 200, R"({"id":"ses_2"})"),
      reply("POST", "/session/s/fork", 404, ""),
      reply("POST", "/session/s/message", 500, " boom "),
      reply("POST", "/session/s/message", 200, "  \n "),
      reply("POST", "/session/s/message", 200, R"({"name":"ProviderError","data":{"message":"quota"}})"),
      reply("POST", "/session/s/message", 200, R"( {"name":"UnknownError"} )"),
      reply("POST", "/session/s/message", 200, R"([1])"),
      reply("POST", "/session/s/message", 200, "{nope"),
      reply("POST", "/session/s/message", 200, turn),
      reply("POST", "/session/s/command", 200, "   "),
      reply("POST", "/session/s/command", 200, R"([])"),
      reply("POST", "/session/s/command", 200, turn, {{"until_close", true}}),
      reply("POST", "/session/s/summarize", 200, "false"),
      reply("POST", "/session/s/summarize", 503, "later"),
      reply("GET", "/agent", 404, ""),
      reply("GET", "/lsp", 204, ""),
      reply("GET", "/formatter", 200, R"([{"name":"prettier","extensions":[".js"],"enabled":true,"x":1}])"),
      reply("GET", "/config", 200, R"({"model":"p/m"})"),
      // A body cut short of its announced length.
      reply("GET", "/command", 500, "cut", {{"until_close", true}, {"headers", {{"Content-Length", "100"}}}}),
      reply("POST", "/session/slow/abort", 200, "", {{"never", true}}),
  });
  ASSERT_TRUE(running) << running.error().to_string();
  const auto& api = running->endpoint;
  const auto text = [](const auto& result) { return result ? std::string("ok") : result.error().to_string(); };

  EXPECT_EQ(text(on_runtime(create_session(api))), "I/O error: OpenCode session.create failed: HTTP 500 Internal Server Error");
  // An id that holds "/", "?" or ".." stays one path segment.
  auto forked = on_runtime(fork_session(api, "a/b?../x"));
  ASSERT_TRUE(forked) << forked.error().to_string();
  EXPECT_EQ(forked->id, "ses_2");
  EXPECT_EQ(text(on_runtime(fork_session(api, "s"))), "I/O error: OpenCode session.fork failed: HTTP 404 Not Found");

  const std::string prompts[] = {
      "I/O error: OpenCode session.prompt failed: HTTP 500 Internal Server Error  boom ",
      "I/O error: OpenCode session.prompt returned empty response body",
      "I/O error: OpenCode session.prompt failed: ProviderError: quota",
      R"(I/O error: OpenCode session.prompt failed: UnknownError: {"name":"UnknownError"})",
      "I/O error: OpenCode session.prompt returned unexpected response: [1]",
  };
  for (const auto& expected : prompts)
    EXPECT_EQ(text(on_runtime(prompt(api, "s", "hi", std::nullopt, std::nullopt, std::nullopt))), expected);
  EXPECT_TRUE(text(on_runtime(prompt(api, "s", "hi", std::nullopt, std::nullopt, std::nullopt))).starts_with("I/O error: "));
  EXPECT_EQ(text(on_runtime(prompt(api, "s", "hi", ModelSpec{"p", "m"}, "build", std::nullopt))), "ok");

  EXPECT_EQ(text(on_runtime(session_command(api, "s", {"init", "", std::nullopt, std::nullopt, std::nullopt}))),
            "I/O error: OpenCode session.command returned empty response body");
  EXPECT_EQ(text(on_runtime(session_command(api, "s", {"init", "", std::nullopt, std::nullopt, std::nullopt}))),
            "I/O error: OpenCode session.command returned unexpected response: []");
  EXPECT_EQ(text(on_runtime(session_command(api, "s", {"init", "x", std::nullopt, std::nullopt, std::nullopt}))), "ok");
  EXPECT_EQ(text(on_runtime(session_summarize(api, "s", {"p", "m", false, std::nullopt}))), "ok");
  EXPECT_EQ(text(on_runtime(session_summarize(api, "s", {"p", "m", false, std::nullopt}))),
            "I/O error: OpenCode session.summarize failed: HTTP 503 Service Unavailable later");

  EXPECT_EQ(text(on_runtime(list_agents(api))), "I/O error: OpenCode agent.list failed: HTTP 404 Not Found ");
  EXPECT_TRUE(text(on_runtime(get_lsp_status(api))).starts_with("I/O error: "));
  auto formatters = on_runtime(get_formatter_status(api));
  ASSERT_TRUE(formatters) << formatters.error().to_string();
  EXPECT_EQ(formatters->at(0).name, "prettier");
  EXPECT_EQ(on_runtime(get_config(api))->model, "p/m");
  EXPECT_EQ(text(on_runtime(get_mcp_status(api))), "I/O error: OpenCode mcp.status failed: HTTP 404 Not Found not found");
  EXPECT_EQ(text(on_runtime(list_commands(api))),
            "I/O error: OpenCode command.list failed: HTTP 500 Internal Server Error <failed to read response body>");

  const auto before = std::chrono::steady_clock::now();
  on_runtime(send_abort(api, "slow"));
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, 800ms);
  EXPECT_LT(waited, 5s);

  // The bodies as sent.
  const auto seen = capture()["requests"];
  std::vector<std::string> prompt_bodies;
  for (const auto& r : seen)
    if (r["target"].get<std::string>().starts_with("/session/s/message")) prompt_bodies.push_back(r["body"]);
  ASSERT_EQ(prompt_bodies.size(), 7u);
  EXPECT_EQ(prompt_bodies.front(), R"({"parts":[{"type":"text","text":"hi"}]})");
  EXPECT_EQ(prompt_bodies.back(),
            R"({"model":{"providerID":"p","modelID":"m"},"agent":"build","parts":[{"type":"text","text":"hi"}]})");

  // A client without the server's password is refused.
  auto stranger = utils::async_http::Client::create(build_default_headers(workspace_.string(), "wrong"));
  EXPECT_EQ(text(on_runtime(get_config(ServerEndpoint{*stranger, api.base_url, api.directory}))),
            "I/O error: OpenCode config.get failed: HTTP 401 Unauthorized unauthorized");
}

TEST_F(OpencodeServerTest, APromptThatIsNeverAnsweredEndsWithTheTurnsControl) {
  auto running = start_on({reply("POST", "/session/s/message", 200, "", {{"never", true}})});
  ASSERT_TRUE(running) << running.error().to_string();
  const auto run = [&](ControlEvent event, bool cancel) {
    return on_runtime([](ServerEndpoint api, ControlEvent e, bool cancelled) -> asio::awaitable<std::string> {
      auto [sender, receiver] = control_channel();
      sender.try_send(std::move(e));
      utils::CancellationToken token;
      if (cancelled) token.cancel();
      auto running = run_request_with_control(prompt(api, "s", "hi", std::nullopt, std::nullopt, std::nullopt),
                                              receiver, token);
      auto result = co_await std::move(running);
      co_return result ? std::string("ok") : result.error().to_string();
    }(running->endpoint, std::move(event), cancel));
  };
  EXPECT_EQ(run(control::AuthRequired{"sign in"}, false), ExecutorError::auth_required("sign in").to_string());
  EXPECT_EQ(run(control::Disconnected{}, true), "ok");
  EXPECT_EQ(run(control::SessionError{"quota"}, true), "ok");
}

TEST_F(OpencodeServerTest, DiscoveredCommandsAreMergedAndCachedForTheWorkspace) {
  const auto opencode = config({reply(
      "GET", "/command", 200,
      R"([{"name":"/compact","description":"server's"},{"name":"deploy","description":"ship it"},{"name":"review","description":"first"},{"name":"//review","description":"second"},{"name":"init"}])")});
  const auto patches = on_runtime(all_patches(opencode, workspace_));
  capture();
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0].commands, kBuiltins);
  EXPECT_TRUE(patches[0].discovering);
  EXPECT_FALSE(patches[0].error);
  EXPECT_EQ(patches[1].commands,
            (std::vector<std::string>{"compact=compact the session", "review=first", "deploy=ship it", "init",
                                      "commands=show all commands", "models=list models", "agents=list agents",
                                      "status=show status", "mcp=show MCP status"}));
  EXPECT_FALSE(patches[1].discovering);
  EXPECT_FALSE(patches[1].error);

  // Within five minutes the same workspace is answered without a server.
  EXPECT_TRUE(utils::wait_blocking_idle(30s));
  fs::remove(capture_);
  const auto again = on_runtime(all_patches(opencode, workspace_));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].commands, patches[1].commands);
  EXPECT_FALSE(fs::exists(capture_));

  // A server without commands of its own leaves the built-in list, reordered.
  const auto bare = workspace_ / "bare";
  fs::create_directories(bare);
  const auto builtin_only = on_runtime(all_patches(config({reply("GET", "/command", 200, "[]")}), bare));
  capture();
  ASSERT_EQ(builtin_only.size(), 2u);
  EXPECT_EQ(builtin_only[1].commands, kBuiltins);
  EXPECT_FALSE(builtin_only[1].error);
}

TEST_F(OpencodeServerTest, AFailedDiscoveryOffersTheBuiltInCommandsAndIsNotCached) {
  const auto directory = workspace_ / "failing";
  fs::create_directories(directory);
  test::LogCapture logs;
  const auto opencode = config({json{{"action", "exit"}, {"code", 3}}.dump()});
  auto patches = on_runtime(all_patches(opencode, directory));
  capture();
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[1].commands, kBuiltins);
  EXPECT_FALSE(patches[1].discovering);
  EXPECT_EQ(patches[1].error, "I/O error: OpenCode server exited before printing listening URL.\nServer output tail:\n");
  EXPECT_EQ(logs.count("Failed to discover OpenCode slash commands: I/O error: OpenCode server exited"), 1);

  fs::remove(capture_);
  patches = on_runtime(all_patches(config({reply("GET", "/command", 500, "down")}), directory));
  capture();
  EXPECT_TRUE(fs::exists(capture_));
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[1].error, "I/O error: OpenCode command.list failed: HTTP 500 Internal Server Error down");
}

TEST_F(OpencodeServerTest, DroppingTheStreamStopsTheDiscoveryAndItsServer) {
  const std::vector<std::vector<std::string>> scenarios = {
      {json{{"action", "silent"}}.dump()},                               // before its address
      {reply("GET", "/global/health", 200, "", {{"never", true}})},  // while it is asked for its health
  };
  test::LogCapture logs;
  int i = 0;
  for (const auto& scenario : scenarios) {
    const auto directory = workspace_ / ("dropped" + std::to_string(i++));
    fs::create_directories(directory);
    fs::remove(capture_);  // the previous server's
    const auto opencode = config(scenario);
    const auto second_won = on_runtime([](Opencode c, fs::path d, fs::path started) -> asio::awaitable<bool> {
      using namespace asio::experimental::awaitable_operators;
      auto opening = c.available_slash_commands(d);
      auto opened = co_await std::move(opening);
      auto stream = std::move(*opened);
      auto first = stream->next();
      co_await std::move(first);
      // The second item starts the server; it is dropped only once the server
      // runs, however slowly the machine starts it.
      const auto server_runs = [](fs::path started) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (int i = 0; i < 3000 && !fs::exists(started); ++i) {
          timer.expires_after(10ms);
          co_await timer.async_wait(asio::use_awaitable);
        }
      };
      auto race = stream->next() || server_runs(started);
      auto got = co_await std::move(race);
      co_return got.index() == 0;
    }(opencode, directory, capture_));
    EXPECT_FALSE(second_won);
    EXPECT_EQ(logs.count("Failed to discover OpenCode slash commands"), 0);
    const auto seen = capture();
    ASSERT_TRUE(seen.contains("pid"));
  }
}

}  // namespace zq::executors::agents::opencode
