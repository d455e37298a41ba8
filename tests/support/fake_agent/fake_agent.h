// Reaching the fake coding agent from tests and benchmarks: where the program
// is, a scenario file with the command line that starts it on that scenario
// (what a profile's base_command_override holds), and reading what it wrote.
// Not thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace zq::test
