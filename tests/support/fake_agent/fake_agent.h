// Reaching the fake coding agent from tests and benchmarks: where the program
// is, a scenario file with the command line that starts it on that scenario
// (what a profile's base_command_override holds), and reading what it wrote.
// Not thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zq::test {

std::filesystem::path fake_agent_path();

// Writes one scenario action per element to `file` and returns the command
// "'<fake agent>' --scenario '<file>'".
std::string fake_agent_command(const std::filesystem::path& file, const std::vector<std::string>& actions);

// The scenario action that prints one Droid event: an assistant message
// saying `text` in the session `session_id` (what a run as Droid says).
std::string droid_says(const std::string& text, const std::string& session_id = "droid-session");

// Everything the agent writes to `fd` until it closes the stream.
std::string read_to_end(int fd);

// The fake agent in prompt mode as the summary program: linked as "claude"
// into `dir`/bin, that directory first on PATH (then /usr/bin:/bin), its
// rules read from `scenario`, no preferred agent set. For as long as it lives.
struct PromptAgentOnPath {
  explicit PromptAgentOnPath(const std::filesystem::path& dir);

  std::filesystem::path bin;
  std::filesystem::path scenario;
  std::string path_value;
  ScopedEnv path_env;
  ScopedEnv scenario_env;
  ScopedEnv prefer_env{"ZELQO_LLM_AGENT", nullptr};
};

}  // namespace zq::test
