// The fake agent's Claude Code mode: it speaks the control protocol as
// Claude Code does. A thread reads standard input line by line, records every
// line (in the capture file, rewritten after each one), collects the answers
// to the agent's control requests, and answers an "interrupt" request with a
// success response and a `result` line unless told to ignore it. The main
// thread plays the scenario; output lines are compact JSON written one by
// one. The agent exits 0 on SIGINT, SIGTERM or the end of standard input
// (unless the scenario says otherwise), also after the scenario ends.
//
// Actions besides the shared ones (print "text", print_hex, write_file, run,
// exit, ignore_sigterm, grandchild):
//   await_prompt       wait for the user message on standard input
//   answer_initialize  once the "initialize" request came, print its success
//                      response; "commands" (optional): the list it holds;
//                      "error" (optional): an error response with that text
//   print              "json": one object printed compactly ("text" prints a raw line)
//   print_file         "path": every line of the file, each written on its own
//   control_request    "request_id", "request": print it, wait for its answer
//   can_use_tool       "request_id", "tool_name", "input", "tool_use_id" (optional):
//                      first an assistant line whose tool_use item is that call,
//                      then the request; wait for its answer (a denial is
//                      followed by the call's error result, as the program writes it)
//   hook_callback      "request_id", "callback_id", "input", "tool_use_id" (optional)
//   capture            "path", "env": argv, working directory, those variables and
//                      every standard-input line so far ("stdin_lines")
//   ignore_interrupt   interrupts are recorded but never answered
//   ignore_stdin_eof   the end of standard input no longer ends the agent
//   as_root            as the program started by root: refuse to bypass
//                      permissions (a message on standard error, exit 1)
//   sleep              "ms" (an answered interrupt cuts it short)
//   hang               wait until a signal or the end of standard input
// An answered interrupt abandons the rest of the scenario.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/support/fake_agent/fake_agent_actions.h"

namespace zq::fake_agent {

namespace {

using json = nlohmann::ordered_json;

struct ClaudeState {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> stdin_lines;
  std::map<std::string, json> answers;  // request id -> the control_response's "response"
  bool prompt_received = false;
  bool interrupted = false;
  bool ignore_interrupt = false;
  bool exit_on_eof = true;
  std::optional<std::string> capture_path;
  json capture;  // argv, cwd, env
};

ClaudeState g_claude;
std::mutex g_stdout_mutex;

void print_out(const std::string& line) {
  std::lock_guard lock(g_stdout_mutex);
  write_line(STDOUT_FILENO, line);
}

// Under g_claude.mutex. Written aside and renamed, so a reader never sees half a file.
void write_capture_locked() {
  if (!g_claude.capture_path) return;
  json out = g_claude.capture;
  out["stdin_lines"] = g_claude.stdin_lines;
  const std::string tmp = *g_claude.capture_path + ".tmp";
  std::ofstream(tmp) << out.dump();
  std::filesystem::rename(tmp, *g_claude.capture_path);
}

void on_stdin_line(const std::string& line) {
  std::unique_lock lock(g_claude.mutex);
  g_claude.stdin_lines.push_back(line);
  write_capture_locked();
  const json message = json::parse(line, nullptr, false);
  if (!message.is_object()) return;
  const std::string type = message.value("type", "");
  if (type == "user") {
    g_claude.prompt_received = true;
  } else if (type == "control_response" && message.contains("response")) {
    const json& response = message["response"];
    g_claude.answers[response.value("request_id", "")] = response;
  } else if (type == "control_request" && message.value("request", json::object()).value("subtype", "") ==
                                             "interrupt") {
    if (g_claude.ignore_interrupt || g_claude.interrupted) return;
    g_claude.interrupted = true;
    lock.unlock();
    print_out(json{{"type", "control_response"},
                   {"response", {{"subtype", "success"}, {"request_id", message.value("request_id", "")}}}}
                  .dump());
    print_out(json{{"type", "result"},
                   {"subtype", "error_during_execution"},
                   {"is_error", false},
                   {"result", "Interrupted by the user"}}
                  .dump());
    lock.lock();
  }
  g_claude.changed.notify_all();
}

void read_stdin_forever() {
  read_stdin_lines(on_stdin_line);
  std::unique_lock lock(g_claude.mutex);
  write_capture_locked();
  if (g_claude.exit_on_eof) std::_Exit(0);
}

// Waits until `ready` holds; false when an interrupt was answered meanwhile.
template <class Pred>
bool wait_for_claude(Pred ready) {
  std::unique_lock lock(g_claude.mutex);
  g_claude.changed.wait(lock, [&] { return g_claude.interrupted || ready(); });
  return !g_claude.interrupted || ready();
}

json optional_member(const json& action, const char* key) {
  return action.contains(key) ? action[key] : json(nullptr);
}

// Prints a control request and waits for its answer.
bool send_control_request(const std::string& request_id, const json& request) {
  print_out(json{{"type", "control_request"}, {"request_id", request_id}, {"request", request}}.dump());
  return wait_for_claude([&] { return g_claude.answers.contains(request_id); });
}

// False when the scenario is to stop here.
bool play_claude(const json& a, const std::vector<std::string>& argv) {
  const std::string kind = a.at("action").get<std::string>();
  if (kind == "await_prompt") return wait_for_claude([] { return g_claude.prompt_received; });
  if (kind == "answer_initialize") {
    std::string id;
    const auto find_request = [&] {
      for (const auto& line : g_claude.stdin_lines) {
        const json m = json::parse(line, nullptr, false);
        if (m.is_object() && m.value("request", json::object()).value("subtype", "") == "initialize")
          id = m.value("request_id", "");
      }
      return !id.empty();
    };
    if (!wait_for_claude(find_request)) return false;
    json response{{"subtype", "success"}, {"request_id", id}};
    if (a.contains("commands")) response["response"] = {{"commands", a["commands"]}};
    if (a.contains("error")) response = {{"subtype", "error"}, {"request_id", id}, {"error", a["error"]}};
    print_out(json{{"type", "control_response"}, {"response", response}}.dump());
  } else if (kind == "print" && a.contains("json")) {
    for (int i = 0, n = a.value("count", 1); i < n; ++i) print_out(a["json"].dump());
  } else if (kind == "print_file") {
    std::ifstream in(a.at("path").get<std::string>());
    for (std::string line; std::getline(in, line);) print_out(line);
  } else if (kind == "control_request") {
    return send_control_request(a.at("request_id").get<std::string>(), a.at("request"));
  } else if (kind == "can_use_tool") {
    const json tool_use_id = optional_member(a, "tool_use_id");
    if (!tool_use_id.is_null())
      print_out(json{{"type", "assistant"},
                     {"message",
                      {{"id", "msg-" + tool_use_id.get<std::string>()},
                       {"type", "message"},
                       {"role", "assistant"},
                       {"model", "fake"},
                       {"content",
                        json::array({{{"type", "tool_use"},
                                      {"id", tool_use_id},
                                      {"name", a.at("tool_name")},
                                      {"input", a.at("input")}}})}}}}
                    .dump());
    json request{{"subtype", "can_use_tool"}, {"tool_name", a.at("tool_name")}, {"input", a.at("input")}};
    if (!tool_use_id.is_null()) request["tool_use_id"] = tool_use_id;
    const auto request_id = a.at("request_id").get<std::string>();
    if (!send_control_request(request_id, request)) return false;
    // As the program does, a denied call gets an error result carrying the user's message.
    json decision;
    {
      std::lock_guard lock(g_claude.mutex);
      decision = g_claude.answers[request_id].value("response", json::object());
    }
    if (!tool_use_id.is_null() && decision.value("behavior", "") == "deny")
      print_out(json{{"type", "user"},
                     {"message",
                      {{"role", "user"},
                       {"content",
                        json::array({{{"type", "tool_result"},
                                      // The program reports the denial in the words it was answered with.
                                      {"content", decision.value("message", "")},
                                      {"is_error", true},
                                      {"tool_use_id", tool_use_id}}})}}}}
                    .dump());
    return true;
  } else if (kind == "hook_callback") {
    json request{{"subtype", "hook_callback"}, {"callback_id", a.at("callback_id")}, {"input", a.at("input")}};
    if (a.contains("tool_use_id")) request["tool_use_id"] = a["tool_use_id"];
    return send_control_request(a.at("request_id").get<std::string>(), request);
  } else if (kind == "capture") {
    std::lock_guard lock(g_claude.mutex);
    g_claude.capture = json{{"argv", argv},
                            {"cwd", std::filesystem::current_path().string()},
                            {"env", env_values(a.value("env", json::array()))}};
    g_claude.capture_path = a.at("path").get<std::string>();
    write_capture_locked();
  } else if (kind == "as_root") {
    for (std::size_t i = 0; i < argv.size(); ++i)
      if (argv[i] == "--dangerously-skip-permissions" || argv[i] == "--permission-mode=bypassPermissions" ||
          (argv[i] == "--permission-mode" && i + 1 < argv.size() && argv[i + 1] == "bypassPermissions")) {
        write_line(STDERR_FILENO,
                   "--dangerously-skip-permissions cannot be used with root/sudo privileges for security reasons");
        std::_Exit(1);
      }
  } else if (kind == "ignore_interrupt") {
    std::lock_guard lock(g_claude.mutex);
    g_claude.ignore_interrupt = true;
  } else if (kind == "ignore_stdin_eof") {
    std::lock_guard lock(g_claude.mutex);
    g_claude.exit_on_eof = false;
  } else if (kind == "sleep") {
    std::unique_lock lock(g_claude.mutex);
    return !g_claude.changed.wait_for(lock, std::chrono::milliseconds(a.at("ms").get<int>()),
                                      [] { return g_claude.interrupted; });
  } else if (kind == "hang") {
    return wait_for_claude([] { return false; });
  } else if (!play_shared(a)) {
    die(64, "unknown action " + kind);
  }
  return true;
}

void exit_on_signal(int) { std::_Exit(0); }

}  // namespace

int run_claude_mode(const std::vector<json>& scenario, const std::vector<std::string>& argv) {
  ::signal(SIGINT, exit_on_signal);
  ::signal(SIGTERM, exit_on_signal);
  std::thread(read_stdin_forever).detach();
  try {
    for (const auto& action : scenario)
      if (!play_claude(action, argv)) break;
  } catch (const json::exception& e) {
    die(64, std::string("bad scenario action: ") + e.what());
  }
  for (;;) ::pause();
}

}  // namespace zq::fake_agent
