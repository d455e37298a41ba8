// Profiles that run a given command in place of an agent's program: the fake
// agent on a scenario, or a program that does not exist. Not thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zq::test {

// Writes `data_dir`/profiles.json with one variant of `agent` per entry,
// whose base_command_override is the entry's command. The caller reloads
// the executor configurations.
void write_agent_profiles(const std::filesystem::path& data_dir, const std::string& agent,
                          const std::vector<std::pair<std::string, std::string>>& commands);

}  // namespace zq::test
