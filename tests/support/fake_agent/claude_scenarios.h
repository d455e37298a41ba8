// Canned scenarios of the fake agent's Claude Code mode, as the action lines
// `fake_agent_command` writes. Every scenario waits for the prompt first and
// announces the session FAKE_CLAUDE_SESSION; `capture` (when not empty)
// records argv, directory, the variables named and every standard-input line.
// Pure functions.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zq::test::claude_scenarios {

inline constexpr const char* kSessionId = "fake-claude-session-1";

struct Options {
  std::filesystem::path capture;            // empty: no capture
  std::vector<std::string> capture_env;     // variables the capture records
};

// Streams a reply (its usage with it), runs a Bash tool ("echo hello" -> "hello"), writes
// "notes.txt" in its directory and ends with a result carrying usage.
std::vector<std::string> happy(const Options& o = {});
// The same without writing a file.
std::vector<std::string> no_change(const Options& o = {});
// Asks to use `tool` with `input` (its tool_use line first), then ends.
std::vector<std::string> approval(const Options& o, const std::string& tool_use_id, const std::string& tool = "Bash",
                                  const std::string& input_json = R"({"command":"rm -rf build"})");
// ExitPlanMode: its PreToolUse hook, then its permission request.
std::vector<std::string> plan_mode(const Options& o = {});
// The security hook for a Bash command writing outside the workspace.
std::vector<std::string> security_ask(const Options& o = {});
// Writes "notes.txt", then asks the Stop hook (stop_hook_active false).
std::vector<std::string> stop_hook_blocking(const Options& o = {});
// Waits to be interrupted (and answers with a result). Both create
// `hanging_marker(o)` once everything before the wait is printed.
std::vector<std::string> interrupt(const Options& o = {});
// Records interrupts, answers none, stays silent.
std::vector<std::string> ignored_interrupt(const Options& o = {});
std::filesystem::path hanging_marker(const Options& o);
// Prints a reply and exits 1 without a result.
std::vector<std::string> crash_before_result(const Options& o = {});
// An assistant line holding a byte that is not UTF-8, then a result.
std::vector<std::string> invalid_utf8(const Options& o = {});
// Starts a process in its group (pid in `pid_file`) and waits.
std::vector<std::string> grandchild(const Options& o, const std::filesystem::path& pid_file);

// Without credentials, as the program answers: its own assistant message
// "Not logged in · Please run /login" marked "authentication_failed" (and,
// with `newer`, is_api_error_message and the result's api_error), then an
// error result repeating it.
std::vector<std::string> not_signed_in(const Options& o = {}, bool newer = false);
// A Bash call ("make check") that prints nothing for `ms`, with a
// tool_progress heartbeat every `heartbeat_ms` when that is not 0, then its
// output, a reply and the result.
std::vector<std::string> quiet_tool(const Options& o, int ms, int heartbeat_ms = 0);
// "/compact" as the program carries it out: status lines, the summary as a
// synthetic user line, the replayed "Compacted" output, an empty result.
std::vector<std::string> compact(const Options& o = {});

// Single lines for scenarios of one's own.
std::string init_line();
std::string result_line(bool is_error = false);
std::string assistant_text_line(const std::string& text);

}  // namespace zq::test::claude_scenarios
