// The runner of all PageIndex language-model work: one installed coding-agent
// program, chosen once per process (ZELQO_LLM_AGENT, then table order), given
// each prompt as its last argument with standard input the null device (a
// prompt too long for one argument, which Linux caps at 128 KiB, on standard
// input where the program reads it there), in its own process group; at
// most three runs at once (first come, first served) and 300 s each, after
// which the child's group is killed. The chosen
// adapter and the semaphore are process-wide, behind their own mutex;
// everything is thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::services::knowledge_graph::llm_cli {

struct AgentAdapter {
  std::string name;
  std::string command;  // looked up on the process PATH

  // The arguments of the adapter's row, the prompt last and whole.
  std::vector<std::string> build_args(std::string_view prompt) const;
  // The arguments that make the program read its prompt from standard input;
  // none when it cannot (then a prompt too long for an argument is refused).
  std::optional<std::vector<std::string>> build_stdin_args() const;
  bool operator==(const AgentAdapter&) const = default;
};

// In detection order: claude, codex, gemini, amp, qwen, opencode.
const std::vector<AgentAdapter>& adapters();

// The proxy variables set in this process, and the agents' nesting markers
// set empty.
std::vector<std::pair<std::string, std::string>> collect_cli_env();

// As `which` answers: an executable of that name on the process PATH.
bool command_exists(std::string_view command);

// Detected once per process; concurrent first callers share one detection.
std::expected<AgentAdapter, std::string> get_agent();

// Prompts longer than this go on standard input: one argument holds at most
// 128 KiB, and the environment and other arguments share the rest.
inline constexpr std::size_t kLongPromptBytes = 96 * 1024;

// The trimmed standard output of a run that exits 0, or the error text.
boost::asio::awaitable<std::expected<std::string, std::string>> run_prompt(std::string prompt);

// Tests only: forget the detected agent, and change the time limit and the
// number of permits (a new semaphore; call it with no run in flight).
void reset_agent_for_tests();
void set_limits_for_tests(std::chrono::milliseconds timeout, std::size_t permits);

}  // namespace zq::services::knowledge_graph::llm_cli
