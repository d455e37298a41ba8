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
// "delay_ms", "never" (no answer at all), "until_close" (no length),
// "headers" (an object of names and values, sent after the standard ones): replies
// for one endpoint used in order, the last repeated. GET /global/health
// answers {"healthy":true,"version":"1.1.59"} unless replies are given; any
// other endpoint without replies answers 404.
//
// Sessions: POST /session answers {"id":"ses_<n>"}, POST /session/{id}/fork
// {"id":"{id}-fork"} unless replies are given. GET /event streams every entry
// sent after the connection opened (or after its Last-Event-ID), each event
// with its number as id; event_connection "status", "body" (refused) or
// "close_after" (the stream ends after that many entries): the GET /event
// connections in order, later ones streaming without end. turn "steps": the
// turns played for the prompts (POST /session/{id}/message) in order; each
// step is one of event (sent with "{session}" replaced, "{invalid}" by a byte
// that is not UTF-8, its data over several lines when "split"), retry "ms"
// and comment "text" (stream entries without an id), await_reply "id" (waits for POST
// /permission/{id}/reply; a "reject" plays the step's "on_reject" steps and
// ends the turn), write "path" "content", commit "message" (git in the
// working directory), hold (no answer until the session is aborted). After
// the steps the prompt is answered (the turn's "status" and "body" when
// given) and, unless "idle" is false, the turn's "after" steps are played and
// "session.idle" follows. Commands (POST /session/{id}/command) and
// compactions (/summarize, answered true) play the turns as prompts do.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "tests/support/fake_agent/fake_agent_actions.h"
#include "tests/support/fake_http_server.h"
#include "utils/text/base64url.h"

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
  std::condition_variable changed;               // an event sent, a permission answered, an abort
  // Guarded by mutex: the stream's entries as written, without their ids;
  // an event's id is its index + 1.
  std::vector<std::pair<std::string, bool>> events;  // (text, is an event)
  std::vector<json> event_connections;
  std::size_t event_connections_opened = 0;  // guarded by mutex
  std::map<std::string, std::string> permission_replies;  // guarded by mutex; id -> "reply"
  std::vector<json> turns;
  std::size_t turns_played = 0;  // guarded by mutex
  int sessions_created = 0;      // guarded by mutex
  bool aborted = false;          // guarded by mutex
};

void opencode_send_entry(OpencodeFakeState& state, std::string text, bool is_event) {
  std::lock_guard lock(state.mutex);
  state.events.emplace_back(std::move(text), is_event);
  state.changed.notify_all();
}

void opencode_send_event(OpencodeFakeState& state, json event, const std::string& session, bool split = false) {
  auto text = split ? event.dump(2) : event.dump();
  for (std::size_t at; (at = text.find("{session}")) != std::string::npos;) text.replace(at, 9, session);
  for (std::size_t at; (at = text.find("{invalid}")) != std::string::npos;) text.replace(at, 9, "\xFF");
  std::string lines;
  for (std::size_t at = 0; at <= text.size();) {
    const auto end = std::min(text.find('\n', at), text.size());
    lines += "data: " + text.substr(at, end - at) + "\n";
    at = end + 1;
  }
  opencode_send_entry(state, lines + "\n", true);
}

// Streams the entries from `from` on until the client goes away or `limit`
// of them were written.
void opencode_stream_events(OpencodeFakeState& state, std::size_t from, std::optional<std::size_t> limit,
                            const std::function<bool(std::string_view)>& write) {
  if (!write(": connected\n\n")) return;
  for (std::size_t next = from; !limit || next - from < *limit; ++next) {
    std::pair<std::string, bool> entry;
    {
      std::unique_lock lock(state.mutex);
      state.changed.wait(lock, [&] { return state.events.size() > next; });
      entry = state.events[next];
    }
    const auto id = entry.second ? "id: " + std::to_string(next + 1) + "\n" : std::string();
    if (!write(id + entry.first)) return;
  }
}

void opencode_play_steps(OpencodeFakeState& state, const json& steps, const std::string& session) {
  for (const auto& step : steps) {
    if (step.contains("event")) {
      opencode_send_event(state, step["event"], session, step.value("split", false));
    } else if (step.contains("retry")) {
      opencode_send_entry(state, "retry: " + std::to_string(step["retry"].get<int>()) + "\n\n", false);
    } else if (step.contains("comment")) {
      opencode_send_entry(state, ": " + step["comment"].get<std::string>() + "\n", false);
    } else if (step.contains("await_reply")) {
      const auto id = step["await_reply"].get<std::string>();
      std::string reply;
      {
        std::unique_lock lock(state.mutex);
        state.changed.wait(lock, [&] { return state.permission_replies.contains(id) || state.aborted; });
        if (state.aborted) return;
        reply = state.permission_replies[id];
      }
      if (reply == "reject") {
        opencode_play_steps(state, step.value("on_reject", json::array()), session);
        return;
      }
    } else if (step.contains("write")) {
      std::ofstream(step["write"].get<std::string>()) << step.value("content", std::string());
    } else if (step.contains("commit")) {
      const auto message = step["commit"].get<std::string>();
      const std::string command = "git add -A >/dev/null 2>&1 && git -c user.name=fake -c user.email=fake@example.com "
                                  "commit -q -m '" + message + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) write_line(2, "commit failed");
    } else if (step.contains("hold")) {
      std::unique_lock lock(state.mutex);
      state.changed.wait(lock, [&] { return state.aborted; });
      return;
    }
  }
}

std::optional<test::FakeResponse> opencode_session_answer(OpencodeFakeState& state, const test::FakeRequest& request,
                                                          const std::string& path) {
  const auto parts = [&] {
    std::vector<std::string> out;
    for (std::size_t at = 1; at <= path.size();) {
      const auto end = std::min(path.find('/', at), path.size());
      out.push_back(path.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }();
  if (request.method == "GET" && path == "/event") {
    std::size_t from;
    json script = json::object();
    {
      std::lock_guard lock(state.mutex);
      from = state.events.size();
      if (state.event_connections_opened < state.event_connections.size())
        script = state.event_connections[state.event_connections_opened];
      ++state.event_connections_opened;
    }
    if (script.contains("status"))
      return test::FakeResponse{script["status"].get<int>(), script.value("body", std::string())};
    if (const auto last = request.header("Last-Event-ID"); !last.empty()) from = std::stoul(last);
    std::optional<std::size_t> limit;
    if (script.contains("close_after")) limit = script["close_after"].get<std::size_t>();
    test::FakeResponse out{200, ""};
    out.content_type = "text/event-stream";
    out.announce_length = false;
    auto shared = &state;
    out.stream = [shared, from, limit](const std::function<bool(std::string_view)>& write) {
      opencode_stream_events(*shared, from, limit, write);
    };
    return out;
  }
  if (request.method != "POST") return std::nullopt;
  if (path == "/session") {
    std::lock_guard lock(state.mutex);
    return test::FakeResponse{200, json{{"id", "ses_" + std::to_string(++state.sessions_created)}}.dump()};
  }
  if (parts.size() == 3 && parts[0] == "session" && parts[2] == "fork")
    return test::FakeResponse{200, json{{"id", parts[1] + "-fork"}}.dump()};
  if (parts.size() == 3 && parts[0] == "session" && parts[2] == "abort") {
    std::lock_guard lock(state.mutex);
    state.aborted = true;
    state.changed.notify_all();
    return test::FakeResponse{200, "true"};
  }
  if (parts.size() == 3 && parts[0] == "permission" && parts[2] == "reply") {
    const auto body = json::parse(request.body, nullptr, false);
    std::lock_guard lock(state.mutex);
    state.permission_replies[parts[1]] = body.is_object() ? body.value("reply", std::string()) : std::string();
    state.changed.notify_all();
    return test::FakeResponse{200, "true"};
  }
  if (parts.size() == 3 && parts[0] == "session" &&
      (parts[2] == "message" || parts[2] == "command" || parts[2] == "summarize")) {
    json turn = json::object();
    {
      std::lock_guard lock(state.mutex);
      if (state.turns_played < state.turns.size()) turn = state.turns[state.turns_played];
      ++state.turns_played;
    }
    opencode_play_steps(state, turn.value("steps", json::array()), parts[1]);
    // The idle report follows the answer, as the server sends it.
    if (turn.value("idle", true))
      std::thread([shared = &state, session = parts[1], after = turn.value("after", json::array())] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        opencode_play_steps(*shared, after, session);
        opencode_send_event(*shared, json{{"type", "session.idle"}, {"properties", {{"sessionID", session}}}}, session);
      }).detach();
    const auto finished = parts[2] == "summarize"
                              ? std::string("true")
                              : json{{"info", {{"id", "msg_reply"}, {"role", "assistant"}}}, {"parts", json::array()}}.dump();
    return test::FakeResponse{turn.value("status", 200), turn.value("body", finished)};
  }
  return std::nullopt;
}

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
    if (auto answer = opencode_session_answer(state, request, path)) return std::move(*answer);
    if (request.method == "GET" && path == "/global/health")
      return test::FakeResponse{200, R"({"healthy":true,"version":"1.1.59"})"};
    return test::FakeResponse{404, "not found"};
  }
  if (reply->value("never", false))
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  test::FakeResponse out{reply->value("status", 200), reply->value("body", std::string())};
  out.delay = std::chrono::milliseconds(reply->value("delay_ms", 0));
  out.announce_length = !reply->value("until_close", false);
  const auto headers = reply->value("headers", json::object());
  for (const auto& [name, value] : headers.items()) out.headers.emplace_back(name, value.get<std::string>());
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
    if (kind == "turn") state->turns.push_back(action);
    if (kind == "event_connection") state->event_connections.push_back(action);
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
