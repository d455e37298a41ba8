/*
 * Builds the entry paths of the two skill hosts from directories fixed at compile time, and reads
 * back the line files the fake keeps in a test's data directory. Both records go through one
 * reader that drops blank lines and treats a missing file as empty. Calls are the request lines
 * parsed as JSON and filtered by method.
 */
#include "tests/support/skill_hosts.h"

#include <signal.h>

#include <cerrno>
#include <fstream>

#include <nlohmann/json.hpp>

namespace zq::test {

namespace {

std::vector<std::string> skill_hosts_lines(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace

std::filesystem::path fake_skill_host_entry() { return std::filesystem::path(ZQ_FAKE_SKILL_HOSTS) / "fake_host.js"; }

std::filesystem::path project_skill_host_entry() { return std::filesystem::path(ZQ_SKILL_HOST_PACKAGE) / "index.js"; }

std::vector<std::string> fake_skill_host_requests(const std::filesystem::path& data_dir) {
  return skill_hosts_lines(data_dir / "fake-skill-host.requests");
}

std::vector<nlohmann::ordered_json> fake_skill_host_calls(const std::filesystem::path& data_dir,
                                                          std::string_view method) {
  std::vector<nlohmann::ordered_json> calls;
  for (const auto& line : fake_skill_host_requests(data_dir)) {
    auto request = nlohmann::ordered_json::parse(line);
    if (request["method"] == method) calls.push_back(request["params"]);
  }
  return calls;
}

bool fake_skill_host_alive(const std::filesystem::path& data_dir) {
  for (const auto& pid : skill_hosts_lines(data_dir / "fake-skill-host.pids"))
    if (::kill(std::stoi(pid), 0) == 0 || errno == EPERM) return true;
  return false;
}

}  // namespace zq::test
