/*
 * Builds scripts for the fake agent as vectors of strings, each string one compact JSON action
 * that the agent plays in vector order. Nothing runs or prints here; an output line is wrapped as
 * the "json" member of a "print" action and leaves the agent only when that action is played. The
 * scenarios start from `opening`, add their own steps and mostly close through `ending`, which
 * appends the success result. Those that leave it out end in a wait, an exit or a result of their
 * own. The ids are fixed strings, so a test can name a request or tool call in advance.
 */
#include "tests/support/fake_agent/claude_scenarios.h"

#include <nlohmann/json.hpp>

namespace zq::test::claude_scenarios {

namespace {

using json = nlohmann::ordered_json;

// dump() without an indent escapes line breaks inside strings, so an action stays on one line even
// when a file's content holds "\n". It throws on a string that is not UTF-8, which is why
// `invalid_utf8` sends its bytes as hex.
std::string act(json action) { return action.dump(); }
// The agent dumps this member again with the same ordered type, so the key order written here is
// the order it prints.
std::string print_json(json line) { return act({{"action", "print"}, {"json", std::move(line)}}); }

// The capture (when asked for) and the wait for the prompt.
std::vector<std::string> opening(const Options& o) {
  std::vector<std::string> lines;
  // The capture goes before the wait, so argv and the environment are on record even if no prompt
  // ever comes. Later input lines still reach the file, because the agent rewrites it after each
  // one.
  if (!o.capture.empty())
    lines.push_back(act({{"action", "capture"}, {"path", o.capture.string()}, {"env", o.capture_env}}));
  lines.push_back(act({{"action", "await_prompt"}}));
  // Parsed back into an object first: a std::string would turn into a JSON string, and the agent
  // would print it in quotes.
  lines.push_back(print_json(json::parse(init_line())));
  return lines;
}

json stream_event(json event) {
  return {{"type", "stream_event"}, {"event", std::move(event)}, {"session_id", kSessionId}};
}

// `content` is the array of content blocks. The uuid follows from the id ("msg-1" gives
// "uuid-msg-1"), so reusing an id within a scenario repeats both.
json assistant(const std::string& id, json content) {
  return {{"type", "assistant"},
          {"message",
           {{"id", id}, {"type", "message"}, {"role", "assistant"}, {"model", "claude-fake"}, {"content", content}}},
          {"session_id", kSessionId},
          {"uuid", "uuid-" + id}};
}

// A streamed reply whose whole message follows.
void stream_reply(std::vector<std::string>& lines, const std::string& id, const std::string& first,
                  const std::string& second) {
  lines.push_back(print_json(stream_event(
      {{"type", "message_start"},
       {"message", {{"id", id}, {"type", "message"}, {"role", "assistant"}, {"model", "claude-fake"}, {"content", json::array()}}}})));
  lines.push_back(print_json(
      stream_event({{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}})));
  // Both deltas go to block 0, and the whole message below must equal their plain concatenation:
  // "Looking at " and "the code." give "Looking at the code.", so the space has to be in one of
  // the parts.
  for (const auto& part : {first, second})
    lines.push_back(print_json(stream_event(
        {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", part}}}})));
  lines.push_back(print_json(stream_event({{"type", "content_block_stop"}, {"index", 0}})));
  // As Claude Code prints it: the whole message before the message ends.
  lines.push_back(print_json(assistant(id, json::array({{{"type", "text"}, {"text", first + second}}}))));
  // These token counts are the same as in `result_line`; change them together if a test compares
  // the streamed usage with the final one.
  lines.push_back(print_json(stream_event(
      {{"type", "message_delta"},
       {"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
       {"usage", {{"input_tokens", 1200}, {"output_tokens", 300}, {"cache_read_input_tokens", 100}}}})));
  lines.push_back(print_json(stream_event({{"type", "message_stop"}})));
}

// Both lines are canned and no shell runs. The result belongs to the call only through the shared
// id "toolu_bash_1", and no permission is asked.
void bash_echo(std::vector<std::string>& lines) {
  lines.push_back(print_json(assistant(
      "msg-2", json::array({{{"type", "tool_use"}, {"id", "toolu_bash_1"}, {"name", "Bash"},
                             {"input", {{"command", "echo hello"}, {"description", "Say hello"}}}}}))));
  lines.push_back(print_json(
      {{"type", "user"},
       {"message",
        {{"role", "user"},
         {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", "toolu_bash_1"}, {"content", "hello"},
                                   {"is_error", false}}})}}},
       {"session_id", kSessionId},
       {"uuid", "uuid-user-2"}}));
}

std::vector<std::string> reply(const Options& o, bool write) {
  auto lines = opening(o);
  stream_reply(lines, "msg-1", "Looking at ", "the code.");
  bash_echo(lines);
  // Only this step differs between `happy` and `no_change`. The closing text speaks of notes.txt
  // in both, so it does not tell whether a file was written.
  if (write) lines.push_back(act({{"action", "write_file"}, {"path", "notes.txt"}, {"content", "hello\n"}}));
  lines.push_back(print_json(json::parse(assistant_text_line("Added notes.txt with a greeting."))));
  lines.push_back(print_json(json::parse(result_line())));
  return lines;
}

// `content` may be a plain string or an array of blocks. The uuid is numbered by how many extra
// members are passed: none gives "uuid-user-0", one gives "uuid-user-1".
json user_line(json content, json extra = json::object()) {
  json line{{"type", "user"},
            {"message", {{"role", "user"}, {"content", std::move(content)}}},
            {"session_id", kSessionId},
            {"parent_tool_use_id", nullptr},
            {"uuid", "uuid-user-" + std::to_string(extra.size())}};
  // update() replaces members that already exist and appends new ones, so `extra` can override a
  // default such as parent_tool_use_id, but replaces "message" whole rather than merging into it.
  line.update(extra);
  return line;
}

json system_line(const std::string& subtype, json extra = json::object()) {
  json line{{"type", "system"}, {"subtype", subtype}};
  line.update(extra);
  // Set after the update, so the session id comes last in the line and `extra` cannot change it.
  line["session_id"] = kSessionId;
  return line;
}

// The result is the same success line whatever went before, including a denied request. An
// answered interrupt during an earlier wait abandons the scenario, and this line is then not
// printed.
std::vector<std::string> ending(std::vector<std::string> lines) {
  lines.push_back(print_json(json::parse(result_line())));
  return lines;
}

}  // namespace

std::string init_line() {
  // Braces around a single string make a one-element array here, while the empty lists need
  // json::array(), since empty braces would not give an array.
  return json{{"type", "system"},   {"subtype", "init"},     {"session_id", kSessionId},     {"cwd", "."},
              {"tools", {"Bash"}},  {"model", "claude-fake"}, {"apiKeySource", "none"},      {"slash_commands", {"compact"}},
              {"plugins", json::array()}, {"agents", json::array()}}
      .dump();
}

// The flag changes only subtype and is_error; the text and the usage stay those of a success.
std::string result_line(bool is_error) {
  return json{{"type", "result"},
              {"subtype", is_error ? "error_during_execution" : "success"},
              {"is_error", is_error},
              {"duration_ms", 1200},
              {"result", "Added notes.txt with a greeting."},
              {"num_turns", 2},
              {"session_id", kSessionId},
              {"usage",
               {{"input_tokens", 1200},
                {"output_tokens", 300},
                {"cache_creation_input_tokens", 0},
                {"cache_read_input_tokens", 100}}}}
      .dump();
}

std::string assistant_text_line(const std::string& text) {
  // The message id is always "msg-3", so two such lines in one scenario carry the same id and
  // uuid.
  return assistant("msg-3", json::array({{{"type", "text"}, {"text", text}}})).dump();
}

std::vector<std::string> happy(const Options& o) { return reply(o, true); }
std::vector<std::string> no_change(const Options& o) { return reply(o, false); }

std::vector<std::string> approval(const Options& o, const std::string& tool_use_id, const std::string& tool,
                                  const std::string& input_json) {
  auto lines = opening(o);
  // Because tool_use_id is set, the agent prints the tool_use line itself, and after a denial the
  // error result too. On approval the tool is not run and no tool result follows. Malformed
  // `input_json` throws here, in the test, before any agent starts.
  lines.push_back(act({{"action", "can_use_tool"},
                       {"request_id", "req-approval-1"},
                       {"tool_name", tool},
                       {"input", json::parse(input_json)},
                       {"tool_use_id", tool_use_id}}));
  return ending(std::move(lines));
}

std::vector<std::string> plan_mode(const Options& o) {
  auto lines = opening(o);
  const json input{{"plan", "1. Read the code\n2. Fix it"}};
  // The agent waits for an answer to this hook but does not look at what it says, so the
  // permission request below follows any answer. Both steps share "toolu_plan_1", whose tool_use
  // line is printed only by the second.
  lines.push_back(act({{"action", "hook_callback"},
                       {"request_id", "req-hook-1"},
                       {"callback_id", "tool_approval"},
                       {"input", {{"hook_event_name", "PreToolUse"}, {"tool_name", "ExitPlanMode"}, {"tool_input", input}}},
                       {"tool_use_id", "toolu_plan_1"}}));
  lines.push_back(act({{"action", "can_use_tool"},
                       {"request_id", "req-plan-1"},
                       {"tool_name", "ExitPlanMode"},
                       {"input", input},
                       {"tool_use_id", "toolu_plan_1"}}));
  return ending(std::move(lines));
}

std::vector<std::string> security_ask(const Options& o) {
  auto lines = opening(o);
  // The command is only described in the request and never run. A hook step prints no tool_use
  // line, so the call's id shows up in the request alone.
  lines.push_back(act({{"action", "hook_callback"},
                       {"request_id", "req-security-1"},
                       {"callback_id", "SECURITY_CHECK_CALLBACK_ID"},
                       {"input",
                        {{"hook_event_name", "PreToolUse"},
                         {"tool_name", "Bash"},
                         {"tool_input", {{"command", "cp notes.txt /etc/zelqo-outside"}}}}},
                       {"tool_use_id", "toolu_sec_1"}}));
  return ending(std::move(lines));
}

std::vector<std::string> stop_hook_blocking(const Options& o) {
  auto lines = opening(o);
  // Written before the hook is asked, so the change is already in the directory when the answer is
  // worked out.
  lines.push_back(act({{"action", "write_file"}, {"path", "notes.txt"}, {"content", "hello\n"}}));
  // Without a tool_use_id the agent leaves that member out of the request. The result follows once
  // an answer arrives, whether it blocks the stop or not.
  lines.push_back(act({{"action", "hook_callback"},
                       {"request_id", "req-stop-1"},
                       {"callback_id", "STOP_GIT_CHECK_CALLBACK_ID"},
                       {"input", {{"hook_event_name", "Stop"}, {"stop_hook_active", false}}}}));
  return ending(std::move(lines));
}

std::filesystem::path hanging_marker(const Options& o) {
  auto marker = o.capture;
  // += extends the file name without a separator: "/tmp/a/cap.json" becomes
  // "/tmp/a/cap.json.hanging". With an empty capture the path is just ".hanging", relative to
  // whichever process uses it.
  return marker += ".hanging";
}

std::vector<std::string> interrupt(const Options& o) {
  auto lines = opening(o);
  lines.push_back(print_json(json::parse(assistant_text_line("Working on it."))));
  // A test should wait for this marker before interrupting. Print steps do not check for an
  // interrupt, so one sent earlier could be answered before "Working on it." is printed.
  lines.push_back(act({{"action", "write_file"}, {"path", hanging_marker(o).string()}, {"content", ""}}));
  // No `ending`: the agent prints the result itself when it answers the interrupt.
  lines.push_back(act({{"action", "hang"}}));
  return lines;
}

std::vector<std::string> ignored_interrupt(const Options& o) {
  auto lines = opening(o);
  // Put in front of everything, because the agent reads standard input from its start, and an
  // interrupt that came before this step would still be answered.
  lines.insert(lines.begin(), act({{"action", "ignore_interrupt"}}));
  lines.push_back(act({{"action", "write_file"}, {"path", hanging_marker(o).string()}, {"content", ""}}));
  lines.push_back(act({{"action", "hang"}}));
  return lines;
}

std::vector<std::string> crash_before_result(const Options& o) {
  auto lines = opening(o);
  lines.push_back(print_json(json::parse(assistant_text_line("Half way there."))));
  // Code 1 sets this apart from the agent's exit on a signal or at the end of standard input,
  // which is 0.
  lines.push_back(act({{"action", "exit"}, {"code", 1}}));
  return lines;
}

std::vector<std::string> invalid_utf8(const Options& o) {
  auto lines = opening(o);
  // The é is valid UTF-8 and must come through intact. The Zs stand in for the bad bytes because
  // dump() would throw on those.
  std::string text = assistant_text_line("caf\xC3\xA9 ZZ");
  std::string hex;
  static const char* digits = "0123456789abcdef";
  // The loop covers the whole JSON line, so no other part of it may contain a capital Z. The
  // unsigned type keeps both digit indexes within 0 to 15: 0xC3 gives 12 and 3, hence "c3".
  for (unsigned char c : text) {
    if (c == 'Z') c = 0xFF;  // the two placeholders become bytes no UTF-8 text has
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  lines.push_back(act({{"action", "print_hex"}, {"hex", hex}}));
  return ending(std::move(lines));
}

std::vector<std::string> grandchild(const Options& o, const std::filesystem::path& pid_file) {
  auto lines = opening(o);
  lines.push_back(act({{"action", "grandchild"}, {"pid_file", pid_file.string()}}));
  // Keeps the agent alive beside the process it started; no result is printed.
  lines.push_back(act({{"action", "hang"}}));
  return lines;
}

std::vector<std::string> not_signed_in(const Options& o, bool newer) {
  const std::string text = "Not logged in \u00b7 Please run /login";
  auto lines = opening(o);
  lines.push_back(print_json(user_line("Fix it.", {{"isReplay", true}})));
  json message{{"id", "synthetic-1"}, {"container", nullptr}, {"model", "<synthetic>"}, {"role", "assistant"},
               {"stop_reason", "stop_sequence"}, {"stop_sequence", ""}, {"type", "message"},
               {"content", json::array({{{"type", "text"}, {"text", text}}})}};
  json line{{"type", "assistant"}, {"message", message}, {"parent_tool_use_id", nullptr}, {"session_id", kSessionId},
            {"uuid", "uuid-synthetic-1"}, {"error", "authentication_failed"}};
  if (newer) line.update({{"is_api_error_message", true}, {"api_error", "no_credential"}});
  lines.push_back(print_json(line));
  // Subtype "success" goes with is_error true here, so a reader has to check is_error.
  // `result_line` cannot give this pair, as it ties an error to "error_during_execution".
  json result{{"type", "result"}, {"subtype", "success"}, {"is_error", true}, {"duration_ms", 94},
              {"num_turns", 1},   {"result", text},        {"session_id", kSessionId}};
  if (newer) result.update({{"api_error", "no_credential"}, {"terminal_reason", "api_error"}});
  lines.push_back(print_json(result));
  return lines;
}

std::vector<std::string> quiet_tool(const Options& o, int ms, int heartbeat_ms) {
  auto lines = opening(o);
  lines.push_back(print_json(assistant(
      "msg-tool", json::array({{{"type", "tool_use"}, {"id", "toolu_make_1"}, {"name", "Bash"},
                                {"input", {{"command", "make check"}, {"description", "Run the tests"}}}}}))));
  lines.push_back(print_json(system_line("task_started", {{"task_id", "b1"}, {"tool_use_id", "toolu_make_1"},
                                                          {"description", "Run the tests"}, {"task_type", "local_bash"}})));
  // With 2500 and 1000 the beats fall at 1000 and 2000, numbered 0 and 1. The check for a positive
  // interval matters because `at` would never advance with 0.
  for (int at = heartbeat_ms, beat = 0; heartbeat_ms > 0 && at < ms; at += heartbeat_ms, ++beat) {
    // An answered interrupt cuts the sleep short and drops the rest, including the tool's output.
    lines.push_back(act({{"action", "sleep"}, {"ms", heartbeat_ms}}));
    // The call is named by parent_tool_use_id, while tool_use_id is new for each beat. Elapsed
    // time is cut to whole seconds: 1500 ms reports 1, and beats every 200 ms report 0 until 1000
    // ms is reached.
    lines.push_back(print_json({{"type", "tool_progress"},
                                {"tool_use_id", "toolu_make_1-heartbeat-" + std::to_string(beat)},
                                {"tool_name", "Bash"},
                                {"parent_tool_use_id", "toolu_make_1"},
                                {"elapsed_time_seconds", at / 1000},
                                {"heartbeat", true},
                                {"session_id", kSessionId}}));
  }
  lines.push_back(act({{"action", "sleep"}, {"ms", heartbeat_ms > 0 ? ms % heartbeat_ms : ms}}));
  lines.push_back(print_json(user_line(
      json::array({{{"tool_use_id", "toolu_make_1"}, {"type", "tool_result"}, {"content", "All tests passed"},
                    {"is_error", false}}}))));
  lines.push_back(print_json(json::parse(assistant_text_line("The tests pass."))));
  return ending(std::move(lines));
}

// Any user message starts this; the agent does not check that the prompt was "/compact".
std::vector<std::string> compact(const Options& o) {
  auto lines = opening(o);
  lines.push_back(print_json(system_line("status", {{"status", "compacting"}})));
  lines.push_back(print_json(system_line("status", {{"status", nullptr}, {"compact_result", "success"}})));
  // A second init line with the same session id, which a reader must not take for a new session.
  lines.push_back(print_json(json::parse(init_line())));
  lines.push_back(print_json(system_line("compact_boundary", {{"compact_metadata", {{"trigger", "manual"}, {"pre_tokens", 15}}}})));
  // Neither this line nor the next is something the user typed: isSynthetic marks the summary,
  // isReplay the command's output.
  lines.push_back(print_json(user_line(
      "This session is being continued from a previous conversation that ran out of context. The summary below "
      "covers the earlier portion of the conversation.\n\nFixed the bug.",
      {{"isReplay", false}, {"isSynthetic", true}})));
  lines.push_back(print_json(user_line("<local-command-stdout>Compacted </local-command-stdout>",
                                       {{"isReplay", true}, {"local_command_run", {{"command", "compact"}, {"args", ""}}}})));
  // Built in place of `ending`, because this result has no turns, no text and no usage.
  lines.push_back(print_json({{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"num_turns", 0},
                              {"result", ""}, {"session_id", kSessionId}}));
  return lines;
}

}  // namespace zq::test::claude_scenarios
