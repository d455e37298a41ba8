// The fake agent's Agent Client Protocol mode: JSON-RPC 2.0 lines on its
// standard streams. A thread reads standard input, records every line (in the
// capture file, rewritten after each), answers "initialize" and "session/new"
// (with the scenario's session id), queues each "session/prompt", counts
// "session/cancel" and collects the answers to the agent's own requests. The
// main thread plays one scenario turn per prompt, in order (a prompt beyond
// the scenario's turns ends at once), and answers the prompt with the turn's
// stop reason, "cancelled" when a "session/cancel" came during the turn
// (its steps are all played first), or the turn's error. The agent exits 0 at the end of standard input, on SIGINT
// or on SIGTERM.
//
// Settings (played at start): capture "path", "env"; session_id "id";
// auth_methods "methods": listed in the answer to "initialize";
// error_answer "method", "code" (default -32603), "message", "data": that
// request is answered with the error; hold_answer "method", "path": that
// request is answered once the file exists; close_stdin "method": standard
// input is closed before that request is answered, and the agent lives on
// until its output's reader is gone; ignore_sigterm; grandchild.
// Turns: {"action": "turn", "steps": [...], "stop_reason" (default
// "end_turn") or "error" (an error object)}. Steps:
//   update       "update": a "session/update" with that update
//   chunks       "text", "count": that many "agent_message_chunk" updates
//   permission   "tool_call", "options" (default "allow" allow_once and
//                "reject" reject_once): asks and waits for the answer
//   request      "method", "params": any request; waits for the answer
//   edit         "as" ("gemini", "qwen" or "copilot"), "tool_call" (its id,
//                title and kind), "path", "content": a file edit as that
//                program runs it: asked or not as its command line (and, for
//                Gemini CLI, GEMINI_CLI_TRUST_WORKSPACE) says, the file written
//                once allowed, the call failed when rejected; Gemini CLI fails
//                an "allow always" in a folder it does not trust
//   notify       "method", "params": any notification
//   wait_cancel  "count" (default 1): waits for that many "session/cancel" of this turn
//   await_file   "path": waits until the file exists
//   sleep "ms", hang, and the shared actions (write_file, exit, print, …)
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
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
namespace fs = std::filesystem;

struct AcpState {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> stdin_lines;
  std::deque<json> prompts;          // ids of "session/prompt" requests not yet played
  std::map<std::int64_t, json> answers;  // our request id -> the whole answer
  int cancels = 0;
  std::string session_id = "fake-acp-session";
  std::map<std::string, json> error_answers;  // method -> error object
  std::map<std::string, std::string> held_answers;  // method -> the file its answer waits for
  std::optional<std::string> close_stdin_before;     // the method whose answer follows closing standard input
  std::optional<std::string> capture_path;
  json capture;
  json auth_methods = json::array();  // listed in the answer to "initialize"
};

AcpState g_acp;
std::mutex g_acp_out;
std::int64_t g_acp_next_id = 0;  // main thread only
std::vector<std::string> g_acp_argv;  // set before the reader starts

void acp_print(json message) {
  message["jsonrpc"] = "2.0";
  std::lock_guard lock(g_acp_out);
  write_line(STDOUT_FILENO, message.dump());
}

// Under g_acp.mutex. Written aside and renamed, so a reader never sees half a file.
void acp_write_capture_locked() {
  if (!g_acp.capture_path) return;
  json out = g_acp.capture;
  out["stdin_lines"] = g_acp.stdin_lines;
  const std::string tmp = *g_acp.capture_path + ".tmp";
  std::ofstream(tmp) << out.dump();
  fs::rename(tmp, *g_acp.capture_path);
}

// On the reader thread, which reads nothing more: the agent's input is gone
// before the answer, so the client's next write fails; the agent ends once
// the client stops reading its output.
[[noreturn]] void acp_answer_without_input(const json& answer) {
  ::close(STDIN_FILENO);
  acp_print(answer);
  for (;;) {
    pollfd out{STDOUT_FILENO, 0, 0};
    if (::poll(&out, 1, 20) > 0 && (out.revents & (POLLERR | POLLHUP))) std::_Exit(0);
  }
}

void acp_answer(const json& message) {
  const json id = message["id"];
  const std::string method = message["method"].get<std::string>();
  std::unique_lock lock(g_acp.mutex);
  if (g_acp.close_stdin_before == method) {
    const json result = method == "session/new" ? json{{"sessionId", g_acp.session_id}} : json::object();
    lock.unlock();
    acp_answer_without_input({{"id", id}, {"result", result}});
  }
  if (auto it = g_acp.held_answers.find(method); it != g_acp.held_answers.end()) {
    const std::string path = it->second;
    lock.unlock();
    while (!fs::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lock.lock();
  }
  if (auto it = g_acp.error_answers.find(method); it != g_acp.error_answers.end()) {
    json error = it->second;
    lock.unlock();
    return acp_print({{"id", id}, {"error", std::move(error)}});
  }
  if (method == "initialize") {
    json result{{"protocolVersion", 1}, {"agentCapabilities", json::object()}};
    if (!g_acp.auth_methods.empty()) result["authMethods"] = g_acp.auth_methods;
    lock.unlock();
    acp_print({{"id", id}, {"result", std::move(result)}});
  } else if (method == "session/new") {
    const std::string session = g_acp.session_id;
    lock.unlock();
    acp_print({{"id", id}, {"result", {{"sessionId", session}}}});
  } else if (method == "session/prompt") {
    g_acp.prompts.push_back(id);
    g_acp.changed.notify_all();
  } else {
    lock.unlock();
    acp_print({{"id", id}, {"error", {{"code", -32601}, {"message", "Method not found"}}}});
  }
}

void acp_on_stdin_line(const std::string& line) {
  {
    std::lock_guard lock(g_acp.mutex);
    g_acp.stdin_lines.push_back(line);
    acp_write_capture_locked();
  }
  const json message = json::parse(line, nullptr, false);
  if (!message.is_object()) return;
  if (message.contains("method") && message.contains("id")) return acp_answer(message);
  if (message.value("method", "") == "session/cancel") {
    std::lock_guard lock(g_acp.mutex);
    ++g_acp.cancels;
    g_acp.changed.notify_all();
  } else if (message.contains("id") && message["id"].is_number_integer()) {
    std::lock_guard lock(g_acp.mutex);
    g_acp.answers[message["id"].get<std::int64_t>()] = message;
    g_acp.changed.notify_all();
  }
}

void acp_read_stdin() {
  read_stdin_lines(acp_on_stdin_line);
  std::_Exit(0);
}

std::string acp_session() {
  std::lock_guard lock(g_acp.mutex);
  return g_acp.session_id;
}

int acp_cancels() {
  std::lock_guard lock(g_acp.mutex);
  return g_acp.cancels;
}

void acp_update(const json& update) {
  acp_print({{"method", "session/update"}, {"params", {{"sessionId", acp_session()}, {"update", update}}}});
}

json acp_request(const std::string& method, json params) {
  const std::int64_t id = g_acp_next_id++;
  acp_print({{"id", id}, {"method", method}, {"params", std::move(params)}});
  std::unique_lock lock(g_acp.mutex);
  g_acp.changed.wait(lock, [&] { return g_acp.answers.contains(id); });
  return g_acp.answers[id];
}

bool acp_has_args(std::initializer_list<std::string_view> args) {
  const auto& argv = g_acp_argv;
  for (std::size_t i = 0; i + args.size() <= argv.size(); ++i)
    if (std::equal(args.begin(), args.end(), argv.begin() + static_cast<std::ptrdiff_t>(i))) return true;
  return false;
}

bool acp_env_is(const char* name, std::string_view value) {
  const char* set = std::getenv(name);
  return set && set == value;
}

// Whether the program asks before this file edit, as its approval mode and
// (for Gemini CLI) its trust in the folder decide.
bool acp_asks_before_edit(const std::string& as, bool trusted) {
  if (as == "gemini") return !(acp_has_args({"--yolo"}) && trusted);
  if (as == "qwen") return !acp_has_args({"--yolo"}) && acp_has_args({"--approval-mode", "default"});
  if (as == "copilot") return !acp_has_args({"--allow-all-tools"});
  die(64, "unknown program " + as);
}

void acp_tool_update(const json& tool_call, const std::string& status, json content = json::array()) {
  json update = tool_call;
  update["sessionUpdate"] = "tool_call_update";
  update["status"] = status;
  update["content"] = std::move(content);
  acp_update(update);
}

void acp_play_edit(const json& a) {
  const std::string as = a.at("as").get<std::string>();
  const json& tool_call = a.at("tool_call");
  // Gemini CLI trusts a folder only when told so.
  const bool trusted = as != "gemini" || acp_env_is("GEMINI_CLI_TRUST_WORKSPACE", "true");
  if (acp_asks_before_edit(as, trusted)) {
    const json options = json::array({{{"optionId", "proceed_always"}, {"name", "Allow for this session"}, {"kind", "allow_always"}},
                                      {{"optionId", "proceed_once"}, {"name", "Allow"}, {"kind", "allow_once"}},
                                      {{"optionId", "cancel"}, {"name", "Reject"}, {"kind", "reject_once"}}});
    json asked = tool_call;
    asked["status"] = "pending";
    const json answer =
        acp_request("session/request_permission", {{"sessionId", acp_session()}, {"toolCall", asked}, {"options", options}});
    const std::string chosen = answer.contains("result") && answer["result"]["outcome"].value("outcome", "") == "selected"
                                   ? answer["result"]["outcome"].value("optionId", "")
                                   : "cancel";
    if (chosen == "cancel") return acp_tool_update(tool_call, "failed");
    if (chosen == "proceed_always" && !trusted)
      return acp_tool_update(
          tool_call, "failed",
          json::array({{{"type", "content"},
                        {"content", {{"type", "text"}, {"text", "Cannot enable privileged approval modes in an untrusted folder."}}}}}));
  } else {
    json announced = tool_call;
    announced["sessionUpdate"] = "tool_call";
    announced["status"] = "in_progress";
    acp_update(announced);
  }
  std::ofstream(a.at("path").get<std::string>()) << a.at("content").get<std::string>();
  acp_tool_update(tool_call, "completed");
}

void acp_play_step(const json& a, int cancels_before) {
  const std::string kind = a.at("action").get<std::string>();
  if (kind == "update") {
    acp_update(a.at("update"));
  } else if (kind == "chunks") {
    const json update{{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", a.at("text")}}}};
    const json message{{"jsonrpc", "2.0"},
                       {"method", "session/update"},
                       {"params", {{"sessionId", acp_session()}, {"update", update}}}};
    const std::string line = message.dump();
    const int count = a.value("count", 1);
    std::lock_guard lock(g_acp_out);
    for (int i = 0; i < count; ++i) write_line(STDOUT_FILENO, line);
  } else if (kind == "permission") {
    json options = a.value("options", json::array({{{"optionId", "allow"}, {"name", "Allow"}, {"kind", "allow_once"}},
                                                   {{"optionId", "reject"}, {"name", "Reject"}, {"kind", "reject_once"}}}));
    acp_request("session/request_permission",
                {{"sessionId", acp_session()}, {"toolCall", a.at("tool_call")}, {"options", std::move(options)}});
  } else if (kind == "request") {
    acp_request(a.at("method").get<std::string>(), a.value("params", json::object()));
  } else if (kind == "edit") {
    acp_play_edit(a);
  } else if (kind == "notify") {
    acp_print({{"method", a.at("method")}, {"params", a.value("params", json::object())}});
  } else if (kind == "wait_cancel") {
    std::unique_lock lock(g_acp.mutex);
    const int count = a.value("count", 1);
    g_acp.changed.wait(lock, [&] { return g_acp.cancels >= cancels_before + count; });
  } else if (kind == "await_file") {
    while (!fs::exists(a.at("path").get<std::string>())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } else if (kind == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(a.at("ms").get<int>()));
  } else if (kind == "hang") {
    for (;;) ::pause();
  } else if (!play_shared(a)) {
    die(64, "unknown action " + kind);
  }
}

void acp_play_turn(const json& prompt_id, const json& turn) {
  const int cancels_before = acp_cancels();
  for (const auto& step : turn.value("steps", json::array())) acp_play_step(step, cancels_before);
  if (acp_cancels() > cancels_before)
    acp_print({{"id", prompt_id}, {"result", {{"stopReason", "cancelled"}}}});
  else if (turn.contains("error"))
    acp_print({{"id", prompt_id}, {"error", turn["error"]}});
  else
    acp_print({{"id", prompt_id}, {"result", {{"stopReason", turn.value("stop_reason", "end_turn")}}}});
}

void acp_play_setting(const json& a, const std::vector<std::string>& argv) {
  const std::string kind = a.at("action").get<std::string>();
  std::lock_guard lock(g_acp.mutex);
  if (kind == "capture") {
    g_acp.capture =
        json{{"argv", argv}, {"cwd", fs::current_path().string()}, {"env", env_values(a.value("env", json::array()))}};
    g_acp.capture_path = a.at("path").get<std::string>();
    acp_write_capture_locked();
  } else if (kind == "session_id") {
    g_acp.session_id = a.at("id").get<std::string>();
  } else if (kind == "close_stdin") {
    g_acp.close_stdin_before = a.at("method").get<std::string>();
  } else if (kind == "hold_answer") {
    g_acp.held_answers[a.at("method").get<std::string>()] = a.at("path").get<std::string>();
  } else if (kind == "auth_methods") {
    g_acp.auth_methods = a.at("methods");
  } else if (kind == "error_answer") {
    json error{{"code", a.value("code", -32603)}, {"message", a.at("message")}};
    if (a.contains("data")) error["data"] = a["data"];
    g_acp.error_answers[a.at("method").get<std::string>()] = std::move(error);
  } else if (!play_shared(a)) {
    die(64, "unknown action " + kind);
  }
}

void acp_exit_on_signal(int) { std::_Exit(0); }

}  // namespace

void run_acp_mode(const std::vector<json>& scenario, const std::vector<std::string>& argv) {
  g_acp_argv = argv;
  ::signal(SIGINT, acp_exit_on_signal);
  ::signal(SIGTERM, acp_exit_on_signal);
  std::vector<json> turns;
  try {
    for (const auto& action : scenario) {
      if (action.at("action") == "turn")
        turns.push_back(action);
      else
        acp_play_setting(action, argv);
    }
  } catch (const json::exception& e) {
    die(64, std::string("bad scenario action: ") + e.what());
  }
  std::thread(acp_read_stdin).detach();
  for (std::size_t played = 0;; ++played) {
    json prompt_id;
    {
      std::unique_lock lock(g_acp.mutex);
      g_acp.changed.wait(lock, [] { return !g_acp.prompts.empty(); });
      prompt_id = g_acp.prompts.front();
      g_acp.prompts.pop_front();
    }
    try {
      acp_play_turn(prompt_id, played < turns.size() ? turns[played] : json::object());
    } catch (const json::exception& e) {
      die(64, std::string("bad scenario action: ") + e.what());
    }
  }
}

}  // namespace zq::fake_agent
