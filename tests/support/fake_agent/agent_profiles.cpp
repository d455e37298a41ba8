/*
 * Replaces profiles.json as a whole on each call, so variants from an earlier call are gone.
 */
#include "tests/support/fake_agent/agent_profiles.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace zq::test {

void write_agent_profiles(const std::filesystem::path& data_dir, const std::string& agent,
                          const std::vector<std::pair<std::string, std::string>>& commands) {
  nlohmann::json variants = nlohmann::json::object();
  // A variant listed twice keeps its last command, as the assignment replaces the earlier value.
  for (const auto& [variant, command] : commands) variants[variant] = {{agent, {{"base_command_override", command}}}};
  std::ofstream(data_dir / "profiles.json") << nlohmann::json{{"executors", {{agent, variants}}}}.dump();
}

}  // namespace zq::test
