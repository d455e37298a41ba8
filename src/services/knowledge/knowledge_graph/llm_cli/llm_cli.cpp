/*
 * Runs a prompt through one installed agent program and returns its output or an error text. A run
 * first takes the agent that detection settled on, then copies the semaphore and time limit from
 * the shared state under its mutex. It next builds a command line with the prompt as an argument
 * or on standard input, waits for a permit, and starts the child on the pool for long work. Each
 * failure on the way becomes a string in the returned expected. The test hooks clear parts of the
 * same state, so that the next call detects again or builds a new semaphore.
 */
#include "services/knowledge/knowledge_graph/llm_cli/llm_cli.h"

#include <spdlog/spdlog.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <optional>

#include "utils/async/async_semaphore.h"
#include "utils/async/runtime.h"
#include "utils/process/env.h"
#include "utils/process/process.h"
#include "utils/text/text.h"

namespace zq::services::knowledge_graph::llm_cli {

namespace {

using namespace std::chrono_literals;

// Counted in characters: of an error output of 600 letters, the first 500 reach the message.
constexpr std::size_t llm_cli_error_chars = 500;

struct LlmCliState {
  std::mutex mutex;  // guards everything below
  bool detected = false;
  std::optional<AgentAdapter> agent;
  std::chrono::milliseconds timeout = 300s;
  std::size_t permits = 3;
  std::shared_ptr<utils::AsyncSemaphore> semaphore;  // made on first use
};

// A function-local static is built on first use, and the language makes that initialization
// thread-safe; access to its fields still needs the mutex.
LlmCliState& llm_cli_state() {
  static LlmCliState state;
  return state;
}

std::string llm_cli_names() {
  std::string names;
  for (const auto& a : adapters()) names += (names.empty() ? "" : ", ") + a.name;
  return names;
}

// The first `count` characters (code points) of UTF-8 text.
std::string llm_cli_exit_text(const utils::ExitStatus& status) {
  // There is no code when a signal ended the child, so that case reads "None", while exit code 2
  // reads "Some(2)".
  return status.code ? fmt::format("Some({})", *status.code) : "None";
}

}  // namespace

// Rows with "--" end option parsing there, so a prompt such as "-x looks like an option" is still
// taken as text. A name outside the table gets the prompt as its sole argument.
std::vector<std::string> AgentAdapter::build_args(std::string_view prompt) const {
  std::vector<std::string> args;
  if (name == "claude")
    args = {"-p", "--output-format", "text", "--disallowedTools", "Bash,Write,Edit,Glob,Grep,WebFetch,WebSearch", "--"};
  else if (name == "codex")
    args = {"exec"};
  else if (name == "gemini" || name == "qwen")
    args = {"-p", "--"};
  else if (name == "amp")
    args = {"--stream-json", "-p"};
  else if (name == "opencode")
    args = {"-p"};
  args.emplace_back(prompt);
  return args;
}

// The options repeat those of build_args, so a change to one claude row belongs in the other too.
// The "--" is left out because no prompt follows it; codex takes "-" as the sign to read standard
// input.
std::optional<std::vector<std::string>> AgentAdapter::build_stdin_args() const {
  if (name == "claude")  // with no prompt argument, -p reads it from standard input
    return std::vector<std::string>{"-p", "--output-format", "text", "--disallowedTools",
                                    "Bash,Write,Edit,Glob,Grep,WebFetch,WebSearch"};
  if (name == "codex") return std::vector<std::string>{"exec", "-"};
  return std::nullopt;
}

// The order decides which program wins when several are installed and no preference applies. The
// name is what the preference and the build functions compare; the command is what is looked up
// and started.
const std::vector<AgentAdapter>& adapters() {
  static const std::vector<AgentAdapter> table{{"claude", "claude"}, {"codex", "codex"}, {"gemini", "gemini"},
                                               {"amp", "amp"},       {"qwen", "qwen"},   {"opencode", "opencode"}};
  return table;
}

std::vector<std::pair<std::string, std::string>> collect_cli_env() {
  std::vector<std::pair<std::string, std::string>> env;
  for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy", "NO_PROXY", "no_proxy"}) {
    auto value = utils::env::get(name);
    // A variable that is unset or not valid UTF-8 is left out rather than passed on altered.
    if (value && utils::is_valid_utf8(*value)) env.emplace_back(name, *value);
  }
  // These are added whether or not this process has them, so a value such as CLAUDECODE=1 is
  // replaced by an empty one in the child.
  for (const char* name : {"CLAUDE_CODE_ENTRYPOINT", "CLAUDECODE", "CODEX_ENTRYPOINT", "AMP_ENTRYPOINT"})
    env.emplace_back(name, "");
  return env;
}

bool command_exists(std::string_view command) {
  auto path = utils::env::get("PATH");
  return path && utils::find_executable(command, *path).has_value();
}

// The mutex is held through the whole lookup, so a second caller waits and then reads the stored
// result. The agent is returned as a copy, which stays valid after a reset.
std::expected<AgentAdapter, std::string> get_agent() {
  auto& state = llm_cli_state();
  std::lock_guard lock(state.mutex);
  if (!state.detected) {
    // Set before the search, so a search that finds nothing is remembered too: a program installed
    // later goes unnoticed until the state is reset.
    state.detected = true;
    // The comparison is exact, so "Gemini" does not select gemini. A preference that is unknown or
    // not installed leaves the agent empty, and the table order below decides.
    auto preferred = utils::env::get("ZELQO_LLM_AGENT");
    for (const auto& a : adapters())
      if (preferred && *preferred == a.name && command_exists(a.command)) state.agent = a;
    if (!state.agent)
      for (const auto& a : adapters())
        if (command_exists(a.command)) {
          state.agent = a;
          break;
        }
    if (state.agent)
      spdlog::info("detected LLM CLI agent: {}", state.agent->name);
    else
      spdlog::warn("no LLM CLI agent detected");
  }
  if (!state.agent)
    return std::unexpected(fmt::format(
        "No AI CLI detected. Supported: {}. Install at least one (e.g., claude, codex, gemini).", llm_cli_names()));
  return *state.agent;
}

boost::asio::awaitable<std::expected<std::string, std::string>> run_prompt(std::string prompt) {
  // The first call looks the programs up on PATH.
  auto detecting = utils::run_blocking([] { return get_agent(); });
  auto agent = co_await std::move(detecting);
  if (!agent) co_return std::unexpected(agent.error());
  std::shared_ptr<utils::AsyncSemaphore> semaphore;
  std::chrono::milliseconds timeout;
  {
    // The values are copied inside this scope so that the lock is gone before the next co_await; a
    // std::mutex must be unlocked by the thread that locked it, and a coroutine may resume on
    // another.
    auto& state = llm_cli_state();
    std::lock_guard lock(state.mutex);
    if (!state.semaphore) state.semaphore = std::make_shared<utils::AsyncSemaphore>(state.permits);
    semaphore = state.semaphore;
    timeout = state.timeout;
  }
  utils::SpawnOptions options;
  options.argv.push_back(agent->command);
  // A prompt of exactly 98304 bytes is still an argument; one byte more moves it to standard
  // input.
  const bool on_stdin = prompt.size() > kLongPromptBytes;
  std::vector<std::string> args;
  if (!on_stdin) {
    args = agent->build_args(prompt);
  } else if (auto stdin_args = agent->build_stdin_args()) {
    args = std::move(*stdin_args);
  } else {
    // Refused before a permit is requested, so an impossible prompt neither waits nor holds up
    // other runs.
    co_return std::unexpected(fmt::format("{} CLI cannot take a prompt of {} bytes: its command line holds {} at most",
                                          agent->name, prompt.size(), kLongPromptBytes));
  }
  for (auto& arg : args) options.argv.push_back(std::move(arg));
  options.env_set = collect_cli_env();
  options.stdin_mode = on_stdin ? utils::StdioMode::pipe : utils::StdioMode::null;
  options.new_process_group = true;
  // The prompt is moved only here, after its last use; build_args has already made its own copy
  // for the argument case.
  const std::string input = on_stdin ? std::move(prompt) : std::string();

  // Time spent waiting here does not count against the limit, which is handed to run_capture
  // alone.
  auto acquire = semaphore->acquire();
  auto permit = co_await std::move(acquire);
  // run_capture kills the child's whole group when the limit passes, so a
  // runaway program never outlives its permit.
  // Up to the time limit: on the pool for long work, never the one the routes' database calls wait on.
  auto run =
      utils::run_long_blocking([&options, &input, timeout] { return utils::run_capture(options, input, timeout); });
  auto output = co_await std::move(run);
  // Freed as soon as the child is done, so a waiting run need not wait for the output to be
  // processed.
  permit.release();

  const auto& name = agent->name;
  if (!output) co_return std::unexpected(fmt::format("{} CLI spawn failed: {}", name, output.error().message()));
  // Checked before the exit status, so a child killed at the limit is reported as timed out and
  // not as a failed exit.
  if (output->timed_out)
    co_return std::unexpected(fmt::format("{} CLI timed out after {}s", name,
                                          std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
  if (output->status.success())
    co_return std::string(utils::trim_whitespace(utils::utf8_lossy(output->out)));
  // Standard error is preferred, with standard output as the fallback when it is empty. The text
  // is not trimmed, so a final newline stays in the message.
  auto text = utils::utf8_lossy(output->err.empty() ? output->out : output->err);
  co_return std::unexpected(fmt::format("{} CLI failed (exit {}): {}", name, llm_cli_exit_text(output->status),
                                        std::string(utils::first_characters(text, llm_cli_error_chars))));
}

// The semaphore and limits are left as they are; only detection starts over.
void reset_agent_for_tests() {
  auto& state = llm_cli_state();
  std::lock_guard lock(state.mutex);
  state.detected = false;
  state.agent.reset();
}

// Dropping the semaphore makes the next run build one with the new count. A run still in flight
// would keep the old one alive and not be counted by the new.
void set_limits_for_tests(std::chrono::milliseconds timeout, std::size_t permits) {
  auto& state = llm_cli_state();
  std::lock_guard lock(state.mutex);
  state.timeout = timeout;
  state.permits = permits;
  state.semaphore.reset();
}

}  // namespace zq::services::knowledge_graph::llm_cli
