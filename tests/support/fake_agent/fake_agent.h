// Reaching the fake coding agent from tests and benchmarks: where the program
// is, a scenario file with the command line that starts it on that scenario
// (what a profile's base_command_override holds), and whether what it started
// is gone. Not thread-safe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zq::test {

std::filesystem::path fake_agent_path();

// Writes one scenario action per element to `file` and returns the command
// "'<fake agent>' --scenario '<file>'".
std::string fake_agent_command(const std::filesystem::path& file, const std::vector<std::string>& actions);

// Whether any process of the group is still running; a zombie that nobody
// reaps (an agent's orphaned child in a container) counts as gone.
bool process_group_alive(pid_t pgid);

}  // namespace zq::test
