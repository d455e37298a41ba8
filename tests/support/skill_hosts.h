// The skill hosts tests start: the scripted fake (skill_hosts/fake_host.js,
// driven by "fake-skill-host.json" in the data directory) and the project's
// own host under packages/skill-host, and the fake's records: what it was
// sent and which processes it started. Paths only; thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zq::test {

std::filesystem::path fake_skill_host_entry();
std::filesystem::path project_skill_host_entry();

// The request lines the fake was sent, in order.
std::vector<std::string> fake_skill_host_requests(const std::filesystem::path& data_dir);
// The params of every request of `method` the fake was sent, in order.
std::vector<nlohmann::ordered_json> fake_skill_host_calls(const std::filesystem::path& data_dir,
                                                          std::string_view method);
// Whether any process the fake started still runs.
bool fake_skill_host_alive(const std::filesystem::path& data_dir);

}  // namespace zq::test
