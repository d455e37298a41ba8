// The fake agent's OpenCode mode: a private server on 127.0.0.1 (the port of
// "--port", 0: one the system picks) built on the loopback FakeHttpServer.
// It plays the scenario's start-up actions, prints "opencode server
// listening on http://127.0.0.1:<port>" (or exits, or stays silent) and then
// answers until killed. Every request without Basic authentication as
// "opencode" with OPENCODE_SERVER_PASSWORD gets 401.
//
// Start-up actions, in order: print "text" "count" (a line on standard
// output); exit "code"; silent (no address line, wait until killed).
// Settings: listen_line "format" (the address line, "{url}" replaced);
// capture "path", "env" (names): the pid, argv, working directory, those
// variables and every request (method, target, headers, body), rewritten
// after each; reply "method", "path" (without the query), "status", "body",
// "delay_ms", "never" (no answer at all), "until_close" (no length): replies
// for one endpoint used in order, the last repeated. GET /global/health
// answers {"healthy":true,"version":"1.1.59"} unless replies are given; any
// other endpoint without replies answers 404.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "tests/support/fake_agent/fake_agent_actions.h"
#include "tests/support/fake_http_server.h"
#include "utils/base64url.h"

namespace zq::fake_agent {

namespace {

using json = nlohmann::ordered_json;

struct OpencodeFakeState {
  std::mutex mutex;
  std::map<std::string, std::vector<json>> replies;  // "METHOD path" -> replies in order
  std::map<std::string, std::size_t> served;          // guarded by mutex
  std::string capture_path;
  json capture;  // guarded by mutex
  std::string expected_authorization;
};

void opencode_write_capture(OpencodeFakeState& state) {
  if (state.capture_path.empty()) return;
  const auto temporary = state.capture_path + ".tmp";
  std::ofstream(temporary) << state.capture.dump();
  std::filesystem::rename(temporary, state.capture_path);
}

test::FakeResponse opencode_answer(OpencodeFakeState& state, const test::FakeRequest& request) {
  const auto path = request.target.substr(0, request.target.find('?'));
  std::optional<json> reply;
  {
    std::lock_guard lock(state.mutex);
    json headers = json::array();
    for (const auto& [name, value] : request.headers) headers.push_back({name, value});
    state.capture["requests"].push_back(
        {{"method", request.method}, {"target", request.target}, {"headers", headers}, {"body", request.body}});
    opencode_write_capture(state);
    if (request.header("Authorization") != state.expected_authorization) return test::FakeResponse{401, "unauthorized"};
    const auto found = state.replies.find(request.method + " " + path);
    if (found != state.replies.end()) {
      auto& count = state.served[found->first];
      reply = found->second[std::min(count, found->second.size() - 1)];
      ++count;
    }
  }
  if (!reply) {
    if (request.method == "GET" && path == "/global/health")
      return test::FakeResponse{200, R"({"healthy":true,"version":"1.1.59"})"};
    return test::FakeResponse{404, "not found"};
  }
  if (reply->value("never", false))
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  test::FakeResponse out{reply->value("status", 200), reply->value("body", std::string())};
  out.delay = std::chrono::milliseconds(reply->value("delay_ms", 0));
  out.announce_length = !reply->value("until_close", false);
  return out;
}

}  // namespace

void run_opencode_mode(const std::vector<json>& scenario, const std::vector<std::string>& argv) {
  auto state = std::make_shared<OpencodeFakeState>();
  const char* password = std::getenv("OPENCODE_SERVER_PASSWORD");
  state->expected_authorization = "Basic " + utils::base64_encode("opencode:" + std::string(password ? password : ""));
  std::uint16_t port = 0;
  for (std::size_t i = 0; i + 1 < argv.size(); ++i)
    if (argv[i] == "--port") port = static_cast<std::uint16_t>(std::stoi(argv[i + 1]));
  std::string listen_format = "opencode server listening on {url}";
  for (const auto& action : scenario) {
    const auto kind = action.at("action").get<std::string>();
    if (kind == "listen_line") listen_format = action.at("format").get<std::string>();
    if (kind == "reply")
      state->replies[action.at("method").get<std::string>() + " " + action.at("path").get<std::string>()].push_back(
          action);
    if (kind == "capture") {
      state->capture_path = action.at("path").get<std::string>();
      state->capture["pid"] = ::getpid();
      state->capture["argv"] = argv;
      state->capture["cwd"] = std::filesystem::current_path().string();
      state->capture["env"] = env_values(action.value("env", json::array()));
      state->capture["requests"] = json::array();
      opencode_write_capture(*state);
    }
  }
  test::FakeHttpServer server([state](const test::FakeRequest& request) { return opencode_answer(*state, request); },
                              std::nullopt, port);
  for (const auto& action : scenario) {
    const auto kind = action.at("action").get<std::string>();
    if (kind == "print") {
      for (int i = 0, n = action.value("count", 1); i < n; ++i) write_line(1, action.at("text").get<std::string>());
    } else if (kind == "exit") {
      std::_Exit(action.value("code", 0));
    } else if (kind == "silent") {
      for (;;) ::pause();
    }
  }
  std::string line = listen_format;
  const std::string url = server.base_url();
  if (const auto at = line.find("{url}"); at != std::string::npos) line.replace(at, 5, url);
  write_line(1, line);
  for (;;) ::pause();
}

}  // namespace zq::fake_agent
