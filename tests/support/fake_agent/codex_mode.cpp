// The fake agent's Codex mode: an app server speaking JSON-RPC lines on its
// standard streams. A thread reads standard input, records every line (in the
// capture file, rewritten after each), answers the executor's requests
// ("initialize", "getAuthStatus", "newConversation", "resumeConversation" by
// path, "addConversationListener", "sendUserMessage", "review/start") and
// collects the answers to its own requests. A conversation is a rollout file
// under $CODEX_HOME/sessions/YYYY/MM/DD, named as Codex names them, whose
// first line is the session's meta; opening one sends "sessionConfigured".
// The main thread plays the actions marked "at": "start" at once and the rest
// as the first turn, once a message or review arrives; the turn ends with
// "codex/event/task_complete" (unless "no_complete" is among its actions), as
// does every later turn. The agent exits 0 on SIGINT, SIGTERM or the end of
// standard input.
//
// A rollout file also holds a "turn_context" line and two "token_count"
// events, the last without "info". "mcpServerStatus/list" answers page by
// page (the cursor is the next page's number). "thread/compact/start" appends
// a "compacted" line to the conversation's rollout file, then sends the
// compaction's events, "context_compacted" and "task_complete", and one
// event after it.
//
// version "version" (default 0.98.0), "protocol" ("thread" or "conversation",
// to speak the other than the version's): the version the initialize answer
// reports; from 0.105.0 on the agent speaks the thread protocol as the real
// program does: it refuses the conversation methods with an error that has
// no id, answers "account/read", "thread/start", "thread/fork" (a copy of the
// session's rollout file under a new id), "thread/resume", "turn/start",
// "review/start" and "thread/compact/start", sends "item/*", "turn/*" and
// "thread/*" notifications instead of "codex/event/*", asks approvals with
// "item/commandExecution/requestApproval" and "item/fileChange/requestApproval"
// (a "cancel" interrupts the turn), and ends turns with "turn/completed".
// Settings (played at start): auth "logged_in" (default true),
// "requires_openai_auth"; error_answer "method", "message": that request is
// answered with an error; capture "path", "env"; ignore_sigterm; grandchild;
// mcp_servers "pages" (lists of server status records); compaction "events"
// (sent first; one with "line" is that message as it is), "before_answer"
// (that many reasoning deltas sent before the answer), "complete" (default
// true; false: exit 0 after the events), "hang" (after the events, never
// answer again).
// Turn actions:
//   event          "type", "msg" (members besides "type"): a codex/event/<type> notification
//   notify         "method", "params": a notification (thread and turn ids added where missing)
//   exec_approval  "call_id", "command": ask and wait for the decision; "abort"
//                  sends turn_aborted and waits for the next message
//   patch_approval "call_id": the same for a patch
//   request        "method", "params", "wait" (default true): any request
//   print          "text" (a raw line) or "json"; print_hex "hex": bytes then a line feed
//   await_file     "path": wait until the file exists
//   exit "code", hang, sleep "ms", no_complete
#include <fcntl.h>
#include <cstdio>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "tests/support/fake_agent/fake_agent_actions.h"

namespace zq::fake_agent {

namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

struct CodexState {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> stdin_lines;
  std::map<std::int64_t, json> answers;  // our request id -> its "result" (or the error line)
  int turns_started = 0;
  bool logged_in = true;
  std::optional<bool> requires_openai_auth;
  std::map<std::string, std::string> error_answers;  // method -> message
  std::string conversation_id;
  fs::path rollout_path;
  json mcp_pages = json::array();
  json compaction = json::object();
  std::optional<std::string> capture_path;
  json capture;  // argv, cwd, env
  std::string version = "0.98.0";
  bool thread_protocol = false;  // from 0.105.0 on, as the real program
  std::string turn_id;
};

CodexState g_codex;
std::mutex g_codex_out;
std::int64_t g_codex_next_id = 0;  // main thread only

void codex_print(const json& message) {
  std::lock_guard lock(g_codex_out);
  write_line(STDOUT_FILENO, message.dump());
}

// Under g_codex.mutex. Written aside and renamed, so a reader never sees half a file.
void codex_write_capture_locked() {
  if (!g_codex.capture_path) return;
  json out = g_codex.capture;
  out["stdin_lines"] = g_codex.stdin_lines;
  const std::string tmp = *g_codex.capture_path + ".tmp";
  std::ofstream(tmp) << out.dump();
  fs::rename(tmp, *g_codex.capture_path);
}

std::string codex_new_uuid() {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ static_cast<std::uint64_t>(::getpid()));
  std::uniform_int_distribution<int> hex(0, 15);
  std::string out;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    int d = hex(gen);
    if (i == 12) d = 4;
    if (i == 16) d = 8 + (d & 3);
    out += "0123456789abcdef"[d];
  }
  return out;
}

std::string codex_time(const struct tm& at, const char* format) {
  char buf[64];
  return std::string(buf, ::strftime(buf, sizeof buf, format, &at));
}

fs::path codex_home_dir() {
  if (const char* v = std::getenv("CODEX_HOME"); v && *v) return v;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : ".") / ".codex";
}

// A new rollout file for a new conversation: its path and id.
std::pair<fs::path, std::string> codex_new_rollout() {
  const std::string id = codex_new_uuid();
  const time_t now = ::time(nullptr);
  struct tm local{};
  ::localtime_r(&now, &local);
  const fs::path dir = codex_home_dir() / "sessions" / codex_time(local, "%Y") / codex_time(local, "%m") /
                       codex_time(local, "%d");
  fs::create_directories(dir);
  const fs::path path = dir / ("rollout-" + codex_time(local, "%Y-%m-%dT%H-%M-%S") + "-" + id + ".jsonl");
  json meta{{"timestamp", codex_time(local, "%Y-%m-%dT%H:%M:%S")},
            {"type", "session_meta"},
            {"payload",
             {{"id", id}, {"cwd", fs::current_path().string()}, {"originator", "fake"}, {"source", "cli"}}}};
  const json usage{{"input_tokens", 1200},
                   {"cached_input_tokens", 200},
                   {"output_tokens", 300},
                   {"reasoning_output_tokens", 40},
                   {"total_tokens", 1500}};
  std::ofstream(path)
      << meta.dump() << '\n'
      << json{{"type", "turn_context"},
              {"payload",
               {{"cwd", fs::current_path().string()},
                {"approval_policy", "untrusted"},
                {"sandbox_policy", {{"mode", "workspace-write"}}},
                {"model", "fake-model"},
                {"effort", "medium"},
                {"summary", "auto"}}}}
             .dump()
      << '\n'
      << json{{"type", "response_item"}, {"payload", {{"text", "first turn"}}}}.dump() << '\n'
      << json{{"type", "event_msg"},
              {"payload",
               {{"type", "token_count"},
                {"info",
                 {{"total_token_usage", usage}, {"last_token_usage", usage}, {"model_context_window", 272000}}}}}}
             .dump()
      << '\n'
      << json{{"type", "event_msg"}, {"payload", {{"type", "token_count"}, {"info", nullptr}}}}.dump() << '\n';
  return {path, id};
}

json codex_conversation_answer(const fs::path& path, const std::string& id) {
  return {{"conversationId", id}, {"model", "fake-model"}, {"reasoningEffort", nullptr}, {"rolloutPath", path.string()}};
}

void codex_session_configured(const fs::path& path, const std::string& id) {
  codex_print({{"method", "sessionConfigured"},
               {"params",
                {{"sessionId", id},
                 {"model", "fake-model"},
                 {"reasoningEffort", nullptr},
                 {"historyLogId", 1},
                 {"historyEntryCount", 2},
                 {"initialMessages", json::array({{{"type", "user_message"}, {"message", "earlier"}}})},
                 {"rolloutPath", path.string()}}}});
}

void codex_event(const std::string& type, json msg);
void codex_notify(const std::string& method, json params);

// The rollout file of a session id, if there is one.
std::optional<fs::path> codex_find_rollout(const std::string& id) {
  const fs::path sessions = codex_home_dir() / "sessions";
  if (!fs::exists(sessions)) return std::nullopt;
  for (const auto& entry : fs::recursive_directory_iterator(sessions))
    if (entry.is_regular_file() && entry.path().filename().string().ends_with(id + ".jsonl")) return entry.path();
  return std::nullopt;
}

json codex_thread_answer(const fs::path& path, const std::string& id) {
  return {{"thread",
           {{"id", id},
            {"sessionId", id},
            {"path", path.string()},
            {"cwd", fs::current_path().string()},
            {"cliVersion", g_codex.version},
            {"modelProvider", "openai"},
            {"preview", ""},
            {"projectId", nullptr},
            {"source", "appServer"},
            {"status", {{"type", "idle"}}},
            {"ephemeral", false},
            {"createdAt", 1},
            {"updatedAt", 1},
            {"turns", json::array()}}},
          {"model", "fake-model"},
          {"modelProvider", "openai"},
          {"cwd", fs::current_path().string()},
          {"approvalPolicy", "on-request"},
          {"approvalsReviewer", "user"},
          {"sandbox", {{"type", "workspaceWrite"}}},
          {"reasoningEffort", nullptr}};
}

// The thread protocol's requests; false for a method it does not take.
bool codex_answer_thread(const json& id, const std::string& method, const json& params,
                         std::unique_lock<std::mutex>& lock) {
  if (method == "account/read") {
    json result{{"account", g_codex.logged_in ? json{{"type", "apiKey"}} : json(nullptr)},
                {"requiresOpenaiAuth", g_codex.requires_openai_auth.value_or(true)}};
    lock.unlock();
    codex_print({{"id", id}, {"result", result}});
  } else if (method == "thread/start" || method == "thread/fork" || method == "thread/resume") {
    fs::path path;
    std::string thread;
    if (method == "thread/start") {
      std::tie(path, thread) = codex_new_rollout();
    } else {
      const std::string from = params.value("threadId", "");
      const auto found = codex_find_rollout(from);
      if (!found) {
        lock.unlock();
        codex_print({{"id", id}, {"error", {{"code", -32600}, {"message", "no rollout found for thread id " + from}}}});
        return true;
      }
      if (method == "thread/fork") {
        std::tie(path, thread) = codex_new_rollout();
        std::ifstream in(*found);
        std::ofstream out(path, std::ios::trunc);
        for (std::string line; std::getline(in, line);) out << line << '\n';
      } else {
        path = *found;
        thread = from;
      }
    }
    g_codex.conversation_id = thread;
    g_codex.rollout_path = path;
    lock.unlock();
    const json answer = codex_thread_answer(path, thread);
    codex_print({{"id", id}, {"result", answer}});
    codex_notify("thread/started", {{"thread", answer["thread"]}});
  } else if (method == "turn/start" || method == "review/start") {
    const int turn = ++g_codex.turns_started;
    g_codex.turn_id = "turn-" + std::to_string(turn);
    const json started{{"id", g_codex.turn_id}, {"items", json::array()}, {"status", "inProgress"}, {"error", nullptr}};
    lock.unlock();
    json result{{"turn", started}};
    if (method == "review/start") result["reviewThreadId"] = params.value("threadId", "");
    codex_print({{"id", id}, {"result", result}});
    codex_notify("turn/started", {{"turn", started}});
    lock.lock();
    g_codex.changed.notify_all();
  } else {
    return false;
  }
  return true;
}

// How the real program refuses a method it does not know: an error without the request's id.
void codex_refuse_unknown(const std::string& method) {
  codex_print({{"error",
                {{"code", -32600},
                 {"message", "Invalid request: unknown variant `" + method +
                                 "`, expected one of `initialize`, `thread/start`, `thread/resume`, `thread/fork`, "
                                 "`turn/start`, `review/start`, `mcpServerStatus/list`, `account/read`"}}}});
}

// Answers one request of the executor, on the reading thread.
void codex_answer(const json& message) {
  const json id = message["id"];
  const std::string method = message["method"].get<std::string>();
  const json params = message.value("params", json(nullptr));
  std::unique_lock lock(g_codex.mutex);
  if (auto it = g_codex.error_answers.find(method); it != g_codex.error_answers.end()) {
    const std::string text = it->second;
    lock.unlock();
    codex_print({{"id", id}, {"error", {{"code", -32603}, {"message", text}}}});
    return;
  }
  static const std::vector<std::string> kConversationMethods{
      "getAuthStatus", "newConversation", "resumeConversation", "addConversationListener", "sendUserMessage"};
  const bool conversation_method =
      std::find(kConversationMethods.begin(), kConversationMethods.end(), method) != kConversationMethods.end();
  if (method == "initialize") {
    json result{{"userAgent", "fake/" + g_codex.version + " (Debian 12.0.0; x86_64) xterm (zelqo-codex-executor; 0.9.0)"}};
    if (g_codex.thread_protocol) {
      result["codexHome"] = codex_home_dir().string();
      result["platformFamily"] = "unix";
      result["platformOs"] = "linux";
    }
    lock.unlock();
    codex_print({{"id", id}, {"result", result}});
  } else if (g_codex.thread_protocol && conversation_method) {
    lock.unlock();
    codex_refuse_unknown(method);
  } else if (g_codex.thread_protocol && codex_answer_thread(id, method, params, lock)) {
  } else if (method == "getAuthStatus") {
    json result{{"authMethod", g_codex.logged_in ? json("apikey") : json(nullptr)}, {"authToken", nullptr}};
    if (g_codex.requires_openai_auth) result["requiresOpenaiAuth"] = *g_codex.requires_openai_auth;
    lock.unlock();
    codex_print({{"id", id}, {"result", result}});
  } else if (method == "newConversation" || method == "resumeConversation") {
    fs::path path;
    std::string conversation;
    if (method == "newConversation") {
      std::tie(path, conversation) = codex_new_rollout();
    } else {
      path = params.value("path", "");
      const std::string name = path.filename().string();
      if (!fs::is_regular_file(path) || name.size() < 42) {
        lock.unlock();
        codex_print({{"id", id}, {"error", {{"code", -32600}, {"message", "no rollout at " + path.string()}}}});
        return;
      }
      conversation = name.substr(name.size() - 42, 36);
    }
    g_codex.conversation_id = conversation;
    g_codex.rollout_path = path;
    lock.unlock();
    codex_print({{"id", id}, {"result", codex_conversation_answer(path, conversation)}});
    codex_session_configured(path, conversation);
  } else if (method == "addConversationListener") {
    lock.unlock();
    codex_print({{"id", id}, {"result", {{"subscriptionId", "sub-1"}}}});
  } else if (method == "sendUserMessage" || method == "review/start") {
    ++g_codex.turns_started;
    lock.unlock();
    codex_print({{"id", id}, {"result", json::object()}});
    lock.lock();
    g_codex.changed.notify_all();
  } else if (method == "mcpServerStatus/list") {
    const std::size_t page = params.is_object() && params.value("cursor", json()).is_string()
                                 ? std::stoul(params["cursor"].get<std::string>())
                                 : 0;
    const json pages = g_codex.mcp_pages;
    lock.unlock();
    json result{{"data", page < pages.size() ? pages[page] : json::array()},
                {"nextCursor", page + 1 < pages.size() ? json(std::to_string(page + 1)) : json(nullptr)}};
    codex_print({{"id", id}, {"result", std::move(result)}});
  } else if (method == "thread/compact/start") {
    const json compaction = g_codex.compaction;
    std::ofstream(g_codex.rollout_path, std::ios::app)
        << json{{"type", "compacted"}, {"payload", {{"message", "summary"}}}}.dump() << '\n';
    const bool thread = g_codex.thread_protocol;
    if (thread) g_codex.turn_id = "turn-compact";
    lock.unlock();
    for (int i = 0; i < compaction.value("before_answer", 0); ++i) {
      if (thread) codex_notify("item/reasoning/summaryTextDelta", {{"itemId", "r"}, {"summaryIndex", 0}, {"delta", "."}});
      else codex_event("agent_reasoning_delta", {{"delta", "."}});
    }
    codex_print({{"id", id}, {"result", json::object()}});
    for (const auto& e : compaction.value("events", json::array())) {
      if (e.contains("line")) codex_print(e["line"]);
      else if (e.contains("method")) codex_notify(e["method"].get<std::string>(), e.value("params", json::object()));
      else codex_event(e.at("type").get<std::string>(), e.value("msg", json::object()));
    }
    if (compaction.value("hang", false))
      for (;;) ::pause();
    if (!compaction.value("complete", true)) std::_Exit(0);
    if (thread) {
      const json item{{"type", "contextCompaction"}, {"id", "compaction-1"}};
      codex_notify("item/started", {{"item", item}});
      codex_notify("item/completed", {{"item", item}});
      codex_notify("turn/completed", {{"turn", {{"id", "turn-compact"}, {"items", json::array()}, {"status", "completed"}, {"error", nullptr}}}});
      codex_notify("item/completed", {{"item", {{"type", "agentMessage"}, {"id", "m-after"}, {"text", "after the compaction"}}}});
    } else {
      codex_event("context_compacted", json::object());
      codex_event("task_complete", {{"last_agent_message", nullptr}});
      codex_event("agent_message", {{"message", "after the compaction"}});
    }
  } else {
    lock.unlock();
    codex_print({{"id", id}, {"error", {{"code", -32601}, {"message", "unknown method " + method}}}});
  }
}

void codex_on_stdin_line(const std::string& line) {
  {
    std::lock_guard lock(g_codex.mutex);
    g_codex.stdin_lines.push_back(line);
    codex_write_capture_locked();
  }
  const json message = json::parse(line, nullptr, false);
  if (!message.is_object()) return;
  if (message.contains("method") && message.contains("id")) return codex_answer(message);
  if (message.contains("id") && message["id"].is_number_integer()) {
    std::lock_guard lock(g_codex.mutex);
    g_codex.answers[message["id"].get<std::int64_t>()] = message.value("result", message);
    g_codex.changed.notify_all();
  }
}

void codex_read_stdin() {
  read_stdin_lines(codex_on_stdin_line);
  std::_Exit(0);
}

// Waits for the turn after `seen`; the number of turns started.
int codex_await_turn(int seen) {
  std::unique_lock lock(g_codex.mutex);
  g_codex.changed.wait(lock, [&] { return g_codex.turns_started > seen; });
  return g_codex.turns_started;
}

std::string codex_conversation() {
  std::lock_guard lock(g_codex.mutex);
  return g_codex.conversation_id;
}

void codex_event(const std::string& type, json msg) {
  msg["type"] = type;
  codex_print({{"method", "codex/event/" + type},
               {"params", {{"id", "turn"}, {"msg", std::move(msg)}, {"conversationId", codex_conversation()}}}});
}

// A thread protocol notification; the thread's and the turn's ids added where missing.
void codex_notify(const std::string& method, json params) {
  {
    std::lock_guard lock(g_codex.mutex);
    if (!params.contains("threadId")) params["threadId"] = g_codex.conversation_id;
    if (!params.contains("turnId") && method != "thread/started" && !method.starts_with("turn/"))
      params["turnId"] = g_codex.turn_id;
    if (method == "item/started" && !params.contains("startedAtMs")) params["startedAtMs"] = 1;
    if (method == "item/completed" && !params.contains("completedAtMs")) params["completedAtMs"] = 2;
  }
  codex_print({{"method", method}, {"params", std::move(params)}});
}

void codex_turn_completed(const std::string& status) {
  std::string turn;
  {
    std::lock_guard lock(g_codex.mutex);
    turn = g_codex.turn_id;
  }
  codex_notify("turn/completed", {{"turn", {{"id", turn}, {"items", json::array()}, {"status", status}, {"error", nullptr}}}});
}

// The end of a turn in the protocol spoken.
void codex_turn_done() {
  if (g_codex.thread_protocol) codex_turn_completed("completed");
  else codex_event("task_complete", {{"last_agent_message", nullptr}});
}

// Sends a request and, when asked to, waits for its answer.
json codex_request(const std::string& method, json params, bool wait) {
  const std::int64_t id = g_codex_next_id++;
  codex_print({{"id", id}, {"method", method}, {"params", std::move(params)}});
  if (!wait) return nullptr;
  std::unique_lock lock(g_codex.mutex);
  g_codex.changed.wait(lock, [&] { return g_codex.answers.contains(id); });
  return g_codex.answers[id];
}

// Plays one turn action; the number of turns seen afterwards.
int codex_play_turn_action(const json& a, int turns) {
  const std::string kind = a.at("action").get<std::string>();
  if (kind == "event") {
    codex_event(a.at("type").get<std::string>(), a.value("msg", json::object()));
  } else if (kind == "notify") {
    codex_notify(a.at("method").get<std::string>(), a.value("params", json::object()));
  } else if ((kind == "exec_approval" || kind == "patch_approval") && g_codex.thread_protocol) {
    const bool exec = kind == "exec_approval";
    json params{{"itemId", a.at("call_id")}, {"reason", nullptr}, {"startedAtMs", 1}};
    {
      std::lock_guard lock(g_codex.mutex);
      params["threadId"] = g_codex.conversation_id;
      params["turnId"] = g_codex.turn_id;
    }
    if (exec) {
      std::string command;
      for (const auto& word : a.value("command", json::array({"ls"}))) command += (command.empty() ? "" : " ") + word.get<std::string>();
      params["command"] = command;
      params["cwd"] = fs::current_path().string();
      params["commandActions"] = json::array();
    } else {
      params["grantRoot"] = nullptr;
      // The change's item comes first: the request itself carries no changes.
      codex_notify("item/started", {{"item",
                                     {{"type", "fileChange"},
                                      {"id", a.at("call_id")},
                                      {"status", "inProgress"},
                                      {"changes", json::array({{{"path", (fs::current_path() / "a.txt").string()},
                                                                {"kind", {{"type", "add"}}},
                                                                {"diff", "a\n"}}})}}}});
    }
    const json answer = codex_request(exec ? "item/commandExecution/requestApproval" : "item/fileChange/requestApproval",
                                      params, true);
    if (answer.is_object() && answer.value("decision", json()) == "cancel") {
      codex_turn_completed("interrupted");
      turns = codex_await_turn(turns);
    }
  } else if (kind == "exec_approval" || kind == "patch_approval") {
    const bool exec = kind == "exec_approval";
    json params{{"conversationId", codex_conversation()}, {"callId", a.at("call_id")}};
    if (exec) {
      params["command"] = a.value("command", json::array({"ls"}));
      params["cwd"] = fs::current_path().string();
      params["reason"] = nullptr;
      params["parsedCmd"] = json::array();
    } else {
      params["fileChanges"] = json::object();
      params["reason"] = nullptr;
      params["grantRoot"] = nullptr;
    }
    const json answer = codex_request(exec ? "execCommandApproval" : "applyPatchApproval", params, true);
    if (answer.is_object() && answer.value("decision", "") == "abort") {
      codex_event("turn_aborted", {{"reason", "interrupted"}});
      turns = codex_await_turn(turns);
    }
  } else if (kind == "request") {
    codex_request(a.at("method").get<std::string>(), a.value("params", json::object()), a.value("wait", true));
  } else if (kind == "print" && a.contains("json")) {
    codex_print(a["json"]);
  } else if (kind == "print_hex") {
    std::string bytes;
    const std::string hex = a.at("hex").get<std::string>();
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    std::lock_guard lock(g_codex_out);
    if (::write(STDOUT_FILENO, bytes.data(), bytes.size()) < 0) std::_Exit(141);
  } else if (kind == "await_file") {
    while (!fs::exists(a.at("path").get<std::string>())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } else if (kind == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(a.at("ms").get<int>()));
  } else if (kind == "hang") {
    for (;;) ::pause();
  } else if (kind == "no_complete") {
  } else if (!play_shared(a)) {
    die(64, "unknown action " + kind);
  }
  return turns;
}

void codex_play_setting(const json& a, const std::vector<std::string>& argv) {
  const std::string kind = a.at("action").get<std::string>();
  if (kind == "hang") {
    for (;;) ::pause();
  }
  if (kind != "auth" && kind != "error_answer" && kind != "capture" && kind != "mcp_servers" && kind != "compaction" &&
      kind != "version") {
    if (!play_shared(a)) die(64, "unknown action " + kind);
    return;
  }
  std::lock_guard lock(g_codex.mutex);
  if (kind == "auth") {
    g_codex.logged_in = a.value("logged_in", true);
    if (a.contains("requires_openai_auth")) g_codex.requires_openai_auth = a["requires_openai_auth"].get<bool>();
  } else if (kind == "mcp_servers") {
    g_codex.mcp_pages = a.value("pages", json::array());
  } else if (kind == "compaction") {
    g_codex.compaction = a;
  } else if (kind == "version") {
    g_codex.version = a.at("version").get<std::string>();
    int major = 0, minor = 0;
    std::sscanf(g_codex.version.c_str(), "%d.%d", &major, &minor);
    g_codex.thread_protocol = major > 0 || minor >= 105;
    if (a.contains("protocol")) g_codex.thread_protocol = a["protocol"] == "thread";
  } else if (kind == "error_answer") {
    g_codex.error_answers[a.at("method").get<std::string>()] = a.at("message").get<std::string>();
  } else {
    g_codex.capture = json{{"argv", argv},
                           {"cwd", fs::current_path().string()},
                           {"env", env_values(a.value("env", json::array()))}};
    g_codex.capture_path = a.at("path").get<std::string>();
    codex_write_capture_locked();
  }
}

bool codex_is_setting(const json& a) {
  static const std::vector<std::string> kSettings{"auth",       "error_answer", "capture",    "ignore_sigterm",
                                                  "grandchild", "mcp_servers",  "compaction", "version"};
  const std::string kind = a.at("action").get<std::string>();
  return a.value("at", "") == "start" || std::find(kSettings.begin(), kSettings.end(), kind) != kSettings.end();
}

void codex_exit_on_signal(int) { std::_Exit(0); }

}  // namespace

void run_codex_mode(const std::vector<json>& scenario, const std::vector<std::string>& argv) {
  ::signal(SIGINT, codex_exit_on_signal);
  ::signal(SIGTERM, codex_exit_on_signal);
  bool complete = true;
  try {
    for (const auto& action : scenario) {
      if (codex_is_setting(action)) codex_play_setting(action, argv);
      if (action.value("action", "") == "no_complete") complete = false;
    }
  } catch (const json::exception& e) {
    die(64, std::string("bad scenario action: ") + e.what());
  }
  std::thread(codex_read_stdin).detach();
  int turns = codex_await_turn(0);
  try {
    for (const auto& action : scenario)
      if (!codex_is_setting(action)) turns = codex_play_turn_action(action, turns);
  } catch (const json::exception& e) {
    die(64, std::string("bad scenario action: ") + e.what());
  }
  if (!complete) for (;;) ::pause();
  for (;;) {
    codex_turn_done();
    turns = codex_await_turn(turns);
  }
}

}  // namespace zq::fake_agent
